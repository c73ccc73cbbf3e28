#pragma once
// Displays and windows of the X11 session, over the program's X11 connection (platform/x11_connection.hpp).

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/x11_connection.hpp"
#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

// The active displays' ids (platform/randr.hpp), the main display first. Without an X server: empty.
std::vector<std::uint32_t> list_active_displays();

// Pixels per point of a display: always 1 on X11.
float display_scale(std::uint32_t display);

// The frame `fit_main_window` gives a window on a screen whose work area is `visible` (points): with `fit`,
// the work area times `fraction`, capped at 1760 x 1100; else width x height; then at most 96 % of the work
// area, centred on it. The GUI applies it to its GLFW window.
struct FrameF {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const FrameF&, const FrameF&) = default;
};
FrameF fit_window_frame(const FrameF& visible, bool fit, float width, float height, float fraction);

// ---- The window manager, as the root window's _NET_SUPPORTING_WM_CHECK names it.

enum class WindowManagerCheck : std::uint8_t {
  None,   // no property: no EWMH window manager runs
  Alive,  // the property names a window that exists: a manager runs
  Stale,  // the property names a window that is gone: the manager died without cleaning up
};
WindowManagerCheck window_manager_check(const x11::Connection& x);

// Deletes the check property when it is stale, over a connection of its own. GLFW 3.3 reads it at start and
// aborts when the window it names does not exist, so the program calls this before starting GLFW. True when
// a stale property was deleted.
bool clear_stale_window_manager_check();

// Adds or removes EWMH states ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN") of a mapped top-level
// window: a request to the window manager, which also sets the window's _NET_WM_STATE; nothing happens
// without one. Sent on our own connection, so that it works also when the manager started after GLFW (which
// looks for EWMH support only once, at its start).
void set_window_manager_state(const x11::Connection& x, std::uint32_t window, bool add,
                              std::string_view state);

// Gives `window` the background colour `rgb` (0xRRGGBB), as a pixel of the window's own visual. The X server
// paints it into every part of the window the program has not drawn: the area a window gains when it grows,
// until a frame is drawn at the new size, and the window before its first frame. A window without one keeps
// whatever lay there (white under a window manager's frame). Fails when the window is gone or its visual
// has no true colours.
Result<void> set_window_background(const x11::Connection& x, std::uint32_t window, std::uint32_t rgb);
// The same over a connection of its own.
Result<void> set_window_background(std::uint32_t window, std::uint32_t rgb);

// A thread of its own, on a connection of its own, that watches for a window manager taking the window: the
// root's check property changing (a manager starting or restarting) and the window being reparented (the
// manager framing it). Each time it sets a flag and calls `wake`; `take_change` reads and clears the flag.
// Dropping it stops and joins the thread.
class WindowManagerWatch {
 public:
  // Fails when no X server answers or the thread cannot start.
  static Result<std::unique_ptr<WindowManagerWatch>> start(std::uint32_t window, std::function<void()> wake);
  ~WindowManagerWatch();
  WindowManagerWatch(const WindowManagerWatch&) = delete;
  WindowManagerWatch& operator=(const WindowManagerWatch&) = delete;

  bool take_change() { return changed_.exchange(false); }

 private:
  WindowManagerWatch(x11::Connection x, std::function<void()> wake);
  void run(std::stop_token stop);

  x11::Connection x_;
  std::function<void()> wake_;
  UniqueFd wake_read_, wake_write_;
  std::uint32_t check_atom_ = 0;
  std::atomic<bool> changed_{false};
  std::jthread thread_;
};

}  // namespace vorlami
