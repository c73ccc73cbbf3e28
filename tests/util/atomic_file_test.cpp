#include "util/atomic_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/language.hpp"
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

// Documents are read only from regular files: anything else at a document's name must fail at once with a
// message naming the file, never block (a FIFO without a writer), read for ever (/dev/zero) or read as empty.
TEST(ReadFile, RefusesWhatIsNotARegularFile) {
  test::UiLanguage en(true);
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  std::filesystem::create_symlink("/dev/null", dir / "null.json");
  std::filesystem::create_directory(dir / "folder.json");
  for (const char* name : {"fifo.json", "zero.json", "null.json", "folder.json"}) {
    SCOPED_TRACE(name);
    auto read = read_file(dir / name);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find(name), std::string::npos);
    EXPECT_NE(read.error().message().find("not a regular file"), std::string::npos);
  }
  test::UiLanguage fr(false);
  auto read = read_file(dir / "null.json");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message().find("ce n'est pas un fichier ordinaire"), std::string::npos);
}

TEST(ReadFile, SizeCapRefusesLargerFilesAndKeepsTheRest) {
  test::UiLanguage en(true);
  test::TempDir dir;
  const std::string cap_bytes(2u << 20, 'x');
  test::write_text(dir / "at-cap", cap_bytes);
  test::write_text(dir / "past-cap", cap_bytes + "y");
  auto at = read_file(dir / "at-cap", cap_bytes.size());
  ASSERT_TRUE(at);
  EXPECT_EQ(at->size(), cap_bytes.size());
  auto past = read_file(dir / "past-cap", cap_bytes.size());
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().message().find("past-cap: the file is larger than 2 MiB"), std::string::npos);
  // A regular file that says nothing of its size (a /proc file) is read to its end.
  auto proc = read_file("/proc/self/status", document_max_bytes);
  ASSERT_TRUE(proc);
  EXPECT_NE(proc->find("Pid:"), std::string::npos);
}

// A link at the written name is replaced, never written through: the file it points to stays as it was.
TEST(AtomicFile, ReplacesALinkInsteadOfWritingThroughIt) {
  test::TempDir dir;
  test::write_text(dir / "elsewhere.txt", "keep");
  std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "marker");
  ASSERT_TRUE(write_file_atomic(dir / "marker", "new"));
  EXPECT_EQ(test::read_text(dir / "elsewhere.txt"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "marker"));
  EXPECT_EQ(test::read_text(dir / "marker"), "new");
}

}  // namespace vorlami
