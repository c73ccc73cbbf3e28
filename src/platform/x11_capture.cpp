#include "platform/x11_capture.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "util/log.hpp"

namespace vorlami::x11 {
namespace {

constexpr Logger kLog{"capture"};

// Errors that mean "this window does not exist any more" rather than "cannot grab it now".
bool error_means_gone(const xcb_generic_error_t* e) {
  return e != nullptr && (e->error_code == XCB_WINDOW || e->error_code == XCB_DRAWABLE);
}

// Asks, then waits: a failed request gives false.
bool checked(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  return reply(xcb_request_check(c, cookie)) == nullptr;
}

std::string host_name() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
  return std::string(buf.data());
}

// The whole of an X rectangle lies inside another.
bool covers(const WindowRect& outer, const WindowRect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

ShmGrabber::ShmGrabber(const Connection& conn) : conn_(conn) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_.get(), &xcb_shm_id);
  if (ext == nullptr || ext->present == 0) return;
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

GrabStatus ShmGrabber::grab(std::uint32_t drawable, const WindowRect& rect, GrabbedImage& out) {
  if (rect.width <= 0 || rect.height <= 0) return GrabStatus::Unavailable;
  const auto w = static_cast<std::size_t>(rect.width);
  const auto h = static_cast<std::size_t>(rect.height);
  const std::size_t bytes = w * h * 4;
  xcb_connection_t* c = conn_.get();
  if (shm_ok_ && !ensure_segment(bytes)) {
    kLog.warn("shared memory unavailable, grabbing without it");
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
  // A request of an extension the server lacks would close the whole connection: ask whether it is there.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_composite_id);
  if (ext == nullptr || ext->present == 0) return false;
  auto cookie = xcb_composite_query_version(conn.get(), 0, 2);
  auto r = reply(xcb_composite_query_version_reply(conn.get(), cookie, nullptr));
  return r && (r->major_version > 0 || r->minor_version >= 2);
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

GrabStatus WindowGrabber::redirect() {
  if (redirected_) return GrabStatus::Ok;
  xcb_connection_t* c = conn_.get();
  auto err = reply(xcb_request_check(
      c, xcb_composite_redirect_window_checked(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (err) return error_means_gone(err.get()) ? GrabStatus::Gone : GrabStatus::Failed;
  redirected_ = true;
  return GrabStatus::Ok;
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
  if (const GrabStatus s = redirect(); s != GrabStatus::Ok) {
    xcb_discard_reply(c, geo_cookie.sequence);
    return s;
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
  GrabStatus s = grabber_.grab(pixmap_, WindowRect{0, 0, w, h}, out);
  if (s == GrabStatus::Gone) {
    // The pixmap outlives its window; only the window's own state says whether it is gone.
    free_pixmap();
    auto still = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), nullptr));
    return still ? GrabStatus::Unavailable : GrabStatus::Gone;
  }
  return s;
}

bool has_render(const Connection& conn) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn.get(), &xcb_render_id);
  if (ext == nullptr || ext->present == 0) return false;
  auto cookie = xcb_render_query_version(conn.get(), 0, 11);
  auto r = reply(xcb_render_query_version_reply(conn.get(), cookie, nullptr));
  return r && (r->major_version > 0 || r->minor_version >= 1);
}

bool is_process_window(const Connection& conn, std::uint32_t window, std::int32_t pid) {
  xcb_connection_t* c = conn.get();
  const std::uint32_t net_wm_pid = conn.atom("_NET_WM_PID");
  const std::uint32_t wm_state = conn.atom("WM_STATE");
  static const std::string host = host_name();
  // Breadth first, a few levels down: window managers put the client one or two windows below the frame.
  std::vector<std::uint32_t> level{window};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<std::uint32_t> next;
    for (std::uint32_t w : level) {
      auto pid_cookie = xcb_get_property(c, 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1);
      auto host_cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64);
      auto state_cookie = xcb_get_property(c, 0, w, wm_state, XCB_ATOM_ANY, 0, 0);
      auto tree_cookie = xcb_query_tree(c, w);
      auto pid_reply = reply(xcb_get_property_reply(c, pid_cookie, nullptr));
      auto host_reply = reply(xcb_get_property_reply(c, host_cookie, nullptr));
      auto state_reply = reply(xcb_get_property_reply(c, state_cookie, nullptr));
      auto tree = reply(xcb_query_tree_reply(c, tree_cookie, nullptr));
      if (pid_reply && pid_reply->format == 32 && xcb_get_property_value_length(pid_reply.get()) >= 4) {
        const auto owner = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid_reply.get()));
        std::string machine;
        if (host_reply && host_reply->format == 8) {
          machine.assign(static_cast<const char*>(xcb_get_property_value(host_reply.get())),
                         static_cast<std::size_t>(xcb_get_property_value_length(host_reply.get())));
          machine = machine.c_str();  // stops at a terminating NUL
        }
        if (static_cast<std::int32_t>(owner) == pid && (machine.empty() || host.empty() || machine == host))
          return true;
      }
      // The client window is found: what lies below it is the client's own business.
      const bool client = state_reply && state_reply->type != XCB_ATOM_NONE;
      if (client || !tree) continue;
      const auto* kids = xcb_query_tree_children(tree.get());
      next.insert(next.end(), kids, kids + xcb_query_tree_children_length(tree.get()));
    }
    level = std::move(next);
  }
  return false;
}

