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
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "render/overlay_assets.hpp"
#include "ui/icons.hpp"
#include "ui/ui_assets.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"ui"};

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
using Families = std::array<std::vector<Baked>, 6>;

// What a baked font holds beyond its start-up ranges, by 256-code-point block (code point >> 8).
struct Extras {
  std::set<std::uint32_t> inter_blocks;
  std::map<std::size_t, std::set<std::uint32_t>> system_blocks;  // index in system_faces() -> blocks
  // Code points taken alone from a system font, when the atlas had no room for their whole block.
  std::map<std::size_t, std::set<ImWchar>> system_chars;
};

// An atlas and what it was built from: the fonts of each family, what each took on demand, and the ranges
// handed to it (they must live as long as the atlas).
struct AtlasContents {
  Families families;
  std::map<FontKey, Extras> extras;
  std::deque<std::vector<ImWchar>> ranges;
  // Read from the cache instead of rasterised.
  bool from_cache = false;
  // Had no room for a whole block of a system font: such fonts give the letters asked for alone.
  bool crowded = false;
};

using Request = std::pair<FontKey, ImWchar>;

// The state of the GUI thread: the atlas in use and the code points asked for.
struct FontSet {
  float pixels_per_point = 1;
  AtlasContents in_use;
  // Recorded by the texts, not handed to a build yet.
  std::set<Request> pending;
  // Handed to the build under way.
  std::set<Request> building;
  // Code points no font could give: never asked for again.
  std::set<ImWchar> unresolvable;
  // Counts the installs: a build started before the last one is thrown away.
  std::uint64_t generation = 0;
};
FontSet& font_set() {
  static FontSet set;
  return set;
}

ImFont* add(ImFontAtlas& atlas, std::span<const std::uint8_t> data, float pixels, const ImWchar* ranges,
            bool merge, int face_index = 0) {
  ImFontConfig cfg;
  cfg.MergeMode = merge;
  cfg.FontNo = face_index;
  // ImGui 1.86 copies data it does not own (some 45 MB over the families at every install); handed over as
  // owned it is kept by reference, and the flag is cleared at once because the data is the program's: the
  // atlas must not free it.
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()),
                                            static_cast<int>(data.size()), pixels, &cfg, ranges);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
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
      kLog.warn("Inter's character map could not be read");
    }
    FT_Done_FreeType(library);
    return b;
  }();
  return bits;
}

// A system font file that gives code points no baked font has, read once and kept for the process: the atlas
// reads the data again at every build. Only the glyph builder's thread reads and adds them, under
// system_faces_mutex (one builder's thread ends before the next one's starts, but the list outlives both).
struct SystemFace {
  std::string file;
  int index = 0;
  std::vector<std::uint8_t> data;
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> charset{nullptr, &FcCharSetDestroy};
};
std::deque<SystemFace>& system_faces() {
  static std::deque<SystemFace> faces;
  return faces;
}
std::mutex system_faces_mutex;

// Font files larger than this are not read: the largest packaged collections stay well under it.
constexpr std::size_t max_font_file_bytes = std::size_t{256} << 20;

// The face that gives `c`: one already read when it has it, else the first scalable font of fontconfig's
// sorted list for a sans-serif text with that character.
std::optional<std::size_t> system_face_for(char32_t c) {
  std::deque<SystemFace>& faces = system_faces();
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
    auto data = ::vorlami::read_file(path, max_font_file_bytes);
    if (!data || data->empty()) {
      kLog.warn("the font file {} could not be read{}", path, data ? "" : ": " + data.error().full());
      continue;
    }
    kLog.debug("glyphs of U+{:04X} and its script from {} ({})", static_cast<std::uint32_t>(c), path, index);
    SystemFace& face = faces.emplace_back();
    face.file = path;
    face.index = index;
    face.data.assign(data->begin(), data->end());
    face.charset.reset(FcCharSetCopy(charset));
    found = faces.size() - 1;
  }
  if (sorted != nullptr) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return found;
}

// The baked font `font` is, among those that take glyphs on demand (ImGui's own monospace font does not).
std::optional<FontKey> key_of(const ImFont* font) {
  const Families& families = font_set().in_use.families;
  for (std::size_t f = 0; f < families.size(); ++f) {
    if (static_cast<FontFamily>(f) == FontFamily::Monospace) continue;
    for (std::size_t i = 0; i < families[f].size(); ++i) {
      if (families[f][i].font == font) return FontKey{static_cast<FontFamily>(f), i};
    }
  }
  return std::nullopt;
}

