// The font atlas: families in fall-back order, the glyphs that must come from a given font, the atlas size
// limit, the glyphs of other scripts added on demand, and the style. Built on the CPU with FreeType, no
// window needed.
#include <gtest/gtest.h>
#include <imgui_freetype.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "render/overlay_assets.hpp"
#include "ui/fonts.hpp"
#include "ui/harness.hpp"
#include "ui/icons.hpp"
#include "ui/ui_assets.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

// One font alone in an atlas of its own, at `px` pixels, for comparing glyphs.
class LoneFont {
 public:
  LoneFont(std::span<const std::uint8_t> data, float px, const ImWchar* ranges) {
    atlas_.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    font_ = atlas_.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                        px, &cfg, ranges);
    atlas_.Build();
  }
  const ImFontGlyph* glyph(ImWchar c) const { return font_->FindGlyphNoFallback(c); }

 private:
  ImFontAtlas atlas_;
  ImFont* font_ = nullptr;
};

// The same glyph drawing: advance, horizontal extent and height agree (a merged font's glyphs sit on the
// first font's baseline, so their vertical offset may differ).
bool same_glyph(const ImFontGlyph* a, const ImFontGlyph* b) {
  return a && b && a->AdvanceX == b->AdvanceX && a->X0 == b->X0 && a->X1 == b->X1 &&
         a->Y1 - a->Y0 == b->Y1 - b->Y0;
}

class Fonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness_ = new test::Harness(); }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  static test::Harness* harness_;
};
test::Harness* Fonts::harness_ = nullptr;

TEST_F(Fonts, AtlasFitsTheTextureLimit) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  EXPECT_LE(atlas.TexWidth, 4096);
  EXPECT_LE(atlas.TexHeight, 4096);
}

TEST_F(Fonts, GlyphsComeFromTheRightFont) {
  static const ImWchar latin[] = {0x20, 0x7E, 0};
  static const ImWchar ascii_and_icons[] = {0x20, 0x7E, 0xE000, 0xEE83, 0};
  const LoneFont inter(embedded_inter_fonts()[0].data, 13, latin);
  const LoneFont phosphor(phosphor_regular_data(), 13, ascii_and_icons);
  ASSERT_TRUE(phosphor.glyph('a')) << "Phosphor maps a-z to ligature glyphs; the test relies on it";

  const FontId text = font_id(0, 13);
  const FontId icons = font_family("icons", 14);
  const LoneFont inter14(embedded_inter_fonts()[0].data, 14, latin);
  // An icon written in a text family shows, from Phosphor.
  EXPECT_TRUE(same_glyph(text.font->FindGlyphNoFallback(0xE4E0), phosphor.glyph(0xE4E0)));
  // Letters of the text families and of the icon families come from Inter, never Phosphor's ligatures.
  for (ImWchar c : {ImWchar('A'), ImWchar('a'), ImWchar('-')}) {
    EXPECT_TRUE(same_glyph(text.font->FindGlyphNoFallback(c), inter.glyph(c))) << static_cast<char>(c);
    EXPECT_TRUE(same_glyph(icons.font->FindGlyphNoFallback(c), inter14.glyph(c))) << static_cast<char>(c);
    EXPECT_FALSE(same_glyph(text.font->FindGlyphNoFallback(c), phosphor.glyph(c))) << static_cast<char>(c);
  }
  // The arrow symbols Inter lacks are real glyphs (Symbola), not the fall-back box.
  for (ImWchar c = 0x23F4; c <= 0x23F7; ++c) {
    const ImFontGlyph* g = text.font->FindGlyphNoFallback(c);
    ASSERT_TRUE(g) << std::hex << c;
    EXPECT_GT(g->X1 - g->X0, 1.0f);
  }
  // The whole used private-use range is in the icon family, only the named icons in text families.
  EXPECT_TRUE(icons.font->FindGlyphNoFallback(0xE000 + 0x0));
  EXPECT_FALSE(text.font->FindGlyphNoFallback(0xE000));
  for (char32_t cp : named_icons)
    EXPECT_TRUE(text.font->FindGlyphNoFallback(static_cast<ImWchar>(cp))) << static_cast<unsigned>(cp);
  // Modifier and arrow symbols of the shortcut texts.
  for (ImWchar c : {ImWchar(0x21E7), ImWchar(0x2318), ImWchar(0x2212), ImWchar(0x2196)})
    EXPECT_TRUE(text.font->FindGlyphNoFallback(c)) << std::hex << c;
}

