// Writing: number and string texts, the two layouts, and the values that must never make a document
// unreadable.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "project/json.hpp"
#include "project/json_map.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

TEST(JsonWrite, Float64Text) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0.000001, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.25e17, "1.25e+17"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_f64(c.value), c.text) << c.value;
}

TEST(JsonWrite, Float32TextAtItsOwnWidth) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.07f, "0.07"},  // not the digits of its 64-bit widening
      {0.78f, "0.78"},
      {1.35f, "1.35"},
      {3.0f, "3.0"},
      {-0.0f, "-0.0"},
      {16777216.0f, "16777216.0"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_f32(c.value), c.text) << c.value;
}

// Every float text read back gives the same value at the member's own width, including the two 32-bit values
// whose shortest text lies exactly halfway between two 32-bit values once read as 64 bits.
TEST(JsonWrite, FloatsReadBackExactly) {
  std::mt19937_64 rng(7);
  std::vector<float> f32s = {7.038531e-26f, -7.038531e-26f, std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(), 0.3f};
  std::vector<double> f64s = {0.1, 1e-300, std::numeric_limits<double>::denorm_min(), 2.0 / 3.0};
  for (int i = 0; i < 4000; ++i) {
    const std::uint64_t bits = rng();
    const auto b32 = static_cast<std::uint32_t>(bits);
    float f;
    double d;
    std::memcpy(&f, &b32, 4);
    std::memcpy(&d, &bits, 8);
    if (std::isfinite(f)) f32s.push_back(f);
    if (std::isfinite(d)) f64s.push_back(d);
  }
  for (std::size_t i = 0; i < std::max(f32s.size(), f64s.size()); ++i) {
    Clip clip{f64s[i % f64s.size()], -f64s[i % f64s.size()], f32s[i % f32s.size()]};
    std::string text;
    serialize_clip_compact(text, clip);
    auto back = deserialize_clip(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message();
    EXPECT_EQ(std::memcmp(&back->speed, &clip.speed, 4), 0) << text;
    EXPECT_EQ(std::memcmp(&back->start, &clip.start, 8), 0) << text;
  }
}

TEST(JsonWrite, StringEscapes) {
  KeyPress key{0.5, std::string("a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f\xc3\xa9\0z", 19)};
  std::string text;
  serialize_key_press_compact(text, key);
  EXPECT_EQ(text, "{\"t\":0.5,\"label\":\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\\u0000z\"}");
  auto back = deserialize_key_press(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, key);
}

// A window title or path from outside may hold bytes that are not UTF-8; the document must stay readable.
TEST(JsonWrite, IllFormedTextBecomesReplacementCharacter) {
  Recording rec;
  rec.source_name = "Fen\xeatre \xff\xfe titre";
  rec.mic = AudioTrack{"mic\xc3.wav", 0.0, 2, 48000};
  std::string text;
  serialize_recording_pretty(text, rec);
  EXPECT_TRUE(utf8_valid(text));
  auto back = deserialize_recording(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->source_name, "Fen\xef\xbf\xbdtre \xef\xbf\xbd\xef\xbf\xbd titre");
  EXPECT_EQ(back->mic->file, "mic\xef\xbf\xbd.wav");
}

TEST(JsonWrite, PrettyLayout) {
  std::string text;
  serialize_clip_pretty(text, Clip{1.0, 2.5, 1.0f});
  EXPECT_EQ(text, "{\n  \"start\": 1.0,\n  \"end\": 2.5,\n  \"speed\": 1.0\n}");

  // Nested at depth 1, a list of one element on three lines, an empty list as "[]".
  text = "[";
  serialize_caption_pretty(text, Caption{4, 1.0, 2.0, "Salut", {1.5}}, 1);
  EXPECT_EQ(text,
            "[{\n    \"id\": 4,\n    \"start\": 1.0,\n    \"end\": 2.0,\n    \"text\": \"Salut\",\n"
            "    \"words\": [\n      1.5\n    ]\n  }");
  text.clear();
  serialize_caption_pretty(text, Caption{4, 1.0, 2.0, "", {}});
  EXPECT_NE(text.find("\"words\": []\n}"), std::string::npos) << text;

  Style style;
  style.background = BackgroundCustom{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 45.0f, true};
  style.overlay = Overlay{"/logo.png", Corner::TopLeft, 0.2f, 0.5f};
  text.clear();
  serialize_style_pretty(text, style);
  EXPECT_EQ(text, R"({
  "background": {
    "Custom": {
      "stops": [
        [
          1,
          2,
          3
        ],
        [
          4,
          5,
          6
        ],
        [
          7,
          8,
          9
        ]
      ],
      "angle": 45.0,
      "radial": true
    }
  },
  "padding": 0.07,
  "radius": 14.0,
  "shadow": 0.6,
  "inset": false,
  "overlay": {
    "path": "/logo.png",
    "corner": "TopLeft",
    "size": 0.2,
    "opacity": 0.5
  },
  "mockup": {
    "kind": "None",
    "dark": false,
    "title": "vorlami.app"
  }
})");
}

