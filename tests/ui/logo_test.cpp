// The logo rendered with librsvg: transparent corners, opaque edges, the gradient's ends, straight alpha.
#include <gtest/gtest.h>

#include "ui/logo.hpp"

namespace vorlami {
namespace {

std::array<int, 4> px(const std::vector<std::uint8_t>& img, std::uint32_t size, std::uint32_t x,
                      std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
  return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

TEST(Logo, SizesCornersAndColours) {
  EXPECT_TRUE(rasterize_logo(0).empty());
  for (std::uint32_t size : {16u, 128u, 256u}) {
    const std::vector<std::uint8_t> img = rasterize_logo(size);
    ASSERT_EQ(img.size(), static_cast<std::size_t>(size) * size * 4);
    const std::uint32_t last = size - 1;
    for (auto [x, y] : {std::pair{0u, 0u}, {last, 0u}, {0u, last}, {last, last}}) {
      EXPECT_EQ(px(img, size, x, y), (std::array<int, 4>{0, 0, 0, 0})) << size << " corner " << x << "," << y;
    }
    EXPECT_EQ(px(img, size, 0, size / 2)[3], 255) << size;
    EXPECT_EQ(px(img, size, size / 2, 0)[3], 255) << size;
  }
  // Away from the mark the gradient runs from #6CB2FF (top left) to #2F78EC (bottom right).
  const std::vector<std::uint8_t> img = rasterize_logo(128);
  const auto top_left = px(img, 128, 14, 14);
  const auto bottom_right = px(img, 128, 113, 113);
  EXPECT_NEAR(top_left[0], 0x6C, 12);
  EXPECT_NEAR(top_left[2], 0xFF, 6);
  EXPECT_NEAR(bottom_right[0], 0x2F, 12);
  EXPECT_NEAR(bottom_right[1], 0x78, 12);
  EXPECT_EQ(bottom_right[3], 255);
  // The white ring passes through the bottom of the circle of radius 30.
  EXPECT_EQ(px(img, 128, 64, 94), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(Logo, UnpremultiplyRoundsAndCaps) {
  struct Case {
    int channel, alpha, want;
  };
  for (const Case& c : std::vector<Case>{{50, 200, 64},
                                         {100, 200, 128},
                                         {150, 200, 191},
                                         {255, 255, 255},
                                         {7, 255, 7},
                                         {0, 0, 0},
                                         {200, 0, 0},
                                         {128, 128, 255},
                                         {130, 128, 255},
                                         {1, 2, 128}}) {
    EXPECT_EQ(unpremultiply(static_cast<std::uint8_t>(c.channel), static_cast<std::uint8_t>(c.alpha)), c.want)
        << c.channel << "/" << c.alpha;
  }
  // Edge pixels of a small logo are translucent and must come out with straight colours, not darkened.
  const std::vector<std::uint8_t> img = rasterize_logo(16);
  bool translucent_seen = false;
  for (std::size_t i = 0; i < img.size(); i += 4) {
    if (img[i + 3] > 0 && img[i + 3] < 200) {
      translucent_seen = true;
      EXPECT_GT(img[i + 2], 200) << "blue of an edge pixel " << i / 4;
    }
  }
  EXPECT_TRUE(translucent_seen);
}

}  // namespace
}  // namespace vorlami
