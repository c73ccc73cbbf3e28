#pragma once
// The windows that can be recorded, and the display on which a recording target lies.

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/capture_types.hpp"
#include "platform/ewmh_windows.hpp"

namespace vorlami {

// The window list's rules over the server's top-level windows, in their order: ordinary windows (not
// override-redirect, of no type or a normal or dialog type), shown (viewable, not minimised), at least
// 120 x 80, owned by an application (a WM_CLASS or a _NET_WM_PID) other than process `own_pid`, of no
// application in the list of system names. The
// title is trimmed; an empty one is replaced by the application's name.
std::vector<WindowInfo> window_list_from(const std::vector<x11::TopLevelWindow>& windows,
                                         std::int32_t own_pid);

// The windows of the X server named by DISPLAY; empty without one.
std::vector<WindowInfo> list_windows();

// The bounds of the display that holds a window's rectangle's centre (halves truncated); none when no
// display does.
std::optional<WindowRect> display_bounds_for_rect(const std::vector<DisplayInfo>& displays, std::int32_t x,
                                                  std::int32_t y, std::int32_t width, std::int32_t height);

// Display and area: the target's own display bounds; a window: the display holding its centre.
std::optional<WindowRect> capture_display_bounds(const CaptureTarget& target);

}  // namespace vorlami
