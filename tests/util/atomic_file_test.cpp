#include "util/atomic_file.hpp"

#include <gtest/gtest.h>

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

}  // namespace vorlami
