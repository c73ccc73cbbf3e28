#include "platform/xdnd.hpp"

#include <xcb/xcb.h>

#include <optional>

#include "platform/x11_connection.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"xdnd"};

}  // namespace

struct DragWatch::Impl {
  std::optional<x11::Connection> x;
  xcb_atom_t selection = XCB_NONE;
};

DragWatch::DragWatch() : impl_(std::make_unique<Impl>()) {
  auto x = x11::Connection::open();
  if (!x) {
    kLog.warn("no X display: files dragged over the window are not shown");
    return;
  }
  const xcb_atom_t selection = x->atom("XdndSelection");
  if (selection == XCB_NONE) {
    kLog.warn("could not name the XdndSelection selection");
    return;
  }
  impl_->selection = selection;
  impl_->x = std::move(*x);
}

DragWatch::~DragWatch() = default;

bool DragWatch::drag_over(std::uint32_t window) {
  if (!impl_->x || window == 0) return false;
  xcb_connection_t* conn = impl_->x->get();
  const xcb_query_pointer_cookie_t pointer_cookie = xcb_query_pointer(conn, window);
  const xcb_get_geometry_cookie_t geometry_cookie = xcb_get_geometry(conn, window);
  auto pointer = x11::reply(xcb_query_pointer_reply(conn, pointer_cookie, nullptr));
  auto geometry = x11::reply(xcb_get_geometry_reply(conn, geometry_cookie, nullptr));
  const bool inside = pointer && geometry && pointer->same_screen && pointer->win_x >= 0 &&
                      pointer->win_y >= 0 && pointer->win_x < geometry->width &&
                      pointer->win_y < geometry->height;
  if (!inside) return false;
  auto owner = x11::reply(
      xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, impl_->selection), nullptr));
  return owner && owner->owner != XCB_NONE;
}

}  // namespace vorlami
