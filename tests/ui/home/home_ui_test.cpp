// The home screen in headless frames: the record shortcut and the Record button, the request slots, the
// recents strip drawing only the cards in view, the trash and delete dialogs, the Help menu, and a small
// window that must not abort.
#include <gtest/gtest.h>

#include <imgui.h>

#include "project/settings.hpp"
#include "support/test_support.hpp"
#include "ui/harness.hpp"
#include "ui/home/home.hpp"
#include "ui/home/home_fixture.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

ImVec2 centre(const Response& r) {
  return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
}

class HomeUiTest : public ::testing::Test {
 protected:
  HomeUiTest() { ImGui::GetIO().DisplaySize = ImVec2(1180, 770); }

  HomeRequests frame(std::vector<InputEvent> keys = {}, ImVec2 mouse = ImVec2(-1000, -1000),
                     bool down = false, bool settings_open = false, int button = 0) {
    HomeRequests out;
    ImGui::GetIO().MouseDown[1] = button == 1 && down;
    h.frame(
        [&](Gui& gui) {
          gui.input.events = keys;
          const ImVec2 size = ImGui::GetIO().DisplaySize;
          out = home_ui(gui, *home, config, ImVec2(0, 0), size, settings_open, &layout);
          gui.input.events.clear();
        },
        mouse, button == 0 && down);
    return out;
  }
  HomeRequests click(const Response& r, int button = 0) {
    const ImVec2 at = centre(r);
    frame({}, at);
    HomeRequests a = frame({}, at, true, false, button);
    HomeRequests b = frame({}, at, false, false, button);
    if (a.open || a.recording || a.area || a.open_settings || a.toast || a.replay_intro) return a;
    return b;
  }
  void start() {
    home = std::make_unique<HomeState>(test::fake_services());
    test::wait_home(*home, config, [&] { return home->devices_loaded && !home->lists_pending(); });
    frame();
    frame();
  }

  test::Harness h;
  test::TempDir root;
  test::ScopedFolders folders{root.path()};
  fs::path projects = root / "projects";
  Config config;
  std::unique_ptr<HomeState> home;
  HomeLayout layout;
};

const KeyEvent ctrl_shift_r{Key::R, true, false, Modifiers{false, true, true, false}};

TEST_F(HomeUiTest, RecordShortcutAndButton) {
  start();
  // The shortcut while the settings window is open does nothing here.
  EXPECT_FALSE(frame({ctrl_shift_r}, ImVec2(-1000, -1000), false, true).recording);
  // With a display chosen it asks for a recording of it.
  auto r = frame({ctrl_shift_r});
  ASSERT_TRUE(r.recording);
  EXPECT_EQ(std::get<capture_target::Display>(r.recording->target).display.id, 11u);
  EXPECT_EQ(r.recording->microphone, "mic-a");
  // The Window tab without a window: nothing, no message.
  home->tab = SourceTab::Window;
  frame();
  r = frame({ctrl_shift_r});
  EXPECT_FALSE(r.recording);
  EXPECT_FALSE(r.toast);
  EXPECT_FALSE(layout.record_button.enabled);
  // A click on the Record button and the shortcut in one frame: one request.
  home->tab = SourceTab::FullScreen;
  frame();
  const ImVec2 at = centre(layout.record_button);
  frame({}, at);
  frame({}, at, true);
  r = frame({ctrl_shift_r}, at, false);
  EXPECT_TRUE(r.recording);
}

TEST_F(HomeUiTest, DisplayCardsAndAreaRequest) {
  start();
  ASSERT_EQ(layout.display_cards.size(), 2u);
  click(layout.display_cards[1]);
  EXPECT_EQ(home->selected_display, 1u);
  home->tab = SourceTab::Area;
  frame();
  ASSERT_TRUE(layout.draw_area_button);
  const HomeRequests r = click(*layout.draw_area_button);
  ASSERT_TRUE(r.area);
  EXPECT_EQ(r.area->id, 12u);
}

TEST_F(HomeUiTest, RecentsCardsOpenAndOnlyVisibleOnesAreDrawn) {
  for (int i = 0; i < 40; ++i) {
    test::make_project(projects, fmt::format("p{:02}", i), 1000 + static_cast<std::uint64_t>(i), {1, 1, 1},
                       64, 64, false);
  }
  start();
  ASSERT_EQ(home->recents.size(), 40u);
  EXPECT_LT(layout.recent_cards.size(), 10u) << "cards out of view are not drawn";
  EXPECT_EQ(layout.recent_titles.front(), "p39") << "newest first";
  const HomeRequests r = click(layout.recent_cards.front().second);
  ASSERT_TRUE(r.open);
  EXPECT_EQ(r.open->filename(), "p39");
}

