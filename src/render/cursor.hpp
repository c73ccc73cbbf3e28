#pragma once
// The cursor atlas: the drawn cursor of every theme and shape, twelve cells of 128 x 128 pixels side by side
// (cell = 3 x theme + kind; themes Mac, Light, Dot, Halo; kinds Arrow, IBeam, Hand). The compositor samples
// it in slot 2; the editor shows cursor themes with it. Hot spots are in frame_uniforms.

#include <cstdint>
#include <string>
#include <vector>

namespace vorlami {

inline constexpr std::uint32_t cursor_cell_size = 128;
inline constexpr std::uint32_t cursor_cell_count = 12;

struct CursorAtlas {
  std::uint32_t width = cursor_cell_size * cursor_cell_count;  // 1536
  std::uint32_t height = cursor_cell_size;                     // 128
  std::vector<std::uint8_t> rgba;                              // premultiplied, width x height x 4 bytes
};

// The SVG document of one cell (viewBox 0 0 32 32); empty above cell 11.
std::string cursor_cell_svg(std::uint32_t cell);

// Draws the twelve cells, each at a scale of 4, into one atlas. A cell that does not render stays
// transparent.
CursorAtlas cursor_atlas_svgs();

// The atlas of cursor_atlas_svgs, drawn once per process on the first call, from any thread (a caller
// meanwhile waits for that drawing): it never changes, and every preview and export needs it.
const CursorAtlas& cursor_atlas();
// Whether cursor_atlas() has been drawn already, so that asking for it costs nothing.
bool cursor_atlas_ready();

}  // namespace vorlami