std::unique_ptr<ComposedGrabber> ComposedGrabber::open(const Connection& conn, std::int32_t own_pid) {
  if (!has_composite(conn)) {
    kLog.info("no XComposite 0.2: the display is grabbed as shown, our own windows included");
    return nullptr;
  }
  if (!has_render(conn)) {
    kLog.info("no RENDER: the display is grabbed as shown, our own windows included");
    return nullptr;
  }
  std::unique_ptr<ComposedGrabber> g(new ComposedGrabber(conn, own_pid));
  if (!g->start()) return nullptr;
  return g;
}

std::unique_ptr<KeptRedirection> KeptRedirection::start() {
  auto conn = Connection::open();
  if (!conn) return nullptr;
  if (!has_composite(*conn)) {
    kLog.info("no Composite: windows under ours get their pixels back only once repainted");
    return nullptr;
  }
  xcb_connection_t* c = conn->get();
  if (!checked(
          c, xcb_composite_redirect_subwindows_checked(c, conn->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
    kLog.warn("the root's windows cannot be kept redirected");
    return nullptr;
  }
  return std::unique_ptr<KeptRedirection>(new KeptRedirection(std::move(*conn)));
}

KeptRedirection::~KeptRedirection() {
  xcb_connection_t* c = conn_.get();
  if (conn_.broken()) return;
  xcb_composite_unredirect_subwindows(c, conn_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  xcb_flush(c);
}

void DesktopRedirection::keep(bool wanted) {
  if (!wanted) {
    if (kept_) kLog.info("the desktop's windows are no longer kept redirected");
    kept_.reset();
    return;
  }
  if (kept_ || refused_) return;
  kept_ = KeptRedirection::start();
  refused_ = kept_ == nullptr;
  if (kept_) kLog.info("the desktop's windows are kept redirected");
}

ComposedGrabber::ComposedGrabber(const Connection& conn, std::int32_t own_pid)
    : conn_(conn), own_pid_(own_pid), grabber_(conn) {}

bool ComposedGrabber::start() {
  xcb_connection_t* c = conn_.get();
  auto formats = reply(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
  if (!formats) {
    kLog.warn("RENDER gave no picture formats: the display is grabbed as shown");
    return false;
  }
  std::vector<std::pair<std::uint32_t, bool>> alpha;  // format id, has alpha
  for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
       xcb_render_pictforminfo_next(&it)) {
    alpha.emplace_back(it.data->id,
                       it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->direct.alpha_mask != 0);
  }
  for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem > 0;
       xcb_render_pictscreen_next(&s)) {
    for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem > 0; xcb_render_pictdepth_next(&d)) {
      for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem > 0;
           xcb_render_pictvisual_next(&v)) {
        auto a = std::find_if(alpha.begin(), alpha.end(),
                              [&](const auto& f) { return f.first == v.data->format; });
        formats_.push_back({v.data->visual, v.data->format, a != alpha.end() && a->second});
      }
    }
  }
  auto root_attrs =
      reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, conn_.root()), nullptr));
  if (!root_attrs) return false;
  bool root_alpha = false;
  root_format_ = format_for_visual(root_attrs->visual, &root_alpha);
  if (root_format_ == 0) {
    kLog.warn("RENDER has no format for the root's visual: the display is grabbed as shown");
    return false;
  }
  // Shapes are followed through SHAPE's events and cut out through XFixes regions made from the windows
  // themselves, so that the cut is the shape the server holds at the moment of composing.
  const xcb_query_extension_reply_t* shape_ext = xcb_get_extension_data(c, &xcb_shape_id);
  const xcb_query_extension_reply_t* fixes_ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (fixes_ext != nullptr && fixes_ext->present != 0) {
    // XFixes answers its requests only to a client that said which version it speaks.
    auto version = reply(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr));
    fixes_ = version && version->major_version >= 2;
    fixes_event_base_ = fixes_ext->first_event;
  }
  if (fixes_ && shape_ext != nullptr && shape_ext->present != 0) {
    shapes_ = true;
    shape_event_base_ = shape_ext->first_event;
  } else {
    // Said once: Home composes the display every few seconds.
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      kLog.warn("SHAPE or XFixes 2 is missing: shaped windows are composed as rectangles");
  }
  // Whether windows with alpha show blended depends on a compositing manager, which may come and go.
  atom_compositor_ = conn_.atom("_NET_WM_CM_S" + std::to_string(conn_.screen_index()));
  if (fixes_ && atom_compositor_ != 0) {
    xcb_xfixes_select_selection_input(c, conn_.root(), atom_compositor_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    selection_followed_ = true;
  }
  if (atom_compositor_ != 0) {
    auto owner =
        reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom_compositor_), nullptr));
    compositor_ = owner && owner->owner != XCB_NONE;
  }
  atom_rootpmap_ = conn_.atom("_XROOTPMAP_ID");
  atom_esetroot_ = conn_.atom("ESETROOT_PMAP_ID");
  // Other clients may listen to the root as well; only redirection requests are exclusive.
  root_event_mask_ = root_attrs->your_event_mask;
  const std::uint32_t mask =
      root_attrs->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  if (!checked(c, xcb_change_window_attributes_checked(c, conn_.root(), XCB_CW_EVENT_MASK, &mask))) {
    kLog.warn("cannot follow the root's windows: the display is grabbed as shown");
    return false;
  }
  events_selected_ = true;
  if (!checked(
          c, xcb_composite_redirect_subwindows_checked(c, conn_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
    kLog.warn("the root's windows cannot be redirected: the display is grabbed as shown");
    return false;
  }
  redirected_ = true;
  // The windows are looked at and named now, before a stream's first tick: that tick then costs what
  // every later one does.
  if (rebuild_stack()) name_stale_entries();
  // Home grabs the display every few seconds: said once, then only in a debugging log.
  static std::atomic<bool> said{false};
  const LogLevel level = said.exchange(true) ? LogLevel::Debug : LogLevel::Info;
  if (log_enabled(level, kLog.module()))
    log_write(level, kLog.module(),
              "the display is composed from its windows' pixmaps, our own windows left out");
  return true;
}

ComposedGrabber::~ComposedGrabber() {
  xcb_connection_t* c = conn_.get();
  for (Entry& e : stack_) {
    release(e);
    stop_following_shape(e);
  }
  if (selection_followed_) xcb_xfixes_select_selection_input(c, conn_.root(), atom_compositor_, 0);
  if (background_ != 0) xcb_render_free_picture(c, background_);
  if (target_picture_ != 0) xcb_render_free_picture(c, target_picture_);
  if (target_pixmap_ != 0) xcb_free_pixmap(c, target_pixmap_);
  if (redirected_) xcb_composite_unredirect_subwindows(c, conn_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  // A connection that goes on with the plain grab must not pile up the root's events nobody reads.
  if (events_selected_) xcb_change_window_attributes(c, conn_.root(), XCB_CW_EVENT_MASK, &root_event_mask_);
  xcb_flush(c);
  while (reply(xcb_poll_for_event(c))) {
    // each one freed as it is read
  }
}

std::uint32_t ComposedGrabber::format_for_visual(std::uint32_t visual, bool* has_alpha) const {
  for (const auto& f : formats_) {
    if (f.visual == visual) {
      *has_alpha = f.alpha;
      return f.format;
    }
  }
  return 0;
}

void ComposedGrabber::release(Entry& e) {
  xcb_connection_t* c = conn_.get();
  if (e.picture != 0) xcb_render_free_picture(c, e.picture);
  if (e.pixmap != 0) xcb_free_pixmap(c, e.pixmap);
  e.picture = 0;
  e.pixmap = 0;
}

void ComposedGrabber::stop_following_shape(Entry& e) {
  // Sent unchecked: a window already destroyed answers with an error that read_events drops.
  if (e.shape_followed) xcb_shape_select_input(conn_.get(), e.window, 0);
  e.shape_followed = false;
}

void ComposedGrabber::read_events() {
  xcb_connection_t* c = conn_.get();
  auto find = [&](std::uint32_t w) {
    return std::find_if(stack_.begin(), stack_.end(), [&](const Entry& e) { return e.window == w; });
  };
  while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
    auto ev = reply(raw);
    if (shapes_ && (ev->response_type & 0x7f) == shape_event_base_ + XCB_SHAPE_NOTIFY) {
      const auto* e = reinterpret_cast<const xcb_shape_notify_event_t*>(ev.get());
      auto it = find(e->affected_window);
      if (it != stack_.end() && e->shape_kind == XCB_SHAPE_SK_BOUNDING) it->shaped = e->shaped != 0;
      continue;
    }
    if (fixes_ && (ev->response_type & 0x7f) == fixes_event_base_ + XCB_XFIXES_SELECTION_NOTIFY) {
      const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(ev.get());
      if (e->selection == atom_compositor_)
        compositor_ = e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner != XCB_NONE;
      continue;
    }
    switch (ev->response_type & 0x7f) {
      case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev.get());
        if (e->event != conn_.root()) break;
        auto it = find(e->window);
        if (it != stack_.end()) {
          const WindowRect r{e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width};
          // A window's pixmap is made anew when its size changes; a move keeps it.
          if (r.width != it->outer.width || r.height != it->outer.height) it->stale = true;
          it->outer = r;
          it->border = e->border_width;
        }
        tree_dirty_ = true;  // the stacking order may have changed too
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev.get());
        auto it = find(e->window);
        if (it != stack_.end()) it->stale = true;
        tree_dirty_ = true;
        break;
      }
      case XCB_UNMAP_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_CREATE_NOTIFY:
      case XCB_REPARENT_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
      case XCB_GRAVITY_NOTIFY:
        tree_dirty_ = true;
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev.get());
        if (e->window == conn_.root() && (e->atom == atom_rootpmap_ || e->atom == atom_esetroot_))
          background_dirty_ = true;
        break;
      }
      default:
        // Errors of requests sent unchecked (a window gone between two questions) end here, harmless.
        break;
    }
  }
}

