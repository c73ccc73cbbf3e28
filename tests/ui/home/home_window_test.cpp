// The home screen in a real GLFW window on a private Xvfb, driven by XTest, with real project folders made by
// ffmpeg in a temporary projects folder: the recents with their thumbnails, the trash through the card's
// menu, open at login and the hot-key warnings in the settings window, and the camera preview's one texture.
#include <epoxy/gl.h>
// GLFW after epoxy: epoxy must own the GL declarations.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/autostart.hpp"
#include "platform/hotkeys.hpp"
#include "project/settings.hpp"
#include "render/images.hpp"
#include "support/test_support.hpp"
#include "ui/home/home.hpp"
#include "ui/home/home_fixture.hpp"
#include "ui/home/home_rules.hpp"
#include "ui/home/settings_ui.hpp"
#include "ui/icons.hpp"
#include "ui/shortcuts.hpp"
#include "ui/window_fixture.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

class HomeWindow : public test::WindowTest {
 protected:
  void SetUp() override { open_window("home", 1180, 770); }
  void TearDown() override {
    // Textures go while the window's context still exists.
    if (host_) glfwMakeContextCurrent(host_->window());
    home_.reset();
    host_.reset();
  }

  void open_home() {
    auto services = HomeServices::real();
    // No sound server or camera is needed here: the device lists come empty.
    services.list_devices = [] { return DevicesMessage{}; };
    home_ = std::make_unique<HomeState>(services);
  }

  void draw(Gui& gui) override {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(Rgb{17, 18, 20}));
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (home_) {
      HomeRequests r = home_ui(gui, *home_, config_, ImVec2(0, 0), io.DisplaySize, settings_open_, &layout_);
      if (r.toast) toasts_.push_back(r.toast->first);
      if (r.recording) recording_ = r.recording;
      if (r.open) opened_.push_back(*r.open);
      if (r.open_settings) settings_open_ = true;
    }
    if (settings_open_) {
      const SettingsOutcome o = settings_modal(gui, settings_, config_, {}, &settings_layout_);
      if (o.closed) settings_open_ = false;
    }
    ImGui::End();
  }
  // The home screen's lists come from workers: a loaded machine may take many frames to fill them.
  bool run_until(const std::function<bool()>& done, int frames = 1500) {
    return WindowTest::run_until(done, frames);
  }
  void click(const Response& r, int button = 1) {
    input_.move(sx((r.min.x + r.max.x) / 2), sy((r.min.y + r.max.y) / 2));
    frame();
    frame();
    input_.button(button, true);
    frame();
    input_.button(button, false);
    frame();
    frame();
  }

  // The colour in the middle of a card's picture.
  std::array<std::uint8_t, 4> picture_colour(const Image& img, const Response& card) {
    const float x = (card.min.x + card.max.x) / 2;
    const float y = card.min.y + 6 + (recent_picture_height - 6) / 2;
    return img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }

  std::unique_ptr<HomeState> home_;
  Config config_;
  HomeLayout layout_;
  bool settings_open_ = false;
  SettingsUiState settings_;
  SettingsLayout settings_layout_;
  std::vector<std::string> toasts_;
  std::optional<RecordingRequest> recording_;
  std::vector<fs::path> opened_;  // projects the page asked to open
  test::TempDir root_;
  test::ScopedFolders folders_{root_.path()};
  fs::path projects_ = root_ / "projects";
};

void expect_near_colour(std::array<std::uint8_t, 4> got, test::Colour3 want, const std::string& what) {
  EXPECT_NEAR(got[0], want.r, 14) << what;
  EXPECT_NEAR(got[1], want.g, 14) << what;
  EXPECT_NEAR(got[2], want.b, 14) << what;
}

const test::Colour3 colours[4] = {{220, 40, 40}, {40, 200, 60}, {50, 70, 220}, {230, 200, 40}};

