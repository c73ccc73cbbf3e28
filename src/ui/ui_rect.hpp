#pragma once
// Points and rectangles of the interface, in points: x grows to the right, y downwards.

#include <limits>

namespace vorlami {

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct UiRect {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;

  // The rectangle that holds nothing: minimum +inf, maximum -inf.
  static constexpr UiRect empty() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return UiRect{inf, inf, -inf, -inf};
  }
  constexpr float width() const { return max_x - min_x; }
  constexpr float height() const { return max_y - min_y; }
  constexpr PointF centre() const { return PointF{(min_x + max_x) * 0.5f, (min_y + max_y) * 0.5f}; }
  // Edges included.
  constexpr bool contains(PointF p) const {
    return p.x >= min_x && p.x <= max_x && p.y >= min_y && p.y <= max_y;
  }
  friend bool operator==(const UiRect&, const UiRect&) = default;
};

}  // namespace vorlami
