#include "platform/xdnd.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "util/log.hpp"

namespace vorlami {

struct DragWatch::Impl {
  xcb_connection_t* conn = nullptr;
  xcb_atom_t selection = XCB_NONE;

  ~Impl() {
    if (conn) xcb_disconnect(conn);
  }
};

DragWatch::DragWatch() : impl_(std::make_unique<Impl>()) {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    log_warn("xdnd", "no X display: files dragged over the window are not shown");
    return;
  }
  constexpr const char* name = "XdndSelection";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!atom) {
    xcb_disconnect(conn);
    log_warn("xdnd", "could not name the XdndSelection selection");
    return;
  }
  impl_->selection = atom->atom;
  std::free(atom);
  impl_->conn = conn;
}

DragWatch::~DragWatch() = default;

bool DragWatch::drag_over(std::uint32_t window) {
  xcb_connection_t* conn = impl_->conn;
  if (!conn || window == 0) return false;
  const xcb_query_pointer_cookie_t pointer_cookie = xcb_query_pointer(conn, window);
  const xcb_get_geometry_cookie_t geometry_cookie = xcb_get_geometry(conn, window);
  xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(conn, pointer_cookie, nullptr);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(conn, geometry_cookie, nullptr);
  const bool inside = pointer && geometry && pointer->same_screen && pointer->win_x >= 0 &&
                      pointer->win_y >= 0 && pointer->win_x < geometry->width &&
                      pointer->win_y < geometry->height;
  std::free(pointer);
  std::free(geometry);
  if (!inside) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, impl_->selection), nullptr);
  const bool dragging = owner && owner->owner != XCB_NONE;
  std::free(owner);
  return dragging;
}

}  // namespace vorlami