TEST_F(HomeWindow, FourProjectsNewestFirstWithTheirPictures) {
  for (int i = 0; i < 4; ++i) {
    test::make_project(projects_, fmt::format("project-{}", i), 1000 + static_cast<std::uint64_t>(i),
                       colours[i]);
  }
  // A damaged project: not listed.
  fs::create_directories(projects_ / "damaged");
  test::write_text(projects_ / "damaged" / "recording.json", "{ not json");
  open_home();
  ASSERT_TRUE(run_until([&] {
    return layout_.recent_has_texture.size() == 4 &&
           std::all_of(layout_.recent_has_texture.begin(), layout_.recent_has_texture.end(),
                       [](bool b) { return b; });
  })) << "every card gets its thumbnail";
  ASSERT_EQ(layout_.recent_titles,
            (std::vector<std::string>{"project-3", "project-2", "project-1", "project-0"}));
  for (int i = 0; i < 30; ++i) frame();
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  for (std::size_t c = 0; c < 4; ++c) {
    expect_near_colour(picture_colour(*shot, layout_.recent_cards[c].second), colours[3 - c],
                       layout_.recent_titles[c]);
  }
  std::vector<fs::file_time_type> stamps;
  for (int i = 0; i < 4; ++i) {
    const fs::path thumb = projects_ / fmt::format("project-{}", i) / "thumb.png";
    auto img = load_image_rgba(thumb, 4096);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 400u);
    EXPECT_EQ(img->height, 224u);
    stamps.push_back(fs::last_write_time(thumb));
    // Without its video the next start can only read the picture back: no ffmpeg runs for it.
    fs::remove(projects_ / fmt::format("project-{}", i) / "screen.mp4");
  }
  EXPECT_FALSE(fs::exists(projects_ / "damaged" / "thumb.png"));

  // A restart.
  home_.reset();
  open_home();
  ASSERT_TRUE(run_until([&] {
    return layout_.recent_has_texture.size() == 4 &&
           std::all_of(layout_.recent_has_texture.begin(), layout_.recent_has_texture.end(),
                       [](bool b) { return b; });
  }));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fs::last_write_time(projects_ / fmt::format("project-{}", i) / "thumb.png"),
              stamps[static_cast<std::size_t>(i)]);
  }
}

// Six projects overflow the strip. A click on the ">" arrow, which lies over a card, scrolls the strip one
// step and opens nothing; "<" brings it back, again opening nothing. The ordinary wheel over a card scrolls
// the strip sideways, also without opening it.
TEST_F(HomeWindow, RecentsArrowsScrollTheStripAndTheCardUnderThemStaysShut) {
  for (int i = 0; i < 6; ++i) {
    test::make_project(projects_, fmt::format("project-{}", i), 1000 + static_cast<std::uint64_t>(i),
                       colours[i % 4], 1920, 1080, false);
  }
  open_home();
  ASSERT_TRUE(run_until([&] { return layout_.recent_titles.size() >= 4 && layout_.recents_arrows[1]; }))
      << "the strip with its right arrow";
  EXPECT_FALSE(layout_.recents_arrows[0]) << "no left arrow at the start";
  const Response right = *layout_.recents_arrows[1];
  // The arrow lies over a card: a click there used to open it.
  const ImVec2 at((right.min.x + right.max.x) / 2, (right.min.y + right.max.y) / 2);
  ASSERT_TRUE(std::any_of(layout_.recent_cards.begin(), layout_.recent_cards.end(), [&](const auto& card) {
    return at.x >= card.second.min.x && at.x <= card.second.max.x && at.y >= card.second.min.y &&
           at.y <= card.second.max.y;
  })) << "a card lies under the arrow";
  const float visible_w = right.max.x + 5 - layout_.recent_cards.front().second.min.x;
  const float content_w = 6 * (recent_card_width + recent_card_gap) - recent_card_gap;
  const float step_target = recents_scroll_target(true, 0, content_w, visible_w);

  click(right);
  ASSERT_TRUE(run_until([&] { return std::abs(layout_.recents_offset - step_target) < 0.5f; }))
      << "scrolled to " << layout_.recents_offset << ", not " << step_target;
  run(10);
  EXPECT_TRUE(opened_.empty()) << "the arrow's click opened " << opened_.front();

  ASSERT_TRUE(layout_.recents_arrows[0]) << "the left arrow once scrolled";
  click(*layout_.recents_arrows[0]);
  ASSERT_TRUE(run_until([&] { return layout_.recents_offset < 0.5f; })) << layout_.recents_offset;
  run(10);
  EXPECT_TRUE(opened_.empty()) << "the left arrow's click opened " << opened_.front();

  // Two notches of the ordinary wheel, down, over the middle of the first card.
  const Response& card = layout_.recent_cards.front().second;
  input_.move(sx((card.min.x + card.max.x) / 2), sy((card.min.y + card.max.y) / 2));
  run(3);
  for (int notch = 0; notch < 2; ++notch) {
    input_.button(5, true);
    input_.button(5, false);
    run(3);
  }
  ASSERT_TRUE(run_until([&] { return layout_.recents_offset > 1; })) << "the wheel does not scroll the strip";
  const float scrolled = layout_.recents_offset;
  // Back up: towards the first card.
  input_.button(4, true);
  input_.button(4, false);
  ASSERT_TRUE(run_until([&] { return layout_.recents_offset < scrolled - 1; }));
  run(5);
  EXPECT_TRUE(opened_.empty());
}

