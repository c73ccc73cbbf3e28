// SVG rasterising and the text tools: escaping, numbers, words, measuring, and the SVG features the overlay
// documents rely on (drop shadow filter, paint order, preserved spaces).
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "render/fonts.hpp"
#include "render/svg.hpp"

// fontconfig keeps its match caches (filled through pango) until the process ends, which LeakSanitizer
// reports at exit; nothing of ours is in them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace vorlami {
namespace {

struct Px {
  int r, g, b, a;
};

Px pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::size_t opaque_count(const std::vector<std::uint8_t>& rgba) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] != 0;
  return n;
}

std::string svg(int w, int h, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">" +
         body + "</svg>";
}

TEST(XmlEscape, WritesTheFourEntitiesAmpersandFirstAndKeepsApostrophes) {
  EXPECT_EQ(xml_escape("Tom & \"Jerry\" <b> it's"), "Tom &amp; &quot;Jerry&quot; &lt;b&gt; it's");
  EXPECT_EQ(xml_escape("&lt;"), "&amp;lt;");
  EXPECT_EQ(xml_escape("Été — 日本"), "Été — 日本");
}

TEST(XmlEscape, DropsCharactersXmlCannotHold) {
  EXPECT_EQ(xml_escape(std::string("a\x01"
                                   "b\x1F"
                                   "c\x7F") +
                       "\t\n\r"),
            "abc\x7F\t\n\r");
  EXPECT_EQ(xml_escape("x\xEF\xBF\xBEy\xEF\xBF\xBFz"), "xyz");
  EXPECT_EQ(xml_escape("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
}

TEST(SvgNumber, IsTheShortestPlainDecimalOfTheFloat) {
  EXPECT_EQ(svg_number(0.5f), "0.5");
  EXPECT_EQ(svg_number(100.0f), "100");
  EXPECT_EQ(svg_number(100000.0f), "100000");
  EXPECT_EQ(svg_number(0.1f), "0.1");
  EXPECT_EQ(svg_number(1.0f / 3.0f), "0.33333334");
  EXPECT_EQ(svg_number(-2.25f), "-2.25");
  EXPECT_EQ(svg_number(-0.0f), "0");
  EXPECT_EQ(svg_number(std::numeric_limits<float>::quiet_NaN()), "0");
  EXPECT_EQ(svg_number(std::numeric_limits<float>::infinity()), "0");
}

TEST(SplitWords, SplitsAtRunsOfUnicodeWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_words("  hello   world "), (V{"hello", "world"}));
  EXPECT_EQ(split_words("a\xC2\xA0"
                        "b\xE3\x80\x80"
                        "c\td\ne"),
            (V{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(split_words("\xC3\xA9t\xC3\xA9 x"), (V{"\xC3\xA9t\xC3\xA9", "x"}));
  EXPECT_TRUE(split_words(" \t\xE2\x80\x83 ").empty());
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \xC2\xA0 "));
  EXPECT_FALSE(is_blank(" . "));
  // An ill-formed byte is a character, never white space.
  EXPECT_EQ(split_words("a \xFF b"), (V{"a", "\xFF", "b"}));
}

TEST(RasterizeSvg, GivesPremultipliedRgbaRowsTopFirst) {
  // Top half opaque red, bottom half blue at half opacity, odd width to catch stride mistakes.
  const auto px =
      rasterize_svg(svg(7, 4,
                        "<rect width=\"7\" height=\"2\" fill=\"#FF0000\"/>"
                        "<rect y=\"2\" width=\"7\" height=\"2\" fill=\"#0000FF\" fill-opacity=\"0.5\"/>"),
                    7, 4);
  ASSERT_EQ(px.size(), 7u * 4 * 4);
  const Px top = pixel(px, 7, 6, 0);
  EXPECT_EQ(top.r, 255);
  EXPECT_EQ(top.g, 0);
  EXPECT_EQ(top.b, 0);
  EXPECT_EQ(top.a, 255);
  const Px bottom = pixel(px, 7, 3, 3);
  EXPECT_EQ(bottom.r, 0);
  EXPECT_NEAR(bottom.b, 128, 1);  // premultiplied: blue equals alpha
  EXPECT_NEAR(bottom.a, 128, 1);
}

TEST(RasterizeSvg, InvalidDocumentsGiveATransparentBitmap) {
  for (const std::string& bad : {std::string(""), std::string("not svg"), std::string("<svg"),
                                 svg(8, 8, "<rect width=\"8\" height=\"8\"/><unclosed>"),
                                 svg(8, 8, std::string("<text>a\x01</text>"))}) {
    const auto px = rasterize_svg(bad, 8, 8);
    ASSERT_EQ(px.size(), 8u * 8 * 4);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 0; })) << bad;
  }
}

TEST(RasterizeSvg, DrawsTheDocumentAtItsOwnSizeTimesTheScale) {
  const std::string doc = svg(4, 4, "<rect width=\"2\" height=\"2\" fill=\"#FFFFFF\"/>");
  // At scale 1 into a larger bitmap the document keeps its size (identity transform).
  const auto one = rasterize_svg(doc, 16, 16);
  EXPECT_EQ(pixel(one, 16, 1, 1).a, 255);
  EXPECT_EQ(pixel(one, 16, 3, 3).a, 0);
  // At scale 4 the same square covers 8 x 8 pixels.
  const auto four = rasterize_svg(doc, 16, 16, 4.0f);
  EXPECT_EQ(pixel(four, 16, 7, 7).a, 255);
  EXPECT_EQ(pixel(four, 16, 9, 9).a, 0);
}

TEST(RasterizeSvg, DrawsDropShadows) {
  // An opaque square with a shadow far below it: pixels in the shadow are dark and partly opaque.
  const std::string body =
      "<defs>" +
      drop_shadow_filter("s", {"-20%", "-40%", "140%", "300%"}, 0.0f, 12.0f, 1.0f, "#000000", 0.5f) +
      "</defs><rect x=\"4\" y=\"2\" width=\"12\" height=\"8\" fill=\"#FFFFFF\" filter=\"url(#s)\"/>";
  const auto px = rasterize_svg(svg(20, 30, body), 20, 30);
  const Px shape = pixel(px, 20, 10, 5);
  EXPECT_EQ(shape.a, 255);
  EXPECT_EQ(shape.r, 255);
  const Px shade = pixel(px, 20, 10, 18);
  EXPECT_NEAR(shade.a, 128, 8);
  EXPECT_EQ(shade.r, 0);
  EXPECT_EQ(pixel(px, 20, 10, 28).a, 0);
  // A coloured shadow keeps its colour (premultiplied: red equals alpha).
  const std::string red =
      "<defs>" +
      drop_shadow_filter("s", {"-20%", "-40%", "140%", "300%"}, 0.0f, 12.0f, 1.0f, "#FF0000", 1.0f) +
      "</defs><rect x=\"4\" y=\"2\" width=\"12\" height=\"8\" fill=\"#FFFFFF\" filter=\"url(#s)\"/>";
  const Px tinted = pixel(rasterize_svg(svg(20, 30, red), 20, 30), 20, 10, 18);
  EXPECT_GT(tinted.a, 200);
  EXPECT_EQ(tinted.r, tinted.a);
  EXPECT_EQ(tinted.g, 0);
}

TEST(RasterizeSvg, PaintOrderStrokeDrawsTheStrokeUnderTheFill) {
  // A wide red stroke around a white square: with paint-order stroke, the inside stays white.
  const auto shape = [](const char* order) {
    return svg(20, 20,
               std::string("<rect x=\"5\" y=\"5\" width=\"10\" height=\"10\" fill=\"#FFFFFF\" "
                           "stroke=\"#FF0000\" stroke-width=\"6\" paint-order=\"") +
                   order + "\"/>");
  };
  const auto stroke_first = rasterize_svg(shape("stroke"), 20, 20);
  const auto normal = rasterize_svg(shape("normal"), 20, 20);
  EXPECT_EQ(pixel(stroke_first, 20, 6, 10).g, 255);  // inside, near the edge: the fill wins
  EXPECT_EQ(pixel(normal, 20, 6, 10).g, 0);          // the stroke covers it
  EXPECT_EQ(pixel(stroke_first, 20, 3, 10).r, 255);  // outside: the stroke shows
}

TEST(RasterizeSvg, EveryThreadCanRasteriseAtOnce) {
  const std::string doc =
      svg(120, 40,
          "<text x=\"60\" y=\"28\" font-family=\"Inter\" font-weight=\"600\" font-size=\"20\" "
          "text-anchor=\"middle\" fill=\"#FFFFFF\">Bonjour</text>");
  const auto expected = rasterize_svg(doc, 120, 40);
  ASSERT_GT(opaque_count(expected), 100u);
  std::vector<std::vector<std::uint8_t>> results(4);
  {
    std::vector<std::jthread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = rasterize_svg(doc, 120, 40); });
  }
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(MeasureSvgText, BlankTextsMeasureByCharacterCount) {
  EXPECT_FLOAT_EQ(measure_svg_text("   ", "Inter", 600, 20.0f), 0.3f * 20.0f * 3.0f);
  EXPECT_FLOAT_EQ(measure_svg_text("", "Inter", 600, 20.0f), 0.0f);
  // Characters, not bytes: a no-break space is one character.
  EXPECT_FLOAT_EQ(measure_svg_text("\xC2\xA0 ", "Inter", 400, 10.0f), 0.3f * 10.0f * 2.0f);
}

