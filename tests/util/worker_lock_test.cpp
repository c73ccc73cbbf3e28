#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/test_support.hpp"
#include "util/file_lock.hpp"
#include "util/log.hpp"
#include "util/process.hpp"
#include "util/worker_set.hpp"

namespace vorlami {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_text;
using test::TempDir;

TEST(WorkerSet, DroppingTheSetStopsAndJoinsEveryWorker) {
  std::atomic<int> stopped{0};
  {
    WorkerSet set("test");
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(set.start("loop", [&](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        ++stopped;
      }));
    }
    ASSERT_TRUE(set.start("throws", [](std::stop_token) { throw std::runtime_error("boom"); }));
    EXPECT_GE(set.running(), 3u);
  }
  EXPECT_EQ(stopped.load(), 3);
}

TEST(WorkerSet, ReapJoinsOnlyFinishedWorkers) {
  WorkerSet set("test");
  ASSERT_TRUE(set.start("quick", [](std::stop_token) {}));
  ASSERT_TRUE(set.start("slow", [](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
  }));
  for (int i = 0; i < 1000 && set.running() > 1; ++i) std::this_thread::sleep_for(1ms);
  set.reap();
  EXPECT_EQ(set.running(), 1u);
  set.stop_and_join();
  EXPECT_EQ(set.running(), 0u);
}

TEST(FileLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  const fs::path lock = dir.path() / "folder.lock";
  auto first = try_lock_file(lock);
  ASSERT_TRUE(first && *first);
  // flock locks belong to the open file description: a second open in this process is another holder.
  auto second = try_lock_file(lock);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_TRUE(lock_file_is_held(lock));
  bool cancelled_called = false;
  auto waited = wait_lock_file(
      lock, [&] { return cancelled_called = true; }, 1ms);
  ASSERT_TRUE(waited);
  EXPECT_FALSE(*waited);
  EXPECT_TRUE(cancelled_called);
  first->reset();
  EXPECT_FALSE(lock_file_is_held(lock));
  EXPECT_TRUE(fs::exists(lock));
  auto third = try_lock_file(dir.path() / "missing-folder" / "x.lock");
  EXPECT_FALSE(third);
}

TEST(FileLock, OnlyAChildThatInheritsTheDescriptorKeepsTheLock) {
  TempDir dir;
  const fs::path lock = dir.path() / "session.lock";
  for (bool inherit : {false, true}) {
    auto held = try_lock_file(lock);
    ASSERT_TRUE(held && *held);
    Command sleeper("sleep");
    sleeper.arg("30");
    if (inherit) sleeper.inherit_fds.push_back((*held)->fd());
    auto child = spawn(sleeper);
    ASSERT_TRUE(child);
    held->reset();
    EXPECT_EQ(lock_file_is_held(lock), inherit);
    ASSERT_TRUE(child->kill());
    ASSERT_TRUE(child->wait());
    EXPECT_FALSE(lock_file_is_held(lock));
  }
}

TEST(Process, WorkingFolderAndDetachedStart) {
  TempDir dir;
  Command pwd("pwd");
  pwd.cwd = dir.path();
  auto out = run_capture(pwd);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, dir.path().string() + "\n");

  // A detached program runs on after the call returns and is not our child.
  const fs::path marker = dir.path() / "marker";
  Command touch("sh");
  touch.add({"-c", "sleep 0.2; echo $PPID > \"$0\"", marker.string()});
  ASSERT_TRUE(spawn_detached(touch));
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing of ours left to reap
  EXPECT_FALSE(spawn_detached(Command("/nonexistent/program")));
}

TEST(Log, WritesLinesWithLevelAndModuleToTheFile) {
  TempDir dir;
  const fs::path file = dir.path() / "logs" / "vorlami.log";
  ASSERT_TRUE(set_log_file(file));
  constexpr Logger export_log{"export"};
  export_log.info("{} frames", 3);
  export_log.debug("hidden below the default level");
  close_log_file();
  const std::string text = read_text(file);
  EXPECT_NE(text.find(" I export: 3 frames\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}

}  // namespace vorlami
