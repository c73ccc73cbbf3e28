#pragma once
// What can be recorded: the entries of the display and window lists and the target of one recording or
// one-frame capture. Shared by the capture thread, the journal, the session and the home screen.

#include <cstdint>
#include <string>
#include <variant>

namespace vorlami {

// One recordable display. Bounds are in points of the global screen space (on X11 a point is a pixel).
struct DisplayInfo {
  std::string name;      // shown to the user
  std::uint32_t id = 0;  // the RandR monitor's output (or monitor index where it has none)
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool main = false;
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// One recordable window.
struct WindowInfo {
  std::string title;            // trimmed; the application name when empty
  std::string app_name;         // the owning application's name
  std::uint32_t window_id = 0;  // the X window id
  std::int32_t pid = 0;         // the owning process (_NET_WM_PID), 0 when unknown
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

namespace capture_target {
struct Display {
  DisplayInfo display;
  friend bool operator==(const Display&, const Display&) = default;
};
struct Window {
  WindowInfo window;
  friend bool operator==(const Window&, const Window&) = default;
};
// An area drawn on a display: the rectangle is in points relative to the display's top-left corner. The
// capture covers the whole display; the rectangle travels with the recording and becomes its crop.
struct Area {
  DisplayInfo display;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};
}  // namespace capture_target

using CaptureTarget = std::variant<capture_target::Display, capture_target::Window, capture_target::Area>;

}  // namespace vorlami