// The start-up ranges of a font followed by the Inter blocks it took on demand, kept for the build.
const ImWchar* ranges_with_blocks(std::deque<std::vector<ImWchar>>& kept, std::span<const ImWchar> base,
                                  const Extras* extras) {
  if (extras == nullptr || extras->inter_blocks.empty()) return base.data();
  std::vector<ImWchar>& r = kept.emplace_back(base.begin(), base.end() - 1);
  for (std::uint32_t block : extras->inter_blocks) {
    // Block 0 is baked from the start; a range starting at 0 would end the list.
    r.push_back(static_cast<ImWchar>(std::max<std::uint32_t>(block << 8, 0x20)));
    r.push_back(static_cast<ImWchar>((block << 8) | 0xFF));
  }
  r.push_back(0);
  return r.data();
}

// Merges the system faces' blocks and code points a font took on demand, after its own fonts (the last
// fall-backs). A block's code points the face lacks are skipped by the build.
void add_system_glyphs(ImFontAtlas& atlas, std::deque<std::vector<ImWchar>>& kept, float px,
                       const Extras* extras) {
  if (extras == nullptr) return;
  std::map<std::size_t, std::vector<ImWchar>> by_face;
  for (const auto& [face, blocks] : extras->system_blocks) {
    if (blocks.empty()) continue;
    std::vector<ImWchar>& r = by_face[face];
    for (std::uint32_t block : blocks) {
      r.push_back(static_cast<ImWchar>(std::max<std::uint32_t>(block << 8, 0x20)));
      r.push_back(static_cast<ImWchar>((block << 8) | 0xFF));
    }
  }
  for (const auto& [face, code_points] : extras->system_chars) {
    std::vector<ImWchar>& r = by_face[face];
    for (ImWchar c : code_points) {
      r.push_back(c);
      r.push_back(c);
    }
  }
  for (auto& [face_index, ranges] : by_face) {
    const SystemFace& face = system_faces()[face_index];
    std::vector<ImWchar>& r = kept.emplace_back(std::move(ranges));
    r.push_back(0);
    add(atlas, face.data, px, r.data(), true, face.index);
  }
}

// ---- The start-up atlas kept between runs.
//
// Rasterising every family at every size takes most of the start-up time, and its result only depends on the
// font data, the ranges and sizes, the scale and the versions of ImGui and FreeType. So the atlas built
// before any glyph on demand is written to the user's cache folder (the alpha texture, the atlas's white
// pixel and line coordinates, and every font's metrics and glyph table) and read back at the next start.
// The file carries a key over all those inputs and a checksum of its content: a file of another key, or
// a damaged or truncated one, is ignored and replaced by a fresh build.

constexpr std::array<char, 8> cache_magic{'V', 'R', 'L', 'A', 'T', 'L', 'A', 'S'};
constexpr std::uint32_t cache_format = 1;
// The largest atlas side a cache file may announce (the builds stay far below).
constexpr int cache_max_side = 16384;

// FNV-1a over 64-bit words (then the tail bytes): quick over the font data and the texture.
struct Hasher {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, b + i, 8);
      h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
  template <class T>
  void span(std::span<const T> v) {
    const std::uint64_t n = v.size();
    bytes(&n, sizeof n);
    bytes(v.data(), v.size_bytes());
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
};

std::uint64_t checksum(std::string_view bytes) {
  Hasher h;
  h.bytes(bytes.data(), bytes.size());
  return h.h;
}

// Everything the start-up atlas is made from (the data of the embedded fonts is hashed once per process).
std::uint64_t atlas_key(float pixels_per_point) {
  static const std::uint64_t inputs = [] {
    Hasher h;
    h.value(cache_format);
    h.span(std::span<const char>(IMGUI_VERSION, sizeof IMGUI_VERSION));
    const std::string_view runtime = ImGui::GetVersion();
    h.span(std::span<const char>(runtime.data(), runtime.size()));
    h.value(std::array<int, 3>{FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH});
    h.value(sizeof(ImFontGlyph));
    h.value(sizeof(ImWchar));
    for (const auto& f : embedded_inter_fonts()) h.span(f.data);
    h.span(phosphor_regular_data());
    h.span(phosphor_fill_data());
    h.span(symbol_font_data());
    h.span(std::span<const ImWchar>(text_ranges));
    h.span(std::span<const ImWchar>(symbol_ranges));
    h.span(std::span<const ImWchar>(icon_ranges));
    h.span(std::span<const ImWchar>(named_icon_ranges()));
    h.span(std::span<const float>(text_sizes));
    h.span(std::span<const float>(icon_sizes));
    h.span(std::span<const float>(icon_fill_sizes));
    h.span(std::span<const float>(mono_sizes));
    return h.h;
  }();
  Hasher h;
  h.h = inputs;
  h.value(pixels_per_point);
  return h.h;
}

