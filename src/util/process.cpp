#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace vorlami {

std::string signal_name(int signal) {
  const char* abbrev = ::sigabbrev_np(signal);
  return abbrev != nullptr ? fmt::format("SIG{}", abbrev) : std::to_string(signal);
}

ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
    s.code = 128 + s.signal;
    s.core_dumped = WCOREDUMP(raw);
  }
  return s;
}

namespace {

Error os_error(int err) {
  return Error(errno_text(err));
}

// A close-on-exec pipe whose ends are never 0, 1 or 2: a process started with a closed standard stream would
// otherwise get a pipe end there, and the dup2 onto the child's stream would then keep it close-on-exec.
Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (auto& end : ends) {
    if (end.get() > 2) continue;
    int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(os_error(errno));
    end.reset(moved);
  }
  return std::pair{std::move(ends[0]), std::move(ends[1])};
}

// Everything a new child needs, prepared before the child starts: until its exec the child may only make
// system calls (it runs in our memory, and another thread of ours may hold the allocator's lock).
struct ChildPlan {
  pid_t parent = 0;
  bool dies_with_us = true;
  bool background = false;
  int streams[3] = {-1, -1, -1};  // descriptors that become the child's 0, 1, 2; -1: the null device
  const std::vector<int>* inherit = nullptr;
  const char* cwd = nullptr;            // nullptr: ours
  std::vector<const char*> candidates;  // the program's path, or each folder of PATH joined with its name
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int report = -1;  // write end of a close-on-exec pipe: the errno of a failed start, nothing once exec'd
};

// The child's code runs on a stack that the address sanitiser does not know (see Forker): it is left out of
// the sanitiser's bookkeeping, which would take that stack for the starting thread's.
#define VORLAMI_CHILD_CODE __attribute__((no_sanitize_address))

[[noreturn]] VORLAMI_CHILD_CODE void fail_in_child(const ChildPlan& plan, int err) {
  (void)!::write(plan.report, &err, sizeof err);
  ::_exit(127);
}

// Runs in the new child, in our memory (see Forker): system calls only, no allocation, no lock, nothing of
// ours written.
[[noreturn]] VORLAMI_CHILD_CODE void become_child(const ChildPlan& plan) {
  if (plan.dies_with_us) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(plan, errno);
    // We may have died between the fork and the line above: the signal was then never sent.
    if (::getppid() != plan.parent) ::_exit(127);
    if (::setpgid(0, 0) != 0) fail_in_child(plan, errno);
  }
  if (plan.background) {
    // Best effort: a system that refuses either keeps the child running at our priority. The niceness is
    // 19 steps above ours (at most 19, the lowest priority): for a program at the normal priority the lowest
    // there is, and for one started at a higher priority the same distance below it.
    const sched_param none{};
    (void)::sched_setscheduler(0, SCHED_BATCH, &none);
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, 0, ours < 0 ? ours + 19 : 19);
  }
  // The default SIGPIPE and an empty signal mask, whatever this process uses. Our handlers go back to the
  // default first (the child has its own copy of the table): one run in the child would run in our memory.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL)
      ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);

  for (int target = 0; target < 3; ++target) {
    int fd = plan.streams[target];
    if (fd < 0) {
      fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0) fail_in_child(plan, errno);
      if (fd == target) continue;
      if (::dup2(fd, target) < 0) fail_in_child(plan, errno);
      ::close(fd);
    } else if (::dup2(fd, target) < 0) {  // the copy is not close-on-exec
      fail_in_child(plan, errno);
    }
  }
  for (int fd : *plan.inherit) {
    if (::fcntl(fd, F_SETFD, 0) != 0) fail_in_child(plan, errno);
  }
  if (plan.cwd && ::chdir(plan.cwd) != 0) fail_in_child(plan, errno);
  int err = ENOENT;
  for (const char* path : plan.candidates) {
    ::execve(path, plan.argv, plan.envp);
    // As execvp: a folder of PATH where the program is missing or not allowed is passed over.
    if (errno == EACCES) {
      err = EACCES;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      err = errno;
      break;
    }
  }
  fail_in_child(plan, err);
}

