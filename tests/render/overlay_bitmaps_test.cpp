// Window frame, typed-key bubble and subtitle: sizes, keys that spare redraws, timing, wrapping, animations
// and placement. Bitmaps go to a counting sink instead of a GPU.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/fonts.hpp"
#include "render/overlay.hpp"
#include "render/svg.hpp"

namespace vorlami {
namespace {

struct Upload {
  std::size_t slot;
  std::uint32_t width, height;
  std::vector<std::uint8_t> rgba;
};

struct Sink {
  std::vector<Upload> uploads;
  BitmapSink fn() {
    return [this](std::size_t slot, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) {
      uploads.push_back({slot, w, h, {rgba.begin(), rgba.end()}});
    };
  }
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::size_t opaque_pixels(const std::vector<std::uint8_t>& rgba) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] > 0;
  return n;
}

CompositorUniforms chrome_uniforms(float window_width, float bar_height) {
  CompositorUniforms u;
  u.out_size = {1920, 1080, 0, 0};
  u.chrome = {1.0f, window_width, bar_height, 0.0f};
  return u;
}

// ---------------------------------------------------------------------------------------------------------
// Window frame

TEST(WindowChrome, BitmapSizeFollowsTheWindowAtTwiceItsPixels) {
  struct Case {
    float width, bar;
    std::uint32_t k, f;
  };
  const Case cases[] = {
      {1920, 50, 3840, 100},       // a 1920-pixel window with a 50-pixel bar
      {20, 50, 64, 100},           // narrow windows still get 64
      {4000, 50, 4096, 100},       // at most 4096
      {2048, 50, 4096, 100},       // exactly 4096
      {1000.3f, 10.3f, 2016, 22},  // 2000.6 rounds to 2001, raised to 2016; 20.6 to 21, raised to 22
      {960.25f, 3, 1936, 8},       // 1920.5 rounds half away from zero to 1921; bars of at least 8
      {960, 500, 1920, 800},       // bars of at most 800
      {-5, -1, 64, 8},
  };
  for (const Case& c : cases) {
    const auto [k, f] = window_chrome_size(chrome_uniforms(c.width, c.bar));
    EXPECT_EQ(k, c.k) << c.width;
    EXPECT_EQ(f, c.f) << c.bar;
  }
}

TEST(WindowChrome, RedrawsOnlyWhenItsKeyChanges) {
  Style style;
  style.mockup = {MockupKind::MacOS, false, "Notes"};
  Sink sink;
  std::string key;
  update_window_chrome(key, sink.fn(), style, chrome_uniforms(1920, 50));
  ASSERT_EQ(sink.uploads.size(), 1u);
  EXPECT_EQ(sink.uploads[0].slot, slot_chrome);
  EXPECT_EQ(sink.uploads[0].width, 3840u);
  EXPECT_EQ(sink.uploads[0].height, 100u);
  EXPECT_EQ(sink.uploads[0].rgba.size(), 3840u * 100 * 4);
  EXPECT_EQ(key, "MacOSfalseNotes3840x100");
  // Same inputs: nothing is drawn or uploaded.
  update_window_chrome(key, sink.fn(), style, chrome_uniforms(1920, 50));
  update_window_chrome(key, sink.fn(), style, chrome_uniforms(1920.2f, 50.1f));  // same bitmap size
  EXPECT_EQ(sink.uploads.size(), 1u);
  // Theme, title, kind or size change: drawn again.
  style.mockup.dark = true;
  update_window_chrome(key, sink.fn(), style, chrome_uniforms(1920, 50));
  style.mockup.title = "Notes 2";
  update_window_chrome(key, sink.fn(), style, chrome_uniforms(1920, 50));
  style.mockup.kind = MockupKind::Browser;
  update_window_chrome(key, sink.fn(), style, chrome_uniforms(1920, 50));
  update_window_chrome(key, sink.fn(), style, chrome_uniforms(1000, 50));
  EXPECT_EQ(sink.uploads.size(), 5u);
  EXPECT_EQ(key, "BrowsertrueNotes 22000x100");
  // No frame in the uniforms: nothing happens.
  CompositorUniforms none = chrome_uniforms(500, 20);
  none.chrome[0] = 0.0f;
  update_window_chrome(key, sink.fn(), style, none);
  EXPECT_EQ(sink.uploads.size(), 5u);
}

TEST(WindowChrome, TitleIsTrimmedAndEscaped) {
  const std::string doc =
      window_chrome_svg({MockupKind::MacOS, false, "  Tom & \"Jerry\" <it's>  "}, 640, 60);
  EXPECT_NE(doc.find(">Tom &amp; &quot;Jerry&quot; &lt;it's&gt;</text>"), std::string::npos) << doc;
}

// Colours at a point of a drawn frame bitmap.
std::array<int, 4> at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                      std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

TEST(WindowChrome, EachKindDrawsItsBarInItsTheme) {
  const std::uint32_t k = 1280, f = 60;
  struct Case {
    MockupKind kind;
    bool dark;
    std::array<int, 4> bar;
  };
  for (const Case& c : {Case{MockupKind::MacOS, false, {237, 237, 237, 255}},
                        Case{MockupKind::MacOS, true, {43, 43, 46, 255}},
                        Case{MockupKind::Browser, false, {237, 237, 237, 255}},
                        Case{MockupKind::Windows, true, {43, 43, 46, 255}}}) {
    const Mockup mockup{c.kind, c.dark, "Title"};
    const auto rgba = rasterize_svg(window_chrome_svg(mockup, k, f), k, f);
    EXPECT_EQ(at(rgba, k, k / 4 + 100, 5), c.bar);  // plain bar
    // Separator line along the bottom.
    const auto separator = at(rgba, k, 700, f - 1);
    EXPECT_EQ(separator[0], c.dark ? 0x1C : 0xD4);
    if (c.kind != MockupKind::Windows) {
      const auto red =
          at(rgba, k, static_cast<std::uint32_t>(0.8f * f), f / 2);  // first of the three circles
      EXPECT_EQ(red, (std::array<int, 4>{0xFF, 0x5F, 0x57, 255}));
    } else {
      const auto app = at(rgba, k, static_cast<std::uint32_t>(0.65f * f), f / 2);  // the application square
      EXPECT_EQ(app, (std::array<int, 4>{0x4F, 0x9B, 0xFF, 255}));
    }
    if (c.kind == MockupKind::Browser) {
      EXPECT_EQ(at(rgba, k, k / 2 + 200, f / 2), (std::array<int, 4>{255, 255, 255, 255}));  // address field
    }
    // The title is drawn: text-coloured pixels around the title's place.
    const int text = c.dark ? 0xD6 : 0x4A;
    std::size_t text_pixels = 0;
    const std::uint32_t x0 =
        c.kind == MockupKind::Windows ? static_cast<std::uint32_t>(1.1f * f) : k / 2 - 100;
    for (std::uint32_t y = 0; y < f; ++y)
      for (std::uint32_t x = x0; x < x0 + 200; ++x) text_pixels += std::abs(at(rgba, k, x, y)[0] - text) < 12;
    EXPECT_GT(text_pixels, 40u);
  }
}

TEST(WindowChrome, ControlCharactersInTheTitleDoNotLoseTheFrame) {
  const std::uint32_t k = 640, f = 60;
  const auto clean = rasterize_svg(window_chrome_svg({MockupKind::MacOS, false, "Report"}, k, f), k, f);
  const auto with_control =
      rasterize_svg(window_chrome_svg({MockupKind::MacOS, false, std::string("Re\x01port\x1B")}, k, f), k, f);
  EXPECT_EQ(opaque_pixels(with_control), static_cast<std::size_t>(k) * f);
  EXPECT_EQ(with_control, clean);
}

// ---------------------------------------------------------------------------------------------------------
// Typed-key bubble

TEST(KeyBubble, LoneShortcutShowsFor1_4SecondsWithFades) {
  const std::vector<KeyPress> keys{{10.0, "Ctrl S"}};
  struct Case {
    double t;
    std::optional<float> opacity;
  };
  const Case cases[] = {{9.99, std::nullopt}, {10.0, 0.0f},  {10.09, 0.5f},    {10.18, 1.0f},
                        {10.7, 1.0f},         {11.31, 0.5f}, {11.39, 0.0556f}, {11.41, std::nullopt}};
  for (const Case& c : cases) {
    const auto state = key_bubble_at(keys, c.t);
    ASSERT_EQ(state.has_value(), c.opacity.has_value()) << c.t;
    if (state) {
      EXPECT_NEAR(state->opacity, *c.opacity, 1e-4) << c.t;
    }
  }
}

TEST(KeyBubble, ShortcutsCloseTogetherFollowEachOtherWithoutFading) {
  const std::vector<KeyPress> keys{{10.0, "Ctrl C"}, {11.0, "Ctrl V"}, {13.0, "Ctrl Z"}};
  const auto first_late = key_bubble_at(keys, 10.99);  // shown for the whole 1.0 s, no fade-out
  ASSERT_TRUE(first_late);
  EXPECT_EQ(first_late->index, 0u);
  EXPECT_FLOAT_EQ(first_late->opacity, 1.0f);
  EXPECT_NEAR(key_bubble_at(keys, 10.09)->opacity, 0.5f, 1e-4);  // the first still fades in
  const auto second = key_bubble_at(keys, 11.0);                 // no fade-in
  ASSERT_TRUE(second);
  EXPECT_EQ(second->index, 1u);
  EXPECT_FLOAT_EQ(second->opacity, 1.0f);
  EXPECT_NEAR(key_bubble_at(keys, 12.31)->opacity, 0.5f, 1e-4);  // next key 2 s later: fades out
  EXPECT_FALSE(key_bubble_at(keys, 12.5));
  EXPECT_NEAR(key_bubble_at(keys, 13.09)->opacity, 0.5f, 1e-4);  // 2 s after the previous: fades in
  EXPECT_FALSE(key_bubble_at({}, 1.0));
}

TEST(KeyBubble, OneCapPerPieceAndTheBubbleOf1080pIs65High) {
  const float size = 1080.0f * 0.06f;  // keys size 1.0 on 1920 x 1080
  const SvgBitmap bubble = key_bubble_svg("Ctrl Shift A", size);
  EXPECT_EQ(bubble.height, 67u);  // h = 65 plus the border
  EXPECT_EQ(count(bubble.svg, "<rect"), 4u);
  EXPECT_EQ(count(bubble.svg, "<text"), 3u);
  const float h = 65, p = 0.16f * h, c = h - 2 * p, g = 0.36f * h;
  const std::vector<std::string> pieces{"Ctrl", "Shift", "A"};
  const std::vector<float> widths = key_cap_widths(pieces, g, c);
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_FLOAT_EQ(widths[2], std::max(measure_svg_text("A", "Inter", 600, g) + 1.1f * g, c));
  EXPECT_GT(widths[1], widths[0]);  // "Shift" is wider than "Ctrl"
  const float total = 2 * p + widths[0] + widths[1] + widths[2] + 0.2f * h;
  EXPECT_EQ(bubble.width, static_cast<std::uint32_t>(std::ceil(total)) + 2);
  const auto rgba = rasterize_svg(bubble.svg, bubble.width, bubble.height);
  EXPECT_GT(opaque_pixels(rgba), bubble.width * bubble.height / 2);
  // Small outputs keep a bubble of at least 16 px.
  EXPECT_EQ(key_bubble_svg("A", 3.0f).height, 18u);
}

TEST(KeyBubble, LabelsOfSpacesGiveEmptyCapsOfMinimumWidth) {
  const float h = 65, c = h - 2 * 0.16f * h;
  const std::vector<std::string> pieces{"", "", ""};
  for (float w : key_cap_widths(pieces, 0.36f * h, c)) EXPECT_FLOAT_EQ(w, c);
  const SvgBitmap bubble = key_bubble_svg("  ", 65.0f);
  EXPECT_EQ(count(bubble.svg, "<rect"), 4u);
  EXPECT_NE(key_bubble_svg("<&>", 65.0f).svg.find(">&lt;&amp;&gt;</text>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------
// Subtitles

TEST(CaptionFonts, EveryCaptionFamilyIsInstalled) {
  ensure_overlay_fonts();
  for (CaptionFont font : {CaptionFont::Inter, CaptionFont::SegoeUi, CaptionFont::Arial, CaptionFont::Georgia,
                           CaptionFont::Consolas, CaptionFont::Impact}) {
    const CaptionFace face = caption_face(font, false);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(std::string(face.family).c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(match, nullptr);
    FcChar8* family = nullptr;
    bool found = false;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      found = found || face.family == reinterpret_cast<const char*>(family);
    }
    EXPECT_TRUE(found) << face.family;
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  EXPECT_EQ(caption_face(CaptionFont::Inter, true).weight, 700);
  EXPECT_EQ(caption_face(CaptionFont::Arial, false).weight, 600);
  EXPECT_EQ(caption_face(CaptionFont::Impact, false).weight, 700);
}

TEST(WrapCaptionLines, FillsLinesUpToTheLimitAndNeverBreaksAWord) {
  const float s = 40.0f;
  const float limit = std::max(measure_svg_text("alpha beta", "Inter", 600, s),
                               measure_svg_text("gamma delta", "Inter", 600, s)) +
                      1.0f;
  ASSERT_GT(measure_svg_text("alpha beta gamma", "Inter", 600, s), limit);
  EXPECT_EQ(wrap_caption_lines("alpha beta gamma delta", limit, "Inter", 600, s),
            (std::vector<std::string>{"alpha beta", "gamma delta"}));
  EXPECT_EQ(wrap_caption_lines("  alpha \t beta\n", limit, "Inter", 600, s),
            (std::vector<std::string>{"alpha beta"}));
  EXPECT_EQ(wrap_caption_lines("a incomprehensibilities b", limit, "Inter", 600, s),
            (std::vector<std::string>{"a", "incomprehensibilities", "b"}));
  EXPECT_TRUE(wrap_caption_lines("   ", limit, "Inter", 600, s).empty());
}

class Captions : public ::testing::Test {
 protected:
  Project project;
  Recording recording;
  MotionPlan plan;
  FrameInputs inputs{{0, 0}, recording, project, plan};
  Sink sink;
  OverlayCache cache;

  Captions() {
    project.caption_style = CaptionStyle{};
    project.captions = {Caption{1, 10.0, 12.0, "Hello from Vorlami", {}}};
  }

  CompositorUniforms frame(double t, float w = 1920, float h = 1080) {
    CompositorUniforms u;
    u.out_size = {w, h, 0, 0};
    draw_overlay_bitmaps(cache, sink.fn(), inputs, u, t);
    return u;
  }
};

TEST_F(Captions, ChoosesTheFirstShownCaptionWithText) {
  project.captions = {Caption{1, 9.0, 11.0, " \t ", {}}, Caption{2, 10.0, 12.0, "second", {}},
                      Caption{3, 10.0, 12.0, "third", {}}};
  const auto state = caption_at(project, 10.5);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->caption->id, 2u);
  EXPECT_FALSE(caption_at(project, 12.0));  // the end is excluded
  EXPECT_FALSE(caption_at(project, 9.5));   // only the blank caption
  project.caption_style.show = false;
  EXPECT_FALSE(caption_at(project, 10.5));
}

TEST_F(Captions, FadeInAndOutOver0_12Seconds) {
  EXPECT_NEAR(caption_at(project, 10.0)->opacity, 0.0f, 1e-5);
  EXPECT_NEAR(caption_at(project, 10.06)->opacity, 0.5f, 1e-4);
  EXPECT_NEAR(caption_at(project, 11.0)->opacity, 1.0f, 1e-6);
  EXPECT_NEAR(caption_at(project, 11.94)->opacity, 0.5f, 1e-4);
  // A caption that starts with the first clip shows at once.
  project.clips = {Clip{9.98, 30.0, 1.0f}};
  EXPECT_FLOAT_EQ(caption_at(project, 10.0)->opacity, 1.0f);
  project.clips = {Clip{9.9, 30.0, 1.0f}};
  EXPECT_NEAR(caption_at(project, 10.0)->opacity, 0.0f, 1e-5);
}

TEST_F(Captions, WordsAndKaraokeFollowTheWordTimes) {
  project.captions[0].words = {10.5, 11.0, 11.5};
  project.caption_style.animation = CaptionAnimation::Words;
  EXPECT_EQ(caption_at(project, 10.2)->shown_words, 1u);  // before the first word time: the first word shows
  EXPECT_EQ(caption_at(project, 11.2)->shown_words, 2u);
  EXPECT_EQ(caption_at(project, 11.9)->shown_words, 3u);
  const auto words = caption_at(project, 11.2);
  const SvgBitmap doc = caption_svg(*words, project.caption_style, 1920, 1080);
  EXPECT_NE(
      doc.svg.find(
          "<tspan>Hello</tspan> <tspan>from</tspan> <tspan fill-opacity=\"0\" stroke-opacity=\"0\">Vorlami"
          "</tspan>"),
      std::string::npos)
      << doc.svg;

  project.caption_style.animation = CaptionAnimation::Karaoke;
  const auto karaoke = caption_at(project, 11.2);
  EXPECT_EQ(karaoke->shown_words, 3u);
  EXPECT_EQ(karaoke->highlighted, 1u);
  EXPECT_EQ(caption_at(project, 10.0)->highlighted, 0u);
  const SvgBitmap sung = caption_svg(*karaoke, project.caption_style, 1920, 1080);
  EXPECT_NE(sung.svg.find("<tspan>Hello</tspan> <tspan fill=\"#FFD60A\">from</tspan> <tspan>Vorlami</tspan>"),
            std::string::npos)
      << sung.svg;

  project.caption_style.animation = CaptionAnimation::Direct;
  const auto direct = caption_at(project, 11.2);
  EXPECT_EQ(direct->shown_words, 3u);
  EXPECT_FALSE(direct->highlighted);
}

TEST_F(Captions, LongCaptionsAreRewrappedWiderAndCutToThreeLines) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "word" + std::to_string(i % 10) + " ";
  project.captions[0].text = text;
  const CaptionStyle& style = project.caption_style;
  const float s = 1080 * 0.04f;
  const float limit = 1920 * style.width;
  const CaptionFace face = caption_face(style.font, style.bold);
  ASSERT_GT(wrap_caption_lines(text, limit, face.family, face.weight, s).size(), 3u);
  const auto wider = wrap_caption_lines(text, 1.3f * limit, face.family, face.weight, s);
  ASSERT_GT(wider.size(), 3u);
  const SvgBitmap doc = caption_svg(*caption_at(project, 11.0), style, 1920, 1080);
  EXPECT_EQ(count(doc.svg, "<text"), 3u);
  std::size_t words_kept = 0;
  for (int i = 0; i < 3; ++i) words_kept += split_words(wider[static_cast<std::size_t>(i)]).size();
  EXPECT_EQ(count(doc.svg, "<tspan"), words_kept);
  EXPECT_LT(words_kept, 50u);
  // Three lines of 1.3 s plus the box's vertical padding, and the 1-pixel border.
  EXPECT_EQ(doc.height, static_cast<std::uint32_t>(std::ceil(2 * 0.38f * s + 3 * 1.3f * s)) + 2);
  EXPECT_GT(doc.width, static_cast<std::uint32_t>(limit));  // wider than the first limit
}

TEST_F(Captions, DecorationsByBackgroundKind) {
  CaptionStyle& style = project.caption_style;
  const auto state = *caption_at(project, 11.0);
  style.bg = CaptionBackground::Box;
  const SvgBitmap box = caption_svg(state, style, 1920, 1080);
  EXPECT_NE(box.svg.find("fill=\"#0E0F11\" fill-opacity=\"0.78\""), std::string::npos) << box.svg;
  style.bg = CaptionBackground::Outline;
  const SvgBitmap outline = caption_svg(state, style, 1920, 1080);
  EXPECT_NE(outline.svg.find("paint-order=\"stroke\""), std::string::npos);
  EXPECT_LT(outline.width, box.width);  // less padding
  style.bg = CaptionBackground::Shadow;
  const SvgBitmap shadow = caption_svg(state, style, 1920, 1080);
  EXPECT_NE(shadow.svg.find("filter=\"url(#s)\""), std::string::npos);
  style.bg = CaptionBackground::None;
  const SvgBitmap none = caption_svg(state, style, 1920, 1080);
  EXPECT_EQ(none.svg.find("<rect"), std::string::npos);
  EXPECT_EQ(none.svg.find("filter"), std::string::npos);
  for (const SvgBitmap* doc : {&box, &outline, &shadow, &none}) {
    const auto rgba = rasterize_svg(doc->svg, doc->width, doc->height);
    EXPECT_GT(opaque_pixels(rgba), 500u) << doc->svg;
  }
  // The shadow and the outline reach beyond the bare letters.
  EXPECT_GT(opaque_pixels(rasterize_svg(shadow.svg, shadow.width, shadow.height)),
            opaque_pixels(rasterize_svg(none.svg, none.width, none.height)));
}

TEST_F(Captions, UppercaseIsFullUnicode) {
  project.captions[0].text = "straße été";
  project.caption_style.uppercase = true;
  const SvgBitmap doc = caption_svg(*caption_at(project, 11.0), project.caption_style, 1920, 1080);
  EXPECT_NE(doc.svg.find("<tspan>STRASSE</tspan> <tspan>ÉTÉ</tspan>"), std::string::npos) << doc.svg;
}

TEST_F(Captions, ControlCharactersDoNotHideTheSubtitle) {
  project.captions[0].text = std::string("Hello\x01 world\x1F");
  frame(11.0);
  ASSERT_EQ(sink.uploads.size(), 1u);
  EXPECT_GT(opaque_pixels(sink.uploads[0].rgba), 1000u);
}

TEST_F(Captions, DrawnOnceWhileOnlyTheOpacityChanges) {
  const CompositorUniforms a = frame(10.03);
  const CompositorUniforms b = frame(11.0);
  const CompositorUniforms c = frame(11.95);
  ASSERT_EQ(sink.uploads.size(), 1u);
  EXPECT_EQ(sink.uploads[0].slot, slot_caption);
  EXPECT_EQ(a.caprect, b.caprect);
  EXPECT_NEAR(a.txtp[1], 0.25f, 1e-4);
  EXPECT_FLOAT_EQ(b.txtp[1], 1.0f);
  EXPECT_NEAR(c.txtp[1], 5.0f / 12.0f, 1e-4);
  // Between captions the slot keeps its bitmap; rectangle and opacity are zero.
  const CompositorUniforms gap = frame(13.0);
  EXPECT_EQ(gap.caprect, Vec4{});
  EXPECT_EQ(gap.txtp, Vec4{});
  EXPECT_EQ(sink.uploads.size(), 1u);
  // A new style, text or output size draws again.
  project.caption_style.size = 1.2f;
  frame(11.0);
  project.captions[0].text = "Another line";
  frame(11.0);
  frame(11.0, 1280, 720);
  EXPECT_EQ(sink.uploads.size(), 4u);
}

TEST_F(Captions, PlacedByPositionAndMargin) {
  const float m = 1080;
  CaptionStyle& style = project.caption_style;
  const CompositorUniforms bottom = frame(11.0);
  const float w = cache.caption_width, h = cache.caption_height;
  EXPECT_EQ(sink.uploads[0].width, static_cast<std::uint32_t>(w));
  EXPECT_FLOAT_EQ(bottom.caprect[0], (1920 - w) / 2 / 1920);
  EXPECT_FLOAT_EQ(bottom.caprect[1], (1080 - 0.05f * m - h) / 1080);
  EXPECT_FLOAT_EQ(bottom.caprect[2], w / 1920);
  EXPECT_FLOAT_EQ(bottom.caprect[3], h / 1080);
  style.position = CaptionPosition::Top;
  style.margin = 0.9f;  // limited to 0.4
  EXPECT_FLOAT_EQ(frame(11.0).caprect[1], 0.4f * m / 1080);
  style.position = CaptionPosition::Middle;
  EXPECT_FLOAT_EQ(frame(11.0).caprect[1], (1080 - h) / 2 / 1080);
}

TEST_F(Captions, KeyBubbleSitsAboveABottomSubtitle) {
  project.effects.show_keys = true;
  plan.keys = {KeyPress{10.5, "Ctrl Shift S"}};
  const float m = 1080;
  const CompositorUniforms both = frame(11.0);
  ASSERT_EQ(sink.uploads.size(), 2u);
  EXPECT_EQ(sink.uploads[1].slot, slot_keys);
  EXPECT_EQ(sink.uploads[1].height, 67u);
  const float bubble_bottom = (both.keysrect[1] + both.keysrect[3]) * 1080;
  EXPECT_NEAR(bubble_bottom, both.caprect[1] * 1080 - 0.02f * m, 1e-3);
  EXPECT_NEAR(both.keysrect[0] + both.keysrect[2] / 2, 0.5f, 1e-6);  // centred
  EXPECT_FLOAT_EQ(both.txtp[0], 1.0f);
  // Without a bottom subtitle it sits 0.05 m above the bottom edge.
  project.caption_style.position = CaptionPosition::Top;
  const CompositorUniforms top = frame(11.0);
  EXPECT_NEAR((top.keysrect[1] + top.keysrect[3]) * 1080, 1080 - 0.05f * m, 1e-3);
  project.captions.clear();
  const CompositorUniforms alone = frame(11.0);
  EXPECT_NEAR((alone.keysrect[1] + alone.keysrect[3]) * 1080, 1080 - 0.05f * m, 1e-3);
  EXPECT_EQ(sink.uploads.size(), 3u);  // the bubble was drawn once; one caption redraw for Top
  // Keys hidden by the project: no bubble.
  project.effects.show_keys = false;
  EXPECT_EQ(frame(11.0).txtp[0], 0.0f);
}

TEST_F(Captions, KeyBubbleRedrawsForANewShortcutOrSize) {
  project.captions.clear();
  project.effects.show_keys = true;
  plan.keys = {KeyPress{10.0, "A"}, KeyPress{10.5, "B"}};
  frame(10.1);
  frame(10.3);
  EXPECT_EQ(sink.uploads.size(), 1u);
  frame(10.6);
  EXPECT_EQ(sink.uploads.size(), 2u);
  project.effects.keys_size = 1.5f;
  frame(10.7);
  EXPECT_EQ(sink.uploads.size(), 3u);
  EXPECT_EQ(cache.keys_key, "B|97.2");
}

}  // namespace
}  // namespace vorlami
