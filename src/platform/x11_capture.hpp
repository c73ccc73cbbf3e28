#pragma once
// Grabbing pixels from the X server over XCB: one connection per thread, shared-memory grabs of a rectangle
// of the root window (a display) and of a window's own off-screen pixmap (XComposite), so that a window is
// captured alone, whatever covers it. XCB reports errors per request, so a window that closes while it is
// being grabbed is an ordinary result here, never the end of the program.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/error.hpp"

struct xcb_connection_t;

namespace vorlami::x11 {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One XCB connection to the display named by DISPLAY (or `display_name`), with its first screen's root.
class Connection {
 public:
  // Error: "Vorlami a besoin d'une session X11 (DISPLAY)." / "Vorlami needs an X11 session (DISPLAY)."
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
  // True when the server lost the connection (it went away or refused a request fatally).
  bool broken() const;

  // The id of an atom, created when missing; 0 on failure.
  std::uint32_t atom(const char* name) const;

 private:
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t root_ = 0;
  std::int32_t screen_width_ = 0;
  std::int32_t screen_height_ = 0;
  std::uint8_t root_depth_ = 0;
};

// What a grab gives: 32-bit B, G, R, X pixels in a buffer owned by the grabber, valid until its next grab.
struct GrabbedImage {
  const std::uint8_t* pixels = nullptr;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t stride = 0;
  std::size_t size = 0;
};

enum class GrabStatus : std::uint8_t {
  Ok,
  Unavailable,  // nothing to grab right now (an unmapped window); try again later
  Gone,         // the window was destroyed: the source is closed
  Failed,       // the connection failed
};

// Repeated grabs through one shared-memory segment, grown when a bigger image is asked for. Falls back to
// plain GetImage when the server has no MIT-SHM (a remote display).
class ShmGrabber {
 public:
  explicit ShmGrabber(const Connection& conn);
  ShmGrabber(const ShmGrabber&) = delete;
  ShmGrabber& operator=(const ShmGrabber&) = delete;
  ~ShmGrabber();

  // A rectangle of a drawable (the root window, or a window's pixmap). The rectangle must lie inside it.
  GrabStatus grab(std::uint32_t drawable, const Rect& rect, GrabbedImage& out);
  bool uses_shm() const { return shm_ok_; }

 private:
  bool ensure_segment(std::size_t bytes);
  void release_segment();

  const Connection& conn_;
  bool shm_ok_ = false;
  std::uint32_t seg_ = 0;
  int shmid_ = -1;
  std::uint8_t* addr_ = nullptr;
  std::size_t capacity_ = 0;
  std::string fallback_;  // pixels of a GetImage reply, when MIT-SHM is missing
};

// The contents of one window through XComposite: the window is redirected (automatically, so it still shows
// on screen) and its off-screen pixmap is named again after every resize.
class WindowGrabber {
 public:
  WindowGrabber(const Connection& conn, std::uint32_t window);
  WindowGrabber(const WindowGrabber&) = delete;
  WindowGrabber& operator=(const WindowGrabber&) = delete;
  ~WindowGrabber();

  GrabStatus grab(GrabbedImage& out);

 private:
  void free_pixmap();

  const Connection& conn_;
  std::uint32_t window_;
  std::uint32_t pixmap_ = 0;
  std::int32_t pix_width_ = 0;
  std::int32_t pix_height_ = 0;
  bool redirected_ = false;
  ShmGrabber grabber_;
};

// True when the server offers XComposite 0.2 or later (named window pixmaps).
bool has_composite(const Connection& conn);

// A window's outer rectangle in root coordinates (its border included); none when it does not exist.
std::optional<Rect> window_rect(const Connection& conn, std::uint32_t window);

}  // namespace vorlami::x11