bool ComposedGrabber::rebuild_stack() {
  xcb_connection_t* c = conn_.get();
  auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, conn_.root()), nullptr));
  if (!tree) return false;
  tree_dirty_ = false;
  const auto* kids = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  // All questions first, then the answers: one round trip for the whole stack.
  std::vector<xcb_get_window_attributes_cookie_t> attr_cookies;
  std::vector<xcb_get_geometry_cookie_t> geo_cookies;
  for (int i = 0; i < count; ++i) {
    attr_cookies.push_back(xcb_get_window_attributes(c, kids[i]));
    geo_cookies.push_back(xcb_get_geometry(c, kids[i]));
  }
  std::vector<Entry> next;
  for (int i = 0; i < count; ++i) {
    auto attrs =
        reply(xcb_get_window_attributes_reply(c, attr_cookies[static_cast<std::size_t>(i)], nullptr));
    auto geo = reply(xcb_get_geometry_reply(c, geo_cookies[static_cast<std::size_t>(i)], nullptr));
    // Gone since the tree was read, unmapped, or input-only: nothing to show.
    if (!attrs || !geo || attrs->map_state != XCB_MAP_STATE_VIEWABLE ||
        attrs->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      continue;
    const WindowRect outer{geo->x, geo->y, geo->width + 2 * geo->border_width,
                           geo->height + 2 * geo->border_width};
    auto old =
        std::find_if(stack_.begin(), stack_.end(), [&](const Entry& e) { return e.window == kids[i]; });
    Entry e;
    if (old != stack_.end()) {
      e = *old;
      old->pixmap = old->picture = 0;  // moved into the new stack
      old->shape_followed = false;
      if (e.outer.width != outer.width || e.outer.height != outer.height) e.stale = true;
    }
    e.window = kids[i];
    e.outer = outer;
    e.border = geo->border_width;
    next.push_back(e);
  }
  for (Entry& e : stack_) {
    release(e);
    stop_following_shape(e);  // gone or unmapped: followed again when it comes back
  }
  stack_ = std::move(next);
  return true;
}

