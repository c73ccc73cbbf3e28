#pragma once
// The one X11 connection type of the program, over XCB (never Xlib: GLFW owns Xlib's process-wide error
// handler, and an Xlib error on a worker thread would end the program; XCB reports errors per request).
// A connection belongs to one thread: every thread that asks the X server opens its own. The capture, the
// journal's input poller, the hot keys, the window services and the drag watch all use this type.
//
// Points are root-window pixels on X11, so a display's scale is always 1.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

struct xcb_connection_t;

namespace vorlami {

// A rectangle in points of the global screen space (origin at the root window's top-left, y downwards): a
// window's frame, a display's bounds, a monitor, a grabbed area.
struct WindowRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// "Vorlami a besoin d'une session X11 (DISPLAY)." / "Vorlami needs an X11 session (DISPLAY).", where the
// macOS program asks for a permission: on X11 every permission is granted, only the session can be missing.
std::string x11_session_missing_text();

namespace x11 {

// XCB hands replies, errors and events as malloc'ed blocks that the caller frees.
struct ReplyDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

template <class T>
Reply<T> reply(T* p) {
  return Reply<T>(p);
}

// One XCB connection to the display named by DISPLAY (or `display_name`), with its screen's root; closed
// when dropped.
class Connection {
 public:
  // Fails with x11_session_missing_text() when no X server answers.
  static Result<Connection> open(const char* display_name = nullptr);

  Connection() = default;
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  xcb_connection_t* get() const { return conn_; }
  std::uint32_t root() const { return root_; }
  std::int32_t screen_width() const { return screen_width_; }
  std::int32_t screen_height() const { return screen_height_; }
  std::uint8_t root_depth() const { return root_depth_; }
  // The number of the screen within the display (the N of "_NET_WM_CM_SN" and the like).
  int screen_index() const { return screen_index_; }
  // True when the server lost the connection (it went away or refused a request fatally).
  bool broken() const;

  // The id of an atom, created when missing (unless `only_if_exists`); 0 when there is none or on failure.
  std::uint32_t atom(std::string_view name, bool only_if_exists = false) const;

 private:
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  std::int32_t screen_width_ = 0;
  std::int32_t screen_height_ = 0;
  std::uint8_t root_depth_ = 0;
  int screen_index_ = 0;
};

// A window's outer rectangle in root coordinates (its border included); none when it does not exist.
std::optional<WindowRect> window_rect(const Connection& conn, std::uint32_t window);

}  // namespace x11

// The bounds of a window (its inside, without the window manager's frame or its border) in root
// coordinates; none when the window does not exist (any more).
std::optional<WindowRect> window_bounds(const x11::Connection& x, std::uint32_t window);
// The same over a connection of its own, for a single question.
std::optional<WindowRect> window_bounds(std::uint32_t window);

}  // namespace vorlami
