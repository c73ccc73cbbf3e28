// The settings window in headless frames: the key capture (Ctrl pressed first, Escape alone or with Shift,
// the system-wide flag), the conflict and registration warnings, restoring defaults, the tabs, the reset,
// open at login with a failing writer, and the folder choice (refused names, a dialog that cannot start).
#include <gtest/gtest.h>

#include <imgui.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/test_support.hpp"
#include "ui/harness.hpp"
#include "ui/home/home_fixture.hpp"
#include "ui/home/settings_ui.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

KeyEvent press(Key key, Modifiers m = {}) {
  return KeyEvent{key, true, false, m};
}
constexpr Modifiers ctrl{false, false, true, false};
constexpr Modifiers ctrl_shift{false, true, true, false};
constexpr Modifiers shift{false, true, false, false};

ImVec2 centre(const Response& r) {
  return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
}

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    ImGui::GetIO().DisplaySize = ImVec2(1180, 770);
    state.services.choose_folder = [this](const FileDialogRequest&,
                                          std::stop_token) -> Result<std::optional<fs::path>> {
      ++dialogs;
      return dialog_answer;
    };
    state.services.set_open_at_login = [this](bool v) {
      login_calls.push_back(v);
      return login_works;
    };
    state.services.open_folder = [](const fs::path&) {};
  }

  // One frame with these key presses; returns the outcome.
  SettingsOutcome frame(std::vector<InputEvent> keys = {}, ImVec2 mouse = ImVec2(-1000, -1000),
                        bool down = false) {
    SettingsOutcome out;
    h.frame(
        [&](Gui& gui) {
          gui.input.events = keys;
          out = settings_modal(gui, state, config, failed, &layout);
          gui.input.events.clear();
        },
        mouse, down);
    return out;
  }
  // The modal takes its place in its second frame.
  void settle() {
    frame();
    frame();
  }
  SettingsOutcome click(const Response& r) {
    const ImVec2 at = centre(r);
    frame({}, at, false);
    frame({}, at, true);
    return frame({}, at, false);
  }

  test::Harness h;
  test::TempDir root;
  test::ScopedFolders folders{root.path()};
  SettingsUiState state;
  Config config;
  std::vector<std::uint32_t> failed;
  SettingsLayout layout;
  int dialogs = 0;
  Result<std::optional<fs::path>> dialog_answer = std::optional<fs::path>();
  std::vector<bool> login_calls;
  bool login_works = true;
};

TEST_F(SettingsTest, CaptureWithCtrlPressedFirst) {
  state.tab = SettingsTab::ShortcutsTab;
  frame();
  frame();
  ASSERT_EQ(layout.shortcut_change.size(), 9u);
  click(layout.shortcut_change[0]);
  ASSERT_EQ(state.capturing, 0);
  // Ctrl goes down first (a bare modifier is skipped), then K with Ctrl and Alt held, in one frame.
  const SettingsOutcome o =
      frame({press(Key::ControlLeft, ctrl), press(Key::K, Modifiers{true, false, true, false})});
  EXPECT_EQ(config.shortcuts.record, (Shortcut{true, false, true, "K"}));
  EXPECT_TRUE(o.shortcuts_changed);
  EXPECT_EQ(state.capturing, 255);
  frame();
  EXPECT_EQ(layout.shortcut_keys[0], "Ctrl Alt K");

  // The play shortcut needs no re-registration.
  state.capturing = 2;
  const SettingsOutcome o2 = frame({press(Key::P)});
  EXPECT_EQ(config.shortcuts.play, (Shortcut{false, false, false, "P"}));
  EXPECT_FALSE(o2.shortcuts_changed);
}

TEST_F(SettingsTest, EscapeCancelsThenCloses) {
  state.tab = SettingsTab::ShortcutsTab;
  state.capturing = 1;
  const Shortcut before = config.shortcuts.pause;
  SettingsOutcome o = frame({press(Key::Escape)});
  EXPECT_FALSE(o.closed);
  EXPECT_EQ(state.capturing, 255);
  EXPECT_EQ(config.shortcuts.pause, before);
  o = frame({press(Key::Escape)});
  EXPECT_TRUE(o.closed);

  // Shift+Escape while capturing is a shortcut.
  state.capturing = 3;
  o = frame({press(Key::Escape, shift)});
  EXPECT_FALSE(o.closed);
  EXPECT_EQ(config.shortcuts.split, (Shortcut{false, true, false, "Escape"}));
}