void ComposedGrabber::name_stale_entries() {
  xcb_connection_t* c = conn_.get();
  struct Pending {
    std::size_t index;
    std::uint32_t pixmap;
    xcb_void_cookie_t cookie;
    std::optional<xcb_shape_query_extents_cookie_t> shape;
  };
  std::vector<Pending> pending;
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    Entry& e = stack_[i];
    if (!e.stale) continue;
    release(e);
    e.stale = false;
    e.ours = is_process_window(conn_, e.window, own_pid_);
    if (e.ours) continue;
    const std::uint32_t pixmap = xcb_generate_id(c);
    std::optional<xcb_shape_query_extents_cookie_t> shape;
    if (shapes_) {
      // Heard first, then asked: a change after the answer comes as an event, read after the answer.
      xcb_shape_select_input(c, e.window, 1);
      e.shape_followed = true;
      shape = xcb_shape_query_extents(c, e.window);
    }
    pending.push_back({i, pixmap, xcb_composite_name_window_pixmap_checked(c, e.window, pixmap), shape});
  }
  for (const Pending& p : pending) {
    Entry& e = stack_[p.index];
    if (p.shape) {
      auto extents = reply(xcb_shape_query_extents_reply(c, *p.shape, nullptr));
      e.shaped = extents && extents->bounding_shaped != 0;
    }
    // A window unmapped or destroyed after the tree was read has no pixmap: it is left out this time.
    if (!checked(c, p.cookie)) continue;
    e.pixmap = p.pixmap;
    auto attrs = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, e.window), nullptr));
    bool alpha = false;
    const std::uint32_t format = attrs ? format_for_visual(attrs->visual, &alpha) : 0;
    const std::uint32_t picture = xcb_generate_id(c);
    // A visual RENDER has no format for cannot be composed: such a window is left out.
    if (format != 0 &&
        checked(c, xcb_render_create_picture_checked(c, picture, e.pixmap, format, 0, nullptr))) {
      e.picture = picture;
      e.translucent = alpha;
    }
  }
}

