#include "ui/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cfloat>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "render/overlay_assets.hpp"
#include "ui/icons.hpp"
#include "ui/ui_assets.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

// Text ranges baked from Inter: Latin with Latin-1 and Extended-A, general punctuation, the euro sign,
// arrows, mathematical operators (the minus sign), miscellaneous technical (the modifier symbols) and
// geometric shapes. Code points Inter lacks are simply not baked.
constexpr std::array<ImWchar, 15> text_ranges{0x0020, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF,
                                              0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF, 0};
// Taken from Symbola: the arrow symbols of the arrow keys' shortcut texts, which Inter lacks.
constexpr std::array<ImWchar, 3> symbol_ranges{0x23F4, 0x23F7, 0};
constexpr std::array<ImWchar, 3> icon_ranges{static_cast<ImWchar>(icon_range_first),
                                             static_cast<ImWchar>(icon_range_last), 0};

// Each named icon as its own one-code-point range, for the text families.
const std::vector<ImWchar>& named_icon_ranges() {
  static const std::vector<ImWchar> ranges = [] {
    std::vector<ImWchar> r;
    for (char32_t cp : named_icons) {
      r.push_back(static_cast<ImWchar>(cp));
      r.push_back(static_cast<ImWchar>(cp));
    }
    r.push_back(0);
    return r;
  }();
  return ranges;
}

// The sizes the widgets and screens name; a size in between draws the nearest larger one scaled down (the
// countdown digit's 22 to 26.64 points from 27).
constexpr std::array<float, 8> text_sizes{11, 11.5f, 12, 13, 14, 16, 20, 27};
// Icon sizes: those named, and round(0.58 x side) of the usual icon buttons (24 to 40 points).
constexpr std::array<float, 6> icon_sizes{12, 14, 15, 16, 19, 23};
constexpr std::array<float, 3> icon_fill_sizes{14, 16, 20};
constexpr std::array<float, 1> mono_sizes{13};
// The largest side glyphs on demand may grow the atlas to: the side the start-up atlas already has.
constexpr int max_atlas_side = 4096;

struct Baked {
  float size;
  ImFont* font;
};

// A baked font: its family and the index of its size in baked_sizes(family).
using FontKey = std::pair<FontFamily, std::size_t>;

// What a baked font holds beyond its start-up ranges.
struct Extras {
  std::set<std::uint32_t> inter_blocks;             // code point >> 8
  std::map<std::size_t, std::set<ImWchar>> system;  // index in system_faces() -> code points
};

struct FontSet {
  std::array<std::vector<Baked>, 6> families;
  float pixels_per_point = 1;
  std::map<FontKey, Extras> extras;
  std::set<std::pair<FontKey, ImWchar>> pending;
  // Code points no font could give: never asked for again.
  std::set<ImWchar> unresolvable;
  // The ranges handed to the atlas live until the next build.
  std::deque<std::vector<ImWchar>> ranges;
};
FontSet& font_set() {
  static FontSet set;
  return set;
}

ImFont* add(ImGuiIO& io, std::span<const std::uint8_t> data, float pixels, const ImWchar* ranges, bool merge,
            int face_index = 0) {
  ImFontConfig cfg;
  // The data is static memory of the program: the atlas must not free it.
  cfg.FontDataOwnedByAtlas = false;
  cfg.MergeMode = merge;
  cfg.FontNo = face_index;
  return io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                        pixels, &cfg, ranges);
}

// The code points of Inter's character map (the Basic Multilingual Plane), read once with FreeType.
const std::bitset<0x10000>& inter_coverage() {
  static const std::bitset<0x10000> bits = [] {
    std::bitset<0x10000> b;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return b;
    const std::span<const std::uint8_t> data = embedded_inter_fonts()[0].data;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) == 0) {
      FT_UInt glyph_index = 0;
      for (FT_ULong c = FT_Get_First_Char(face, &glyph_index); glyph_index != 0;
           c = FT_Get_Next_Char(face, c, &glyph_index)) {
        if (c < b.size()) b.set(c);
      }
      FT_Done_Face(face);
    } else {
      log_warn("ui", "Inter's character map could not be read");
    }
    FT_Done_FreeType(library);
    return b;
  }();
  return bits;
}

