#include "ui/atlas_cache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/atomic_file.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"ui"};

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

std::optional<CachedAtlas> read_cached_atlas(const std::filesystem::path& path, std::uint64_t key) {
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

}  // namespace

std::uint64_t atlas_inputs_key(const AtlasInputs& inputs) {
  Hasher h;
  h.value(cache_format);
  h.span(std::span<const char>(IMGUI_VERSION, sizeof IMGUI_VERSION));
  const std::string_view runtime = ImGui::GetVersion();
  h.span(std::span<const char>(runtime.data(), runtime.size()));
  h.value(std::array<int, 3>{FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH});
  h.value(sizeof(ImFontGlyph));
  h.value(sizeof(ImWchar));
  for (const auto& data : inputs.fonts) h.span(data);
  for (const auto& ranges : inputs.ranges) h.span(ranges);
  for (const auto& sizes : inputs.sizes) h.span(sizes);
  return h.h;
}

std::uint64_t atlas_cache_key(std::uint64_t inputs_key, float pixels_per_point) {
  Hasher h;
  h.h = inputs_key;
  h.value(pixels_per_point);
  return h.h;
}

std::optional<std::filesystem::path> user_cache_home() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Relative values are invalid by the XDG rules.
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".cache";
  return std::nullopt;
}

bool read_atlas_cache(const std::filesystem::path& path, std::uint64_t key, ImFontAtlas& atlas) {
  const std::optional<CachedAtlas> cached = read_cached_atlas(path, key);
  return cached && restore_atlas(atlas, *cached);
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

}  // namespace vorlami