void ComposedGrabber::refresh_background() {
  background_dirty_ = false;
  xcb_connection_t* c = conn_.get();
  if (background_ != 0) xcb_render_free_picture(c, background_);
  background_ = 0;
  for (std::uint32_t atom : {atom_rootpmap_, atom_esetroot_}) {
    if (atom == 0) continue;
    auto prop = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, conn_.root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!prop || prop->format != 32 || xcb_get_property_value_length(prop.get()) < 4) continue;
    const auto pixmap = *static_cast<const std::uint32_t*>(xcb_get_property_value(prop.get()));
    // The wallpaper setter's pixmap may be gone, or of another depth than the screen.
    auto geo = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!geo || geo->depth != conn_.root_depth()) continue;
    const std::uint32_t picture = xcb_generate_id(c);
    const std::uint32_t repeat = XCB_RENDER_REPEAT_NORMAL;
    if (checked(c, xcb_render_create_picture_checked(c, picture, pixmap, root_format_, XCB_RENDER_CP_REPEAT,
                                                     &repeat))) {
      background_ = picture;
      return;
    }
  }
}

bool ComposedGrabber::ensure_target(std::int32_t width, std::int32_t height) {
  if (target_picture_ != 0 && width == target_width_ && height == target_height_) return true;
  xcb_connection_t* c = conn_.get();
  if (target_picture_ != 0) xcb_render_free_picture(c, target_picture_);
  if (target_pixmap_ != 0) xcb_free_pixmap(c, target_pixmap_);
  target_picture_ = target_pixmap_ = 0;
  const std::uint32_t pixmap = xcb_generate_id(c);
  if (!checked(c, xcb_create_pixmap_checked(c, conn_.root_depth(), pixmap, conn_.root(),
                                            static_cast<std::uint16_t>(width),
                                            static_cast<std::uint16_t>(height))))
    return false;
  target_pixmap_ = pixmap;
  const std::uint32_t picture = xcb_generate_id(c);
  if (!checked(c, xcb_render_create_picture_checked(c, picture, pixmap, root_format_, 0, nullptr)))
    return false;
  target_picture_ = picture;
  target_width_ = width;
  target_height_ = height;
  return true;
}