TEST_F(SettingsTest, WarningsConflictsAndRestore) {
  test::UiLanguage en(true);
  state.tab = SettingsTab::ShortcutsTab;
  config.shortcuts.play = config.shortcuts.split;
  config.shortcuts.pause = config.shortcuts.record;  // the record row also conflicts
  failed = {1};
  settle();
  EXPECT_EQ(layout.shortcut_warning[0], "Already used by another app");
  EXPECT_EQ(layout.shortcut_warning[1], "Same shortcut as another action");
  EXPECT_EQ(layout.shortcut_warning[2], "Same shortcut as another action");
  EXPECT_EQ(layout.shortcut_warning[3], "Same shortcut as another action");
  EXPECT_EQ(layout.shortcut_warning[4], "");
  // A row that listens shows its outline; restoring the defaults ends the capture.
  state.capturing = 4;
  frame();
  // The button is below the rows: scroll the body down to it.
  ImGui::GetIO().MouseWheel = -30;
  frame({}, centre(layout.shortcut_change[4]));
  frame();
  ASSERT_TRUE(layout.restore_shortcuts);
  const SettingsOutcome o = click(*layout.restore_shortcuts);
  EXPECT_TRUE(o.shortcuts_changed);
  EXPECT_EQ(config.shortcuts, shortcuts_default());
  EXPECT_EQ(state.capturing, 255);
  frame();
  EXPECT_EQ(layout.shortcut_warning[1], "");
}

TEST_F(SettingsTest, TabSwitchKeepsTheNoticeAndEndsCaptureAndReset) {
  state.notice = std::pair{std::string("kept"), false};
  state.capturing = 2;
  state.confirm_reset = true;
  settle();
  ASSERT_EQ(layout.nav.size(), 5u);
  click(layout.nav[1]);
  EXPECT_EQ(state.tab, SettingsTab::RecordingTab);
  EXPECT_EQ(state.capturing, 255);
  EXPECT_FALSE(state.confirm_reset);
  EXPECT_EQ(layout.notice, "kept");
}

TEST_F(SettingsTest, DoneClosesAndDropsPendingStates) {
  state.capturing = 3;
  state.confirm_reset = true;
  settle();

  const SettingsOutcome o = click(layout.done);
  EXPECT_TRUE(o.closed);
  EXPECT_EQ(state.capturing, 255);
  EXPECT_FALSE(state.confirm_reset);
}

// The reset keeps the looks, the devices and the projects folder (the projects stay where they are), puts
// the exports folder back to the default, and speaks the language it brings back at once: Automatic, with a
// French system here, while the interface was English.
TEST_F(SettingsTest, ResetKeepsLooksAndDevicesAndRemovesTheLoginEntry) {
  test::UiLanguage en(true);
  test::ScopedEnv locale("LC_ALL", "fr_FR.UTF-8");
  config.language = Language::En;
  config.projects_dir = root / "chosen";
  config.exports_dir = root / "films";
  config.mic_id = "mic-a";
  config.camera = "Cam";
  config.presets.push_back(Preset{});
  config.launch_at_startup = true;
  config.shortcuts.record = Shortcut{true, false, true, "K"};
  state.tab = SettingsTab::AboutTab;
  settle();
  ASSERT_TRUE(layout.reset_button);
  click(*layout.reset_button);
  EXPECT_TRUE(state.confirm_reset);
  frame();
  ASSERT_TRUE(layout.reset_confirm);
  const SettingsOutcome o = click(*layout.reset_confirm);
  EXPECT_TRUE(o.shortcuts_changed);
  EXPECT_TRUE(o.folders_changed);
  EXPECT_EQ(config.mic_id, "mic-a");
  EXPECT_EQ(config.camera, "Cam");
  EXPECT_EQ(config.presets.size(), 1u);
  EXPECT_FALSE(config.launch_at_startup);
  EXPECT_EQ(config.shortcuts, shortcuts_default());
  EXPECT_EQ(login_calls, std::vector<bool>{false});
  EXPECT_EQ(config.projects_dir, root / "chosen");
  EXPECT_FALSE(config.exports_dir);
  EXPECT_EQ(config.language, Language::Auto);
  EXPECT_FALSE(ui_english) << "the automatic language applies at once";
  EXPECT_EQ(state.notice->first, "Réglages réinitialisés.");
  frame();
  EXPECT_EQ(layout.notice, "Réglages réinitialisés.");
}

// "Default location" is offered beside a folder the user chose, never beside the default folder that the
// home screen keeps on its own.
TEST_F(SettingsTest, DefaultLocationOnlyBesideAChosenFolder) {
  config.kept_projects_dir = root / "projects";
  settle();
  ASSERT_TRUE(layout.projects_change);
  EXPECT_FALSE(layout.projects_default);
  config.projects_dir = root / "projects";
  frame();
  EXPECT_TRUE(layout.projects_default);
}

TEST_F(SettingsTest, OpenAtLoginFailureRevertsWithNotice) {
  test::UiLanguage en(true);
  apply_open_at_login(state, config, true);
  EXPECT_TRUE(config.launch_at_startup);
  login_works = false;
  apply_open_at_login(state, config, false);
  EXPECT_TRUE(config.launch_at_startup) << "the switch goes back";
  ASSERT_TRUE(state.notice);
  EXPECT_TRUE(state.notice->second);
  EXPECT_EQ(state.notice->first, "Couldn't change the startup setting.");
}