TEST_F(Fonts, FontIdPicksFamilyAndBakedSize) {
  EXPECT_EQ(font_id(0, 13).family, FontFamily::Proportional);
  EXPECT_EQ(font_id(1, 13).family, FontFamily::Medium);
  EXPECT_EQ(font_id(2, 13).family, FontFamily::Semibold);
  EXPECT_EQ(font_id(7, 13).family, FontFamily::Semibold);
  // A size between baked sizes draws the nearest larger baked one, scaled down.
  const FontId countdown = font_id(2, 25.3f);
  EXPECT_FLOAT_EQ(countdown.size, 25.3f);
  EXPECT_FLOAT_EQ(countdown.font->FontSize, 27.0f);
  EXPECT_FLOAT_EQ(font_id(0, 11.5f).font->FontSize, 11.5f);
  EXPECT_FLOAT_EQ(font_family("icons", 16).font->FontSize, 16.0f);
  // Beyond the largest baked size the largest one is scaled up.
  EXPECT_FLOAT_EQ(font_id(0, 64).font->FontSize, 27.0f);
}

TEST_F(Fonts, MeasuringAnEmptyTextGivesZeroWidth) {
  EXPECT_EQ(measure_text("", font_id(0, 13)).size.x, 0.0f);
  EXPECT_GT(measure_text("Vorlami", font_id(0, 13)).size.x, 20.0f);
}

// Hands what the texts asked for to the builder and waits until the atlas it builds is swapped in; false when
// the build brought no atlas (nothing new could be baked).
bool build_and_swap(GlyphBuilder& builder) {
  builder.request();
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < end) {
    if (builder.swap_in(ImGui::GetIO())) return true;
    if (!builder.busy()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "no atlas within two minutes";
  return false;
}

// A project name in four scripts: the Latin-only start-up atlas lacks all but its Latin letters; once the
// texts that drew it have asked for them and the atlas built meanwhile is swapped in, every code point is a
// real glyph of the fonts that drew it: Inter for Cyrillic, Greek, Romanian and Vietnamese, a system CJK font
// for the ideographs.
TEST(GlyphsOnDemand, ProjectNameInFourScriptsGetsEveryGlyph) {
  test::Harness harness;
  GlyphBuilder builder;
  const std::string name = "Отчёт Ωmega ș ạ 報告";
  std::vector<ImWchar> non_latin;
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = utf8_next(name, i);
    if (c >= 0x180) non_latin.push_back(static_cast<ImWchar>(c));
  }
  ASSERT_EQ(non_latin.size(), 10u);
  for (ImWchar c : non_latin) EXPECT_FALSE(font_id(0, 13).font->FindGlyphNoFallback(c)) << std::hex << c;

  auto draw = [&](Gui&) {
    draw_text(ImGui::GetWindowDrawList(), font_id(0, 13), ImVec2(0, 0), IM_COL32_WHITE, name);
    (void)measure_text(name, font_id(2, 20));
  };
  harness.frame(draw);
  ASSERT_TRUE(glyphs_pending());
  ImFontAtlas* const before = ImGui::GetIO().Fonts;
  ASSERT_TRUE(build_and_swap(builder));
  EXPECT_FALSE(glyphs_pending());
  EXPECT_NE(ImGui::GetIO().Fonts, before);
  EXPECT_EQ(ImGui::GetIO().FontDefault, font_id(0, 13).font);

  for (const FontId& f : {font_id(0, 13), font_id(2, 20)}) {
    for (ImWchar c : non_latin) {
      const ImFontGlyph* g = f.font->FindGlyphNoFallback(c);
      ASSERT_TRUE(g) << std::hex << c << " at " << f.size;
      EXPECT_TRUE(g->Visible) << std::hex << c;
      EXPECT_GT(g->X1 - g->X0, 1.0f) << std::hex << c;
    }
    // Ideographs are a full em wide: a system CJK face, not some narrow fall-back.
    EXPECT_GT(f.font->FindGlyphNoFallback(0x5831)->AdvanceX, 0.8f * f.font->FontSize);
  }
  // The rest of each block came with its first letter, for the fonts that drew the name only: Inter's
  // Cyrillic, and the system font's ideographs beside 告 (U+544A).
  EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(0x0416));   // Ж
  EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(0x543E));   // 吾
  EXPECT_FALSE(font_id(1, 13).font->FindGlyphNoFallback(0x0416));  // medium never drew it
  EXPECT_FALSE(font_id(0, 13).font->FindGlyphNoFallback(0x6587));  // nor an ideograph of another block
  EXPECT_LE(ImGui::GetIO().Fonts->TexWidth, 4096);
  EXPECT_LE(ImGui::GetIO().Fonts->TexHeight, 4096);

  // Drawn again, the name asks for nothing: no frame rebuilds the atlas once it has the glyphs.
  harness.frame(draw);
  EXPECT_FALSE(glyphs_pending());
  builder.request();
  EXPECT_FALSE(builder.busy());
}