// The one thread that starts every child: the kernel sends a child its parent-death signal when the thread
// that started it ends, so that thread must live as long as the program. It blocks every signal, so that a
// signal meant for the program is never taken here (nor by a new child before it resets its handlers).
//
// A child starts as posix_spawn starts its own: it shares our memory, on a stack of its own, and this thread
// waits until the child's exec (clone with CLONE_VM and CLONE_VFORK). A fork would first copy the page tables
// of the whole program (tens of milliseconds once a GL driver has mapped its memory) before ffmpeg may start
// reading the editor's first picture, and leave each page of ours to fault at its next write. Where that
// stack cannot be had, the child is forked.
class Forker {
 public:
  // The new process id, or the errno of a failed fork.
  std::pair<pid_t, int> fork_child(const ChildPlan& plan) {
    Job job{&plan};
    std::unique_lock lock(mutex_);
    if (!start(lock)) return {-1, EAGAIN};
    queue_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job.done; });
    return {job.pid, job.err};
  }

  // Starts the thread unless it runs; false when the system refused it.
  bool start() {
    std::unique_lock lock(mutex_);
    return start(lock);
  }

  ~Forker() {
    if (thread_) {
      thread_->request_stop();
      { std::lock_guard lock(mutex_); }
      cv_.notify_all();
      thread_.reset();
    }
    if (stack_ != MAP_FAILED) ::munmap(stack_, kStackSize);
  }

 private:
  struct Job {
    const ChildPlan* plan;
    pid_t pid = -1;
    int err = 0;
    bool done = false;
  };

  bool start(std::unique_lock<std::mutex>&) {
    if (thread_) return true;
    try {
      thread_.emplace([this](std::stop_token stop) { run(std::move(stop)); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  VORLAMI_CHILD_CODE static int child_entry(void* plan) {
    become_child(*static_cast<const ChildPlan*>(plan));
  }

  pid_t start_child(const ChildPlan& plan) {
    if (stack_ == MAP_FAILED) {
      stack_ =
          ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    }
    if (stack_ != MAP_FAILED) {
      // The stack grows down from the end of its mapping.
      void* top = static_cast<char*>(stack_) + kStackSize;
      return ::clone(child_entry, top, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildPlan*>(&plan));
    }
    // _Fork runs no fork handlers: the child only makes system calls before its exec.
    const pid_t pid = ::_Fork();
    if (pid == 0) become_child(plan);
    return pid;
  }

  void run(std::stop_token stop) {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return !queue_.empty() || stop.stop_requested(); });
      if (queue_.empty()) return;
      Job* job = queue_.front();
      queue_.pop_front();
      const pid_t pid = start_child(*job->plan);
      job->pid = pid;
      job->err = pid < 0 ? errno : 0;
      job->done = true;
      cv_.notify_all();
    }
  }

  // Room for the few small frames a child runs before its exec, with a sanitiser's margins.
  static constexpr std::size_t kStackSize = 256 * 1024;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job*> queue_;
  void* stack_ = MAP_FAILED;  // the children's stack, made at the first start; only the thread uses it
  std::optional<std::jthread> thread_;  // declared last: joined before the rest goes
};

Forker& forker() {
  static Forker instance;
  return instance;
}

// Started with the program: its thread is there from the start, like the main thread, rather than appearing
// at the first child (a program counting its threads would take it for a leak).
[[maybe_unused]] const bool forker_started = forker().start();

// Where a program named without a folder is looked for, as execvp does: each folder of PATH in order.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    out.push_back(fmt::format("{}/{}", dir.empty() ? std::string_view(".") : dir, program));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string errno_text(int err) {
  char buf[256];
  return std::string(::strerror_r(err, buf, sizeof buf));
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Child::Child(Child&& o) noexcept
    : stdin_pipe(std::move(o.stdin_pipe)),
      stdout_pipe(std::move(o.stdout_pipe)),
      stderr_pipe(std::move(o.stderr_pipe)),
      pid_(o.pid_),
      group_(o.group_),
      status_(o.status_) {
  o.pid_ = -1;
  o.status_.reset();
}

