// The home screen's and settings window's rules as case tables: ages and lengths, grid sizes, the strip's
// edges, the thumbnail height on damaged sizes, the device choice, the shortcut capture and conflicts, the
// reset, the folder move and the checks before anything is deleted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "project/settings.hpp"
#include "support/test_support.hpp"
#include "ui/home/home_rules.hpp"
#include "util/file_lock.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::UiLanguage;
using test::write_text;

TEST(FormatRelativeTime, Thresholds) {
  struct Case {
    std::uint64_t age;
    const char* fr;
    const char* en;
  };
  const Case cases[] = {
      {0, "à l'instant", "just now"},
      {59, "à l'instant", "just now"},
      {60, "il y a 1 min", "1 min ago"},
      {3599, "il y a 59 min", "59 min ago"},
      {3600, "il y a 1 h", "1 h ago"},
      {86399, "il y a 23 h", "23 h ago"},
      {86400, "il y a 1 j", "1 day ago"},
      {172799, "il y a 1 j", "1 day ago"},
      {172800, "il y a 2 j", "2 days ago"},
      {604799, "il y a 6 j", "6 days ago"},
      {604800, "il y a 1 sem.", "1 week ago"},
      {1209599, "il y a 1 sem.", "1 week ago"},
      {1209600, "il y a 2 sem.", "2 weeks ago"},
  };
  const std::uint64_t now = 2'000'000'000;
  for (const Case& c : cases) {
    {
      UiLanguage fr(false);
      EXPECT_EQ(format_relative_time(now - c.age, now), c.fr) << c.age;
    }
    UiLanguage en(true);
    EXPECT_EQ(format_relative_time(now - c.age, now), c.en) << c.age;
  }
  UiLanguage en(true);
  EXPECT_EQ(format_relative_time(now + 5000, now), "just now") << "a time in the future";
}

