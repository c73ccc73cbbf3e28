// The four documents: round trips, the members each may lack, and the change keys.

#include <gtest/gtest.h>

#include "support/test_support.hpp"

#include <functional>
#include <string>

#include "project/json.hpp"

namespace vorlami {
namespace {

using test::UiLanguage;

Project rich_project() {
  Project p;
  p.name = "Démo \"rapide\"";
  p.clips = {{0.4, 5.0, 1.0f}, {6.0, 12.5, 1.5f}};
  p.zooms = {{2, 1.0, 3.0, 2.0f, true, false, {0.25f, 0.75f}},
             {5, 7.0, 8.0, 1.8f, false, true, {0.5f, 0.5f}}};
  p.layouts = {{3, 2.0, 4.0, CameraLayout::CameraOnly}};
  p.style.background = BackgroundColor{{10, 20, 30}};
  p.style.overlay = Overlay{"/home/u/logo.png", Corner::BottomLeft, 0.1f, 0.9f};
  p.style.mockup = Mockup{MockupKind::Browser, true, "exemple.fr/page"};
  p.camera =
      CameraStyle{CameraLayout::Split, 0.3f, CameraShape::Rounded, Corner::TopLeft, false, false, true};
  p.cursor = CursorStyle{CursorTheme::Halo, true, 2.5f, CursorSmoothing::Smoother, ClickEffect::None, false};
  p.audio = AudioSettings{false, true, 0.8f, 0.0f, true, false};
  p.zoom = ZoomSettings{false, 2.2f, ZoomSpeed::Slow};
  p.aspect = Aspect::Vertical;
  p.export_ = ExportSettings{ExportFormat::Gif, 720, 15};
  p.next_id = 1000012;
  p.extra_audio = {{6, "Musique", "audio_6.wav", -1.25, 30.0, 0.35f, false, true, true}};
  p.trim_top = 32;
  p.speedups = {{4, 9.0, 10.0, 3.0f, true}};
  p.typing = {false, 4.0f};
  p.effects = {0.0f, true, 1.4f};
  p.masks = {{7, 0.0, 2.0, {0.1f, 0.2f, 0.3f, 0.4f}, MaskMode::Pixelate}};
  p.captions = {{1000010, 1.0, 2.0, "Bonjour à tous", {1.0, 1.4, 1.7}}, {1000011, 2.0, 3.0, "", {}}};
  p.caption_style.language = "auto";
  p.caption_style.font = CaptionFont::Consolas;
  p.caption_style.highlight = {1, 2, 3};
  return p;
}

Recording rich_recording() {
  Recording r;
  r.source_kind = SourceKind::Window;
  r.source_name = "Terminal — zsh";
  r.capture_w = 2560;
  r.capture_h = 1600;
  r.crop = CropRect{16, 32, 1280, 720};
  r.duration = 42.125;
  r.screen_offset = 0.0333;
  r.mic = AudioTrack{"mic.wav", 0.01, 2, 48000};
  r.camera = CameraTrack{"camera_remux.mp4", 0.2, 1280, 720, 41.9};
  r.pauses = {{-1.0, 0.0}, {12.0, 15.5}, {3.0, 4.0}};
  r.created = 1765000000;
  r.title_bar = 28;
  return r;
}

Config rich_config() {
  Config c;
  c.mic_id = "alsa_input.usb-mic";
  c.camera = "/dev/video0";
  c.countdown = false;
  Preset look{"Sobre", {}, {}, {}};
  look.style.background = BackgroundGradient{12};
  c.presets = {look, Preset{"Vif", {}, {}, {}}};
  c.last_preset = Preset{"", {}, {}, {}};
  c.language = Language::En;
  c.projects_dir = std::filesystem::path("/home/u/Vidéos/Projets");
  c.kept_projects_dir = std::filesystem::path("/home/u/Documents/Vorlami/Projects");
  c.countdown_secs = 5;
  c.capture_fps = 30;
  c.zoom_level = 2.0f;
  c.default_export = {ExportFormat::Gif, 480, 24};
  c.encoder = Encoder::Software;
  c.shortcuts.record = {false, false, true, "F9"};
  c.caption_model = CaptionModel::Standard;
  c.caption_vocabulary = "Vorlami, ffmpeg";
  c.caption_style = CaptionStyle{};
  c.onboarded = true;
  return c;
}

TEST(JsonDocuments, RoundTrips) {
  const Project project = rich_project();
  std::string text;
  serialize_project_pretty(text, project);
  EXPECT_EQ(text.back(), '}');
  auto project_back = deserialize_project(text);
  ASSERT_TRUE(project_back) << project_back.error().message();
  EXPECT_EQ(*project_back, project);
  std::string again;
  serialize_project_pretty(again, *project_back);
  EXPECT_EQ(again, text);

  const Recording recording = rich_recording();
  text.clear();
  serialize_recording_pretty(text, recording);
  EXPECT_NE(text.find("\"system\": null,"), std::string::npos);
  auto recording_back = deserialize_recording(text);
  ASSERT_TRUE(recording_back) << recording_back.error().message();
  EXPECT_EQ(*recording_back, recording);  // pauses kept as stored, in stored order

  Events events;
  events.cursor = {{0.0, 0.5f, 0.5f, CursorKind::Arrow, true},
                   {0.007, 0.51f, 0.49f, CursorKind::Hand, false}};
  events.clicks = {{1.5, 0.2f, 0.8f, false}};
  events.keys = {{2.0, "⌘⇧4"}};
  events.typing = {3.0, 3.1, 3.25};
  text.clear();
  serialize_events_compact(text, events);
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  auto events_back = deserialize_events(text);
  ASSERT_TRUE(events_back) << events_back.error().message();
  EXPECT_EQ(*events_back, events);

  const Config config = rich_config();
  text.clear();
  ASSERT_TRUE(serialize_config_pretty(text, config));
  auto config_back = deserialize_config(text);
  ASSERT_TRUE(config_back) << config_back.error().message();
  EXPECT_EQ(*config_back, config);
}

// Members are written in declaration order, every one of them, absent optionals as null.
TEST(JsonDocuments, ConfigMembersInOrder) {
  std::string text;
  ASSERT_TRUE(serialize_config_pretty(text, Config{}));
  std::vector<std::string> keys;
  for (std::size_t pos = 0; (pos = text.find("\n  \"", pos)) != std::string::npos;) {
    pos += 4;
    keys.push_back(text.substr(pos, text.find('"', pos) - pos));
  }
  const std::vector<std::string> expected = {"mic_enabled",
                                             "mic_id",
                                             "camera_enabled",
                                             "camera",
                                             "system_audio",
                                             "countdown",
                                             "presets",
                                             "last_preset",
                                             "language",
                                             "projects_dir",
                                             "exports_dir",
                                             "launch_at_startup",
                                             "close_to_taskbar",
                                             "countdown_secs",
                                             "capture_fps",
                                             "open_editor_after",
                                             "auto_zoom",
                                             "auto_speedup",
                                             "show_keys",
                                             "zoom_level",
                                             "denoise",
                                             "normalize",
                                             "default_export",
                                             "encoder",
                                             "reveal_after_export",
                                             "shortcuts",
                                             "caption_model",
                                             "caption_vocabulary",
                                             "caption_style",
                                             "auto_update",
                                             "onboarded",
                                             "editor_tour_done",
                                             "kept_projects_dir"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(text.starts_with("{\n  \"mic_enabled\": true,\n  \"mic_id\": null,\n  \"camera_enabled\""));
  EXPECT_NE(text.find("\"record\": {\n      \"ctrl\": true,\n      \"shift\": true,\n      \"alt\": false,\n"
                      "      \"key\": \"R\"\n    },"),
            std::string::npos);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

const char* kElevenMembers = R"({
  "name": "Essai", "clips": [[0, 10, 1]], "zooms": [], "layouts": [],
  "style": {"background": {"Gradient": 0}, "padding": 0.07, "radius": 14, "shadow": 0.6, "inset": false},
  "camera": {"layout": "Overlay", "size": 0.24, "shape": "Circle", "corner": "BottomRight", "mirror": true},
  "cursor": {"show": true, "size": 1.5, "smoothing": "Smooth", "click_effect": "Ripple", "hide_idle": true},
  "audio": {"denoise": true, "normalize": true, "mic_volume": 1, "system_volume": 0.6, "mic_muted": false,
            "system_muted": false},
  "zoom": {"auto": true, "default_level": 1.8, "speed": "Normal"},
  "aspect": "Wide",
  "export": {"format": "Mp4", "resolution": 1080, "fps": 60})";

TEST(JsonDocuments, ProjectWithOnlyItsRequiredMembers) {
  for (bool english : {false, true}) {
    UiLanguage language(english);
    auto p = deserialize_project(std::string(kElevenMembers) + "}");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->next_id, 0u);
    EXPECT_EQ(p->trim_top, 0u);
    EXPECT_TRUE(p->extra_audio.empty() && p->speedups.empty() && p->masks.empty() && p->captions.empty());
    EXPECT_EQ(p->typing, (TypingSettings{true, 3.0f}));
    EXPECT_EQ(p->effects, (Effects{0.5f, false, 1.0f}));
    EXPECT_EQ(p->caption_style.language, english ? "en" : "fr");
    EXPECT_EQ(p->style.mockup, Mockup{});
    EXPECT_FALSE(p->style.overlay);
    EXPECT_EQ(p->cursor.theme, CursorTheme::Mac);
    EXPECT_TRUE(p->camera.avoid_cursor);
    EXPECT_FALSE(p->camera.hide_silence);
  }
}

TEST(JsonDocuments, ProjectMembers) {
  struct Case {
    std::string extra;
    bool ok;
    std::function<void(const Project&)> check = nullptr;
  } cases[] = {
      {R"("typing": {})", true,
       [](const Project& p) {
         EXPECT_EQ(p.typing, (TypingSettings{true, 3.0f}));
       }},
      {R"("typing": {"speed": 2.0})", true,
       [](const Project& p) {
         EXPECT_EQ(p.typing, (TypingSettings{true, 2.0f}));
       }},
      {R"("effects": {})", true,
       [](const Project& p) {
         EXPECT_EQ(p.effects, (Effects{0.5f, false, 1.0f}));
       }},
      {R"("caption_style": {"size": 1.5})", true,
       [](const Project& p) {
         CaptionStyle expected;
         expected.size = 1.5f;
         EXPECT_EQ(p.caption_style, expected);
       }},
      {R"("captions": [{"id": 2, "start": 0, "end": 1, "text": "a"}, {"id": 3, "start": 0, "end": 1,
         "text": "b", "words": []}])",
       true,
       [](const Project& p) {
         ASSERT_EQ(p.captions.size(), 2u);
         EXPECT_TRUE(p.captions[0].words.empty() && p.captions[1].words.empty());
       }},
      {R"("extra_audio": [{"id": 2, "name": "A", "file": "audio_2.wav", "offset": 0, "duration": 1,
         "volume": 0.35, "muted": false, "sync": false}])",
       true, [](const Project& p) { EXPECT_FALSE(p.extra_audio[0].replaced_mic); }},
      {R"("extra_audio": [{"id": 2, "name": "A", "file": "audio_2.wav", "offset": 0, "duration": 1,
         "volume": 0.35, "muted": false}])",
       false},
      {R"("captions": [{"id": 2, "start": 0, "end": 1}])", false},
      {R"("zooms": [{"id": 2, "start": 0, "end": 1, "level": 2, "auto": false, "focus": [0.5, 0.5]}])",
       false},
      {R"("typing": null)", false},
      {R"("next_id": 7, "trim_top": 40)", true,
       [](const Project& p) {
         EXPECT_EQ(p.next_id, 7u);
         EXPECT_EQ(p.trim_top, 40u);
       }},
  };
  for (const auto& c : cases) {
    auto p = deserialize_project(std::string(kElevenMembers) + ", " + c.extra + "}");
    ASSERT_EQ(p.has_value(), c.ok) << c.extra << (p ? "" : " -> " + p.error().message());
    if (p && c.check) c.check(*p);
  }
  // A settings record that lacks a member, and a project that lacks a required member, fail.
  const std::string eleven = kElevenMembers;
  EXPECT_FALSE(deserialize_project(
      replaced(eleven, R"("zoom": {"auto": true, "default_level": 1.8, "speed": "Normal"})",
               R"("zoom": {})") +
      "}"));
  EXPECT_FALSE(deserialize_project(replaced(eleven, R"(, "fps": 60)", "") + "}"));
  EXPECT_FALSE(deserialize_project(replaced(eleven, R"("name": "Essai", )", "") + "}"));
  EXPECT_FALSE(deserialize_project(replaced(eleven, R"("aspect": "Wide",)", "") + "}"));
}