// On a busy machine the first decode of a thumbnail may not answer in time: a slow stand-in ffmpeg fails the
// first one and serves the others with the real ffmpeg. Every card still gets its picture in the same run,
// and its "thumb.png" is written then, not at the next start.
TEST_F(HomeWindow, AThumbnailThatFailedIsTriedAgainInTheSameRun) {
  test::make_project(projects_, "older", 1000, colours[1]);
  test::make_project(projects_, "newer", 2000, colours[2]);
  test::TempDir bin;
  const char* path = std::getenv("PATH");
  const std::string real_path = path ? path : "/usr/bin:/bin";
  test::write_text(bin / "ffmpeg", "#!/bin/sh\nsleep 1\nif mkdir '" + (bin / "failed-once").string() +
                                       "' 2>/dev/null; then echo 'no frame in time' >&2; exit 1; fi\n"
                                       "PATH='" +
                                       real_path + "' exec ffmpeg \"$@\"\n");
  ::chmod((bin / "ffmpeg").c_str(), 0755);
  test::ScopedEnv slow("PATH", bin.path().string() + ":" + real_path);
  open_home();
  ASSERT_TRUE(wait_until(
      [&] {
        return layout_.recent_has_texture.size() == 2 && layout_.recent_has_texture[0] &&
               layout_.recent_has_texture[1];
      },
      120))
      << "every card gets its picture";
  EXPECT_TRUE(fs::exists(bin / "failed-once")) << "the first decode failed";
  EXPECT_TRUE(fs::exists(projects_ / "older" / "thumb.png"));
  EXPECT_TRUE(fs::exists(projects_ / "newer" / "thumb.png"));
  for (int i = 0; i < 30; ++i) frame();
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  expect_near_colour(picture_colour(*shot, layout_.recent_cards[0].second), colours[2], "newer");
  expect_near_colour(picture_colour(*shot, layout_.recent_cards[1].second), colours[1], "older");
}

// The interface language followed everywhere at once: the display card's name follows the picker in the
// next frame, both ways, and "Reset all settings" brings the automatic language (French here) at once.
TEST_F(HomeWindow, DisplayNamesFollowTheLanguageAndTheReset) {
  test::UiLanguage french(false);
  test::ScopedEnv locale("LC_ALL", "fr_FR.UTF-8");
  config_.language = Language::Fr;
  open_home();
  ASSERT_TRUE(run_until([&] { return !layout_.display_titles.empty(); }));
  EXPECT_EQ(layout_.display_titles[0], "Écran principal");
  click(layout_.settings_button);
  ASSERT_TRUE(run_until([&] { return settings_layout_.language_control.has_value(); }, 50));
  frame();
  // The picker's three equal options: Automatic, Français, English.
  auto choose = [&](int option) {
    const Response r = *settings_layout_.language_control;
    Response part = r;
    part.min.x = r.min.x + (r.max.x - r.min.x) * static_cast<float>(option) / 3;
    part.max.x = r.min.x + (r.max.x - r.min.x) * static_cast<float>(option + 1) / 3;
    click(part);
  };
  choose(2);
  EXPECT_EQ(config_.language, Language::En);
  EXPECT_TRUE(ui_english);
  ASSERT_FALSE(layout_.display_titles.empty());
  EXPECT_EQ(layout_.display_titles[0], "Main screen");
  choose(1);
  EXPECT_EQ(config_.language, Language::Fr);
  EXPECT_EQ(layout_.display_titles[0], "Écran principal");
  choose(2);
  EXPECT_EQ(layout_.display_titles[0], "Main screen");

  // About, "Reset all settings…", "Reset".
  ASSERT_EQ(settings_layout_.nav.size(), 5u);
  click(settings_layout_.nav[4]);
  ASSERT_TRUE(run_until([&] { return settings_layout_.reset_button.has_value(); }, 50));
  click(*settings_layout_.reset_button);
  ASSERT_TRUE(run_until([&] { return settings_layout_.reset_confirm.has_value(); }, 50));
  click(*settings_layout_.reset_confirm);
  EXPECT_EQ(config_.language, Language::Auto);
  EXPECT_FALSE(ui_english) << "the automatic language, French here, applies at once";
  EXPECT_EQ(settings_layout_.notice, "Réglages réinitialisés.");
  EXPECT_EQ(layout_.display_titles[0], "Écran principal");
}