GrabStatus ComposedGrabber::grab(const WindowRect& rect, GrabbedImage& out) {
  if (rect.width <= 0 || rect.height <= 0) return GrabStatus::Unavailable;
  if (conn_.broken()) return GrabStatus::Failed;
  xcb_connection_t* c = conn_.get();
  read_events();
  if (background_dirty_) refresh_background();
  if (tree_dirty_ && !rebuild_stack()) return GrabStatus::Failed;
  name_stale_entries();
  if (!ensure_target(rect.width, rect.height)) return GrabStatus::Failed;

  // Windows hidden under one opaque window above them cost nothing; the lowest window that covers the
  // whole display makes the background and everything below it needless.
  std::vector<bool> shown(stack_.size(), false);
  std::size_t first = 0;
  for (std::size_t i = stack_.size(); i-- > 0;) {
    const Entry& e = stack_[i];
    if (e.picture == 0) continue;
    const WindowRect visible{
        std::max(e.outer.x, rect.x), std::max(e.outer.y, rect.y),
        std::min(e.outer.x + e.outer.width, rect.x + rect.width) - std::max(e.outer.x, rect.x),
        std::min(e.outer.y + e.outer.height, rect.y + rect.height) - std::max(e.outer.y, rect.y)};
    if (visible.width <= 0 || visible.height <= 0) continue;
    bool hidden = false;
    for (std::size_t j = i + 1; j < stack_.size() && !hidden; ++j) {
      hidden = shown[j] && opaque(stack_[j]) && covers(stack_[j].outer, visible);
    }
    if (hidden) continue;
    shown[i] = true;
    if (opaque(e) && covers(e.outer, rect)) {
      first = i;
      break;
    }
  }
  const bool background_needed =
      std::none_of(shown.begin(), shown.end(), [](bool b) { return b; }) ||
      !(shown[first] && opaque(stack_[first]) && covers(stack_[first].outer, rect));
  if (background_needed) {
    if (background_ != 0) {
      xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, background_, XCB_NONE, target_picture_,
                           static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y), 0, 0, 0, 0,
                           static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height));
    } else {
      const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(rect.width),
                                static_cast<std::uint16_t>(rect.height)};
      xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, target_picture_,
                                 xcb_render_color_t{0, 0, 0, 0xffff}, 1, &all);
    }
  }
  for (std::size_t i = first; i < stack_.size(); ++i) {
    if (!shown[i]) continue;
    const Entry& e = stack_[i];
    const std::int32_t x0 = std::max(e.outer.x, rect.x), y0 = std::max(e.outer.y, rect.y);
    const std::int32_t x1 = std::min(e.outer.x + e.outer.width, rect.x + rect.width);
    const std::int32_t y1 = std::min(e.outer.y + e.outer.height, rect.y + rect.height);
    // Outside its shape the pixmap holds what the screen showed there when the redirection began (our own
    // windows included), never painted since: only the inside of the shape is laid on the target. The
    // region is made from the window now, so it is the shape its pixmap was drawn with.
    std::uint32_t region = 0;
    if (e.shaped) {
      region = xcb_generate_id(c);
      xcb_xfixes_create_region_from_window(c, region, e.window, XCB_SHAPE_SK_BOUNDING);
      xcb_xfixes_set_picture_clip_region(c, target_picture_, region,
                                         static_cast<std::int16_t>(e.outer.x + e.border - rect.x),
                                         static_cast<std::int16_t>(e.outer.y + e.border - rect.y));
    }
    xcb_render_composite(c, blended(e) ? XCB_RENDER_PICT_OP_OVER : XCB_RENDER_PICT_OP_SRC, e.picture,
                         XCB_NONE, target_picture_, static_cast<std::int16_t>(x0 - e.outer.x),
                         static_cast<std::int16_t>(y0 - e.outer.y), 0, 0,
                         static_cast<std::int16_t>(x0 - rect.x), static_cast<std::int16_t>(y0 - rect.y),
                         static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0));
    if (region != 0) {
      xcb_xfixes_set_picture_clip_region(c, target_picture_, XCB_NONE, 0, 0);
      xcb_xfixes_destroy_region(c, region);
    }
  }
  const GrabStatus s = grabber_.grab(target_pixmap_, WindowRect{0, 0, rect.width, rect.height}, out);
  if (s != GrabStatus::Ok) return GrabStatus::Failed;
  ++frames_;
  return GrabStatus::Ok;
}

}  // namespace vorlami::x11
