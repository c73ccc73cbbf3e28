#include "platform/x11_capture.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "i18n/language.hpp"
#include "util/log.hpp"

namespace vorlami::x11 {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* p) {
  return Reply<T>(p, &std::free);
}

// Errors that mean "this window does not exist any more" rather than "cannot grab it now".
bool error_means_gone(const xcb_generic_error_t* e) {
  return e != nullptr && (e->error_code == XCB_WINDOW || e->error_code == XCB_DRAWABLE);
}

}  // namespace

Result<Connection> Connection::open(const char* display_name) {
  int screen_index = 0;
  xcb_connection_t* c = xcb_connect(display_name, &screen_index);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return make_error(
        tr("Vorlami a besoin d'une session X11 (DISPLAY).", "Vorlami needs an X11 session (DISPLAY)."));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_index && it.rem > 0; ++i) xcb_screen_next(&it);
  Connection conn;
  conn.conn_ = c;
  if (it.rem <= 0) {
    return make_error(
        tr("Vorlami a besoin d'une session X11 (DISPLAY).", "Vorlami needs an X11 session (DISPLAY)."));
  }
  conn.root_ = it.data->root;
  conn.screen_width_ = it.data->width_in_pixels;
  conn.screen_height_ = it.data->height_in_pixels;
  conn.root_depth_ = it.data->root_depth;
  return conn;
}

Connection::Connection(Connection&& o) noexcept
    : conn_(std::exchange(o.conn_, nullptr)),
      root_(o.root_),
      screen_width_(o.screen_width_),
      screen_height_(o.screen_height_),
      root_depth_(o.root_depth_) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (conn_ != nullptr) xcb_disconnect(conn_);
    conn_ = std::exchange(o.conn_, nullptr);
    root_ = o.root_;
    screen_width_ = o.screen_width_;
    screen_height_ = o.screen_height_;
    root_depth_ = o.root_depth_;
  }
  return *this;
}

Connection::~Connection() {
  if (conn_ != nullptr) xcb_disconnect(conn_);
}

bool Connection::broken() const {
  return conn_ == nullptr || xcb_connection_has_error(conn_) != 0;
}

std::uint32_t Connection::atom(const char* name) const {
  auto cookie = xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  auto r = reply(xcb_intern_atom_reply(conn_, cookie, nullptr));
  return r ? r->atom : 0;
}

ShmGrabber::ShmGrabber(const Connection& conn) : conn_(conn) {
  auto cookie = xcb_shm_query_version(conn_.get());
  auto r = reply(xcb_shm_query_version_reply(conn_.get(), cookie, nullptr));
  shm_ok_ = r != nullptr;
}

ShmGrabber::~ShmGrabber() {
  release_segment();
}

void ShmGrabber::release_segment() {
  if (seg_ != 0) {
    xcb_shm_detach(conn_.get(), seg_);
    xcb_flush(conn_.get());
    seg_ = 0;
  }
  if (addr_ != nullptr) {
    shmdt(addr_);
    addr_ = nullptr;
  }
  capacity_ = 0;
}

bool ShmGrabber::ensure_segment(std::size_t bytes) {
  if (bytes <= capacity_) return true;
  release_segment();
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  std::uint32_t seg = xcb_generate_id(conn_.get());
  auto err = reply(xcb_request_check(
      conn_.get(), xcb_shm_attach_checked(conn_.get(), seg, static_cast<std::uint32_t>(id), 0)));
  // Marked for removal at once: the segment goes away with the last attachment, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  if (err) {
    shmdt(addr);
    return false;
  }
  seg_ = seg;
  shmid_ = id;
  addr_ = static_cast<std::uint8_t*>(addr);
  capacity_ = bytes;
  return true;
}

GrabStatus ShmGrabber::grab(std::uint32_t drawable, const Rect& rect, GrabbedImage& out) {
  if (rect.width <= 0 || rect.height <= 0) return GrabStatus::Unavailable;
  const auto w = static_cast<std::size_t>(rect.width);
  const auto h = static_cast<std::size_t>(rect.height);
  const std::size_t bytes = w * h * 4;
  xcb_connection_t* c = conn_.get();
  if (shm_ok_ && !ensure_segment(bytes)) {
    log_warn("capture", "shared memory unavailable, grabbing without it");
    shm_ok_ = false;
  }
  xcb_generic_error_t* e = nullptr;
  if (shm_ok_) {
    auto cookie = xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(rect.x),
                                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(w),
                                    static_cast<std::uint16_t>(h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0);
    auto r = reply(xcb_shm_get_image_reply(c, cookie, &e));
    auto err = reply(e);
    if (!r) {
      if (error_means_gone(err.get())) return GrabStatus::Gone;
      return conn_.broken() ? GrabStatus::Failed : GrabStatus::Unavailable;
    }
    out = GrabbedImage{addr_, w, h, w * 4, bytes};
    return GrabStatus::Ok;
  }
  auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(rect.x),
                              static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(w),
                              static_cast<std::uint16_t>(h), ~0u);
  auto r = reply(xcb_get_image_reply(c, cookie, &e));
  auto err = reply(e);
  if (!r) {
    if (error_means_gone(err.get())) return GrabStatus::Gone;
    return conn_.broken() ? GrabStatus::Failed : GrabStatus::Unavailable;
  }
  const auto len = static_cast<std::size_t>(xcb_get_image_data_length(r.get()));
  if (len < bytes) return GrabStatus::Unavailable;
  fallback_.assign(reinterpret_cast<const char*>(xcb_get_image_data(r.get())), len);
  out = GrabbedImage{reinterpret_cast<const std::uint8_t*>(fallback_.data()), w, h, w * 4, len};
  return GrabStatus::Ok;
}

