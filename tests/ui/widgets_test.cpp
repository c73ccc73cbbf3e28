// Rules of the widget kit: pure computations in tables, behaviour through headless ImGui frames with a
// scripted pointer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "support/test_support.hpp"
#include "ui/harness.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace vorlami {
namespace {

using test::Harness;

TEST(Segmented, CellsAndClicks) {
  Harness h;
  std::uint32_t value = 30;
  bool changed = false;
  int true_frames = 0;
  const std::array<SegmentOption<std::uint32_t>, 3> options{{{30, "30"}, {60, "60"}, {120, "120"}}};
  auto draw = [&](Gui& gui) {
    changed = segmented_control<std::uint32_t>(gui, "seg", value, options, false, 360);
    if (changed) ++true_frames;
  };
  h.frame(draw);
  const SegmentGeometry g = segment_geometry(ImVec2(0, 0), 360, 3, false);
  // (356 - 4) / 3 wide, starting at +2, +121.33, +240.67.
  EXPECT_NEAR(g.cell_width, 117.333f, 1e-3);
  EXPECT_NEAR(g.cell_left(1), 121.333f, 1e-3);
  EXPECT_NEAR(g.cell_left(2), 240.667f, 1e-3);

  const ImVec2 third(g.cell_left(2) + 10, 14);
  h.frame(draw, third, false);
  h.frame(draw, third, true);
  h.frame(draw, third, false);
  EXPECT_TRUE(changed);
  EXPECT_EQ(value, 120u);
  h.frame(draw, third, false);
  EXPECT_FALSE(changed);
  EXPECT_EQ(true_frames, 1);
}

}  // namespace
}  // namespace vorlami