TEST(FormatDuration, RoundsAndNeverNegative) {
  const std::pair<double, const char*> cases[] = {{75.4, "1:15"},
                                                  {0, "0:00"},
                                                  {59.5, "1:00"},
                                                  {-3, "0:00"},
                                                  {std::numeric_limits<double>::quiet_NaN(), "0:00"},
                                                  {3600, "60:00"},
                                                  {1e300, "16666666666:40"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_duration(seconds), text) << seconds;
}

TEST(TrashRow, DaysLeft) {
  UiLanguage en(true);
  const std::uint64_t now = 2'000'000'000;
  EXPECT_EQ(trash_days_left(now - (29 * 86400 + 23 * 3600), now), 1u);
  EXPECT_EQ(trash_row_detail(now - (29 * 86400 + 23 * 3600), now), "Deleted 4 weeks ago · 1 day left");
  EXPECT_EQ(trash_days_left(now - 31 * 86400, now), 0u);
  EXPECT_EQ(trash_row_detail(now - 31 * 86400, now), "Deleted 4 weeks ago · 0 days left");
  EXPECT_EQ(trash_days_left(now + 1000, now), 30u) << "a deletion in the future counts as now";
  UiLanguage fr(false);
  EXPECT_EQ(trash_row_detail(now - 3600, now), "Supprimé il y a 1 h · encore 30 j");
}

TEST(ShortenFolderPath, FortySevenCharactersAndMore) {
  const std::string p46(46, 'a');
  EXPECT_EQ(shorten_folder_path(p46), p46);
  const std::string p47 = "b" + std::string(46, 'a');
  EXPECT_EQ(shorten_folder_path(p47), "\u2026" + std::string(43, 'a'));
  // Characters, not bytes: 50 two-byte letters keep 43 whole letters.
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += "é";
  std::string last43;
  for (int i = 0; i < 43; ++i) last43 += "é";
  EXPECT_EQ(shorten_folder_path(accents), "\u2026" + last43);
}

TEST(DisplayGrid, Sizes) {
  // One display: at most 520 wide.
  EXPECT_FLOAT_EQ(display_grid(1, 900, 600).card_width, 520);
  // Never narrower than 160 by the height rule...
  EXPECT_FLOAT_EQ(display_grid(1, 900, 100).card_width, 160);
  // ...unless the stage itself is narrower.
  EXPECT_FLOAT_EQ(display_grid(1, 120, 100).card_width, 120);
  const DisplayGrid five = display_grid(5, 900, 600);
  EXPECT_EQ(five.columns, 3u);
  EXPECT_EQ(five.rows, 2u);
  // Width rule (900 - 32) / 3 = 289.33 against the height rule ((600 - 16) / 2 - 52) x 16 / 9 = 426.67.
  EXPECT_NEAR(five.card_width, 289.333f, 1e-3f);
  EXPECT_EQ(display_grid(0, 900, 600).columns, 0u);
  // A window too small for anything still gives a card of at least one point.
  EXPECT_GE(display_grid(3, 0, 0).card_width, 1.0f);
  EXPECT_GE(window_card_width(10), 1.0f);
}

TEST(AreaBox, FitsTheDisplayAspect) {
  auto [w, h] = area_box_size(1920, 1080, 800, 548);  // room 800 x 500
  EXPECT_FLOAT_EQ(h, 450);
  EXPECT_FLOAT_EQ(w, 800);
  std::tie(w, h) = area_box_size(1080, 1920, 800, 548);
  EXPECT_FLOAT_EQ(h, 500);
  EXPECT_NEAR(w, 281.25f, 1e-3f);
  std::tie(w, h) = area_box_size(0, 0, 10, 10);
  EXPECT_GE(w, 1.0f);
  EXPECT_GE(h, 1.0f);
}

using Span = std::pair<std::size_t, std::size_t>;

TEST(RecentsStrip, ScrollTargetsAndEdges) {
  // Visible 600, content 1960 (10 cards): the last offset is 1360.
  EXPECT_FLOAT_EQ(recents_scroll_step(600), 480);
  EXPECT_FLOAT_EQ(recents_scroll_step(100), 184);
  EXPECT_FLOAT_EQ(recents_scroll_target(true, 0, 1960, 600), 480);
  EXPECT_FLOAT_EQ(recents_scroll_target(true, 1200, 1960, 600), 1360) << "stops at the last offset";
  EXPECT_FLOAT_EQ(recents_scroll_target(false, 300, 1960, 600), 0);
  EXPECT_EQ(recents_edges(0, 1960, 600), std::pair(false, true));
  EXPECT_EQ(recents_edges(1360, 1960, 600), std::pair(true, false));
  EXPECT_EQ(recents_edges(0, 400, 600), std::pair(false, false)) << "content narrower than the strip";
  EXPECT_EQ(recents_fade_alpha(0), 235);
  EXPECT_EQ(recents_fade_alpha(13), 3);
  // Only the cards in view are drawn.
  EXPECT_EQ(recents_visible_cards(500, 0, 600), Span(0, 5));
  EXPECT_EQ(recents_visible_cards(500, 1960, 600), Span(10, 15));
  EXPECT_EQ(recents_visible_cards(3, 0, 600), Span(0, 3));
}

// The arrows sit over the edge cards, 22 points in from the sides, 52 below the top; a point on an arrow is
// the arrow's, also where a card lies below it.
TEST(RecentsStrip, ArrowSquaresLieOverTheEdgeCards) {
  const UiRect visible{40, 500, 640, 657.5f};
  EXPECT_EQ(recents_arrow_rect(false, visible), (UiRect{45, 535, 79, 569}));
  EXPECT_EQ(recents_arrow_rect(true, visible), (UiRect{601, 535, 635, 569}));
  // The first card spans 40..224 and the picture's top part 500..603.5: the left arrow lies inside it.
  const UiRect first_card{40, 500, 40 + recent_card_width, 500 + recent_picture_height + 52};
  const UiRect left = recents_arrow_rect(false, visible);
  EXPECT_TRUE(first_card.contains(PointF{left.min_x, left.min_y}));
  EXPECT_TRUE(first_card.contains(PointF{left.max_x, left.max_y}));
}

// The ordinary wheel over the strip: a notch away from the user goes towards the first card, towards the
// user towards the last, never past either end; a strip narrower than its cards does not move.
TEST(RecentsStrip, VerticalWheelScrollsSideways) {
  struct Case {
    float offset, wheel_y, step, content, visible, want;
    const char* what;
  };
  const Case cases[] = {
      {0, -1, 65, 1960, 600, 65, "down: towards the last card"},
      {0, -3, 65, 1960, 600, 195, "three notches"},
      {200, 1, 65, 1960, 600, 135, "up: towards the first card"},
      {30, 1, 65, 1960, 600, 0, "stops at the first card"},
      {1340, -1, 65, 1960, 600, 1360, "stops at the last offset"},
      {0, -1, 65, 400, 600, 0, "content narrower than the strip"},
      {100, -0.5f, 65, 1960, 600, 132.5f, "a smooth wheel's half notch"},
      {100, std::numeric_limits<float>::quiet_NaN(), 65, 1960, 600, 100, "no number: stays"},
      {100, -std::numeric_limits<float>::infinity(), 65, 1960, 600, 100, "an endless turn: stays"},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(recents_wheel_offset(c.offset, c.wheel_y, c.step, c.content, c.visible), c.want)
        << c.what;
  }
}

TEST(ProjectThumbHeight, EvenAndBoundedOnDamagedSizes) {
  const std::tuple<double, double, std::uint32_t> cases[] = {
      {1920, 1080, 224},  // 225 rounded down to even
      {1, 1, 400},        // sides below 3 count as 2
      {1080, 1920, 710},   {4000, 2, 2},
      {0, 0, 400},         {1, 1e30, thumb_max_side},  // a damaged size no longer overflows the conversion
      {1e308, 1e308, 400}, {std::numeric_limits<double>::quiet_NaN(), 1080, 4096},
      {-5, -5, 400},
  };
  for (const auto& [w, h, want] : cases) EXPECT_EQ(project_thumb_height(w, h), want) << w << " x " << h;
}

TEST(PngHeader, SizeOrNothing) {
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\0\0\0\x0dIHDR", 8);
  png += std::string("\0\0\x4e\x20\0\0\x4e\x20", 8);  // 20000 x 20000
  auto size = png_header_size(png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 20000u);
  EXPECT_EQ(size->second, 20000u);
  EXPECT_FALSE(png_header_size(png.substr(0, 20)));
  EXPECT_FALSE(png_header_size("GIF89a" + std::string(30, 'x')));
}

TEST(SettleDevices, MicrophoneAndCamera) {
  const std::vector<AudioInputDevice> mics{{"usb", "USB mic"}, {"builtin", "Built-in"}};
  struct Case {
    std::optional<std::string> stored, default_source, want;
  };
  const Case cases[] = {
      {"builtin", "usb", "builtin"},        // a listed stored id stays
      {"gone", "usb", "usb"},               // else the default
      {"gone", "sink.monitor", "usb"},      // a monitor as default is not a microphone: the first one
      {std::nullopt, std::nullopt, "usb"},  // no default: the first
  };
  for (const Case& c : cases) EXPECT_EQ(settle_microphone(c.stored, mics, c.default_source), c.want);
  EXPECT_EQ(settle_microphone("gone", {}, "usb"), std::nullopt);

  Config config;
  config.camera_enabled = true;
  config.camera = "Old cam";
  settle_devices(config, mics, std::vector<std::string>{}, std::nullopt);
  EXPECT_FALSE(config.camera_enabled) << "no camera turns the camera off";
  EXPECT_EQ(config.camera, std::nullopt);
  config.camera = "B";
  settle_devices(config, mics, std::vector<std::string>{"A", "B"}, std::nullopt);
  EXPECT_EQ(config.camera, "B");
  config.camera = "C";
  settle_devices(config, mics, std::vector<std::string>{"A", "B"}, std::nullopt);
  EXPECT_EQ(config.camera, "A");
}

TEST(CaptureKey, Cases) {
  const Modifiers none{};
  const Modifiers ctrl{false, false, true, false};
  const Modifiers shift{false, true, false, false};
  const Modifiers super_only{false, false, false, true};
  EXPECT_TRUE(std::holds_alternative<CaptureCancel>(capture_key(Key::Escape, none)));
  // Shift+Escape is a shortcut with the key "Escape".
  auto s = capture_key(Key::Escape, shift);
  ASSERT_TRUE(std::holds_alternative<Shortcut>(s));
  EXPECT_EQ(std::get<Shortcut>(s), (Shortcut{false, true, false, "Escape"}));
  // Super is never stored (a shortcut has no place for it); Escape with it is not a cancel either.
  EXPECT_TRUE(std::holds_alternative<Shortcut>(capture_key(Key::Escape, super_only)));
  EXPECT_EQ(std::get<Shortcut>(capture_key(Key::K, super_only)), (Shortcut{false, false, false, "K"}));
  EXPECT_EQ(std::get<Shortcut>(capture_key(Key::R, ctrl)), (Shortcut{true, false, false, "R"}));
  EXPECT_EQ(std::get<Shortcut>(capture_key(Key::F5, none)), (Shortcut{false, false, false, "F5"}));
  for (Key k : {Key::ControlLeft, Key::ControlRight, Key::ShiftLeft, Key::ShiftRight, Key::AltLeft,
                Key::AltRight, Key::SuperLeft, Key::SuperRight}) {
    EXPECT_TRUE(std::holds_alternative<CaptureIgnore>(capture_key(k, ctrl))) << key_name(k);
  }
}

TEST(ShortcutConflict, SameModifiersAndKey) {
  Shortcuts s = shortcuts_default();
  for (std::size_t i = 0; i < shortcut_count; ++i) EXPECT_FALSE(shortcut_conflict(s, i)) << i;
  s.play = s.split;
  EXPECT_TRUE(shortcut_conflict(s, 2));
  EXPECT_TRUE(shortcut_conflict(s, 3));
  EXPECT_FALSE(shortcut_conflict(s, 4));
  s.play.shift = true;  // same key, another Shift flag
  EXPECT_FALSE(shortcut_conflict(s, 2));
  EXPECT_FALSE(shortcut_conflict(s, 3));
  s.play = Shortcut{false, false, false, "s"};  // key texts compared byte for byte
  EXPECT_FALSE(shortcut_conflict(s, 3));
}

TEST(ResetConfig, KeepsLooksDevicesAndTheProjectsFolder) {
  Config c;
  c.presets.push_back(Preset{});
  c.presets.back().name = "Mine";
  c.last_preset = Preset{};
  c.mic_id = "usb";
  c.camera = "Cam";
  c.countdown_secs = 10;
  c.shortcuts.record = Shortcut{true, false, true, "K"};
  c.onboarded = true;
  c.projects_dir = "/somewhere";
  const Config r = reset_config(c);
  EXPECT_EQ(r.presets, c.presets);
  EXPECT_EQ(r.last_preset, c.last_preset);
  EXPECT_EQ(r.mic_id, "usb");
  EXPECT_EQ(r.camera, "Cam");
  EXPECT_EQ(r.countdown_secs, 3u);
  EXPECT_EQ(r.shortcuts, shortcuts_default());
  EXPECT_FALSE(r.onboarded);
  EXPECT_EQ(r.projects_dir, c.projects_dir);
  EXPECT_FALSE(r.exports_dir);
  // The exports folder goes back to the default; the kept default projects folder stays like a chosen one.
  c.exports_dir = "/exports";
  c.projects_dir.reset();
  c.kept_projects_dir = "/home/u/Documents/Vorlami/Projects";
  const Config r2 = reset_config(c);
  EXPECT_FALSE(r2.exports_dir);
  EXPECT_FALSE(r2.projects_dir);
  EXPECT_EQ(r2.kept_projects_dir, c.kept_projects_dir);
}

TEST(ThumbnailRetry, TwoSecondsDoublingUpToAMinute) {
  const std::pair<int, double> cases[] = {{1, 2}, {2, 4}, {3, 8}, {5, 32}, {6, 60}, {7, 60}, {40, 60}};
  for (const auto& [failures, seconds] : cases)
    EXPECT_EQ(thumbnail_retry_delay(failures), seconds) << failures;
}

TEST(ZoomLevel, RoundsToOneDecimal) {
  EXPECT_FLOAT_EQ(round_zoom_level(2.26f), 2.3f);
  EXPECT_FLOAT_EQ(round_zoom_level(2.25f), 2.3f);
  EXPECT_FLOAT_EQ(round_zoom_level(1.2f), 1.2f);
}

TEST(SameFolder, ComponentByComponent) {
  EXPECT_TRUE(same_folder("/a/b", "/a/b/"));
  EXPECT_TRUE(same_folder("/a/./b", "/a/b"));
  EXPECT_FALSE(same_folder("/a/b", "/a/bc"));
  EXPECT_FALSE(same_folder("/a/b", "/a"));
}

// A project folder (a "recording.json" is all the move and the checks look at).
fs::path project_at(const fs::path& dir) {
  fs::create_directories(dir);
  write_text(dir / "recording.json", "{}");
  return dir;
}

TEST(DeletableFolders, OnlyProjectsOfTheProjectsFolder) {
  TempDir t;
  const fs::path projects = t / "projects";
  const fs::path good = project_at(projects / "one");
  fs::create_directories(projects / "no-recording");
  const fs::path outside = project_at(t / "elsewhere");
  fs::create_directory_symlink(outside, projects / "link");
  const fs::path nested = project_at(projects / "one" / "inner");
  EXPECT_TRUE(deletable_project_folder(good, projects));
  EXPECT_TRUE(deletable_project_folder(projects / "one/", projects));
  EXPECT_FALSE(deletable_project_folder(projects / "no-recording", projects));
  EXPECT_FALSE(deletable_project_folder(outside, projects));
  EXPECT_FALSE(deletable_project_folder(projects / "link", projects)) << "a symbolic link";
  EXPECT_FALSE(deletable_project_folder(nested, projects)) << "not directly inside";
  EXPECT_FALSE(deletable_project_folder(projects / "missing", projects));
  EXPECT_FALSE(deletable_project_folder(projects / "..", projects));
}

TEST(RemoveFolderTree, LinksInsideAreNotFollowed) {
  TempDir t;
  const fs::path keep = t / "keep";
  fs::create_directories(keep);
  write_text(keep / "precious.txt", "x");
  const fs::path doomed = project_at(t / "doomed");
  fs::create_directory_symlink(keep, doomed / "link");
  EXPECT_TRUE(remove_folder_tree(doomed));
  EXPECT_FALSE(fs::exists(doomed));
  EXPECT_TRUE(fs::exists(keep / "precious.txt"));
}

TEST(MoveProjects, CountsAndLeavesOthers) {
  TempDir t;
  const fs::path from = t / "from";
  const fs::path to = t / "to";
  project_at(from / "a");
  project_at(from / "b");
  project_at(from / "blocked");
  project_at(from / "locked");
  fs::create_directories(from / ".corbeille" / "old");
  write_text(from / ".corbeille" / "old" / "recording.json", "{}");
  fs::create_directories(from / "session-unfinished");
  write_text(from / "notes.txt", "x");
  // A folder of the same name holding something: the rename cannot take its place.
  fs::create_directories(to / "blocked");
  write_text(to / "blocked" / "other.txt", "x");
  auto lock = try_lock_file(from / "locked" / "editor.lock");
  ASSERT_TRUE(lock && *lock);
  // The lock must be held by "another window": flock locks of one process on two descriptors do conflict.

  const FolderMove m = move_projects(from, to);
  EXPECT_EQ(m.moved, 2u);
  EXPECT_EQ(m.failed, 1u);
  EXPECT_EQ(m.locked, 1u);
  EXPECT_TRUE(fs::exists(to / "a" / "recording.json"));
  EXPECT_TRUE(fs::exists(to / "b" / "recording.json"));
  EXPECT_TRUE(fs::exists(from / "blocked" / "recording.json"));
  EXPECT_TRUE(fs::exists(to / "blocked" / "other.txt"));
  EXPECT_TRUE(fs::exists(from / "locked" / "recording.json"));
  EXPECT_TRUE(fs::exists(from / ".corbeille" / "old"));
  EXPECT_TRUE(fs::exists(from / "session-unfinished"));
  EXPECT_TRUE(fs::exists(from / "notes.txt"));

  UiLanguage en(true);
  EXPECT_EQ(folder_move_notice({2, 0, 0}),
            std::pair(std::string("Projects folder updated (2 project(s) moved)."), false));
  EXPECT_EQ(folder_move_notice({2, 1, 0}),
            std::pair(std::string("2 project(s) moved, 1 couldn't be moved (different drive?)."), true));
  EXPECT_TRUE(folder_move_notice({2, 0, 1}).second);
}

}  // namespace
}  // namespace vorlami