// A system font file that gives code points no baked font has, read once and kept for the process: the atlas
// reads the data again at every build.
struct SystemFace {
  std::string file;
  int index = 0;
  std::vector<std::uint8_t> data;
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> charset{nullptr, &FcCharSetDestroy};
};
std::vector<SystemFace>& system_faces() {
  static std::vector<SystemFace> faces;
  return faces;
}

std::optional<std::vector<std::uint8_t>> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  return data;
}

// The face that gives `c`: one already read when it has it, else the first scalable font of fontconfig's
// sorted list for a sans-serif text with that character.
std::optional<std::size_t> system_face_for(char32_t c) {
  std::vector<SystemFace>& faces = system_faces();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (FcCharSetHasChar(faces[i].charset.get(), c)) return i;
  }
  if (!FcInit()) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, c);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  std::optional<std::size_t> found;
  for (int k = 0; sorted != nullptr && k < sorted->nfont && !found; ++k) {
    FcPattern* font = sorted->fonts[k];
    FcCharSet* charset = nullptr;
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse;
    int index = 0;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !FcCharSetHasChar(charset, c))
      continue;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    const char* path = reinterpret_cast<const char*>(file);
    std::optional<std::vector<std::uint8_t>> data = read_file(path);
    if (!data || data->empty()) {
      log_warn("ui", "the font file {} could not be read", path);
      continue;
    }
    log_debug("ui", "glyphs of U+{:04X} and its script from {} ({})", static_cast<std::uint32_t>(c), path,
              index);
    SystemFace& face = faces.emplace_back();
    face.file = path;
    face.index = index;
    face.data = std::move(*data);
    face.charset.reset(FcCharSetCopy(charset));
    found = faces.size() - 1;
  }
  if (sorted != nullptr) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return found;
}

// The baked font `font` is, among those that take glyphs on demand (ImGui's own monospace font does not).
std::optional<FontKey> key_of(const ImFont* font) {
  const FontSet& set = font_set();
  for (std::size_t f = 0; f < set.families.size(); ++f) {
    if (static_cast<FontFamily>(f) == FontFamily::Monospace) continue;
    for (std::size_t i = 0; i < set.families[f].size(); ++i) {
      if (set.families[f][i].font == font) return FontKey{static_cast<FontFamily>(f), i};
    }
  }
  return std::nullopt;
}

// The start-up ranges of a font followed by the Inter blocks it took on demand, kept for the build.
const ImWchar* ranges_with_blocks(std::span<const ImWchar> base, const Extras* extras) {
  if (extras == nullptr || extras->inter_blocks.empty()) return base.data();
  std::vector<ImWchar>& r = font_set().ranges.emplace_back(base.begin(), base.end() - 1);
  for (std::uint32_t block : extras->inter_blocks) {
    // Block 0 is baked from the start; a range starting at 0 would end the list.
    r.push_back(static_cast<ImWchar>(std::max<std::uint32_t>(block << 8, 0x20)));
    r.push_back(static_cast<ImWchar>((block << 8) | 0xFF));
  }
  r.push_back(0);
  return r.data();
}

// Merges the system faces' code points a font took on demand, after its own fonts (the last fall-backs).
void add_system_glyphs(ImGuiIO& io, float px, const Extras* extras) {
  if (extras == nullptr) return;
  for (const auto& [face_index, code_points] : extras->system) {
    const SystemFace& face = system_faces()[face_index];
    std::vector<ImWchar>& r = font_set().ranges.emplace_back();
    for (ImWchar c : code_points) {
      r.push_back(c);
      r.push_back(c);
    }
    r.push_back(0);
    add(io, face.data, px, r.data(), true, face.index);
  }
}

