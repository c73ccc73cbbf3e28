#pragma once
// The monitors of the X screen as RandR 1.5 lists them (real outputs, or monitors set up by hand with
// "xrandr --setmonitor"); with an older server, or none with RandR, the whole screen as one monitor. The one
// place that reads RandR and that names the main display.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/x11_connection.hpp"

namespace vorlami::x11 {

struct Monitor {
  std::string name;      // the monitor's name atom ("HDMI-1", "screen", ...)
  std::uint32_t id = 0;  // its first output, or its position in the list when it has no output
  WindowRect bounds;     // in root-window pixels
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// In the server's order. Never fails: without RandR monitors the screen is one monitor at (0, 0).
std::vector<Monitor> randr_monitors(const Connection& conn);

// The active displays in the order that names them: the main one first (the primary monitor, else the one
// at (0, 0), else the first), then the others in the server's order; at most 16.
std::vector<Monitor> order_active_displays(std::vector<Monitor> monitors);

// The server's monitors in that order.
std::vector<Monitor> active_displays(const Connection& conn);

}  // namespace vorlami::x11