std::optional<std::filesystem::path> cache_home() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Relative values are invalid by the XDG rules.
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".cache";
  return std::nullopt;
}

struct CachedGlyph {
  std::uint32_t codepoint = 0;
  std::uint8_t colored = 0;
  std::uint8_t visible = 0;
  std::array<float, 9> geometry{};  // AdvanceX, X0, Y0, X1, Y1, U0, V0, U1, V1
};

struct CachedFont {
  float font_size = 0, scale = 1, ascent = 0, descent = 0;
  std::int32_t metrics_total_surface = 0;
  std::uint32_t fallback_char = 0, ellipsis_char = 0, dot_char = 0;
  std::int32_t config_count = 0;
  std::vector<CachedGlyph> glyphs;
};

struct CachedRect {
  std::array<std::uint16_t, 4> box{};  // Width, Height, X, Y
  std::uint32_t glyph_id = 0;
  float advance = 0;
  std::array<float, 2> offset{};
};

struct CachedAtlas {
  std::int32_t width = 0, height = 0;
  std::uint8_t colours = 0;  // 0: one alpha byte per pixel, 1: RGBA
  std::array<float, 2> uv_scale{}, uv_white{};
  std::array<std::array<float, 4>, IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1> uv_lines{};
  std::int32_t pack_cursors = -1, pack_lines = -1;
  std::vector<CachedRect> rects;
  std::vector<CachedFont> fonts;
  std::string pixels;
};

class Writer {
 public:
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  std::string out;
};

// Reads values from a byte string and fails (for good) at the first read past its end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <class T>
  bool get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (in_.size() - pos_ < sizeof v) return ok_ = false;
    std::memcpy(&v, in_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return ok_;
  }
  bool bytes(std::string& out, std::size_t n) {
    if (in_.size() - pos_ < n) return ok_ = false;
    out.assign(in_.substr(pos_, n));
    pos_ += n;
    return ok_;
  }
  std::size_t left() const { return in_.size() - pos_; }
  bool ok() const { return ok_; }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::string encode_atlas(const CachedAtlas& a) {
  Writer w;
  w.put(a.width);
  w.put(a.height);
  w.put(a.colours);
  w.put(a.uv_scale);
  w.put(a.uv_white);
  w.put(a.uv_lines);
  w.put(a.pack_cursors);
  w.put(a.pack_lines);
  w.put(static_cast<std::uint32_t>(a.rects.size()));
  for (const CachedRect& r : a.rects) {
    w.put(r.box);
    w.put(r.glyph_id);
    w.put(r.advance);
    w.put(r.offset);
  }
  w.put(static_cast<std::uint32_t>(a.fonts.size()));
  for (const CachedFont& f : a.fonts) {
    w.put(f.font_size);
    w.put(f.scale);
    w.put(f.ascent);
    w.put(f.descent);
    w.put(f.metrics_total_surface);
    w.put(f.fallback_char);
    w.put(f.ellipsis_char);
    w.put(f.dot_char);
    w.put(f.config_count);
    w.put(static_cast<std::uint32_t>(f.glyphs.size()));
    for (const CachedGlyph& g : f.glyphs) {
      w.put(g.codepoint);
      w.put(g.colored);
      w.put(g.visible);
      w.put(g.geometry);
    }
  }
  w.out += a.pixels;
  return std::move(w.out);
}

