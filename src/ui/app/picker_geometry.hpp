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
#include "ui/ui_rect.hpp"

namespace vorlami {

// The handles in hit-test order: the four corners (top-left, top-right, bottom-left, bottom-right), then the
// middles of the top, bottom, left and right edges.
std::array<PointF, 8> handle_positions(const UiRect& area);

// The first handle whose position lies strictly within 11 points of the point.
std::optional<std::size_t> hit_test_area_handles(const UiRect& area, PointF point);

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
  UiRect start_area;
  friend bool operator==(const Moving&, const Moving&) = default;
};
struct Resizing {
  std::size_t handle = 0;
  UiRect start_area;
  friend bool operator==(const Resizing&, const Resizing&) = default;
};
}  // namespace drag_mode
using DragMode = std::variant<drag_mode::None, drag_mode::Drawing, drag_mode::Moving, drag_mode::Resizing>;

// The toolbar: hint width + 252 wide, 48 high, centred on the window, its middle 60 points above the bottom.
UiRect toolbar_rect(const UiRect& screen, float hint_width);

// What a press at `p` starts. A press on the toolbar (grown by 6 points) starts nothing; drawing clears the
// area.
DragMode drag_start(std::optional<UiRect>& area, PointF p, const UiRect& toolbar);

// The area while the drag goes on with the pointer at `q` (clamped into the screen here); none for no drag.
std::optional<UiRect> drag_update(const DragMode& mode, PointF q, const UiRect& screen);

// Confirm needs an area wider and higher than 40 points.
bool confirm_enabled(const std::optional<UiRect>& area);

// The area in the display's own points (x, y, width, height), each truncated toward zero.
std::array<std::int32_t, 4> area_in_display_points(const UiRect& area, const UiRect& screen,
                                                   const DisplayInfo& display);
// The same from where the picker's window really is on the screen (`window`, root pixels), which a window
// manager may have placed elsewhere than asked: the area goes where it was drawn on the screen, taken
// relative to the display and kept inside it. A window covering the display exactly gives the numbers above.
std::array<std::int32_t, 4> area_in_display_points(const UiRect& area, const UiRect& screen,
                                                   const WindowRect& window, const DisplayInfo& display);

// "{w} × {h}": the area's size in pixels, rounded.
std::string area_badge_text(const UiRect& area, float pixels_per_point);

// What a frame of the picker ends with.
enum class PickerOutcome : std::uint8_t { Stay, Cancel, Confirm };
PickerOutcome picker_outcome(bool cancel_clicked, bool escape, bool confirm_clicked, bool enter,
                             bool confirm_allowed);

}  // namespace vorlami
