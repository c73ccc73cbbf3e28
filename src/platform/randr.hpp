#pragma once
// The monitors of the X screen as RandR 1.5 lists them (real outputs, or monitors set up by hand with
// "xrandr --setmonitor"); with an older server, the whole screen as one monitor.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/x11_capture.hpp"

namespace vorlami::x11 {

struct Monitor {
  std::string name;      // the monitor's name atom ("HDMI-1", "screen", ...)
  std::uint32_t id = 0;  // its first output, or its position in the list when it has no output
  Rect bounds;           // in root-window pixels
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// In the server's order. Never fails: without RandR the screen is one monitor at (0, 0).
std::vector<Monitor> randr_monitors(const Connection& conn);

}  // namespace vorlami::x11