TEST_F(HomeWindow, TrashThroughTheMenuAndRestoreWithItsOwnPicture) {
  test::UiLanguage en(true);
  test::make_project(projects_, "older", 1000, colours[0]);
  test::make_project(projects_, "newer", 2000, colours[2]);
  open_home();
  ASSERT_TRUE(run_until([&] {
    return layout_.recent_has_texture.size() == 2 && layout_.recent_has_texture[0] &&
           layout_.recent_has_texture[1];
  }));
  // Right-click the newer card, then "Move to Trash".
  click(layout_.recent_cards[0].second, 3);
  ASSERT_TRUE(run_until([&] { return layout_.menu_trash.has_value(); }, 50));
  click(*layout_.menu_trash);
  ASSERT_TRUE(run_until([&] { return layout_.recent_cards.size() == 1; }, 50));
  EXPECT_EQ(layout_.recent_titles[0], "older");
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "Project moved to Trash. You can restore it for 30 days.");
  ASSERT_EQ(home_->trash.size(), 1u);
  EXPECT_TRUE(fs::exists(home_->trash[0].dir / ".supprime"));

  // Restore from the trash dialog.
  ASSERT_TRUE(layout_.trash_button);
  click(*layout_.trash_button);
  ASSERT_TRUE(run_until([&] { return layout_.trash_restore.size() == 1; }, 50));
  click(layout_.trash_restore[0]);
  ASSERT_TRUE(run_until([&] { return layout_.recent_cards.size() == 2 && !layout_.trash_dialog; }, 100));
  EXPECT_EQ(toasts_.back(), "Project restored to Recents.");
  ASSERT_TRUE(
      run_until([&] { return layout_.recent_has_texture.size() == 2 && layout_.recent_has_texture[0]; }));
  for (int i = 0; i < 30; ++i) frame();
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  EXPECT_EQ(layout_.recent_titles[0], "newer");
  expect_near_colour(picture_colour(*shot, layout_.recent_cards[0].second), colours[2], "restored card");
}

// The Exec value of an autostart entry read back by the Desktop Entry rules: string escapes first, then the
// quoting of the Exec key.
std::string exec_program(const std::string& entry) {
  const auto at = entry.find("\nExec=");
  if (at == std::string::npos) return {};
  std::string raw = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
  std::string unescaped;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char n = raw[++i];
      unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      unescaped += raw[i];
    }
  }
  if (unescaped.size() < 2 || unescaped.front() != '"') return unescaped;
  std::string out;
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\' && i + 2 < unescaped.size())
      ++i;
    else if (unescaped[i] == '%' && i + 2 < unescaped.size() && unescaped[i + 1] == '%')
      ++i;
    out += unescaped[i];
  }
  return out;
}

TEST_F(HomeWindow, OpenAtLoginTogglesAndABlockedWriteReverts) {
  test::UiLanguage en(true);
  // The entry of a program whose path holds a space (and characters the Exec rules escape) parses back.
  const fs::path program = root_ / "My Apps" / "vor$lami 100%";
  ASSERT_TRUE(set_launch_at_startup(true, program));
  const auto entry_path = autostart_entry_path();
  ASSERT_TRUE(entry_path);
  EXPECT_EQ(exec_program(test::read_text(*entry_path)), program.string());
  ASSERT_TRUE(set_launch_at_startup(false, program));
  EXPECT_FALSE(fs::exists(*entry_path));

  open_home();
  run_until([&] { return false; }, 3);
  click(layout_.settings_button);
  ASSERT_TRUE(run_until([&] { return settings_layout_.launch_toggle.has_value(); }, 20));
  frame();
  // On: the entry is written.
  click(*settings_layout_.launch_toggle);
  EXPECT_TRUE(config_.launch_at_startup);
  EXPECT_TRUE(fs::exists(*entry_path));
  // Off: the entry is removed.
  click(*settings_layout_.launch_toggle);
  EXPECT_FALSE(config_.launch_at_startup);
  EXPECT_FALSE(fs::exists(*entry_path));
  // A folder in the entry's place cannot be replaced: the switch goes back and the footer says why.
  fs::create_directories(*entry_path / "in-the-way");
  click(*settings_layout_.launch_toggle);
  EXPECT_FALSE(config_.launch_at_startup);
  ASSERT_TRUE(settings_.notice);
  EXPECT_TRUE(settings_.notice->second);
  EXPECT_EQ(settings_layout_.notice, "Couldn't change the startup setting.");
  // An entry that cannot be removed (a folder with content in its place): switching off fails too, and the
  // switch stays on.
  config_.launch_at_startup = true;
  settings_.notice.reset();
  frame();
  click(*settings_layout_.launch_toggle);
  EXPECT_TRUE(config_.launch_at_startup);
  ASSERT_TRUE(settings_.notice);
  EXPECT_TRUE(settings_.notice->second);
  fs::remove_all(*entry_path);
}