// Builds the atlas of every family at every baked size, with what each font took on demand.
bool build_atlas(ImGuiIO& io) {
  const auto inter = embedded_inter_fonts();
  const std::span<const std::uint8_t> phosphor = phosphor_regular_data();
  const std::span<const std::uint8_t> phosphor_fill = phosphor_fill_data();
  const std::span<const std::uint8_t> symbols = symbol_font_data();
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  FontSet& set = font_set();
  set.ranges.clear();
  for (auto& f : set.families) f.clear();
  const float pixels_per_point = set.pixels_per_point;
  auto extras_of = [&](FontFamily family, std::size_t index) -> const Extras* {
    const auto it = set.extras.find(FontKey{family, index});
    return it == set.extras.end() ? nullptr : &it->second;
  };

  auto family_index = [](FontFamily f) { return static_cast<std::size_t>(f); };
  const std::array<std::pair<FontFamily, std::span<const std::uint8_t>>, 3> text_families{{
      {FontFamily::Proportional, inter[0].data},
      {FontFamily::Medium, inter[1].data},
      {FontFamily::Semibold, inter[2].data},
  }};
  for (const auto& [family, face] : text_families) {
    for (std::size_t i = 0; i < text_sizes.size(); ++i) {
      const float size = text_sizes[i];
      const float px = size * pixels_per_point;
      const Extras* extras = extras_of(family, i);
      ImFont* font = add(io, face, px, ranges_with_blocks(text_ranges, extras), false);
      add(io, phosphor, px, named_icon_ranges().data(), true);
      add(io, symbols, px, symbol_ranges.data(), true);
      add_system_glyphs(io, px, extras);
      set.families[family_index(family)].push_back({size, font});
    }
  }
  const std::array<std::pair<FontFamily, std::span<const std::uint8_t>>, 2> icon_families{{
      {FontFamily::Icons, phosphor},
      {FontFamily::IconsFill, phosphor_fill},
  }};
  for (const auto& [family, face] : icon_families) {
    const std::span<const float> sizes = baked_sizes(family);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const float px = sizes[i] * pixels_per_point;
      const Extras* extras = extras_of(family, i);
      ImFont* font = add(io, face, px, icon_ranges.data(), false);
      add(io, inter[0].data, px, ranges_with_blocks(text_ranges, extras), true);
      add(io, symbols, px, symbol_ranges.data(), true);
      add_system_glyphs(io, px, extras);
      set.families[family_index(family)].push_back({sizes[i], font});
    }
  }
  {
    ImFontConfig cfg;
    cfg.SizePixels = 13 * pixels_per_point;
    set.families[family_index(FontFamily::Monospace)].push_back({13, atlas.AddFontDefault(&cfg)});
  }
  if (!atlas.Build()) {
    log_error("ui", "the font atlas could not be built");
    return false;
  }
  log_debug("ui", "font atlas {} x {}", atlas.TexWidth, atlas.TexHeight);
  // Fonts are baked in pixels while layout is in points.
  io.FontGlobalScale = 1.0f / pixels_per_point;
  io.FontDefault = font_of(FontFamily::Proportional, 13).font;
  return true;
}

}  // namespace

std::span<const float> baked_sizes(FontFamily family) {
  switch (family) {
    case FontFamily::Icons:
      return icon_sizes;
    case FontFamily::IconsFill:
      return icon_fill_sizes;
    case FontFamily::Monospace:
      return mono_sizes;
    default:
      return text_sizes;
  }
}

bool install_fonts(ImGuiIO& io, float pixels_per_point) {
  FontSet& set = font_set();
  set.pixels_per_point = pixels_per_point;
  set.extras.clear();
  set.pending.clear();
  set.unresolvable.clear();
  return build_atlas(io);
}