std::optional<CachedAtlas> decode_atlas(std::string_view payload) {
  Reader r(payload);
  CachedAtlas a;
  r.get(a.width);
  r.get(a.height);
  r.get(a.colours);
  r.get(a.uv_scale);
  r.get(a.uv_white);
  r.get(a.uv_lines);
  r.get(a.pack_cursors);
  r.get(a.pack_lines);
  if (!r.ok() || a.width <= 0 || a.height <= 0 || a.width > cache_max_side || a.height > cache_max_side ||
      a.colours > 1)
    return std::nullopt;
  std::uint32_t rects = 0;
  // Each count is checked against the bytes left before anything is allocated for it.
  if (!r.get(rects) || rects > r.left() / 24) return std::nullopt;
  a.rects.resize(rects);
  for (CachedRect& c : a.rects) {
    r.get(c.box);
    r.get(c.glyph_id);
    r.get(c.advance);
    r.get(c.offset);
  }
  std::uint32_t fonts = 0;
  if (!r.get(fonts) || fonts > r.left() / 40) return std::nullopt;
  a.fonts.resize(fonts);
  for (CachedFont& f : a.fonts) {
    r.get(f.font_size);
    r.get(f.scale);
    r.get(f.ascent);
    r.get(f.descent);
    r.get(f.metrics_total_surface);
    r.get(f.fallback_char);
    r.get(f.ellipsis_char);
    r.get(f.dot_char);
    r.get(f.config_count);
    std::uint32_t glyphs = 0;
    if (!r.get(glyphs) || glyphs > r.left() / 42) return std::nullopt;
    f.glyphs.resize(glyphs);
    for (CachedGlyph& g : f.glyphs) {
      r.get(g.codepoint);
      r.get(g.colored);
      r.get(g.visible);
      r.get(g.geometry);
      // ImGui's characters are 16 bits here: anything larger is not from this program's builds.
      if (g.codepoint > 0xFFFF) return std::nullopt;
    }
    const auto is_char = [](std::uint32_t c) { return c <= 0xFFFF; };
    if (!is_char(f.fallback_char) || !is_char(f.ellipsis_char) || !is_char(f.dot_char) || f.config_count < 1)
      return std::nullopt;
  }
  const std::size_t pixel_bytes =
      static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * (a.colours == 1 ? 4 : 1);
  if (!r.ok() || r.left() != pixel_bytes || !r.bytes(a.pixels, pixel_bytes)) return std::nullopt;
  return a;
}

std::optional<CachedAtlas> capture_atlas(const ImFontAtlas& atlas) {
  CachedAtlas a;
  a.width = atlas.TexWidth;
  a.height = atlas.TexHeight;
  const auto pixels = static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
  if (atlas.TexPixelsAlpha8 != nullptr) {
    a.pixels.assign(reinterpret_cast<const char*>(atlas.TexPixelsAlpha8), pixels);
  } else if (atlas.TexPixelsRGBA32 != nullptr) {
    a.colours = 1;
    a.pixels.assign(reinterpret_cast<const char*>(atlas.TexPixelsRGBA32), pixels * 4);
  } else {
    return std::nullopt;
  }
  a.uv_scale = {atlas.TexUvScale.x, atlas.TexUvScale.y};
  a.uv_white = {atlas.TexUvWhitePixel.x, atlas.TexUvWhitePixel.y};
  for (std::size_t i = 0; i < a.uv_lines.size(); ++i) {
    const ImVec4& l = atlas.TexUvLines[i];
    a.uv_lines[i] = {l.x, l.y, l.z, l.w};
  }
  a.pack_cursors = atlas.PackIdMouseCursors;
  a.pack_lines = atlas.PackIdLines;
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
    // A rectangle drawn for a font's glyph would point into this process's fonts.
    if (r.Font != nullptr) return std::nullopt;
    a.rects.push_back(
        {{r.Width, r.Height, r.X, r.Y}, r.GlyphID, r.GlyphAdvanceX, {r.GlyphOffset.x, r.GlyphOffset.y}});
  }
  for (const ImFont* font : atlas.Fonts) {
    CachedFont& f = a.fonts.emplace_back();
    f.font_size = font->FontSize;
    f.scale = font->Scale;
    f.ascent = font->Ascent;
    f.descent = font->Descent;
    f.metrics_total_surface = font->MetricsTotalSurface;
    f.fallback_char = font->FallbackChar;
    f.ellipsis_char = font->EllipsisChar;
    f.dot_char = font->DotChar;
    f.config_count = font->ConfigDataCount;
    f.glyphs.reserve(static_cast<std::size_t>(font->Glyphs.Size));
    for (const ImFontGlyph& g : font->Glyphs) {
      f.glyphs.push_back({g.Codepoint,
                          static_cast<std::uint8_t>(g.Colored),
                          static_cast<std::uint8_t>(g.Visible),
                          {g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1}});
    }
  }
  return a;
}