// Whether a client other than ours may grab Ctrl+Shift with this key code on the root window now.
bool free_for_others(std::uint8_t keycode) {
  xcb_connection_t* c = xcb_connect(test::private_display().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_generic_error_t* err =
      xcb_request_check(c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                                keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  const bool ok = err == nullptr;
  std::free(err);
  xcb_disconnect(c);
  return ok;
}

TEST_F(HomeWindow, HotKeyHeldElsewhereWarnsOnTheRecordRowAndGrabsWaitWhileCapturing) {
  test::UiLanguage en(true);
  namespace kc = test::keycode;
  xcb_connection_t* other = xcb_connect(test::private_display().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  ASSERT_EQ(
      xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                                    kc::r, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
      nullptr);
  GlobalShortcuts global = create_global_shortcuts([] {});
  rebuild_shortcut_bindings(global, config_.shortcuts);
  ASSERT_EQ(global.failed_actions(), std::vector<std::uint32_t>{1});
  EXPECT_FALSE(free_for_others(kc::p)) << "our pause grab";

  // The row will listen for the combination that our grab holds.
  config_.shortcuts.pause = Shortcut{false, false, false, "F7"};
  SettingsHotkeys hotkeys;
  hotkeys.opened(global);
  EXPECT_TRUE(free_for_others(kc::p)) << "released while the settings are open";
  settings_open_ = true;
  settings_.tab = SettingsTab::ShortcutsTab;
  std::vector<std::uint32_t> failed(hotkeys.failed().begin(), hotkeys.failed().end());
  bool done = false;
  auto draw_settings = [&] {
    host_->wait_for_frame(0.02);
    host_->run_frame([&](Gui& gui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      const SettingsOutcome o = settings_modal(gui, settings_, config_, failed, &settings_layout_);
      done = done || o.closed;
      ImGui::End();
    });
  };
  for (int i = 0; i < 5; ++i) draw_settings();
  ASSERT_EQ(settings_layout_.shortcut_warning.size(), 9u);
  EXPECT_EQ(settings_layout_.shortcut_warning[0], "Already used by another app");
  EXPECT_EQ(settings_layout_.shortcut_warning[1], "");

  // Capture the pause row with the very combination our grab held: it reaches the window.
  settings_.capturing = 1;
  input_.move(sx(600), sy(400));
  for (int i = 0; i < 3; ++i) draw_settings();
  input_.key(kc::control_l, true);
  input_.key(kc::shift_l, true);
  input_.key(kc::p, true);
  input_.key(kc::p, false);
  input_.key(kc::shift_l, false);
  input_.key(kc::control_l, false);
  for (int i = 0; i < 20 && settings_.capturing != 255; ++i) draw_settings();
  EXPECT_EQ(config_.shortcuts.pause, (Shortcut{true, true, false, "P"}));

  // Closing takes the grabs again and refreshes the failures.
  hotkeys.closed(global, config_.shortcuts);
  EXPECT_EQ(std::vector<std::uint32_t>(hotkeys.failed().begin(), hotkeys.failed().end()),
            std::vector<std::uint32_t>{1});
  EXPECT_FALSE(free_for_others(kc::p));
  xcb_disconnect(other);
  input_.sync();
  hotkeys.closed(global, config_.shortcuts);
  EXPECT_TRUE(hotkeys.failed().empty());
}

// Keyboard operation: Tab walks the controls until the Record button shows its ring, Enter asks for the
// recording; the source tabs answer the arrows.
TEST_F(HomeWindow, TabReachesRecordWithItsRingEnterRecordsAndArrowsSwitchTheSourceTab) {
  constexpr std::uint8_t tab_key = 23, return_key = 36, right_key = 114;
  open_home();
  ASSERT_TRUE(run_until([&] { return layout_.record_button.enabled; })) << "a display to record";
  const Response record = layout_.record_button;
  const auto ring_x = static_cast<std::uint32_t>(record.min.x - 2);
  const auto ring_y = static_cast<std::uint32_t>((record.min.y + record.max.y) / 2);
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  const auto before = shot->pixel(ring_x, ring_y);
  EXPECT_GT(std::abs(before[2] - 255) + std::abs(before[0] - 79), 60) << "no ring before the focus comes";

  auto tap = [&](std::uint8_t key) {
    input_.tap(key);
    input_.sync();
    for (int i = 0; i < 3; ++i) frame();
  };
  auto record_focused = [&] {
    const auto& f = host_->gui().keyboard.focused();
    return f && f->id == layout_.record_button.id;
  };
  // Each Tab is waited for (the focus moves) before the next, so that a slow frame cannot skip past Record.
  for (int i = 0; i < 80 && !record_focused(); ++i) {
    const auto was = host_->gui().keyboard.focused();
    tap(tab_key);
    ASSERT_TRUE(run_until([&] { return host_->gui().keyboard.focused() != was; }, 200));
  }
  ASSERT_TRUE(record_focused());
  shot = screenshot();
  ASSERT_TRUE(shot);
  expect_near_colour(shot->pixel(ring_x, ring_y), {79, 155, 255}, "ring left of Record");
  expect_near_colour(shot->pixel(static_cast<std::uint32_t>((record.min.x + record.max.x) / 2),
                                 static_cast<std::uint32_t>(record.max.y + 1.5f)),
                     {79, 155, 255}, "ring below Record");
  EXPECT_FALSE(recording_);
  tap(return_key);
  ASSERT_TRUE(run_until([&] { return recording_.has_value(); }, 200))
      << "Enter on the focused Record button asks for the recording";
  EXPECT_TRUE(std::holds_alternative<capture_target::Display>(recording_->target));

  // Tab goes on around to the source tabs; Right there chooses the Window tab.
  ASSERT_EQ(home_->tab, SourceTab::FullScreen);
  for (int i = 0; i < 80 && home_->tab == SourceTab::FullScreen; ++i) {
    tap(tab_key);
    tap(right_key);
  }
  EXPECT_EQ(home_->tab, SourceTab::Window);
}

UiRect rect_of(const Response& r) {
  return UiRect{r.min.x, r.min.y, r.max.x, r.max.y};
}

// The toolbar's help and settings buttons are Tab stops in the order they stand, help on the left first.
TEST_F(HomeWindow, TabGoesFromHelpToSettingsAsTheyStand) {
  open_home();
  input_.move(sx(5), sy(700));
  run(5);
  const UiRect help = rect_of(layout_.help_button), gear = rect_of(layout_.settings_button);
  ASSERT_LT(help.max_x, gear.min_x);
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, help); }));
  EXPECT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, gear); }, false, 1));
}

