#include "platform/x11_services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "i18n/language.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
XcbReply<T> reply(T* r) {
  return XcbReply<T>(r, &std::free);
}

xcb_atom_t intern(xcb_connection_t* c, std::string_view name, bool only_if_exists = false) {
  auto r = reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

Result<X11Connection> X11Connection::open() {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
  if (!conn || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return make_error(x11_session_missing_text());
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return make_error(x11_session_missing_text());
  }
  return X11Connection(conn, it.data->root);
}

X11Connection& X11Connection::operator=(X11Connection&& o) noexcept {
  if (this != &o) {
    if (conn_) xcb_disconnect(conn_);
    conn_ = o.conn_;
    root_ = o.root_;
    o.conn_ = nullptr;
  }
  return *this;
}

X11Connection::~X11Connection() {
  if (conn_) xcb_disconnect(conn_);
}

std::string x11_session_missing_text() {
  return tr("Vorlami a besoin d'une session X11 (DISPLAY).", "Vorlami needs an X11 session (DISPLAY).");
}

std::optional<WindowRect> window_bounds(const X11Connection& x, std::uint32_t window) {
  auto geometry_cookie = xcb_get_geometry(x.get(), window);
  auto translate_cookie = xcb_translate_coordinates(x.get(), window, x.root(), 0, 0);
  xcb_generic_error_t* error = nullptr;
  auto geometry = reply(xcb_get_geometry_reply(x.get(), geometry_cookie, &error));
  std::free(error);
  error = nullptr;
  auto translated = reply(xcb_translate_coordinates_reply(x.get(), translate_cookie, &error));
  std::free(error);
  if (!geometry || !translated) return std::nullopt;
  return WindowRect{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
}

std::optional<WindowRect> window_bounds(std::uint32_t window) {
  auto x = X11Connection::open();
  if (!x) return std::nullopt;
  return window_bounds(*x, window);
}

std::vector<std::uint32_t> list_active_displays() {
  auto x = X11Connection::open();
  if (!x) return {};
  auto monitors =
      reply(xcb_randr_get_monitors_reply(x->get(), xcb_randr_get_monitors(x->get(), x->root(), 1), nullptr));
  if (!monitors) {
    log_warn("x11", "the X server has no RandR monitors");
    return {};
  }
  struct Entry {
    std::uint32_t id;
    bool primary;
    bool at_origin;
  };
  std::vector<Entry> entries;
  std::uint32_t index = 0;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
       xcb_randr_monitor_info_next(&it), ++index) {
    const xcb_randr_monitor_info_t* m = it.data;
    const int outputs = xcb_randr_monitor_info_outputs_length(m);
    const std::uint32_t id = outputs > 0 ? xcb_randr_monitor_info_outputs(m)[0] : index;
    entries.push_back({id, m->primary != 0, m->x == 0 && m->y == 0});
  }
  auto main = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.primary; });
  if (main == entries.end())
    main = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.at_origin; });
  if (main != entries.end()) std::rotate(entries.begin(), main, main + 1);
  std::vector<std::uint32_t> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

float display_scale(std::uint32_t) {
  return 1.0f;
}

FrameF fit_window_frame(const FrameF& visible, bool fit, float width, float height, float fraction) {
  float w = width, h = height;
  if (fit) {
    w = std::min(visible.width * fraction, 1760.0f);
    h = std::min(visible.height * fraction, 1100.0f);
  }
  w = std::min(w, visible.width * 0.96f);
  h = std::min(h, visible.height * 0.96f);
  return FrameF{visible.x + (visible.width - w) / 2.0f, visible.y + (visible.height - h) / 2.0f, w, h};
}

