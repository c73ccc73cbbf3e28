#include "ui/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <condition_variable>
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
#include "ui/atlas_cache.hpp"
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

// The key of the start-up atlas in the cache (the data of the embedded fonts is hashed once per process).
std::uint64_t atlas_key(float pixels_per_point) {
  static const std::uint64_t inputs = [] {
    AtlasInputs in;
    for (const auto& f : embedded_inter_fonts()) in.fonts.push_back(f.data);
    in.fonts.push_back(phosphor_regular_data());
    in.fonts.push_back(phosphor_fill_data());
    in.fonts.push_back(symbol_font_data());
    in.ranges = {text_ranges, symbol_ranges, icon_ranges, named_icon_ranges()};
    in.sizes = {text_sizes, icon_sizes, icon_fill_sizes, mono_sizes};
    return atlas_inputs_key(in);
  }();
  return atlas_cache_key(inputs, pixels_per_point);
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
  out.from_cache = cache && read_atlas_cache(*cache, key, atlas);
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
  if (auto home = user_cache_home()) return *home / "vorlami" / "font-atlas.bin";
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