// The settings window's navigation entries are focus stops with the ring; Enter or Space opens the tab, and
// Tab goes on into the tab's own controls.
TEST_F(HomeWindow, TabReachesTheSettingsEntriesWithTheirRingAndTheKeysOpenThem) {
  namespace kc = test::keycode;
  settings_open_ = true;
  settings_.tab = SettingsTab::GeneralTab;
  input_.move(sx(5), sy(5));
  run(5);
  ASSERT_EQ(settings_layout_.nav.size(), 5u);
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  EXPECT_FALSE(test::ring_shown(*shot, rect_of(settings_layout_.nav[2]))) << "no ring before the focus comes";

  struct Case {
    std::size_t entry;
    std::uint8_t key;
    SettingsTab opens;
  };
  for (const Case& c :
       {Case{2, kc::space, SettingsTab::EditingTab}, Case{4, kc::enter, SettingsTab::AboutTab},
        Case{1, kc::enter, SettingsTab::RecordingTab}}) {
    const UiRect entry = rect_of(settings_layout_.nav[c.entry]);
    ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, entry); })) << c.entry;
    shot = screenshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(test::ring_shown(*shot, entry)) << c.entry;
    press_key(c.key);
    EXPECT_TRUE(run_until([&] { return settings_.tab == c.opens; }, 200)) << c.entry;
  }

  // Into the Recording tab: its countdown switch flips with Space.
  ASSERT_TRUE(settings_layout_.countdown_toggle);
  const UiRect toggle = rect_of(*settings_layout_.countdown_toggle);
  const bool countdown = config_.countdown;
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, toggle); }));
  press_key(kc::space);
  EXPECT_TRUE(run_until([&] { return config_.countdown != countdown; }, 200));
  EXPECT_TRUE(settings_open_);
}