// Puts a cached atlas into `atlas`, whose fonts were registered as for a build and not built. Checks first
// that the cache describes those fonts; false (and the atlas untouched) when it does not.
bool restore_atlas(ImFontAtlas& atlas, const CachedAtlas& a) {
  if (static_cast<std::size_t>(atlas.Fonts.Size) != a.fonts.size()) return false;
  // The first configuration of each font, and how many were merged into it.
  std::vector<ImFontConfig*> first(a.fonts.size(), nullptr);
  std::vector<int> count(a.fonts.size(), 0);
  for (ImFontConfig& cfg : atlas.ConfigData) {
    const auto it = std::find(atlas.Fonts.begin(), atlas.Fonts.end(), cfg.DstFont);
    if (it == atlas.Fonts.end()) return false;
    const auto i = static_cast<std::size_t>(it - atlas.Fonts.begin());
    if (first[i] == nullptr) first[i] = &cfg;
    ++count[i];
  }
  for (std::size_t i = 0; i < a.fonts.size(); ++i) {
    if (first[i] == nullptr || count[i] != a.fonts[i].config_count) return false;
  }

  for (std::size_t i = 0; i < a.fonts.size(); ++i) {
    const CachedFont& f = a.fonts[i];
    ImFont* font = atlas.Fonts[static_cast<int>(i)];
    font->ClearOutputData();
    font->FontSize = f.font_size;
    font->Scale = f.scale;
    font->ConfigData = first[i];
    font->ConfigDataCount = static_cast<short>(f.config_count);
    font->ContainerAtlas = &atlas;
    font->Ascent = f.ascent;
    font->Descent = f.descent;
    font->MetricsTotalSurface = f.metrics_total_surface;
    font->Glyphs.resize(static_cast<int>(f.glyphs.size()));
    for (std::size_t k = 0; k < f.glyphs.size(); ++k) {
      const CachedGlyph& c = f.glyphs[k];
      ImFontGlyph& g = font->Glyphs[static_cast<int>(k)];
      // Masked to the bit-field widths (the code point was checked to be 16 bits on reading).
      g.Codepoint = c.codepoint & 0x3FFFFFFFu;
      g.Colored = c.colored & 1u;
      g.Visible = c.visible & 1u;
      g.AdvanceX = c.geometry[0];
      g.X0 = c.geometry[1];
      g.Y0 = c.geometry[2];
      g.X1 = c.geometry[3];
      g.Y1 = c.geometry[4];
      g.U0 = c.geometry[5];
      g.V0 = c.geometry[6];
      g.U1 = c.geometry[7];
      g.V1 = c.geometry[8];
    }
    font->FallbackChar = static_cast<ImWchar>(f.fallback_char);
    font->BuildLookupTable();
    font->EllipsisChar = static_cast<ImWchar>(f.ellipsis_char);
    font->DotChar = static_cast<ImWchar>(f.dot_char);
  }

  atlas.ClearTexData();
  atlas.TexWidth = a.width;
  atlas.TexHeight = a.height;
  atlas.TexUvScale = ImVec2(a.uv_scale[0], a.uv_scale[1]);
  atlas.TexUvWhitePixel = ImVec2(a.uv_white[0], a.uv_white[1]);
  for (std::size_t i = 0; i < a.uv_lines.size(); ++i) {
    const auto& l = a.uv_lines[i];
    atlas.TexUvLines[i] = ImVec4(l[0], l[1], l[2], l[3]);
  }
  atlas.PackIdMouseCursors = a.pack_cursors;
  atlas.PackIdLines = a.pack_lines;
  atlas.CustomRects.resize(static_cast<int>(a.rects.size()));
  for (std::size_t i = 0; i < a.rects.size(); ++i) {
    const CachedRect& c = a.rects[i];
    ImFontAtlasCustomRect& r = atlas.CustomRects[static_cast<int>(i)];
    r = ImFontAtlasCustomRect();
    r.Width = c.box[0];
    r.Height = c.box[1];
    r.X = c.box[2];
    r.Y = c.box[3];
    r.GlyphID = c.glyph_id;
    r.GlyphAdvanceX = c.advance;
    r.GlyphOffset = ImVec2(c.offset[0], c.offset[1]);
  }
  void* pixels = IM_ALLOC(a.pixels.size());
  std::memcpy(pixels, a.pixels.data(), a.pixels.size());
  if (a.colours == 1) {
    atlas.TexPixelsRGBA32 = static_cast<unsigned int*>(pixels);
    atlas.TexPixelsUseColors = true;
  } else {
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(pixels);
  }
  atlas.TexReady = true;
  return true;
}

// The header: magic, format, key, payload size and checksum.
constexpr std::size_t cache_header_size = sizeof cache_magic + 4 + 8 + 8 + 8;