TEST(JsonWrite, CompactLayout) {
  Events events;
  events.cursor = {{0.25, 0.5f, 0.75f, CursorKind::IBeam, true}};
  events.clicks = {{1.0, 0.1f, 0.2f, true}};
  std::string text;
  serialize_events_compact(text, events);
  EXPECT_EQ(text, R"({"cursor":[{"t":0.25,"x":0.5,"y":0.75,"k":"IBeam","v":true}],)"
                  R"("clicks":[{"t":1.0,"x":0.1,"y":0.2,"right":true}],"keys":[],"typing":[]})");

  text.clear();
  serialize_aspect_compact(text, Aspect::Portrait);
  EXPECT_EQ(text, "\"Portrait\"");
  text.clear();
  serialize_zoom_settings_compact(text, ZoomSettings{false, 2.0f, ZoomSpeed::Fast});
  EXPECT_EQ(text, R"({"auto":false,"default_level":2.0,"speed":"Fast"})");
  Style style;
  style.background = BackgroundWallpaper{3};
  text.clear();
  serialize_style_pretty(text, style);
  EXPECT_EQ(text.substr(0, 44), "{\n  \"background\": {\n    \"Wallpaper\": 3\n  },\n");
}

// null in a float member fails its read, so a non-finite value is written as the member's default, or 0.0.
TEST(JsonWrite, NonFiniteFloatsWriteTheDefault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Project project;
  project.name = "p";
  project.clips = {{nan, -std::numeric_limits<double>::infinity(), inf}};
  project.typing.speed = std::nanf("");
  project.effects.motion_blur = inf;
  project.caption_style.size = -inf;
  project.captions = {{2, 0.0, 1.0, "a b", {nan, 0.5}}};
  project.zooms = {{3, 0.0, 1.0, 2.0f, false, true, {inf, 0.25f}}};
  std::string text;
  serialize_project_pretty(text, project);
  // The absent logo is the only null.
  EXPECT_EQ(text.find("null"), text.rfind("null"));
  EXPECT_NE(text.find("\"overlay\": null"), std::string::npos);
  auto back = deserialize_project(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->clips[0], (Clip{0.0, 0.0, 0.0f}));
  EXPECT_EQ(back->typing.speed, 3.0f);
  EXPECT_EQ(back->effects.motion_blur, 0.5f);
  EXPECT_EQ(back->caption_style.size, 1.0f);
  EXPECT_EQ(back->captions[0].words, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(back->zooms[0].focus, (std::array<float, 2>{0.0f, 0.25f}));

  Config config;
  config.zoom_level = std::nanf("");
  text.clear();
  ASSERT_TRUE(serialize_config_pretty(text, config));
  EXPECT_NE(text.find("\"zoom_level\": 1.8,"), std::string::npos);
}

TEST(JsonWrite, ConfigFolderThatIsNotUtf8) {
  Config config;
  config.projects_dir = std::filesystem::path("/home/u/Proj\xe9ts");
  config.exports_dir = std::filesystem::path("/home/u/Exports");
  std::string text = "keep";
  auto written = serialize_config_pretty(text, config);
  ASSERT_FALSE(written);
  EXPECT_EQ(text, "keep");  // nothing appended
  EXPECT_NE(written.error().message().find("projects_dir"), std::string::npos);

  EXPECT_FALSE(folder_path_writable(config.projects_dir));
  EXPECT_TRUE(folder_path_writable(config.exports_dir));
  EXPECT_TRUE(folder_path_writable(std::nullopt));
  const Config writable = config_with_writable_folders(config);
  EXPECT_FALSE(writable.projects_dir);
  EXPECT_EQ(writable.exports_dir, config.exports_dir);
  text.clear();
  ASSERT_TRUE(serialize_config_pretty(text, writable));
  auto back = deserialize_config(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, writable);
}

}  // namespace
}  // namespace vorlami
