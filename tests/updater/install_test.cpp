#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "updater/update_files.hpp"
#include "updater/update_install.hpp"
#include "updater_fixtures.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ShellSingleQuote, TheShellReadsBackTheRawBytes) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  const Case cases[] = {
      {"/home/a/Vorlami", "'/home/a/Vorlami'"},
      {"/home/l'ami/Vorlami", "'/home/l'\\''ami/Vorlami'"},
      {"/tmp/a\nb", "'/tmp/a\nb'"},
      {"/tmp/\xff\xfe$(x)`y`", "'/tmp/\xff\xfe$(x)`y`'"},
      {"/''", "'/'\\'''\\'''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_single_quote(c.path), c.quoted);
    auto out = run_capture(Command("/bin/sh").add({"-c", "printf %s " + shell_single_quote(c.path)}));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, c.path);
  }
}

InstallerScript sample_script(bool restart) {
  return InstallerScript{4242,
                         "/u/Installer-Vorlami-1.2.0.tar.gz",
                         std::string(64, 'a'),
                         "/opt/l'x/Vorlami",
                         "/u/installer.log",
                         restart};
}

TEST(InstallerScriptText, WaitsChecksSwapsAndRestartsOnRequest) {
  const std::string text = installer_script_text(sample_script(false));
  EXPECT_TRUE(
      text.starts_with("#!/bin/sh\nLOG='/u/installer.log'\nPKG='/u/Installer-Vorlami-1.2.0.tar.gz'\n"
                       "DEST='/opt/l'\\''x/Vorlami'\nPARENT='/opt/l'\\''x'\n"
                       "while kill -0 4242 2>/dev/null; do sleep 0.3; done\n"));
  EXPECT_NE(text.find("\"$(sha256sum < \"$PKG\")\" != \"" + std::string(64, 'a') + "  -\""),
            std::string::npos);
  EXPECT_NE(text.find("mv -T \"$DEST\" \"$OLD\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("install_new\n\n"));
  EXPECT_TRUE(installer_script_text(sample_script(true))
                  .ends_with("install_new\nsetsid -f \"$DEST/vorlami\" </dev/null >/dev/null 2>&1\n"));
  // The shell reads it without a syntax error.
  test::TempDir dir;
  test::write_text(dir / "s.sh", text);
  auto out = run_capture(Command("/bin/sh").add({"-n", (dir / "s.sh").string()}));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
}

// An application folder whose executable, when run, writes its version into a file of the test.
void make_app(const fs::path& folder, const std::string& version, const fs::path& relaunch_file,
              bool marker = true) {
  fs::create_directories(folder / "whisper");
  test::write_text(folder / "vorlami",
                   "#!/bin/sh\necho " + version + " > " + shell_single_quote(relaunch_file) + "\n");
  fs::permissions(folder / "vorlami", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  test::write_text(folder / "whisper" / "whisper-cli", version);
  if (marker) test::write_text(folder / ".vorlami-app", "");
}

void make_archive(const fs::path& stage, const fs::path& archive, const std::string& extra = "") {
  ASSERT_EQ(test::run_shell("tar -czf " + shell_single_quote(archive) + " -C " + shell_single_quote(stage) +
                            " " + extra + " Vorlami"),
            0);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits for a file to hold a line (the script runs detached, so its end is only seen in its effects).
bool wait_for_text(const fs::path& file, const std::string& text, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(file, ec) && test::read_text(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class InstallTest : public test::UpdaterTest {
 protected:
  void SetUp() override {
    test::UpdaterTest::SetUp();
    // A parent folder with an apostrophe, a newline and a space: the script must still find everything.
    apps = root.path() / "l'appli\n dossier";
    app = apps / "Vorlami";
    relaunched = root / "relaunched";
    make_app(app, "old", relaunched);
    make_app(root / "stage" / "Vorlami", "new", relaunched);
    archive = updates_dir() / installer_file_name("1.2.0");
    make_archive(root / "stage", archive);
    make_ready();
    // The stand-in for our process: the script waits until it has gone.
    sleeper = spawn(Command("sleep").arg("0.3")).value();
  }

  void make_ready() {
    UpdateInfo info;
    info.version = "1.2.0";
    info.sha256 = test::sha256_hex(test::file_bytes(archive));
    info.signature = signer.sign_release(info.version, info.sha256);
    info.url = "http://127.0.0.1:1/i";
    set_update_state(UpdateReady{info, archive});
  }

  InstallTarget target() const { return InstallTarget{app / "vorlami", sleeper.pid()}; }
  fs::path log() const { return updates_dir() / "installer.log"; }

  // Lets the stand-in end and be reaped (a zombie still answers kill -0).
  void end_sleeper() { ASSERT_TRUE(sleeper.wait()); }

  test::TempDir root;
  fs::path apps;
  fs::path app;
  fs::path relaunched;
  fs::path archive;
  Child sleeper;
};

TEST_F(InstallTest, ReplacesTheApplicationAndRestartsIt) {
  ASSERT_TRUE(install_update(true, target()));
  EXPECT_TRUE(fs::exists(updates_dir() / "installer.sh"));
  // Nothing moves while our process runs.
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(test::read_text(app / "vorlami").find("echo old"), std::string::npos);
  end_sleeper();

  ASSERT_TRUE(wait_for_text(relaunched, "new")) << test::read_text(log());
  EXPECT_NE(test::read_text(log()).find("mise a jour installee"), std::string::npos);
  EXPECT_EQ(test::read_text(app / "whisper" / "whisper-cli"), "new");
  EXPECT_TRUE(fs::exists(app / ".vorlami-app"));
  EXPECT_EQ(names_in(apps), std::vector<std::string>{"Vorlami"});
}

TEST_F(InstallTest, AFailedMoveInLeavesTheOldApplicationWhole) {
  // CI runs as root, where permissions fail nothing: a mv of ours refuses the move-in instead.
  const fs::path shims = root / "shims";
  fs::create_directories(shims);
  test::write_text(shims / "mv",
                   "#!/bin/sh\ncase \"$2\" in *.vorlami-maj.*/Vorlami) exit 1;; esac\nexec /bin/mv \"$@\"\n");
  fs::permissions(shims / "mv", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (shims.string() + ":" + old_path).c_str(), 1);
  const bool started = install_update(false, target());
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(started);
  end_sleeper();

  ASSERT_TRUE(wait_for_text(log(), "copie impossible"));
  EXPECT_NE(test::read_text(app / "vorlami").find("echo old"), std::string::npos);
  EXPECT_EQ(test::read_text(app / "whisper" / "whisper-cli"), "old");
  EXPECT_TRUE(fs::exists(app / ".vorlami-app"));
  EXPECT_EQ(names_in(apps), std::vector<std::string>{"Vorlami"});
  EXPECT_FALSE(fs::exists(relaunched));
}

TEST_F(InstallTest, ATamperedArchiveFails) {
  test::UiLanguage en(true);
  test::write_text(archive, test::file_bytes(archive) + "x");
  EXPECT_FALSE(install_update(true, target()));
  EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateFailed{"The update failed the security check."}));
  EXPECT_FALSE(fs::exists(updates_dir() / "installer.sh"));
  EXPECT_FALSE(fs::exists(archive));  // a refused archive does not stay behind
}

TEST_F(InstallTest, TheScriptRefusesAnArchiveChangedAfterTheCheck) {
  ASSERT_TRUE(install_update(true, target()));
  test::write_text(archive, test::file_bytes(archive) + "x");
  end_sleeper();
  ASSERT_TRUE(wait_for_text(log(), "archive modifiee"));
  // The old application stays, and is the one started again.
  ASSERT_TRUE(wait_for_text(relaunched, "old"));
  EXPECT_EQ(names_in(apps), std::vector<std::string>{"Vorlami"});
}

TEST_F(InstallTest, EntriesOutsideTheFolderOrLinksAreRefused) {
  test::UiLanguage en(true);
  const fs::path stage = root / "stage";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string tar_extra;
  };
  const Case cases[] = {
      {"a ../x entry", [&] { test::write_text(stage / "Vorlami" / "evil", "x"); },
       "--transform 's,^Vorlami/evil,Vorlami/../x,'"},
      {"a symbolic link", [&] { fs::create_symlink("/etc/passwd", stage / "Vorlami" / "link"); }, ""},
      {"a second top folder", [&] { fs::create_directories(stage / "Other"); }, "Other"},
      {"no marker", [&] { fs::remove(stage / "Vorlami" / ".vorlami-app"); }, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(stage);
    make_app(stage / "Vorlami", "new", relaunched);
    c.prepare();
    make_archive(stage, archive, c.tar_extra);
    make_ready();
    EXPECT_FALSE(check_installer_archive(archive)) << c.what;
    EXPECT_FALSE(install_update(true, target())) << c.what;
    EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateFailed{"The update failed the security check."}))
        << c.what;
    EXPECT_FALSE(fs::exists(archive)) << c.what;
  }
  fs::remove_all(stage);
  make_app(stage / "Vorlami", "new", relaunched);
  make_archive(stage, archive);
  EXPECT_TRUE(check_installer_archive(archive));
}

TEST_F(InstallTest, WithoutAMarkerNothingIsInstalled) {
  fs::remove(app / ".vorlami-app");
  EXPECT_FALSE(install_update(true, target()));
  EXPECT_TRUE(std::holds_alternative<UpdateReady>(updater_state_snapshot()));
  EXPECT_FALSE(fs::exists(updates_dir() / "installer.sh"));
}

TEST_F(InstallTest, NothingToInstallUnlessReady) {
  set_update_state(UpdateUpToDate{});
  EXPECT_FALSE(install_update(true, target()));
  EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateUpToDate{}));
}

TEST_F(InstallTest, InstallingTwiceWritesTheScriptAgain) {
  ASSERT_TRUE(install_update(false, target()));
  const std::string once = test::read_text(updates_dir() / "installer.sh");
  end_sleeper();
  ASSERT_TRUE(wait_for_text(log(), "mise a jour installee"));
  make_ready();
  auto second = spawn(Command("sleep").arg("0.2")).value();
  ASSERT_TRUE(install_update(true, InstallTarget{app / "vorlami", second.pid()}));
  const std::string twice = test::read_text(updates_dir() / "installer.sh");
  EXPECT_NE(once, twice);
  EXPECT_TRUE(twice.ends_with("setsid -f \"$DEST/vorlami\" </dev/null >/dev/null 2>&1\n"));
  ASSERT_TRUE(second.wait());
  ASSERT_TRUE(wait_for_text(relaunched, "new"));
}

}  // namespace
}  // namespace vorlami
