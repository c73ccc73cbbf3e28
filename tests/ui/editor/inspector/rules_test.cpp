// The inspector's rules as case tables: background picks, the hex field, the title-bar trim, look names and
// presets, the merge of automatic segments, mute rules, texts from counts and times, the tour.

#include <gtest/gtest.h>

#include "project/look.hpp"
#include "project/project_folder.hpp"
#include "support/test_support.hpp"
#include "ui/editor/inspector/effects_tab.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/inspector_ui.hpp"
#include "ui/editor/inspector/section_kit.hpp"

namespace vorlami {
namespace {

using test::UiLanguage;

TEST(BackgroundRules, KindPicks) {
  const BackgroundCustom custom{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 42, true};
  struct Case {
    Background from;
    BackgroundKind option;
    Background expected;
  };
  const Case cases[] = {
      {custom, BackgroundKind::Gradient, custom},  // the segment already shown keeps the custom gradient
      {custom, BackgroundKind::Colour, BackgroundColor{{43, 52, 64}}},
      {custom, BackgroundKind::Image, BackgroundWallpaper{0}},
      {BackgroundColor{{1, 1, 1}}, BackgroundKind::Gradient, BackgroundGradient{0}},
      {BackgroundImage{"/a.png"}, BackgroundKind::Image, BackgroundImage{"/a.png"}},
      {BackgroundWallpaper{4}, BackgroundKind::Colour, BackgroundColor{{43, 52, 64}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_background_kind(c.from, c.option), c.expected) << static_cast<int>(c.option);
}

TEST(BackgroundRules, CustomTileStartsFromTheSelectedGradient) {
  const auto dune = std::get<BackgroundCustom>(custom_gradient_from(BackgroundGradient{1}));
  EXPECT_EQ(dune.stops, builtin_gradients[1].stops);
  EXPECT_EQ(dune.angle, 135.0f);
  EXPECT_FALSE(dune.radial);
  // Fjord is radial at 0 degrees; its custom copy is linear at 135.
  const auto fjord = std::get<BackgroundCustom>(custom_gradient_from(BackgroundGradient{0}));
  EXPECT_EQ(fjord.stops, builtin_gradients[0].stops);
  EXPECT_EQ(fjord.angle, 135.0f);
  EXPECT_FALSE(fjord.radial);
  for (const Background& other :
       {Background{BackgroundColor{{9, 9, 9}}}, Background{BackgroundImage{"x.png"}},
        Background{BackgroundWallpaper{3}}, Background{BackgroundGradient{99}}}) {
    EXPECT_EQ(std::get<BackgroundCustom>(custom_gradient_from(other)).stops, builtin_gradients[0].stops);
  }
  const BackgroundCustom mine{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 10, true};
  EXPECT_EQ(custom_gradient_from(mine), Background{mine});
}

TEST(BackgroundRules, HexField) {
  struct Case {
    const char* text;
    std::optional<Color> colour;
  };
  const Case cases[] = {
      {"#ff8800", Color{255, 136, 0}},
      {"ff8800", Color{255, 136, 0}},
      {"##2B3440", Color{43, 52, 64}},
      {"#ff88", std::nullopt},
      {"#ff88001", std::nullopt},
      {"#gg8800", std::nullopt},
      {"", std::nullopt},
      {"#+f8800", std::nullopt},
      {"#ff 800", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_colour(c.text), c.colour) << c.text;
  EXPECT_EQ(hex_text({43, 52, 64}), "#2B3440");
  EXPECT_EQ(hex_text({255, 136, 0}), "#FF8800");
  EXPECT_FALSE(colour_is_custom({43, 52, 64}));
  EXPECT_TRUE(colour_is_custom({0x12, 0x34, 0x56}));
  EXPECT_FLOAT_EQ(background_tile_side(272), 232.0f / 6);
}

TEST(WindowRules, TrimLimitAndSlider) {
  struct Case {
    std::uint32_t h;
    std::optional<CropRect> crop;
    float limit;
  };
  const Case cases[] = {{1080, std::nullopt, 400}, {1080, CropRect{0, 0, 800, 300}, 150},
                        {601, std::nullopt, 300},  {2, std::nullopt, 1},
                        {0, std::nullopt, 1},      {15, std::nullopt, 7}};
  for (const auto& c : cases) {
    Recording r;
    r.capture_w = 1920;
    r.capture_h = c.h;
    r.crop = c.crop;
    EXPECT_EQ(trim_limit(r), c.limit) << c.h;
  }
  EXPECT_EQ(trim_slider_range(400), (std::array<float, 2>{8, 400}));
  // A picture under 16 rows: the range never runs backwards.
  EXPECT_EQ(trim_slider_range(7), (std::array<float, 2>{7, 7}));
}

TEST(LookRules, NameIsTheFirstMatchBuiltInBeforeUser) {
  UiLanguage english(true);
  Project p = project_from_recording("p", Recording{});
  const auto builtins = builtin_look_presets();
  ASSERT_EQ(builtins.size(), 6u);
  apply_preset(p, builtins[0]);
  Config config;
  EXPECT_EQ(current_look_name(p, combined_look_presets(config)), "Vorlami");
  // A user preset with an equal look comes after the built-in one.
  Preset twin = builtins[0];
  twin.name = "Mine";
  config.presets.push_back(twin);
  EXPECT_EQ(current_look_name(p, combined_look_presets(config)), "Vorlami");
  // Only the camera's shape counts among its members.
  p.camera.size = 0.4f;
  p.camera.mirror = !p.camera.mirror;
  EXPECT_EQ(current_look_name(p, combined_look_presets(config)), "Vorlami");
  p.camera.shape = CameraShape::Square;
  EXPECT_EQ(current_look_name(p, combined_look_presets(config)), "Custom style");
  p.camera.shape = builtins[0].camera.shape;
  p.cursor.hide_idle = !p.cursor.hide_idle;
  EXPECT_EQ(current_look_name(p, combined_look_presets(config)), "Custom style");
  apply_preset(p, builtins[4]);
  EXPECT_EQ(current_look_name(p, combined_look_presets(config)), "macOS Studio");
  EXPECT_EQ(builtins[4].style.mockup.title, "Demo");
  EXPECT_EQ(builtins[1].camera.shape, CameraShape::Rounded);
  EXPECT_FALSE(builtins[2].style.overlay);
}

TEST(LookRules, SavingAPreset) {
  Project p = project_from_recording("p", Recording{});
  Config config;
  config.presets.push_back(Preset{"Mine", {}, {}, {}});
  config.presets.push_back(Preset{"Other", {}, {}, {}});
  EXPECT_FALSE(store_look_preset(config, p, "   "));
  EXPECT_EQ(config.presets.size(), 2u);
  p.style.radius = 33;
  ASSERT_TRUE(store_look_preset(config, p, "  Mine \t"));
  ASSERT_EQ(config.presets.size(), 2u);
  EXPECT_EQ(config.presets[0].name, "Other");  // the replaced one moves to the end
  EXPECT_EQ(config.presets[1].name, "Mine");
  EXPECT_EQ(config.presets[1].style.radius, 33);
  ASSERT_TRUE(store_look_preset(config, p, "Documentation"));  // a built-in name makes a user preset
  EXPECT_EQ(config.presets.back().name, "Documentation");
  EXPECT_EQ(builtin_look_presets()[2].name, "Documentation");
  // A 10 000-character name is stored whole.
  ASSERT_TRUE(store_look_preset(config, p, std::string(10000, 'n')));
  EXPECT_EQ(config.presets.back().name.size(), 10000u);
  const Preset last = last_look(p);
  EXPECT_TRUE(last.name.empty());
  EXPECT_EQ(last.style, p.style);
}

TEST(AutomaticRules, MergeKeepsTouchingDropsOverlapping) {
  auto zoom = [](double s, double e, bool automatic) {
    ZoomSegment z;
    z.start = s;
    z.end = e;
    z.auto_ = automatic;
    return z;
  };
  std::vector<ZoomSegment> kept{zoom(5, 8, false)};
  const std::vector<ZoomSegment> fresh{zoom(1, 5, true), zoom(7, 9, true), zoom(8, 10, true),
                                       zoom(9.5, 11, true), zoom(0, 0.5, true)};
  merge_automatic(kept, fresh);
  std::vector<std::pair<double, double>> spans;
  for (const auto& z : kept) spans.emplace_back(z.start, z.end);
  // (1,5) touches the manual zoom: kept. (7,9) overlaps it: dropped. (9.5,11) overlaps the appended (8,10).
  const std::vector<std::pair<double, double>> expected{{0, 0.5}, {1, 5}, {5, 8}, {8, 10}};
  EXPECT_EQ(spans, expected);
}

TEST(AutomaticRules, LevelsAndSpeedsFollowTheSettings) {
  Project p;
  p.zoom.default_level = 2.0f;
  p.zooms = {ZoomSegment{1, 0, 1, 1.5f, true}, ZoomSegment{2, 2, 3, 3.1f, false}};
  follow_automatic_levels(p);
  EXPECT_EQ(p.zooms[0].level, 2.0f);
  EXPECT_EQ(p.zooms[1].level, 3.1f);
  p.typing.speed = 4.5f;
  p.speedups = {SpeedSegment{1, 0, 1, 2, true}, SpeedSegment{2, 2, 3, 6, false}};
  follow_typing_speed(p);
  EXPECT_EQ(p.speedups[0].speed, 4.5f);
  EXPECT_EQ(p.speedups[1].speed, 6.0f);
  // Turning typing off removes the automatic sections only.
  const Project off = recalculate_speedups(p, Recording{}, Events{}, false);
  ASSERT_EQ(off.speedups.size(), 1u);
  EXPECT_EQ(off.speedups[0].id, 2u);
}

TEST(TrackRules, MicRelease) {
  Project p;
  p.audio.mic_muted = true;
  AudioClip a;
  a.id = 1;
  a.replaced_mic = true;
  AudioClip b;
  b.id = 2;
  AudioClip c;
  c.id = 3;
  c.replaced_mic = true;
  p.extra_audio = {a, b, c};
  remove_added_track(p, 2);
  EXPECT_TRUE(p.audio.mic_muted);
  remove_added_track(p, 1);
  EXPECT_TRUE(p.audio.mic_muted);  // track 3 still stands in for the mic
  remove_added_track(p, 3);
  EXPECT_FALSE(p.audio.mic_muted);
  p.audio.mic_muted = true;
  remove_added_track(p, 99);  // unknown id: nothing
  EXPECT_TRUE(p.audio.mic_muted);
  release_mic(p);
  EXPECT_FALSE(p.audio.mic_muted);
}

TEST(TrackRules, NamesAndTimes) {
  EXPECT_EQ(track_display_name("short"), "short");
  const std::string accents = "ééééééééééééééééééééééééééééé";  // 29 characters, 58 bytes
  EXPECT_EQ(track_display_name(accents), std::string(accents, 0, 52));
  EXPECT_EQ(track_display_name(std::string(10000, 'x')).size(), 26u);
  EXPECT_EQ(track_display_name("\xff\xfe" + std::string(30, 'a')).size(),
            26u);  // ill-formed bytes count as one
  struct Case {
    double s;
    const char* text;
  };
  const Case cases[] = {{65.9, "1:05"}, {5, "0:05"}, {-3, "0:00"}, {0, "0:00"}, {3600, "60:00"}};
  for (const auto& c : cases) EXPECT_EQ(minutes_seconds(c.s), c.text) << c.s;
  UiLanguage english(true);
  EXPECT_EQ(background_music_hint(100, 65.9),
            "Plays continuously under the video (1:05 of 1:05). Drag the track in the timeline to shift it.");
  EXPECT_EQ(offset_text(0), "Offset +0.000 s");
  EXPECT_EQ(offset_text(-0.25), "Offset -0.250 s");
  UiLanguage french(false);
  EXPECT_EQ(offset_text(0), "Décalage +0,000 s");
}

TEST(TextRules, NumbersAndCounts) {
  EXPECT_FLOAT_EQ(quantize(2.6f, 0.25f), 2.5f);
  EXPECT_FLOAT_EQ(quantize(2.63f, 0.25f), 2.75f);
  EXPECT_FLOAT_EQ(quantize(2.625f, 0.25f), 2.75f);  // a tie goes away from zero
  EXPECT_FLOAT_EQ(quantize(1.75f, 0.1f), 1.8f);
  EXPECT_FLOAT_EQ(quantize(2.25f, 0.5f), 2.5f);
  struct Case {
    double t;
    const char* text;
  };
  const Case times[] = {
      {65.25, "01:05.25"}, {0, "00:00.00"}, {3660, "61:00.00"}, {-4, "00:00.00"}, {59.999, "01:00.00"}};
  for (const auto& c : times) EXPECT_EQ(caption_time(c.t), c.text) << c.t;
  EXPECT_EQ(caption_language_option("auto"), 2u);
  EXPECT_EQ(caption_language_option("en"), 1u);
  EXPECT_EQ(caption_language_option("de"), 0u);
  EXPECT_EQ(caption_language_option("EN"), 0u);
  EXPECT_EQ(srt_file_name("  Demo video \n"), "Demo video.srt");

  UiLanguage english(true);
  EXPECT_EQ(auto_zoom_hint(true, 1), "1 zoom placed automatically where you clicked.");
  EXPECT_EQ(auto_zoom_hint(true, 0), "0 zooms placed automatically where you clicked.");
  EXPECT_EQ(typing_hint(0, true, 3), "No typing in this recording.");
  EXPECT_EQ(typing_hint(5, true, 1), "1 sped-up section, on the Speed track. Adjust them like zooms.");
  EXPECT_EQ(typing_hint(5, true, 0), "0 sped-up sections, on the Speed track. Adjust them like zooms.");
  EXPECT_EQ(keys_hint(1), "1 shortcut recorded. The text you type is never recorded.");
  EXPECT_EQ(keys_hint(0), "No shortcuts (Ctrl, Super, Alt…) were pressed during this recording.");
  EXPECT_EQ(captions_count_hint(1), "1 subtitle. Click one in the timeline to edit its text.");
  EXPECT_EQ(captions_count_hint(2), "2 subtitles. Click one in the timeline to edit its text.");
  EXPECT_EQ(model_download_hint(true),
            "The first use downloads the speech recognition model (574 MB, one time only).");
  EXPECT_EQ(model_download_hint(false),
            "The first use downloads the speech recognition model (190 MB, one time only).");
  UiLanguage french(false);
  EXPECT_EQ(auto_zoom_hint(true, 1), "1 zoom(s) placés automatiquement là où tu as cliqué.");
  EXPECT_EQ(captions_count_hint(1),
            "1 sous-titres. Clique sur l'un d'eux dans la timeline pour corriger le texte.");
}

TEST(TourRules, Start) {
  struct Case {
    bool done;
    std::optional<std::uint32_t> step;
    std::optional<std::string> shot, debug;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {false, std::nullopt, std::nullopt, std::nullopt, 0u},
      {true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {false, std::nullopt, "1", std::nullopt, std::nullopt},
      {false, std::nullopt, std::string("\xff"), std::nullopt, 0u},  // not valid text: as if unset
      {true, std::nullopt, std::nullopt, "+2", 2u},
      {true, std::nullopt, "1", "9", 9u},
      {true, std::nullopt, std::nullopt, "two", 0u},
      {false, 3u, std::nullopt, "1", 3u},
  };
  for (const auto& c : cases) {
    std::optional<std::uint32_t> step = c.step;
    tour_start_check(step, c.done, c.shot, c.debug);
    EXPECT_EQ(step, c.expected);
  }
  EXPECT_EQ(parse_tour_step("+"), 0u);
  EXPECT_EQ(parse_tour_step("-1"), 0u);
  EXPECT_EQ(parse_tour_step("99999999999"), 0u);
}

TEST(TourRules, Placement) {
  const UiRect s{0, 0, 1280, 800};
  // A narrow target with room on its left: the card at its left, at its top.
  const auto export_button = place_tour_card(s, UiRect{1150, 10, 1260, 38});
  EXPECT_EQ(export_button.card_x, 1146 - 336.0f);
  EXPECT_EQ(export_button.card_y, 6.0f + 6);  // H.min.y 6 is clamped to S.min.y + 12
  // A wide target (the timeline): centred, above it when there is no room below.
  const auto timeline = place_tour_card(s, UiRect{0, 500, 976, 800});
  EXPECT_EQ(timeline.highlight, (UiRect{3, 496, 976 + 4, 797}));
  EXPECT_EQ(timeline.card_x, (3 + 980) / 2.0f - 160);
  EXPECT_EQ(timeline.card_y, 496 - 172.0f);
  // Room below: under it.
  const auto top = place_tour_card(s, UiRect{0, 48, 976, 400});
  EXPECT_EQ(top.card_y, 404 + 16.0f);
  // A window smaller than the card: the lower bounds win.
  const auto tiny = place_tour_card(UiRect{0, 0, 200, 100}, UiRect{10, 10, 50, 50});
  EXPECT_EQ(tiny.card_x, 12.0f);
  EXPECT_EQ(tiny.card_y, 12.0f);
}

TEST(TourRules, Transitions) {
  std::optional<std::uint32_t> step = 0;
  bool done = false;
  EXPECT_FALSE(tour_transition(step, true, true, done));  // Next wins over Skip
  EXPECT_EQ(step, 1u);
  EXPECT_FALSE(tour_transition(step, false, false, done));
  EXPECT_EQ(step, 1u);
  EXPECT_TRUE(tour_transition(step, false, true, done));  // Skip ends and saves once
  EXPECT_FALSE(step);
  EXPECT_TRUE(done);
  step = 4;
  EXPECT_FALSE(tour_transition(step, true, false, done));  // a replayed tour ends without saving again
  EXPECT_FALSE(step);
  step = 9;
  done = false;
  EXPECT_TRUE(tour_transition(step, true, false, done));  // past the last step, Next ends
  EXPECT_FALSE(step);
  UiLanguage english(true);
  EXPECT_EQ(tour_text(9).title, "Export");
  EXPECT_EQ(tour_text(3).body, "Everything is saved automatically. Ctrl+Z undoes, Ctrl+⇧+Z redoes.");
  // The texts name the keys the user bound.
  Shortcuts keys;
  keys.zoom = Shortcut{false, false, false, "X"};
  keys.undo = Shortcut{false, true, false, "U"};
  EXPECT_EQ(tour_text(2, keys).body,
            "Cut with S, add a zoom with X. Click an item to adjust it, drag its edges to resize it, press "
            "Delete to remove it.");
  EXPECT_EQ(tour_text(3, keys).body, "Everything is saved automatically. ⇧+U undoes, Ctrl+⇧+Z redoes.");
  UiLanguage french(false);
  EXPECT_EQ(tour_text(2, keys).body,
            "Coupe avec S, ajoute un zoom avec X. Clique sur un élément pour le régler, tire ses bords pour "
            "l'ajuster, Suppr pour l'enlever.");
}

// The Shadow caption tile's sample: the background premultiplied by its opacity, every byte times 0.7
// (alpha included), handed to ImGui as straight alpha.
TEST(CaptionTileRules, ShadowSampleIsThePremultipliedBackgroundTimesSevenTenths) {
  struct Case {
    Color bg;
    float opacity;
    std::array<int, 4> straight;
  };
  for (const Case& c :
       {Case{{255, 255, 255}, 1.0f, {255, 255, 255, 179}},  // premultiplied (179, 179, 179, 179)
        Case{{14, 15, 17}, 0.78f, {15, 15, 17, 139}},       // (11, 12, 13, 199) x 0.7: (8, 8, 9, 139)
        Case{{79, 155, 255}, 0.5f, {79, 156, 255, 90}},     // (40, 78, 128, 128) x 0.7: (28, 55, 90, 90)
        Case{{255, 214, 10}, 0.0f, {0, 0, 0, 0}},           // fully transparent
        Case{{0, 0, 0}, 2.0f, {0, 0, 0, 179}}}) {           // opacity capped at 1
    const ImU32 got = caption_tile_shadow_colour(c.bg, c.opacity);
    const std::array<int, 4> channels{static_cast<int>((got >> IM_COL32_R_SHIFT) & 0xFF),
                                      static_cast<int>((got >> IM_COL32_G_SHIFT) & 0xFF),
                                      static_cast<int>((got >> IM_COL32_B_SHIFT) & 0xFF),
                                      static_cast<int>((got >> IM_COL32_A_SHIFT) & 0xFF)};
    EXPECT_EQ(channels, c.straight) << c.opacity;
  }
}

TEST(CursorAtlas, UnpremultipliedForImGui) {
  // Half-transparent white stored premultiplied (128, 128, 128, 128) is white at 128; transparent stays 0.
  const Image img = unpremultiply(2, 1, {128, 128, 128, 128, 7, 7, 7, 0});
  EXPECT_EQ(img.pixel(0, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 128}));
  EXPECT_EQ(img.pixel(1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  const Image dark = unpremultiply(1, 1, {10, 20, 30, 40});
  EXPECT_EQ(dark.pixel(0, 0), (std::array<std::uint8_t, 4>{64, 128, 191, 40}));
}

TEST(HelpRules, KeyTextsFollowTheBindings) {
  UiLanguage english(true);
  Shortcuts b;
  auto rows = editor_shortcut_rows(b);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[3].keys, "S");
  EXPECT_EQ(rows[7].keys, "Ctrl + ⇧ + Z");
  EXPECT_EQ(rows[1].keys, "← →");
  EXPECT_EQ(rows[2].keys, "Shift + ← →");
  EXPECT_EQ(rows[9].keys, "Ctrl + scroll");
  b.split = Shortcut{true, false, true, "K"};
  rows = editor_shortcut_rows(b);
  EXPECT_EQ(rows[3].keys, "Ctrl + Alt + K");
  for (const auto& r : rows) EXPECT_EQ(r.label.find("Record"), std::string::npos);
}

}  // namespace
}  // namespace vorlami