// Letters asked for while a build runs wait for the next build, all of them in one; the atlas in use draws
// meanwhile and stays until the swap.
TEST(GlyphsOnDemand, LettersAskedDuringABuildComeWithTheNextOne) {
  test::Harness harness;
  GlyphBuilder builder;
  ImFontAtlas* const first = ImGui::GetIO().Fonts;
  note_text(font_id(0, 13).font, "Ж");
  builder.request();
  ASSERT_TRUE(builder.busy());
  // Asked for again while it is being built: not asked twice.
  note_text(font_id(0, 13).font, "Жук");
  note_text(font_id(0, 13).font, "Ω 한");
  note_text(font_id(2, 20).font, "ก");
  EXPECT_EQ(ImGui::GetIO().Fonts, first);
  EXPECT_FALSE(font_id(0, 13).font->FindGlyphNoFallback(0x0416));
  harness.frame([](Gui&) {});
  builder.request();  // merged into the next build, not queued

  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!builder.swap_in(ImGui::GetIO()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(0x0416));
  EXPECT_FALSE(font_id(0, 13).font->FindGlyphNoFallback(0x03A9));
  EXPECT_TRUE(glyphs_pending());

  ASSERT_TRUE(build_and_swap(builder));
  EXPECT_FALSE(glyphs_pending());
  for (ImWchar c : {ImWchar(0x03A9), ImWchar(0xD55C)})
    EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(c)) << std::hex << c;
  EXPECT_TRUE(font_id(2, 20).font->FindGlyphNoFallback(0x0E01));
  EXPECT_TRUE(font_id(2, 20).font->FindGlyphNoFallback(0x0E32));  // the rest of the Thai block
  EXPECT_FALSE(font_id(0, 13).font->FindGlyphNoFallback(0x0E01));
}

// Texts that must not make the atlas rebuild: ASCII, code points beyond ImGui's 16-bit characters, and a code
// point no font has once it has been looked for.
TEST(GlyphsOnDemand, WhatNoFontCanGiveIsAskedForOnce) {
  test::Harness harness;
  GlyphBuilder builder;
  const FontId body = font_id(0, 13);
  struct Case {
    const char* what;
    std::string text;
  };
  for (const Case& c : {Case{"ascii", "Vorlami 2024 ~ ?"}, Case{"beyond 16 bits", "\U0001F600 \U00020BB7"},
                        Case{"Latin baked at start", "Éloïse Œuvre Łódź"}}) {
    note_text(body.font, c.text);
    EXPECT_FALSE(glyphs_pending()) << c.what;
  }
  // U+0378 is unassigned: looked for once, then remembered; a letter noted with it still comes.
  note_text(body.font, "\u0378\u0416");
  ASSERT_TRUE(glyphs_pending());
  EXPECT_TRUE(build_and_swap(builder));
  EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(0x0416));
  EXPECT_FALSE(font_id(0, 13).font->FindGlyphNoFallback(0x0378));
  note_text(font_id(0, 13).font, "\u0378");
  EXPECT_FALSE(glyphs_pending());
  builder.request();
  EXPECT_FALSE(builder.busy());
}

TEST_F(Fonts, StyleOfTheProgram) {
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.ItemSpacing.x, 8);
  EXPECT_EQ(s.FramePadding.x, 12);
  EXPECT_EQ(s.FramePadding.y, 6);
  EXPECT_EQ(s.WindowRounding, 12);
  EXPECT_EQ(s.FrameRounding, 6);
  EXPECT_EQ(s.ScrollbarSize, 6);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Text]), IM_COL32(237, 238, 240, 255));
  // White 10 % given premultiplied as (26, 26, 26, 26) is straight white at alpha 26.
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Border]), IM_COL32(255, 255, 255, 26));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_TextSelectedBg]), IM_COL32(80, 155, 255, 89));
}

// ---- The start-up atlas kept in the cache folder.

// Everything drawing reads from an atlas: each font's metrics, glyph table and lookup tables, and the texture
// with its white pixel and line coordinates.
struct AtlasSnapshot {
  struct Font {
    std::vector<float> metrics;
    std::vector<unsigned> chars;
    std::vector<std::vector<float>> glyphs;
    std::vector<ImWchar> lookup;
    std::vector<float> advances;
    bool operator==(const Font&) const = default;
  };
  std::vector<Font> fonts;
  std::vector<float> uv;
  std::vector<unsigned char> rgba;
  bool operator==(const AtlasSnapshot&) const = default;
};