Child& Child::operator=(Child&& o) noexcept {
  if (this == &o) return *this;
  Child old(std::move(*this));  // the previous child ends with `old`
  stdin_pipe = std::move(o.stdin_pipe);
  stdout_pipe = std::move(o.stdout_pipe);
  stderr_pipe = std::move(o.stderr_pipe);
  pid_ = o.pid_;
  group_ = o.group_;
  status_ = o.status_;
  o.pid_ = -1;
  o.status_.reset();
  return *this;
}

Child::~Child() {
  stdin_pipe.reset();
  if (pid_ > 0 && !status_) {
    // A destructor has nobody to tell, and a kill or wait that fails leaves nothing more to try.
    (void)kill();
    (void)wait();
  }
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(os_error(ECHILD));
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(os_error(errno));
  if (r == 0) return std::optional<ExitStatus>{};
  status_ = decode_status(raw);
  return status_;
}

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(os_error(ECHILD));
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(os_error(errno));
  status_ = decode_status(raw);
  return *status_;
}

Result<void> Child::kill() {
  if (status_) return {};
  if (pid_ <= 0) return std::unexpected(os_error(ESRCH));
  // The group lives at least as long as its unreaped leader, so its id cannot have been reused.
  if (group_ && ::kill(-pid_, SIGKILL) == 0) return {};
  if (::kill(pid_, SIGKILL) != 0) return std::unexpected(os_error(errno));
  return {};
}

Result<Child::BoundedEnd> Child::wait_bounded(std::chrono::steady_clock::time_point deadline,
                                              std::stop_token stop) {
  using namespace std::chrono;
  BoundedEnd end;
  // A pidfd becomes readable when the child ends, so the wait wakes at once; a stop is looked at between
  // short slices.
  UniqueFd pidfd;
  if (!status_ && pid_ > 0) pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  constexpr auto slice = milliseconds(20);
  for (;;) {
    auto exited = try_wait();
    if (!exited) return std::unexpected(exited.error());
    if (*exited) {
      end.status = **exited;
      return end;
    }
    if (stop.stop_requested()) {
      end.stopped = true;
      break;
    }
    const auto now = steady_clock::now();
    if (now >= deadline) {
      end.timed_out = true;
      break;
    }
    const auto wait = std::min<steady_clock::duration>(deadline - now, slice);
    const int ms = static_cast<int>(duration_cast<milliseconds>(wait).count()) + 1;
    if (pidfd) {
      pollfd p{pidfd.get(), POLLIN, 0};
      (void)::poll(&p, 1, ms);
    } else {
      std::this_thread::sleep_for(milliseconds(std::min(ms, 5)));
    }
  }
  (void)kill();
  auto status = wait();
  if (!status) return std::unexpected(status.error());
  end.status = *status;
  return end;
}

