#include "platform/x11_connection.hpp"

#include <xcb/xcb.h>

#include <utility>

#include "i18n/language.hpp"

namespace vorlami {

std::string x11_session_missing_text() {
  return tr("Vorlami a besoin d'une session X11 (DISPLAY).", "Vorlami needs an X11 session (DISPLAY).");
}

namespace x11 {
namespace {

// A window's inside in root coordinates and its border width. Both questions go out before either answer
// is awaited.
struct Placement {
  WindowRect inside;
  std::int32_t border = 0;
};

std::optional<Placement> placement(const Connection& conn, std::uint32_t window) {
  xcb_connection_t* c = conn.get();
  auto geometry_cookie = xcb_get_geometry(c, window);
  auto translate_cookie = xcb_translate_coordinates(c, window, conn.root(), 0, 0);
  auto geometry = reply(xcb_get_geometry_reply(c, geometry_cookie, nullptr));
  auto translated = reply(xcb_translate_coordinates_reply(c, translate_cookie, nullptr));
  if (!geometry || !translated) return std::nullopt;
  return Placement{WindowRect{translated->dst_x, translated->dst_y, geometry->width, geometry->height},
                   geometry->border_width};
}

}  // namespace

Result<Connection> Connection::open(const char* display_name) {
  int screen_index = 0;
  xcb_connection_t* c = xcb_connect(display_name, &screen_index);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return make_error(x11_session_missing_text());
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_index && it.rem > 0; ++i) xcb_screen_next(&it);
  Connection conn;
  conn.conn_ = c;
  if (it.rem <= 0) return make_error(x11_session_missing_text());
  conn.root_ = it.data->root;
  conn.screen_width_ = it.data->width_in_pixels;
  conn.screen_height_ = it.data->height_in_pixels;
  conn.root_depth_ = it.data->root_depth;
  conn.screen_index_ = screen_index;
  return conn;
}

Connection::Connection(Connection&& o) noexcept
    : conn_(std::exchange(o.conn_, nullptr)),
      root_(o.root_),
      screen_width_(o.screen_width_),
      screen_height_(o.screen_height_),
      root_depth_(o.root_depth_),
      screen_index_(o.screen_index_) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (conn_ != nullptr) xcb_disconnect(conn_);
    conn_ = std::exchange(o.conn_, nullptr);
    root_ = o.root_;
    screen_width_ = o.screen_width_;
    screen_height_ = o.screen_height_;
    root_depth_ = o.root_depth_;
    screen_index_ = o.screen_index_;
  }
  return *this;
}

Connection::~Connection() {
  if (conn_ != nullptr) xcb_disconnect(conn_);
}

bool Connection::broken() const {
  return conn_ == nullptr || xcb_connection_has_error(conn_) != 0;
}

std::uint32_t Connection::atom(std::string_view name, bool only_if_exists) const {
  auto cookie =
      xcb_intern_atom(conn_, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data());
  auto r = reply(xcb_intern_atom_reply(conn_, cookie, nullptr));
  return r ? r->atom : 0;
}

std::optional<WindowRect> window_rect(const Connection& conn, std::uint32_t window) {
  auto p = placement(conn, window);
  if (!p) return std::nullopt;
  return WindowRect{p->inside.x - p->border, p->inside.y - p->border, p->inside.width + 2 * p->border,
                    p->inside.height + 2 * p->border};
}

}  // namespace x11

std::optional<WindowRect> window_bounds(const x11::Connection& x, std::uint32_t window) {
  auto p = x11::placement(x, window);
  if (!p) return std::nullopt;
  return p->inside;
}

std::optional<WindowRect> window_bounds(std::uint32_t window) {
  auto x = x11::Connection::open();
  if (!x) return std::nullopt;
  return window_bounds(*x, window);
}

}  // namespace vorlami