std::optional<CachedAtlas> read_atlas_cache(const std::filesystem::path& path, std::uint64_t key) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  auto bytes = ::vorlami::read_file(path, std::size_t{cache_max_side} * cache_max_side * 4 + (64u << 20));
  if (!bytes) {
    kLog.info("font atlas cache unreadable: {}", bytes.error().message());
    return std::nullopt;
  }
  Reader r(*bytes);
  std::array<char, 8> magic{};
  std::uint32_t format = 0;
  std::uint64_t file_key = 0, size = 0, sum = 0;
  r.get(magic);
  r.get(format);
  r.get(file_key);
  r.get(size);
  r.get(sum);
  if (!r.ok() || magic != cache_magic || format != cache_format) {
    kLog.info("font atlas cache {} is not one: rebuilt", path.string());
    return std::nullopt;
  }
  if (file_key != key) {
    kLog.info("font atlas cache is for other fonts or another scale: rebuilt");
    return std::nullopt;
  }
  const std::string_view payload = std::string_view(*bytes).substr(cache_header_size);
  if (size != payload.size() || checksum(payload) != sum) {
    kLog.warn("font atlas cache {} is damaged: rebuilt", path.string());
    return std::nullopt;
  }
  auto atlas = decode_atlas(payload);
  if (!atlas) kLog.warn("font atlas cache {} does not parse: rebuilt", path.string());
  return atlas;
}

void write_atlas_cache(const std::filesystem::path& path, std::uint64_t key, const ImFontAtlas& atlas) {
  const std::optional<CachedAtlas> captured = capture_atlas(atlas);
  if (!captured) return;
  const std::string payload = encode_atlas(*captured);
  Writer w;
  w.put(cache_magic);
  w.put(cache_format);
  w.put(key);
  w.put(static_cast<std::uint64_t>(payload.size()));
  w.put(checksum(payload));
  w.out += payload;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (auto written = write_file_atomic(path, w.out); !written) {
    kLog.warn("font atlas cache not written: {}", written.error().message());
  }
}

// Builds the atlas of every family at every baked size into `atlas` (cleared first), with what each font took
// on demand (out.extras); `out` gets the fonts and the ranges. The start-up atlas (nothing on demand) is read
// from the cache when the cache holds this one, and written to it otherwise.
bool build_atlas(ImFontAtlas& atlas, float pixels_per_point, AtlasContents& out) {
  const auto inter = embedded_inter_fonts();
  const std::span<const std::uint8_t> phosphor = phosphor_regular_data();
  const std::span<const std::uint8_t> phosphor_fill = phosphor_fill_data();
  const std::span<const std::uint8_t> symbols = symbol_font_data();
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  out.ranges.clear();
  for (auto& f : out.families) f.clear();
  auto extras_of = [&](FontFamily family, std::size_t index) -> const Extras* {
    const auto it = out.extras.find(FontKey{family, index});
    return it == out.extras.end() ? nullptr : &it->second;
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
      ImFont* font = add(atlas, face, px, ranges_with_blocks(out.ranges, text_ranges, extras), false);
      add(atlas, phosphor, px, named_icon_ranges().data(), true);
      add(atlas, symbols, px, symbol_ranges.data(), true);
      add_system_glyphs(atlas, out.ranges, px, extras);
      out.families[family_index(family)].push_back({size, font});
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
      ImFont* font = add(atlas, face, px, icon_ranges.data(), false);
      add(atlas, inter[0].data, px, ranges_with_blocks(out.ranges, text_ranges, extras), true);
      add(atlas, symbols, px, symbol_ranges.data(), true);
      add_system_glyphs(atlas, out.ranges, px, extras);
      out.families[family_index(family)].push_back({sizes[i], font});
    }
  }
  {
    ImFontConfig cfg;
    cfg.SizePixels = 13 * pixels_per_point;
    out.families[family_index(FontFamily::Monospace)].push_back({13, atlas.AddFontDefault(&cfg)});
  }
  // Only the start-up atlas is kept: glyphs on demand differ from one run to the next.
  const std::optional<std::filesystem::path> cache =
      out.extras.empty() ? font_atlas_cache_path() : std::nullopt;
  const std::uint64_t key = atlas_key(pixels_per_point);
  std::optional<CachedAtlas> cached;
  if (cache) cached = read_atlas_cache(*cache, key);
  out.from_cache = cached && restore_atlas(atlas, *cached);
  if (!out.from_cache) {
    if (!atlas.Build()) {
      kLog.error("the font atlas could not be built");
      return false;
    }
    if (cache) write_atlas_cache(*cache, key, atlas);
  }
  kLog.debug("font atlas {} x {}{}", atlas.TexWidth, atlas.TexHeight, out.from_cache ? " (cached)" : "");
  return true;
}

// The baked font of `family` for `size` among `families`: the nearest larger baked size.
ImFont* baked_font(const Families& families, FontFamily family, float size) {
  const auto& baked = families[static_cast<std::size_t>(family)];
  if (baked.empty()) return nullptr;
  for (const Baked& b : baked) {
    if (b.size >= size - 0.001f) return b.font;
  }
  return baked.back().font;
}

