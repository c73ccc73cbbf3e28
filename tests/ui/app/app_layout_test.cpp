// Where the main window puts its toast.
#include <gtest/gtest.h>

#include "ui/app/app.hpp"

namespace vorlami {
namespace {

TEST(ToastBox, TextPlusMarginsCentredFortyPointsAboveTheBottom) {
  struct Case {
    ImVec2 text, min, max;
    ImVec2 want_min, want_max;
  };
  const Case cases[] = {
      {{100, 16}, {0, 0}, {1180, 768}, {513, 690}, {667, 728}},
      // Wrapped at 520: two lines; the content rectangle need not start at the origin.
      {{520, 32}, {20, 10}, {1200, 810}, {323, 716}, {897, 770}},
      // An empty message keeps the margins.
      {{0, 0}, {0, 0}, {252, 48}, {99, -14}, {153, 8}},
  };
  for (const Case& c : cases) {
    const auto [bmin, bmax] = toast_box(c.text, c.min, c.max);
    EXPECT_FLOAT_EQ(bmin.x, c.want_min.x);
    EXPECT_FLOAT_EQ(bmin.y, c.want_min.y);
    EXPECT_FLOAT_EQ(bmax.x, c.want_max.x);
    EXPECT_FLOAT_EQ(bmax.y, c.want_max.y);
  }
}

}  // namespace
}  // namespace vorlami
