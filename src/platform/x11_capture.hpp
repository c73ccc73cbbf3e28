#pragma once
// Grabbing pixels from the X server over XCB: one connection per thread, shared-memory grabs of a rectangle
// of the root window (a display) and of a window's own off-screen pixmap (XComposite), so that a window is
// captured alone, whatever covers it. A display is normally grabbed as a picture composed from the windows'
// own pixmaps with the program's own windows left out; the plain root grab, which shows everything on
// screen, is what remains where Composite or RENDER is missing. XCB reports errors per request, so a window
// that closes while it is being grabbed is an ordinary result here, never the end of the program.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11_connection.hpp"

namespace vorlami::x11 {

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
  GrabStatus grab(std::uint32_t drawable, const WindowRect& rect, GrabbedImage& out);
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

  // Redirects the window (done by the first grab otherwise). A window redirected just now has an off-screen
  // picture filled from what the screen showed there, where whatever covered it (our own windows among
  // them) stands in for its own pixels until its client has answered the exposure that the redirection
  // causes: a single picture should give it that moment before its grab.
  GrabStatus redirect();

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

// True when the server offers RENDER 0.1 or later (Composite and FillRectangles).
bool has_render(const Connection& conn);

// Whether a top-level window (a child of the root) belongs to process `pid` of this machine: its
// _NET_WM_PID, or that of the client window a window manager's frame holds (the first window with WM_STATE
// below it). A window whose WM_CLIENT_MACHINE names another host is never ours, whatever its pid.
bool is_process_window(const Connection& conn, std::uint32_t window, std::int32_t pid);

// A display grabbed without the program's own windows: the root's subwindows are redirected automatically
// (the screen looks the same), and every frame is composed server-side from the root's background
// (_XROOTPMAP_ID / ESETROOT_PMAP_ID, else black) and the viewable top-level windows' own pixmaps, bottom to
// top, those of process `own_pid` skipped; then one shared-memory read of the result. A shaped window (SHAPE)
// is clipped to its bounding shape, so that around it the picture shows what lies below, as the screen does,
// never what its pixmap kept from before. A window with alpha comes out as the screen shows it: blended Over
// what lies below while a compositing manager runs (it blends them), copied as the X server alone draws it
// otherwise.
// The windows' pixmaps and pictures are kept across frames and named again only when the root reports that
// its children changed (SubstructureNotify), so a still desktop costs about what the plain grab costs.
class ComposedGrabber {
 public:
  // None when the server lacks Composite or RENDER or refuses the redirection; the reason is logged.
  static std::unique_ptr<ComposedGrabber> open(const Connection& conn, std::int32_t own_pid);
  ComposedGrabber(const ComposedGrabber&) = delete;
  ComposedGrabber& operator=(const ComposedGrabber&) = delete;
  ~ComposedGrabber();

  // A rectangle of the root, composed. Failed when the composition could not be made (the caller falls
  // back to the plain grab).
  GrabStatus grab(const WindowRect& rect, GrabbedImage& out);

  // Windows that were covered when the redirection began get their hidden parts back only once their
  // clients have repainted them: a single picture taken right away should give them a moment first.
  bool freshly_redirected() const { return frames_ == 0; }

 private:
  struct Entry {
    std::uint32_t window = 0;
    WindowRect outer;  // border included, root coordinates
    std::uint32_t pixmap = 0;
    std::uint32_t picture = 0;
    bool ours = false;
    std::int32_t border = 0;      // its border width: its shape is relative to the inside's corner
    bool translucent = false;     // its format has alpha: composed Over while a compositing manager runs
    bool shaped = false;          // its bounding shape is not its rectangle: composed inside the shape only
    bool shape_followed = false;  // this connection hears when its shape changes
    bool stale = true;            // needs a new pixmap name (mapped again, resized)
  };
  ComposedGrabber(const Connection& conn, std::int32_t own_pid);
  bool start();
  void read_events();
  bool rebuild_stack();
  void name_stale_entries();
  void release(Entry& e);
  void stop_following_shape(Entry& e);
  // Drawn Over what lies below it rather than copied.
  bool blended(const Entry& e) const { return e.translucent && compositor_; }
  // Nothing of what lies below it shows through it.
  bool opaque(const Entry& e) const { return !blended(e) && !e.shaped; }
  bool ensure_target(std::int32_t width, std::int32_t height);
  void refresh_background();
  std::uint32_t format_for_visual(std::uint32_t visual, bool* has_alpha) const;

  const Connection& conn_;
  std::int32_t own_pid_;
  ShmGrabber grabber_;
  bool redirected_ = false;
  bool events_selected_ = false;
  bool tree_dirty_ = true;
  bool fixes_ = false;                 // XFixes 2 is there: regions, selection events
  bool shapes_ = false;                // SHAPE too: shaped windows are clipped
  std::uint8_t shape_event_base_ = 0;  // the extensions' first event codes
  std::uint8_t fixes_event_base_ = 0;
  std::uint32_t atom_compositor_ = 0;  // _NET_WM_CM_Sn, owned by the running compositing manager
  bool compositor_ = false;
  bool selection_followed_ = false;
  bool background_dirty_ = true;
  std::vector<Entry> stack_;  // bottom to top
  struct VisualFormat {
    std::uint32_t visual, format;
    bool alpha;
  };
  std::vector<VisualFormat> formats_;
  std::uint32_t root_format_ = 0;
  std::uint32_t background_ = 0;  // picture of the root's background pixmap, 0: black
  std::uint32_t target_pixmap_ = 0;
  std::uint32_t target_picture_ = 0;
  std::int32_t target_width_ = 0;
  std::int32_t target_height_ = 0;
  std::uint32_t root_event_mask_ = 0;  // this connection's own, before
  std::uint32_t atom_rootpmap_ = 0;
  std::uint32_t atom_esetroot_ = 0;
  std::uint64_t frames_ = 0;
};

// The root's subwindows kept redirected automatically (the screen looks the same) for as long as the object
// lives, on a connection of its own. A window gets its own pixmap when the redirection begins, filled from
// what the screen showed there; made before the program shows a window, this gives every window its pixmap
// while none of ours covers it, so a display composed later shows, under ours, what the windows painted
// rather than our own pixels waiting for a repaint that an idle or busy program may never make.
class KeptRedirection {
 public:
  // None when there is no X display, or Composite is missing or refused; the reason is logged.
  static std::unique_ptr<KeptRedirection> start();
  KeptRedirection(const KeptRedirection&) = delete;
  KeptRedirection& operator=(const KeptRedirection&) = delete;
  ~KeptRedirection();

 private:
  explicit KeptRedirection(Connection conn) : conn_(std::move(conn)) {}
  Connection conn_;
};

// The root's windows redirected only while that is asked for. Kept redirected, the X server keeps a copy of
// every window's drawing, and a compositing manager can no longer un-redirect a full-screen program (a game,
// a video player): the program asks for it only while it may soon compose a display.
class DesktopRedirection {
 public:
  // Begins or ends the redirection. A server that refused it once is not asked again.
  void keep(bool wanted);
  bool active() const { return kept_ != nullptr; }

 private:
  std::unique_ptr<KeptRedirection> kept_;
  bool refused_ = false;
};

}  // namespace vorlami::x11