// The help menu ("?") from the keyboard: Enter on the focused button opens it, Escape closes it (the focus
// stays on the button) and so does Enter on the button again; a menu opened with the pointer closes with
// Escape too.
TEST_F(HomeWindow, TheHelpMenuClosesWithEscapeAndWithEnterOnItsButton) {
  namespace kc = test::keycode;
  open_home();
  input_.move(sx(5), sy(700));
  run(5);
  const UiRect help = rect_of(layout_.help_button);
  auto menu_open = [&] { return !layout_.help_rows.empty(); };
  auto help_focused = [&] {
    const auto& f = host_->gui().keyboard.focused();
    return f && f->id == layout_.help_button.id;
  };
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, help); }));
  press_key(kc::enter);
  ASSERT_TRUE(run_until(menu_open, 200));
  press_key(kc::escape);
  EXPECT_TRUE(run_until([&] { return !menu_open(); }, 200)) << "Escape closes the menu";
  EXPECT_TRUE(help_focused());
  press_key(kc::enter);
  ASSERT_TRUE(run_until(menu_open, 200)) << "Enter opens it again";
  press_key(kc::enter);
  EXPECT_TRUE(run_until([&] { return !menu_open(); }, 200)) << "Enter on the button closes it";
  // Tab goes from the button into the menu; Escape there closes it and gives the focus back to the button.
  press_key(kc::enter);
  ASSERT_TRUE(run_until(menu_open, 200));
  ASSERT_EQ(layout_.help_rows.size(), 3u);
  const UiRect shortcuts = rect_of(layout_.help_rows[2]);
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, shortcuts); }, false, 5));
  press_key(kc::escape);
  EXPECT_TRUE(run_until([&] { return !menu_open() && help_focused(); }, 200));
  EXPECT_FALSE(settings_open_);

  click(layout_.help_button);
  ASSERT_TRUE(run_until(menu_open, 200));
  press_key(kc::escape);
  EXPECT_TRUE(run_until([&] { return !menu_open(); }, 200)) << "Escape closes a menu the pointer opened";
}

// A recent card's menu from the keyboard: Shift+F10 or the Menu key on the focused card opens it, Escape
// closes it, Tab reaches its rows; in French it is as wide as "Afficher dans le gestionnaire de fichiers".
TEST_F(HomeWindow, TheCardMenuOpensFromTheKeyboardFitsItsLabelsAndClosesWithEscape) {
  namespace kc = test::keycode;
  // X server key codes of F10 and of the Menu key.
  constexpr std::uint8_t f10 = 76, menu_key = 135;
  test::UiLanguage fr(false);
  test::make_project(projects_, "carte", 1000, colours[1]);
  open_home();
  input_.move(sx(5), sy(5));
  ASSERT_TRUE(run_until([&] { return layout_.recent_cards.size() == 1; }));
  const UiRect card = rect_of(layout_.recent_cards[0].second);
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, card); }));
  auto card_focused = [&] {
    const auto& f = host_->gui().keyboard.focused();
    return f && !layout_.recent_cards.empty() && f->id == layout_.recent_cards[0].second.id;
  };

  input_.key(kc::shift_l, true);
  input_.tap(f10);
  input_.key(kc::shift_l, false);
  input_.sync();
  ASSERT_TRUE(run_until([&] { return layout_.project_menu; }, 200)) << "Shift+F10";
  run(5);
  ASSERT_TRUE(layout_.menu_reveal);
  const std::string reveal = "Afficher dans le gestionnaire de fichiers";
  EXPECT_GE(layout_.menu_reveal->max.x - layout_.menu_reveal->min.x,
            icon_text_button_width(icon_folder_open, reveal) - 0.5f)
      << "the menu is as wide as its longest label";
  press_key(kc::escape);
  EXPECT_TRUE(run_until([&] { return !layout_.project_menu; }, 200)) << "Escape closes the card's menu";
  EXPECT_TRUE(card_focused());

  press_key(menu_key);
  ASSERT_TRUE(run_until([&] { return layout_.project_menu; }, 200)) << "the Menu key";
  ASSERT_TRUE(layout_.menu_trash);
  const UiRect trash = rect_of(*layout_.menu_trash);
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, trash); }, false, 5));
  press_key(kc::enter);
  EXPECT_TRUE(run_until([&] { return layout_.recent_cards.empty(); }, 200)) << "moved to the trash";
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "Projet placé dans la corbeille. Tu peux le restaurer pendant 30 jours.");
}

