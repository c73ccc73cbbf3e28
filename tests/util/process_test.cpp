#include "util/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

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
