#include "platform/x11_services.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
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

}  // namespace vorlami
