#pragma once
// Displays and windows of the X11 session, over XCB (never Xlib: GLFW owns Xlib's process-wide error
// handler, and an Xlib error on a worker thread would end the program; XCB reports errors per request).
// A connection belongs to one thread: every thread that asks the X server opens its own X11Connection.
//
// Points are root-window pixels on X11, so a display's scale is always 1.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

// A rectangle in points of the global screen space (origin at the root window's top-left, y downwards).
struct WindowRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// One XCB connection to $DISPLAY, owned by one thread, closed when dropped.
class X11Connection {
 public:
  // Fails with "Vorlami needs an X11 session (DISPLAY)." when no X server answers.
  static Result<X11Connection> open();

  X11Connection(X11Connection&& o) noexcept : conn_(o.conn_), root_(o.root_) { o.conn_ = nullptr; }
  X11Connection& operator=(X11Connection&& o) noexcept;
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  ~X11Connection();

  xcb_connection_t* get() const { return conn_; }
  xcb_window_t root() const { return root_; }

 private:
  X11Connection(xcb_connection_t* conn, xcb_window_t root) : conn_(conn), root_(root) {}
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
};

// "Vorlami a besoin d'une session X11 (DISPLAY)." / "Vorlami needs an X11 session (DISPLAY).", where the
// macOS program asks for a permission: on X11 every permission is granted, only the session can be missing.
std::string x11_session_missing_text();

// The bounds of a window (its inside, without the window manager's frame) in root coordinates; none when
// the window does not exist (any more).
std::optional<WindowRect> window_bounds(const X11Connection& x, std::uint32_t window);
// The same over a connection of its own, for a single question.
std::optional<WindowRect> window_bounds(std::uint32_t window);

// The RandR monitors' ids (the monitor's first output, or its index when it has none), the main display
// first: the primary monitor, else the one at the origin, else the first listed. Without an X server or
// RandR: empty.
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
WindowManagerCheck window_manager_check(const X11Connection& x);

// Deletes the check property when it is stale, over a connection of its own. GLFW 3.3 reads it at start and
// aborts when the window it names does not exist, so the program calls this before starting GLFW. True when
// a stale property was deleted.
bool clear_stale_window_manager_check();

// Adds or removes EWMH states ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN") of a mapped top-level
// window: a request to the window manager, which also sets the window's _NET_WM_STATE; nothing happens
// without one. Sent on our own connection, so that it works also when the manager started after GLFW (which
// looks for EWMH support only once, at its start).
void set_window_manager_state(const X11Connection& x, std::uint32_t window, bool add, std::string_view state);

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
  WindowManagerWatch(X11Connection x, std::function<void()> wake);
  void run(std::stop_token stop);

  X11Connection x_;
  std::function<void()> wake_;
  UniqueFd wake_read_, wake_write_;
  std::uint32_t check_atom_ = 0;
  std::atomic<bool> changed_{false};
  std::jthread thread_;
};

}  // namespace vorlami