TEST(JsonDocuments, LookRecords) {
  auto style = deserialize_style(
      R"({"background": {"Gradient": 12}, "padding": 0, "radius": 0, "shadow": 0, "inset": true, "overlay": null})");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->background, Background{BackgroundGradient{12}});
  std::string text;
  serialize_style_pretty(text, *style);
  EXPECT_NE(text.find("\"Gradient\": 12"), std::string::npos);

  EXPECT_FALSE(deserialize_mockup(R"({"kind": "None", "dark": false})"));
  EXPECT_FALSE(deserialize_camera_style(
      R"({"layout": "Overlay", "size": 0.2, "shape": "Circle", "corner": "TopLeft", "avoid_cursor": true})"));
  EXPECT_FALSE(deserialize_cursor_style(
      R"({"theme": "Dot", "size": 1, "smoothing": "Off", "click_effect": "None", "hide_idle": false})"));
  EXPECT_FALSE(deserialize_overlay(R"({"path": "/a.png", "corner": "TopLeft", "size": 0.1})"));
  EXPECT_FALSE(deserialize_preset(R"({"name": "x", "style": {"background": {"Gradient": 0}, "padding": 0,
      "radius": 0, "shadow": 0, "inset": false}, "camera": {"layout": "Overlay", "size": 0.2, "shape": "Circle",
      "corner": "TopLeft", "mirror": true}})"));
}

