#include "util/process.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;

Command sh(std::string script) {
  return std::move(Command("sh").add({"-c"}).arg(std::move(script)));
}

// True while the process table still holds the process, zombies included.
bool in_process_table(pid_t pid) {
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto r = run_capture(sh("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->status, (ExitStatus{3, 0}));
  EXPECT_FALSE(r->status.success());
  EXPECT_FALSE(r->timed_out);
}

TEST(Process, ArgumentsAreNeverReadAsShellSyntax) {
  auto r = run_capture(Command("printf").add({"%s|", "a b", "$(echo no)", "*"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|$(echo no)|*|");
}

TEST(Process, MissingProgramIsAnError) {
  auto bare = spawn(Command("vorlami-no-such-program"));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), errno_text(ENOENT));
  EXPECT_FALSE(spawn(Command("/nonexistent/folder/program")));
}

TEST(Process, StandardInputIsTheNullDeviceUnlessPiped) {
  auto null_in = run_capture(Command("cat"));
  ASSERT_TRUE(null_in);
  EXPECT_EQ(null_in->out, "");

  Command cat("cat");
  cat.stdin_mode = Stdio::Pipe;
  cat.stdout_mode = Stdio::Pipe;
  auto child = spawn(cat);
  ASSERT_TRUE(child);
  ASSERT_EQ(::write(child->stdin_pipe.get(), "hello", 5), 5);
  child->stdin_pipe.reset();
  EXPECT_EQ(read_to_end(child->stdout_pipe.get()), "hello");
  EXPECT_TRUE(child->wait()->success());
}

// A second child must not inherit the first one's pipe ends: otherwise closing the first child's input
// never reaches it while the second one lives.
TEST(Process, PipesDoNotLeakIntoOtherChildren) {
  Command cat("cat");
  cat.stdin_mode = Stdio::Pipe;
  auto first = spawn(cat);
  ASSERT_TRUE(first);
  auto second = spawn(Command("sleep").add({"30"}));
  ASSERT_TRUE(second);
  first->stdin_pipe.reset();
  const auto t0 = std::chrono::steady_clock::now();
  auto status = first->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(Process, WritingToADeadChildFailsWithoutKillingUs) {
  Command t("true");
  t.stdin_mode = Stdio::Pipe;
  auto child = spawn(t);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait());
  errno = 0;
  EXPECT_EQ(::write(child->stdin_pipe.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

// A background child runs as a batch job at the lowest priority (19 steps below ours when we run above the
// normal priority), and so does what it starts in turn (here `cut`, started by the shell, reads its own
// niceness and policy); a normal child keeps ours.
TEST(Process, ABackgroundChildAndWhatItStartsYieldToTheRest) {
  const int our_nice = ::getpriority(PRIO_PROCESS, 0);
  const int our_policy = ::sched_getscheduler(0);
  const struct {
    ChildPriority priority;
    std::string expected;
  } cases[] = {
      {ChildPriority::Normal, std::to_string(our_nice) + " " + std::to_string(our_policy) + "\n"},
      {ChildPriority::Batch,
       std::to_string(our_nice < 0 ? our_nice + 19 : 19) + " " + std::to_string(SCHED_BATCH) + "\n"},
  };
  for (const auto& c : cases) {
    // Fields 19 and 41 of the stat line: the niceness and the scheduling policy.
    Command command = sh("cut -d ' ' -f 19,41 /proc/self/stat");
    command.priority = c.priority;
    auto out = run_capture(std::move(command));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, c.expected) << static_cast<int>(c.priority);
  }
}

TEST(Process, TryWaitKillAndWait) {
  auto child = spawn(Command("sleep").add({"30"}));
  ASSERT_TRUE(child);
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(child->kill());  // after reaping: nothing to do, no error
  EXPECT_EQ(child->try_wait()->value(), *status);
  EXPECT_FALSE(in_process_table(child->pid()));
}

TEST(Process, DroppingAHandleEndsItsChild) {
  pid_t pid = -1;
  {
    Command cmd("sleep");
    cmd.add({"30"});
    cmd.stdout_mode = Stdio::Pipe;
    auto child = spawn(cmd);
    ASSERT_TRUE(child);
    pid = child->pid();
    EXPECT_TRUE(in_process_table(pid));
    Child moved = std::move(*child);  // ownership moves with the handle
    EXPECT_FALSE(*child);
  }
  EXPECT_FALSE(in_process_table(pid));
}

TEST(Process, TimeLimitKillsAndKeepsWhatWasPrinted) {
  const auto t0 = std::chrono::steady_clock::now();
  auto r = run_capture(sh("printf early; exec sleep 30"), 300ms);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->out, "early");
  EXPECT_EQ(r->status.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(Process, RunAndWaitReportsTheStatus) {
  EXPECT_EQ(run_and_wait(sh("exit 0"))->code, 0);
  EXPECT_EQ(run_and_wait(sh("exit 7"))->code, 7);
  EXPECT_FALSE(run_and_wait(Command("vorlami-no-such-program")));
}

// Whether the process still runs: in the process table and not a zombie (an orphan's zombie waits for
// whoever adopted it).
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits up to a minute (a loaded machine) for the process to end; whether it did.
bool ends(pid_t pid) {
  for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    if (!running(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return !running(pid);
}

// The pids a child printed on its standard output, one a line, until it closed it (other lines are passed
// over).
std::vector<pid_t> printed_pids(Child& child) {
  std::vector<pid_t> pids;
  std::istringstream lines(read_to_end(child.stdout_pipe.get()));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(std::stoi(line));
    }
  }
  return pids;
}

// A shell that starts two helpers of its own and tells their pids (the helpers keep no pipe of ours).
Command shell_with_helpers() {
  Command c = sh("sleep 300 >/dev/null & echo $!; sleep 300 >/dev/null & echo $!; exec sleep 300 >/dev/null");
  c.stdout_mode = Stdio::Pipe;
  return c;
}

TEST(Process, AKillEndsTheChildsWholeGroup) {
  auto child = spawn(shell_with_helpers());
  ASSERT_TRUE(child);
  const auto helpers = printed_pids(*child);
  ASSERT_EQ(helpers.size(), 2u);
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  ASSERT_TRUE(child->kill());
  EXPECT_EQ(child->wait()->signal, SIGKILL);
  for (pid_t helper : helpers) EXPECT_TRUE(ends(helper)) << helper;
}

TEST(Process, ABoundedWaitEndsAtItsDeadlineOrAStop) {
  struct Case {
    const char* name;
    const char* script;
    std::chrono::milliseconds limit;
    bool stop;
    Child::BoundedEnd want;
  };
  const Case cases[] = {
      {"ends by itself", "exit 4", 60s, false, {{4, 0}, false, false}},
      {"deadline", "exec sleep 300", 200ms, false, {{128 + SIGKILL, SIGKILL}, true, false}},
      {"stop", "exec sleep 300", 60s, true, {{128 + SIGKILL, SIGKILL}, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = spawn(sh(c.script));
    ASSERT_TRUE(child);
    std::stop_source stop;
    std::jthread stopper;
    if (c.stop)
      stopper = std::jthread([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
      });
    auto end = child->wait_bounded(std::chrono::steady_clock::now() + c.limit, stop.get_token());
    ASSERT_TRUE(end) << end.error().full();
    EXPECT_EQ(end->status, c.want.status);
    EXPECT_EQ(end->timed_out, c.want.timed_out);
    EXPECT_EQ(end->stopped, c.want.stopped);
    EXPECT_FALSE(in_process_table(child->pid()));
  }
}

TEST(Process, RunAndWaitKillsAChildPastItsTimeLimit) {
  auto r = run_and_wait(sh("exec sleep 300"), 200ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().messages.back(), errno_text(ETIMEDOUT));
}

// Run by TheChildrenOfAKilledProgramDieWithIt in a copy of this test program: starts children from a thread
// that then ends (the kernel ties a child's death signal to the thread that started it), prints their pids
// and waits to be killed.
TEST(Process, DISABLED_StartsChildrenAndWaitsToBeKilled) {
  std::vector<Child> children;
  std::jthread([&] {
    for (int i = 0; i < 3; ++i) {
      if (auto child = spawn(std::move(Command("sleep").add({"300"})))) children.push_back(std::move(*child));
    }
  }).join();
  for (Child& child : children) std::printf("%d\n", static_cast<int>(child.pid()));
  std::fclose(stdout);
  std::this_thread::sleep_for(300s);
}

TEST(Process, TheChildrenOfAKilledProgramDieWithIt) {
  Command copy(std::filesystem::read_symlink("/proc/self/exe").string());
  copy.add({"--gtest_also_run_disabled_tests",
            "--gtest_filter=Process.DISABLED_StartsChildrenAndWaitsToBeKilled"});
  copy.stdout_mode = Stdio::Pipe;
  auto program = spawn(copy);
  ASSERT_TRUE(program);
  const auto children = printed_pids(*program);
  ASSERT_EQ(children.size(), 3u);
  for (pid_t pid : children) EXPECT_TRUE(running(pid)) << pid;
  ASSERT_EQ(::kill(program->pid(), SIGKILL), 0);
  EXPECT_EQ(program->wait()->signal, SIGKILL);
  for (pid_t pid : children) EXPECT_TRUE(ends(pid)) << pid;
}

// The kernel's core pattern: a file name (written in the dumping process's folder, "core" by default) or a
// handler program after "|", which gets the core whatever the size limit says.
std::string core_pattern() {
  std::ifstream file("/proc/sys/kernel/core_pattern");
  std::string text;
  std::getline(file, text);
  return text;
}

TEST(Process, ASignalThatDumpedACoreSaysSo) {
  const std::string pattern = core_pattern();
  if (pattern.empty()) GTEST_SKIP() << "this machine writes no core dumps";
  // The core file lands in the child's folder, removed with it.
  test::TempDir folder;
  Command dumping = sh("ulimit -c unlimited || exit 99; kill -SEGV $$");
  dumping.cwd = folder.path();
  auto dumped = run_capture(dumping, 60s);
  ASSERT_TRUE(dumped) << dumped.error().full();
  if (dumped->status.code == 99) GTEST_SKIP() << "core dumps are forbidden here (hard limit)";
  EXPECT_EQ(dumped->status, (ExitStatus{128 + SIGSEGV, SIGSEGV, true}));
  EXPECT_FALSE(dumped->status.success());

  if (pattern.starts_with("|")) return;
  Command plain = sh("ulimit -c 0; kill -SEGV $$");
  plain.cwd = folder.path();
  auto without = run_capture(plain, 60s);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->status, (ExitStatus{128 + SIGSEGV, SIGSEGV, false}));
}

TEST(Process, DecodesRawWaitStatuses) {
  struct Case {
    int raw;
    ExitStatus want;
  };
  // The kernel's encoding: exit code in the second byte; the signal in the low seven bits, 0x80 for a core.
  const Case cases[] = {
      {0, {0, 0, false}},
      {3 << 8, {3, 0, false}},
      {SIGKILL, {128 + SIGKILL, SIGKILL, false}},
      {SIGABRT | 0x80, {128 + SIGABRT, SIGABRT, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_status(c.raw), c.want) << c.raw;
}

TEST(Process, ReadExactStopsAtTheEndOfTheStream) {
  Command cmd = sh("printf 12345");
  cmd.stdout_mode = Stdio::Pipe;
  auto child = spawn(cmd);
  ASSERT_TRUE(child);
  std::uint8_t buf[3];
  EXPECT_TRUE(read_exact(child->stdout_pipe.get(), buf));
  EXPECT_EQ(std::string(buf, buf + 3), "123");
  EXPECT_FALSE(read_exact(child->stdout_pipe.get(), buf));  // only two bytes were left
  EXPECT_TRUE(child->wait());
}

}  // namespace
}  // namespace vorlami
