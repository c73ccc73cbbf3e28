// The interface's rectangle: its size, centre and the points it holds, and the empty one.
#include "ui/ui_rect.hpp"

#include <gtest/gtest.h>

namespace vorlami {
namespace {

TEST(UiRect, SizeCentreAndEdgesThatHoldTheirPoints) {
  const UiRect r{10, 20, 110, 70};
  EXPECT_EQ(r.width(), 100);
  EXPECT_EQ(r.height(), 50);
  EXPECT_EQ(r.centre(), (PointF{60, 45}));
  struct Case {
    PointF p;
    bool inside;
  };
  const Case cases[] = {
      {{10, 20}, true},       {{110, 70}, true},     {{60, 45}, true},      {{9.99f, 45}, false},
      {{110.01f, 45}, false}, {{60, 19.99f}, false}, {{60, 70.01f}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << ", " << c.p.y;
}

TEST(UiRect, TheEmptyRectangleHoldsNothingAndHasNoSize) {
  const UiRect e = UiRect::empty();
  EXPECT_FALSE(e.contains({0, 0}));
  EXPECT_FALSE(e.contains({1e30f, -1e30f}));
  EXPECT_LT(e.width(), 0);
  EXPECT_LT(e.height(), 0);
  EXPECT_NE(e, UiRect{});
}

}  // namespace
}  // namespace vorlami
