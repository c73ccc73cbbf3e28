#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "updater/update_check.hpp"
#include "updater/update_files.hpp"

namespace vorlami {
namespace {
namespace fs = std::filesystem;

TEST(VersionParts, ReadsEachPieceOrZero) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> parts;
  };
  const Case cases[] = {
      {"1.1.0", {1, 1, 0}},
      {"1.2", {1, 2}},
      {"+2.+0", {2, 0}},
      {"1.2.0-beta", {1, 2, 0}},
      {"1..3", {1, 0, 3}},
      {"", {0}},
      {"4294967295.4294967296", {4294967295u, 0}},
      {"-1.2", {0, 2}},
      {"++1", {0}},
      {" 1", {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_parts(c.text), c.parts) << c.text;
}

TEST(VersionParts, ComparesFromTheLeftWithPrefixesSmaller) {
  EXPECT_TRUE(version_greater("1.2", "1.1.0"));
  EXPECT_TRUE(version_greater("1.1.0.1", "1.1.0"));
  EXPECT_TRUE(version_greater("1.10", "1.9"));
  EXPECT_FALSE(version_greater("1.1.0", "1.1.0"));
  EXPECT_FALSE(version_greater("1.0.9", "1.1.0"));
  EXPECT_FALSE(version_greater("1.1", "1.1.0"));
}

TEST(InstallerNames, KeepOnlyDotsLettersAndDigits) {
  EXPECT_EQ(installer_file_name("1.2.0-beta/1"), "Installer-Vorlami-1.2.0beta1.tar.gz");
  EXPECT_EQ(part_file_name("1.2.0-beta/1"), "Installer-Vorlami-1.2.0beta1.part");
  EXPECT_EQ(installer_file_name("../../é 2"), "Installer-Vorlami-....2.tar.gz");
}

TEST(UpdatesDir, FollowsTheDataHomeRules) {
  const std::string data = std::getenv("XDG_DATA_HOME");
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(updates_dir(), fs::path(data) / "Vorlami" / "updates");
  EXPECT_TRUE(fs::is_directory(updates_dir()));

  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(updates_dir(), fs::path(home) / ".local" / "share" / "Vorlami" / "updates");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(updates_dir(), fs::path(home) / ".local" / "share" / "Vorlami" / "updates");
  unsetenv("HOME");
  EXPECT_EQ(updates_dir(), fs::temp_directory_path() / "Vorlami" / "updates");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / "Vorlami", ec);
}

TEST(CleanOldUpdates, KeepsOnlyNewerInstallersAndNoPartFiles) {
  test::TempDir dir;
  struct Case {
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {"Installer-Vorlami-1.1.0.tar.gz", false},
      {"Installer-Vorlami-1.0.9.tar.gz", false},
      {"Installer-Vorlami-1.2.tar.gz", true},
      {"Installer-Vorlami-1.1.0.1.tar.gz", true},
      {"Installer-Vorlami-.tar.gz", false},  // no version: 0
      {"Installer-Vorlami-1.2.part", false},
      {"a.part", false},
      {"x.part.tar.gz", true},
      {"installer.sh", true},
      {"installer.log", true},
      {"Installer-Vorlami-1.2.dmg", true},
      {"notes.txt", true},
  };
  for (const auto& c : cases) test::write_text(dir / c.name, "x");
  fs::create_directory(dir / "folder.part");
  clean_old_updates(dir.path());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "folder.part"));
  // A missing folder is no error.
  clean_old_updates(dir / "missing");
}

TEST(ReleaseDate, ReadsTheFirstTenBytes) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"2026-03-01T10:00:00Z", 1772323200},
      {"2026-03-01", 1772323200},
      {"1970-01-01", 0},
      {"2000-02-29", 951782400},
      {"1969-12-31", -86400},
      {"2026-3-1", 0},
      {"2026-03-0é", 0},  // the tenth byte ends inside a character
      {"2026/03/01", 0},
      {"", 0},
      {"+2026-03-01", 1772236800},  // "+2026-03-0": day 0 of March is the last day of February
  };
  for (const auto& c : cases) EXPECT_EQ(parse_release_date(c.text), c.seconds) << c.text;
}

TEST(ReleaseDate, DatePartsSkipPiecesThatDoNotRead) {
  EXPECT_EQ(date_parts("2026-03-01"), (std::vector<std::int64_t>{2026, 3, 1}));
  EXPECT_EQ(date_parts("a-1--+2-x3"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(date_parts(""), (std::vector<std::int64_t>{}));
}

TEST(WriteErrorText, NamesTheSystemError) {
  {
    test::UiLanguage fr(false);
    EXPECT_EQ(write_error_text("Disk full"), "Écriture impossible : Disk full");
  }
  test::UiLanguage en(true);
  EXPECT_EQ(write_error_text("Disk full"), "Couldn't write the file: Disk full");
}

}  // namespace
}  // namespace vorlami