bool has_composite(const Connection& conn) {
  auto cookie = xcb_composite_query_version(conn.get(), 0, 2);
  auto r = reply(xcb_composite_query_version_reply(conn.get(), cookie, nullptr));
  return r && (r->major_version > 0 || r->minor_version >= 2);
}

std::optional<Rect> window_rect(const Connection& conn, std::uint32_t window) {
  xcb_connection_t* c = conn.get();
  auto geo = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geo) return std::nullopt;
  auto tr_cookie = xcb_translate_coordinates(c, window, conn.root(), 0, 0);
  auto pos = reply(xcb_translate_coordinates_reply(c, tr_cookie, nullptr));
  if (!pos) return std::nullopt;
  const std::int32_t border = geo->border_width;
  return Rect{pos->dst_x - border, pos->dst_y - border, geo->width + 2 * border, geo->height + 2 * border};
}

WindowGrabber::WindowGrabber(const Connection& conn, std::uint32_t window)
    : conn_(conn), window_(window), grabber_(conn) {}

WindowGrabber::~WindowGrabber() {
  free_pixmap();
  if (redirected_) {
    xcb_composite_unredirect_window(conn_.get(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(conn_.get());
  }
}

void WindowGrabber::free_pixmap() {
  if (pixmap_ != 0) {
    xcb_free_pixmap(conn_.get(), pixmap_);
    pixmap_ = 0;
  }
}

GrabStatus WindowGrabber::grab(GrabbedImage& out) {
  xcb_connection_t* c = conn_.get();
  // Both questions go out before either answer is awaited: one round trip per frame instead of two.
  auto attrs_cookie = xcb_get_window_attributes(c, window_);
  auto geo_cookie = xcb_get_geometry(c, window_);
  xcb_generic_error_t* e = nullptr;
  auto attrs = reply(xcb_get_window_attributes_reply(c, attrs_cookie, &e));
  {
    auto err = reply(e);
    if (!attrs) {
      xcb_discard_reply(c, geo_cookie.sequence);
      return error_means_gone(err.get()) ? GrabStatus::Gone : GrabStatus::Failed;
    }
  }
  if (!redirected_) {
    auto err = reply(xcb_request_check(
        c, xcb_composite_redirect_window_checked(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    if (err) {
      xcb_discard_reply(c, geo_cookie.sequence);
      return error_means_gone(err.get()) ? GrabStatus::Gone : GrabStatus::Failed;
    }
    redirected_ = true;
  }
  if (attrs->map_state != XCB_MAP_STATE_VIEWABLE) {
    // A minimised or hidden window has no contents to show: its frames are skipped until it comes back.
    xcb_discard_reply(c, geo_cookie.sequence);
    free_pixmap();
    return GrabStatus::Unavailable;
  }
  e = nullptr;
  auto geo = reply(xcb_get_geometry_reply(c, geo_cookie, &e));
  {
    auto err = reply(e);
    if (!geo) return error_means_gone(err.get()) ? GrabStatus::Gone : GrabStatus::Failed;
  }
  const std::int32_t w = geo->width + 2 * geo->border_width;
  const std::int32_t h = geo->height + 2 * geo->border_width;
  if (pixmap_ == 0 || w != pix_width_ || h != pix_height_) {
    // A resized window gets a new off-screen pixmap; the old name keeps showing the old size.
    free_pixmap();
    std::uint32_t pixmap = xcb_generate_id(c);
    auto err = reply(xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window_, pixmap)));
    if (err) return error_means_gone(err.get()) ? GrabStatus::Gone : GrabStatus::Unavailable;
    pixmap_ = pixmap;
    pix_width_ = w;
    pix_height_ = h;
  }
  GrabStatus s = grabber_.grab(pixmap_, Rect{0, 0, w, h}, out);
  if (s == GrabStatus::Gone) {
    // The pixmap outlives its window; only the window's own state says whether it is gone.
    free_pixmap();
    auto still = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), nullptr));
    return still ? GrabStatus::Unavailable : GrabStatus::Gone;
  }
  return s;
}

}  // namespace vorlami::x11