TEST(MeasureSvgText, GrowsWithTextSizeAndWeight) {
  const float short_text = measure_svg_text("Hello", "Inter", 400, 20.0f);
  const float long_text = measure_svg_text("Hello world", "Inter", 400, 20.0f);
  const float bigger = measure_svg_text("Hello", "Inter", 400, 40.0f);
  const float bolder = measure_svg_text("Hello", "Inter", 600, 20.0f);
  EXPECT_GT(short_text, 20.0f);  // five letters of 20 px are wider than one em
  EXPECT_LT(short_text, 5 * 20.0f);
  EXPECT_GT(long_text, short_text * 1.8f);
  EXPECT_NEAR(bigger, 2.0f * short_text, 0.1f * short_text);
  EXPECT_GT(bolder, short_text);
  // Words separated by a space are wider than the same words run together.
  EXPECT_GT(measure_svg_text("ab cd", "Inter", 400, 20.0f), measure_svg_text("abcd", "Inter", 400, 20.0f));
  // Other families come from the system's fonts.
  EXPECT_GT(measure_svg_text("Hello", "DejaVu Sans Mono", 400, 20.0f), 20.0f);
}

TEST(MeasureSvgText, ControlCharactersDoNotBreakMeasuring) {
  EXPECT_NEAR(measure_svg_text("ab\x01"
                               "cd",
                               "Inter", 400, 20.0f),
              measure_svg_text("abcd", "Inter", 400, 20.0f), 0.01f);
}

TEST(Fonts, InterIsRegisteredFromTheProgramItself) {
  ASSERT_TRUE(ensure_overlay_fonts());
  font_warmup_thread();
  // The application font set holds the three embedded files, whatever the system has installed.
  FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
  ASSERT_NE(set, nullptr);
  std::vector<int> weights;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    int weight = 0;
    ASSERT_EQ(FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<const char*>(family), "Inter");
    ASSERT_EQ(FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight), FcResultMatch);
    weights.push_back(weight);
  }
  std::sort(weights.begin(), weights.end());
  EXPECT_EQ(weights, (std::vector<int>{FC_WEIGHT_REGULAR, FC_WEIGHT_MEDIUM, FC_WEIGHT_DEMIBOLD}));
  // The three weights of Inter lay out differently, which they only do when all three are found.
  const float regular = measure_svg_text("Mississippi", "Inter", 400, 40.0f);
  const float medium = measure_svg_text("Mississippi", "Inter", 500, 40.0f);
  const float semibold = measure_svg_text("Mississippi", "Inter", 600, 40.0f);
  EXPECT_LT(regular, medium);
  EXPECT_LT(medium, semibold);
}

}  // namespace
}  // namespace vorlami