TEST(JsonDocuments, RecordingMembers) {
  const std::string base =
      R"("source_kind": "Area", "source_name": "Zone", "capture_w": 1920, "capture_h": 1080,
      "duration": 5, "screen_offset": 0.1, "pauses": [[3, 4], [-1, 0]], "created": 1700000000)";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{" + base + "}", true},
      {"{" + base + R"(, "mic": null, "system": null, "camera": null, "unknown": [1])" + "}", true},
      {"{" + base + R"(, "camera": {"file": "camera.mp4", "offset": 0, "width": 640, "height": 360})" + "}",
       true},
      {"{" + base + R"(, "camera": {"file": "camera.mp4", "offset": 0, "height": 360})" + "}", false},
      {"{" + base + R"(, "crop": [0, 0, 16, 16, 16])" + "}", false},
      {"{" + base + R"(, "crop": [0, -2, 16, 16])" + "}", false},
      {"{" + base + R"(, "mic": {"file": "mic.wav", "offset": 0, "channels": 2})" + "}", false},
      {"{" + replaced(base, R"("pauses": [[3, 4], [-1, 0]], )", "") + "}", false},
      {"{" + replaced(base, R"(, "created": 1700000000)", "") + "}", false},
      {"{" + replaced(base, R"("screen_offset": 0.1, )", "") + "}", false},
      {"{" + replaced(base, R"([[3, 4], [-1, 0]])", "[]") + "}", true},
  };
  for (const auto& c : cases) {
    auto r = deserialize_recording(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text << (r ? "" : " -> " + r.error().message());
  }
  auto r = deserialize_recording("{" + base + R"(, "camera": {"file": "c.mp4", "offset": 0, "width": 64,
      "height": 36}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title_bar, 0u);
  EXPECT_EQ(r->camera->duration, 0.0);
  EXPECT_EQ(r->pauses, (std::vector<Pause>{{3.0, 4.0}, {-1.0, 0.0}}));

  auto events = deserialize_events(R"({"cursor": [], "clicks": []})");
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->keys.empty() && events->typing.empty());
  EXPECT_FALSE(deserialize_events(R"({"cursor": []})"));
}