TEST_F(SettingsTest, FolderChoiceRefusalsAndErrors) {
  test::UiLanguage en(true);
  settle();
  ASSERT_TRUE(layout.projects_change);
  // A dialog that cannot start gives an error notice, not a dead button.
  dialog_answer = make_error("zenity is missing");
  click(*layout.projects_change);
  for (int i = 0; i < 200 && !state.notice; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
  }
  ASSERT_TRUE(state.notice);
  EXPECT_TRUE(state.notice->second);
  EXPECT_NE(state.notice->first.find("zenity is missing"), std::string::npos);

  // A name that is not UTF-8 is refused before anything moves.
  state.notice.reset();
  const fs::path bad = root / std::string("bad\xff\xfe");
  dialog_answer = std::optional<fs::path>(bad);
  test::make_project(root / "projects", "p", 1, {1, 1, 1}, 64, 64, false);
  frame();
  click(*layout.projects_change);
  for (int i = 0; i < 200 && !state.notice; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
  }
  ASSERT_TRUE(state.notice);
  EXPECT_TRUE(state.notice->second);
  EXPECT_FALSE(config.projects_dir);
  EXPECT_TRUE(fs::exists(root / "projects" / "p"));
  EXPECT_FALSE(fs::exists(bad));

  // A good choice moves the projects and says how many.
  const fs::path good = root / "elsewhere";
  dialog_answer = std::optional<fs::path>(good);
  SettingsOutcome moved;
  frame();
  click(*layout.projects_change);
  for (int i = 0; i < 200 && !moved.folders_changed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    moved = frame();
  }
  EXPECT_TRUE(moved.folders_changed);
  EXPECT_EQ(config.projects_dir, good);
  EXPECT_TRUE(fs::exists(good / "p" / "recording.json"));
  EXPECT_EQ(state.notice->first, "Projects folder updated (1 project(s) moved).");
  EXPECT_EQ(dialogs, 3);
}

// The folder picker belongs to the open window: closing the window closes zenity at once (the real runner,
// with a stand-in zenity on PATH that would wait 30 s), and an answer given while it closes is dropped, so
// the next opening of the window moves nothing.
TEST_F(SettingsTest, ClosingTheWindowClosesTheFolderPickerAndDropsItsAnswer) {
  test::TempDir bin;
  test::write_text(bin / "zenity",
                   "#!/bin/sh\necho $$ > \"$ZENITY_PID\"\nsleep 30\nprintf '%s\\n' \"$ZENITY_ANSWER\"\n");
  ::chmod((bin / "zenity").c_str(), 0755);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  test::ScopedEnv pid_file("ZENITY_PID", (bin / "pid").string());
  test::ScopedEnv answer("ZENITY_ANSWER", (root / "elsewhere").string());
  test::make_project(root / "projects", "p", 1, {1, 1, 1}, 64, 64, false);
  state.services.choose_folder = SettingsServices::real().choose_folder;
  settle();
  ASSERT_TRUE(layout.projects_change);
  click(*layout.projects_change);
  auto pid_text = [&] { return fs::exists(bin / "pid") ? test::read_text(bin / "pid") : std::string(); };
  for (int i = 0; i < 1000 && pid_text().find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    frame();
  }
  ASSERT_FALSE(pid_text().empty()) << "zenity never started";
  const pid_t pid = std::stoi(pid_text());
  EXPECT_TRUE(state.folder_dialog && state.folder_dialog->busy());

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(frame({press(Key::Escape)}).closed);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "the window waited for zenity";
  EXPECT_FALSE(state.folder_dialog);
  EXPECT_NE(::kill(pid, 0), 0) << "zenity still runs";

  // A picker that answers as it is closed: the answer is not kept for the next opening.
  std::atomic<bool> asked{false};
  state.services.choose_folder = [&](const FileDialogRequest&,
                                     std::stop_token stop) -> Result<std::optional<fs::path>> {
    asked = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::optional<fs::path>(root / "elsewhere");
  };
  settle();
  click(*layout.projects_change);
  for (int i = 0; i < 1000 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(asked);
  click(layout.done);
  EXPECT_FALSE(state.folder_dialog);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame().folders_changed);
  EXPECT_FALSE(config.projects_dir);
  EXPECT_FALSE(state.notice);
  EXPECT_TRUE(fs::exists(root / "projects" / "p" / "recording.json"));
  EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

TEST_F(SettingsTest, StoredValueOutsideTheOptionsStays) {
  config.countdown_secs = 7;
  config.capture_fps = 45;
  state.tab = SettingsTab::RecordingTab;
  frame();
  frame();
  EXPECT_EQ(config.countdown_secs, 7u);
  EXPECT_EQ(config.capture_fps, 45u);
}

TEST_F(SettingsTest, SmallWindowDoesNotAbort) {
  ImGui::GetIO().DisplaySize = ImVec2(200, 120);
  for (SettingsTab t : {SettingsTab::GeneralTab, SettingsTab::RecordingTab, SettingsTab::EditingTab,
                        SettingsTab::ShortcutsTab, SettingsTab::AboutTab}) {
    state.tab = t;
    frame();
  }
}

}  // namespace
}  // namespace vorlami
