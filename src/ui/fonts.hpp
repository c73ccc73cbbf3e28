#pragma once
// Fonts and the interface style.
//
// One typeface, Inter, in three weights, and the Phosphor icon font in two styles (outline and fill), all
// carried inside the program. ImGui bakes fonts into one atlas at fixed pixel sizes, and when fonts are
// merged the first one added that has a glyph for a code point wins, so a family is built as one merged font
// per baked size, its fonts added in fall-back order:
//
//   proportional  Inter, Phosphor (the icon code points the program names), Symbola (⏴⏵⏶⏷)
//   "medium"      Inter Medium, then the same
//   "semibold"    Inter SemiBold, then the same
//   "icons"       Phosphor (the whole private-use range it uses), Inter, Symbola
//   "icons-fill"  Phosphor Fill, then the same
//   monospace     ImGui's own font
//
// Other scripts are added on demand (see GlyphBuilder). Inter stands for ImGui's own proportional font.
// Phosphor also maps space, '-' and a-z to its ligature glyphs, so text families take only the listed icon
// code points from it (icons.hpp): merging its whole private-use range made the atlas build several times
// slower. A size between two baked sizes draws the nearest larger baked size scaled down. Sizes are baked at
// size x pixels per point.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <imgui.h>

namespace vorlami {

enum class FontFamily : std::uint8_t { Proportional, Medium, Semibold, Icons, IconsFill, Monospace };

// A font to draw with: the baked ImFont and the size in points to draw it at.
struct FontId {
  ImFont* font = nullptr;
  float size = 13;
  FontFamily family = FontFamily::Proportional;
};

// Builds the atlas of every family at every baked size into `io.Fonts` (FreeType rasteriser; the embedded
// data stays owned by the program) and sets ImGui's default font (Body: proportional 13). Returns false when
// the atlas cannot be built. Runs on the GUI thread before the first frame; the renderer uploads the atlas.
// Glyphs added on demand so far are dropped, and a build under way is thrown away when it ends: the texts
// that need them ask again.
// The atlas built at start (before any glyph on demand) is kept in font_atlas_cache_path() and read back by
// the next install at the same scale, instead of rasterising every family again; the cache is rebuilt when
// the fonts, their ranges and sizes, the scale or the ImGui or FreeType versions change, and a damaged file
// is ignored and replaced.
bool install_fonts(ImGuiIO& io, float pixels_per_point);

// $XDG_CACHE_HOME/vorlami/font-atlas.bin (~/.cache when that is unset or relative); none without a home.
std::optional<std::filesystem::path> font_atlas_cache_path();
// Whether the atlas in use was read from the cache.
bool font_atlas_from_cache();

// ---- Glyphs on demand.
//
// At start the text fonts hold Latin and the symbols the interface writes; baking every script Inter covers,
// at every size of every family, would make the atlas several times larger and slower to build. So the texts
// report what they miss: draw_text, measure_text and layout_text (and the text fields, through note_text)
// record the code points their font lacks, and a GlyphBuilder bakes them into that font (that family at that
// size) only. A code point brings its whole 256-code-point block with it, so the rest of the script is there
// for the next letters: from Inter when Inter has it (Greek, Cyrillic, Vietnamese...), else from the system
// font fontconfig finds for it (Chinese, Japanese, Korean, Thai, Devanagari, Arabic...), with Inter's own
// letters of that block before it. When the atlas has no room left for a system font's block, only the code
// points asked for are baked. No shaping and no right-to-left layout: letters are drawn one by one, left to
// right. ImGui's characters are 16 bits here: code points above U+FFFF draw as the fall-back glyph.
//
// ImGui 1.86 cannot add glyphs to a built atlas, and rebuilding all of it takes about a second: the new atlas
// is built on the builder's thread while the one in use goes on drawing, and swapped in between two frames.

// Records the code points of `text` that `font` lacks (a text of ASCII only returns at once).
void note_text(const ImFont* font, std::string_view text);
// Whether texts asked for code points the atlas in use lacks that may still come: recorded, or being built.
bool glyphs_pending();

// Builds atlases with the glyphs the texts asked for, on a thread of its own. Made on the GUI thread once the
// fonts are installed, and dropped before the ImGui context: the atlas build allocates through ImGui.
// Dropping it stops and joins the thread (a build under way is finished and thrown away). One at a time.
class GlyphBuilder {
 public:
  // `ready` runs on the builder's thread when an atlas is ready to swap in (the frame host's wake).
  explicit GlyphBuilder(std::function<void()> ready = {});
  ~GlyphBuilder();
  GlyphBuilder(const GlyphBuilder&) = delete;
  GlyphBuilder& operator=(const GlyphBuilder&) = delete;

  // Between frames, on the GUI thread: puts the atlas the thread finished into `io` in place of the one in
  // use, which it frees. True when it did: the renderer must upload the atlas again, and fonts taken before
  // (FontId) are gone; font_of and friends hand out the new ones.
  bool swap_in(ImGuiIO& io);
  // After a frame, on the GUI thread: hands the code points recorded since the last build to the thread.
  // While a build runs they wait, merged with whatever comes meanwhile, for the build after it.
  void request();
  // Whether a build runs, or waits for swap_in.
  bool busy() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

// Sets the text sizes, spacing and dark visuals of the program on one ImGui style.
void apply_app_style(ImGuiStyle& style);

// Weight 0: the proportional family, 1: "medium", anything else "semibold", at `size` points.
FontId font_id(int weight, float size);
// A family by name ("medium", "semibold", "icons", "icons-fill"; anything else the proportional family).
FontId font_family(std::string_view name, float size);
FontId font_of(FontFamily family, float size);

// The sizes in points baked for a family, ascending.
std::span<const float> baked_sizes(FontFamily family);

// Draws `text` with `font` at `pos` (top left).
void draw_text(ImDrawList* painter, const FontId& font, ImVec2 pos, ImU32 colour, std::string_view text,
               float wrap_width = 0.0f, const ImVec4* clip = nullptr);

// The UTF-8 text of one code point (icons are written as their code point).
std::string glyph(char32_t code_point);

}  // namespace vorlami