TEST(JsonDocuments, ConfigMembers) {
  for (const char* empty : {"{}", "[]", " {} "}) {
    auto c = deserialize_config(empty);
    ASSERT_TRUE(c) << empty;
    EXPECT_EQ(*c, Config{});
  }
  const Config defaults;
  EXPECT_TRUE(defaults.mic_enabled && defaults.system_audio && defaults.countdown && defaults.auto_update);
  EXPECT_EQ(defaults.countdown_secs, 3u);
  EXPECT_EQ(defaults.capture_fps, 60u);
  EXPECT_EQ(defaults.zoom_level, 1.8f);
  EXPECT_EQ(defaults.caption_model, CaptionModel::Precise);
  EXPECT_EQ(defaults.encoder, Encoder::Auto);
  EXPECT_EQ(defaults.default_export, (ExportSettings{ExportFormat::Mp4, 1080, 60}));
  EXPECT_EQ(defaults.shortcuts, shortcuts_default());

  auto english = deserialize_config(R"({"language": "En"})");
  Config expected;
  expected.language = Language::En;
  EXPECT_EQ(*english, expected);

  auto shortcuts = deserialize_config(R"({"shortcuts": {"record": {"ctrl": false, "shift": false, "alt": true,
      "key": "F1"}}})");
  ASSERT_TRUE(shortcuts);
  expected = Config{};
  expected.shortcuts.record = {false, false, true, "F1"};
  EXPECT_EQ(*shortcuts, expected);

  EXPECT_FALSE(deserialize_config(R"({"shortcuts": {"record": {"ctrl": true, "shift": true, "key": "R"}}})"));
  EXPECT_FALSE(deserialize_config(R"({"countdown_secs": -1})"));
  EXPECT_FALSE(deserialize_config(R"({"countdown_secs": 2.5})"));
  EXPECT_FALSE(deserialize_config(R"({"language": "en"})"));

  auto zoom = deserialize_config(R"({"zoom_level": 2})");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->zoom_level, 2.0f);
  std::string text;
  ASSERT_TRUE(serialize_config_pretty(text, *zoom));
  EXPECT_NE(text.find("\"zoom_level\": 2.0,"), std::string::npos);

  auto preset = deserialize_config(R"({"last_preset": null})");
  EXPECT_FALSE(preset->last_preset);

  // A file of an earlier version, without the kept default folder: its folders read as they were written.
  auto earlier = deserialize_config(R"({"projects_dir": "/home/u/Projets", "exports_dir": "/home/u/Films"})");
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->projects_dir, std::filesystem::path("/home/u/Projets"));
  EXPECT_EQ(earlier->exports_dir, std::filesystem::path("/home/u/Films"));
  EXPECT_FALSE(earlier->kept_projects_dir);
}

