// The cursor atlas: twelve drawn cells side by side.
#include <gtest/gtest.h>

#include <cstdint>

#include "render/cursor.hpp"
#include "render/svg.hpp"

namespace vorlami {
namespace {

struct CellStats {
  std::size_t covered = 0;    // pixels with any opacity
  std::size_t visible = 0;    // pixels of opacity 50 or more
  std::size_t left_half = 0;  // of those, in the cell's left half
  std::uint32_t max_alpha = 0;
};

CellStats stats(const CursorAtlas& atlas, std::uint32_t cell) {
  CellStats s;
  for (std::uint32_t y = 0; y < atlas.height; ++y) {
    for (std::uint32_t x = 0; x < cursor_cell_size; ++x) {
      const std::uint8_t a =
          atlas.rgba[(static_cast<std::size_t>(y) * atlas.width + cell * cursor_cell_size + x) * 4 + 3];
      if (a == 0) continue;
      ++s.covered;
      s.visible += a >= 50;
      s.left_half += x < cursor_cell_size / 2;
      s.max_alpha = std::max<std::uint32_t>(s.max_alpha, a);
    }
  }
  return s;
}

TEST(CursorAtlas, HasTwelveDrawnCellsOf128Pixels) {
  const CursorAtlas atlas = cursor_atlas_svgs();
  ASSERT_EQ(atlas.width, 1536u);
  ASSERT_EQ(atlas.height, 128u);
  ASSERT_EQ(atlas.rgba.size(), 1536u * 128 * 4);
  for (std::uint32_t cell = 0; cell < 12; ++cell) {
    const CellStats s = stats(atlas, cell);
    EXPECT_GT(s.covered, 500u) << "cell " << cell;
    EXPECT_EQ(s.max_alpha, 255u) << "cell " << cell;
    // Every shape stays inside its own cell: the outermost columns are empty.
    for (std::uint32_t y = 0; y < atlas.height; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * atlas.width;
      EXPECT_EQ(atlas.rgba[(row + cell * 128) * 4 + 3], 0) << "cell " << cell;
      EXPECT_EQ(atlas.rgba[(row + cell * 128 + 127) * 4 + 3], 0) << "cell " << cell;
    }
  }
}

TEST(CursorAtlas, CellsFollowThemeAndKind) {
  const CursorAtlas atlas = cursor_atlas_svgs();
  // The arrows lean left (their tip is the hot spot at x 0.25); the dot and halo are centred.
  EXPECT_GT(stats(atlas, 0).left_half * 10, stats(atlas, 0).covered * 6);
  // The hand cells of both arrow themes, and the three cells of each round theme, are the same picture.
  const auto cell_bytes = [&](std::uint32_t cell) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < 128; ++y) {
      const auto* row = atlas.rgba.data() + (static_cast<std::size_t>(y) * atlas.width + cell * 128) * 4;
      out.insert(out.end(), row, row + 128 * 4);
    }
    return out;
  };
  EXPECT_EQ(cell_bytes(2), cell_bytes(5));
  EXPECT_EQ(cell_bytes(6), cell_bytes(8));
  EXPECT_EQ(cell_bytes(9), cell_bytes(11));
  EXPECT_NE(cell_bytes(0), cell_bytes(3));  // dark and light arrows differ
  // The halo is larger than the dot.
  EXPECT_GT(stats(atlas, 9).visible, 2 * stats(atlas, 6).visible);
  // The Mac arrow is dark inside: its centre pixel near (0.35, 0.5) of the cell is opaque and dark.
  const std::size_t i = (static_cast<std::size_t>(64) * atlas.width + 40) * 4;
  EXPECT_EQ(atlas.rgba[i + 3], 255);
  EXPECT_LT(atlas.rgba[i], 40);
}

TEST(CursorAtlas, CellDocumentsParseAndOnlyTwelveExist) {
  for (std::uint32_t cell = 0; cell < 12; ++cell) EXPECT_FALSE(cursor_cell_svg(cell).empty());
  EXPECT_TRUE(cursor_cell_svg(12).empty());
}

}  // namespace
}  // namespace vorlami