// A record combination captured while another program holds it warns on its row at once, while the window
// stays open; capturing a free one clears the warning. The grabs stay released meanwhile.
TEST_F(HomeWindow, CapturedHotKeyHeldElsewhereWarnsWhileTheWindowStaysOpen) {
  test::UiLanguage en(true);
  namespace kc = test::keycode;
  // The other program holds Ctrl+Shift+W only with NumLock on: with NumLock off the keys still reach the
  // window, and our grab, made with every lock variant, is refused.
  xcb_connection_t* other = xcb_connect(test::private_display().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  ASSERT_EQ(
      xcb_request_check(other, xcb_grab_key_checked(
                                   other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2,
                                   kc::w, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
      nullptr);
  GlobalShortcuts global = create_global_shortcuts([] {});
  rebuild_shortcut_bindings(global, config_.shortcuts);
  ASSERT_TRUE(global.failed_actions().empty());
  SettingsHotkeys hotkeys;
  hotkeys.opened(global);
  settings_.tab = SettingsTab::ShortcutsTab;
  // One frame of the window, then what the shell does with its outcome.
  auto draw_settings = [&] {
    host_->wait_for_frame(0.02);
    host_->run_frame([&](Gui& gui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      const SettingsOutcome o = settings_modal(gui, settings_, config_, hotkeys.failed(), &settings_layout_);
      if (o.shortcuts_changed && !o.closed) hotkeys.changed(global, config_.shortcuts);
      ImGui::End();
    });
  };
  auto capture_record = [&](std::uint8_t key) {
    settings_.capturing = 0;
    for (int i = 0; i < 3; ++i) draw_settings();
    input_.key(kc::control_l, true);
    input_.key(kc::shift_l, true);
    input_.tap(key);
    input_.key(kc::shift_l, false);
    input_.key(kc::control_l, false);
    for (int i = 0; i < 20 && settings_.capturing != 255; ++i) draw_settings();
    draw_settings();
  };
  input_.move(sx(600), sy(400));
  for (int i = 0; i < 5; ++i) draw_settings();
  ASSERT_EQ(settings_layout_.shortcut_warning.size(), 9u);
  EXPECT_EQ(settings_layout_.shortcut_warning[0], "");

  capture_record(kc::w);
  EXPECT_EQ(config_.shortcuts.record, (Shortcut{true, true, false, "W"}));
  EXPECT_EQ(settings_layout_.shortcut_warning[0], "Already used by another app");
  EXPECT_TRUE(free_for_others(kc::p)) << "the grabs stay released while the window is open";

  capture_record(kc::e);
  EXPECT_EQ(config_.shortcuts.record, (Shortcut{true, true, false, "E"}));
  EXPECT_EQ(settings_layout_.shortcut_warning[0], "");
  EXPECT_TRUE(free_for_others(kc::e));

  hotkeys.closed(global, config_.shortcuts);
  EXPECT_TRUE(hotkeys.failed().empty());
  EXPECT_FALSE(free_for_others(kc::e)) << "taken again on closing";
  xcb_disconnect(other);
}

// The camera preview (a generated picture standing in for the camera) keeps one 320 x 180 texture whose
// pixels follow the frames, instead of a new texture per frame.
TEST_F(HomeWindow, CameraPreviewReusesOneTexture) {
  auto services = HomeServices::real();
  services.list_devices = [] {
    DevicesMessage m;
    m.cameras = {"Test camera"};
    return m;
  };
  services.start_camera = [](const std::string&) {
    return start_camera_recorder_from(CameraInput{{"-re", "-f", "lavfi"}, "testsrc=size=640x360:rate=30"},
                                      std::nullopt);
  };
  home_ = std::make_unique<HomeState>(services);
  config_.camera_enabled = true;
  config_.mic_enabled = false;
  auto pixels = [](const GlTexture& t) {
    std::vector<std::uint8_t> out(std::size_t{t.width()} * t.height() * 4);
    glBindTexture(GL_TEXTURE_2D, t.id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  };
  glfwMakeContextCurrent(host_->window());
  std::shared_ptr<GlTexture> first;
  std::vector<std::uint8_t> first_pixels;
  int changes = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (changes < 3 && std::chrono::steady_clock::now() < end) {
    drain_home_messages(*home_, config_, 8);
    step_previews(*home_, config_);
    if (home_->camera_texture && !first) {
      first = home_->camera_texture;
      first_pixels = pixels(*first);
    } else if (first && home_->camera_texture) {
      ASSERT_EQ(home_->camera_texture, first) << "a new texture for a new frame";
      if (pixels(*first) != first_pixels) {
        ++changes;
        first_pixels = pixels(*first);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(first) << "no preview frame";
  EXPECT_EQ(first->width(), camera_preview_width);
  EXPECT_EQ(first->height(), camera_preview_height);
  EXPECT_NE(first->id(), 0u);
  EXPECT_GE(changes, 3) << "the texture kept its first picture";
}

}  // namespace
}  // namespace vorlami