// Sets what ImGui draws with by default from the atlas in use.
void use_atlas(ImGuiIO& io, const AtlasContents& contents, float pixels_per_point) {
  // Fonts are baked in pixels while layout is in points.
  io.FontGlobalScale = 1.0f / pixels_per_point;
  io.FontDefault = baked_font(contents.families, FontFamily::Proportional, 13);
}

// ---- Builds of glyphs on demand, on the glyph builder's thread.

// A build handed to the thread: what the fonts of the atlas in use took on demand, and what the texts asked
// for since.
struct BuildJob {
  std::uint64_t generation = 0;
  float pixels_per_point = 1;
  std::map<FontKey, Extras> extras;
  bool crowded = false;
  std::set<Request> wanted;
};

struct AtlasDeleter {
  void operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }
};
using AtlasPtr = std::unique_ptr<ImFontAtlas, AtlasDeleter>;

// What the thread hands back: the new atlas (none when nothing new could be baked) with what it holds, and
// the code points asked for that no font gives.
struct BuildResult {
  std::uint64_t generation = 0;
  AtlasPtr atlas;
  AtlasContents contents;
  std::set<ImWchar> unresolvable;
};

// Whether Inter has any code point in 256-code-point block `block`.
bool inter_has_block(std::uint32_t block) {
  const std::bitset<0x10000>& inter = inter_coverage();
  for (std::uint32_t c = block << 8; c <= ((block << 8) | 0xFF); ++c) {
    if (inter.test(c)) return true;
  }
  return false;
}

bool fits(const ImFontAtlas& atlas) {
  return atlas.TexWidth <= max_atlas_side && atlas.TexHeight <= max_atlas_side;
}

BuildResult run_build(const BuildJob& job) {
  const std::lock_guard faces_lock(system_faces_mutex);
  BuildResult result;
  result.generation = job.generation;
  AtlasContents& contents = result.contents;
  contents.extras = job.extras;
  contents.crowded = job.crowded;
  struct NewBlock {
    FontKey key;
    std::size_t face;
    std::uint32_t block;
  };
  std::vector<NewBlock> new_blocks;
  bool added = false;
  for (const auto& [key, c] : job.wanted) {
    Extras& extras = contents.extras[key];
    const std::uint32_t block = static_cast<std::uint32_t>(c) >> 8;
    if (inter_coverage().test(c)) {
      added = extras.inter_blocks.insert(block).second || added;
    } else if (const std::optional<std::size_t> face = system_face_for(c)) {
      if (contents.crowded) {
        added = extras.system_chars[*face].insert(c).second || added;
      } else if (extras.system_blocks[*face].insert(block).second) {
        added = true;
        new_blocks.push_back({key, *face, block});
      }
      // Inter's own letters of the block come first, as they do where Inter gave the block.
      if (inter_has_block(block)) extras.inter_blocks.insert(block);
    } else {
      kLog.info("no installed font has U+{:04X}", static_cast<unsigned>(c));
      result.unresolvable.insert(c);
    }
  }
  if (!added) {
    // Asked for again while their block is baked: the font lacks what its character map promised.
    for (const auto& [key, c] : job.wanted) result.unresolvable.insert(c);
    return result;
  }
  const auto build = [&] {
    result.atlas.reset(IM_NEW(ImFontAtlas)());
    return build_atlas(*result.atlas, job.pixels_per_point, contents) && fits(*result.atlas);
  };
  bool built = build();
  if (!built && !new_blocks.empty()) {
    // No room for whole blocks of system fonts (a long Chinese text): the letters asked for alone, from now
    // on.
    kLog.info("the font atlas has no room for {} more blocks: their letters alone", new_blocks.size());
    for (const NewBlock& n : new_blocks) {
      Extras& extras = contents.extras[n.key];
      extras.system_blocks[n.face].erase(n.block);
      for (const auto& [key, c] : job.wanted) {
        if (key == n.key && static_cast<std::uint32_t>(c) >> 8 == n.block)
          extras.system_chars[n.face].insert(c);
      }
    }
    contents.crowded = true;
    built = build();
  }
  if (!built) {
    // The atlas in use stays: readable without the new glyphs rather than without any text.
    kLog.warn("the font atlas cannot take {} more glyphs", job.wanted.size());
    result.atlas.reset();
    for (const auto& [key, c] : job.wanted) result.unresolvable.insert(c);
    return result;
  }
  // A font that promised a glyph and baked none (a broken file) must not make every frame ask again.
  for (const auto& [key, c] : job.wanted) {
    const std::vector<Baked>& baked = contents.families[static_cast<std::size_t>(key.first)];
    if (key.second < baked.size() && baked[key.second].font->FindGlyphNoFallback(c) == nullptr)
      result.unresolvable.insert(c);
  }
  return result;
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
  set.pending.clear();
  set.building.clear();
  set.unresolvable.clear();
  ++set.generation;
  set.in_use = AtlasContents{};
  if (!build_atlas(*io.Fonts, pixels_per_point, set.in_use)) return false;
  use_atlas(io, set.in_use, pixels_per_point);
  return true;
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
    if (!set.building.contains(Request{*key, w})) set.pending.emplace(*key, w);
  }
}

