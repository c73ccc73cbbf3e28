#include "util/atomic_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace vorlami {

TEST(AtomicFile, ReplacesContentAndLeavesNoSibling) {
  test::TempDir dir;
  auto path = dir / "doc.json";
  ASSERT_TRUE(write_file_atomic(path, "first"));
  ASSERT_TRUE(write_file_atomic(path, "second"));
  EXPECT_EQ(*read_file(path), "second");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureKeepsOldFileAndReportsPath) {
  test::TempDir dir;
  auto missing = dir / "no-such-folder" / "doc.json";
  auto r = write_file_atomic(missing, "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("doc.json"), std::string::npos);
  EXPECT_FALSE(read_file(missing));
}

// Run by the test below under strace: one atomic write to the file named by the environment.
TEST(AtomicFile, WriteOnceForTheTrace) {
  const char* target = std::getenv("VORLAMI_TRACED_WRITE");
  if (target == nullptr) GTEST_SKIP() << "run by FlushesTheFolderAfterTheRename";
  ASSERT_TRUE(write_file_atomic(target, "traced"));
}

// A rename survives a power cut only once its folder is flushed: after the rename the folder is opened and
// fsync'd. Watched from outside with strace, where it is installed and allowed to trace.
TEST(AtomicFile, FlushesTheFolderAfterTheRename) {
  if (test::run_shell("strace -qq -o /dev/null true 2>/dev/null") != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  test::TempDir dir;
  const auto target = dir / "doc.json";
  const auto log = dir.path().parent_path() / (dir.path().filename().string() + ".trace");
  ASSERT_EQ(test::run_shell("VORLAMI_TRACED_WRITE='" + target.string() +
                            "' strace -f -qq -e trace=openat,rename,renameat,renameat2,fsync -o '" +
                            log.string() + "' /proc/" + std::to_string(::getpid()) +
                            "/exe --gtest_filter=AtomicFile.WriteOnceForTheTrace >/dev/null"),
            0);
  std::istringstream lines(test::read_text(log));
  std::filesystem::remove(log);
  ASSERT_EQ(test::read_text(target), "traced");
  bool renamed = false;
  std::string folder_fd;
  bool flushed = false;
  const std::regex open_folder("openat\\(.*\"" + dir.path().string() + "\".*O_DIRECTORY.*\\) = ([0-9]+)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (line.find("rename") != std::string::npos && line.find("doc.json.tmp-") != std::string::npos) {
      renamed = true;
    } else if (renamed && std::regex_search(line, m, open_folder)) {
      folder_fd = m[1];
    } else if (!folder_fd.empty() &&
               std::regex_search(line, std::regex("fsync\\(" + folder_fd + "\\)\\s*= 0"))) {
      flushed = true;
    }
  }
  EXPECT_TRUE(renamed);
  EXPECT_FALSE(folder_fd.empty());
  EXPECT_TRUE(flushed);
}

}  // namespace vorlami