void note_text(const ImFont* font, std::string_view text) {
  if (font == nullptr ||
      std::all_of(text.begin(), text.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
    return;
  FontSet& set = font_set();
  std::optional<FontKey> key;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = utf8_next(text, i);
    // Beyond 16 bits ImGui draws the fall-back glyph whatever the atlas holds; surrogates are no characters.
    if (c < 0x80 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    const auto w = static_cast<ImWchar>(c);
    if (font->FindGlyphNoFallback(w) != nullptr || set.unresolvable.contains(w)) continue;
    if (!key) key = key_of(font);
    if (!key) return;  // a font that takes no glyphs on demand
    set.pending.emplace(*key, w);
  }
}

bool glyphs_pending() {
  return !font_set().pending.empty();
}

bool add_missing_glyphs(ImGuiIO& io) {
  FontSet& set = font_set();
  if (set.pending.empty()) return false;
  const std::set<std::pair<FontKey, ImWchar>> pending = std::exchange(set.pending, {});
  const std::map<FontKey, Extras> before = set.extras;
  bool added = false;
  for (const auto& [key, c] : pending) {
    Extras& extras = set.extras[key];
    if (inter_coverage().test(c)) {
      added = extras.inter_blocks.insert(static_cast<std::uint32_t>(c) >> 8).second || added;
    } else if (const std::optional<std::size_t> face = system_face_for(c)) {
      added = extras.system[*face].insert(c).second || added;
    } else {
      log_info("ui", "no installed font has U+{:04X}", static_cast<unsigned>(c));
      set.unresolvable.insert(c);
    }
  }
  if (!added) {
    // Asked for before and still missing: nothing more can give them.
    for (const auto& [key, c] : pending) set.unresolvable.insert(c);
    return false;
  }
  if (!build_atlas(io) || io.Fonts->TexWidth > max_atlas_side || io.Fonts->TexHeight > max_atlas_side) {
    // Keep the interface readable without the new glyphs rather than without any text.
    log_warn("ui", "the font atlas cannot take {} more glyphs", pending.size());
    set.extras = before;
    for (const auto& [key, c] : pending) set.unresolvable.insert(c);
    build_atlas(io);
    return true;
  }
  // A font that promised a glyph and baked none (a broken file) must not make every frame rebuild.
  for (const auto& [key, c] : pending) {
    const std::vector<Baked>& baked = set.families[static_cast<std::size_t>(key.first)];
    if (key.second < baked.size() && baked[key.second].font->FindGlyphNoFallback(c) == nullptr)
      set.unresolvable.insert(c);
  }
  return true;
}

FontId font_of(FontFamily family, float size) {
  const auto& baked = font_set().families[static_cast<std::size_t>(family)];
  if (baked.empty()) return FontId{ImGui::GetFont(), size, family};
  for (const Baked& b : baked) {
    if (b.size >= size - 0.001f) return FontId{b.font, size, family};
  }
  return FontId{baked.back().font, size, family};
}

FontId font_id(int weight, float size) {
  if (weight == 0) return font_of(FontFamily::Proportional, size);
  if (weight == 1) return font_of(FontFamily::Medium, size);
  return font_of(FontFamily::Semibold, size);
}

FontId font_family(std::string_view name, float size) {
  if (name == "medium") return font_of(FontFamily::Medium, size);
  if (name == "semibold") return font_of(FontFamily::Semibold, size);
  if (name == "icons") return font_of(FontFamily::Icons, size);
  if (name == "icons-fill") return font_of(FontFamily::IconsFill, size);
  if (name == "monospace") return font_of(FontFamily::Monospace, size);
  return font_of(FontFamily::Proportional, size);
}

void draw_text(ImDrawList* painter, const FontId& font, ImVec2 pos, ImU32 colour, std::string_view text,
               float wrap_width, const ImVec4* clip) {
  if (text.empty()) return;
  note_text(font.font, text);
  painter->AddText(font.font, font.size, pos, colour, text.data(), text.data() + text.size(), wrap_width,
                   clip);
}

std::string glyph(char32_t code_point) {
  char buf[5];
  return std::string(ImTextCharToUtf8(buf, static_cast<unsigned int>(code_point)));
}

void apply_app_style(ImGuiStyle& style) {
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  style.ItemSpacing = ImVec2(8, 8);
  style.FramePadding = ImVec2(12, 6);
  style.WindowPadding = ImVec2(12, 12);
  style.WindowMinSize = ImVec2(28, 28);
  style.PopupRounding = 12;
  style.WindowRounding = 12;
  style.ChildRounding = 6;
  style.FrameRounding = 6;
  style.GrabRounding = 6;
  style.TabRounding = 6;
  style.ScrollbarRounding = 6;
  style.ScrollbarSize = 6;
  style.GrabMinSize = 10;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FrameBorderSize = 1;
  style.DisplaySafeAreaPadding = ImVec2(5, 5);
  style.CellPadding = ImVec2(5, 5);

  auto rgb = [](int r, int g, int b, int a = 255) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                  static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f);
  };
  ImVec4* c = style.Colors;
  const ImVec4 text = rgb(237, 238, 240);
  const ImVec4 accent = rgb(79, 155, 255);
  c[ImGuiCol_Text] = text;
  c[ImGuiCol_TextDisabled] = rgb(162, 165, 172);
  c[ImGuiCol_WindowBg] = rgb(23, 24, 27);
  c[ImGuiCol_ChildBg] = rgb(17, 18, 20, 0);
  c[ImGuiCol_PopupBg] = rgb(23, 24, 27);
  // Translucent whites, written premultiplied where they are given (26, 26, 26, 26), are straight here.
  c[ImGuiCol_Border] = rgb(255, 255, 255, 26);
  c[ImGuiCol_BorderShadow] = rgb(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = rgb(30, 32, 35);
  c[ImGuiCol_FrameBgHovered] = rgb(38, 40, 44);
  c[ImGuiCol_FrameBgActive] = rgb(47, 49, 54);
  c[ImGuiCol_TitleBg] = rgb(23, 24, 27);
  c[ImGuiCol_TitleBgActive] = rgb(23, 24, 27);
  c[ImGuiCol_TitleBgCollapsed] = rgb(23, 24, 27);
  c[ImGuiCol_MenuBarBg] = rgb(23, 24, 27);
  c[ImGuiCol_ScrollbarBg] = rgb(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = rgb(255, 255, 255, 41);
  c[ImGuiCol_ScrollbarGrabHovered] = rgb(255, 255, 255, 64);
  c[ImGuiCol_ScrollbarGrabActive] = rgb(255, 255, 255, 90);
  c[ImGuiCol_CheckMark] = accent;
  c[ImGuiCol_SliderGrab] = rgb(244, 245, 246);
  c[ImGuiCol_SliderGrabActive] = rgb(244, 245, 246);
  c[ImGuiCol_Button] = rgb(30, 32, 35);
  c[ImGuiCol_ButtonHovered] = rgb(38, 40, 44);
  c[ImGuiCol_ButtonActive] = rgb(47, 49, 54);
  c[ImGuiCol_Header] = rgb(38, 40, 44);
  c[ImGuiCol_HeaderHovered] = rgb(38, 40, 44);
  c[ImGuiCol_HeaderActive] = rgb(47, 49, 54);
  c[ImGuiCol_Separator] = rgb(255, 255, 255, 15);
  c[ImGuiCol_TextSelectedBg] = rgb(80, 155, 255, 89);
  c[ImGuiCol_NavHighlight] = accent;
  c[ImGuiCol_ModalWindowDimBg] = rgb(0, 0, 0, 115);
  c[ImGuiCol_TableHeaderBg] = rgb(30, 32, 35);
  c[ImGuiCol_TableRowBgAlt] = rgb(30, 32, 35);
}

}  // namespace vorlami