WindowManagerCheck window_manager_check(const X11Connection& x) {
  const xcb_atom_t check = intern(x.get(), "_NET_SUPPORTING_WM_CHECK", true);
  if (check == XCB_ATOM_NONE) return WindowManagerCheck::None;
  auto prop = reply(xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, x.root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!prop || prop->format != 32 || xcb_get_property_value_length(prop.get()) < 4) {
    return WindowManagerCheck::None;
  }
  std::uint32_t window = 0;
  std::memcpy(&window, xcb_get_property_value(prop.get()), sizeof window);
  // The manager's own check window exists for as long as the manager does.
  xcb_generic_error_t* error = nullptr;
  auto attributes =
      reply(xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), &error));
  std::free(error);
  return attributes ? WindowManagerCheck::Alive : WindowManagerCheck::Stale;
}

bool clear_stale_window_manager_check() {
  auto x = X11Connection::open();
  if (!x) return false;
  // Held across the look and the deletion, so that a manager starting meanwhile is not robbed of its
  // fresh property.
  xcb_grab_server(x->get());
  bool cleared = false;
  if (window_manager_check(*x) == WindowManagerCheck::Stale) {
    xcb_delete_property(x->get(), x->root(), intern(x->get(), "_NET_SUPPORTING_WM_CHECK"));
    cleared = true;
  }
  xcb_ungrab_server(x->get());
  std::free(xcb_get_input_focus_reply(x->get(), xcb_get_input_focus(x->get()), nullptr));
  if (cleared) log_info("x11", "removed the check property of a window manager that is gone");
  return cleared;
}

void set_window_manager_state(const X11Connection& x, std::uint32_t window, bool add,
                              std::string_view state) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = intern(x.get(), "_NET_WM_STATE");
  event.data.data32[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  event.data.data32[1] = intern(x.get(), state);
  event.data.data32[2] = 0;
  event.data.data32[3] = 1;  // from a normal application
  xcb_send_event(x.get(), 0, x.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x.get());
}

WindowManagerWatch::WindowManagerWatch(X11Connection x, std::function<void()> wake)
    : x_(std::move(x)), wake_(std::move(wake)) {}

Result<std::unique_ptr<WindowManagerWatch>> WindowManagerWatch::start(std::uint32_t window,
                                                                      std::function<void()> wake) {
  auto x = X11Connection::open();
  if (!x) return std::unexpected(x.error());
  std::unique_ptr<WindowManagerWatch> watch(new WindowManagerWatch(std::move(*x), std::move(wake)));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return make_error(errno_text(errno));
  watch->wake_read_ = UniqueFd(fds[0]);
  watch->wake_write_ = UniqueFd(fds[1]);
  xcb_connection_t* c = watch->x_.get();
  watch->check_atom_ = intern(c, "_NET_SUPPORTING_WM_CHECK");
  // Event masks belong to each client: ours add to whatever the window's owner selected.
  const std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, watch->x_.root(), XCB_CW_EVENT_MASK, &root_mask);
  const std::uint32_t window_mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &window_mask);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  try {
    watch->thread_ = std::jthread([w = watch.get()](std::stop_token stop) { w->run(stop); });
  } catch (const std::system_error& e) {
    return make_error(e.what());
  }
  return watch;
}

WindowManagerWatch::~WindowManagerWatch() {
  if (thread_.joinable()) {
    thread_.request_stop();
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_write_.get(), &byte, 1);
    thread_.join();
  }
}

void WindowManagerWatch::run(std::stop_token stop) {
  xcb_connection_t* c = x_.get();
  const int xfd = xcb_get_file_descriptor(c);
  while (!stop.stop_requested()) {
    bool changed = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      const std::uint8_t type = ev->response_type & 0x7f;
      if (type == XCB_PROPERTY_NOTIFY) {
        changed |= reinterpret_cast<xcb_property_notify_event_t*>(ev)->atom == check_atom_;
      } else if (type == XCB_REPARENT_NOTIFY) {
        changed = true;
      }
      std::free(ev);
    }
    if (changed) {
      changed_.store(true);
      if (wake_) wake_();
    }
    if (xcb_connection_has_error(c)) {
      log_warn("x11", "the X connection was lost; window manager changes are no longer followed");
      return;
    }
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
  }
}

}  // namespace vorlami