TEST_F(HomeUiTest, TrashDialogEscapeAndEmptyTrash) {
  test::UiLanguage en(true);
  const fs::path a = test::make_project(projects, "a", 1000, {1, 1, 1}, 64, 64, false);
  const fs::path b = test::make_project(projects, "b", 2000, {1, 1, 1}, 64, 64, false);
  start();
  // Move to Trash through the card's menu.
  click(layout.recent_cards.back().second, 1);
  frame();
  ASSERT_TRUE(layout.project_menu);
  ASSERT_TRUE(layout.menu_trash);
  const HomeRequests r = click(*layout.menu_trash);
  ASSERT_TRUE(r.toast);
  EXPECT_EQ(r.toast->first, "Project moved to Trash. You can restore it for 30 days.");
  EXPECT_EQ(home->recents.size(), 1u);
  frame();
  ASSERT_TRUE(layout.trash_button);
  click(*layout.trash_button);
  frame();
  EXPECT_TRUE(layout.trash_dialog);
  ASSERT_EQ(layout.trash_restore.size(), 1u);
  frame({KeyEvent{Key::Escape, true, false, {}}});
  EXPECT_FALSE(home->trash_open);
  frame();
  click(*layout.trash_button);
  frame();
  ASSERT_TRUE(layout.trash_empty);
  click(*layout.trash_empty);
  EXPECT_TRUE(home->trash.empty());
  EXPECT_FALSE(home->trash_open);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
}

TEST_F(HomeUiTest, BlockedTrashOpensTheDeleteDialogAndEscapeKeeps) {
  test::UiLanguage en(true);
  const fs::path a = test::make_project(projects, "a", 1000, {1, 1, 1}, 64, 64, false);
  start();
  test::write_text(projects / ".corbeille", "in the way");
  click(layout.recent_cards.front().second, 1);
  frame();
  ASSERT_TRUE(layout.menu_trash);
  click(*layout.menu_trash);
  frame();
  ASSERT_TRUE(layout.delete_dialog);
  EXPECT_NE(layout.delete_dialog_text.find("“a” couldn't be moved to Trash."), std::string::npos);
  frame({KeyEvent{Key::Escape, true, false, {}}});
  EXPECT_FALSE(home->pending_delete);
  EXPECT_TRUE(fs::exists(a));
  frame();
  EXPECT_FALSE(layout.delete_dialog);
}

TEST_F(HomeUiTest, SettingsButtonAsksToOpenTheSettings) {
  start();
  const HomeRequests r = click(layout.settings_button);
  EXPECT_TRUE(r.open_settings);
  EXPECT_FALSE(r.settings_tab);
}

TEST_F(HomeUiTest, HelpMenu) {
  test::UiLanguage en(true);
  config.editor_tour_done = true;
  start();
  auto open_menu = [&] {
    click(layout.help_button);
    frame();
    frame();
    EXPECT_EQ(layout.help_rows.size(), 3u);
  };
  // Replaying the tour twice: the flag cleared and saved, the same toast each time.
  for (int i = 0; i < 2; ++i) {
    open_menu();
    const HomeRequests r = click(layout.help_rows[1]);
    ASSERT_TRUE(r.toast);
    EXPECT_EQ(r.toast->first, "The guided tour will start when you open a project.");
    EXPECT_FALSE(config.editor_tour_done);
    EXPECT_FALSE(load_config().editor_tour_done);
  }
  open_menu();
  HomeRequests r = click(layout.help_rows[2]);
  EXPECT_TRUE(r.open_settings);
  EXPECT_EQ(r.settings_tab, SettingsTab::ShortcutsTab);
  open_menu();
  r = click(layout.help_rows[0]);
  EXPECT_TRUE(r.replay_intro || frame().replay_intro);
}

TEST_F(HomeUiTest, SmallWindowDoesNotAbort) {
  test::make_project(projects, "a", 1000, {1, 1, 1}, 64, 64, false);
  start();
  for (ImVec2 size : {ImVec2(300, 200), ImVec2(60, 40), ImVec2(1, 1)}) {
    ImGui::GetIO().DisplaySize = size;
    for (SourceTab t : {SourceTab::FullScreen, SourceTab::Window, SourceTab::Area}) {
      home->tab = t;
      frame();
    }
  }
}

}  // namespace
}  // namespace vorlami