TEST(JsonDocuments, CaptionStyleTextFollowsEveryMember) {
  const CaptionStyle base;
  std::string base_text, same_text;
  serialize_caption_style_compact(base_text, base);
  serialize_caption_style_compact(same_text, CaptionStyle(base));
  EXPECT_EQ(base_text, same_text);
  std::vector<std::function<void(CaptionStyle&)>> changes = {
      [](CaptionStyle& s) { s.show = false; },
      [](CaptionStyle& s) { s.size = 1.01f; },
      [](CaptionStyle& s) { s.language = "auto"; },
      [](CaptionStyle& s) { s.font = CaptionFont::Georgia; },
      [](CaptionStyle& s) { s.bold = true; },
      [](CaptionStyle& s) { s.uppercase = true; },
      [](CaptionStyle& s) { s.text_color[2] = 0; },
      [](CaptionStyle& s) { s.bg = CaptionBackground::None; },
      [](CaptionStyle& s) { s.bg_color[0] = 15; },
      [](CaptionStyle& s) { s.bg_opacity = 0.5f; },
      [](CaptionStyle& s) { s.position = CaptionPosition::Top; },
      [](CaptionStyle& s) { s.margin = 0.1f; },
      [](CaptionStyle& s) { s.width = 0.9f; },
      [](CaptionStyle& s) { s.animation = CaptionAnimation::Words; },
      [](CaptionStyle& s) { s.highlight[1] = 0; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    CaptionStyle changed = base;
    changes[i](changed);
    std::string text;
    serialize_caption_style_compact(text, changed);
    EXPECT_NE(text, base_text) << "member " << i;
  }
}

TEST(JsonDocuments, ChangeKeys) {
  Project p = rich_project();
  const std::string motion = motion_plan_key(p, false);
  const std::string audio = audio_key(p);
  EXPECT_EQ(motion.front(), '[');
  EXPECT_NE(motion.find(R"(},"Vertical",{"layout":"Split")"), std::string::npos) << motion;
  EXPECT_EQ(motion.substr(motion.size() - 7), ",false]");
  EXPECT_EQ(audio.substr(0, 38), R"([[{"start":0.4,"end":5.0,"speed":1.0},)");
  EXPECT_NE(motion_plan_key(p, true), motion);

  // What each key follows, and what it ignores.
  struct Change {
    std::function<void(Project&)> apply;
    bool motion, audio;
  } changes[] = {
      {[](Project& q) { q.zooms[0].follow = true; }, true, false},
      {[](Project& q) { q.cursor.size = 1.0f; }, true, false},
      {[](Project& q) { q.zoom.speed = ZoomSpeed::Fast; }, true, false},
      {[](Project& q) { q.aspect = Aspect::Square; }, true, false},
      {[](Project& q) { q.camera.mirror = true; }, true, false},
      {[](Project& q) { q.layouts.clear(); }, true, false},
      {[](Project& q) { q.clips[1].speed = 1.0f; }, false, true},
      {[](Project& q) { q.audio.mic_volume = 0.5f; }, false, true},
      {[](Project& q) { q.extra_audio[0].offset = 0.0; }, false, true},
      {[](Project& q) { q.speedups[0].end = 11.0; }, false, true},
      {[](Project& q) { q.name = "autre"; }, false, false},
      {[](Project& q) { q.captions.clear(); }, false, false},
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    Project q = p;
    changes[i].apply(q);
    EXPECT_EQ(motion_plan_key(q, false) != motion, changes[i].motion) << "change " << i;
    EXPECT_EQ(audio_key(q) != audio, changes[i].audio) << "change " << i;
  }
}

TEST(JsonDocuments, ProjectEquality) {
  const Project p = rich_project();
  Project copy = p;
  EXPECT_EQ(copy, p);
  copy.trim_top = 0;
  EXPECT_NE(copy, p);
  copy = p;
  copy.zooms[1].follow = false;
  EXPECT_NE(copy, p);
  copy = p;
  copy.name = "x";
  EXPECT_NE(copy, p);
  copy = p;
  copy.caption_style.show = false;  // the whole style counts here, not only its look
  EXPECT_NE(copy, p);
  copy = p;
  copy.audio.system_volume = -0.0f;  // numbers compare by value
  EXPECT_EQ(copy, p);
}

}  // namespace
}  // namespace vorlami