std::optional<std::filesystem::path> font_atlas_cache_path() {
  if (auto home = cache_home()) return *home / "vorlami" / "font-atlas.bin";
  return std::nullopt;
}

bool font_atlas_from_cache() {
  return font_set().in_use.from_cache;
}

bool glyphs_pending() {
  const FontSet& set = font_set();
  return !set.pending.empty() || !set.building.empty();
}

struct GlyphBuilder::Shared {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::optional<BuildJob> job;  // handed over, not taken yet
  bool running = false;
  std::optional<BuildResult> done;  // not swapped in yet
  std::function<void()> ready;
};

// The thread builds an atlas of its own that nothing else touches until it is handed back: ImFontAtlas::Build
// with the FreeType builder is CPU work on the atlas alone. Its allocations go through ImGui's allocator,
// which counts them in the current context (a statistic only); so the context must outlive the thread.
GlyphBuilder::GlyphBuilder(std::function<void()> ready) : shared_(std::make_shared<Shared>()) {
  shared_->ready = std::move(ready);
  thread_ = std::jthread([shared = shared_](const std::stop_token& stop) {
    for (;;) {
      BuildJob job;
      {
        std::unique_lock lock(shared->mutex);
        if (!shared->wake.wait(lock, stop, [&] { return shared->job.has_value(); })) return;
        job = std::move(*shared->job);
        shared->job.reset();
        shared->running = true;
      }
      BuildResult result = run_build(job);
      {
        const std::lock_guard lock(shared->mutex);
        shared->done = std::move(result);
        shared->running = false;
      }
      if (shared->ready) shared->ready();
    }
  });
}

GlyphBuilder::~GlyphBuilder() = default;

bool GlyphBuilder::busy() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->job || shared_->running || shared_->done;
}

void GlyphBuilder::request() {
  FontSet& set = font_set();
  if (set.pending.empty()) return;
  const std::lock_guard lock(shared_->mutex);
  if (shared_->job || shared_->running || shared_->done) return;
  BuildJob job{set.generation, set.pixels_per_point, set.in_use.extras, set.in_use.crowded, {}};
  for (const Request& r : std::exchange(set.pending, {})) {
    // Recorded before the swap that brought it, or given up on since.
    const std::vector<Baked>& baked = set.in_use.families[static_cast<std::size_t>(r.first.first)];
    if (r.first.second < baked.size() && baked[r.first.second].font->FindGlyphNoFallback(r.second)) continue;
    if (!set.unresolvable.contains(r.second)) job.wanted.insert(r);
  }
  if (job.wanted.empty()) return;
  set.building = job.wanted;
  shared_->job = std::move(job);
  shared_->wake.notify_one();
}

bool GlyphBuilder::swap_in(ImGuiIO& io) {
  std::optional<BuildResult> done;
  {
    const std::lock_guard lock(shared_->mutex);
    done = std::exchange(shared_->done, std::nullopt);
  }
  FontSet& set = font_set();
  // Built for the fonts of an earlier install: thrown away.
  if (!done || done->generation != set.generation) return false;
  set.building.clear();
  set.unresolvable.insert(done->unresolvable.begin(), done->unresolvable.end());
  if (!done->atlas) return false;
  // The context owns whichever atlas io.Fonts holds; the one it held goes now that no frame draws with it.
  AtlasPtr old(io.Fonts);
  io.Fonts = done->atlas.release();
  set.in_use = std::move(done->contents);
  use_atlas(io, set.in_use, set.pixels_per_point);
  // ImGui keeps the last frame's font (and the atlas's white pixel) until the next frame begins.
  if (GImGui != nullptr && GImGui->Font != nullptr && io.FontDefault != nullptr)
    ImGui::SetCurrentFont(io.FontDefault);
  old.reset();
  kLog.debug("font atlas with glyphs on demand swapped in ({} x {})", io.Fonts->TexWidth,
             io.Fonts->TexHeight);
  return true;
}

FontId font_of(FontFamily family, float size) {
  ImFont* font = baked_font(font_set().in_use.families, family, size);
  return FontId{font != nullptr ? font : ImGui::GetFont(), size, family};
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
