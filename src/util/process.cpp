#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

extern char** environ;

namespace vorlami {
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

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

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
  if (::kill(pid_, SIGKILL) != 0) return std::unexpected(os_error(errno));
  return {};
}

Result<Child> spawn(const Command& command) {
  ignore_sigpipe();
  SpawnSetup setup;

  // The child starts with the default SIGPIPE and an empty signal mask, whatever this process uses.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  Child child;
  UniqueFd child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int target = 0; target < 3; ++target) {
    if (modes[target] == Stdio::Null) {
      int flags = target == 0 ? O_RDONLY : O_WRONLY;
      if (int e = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", flags, 0)) {
        return std::unexpected(os_error(e));
      }
      continue;
    }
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
    if (int e = posix_spawn_file_actions_adddup2(&setup.actions, child_ends[target].get(), target)) {
      return std::unexpected(os_error(e));
    }
  }

  for (int fd : command.inherit_fds) {
    // dup2 onto itself clears close-on-exec in the child only.
    if (int e = posix_spawn_file_actions_adddup2(&setup.actions, fd, fd)) return std::unexpected(os_error(e));
  }
  if (!command.cwd.empty()) {
    if (int e = posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd.c_str())) {
      return std::unexpected(os_error(e));
    }
  }

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool search = command.program.find('/') == std::string::npos;
  int e =
      search
          ? ::posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ)
          : ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (e != 0) return std::unexpected(os_error(e));
  child.pid_ = pid;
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

Result<ExitStatus> run_and_wait(Command command) {
  command.stdin_mode = command.stdout_mode = command.stderr_mode = Stdio::Null;
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  return child->wait();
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