AtlasSnapshot snapshot_atlas() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  AtlasSnapshot s;
  for (const ImFont* f : atlas.Fonts) {
    AtlasSnapshot::Font& o = s.fonts.emplace_back();
    o.metrics = {f->FontSize,
                 f->Ascent,
                 f->Descent,
                 f->Scale,
                 f->FallbackAdvanceX,
                 static_cast<float>(f->MetricsTotalSurface),
                 static_cast<float>(f->ConfigDataCount),
                 f->ConfigData->SizePixels};
    o.chars = {f->FallbackChar, f->EllipsisChar, f->DotChar,
               f->FallbackGlyph != nullptr ? f->FallbackGlyph->Codepoint : 0u};
    for (const ImFontGlyph& g : f->Glyphs) {
      o.glyphs.push_back({static_cast<float>(g.Codepoint), static_cast<float>(g.Colored),
                          static_cast<float>(g.Visible), g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1,
                          g.V1});
    }
    o.lookup.assign(f->IndexLookup.begin(), f->IndexLookup.end());
    o.advances.assign(f->IndexAdvanceX.begin(), f->IndexAdvanceX.end());
  }
  s.uv = {atlas.TexUvWhitePixel.x, atlas.TexUvWhitePixel.y, atlas.TexUvScale.x, atlas.TexUvScale.y};
  for (const ImVec4& l : atlas.TexUvLines) s.uv.insert(s.uv.end(), {l.x, l.y, l.z, l.w});
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
  s.rgba.assign(pixels, pixels + static_cast<std::ptrdiff_t>(w) * h * 4);
  return s;
}

std::string cache_bytes() {
  auto bytes = read_file(*font_atlas_cache_path());
  return bytes ? *bytes : std::string();
}

TEST(FontAtlasCache, NextStartReadsTheSameAtlasAndStillTakesGlyphsOnDemand) {
  ASSERT_TRUE(font_atlas_cache_path());
  std::filesystem::remove(*font_atlas_cache_path());
  AtlasSnapshot built;
  {
    test::Harness harness;
    EXPECT_FALSE(font_atlas_from_cache());
    built = snapshot_atlas();
  }
  const std::string written = cache_bytes();
  ASSERT_FALSE(written.empty());

  test::Harness harness;
  GlyphBuilder builder;
  ASSERT_TRUE(font_atlas_from_cache());
  const AtlasSnapshot restored = snapshot_atlas();
  ASSERT_EQ(restored.fonts.size(), built.fonts.size());
  for (std::size_t i = 0; i < built.fonts.size(); ++i) EXPECT_TRUE(restored.fonts[i] == built.fonts[i]) << i;
  EXPECT_EQ(restored.uv, built.uv);
  EXPECT_TRUE(restored.rgba == built.rgba);

  // Glyphs on demand on a restored atlas: baked from the fonts, and the cache keeps the start-up atlas only.
  harness.frame([](Gui&) {
    draw_text(ImGui::GetWindowDrawList(), font_id(0, 13), ImVec2(0, 0), IM_COL32_WHITE, "Жук");
  });
  ASSERT_TRUE(build_and_swap(builder));
  EXPECT_FALSE(font_atlas_from_cache());
  EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(0x0416));
  EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(0x0041));
  EXPECT_EQ(cache_bytes(), written);
}

// A cache file that is not this build's atlas is ignored: the atlas is built again and the file replaced.
TEST(FontAtlasCache, DamagedOrForeignFileIsReplaced) {
  ASSERT_TRUE(font_atlas_cache_path());
  const std::filesystem::path path = *font_atlas_cache_path();
  std::string good = cache_bytes();
  if (good.empty()) {
    test::Harness harness;
    good = cache_bytes();
  }
  ASSERT_GT(good.size(), 4096u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  auto flipped = [&](std::size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x5A);
    return b;
  };
  // The header is 8 magic bytes, a 4-byte format, an 8-byte key, the payload size and its checksum.
  const Case cases[] = {
      {"truncated in the texture", good.substr(0, good.size() - 1000)},
      {"a texture byte changed", flipped(good.size() - 500)},
      {"another key (other fonts or scale)", flipped(14)},
      {"not an atlas", std::string(good.size(), 'x')},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_file_atomic(path, c.bytes)) << c.what;
    test::Harness harness;
    EXPECT_FALSE(font_atlas_from_cache()) << c.what;
    EXPECT_TRUE(font_id(0, 13).font->FindGlyphNoFallback(0x00E9)) << c.what;
    EXPECT_TRUE(cache_bytes() == good) << c.what;
  }
}

}  // namespace
}  // namespace vorlami
