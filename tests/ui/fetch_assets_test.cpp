// scripts/fetch-assets.sh against stand-in npm archives (no network): the pinned hashes, what it extracts,
// a second run without npm, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
const fs::path source_dir = VORLAMI_SOURCE_DIR;
const fs::path fetched = source_dir / "fetched" / "phosphor";

class FetchAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(fetched / "Phosphor.ttf")) << "run scripts/fetch-assets.sh first";
    // A bin folder with the tools the script uses and, when asked, a stand-in npm.
    fs::create_directories(dir_ / "bin");
    for (const char* tool : {"bash", "sh", "sha256sum", "tar", "gzip", "find", "mktemp", "cp", "mv", "chmod",
                             "dirname", "cut", "head", "cat", "rm", "mkdir"}) {
      fs::path real = fs::path("/usr/bin") / tool;
      if (!fs::exists(real)) real = fs::path("/bin") / tool;
      fs::create_symlink(real, dir_ / "bin" / tool);
    }
  }

  // Builds the archive npm pack would give, with the regular font optionally altered and extra members.
  void make_archive(bool tamper, bool hostile_member) {
    const fs::path stage = dir_ / "stage";
    fs::create_directories(stage / "package/src/regular");
    fs::create_directories(stage / "package/src/fill");
    fs::copy_file(fetched / "Phosphor.ttf", stage / "package/src/regular/Phosphor.ttf");
    fs::copy_file(fetched / "Phosphor-Fill.ttf", stage / "package/src/fill/Phosphor-Fill.ttf");
    fs::copy_file(fetched / "LICENSE", stage / "package/LICENSE");
    test::write_text(stage / "package/src/regular/style.css", "/* not wanted */");
    if (tamper) {
      std::fstream f(stage / "package/src/regular/Phosphor.ttf",
                     std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(1000);
      f.put('\x5a');
    }
    std::string members = "package";
    if (hostile_member) {
      test::write_text(stage / "evil.sh", "echo owned");
      members += " ../stage/evil.sh";  // stored as a path that climbs out of the extraction folder
    }
    ASSERT_EQ(test::run_shell("cd '" + stage.string() + "' && tar -czf '" + (dir_ / "pack.tgz").string() +
                              "' " + members + " 2>/dev/null"),
              0);
    test::write_text(dir_ / "bin" / "npm",
                     "#!/bin/sh\ncp '" + (dir_ / "pack.tgz").string() + "' ./phosphor-icons-web-2.1.2.tgz\n");
    fs::permissions(dir_ / "bin" / "npm", fs::perms::owner_all);
  }

  int run(const fs::path& dest) {
    const std::string cmd = "env PATH='" + (dir_ / "bin").string() + "' /bin/bash '" +
                            (source_dir / "scripts/fetch-assets.sh").string() + "' '" + dest.string() +
                            "' >'" + (dir_ / "out.txt").string() + "' 2>&1";
    return test::run_shell(cmd);
  }
  std::string output() { return test::read_text(dir_ / "out.txt"); }

  test::TempDir dir_;
};

TEST_F(FetchAssets, GoodArchiveThenOfflineSecondRun) {
  make_archive(false, false);
  const fs::path dest = dir_ / "assets" / "phosphor";
  ASSERT_EQ(run(dest), 0) << output();
  EXPECT_EQ(fs::file_size(dest / "Phosphor.ttf"), 488636u);
  EXPECT_EQ(fs::file_size(dest / "Phosphor-Fill.ttf"), 449252u);
  EXPECT_TRUE(fs::exists(dest / "LICENSE"));
  EXPECT_FALSE(fs::exists(dest / "style.css"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dest.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a staging folder was left behind";

  // Offline: no npm at all, the checked files are kept.
  fs::remove(dir_ / "bin" / "npm");
  EXPECT_EQ(run(dest), 0) << output();
}

TEST_F(FetchAssets, WrongHashFailsAndLeavesNothing) {
  make_archive(true, false);
  const fs::path dest = dir_ / "assets" / "phosphor";
  EXPECT_NE(run(dest), 0);
  EXPECT_NE(output().find("SHA-256"), std::string::npos) << output();
  EXPECT_NE(output().find("nothing was installed"), std::string::npos) << output();
  EXPECT_FALSE(fs::exists(dest));
  if (fs::exists(dest.parent_path())) {
    EXPECT_TRUE(fs::is_empty(dest.parent_path()));
  }
}

TEST_F(FetchAssets, OnlyTheThreeFilesAreTakenOut) {
  make_archive(false, true);
  const fs::path dest = dir_ / "out" / "phosphor";
  ASSERT_EQ(run(dest), 0) << output();
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3u);
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "stage" / "evil.sh"));
}

TEST_F(FetchAssets, WithoutNpmItNamesTheSetupScript) {
  const fs::path dest = dir_ / "none" / "phosphor";
  EXPECT_NE(run(dest), 0);
  EXPECT_NE(output().find("setup.sh"), std::string::npos) << output();
  EXPECT_FALSE(fs::exists(dest));
}

}  // namespace
}  // namespace vorlami