Result<Child> spawn(const Command& command) {
  ignore_sigpipe();
  ChildPlan plan;
  plan.parent = ::getpid();
  plan.dies_with_us = command.dies_with_us;
  plan.background = command.priority == ChildPriority::Batch;

  Child child;
  UniqueFd child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int target = 0; target < 3; ++target) {
    if (modes[target] == Stdio::Null) continue;
    auto pipe = make_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    auto& [read_end, write_end] = *pipe;
    if (target == 0) {
      child_ends[0] = std::move(read_end);
      child.stdin_pipe = std::move(write_end);
    } else {
      child_ends[target] = std::move(write_end);
      (target == 1 ? child.stdout_pipe : child.stderr_pipe) = std::move(read_end);
    }
    plan.streams[target] = child_ends[target].get();
  }
  plan.inherit = &command.inherit_fds;
  if (!command.cwd.empty()) plan.cwd = command.cwd.c_str();

  const std::vector<std::string> candidates = exec_candidates(command.program);
  for (const auto& c : candidates) plan.candidates.push_back(c.c_str());
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  plan.argv = argv.data();
  plan.envp = environ;

  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  auto& [report_read, report_write] = *report;
  plan.report = report_write.get();

  const auto [pid, fork_error] = forker().fork_child(plan);
  if (pid < 0) return std::unexpected(os_error(fork_error));
  report_write.reset();
  for (auto& end : child_ends) end.reset();

  // The report pipe closes at the child's exec; an errno on it means the program did not start.
  int err = 0;
  std::size_t got = 0;
  while (got < sizeof err) {
    const long n =
        read_some(report_read.get(), std::span<char>(reinterpret_cast<char*>(&err) + got, sizeof err - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  child.pid_ = pid;
  child.group_ = command.dies_with_us;
  if (got == sizeof err) {
    (void)child.wait();
    return std::unexpected(os_error(err));
  }
  return child;
}

namespace {
// setsid --fork reports nothing about the program it starts, so a missing program is found here first.
bool program_is_runnable(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const std::string candidate = fmt::format("{}/{}", dir.empty() ? std::string_view(".") : dir, program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}
}  // namespace

Result<void> spawn_detached(const Command& command) {
  if (!program_is_runnable(command.program))
    return std::unexpected(os_error(ENOENT).context(command.program));
  Command outer("setsid");
  outer.arg("--fork").arg(command.program).add(std::span<const std::string>(command.args));
  outer.cwd = command.cwd;
  // setsid hands the program over at once; its fork clears the parent-death signal in any case.
  outer.dies_with_us = false;
  auto status = run_and_wait(std::move(outer));
  if (!status) return std::unexpected(status.error());
  if (!status->success()) return make_error(fmt::format("setsid {}: exit {}", command.program, status->code));
  return {};
}

Result<CapturedOutput> run_capture(Command command, std::optional<std::chrono::milliseconds> time_limit) {
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto started = spawn(command);
  if (!started) return std::unexpected(started.error());
  Child& child = *started;
  child.stdin_pipe.reset();

  CapturedOutput result;
  const auto deadline =
      time_limit ? std::optional(std::chrono::steady_clock::now() + *time_limit) : std::nullopt;
  UniqueFd* fds[2] = {&child.stdout_pipe, &child.stderr_pipe};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[8192];
  while (*fds[0] || *fds[1]) {
    pollfd pfds[2];
    int n = 0;
    int index_of[2];
    for (int i = 0; i < 2; ++i) {
      if (!*fds[i]) continue;
      pfds[n] = {fds[i]->get(), POLLIN, 0};
      index_of[n++] = i;
    }
    int wait_ms = -1;
    if (deadline) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count()) + 1;
    }
    int r = ::poll(pfds, static_cast<nfds_t>(n), wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      if (pfds[k].revents == 0) continue;
      const int i = index_of[k];
      long got = read_some(fds[i]->get(), buf);
      if (got <= 0) {
        fds[i]->reset();
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  // The wait below reports what became of the child, killed or not.
  if (result.timed_out) (void)child.kill();
  auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  result.status = *status;
  return result;
}

Result<ExitStatus> run_and_wait(Command command, std::optional<std::chrono::milliseconds> time_limit) {
  command.stdin_mode = command.stdout_mode = command.stderr_mode = Stdio::Null;
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  if (!time_limit) return child->wait();
  auto end = child->wait_bounded(std::chrono::steady_clock::now() + *time_limit);
  if (!end) return std::unexpected(end.error());
  if (end->timed_out) return std::unexpected(os_error(ETIMEDOUT).context(command.program));
  return end->status;
}

long read_some(int fd, std::span<char> buffer) {
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool read_exact(int fd, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    long n =
        read_some(fd, std::span<char>(reinterpret_cast<char*>(buffer.data()) + done, buffer.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_to_end(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    long n = read_some(fd, buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace vorlami
