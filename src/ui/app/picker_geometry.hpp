#pragma once
// The area picker's geometry: where its handles and toolbar are, what a press starts (draw, move or resize),
// how a drag changes the area, and how the confirmed area becomes display points. Window points throughout,
// the window covering the display exactly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "capture/capture_types.hpp"
#include "platform/x11_services.hpp"

namespace vorlami {

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct AreaRect {
  float min_x = 0;
  float min_y = 0;
  float max_x = 0;
  float max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  bool contains(PointF p) const { return p.x >= min_x && p.x <= max_x && p.y >= min_y && p.y <= max_y; }
  friend bool operator==(const AreaRect&, const AreaRect&) = default;
};

// The handles in hit-test order: the four corners (top-left, top-right, bottom-left, bottom-right), then the
// middles of the top, bottom, left and right edges.
std::array<PointF, 8> handle_positions(const AreaRect& area);

// The first handle whose position lies strictly within 11 points of the point.
std::optional<std::size_t> hit_test_area_handles(const AreaRect& area, PointF point);

// The resize shape of a handle's pointer.
enum class HandleCursor : std::uint8_t { NwSe, NeSw, Vertical, Horizontal };
HandleCursor handle_cursor(std::size_t handle);

namespace drag_mode {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Drawing {
  PointF start;
  friend bool operator==(const Drawing&, const Drawing&) = default;
};
struct Moving {
  PointF grab;
  AreaRect start_area;
  friend bool operator==(const Moving&, const Moving&) = default;
};
struct Resizing {
  std::size_t handle = 0;
  AreaRect start_area;
  friend bool operator==(const Resizing&, const Resizing&) = default;
};
}  // namespace drag_mode
using DragMode = std::variant<drag_mode::None, drag_mode::Drawing, drag_mode::Moving, drag_mode::Resizing>;

// The toolbar: hint width + 252 wide, 48 high, centred on the window, its middle 60 points above the bottom.
AreaRect toolbar_rect(const AreaRect& screen, float hint_width);

// What a press at `p` starts. A press on the toolbar (grown by 6 points) starts nothing; drawing clears the
// area.
DragMode drag_start(std::optional<AreaRect>& area, PointF p, const AreaRect& toolbar);

// The area while the drag goes on with the pointer at `q` (clamped into the screen here); none for no drag.
std::optional<AreaRect> drag_update(const DragMode& mode, PointF q, const AreaRect& screen);

// Confirm needs an area wider and higher than 40 points.
bool confirm_enabled(const std::optional<AreaRect>& area);

// The area in the display's own points (x, y, width, height), each truncated toward zero.
std::array<std::int32_t, 4> area_in_display_points(const AreaRect& area, const AreaRect& screen,
                                                   const DisplayInfo& display);
// The same from where the picker's window really is on the screen (`window`, root pixels), which a window
// manager may have placed elsewhere than asked: the area goes where it was drawn on the screen, taken
// relative to the display and kept inside it. A window covering the display exactly gives the numbers above.
std::array<std::int32_t, 4> area_in_display_points(const AreaRect& area, const AreaRect& screen,
                                                   const WindowRect& window, const DisplayInfo& display);

// "{w} × {h}": the area's size in pixels, rounded.
std::string area_badge_text(const AreaRect& area, float pixels_per_point);

// What a frame of the picker ends with.
enum class PickerOutcome : std::uint8_t { Stay, Cancel, Confirm };
PickerOutcome picker_outcome(bool cancel_clicked, bool escape, bool confirm_clicked, bool enter,
                             bool confirm_allowed);

}  // namespace vorlami
