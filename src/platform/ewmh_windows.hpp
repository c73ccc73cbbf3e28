#pragma once
// The top-level windows of the X screen with what the window list needs to know of each: the window
// manager's client list (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST) when one runs, else the root
// window's mapped children (a bare server such as Xvfb).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/x11_connection.hpp"

namespace vorlami::x11 {

struct TopLevelWindow {
  std::uint32_t id = 0;
  std::string title;      // _NET_WM_NAME, else WM_NAME; as stored
  std::string app_name;   // WM_CLASS's class, else its instance, else the process's name
  std::int32_t pid = 0;   // _NET_WM_PID, 0 when absent
  WindowRect bounds;      // outer rectangle in root coordinates
  bool viewable = false;  // mapped, with every ancestor mapped
  bool hidden = false;    // _NET_WM_STATE_HIDDEN (minimised)
  bool override_redirect = false;
  bool normal_type = true;  // no _NET_WM_WINDOW_TYPE, or NORMAL or DIALOG among its types
  friend bool operator==(const TopLevelWindow&, const TopLevelWindow&) = default;
};

// Bottom to top when the stacking order is known.
std::vector<TopLevelWindow> top_level_windows(const Connection& conn);

}  // namespace vorlami::x11
