#include "platform/randr.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>

#include "util/log.hpp"

namespace vorlami::x11 {
namespace {

constexpr Logger kLog{"x11"};

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  auto r = reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!r) return {};
  return std::string(xcb_get_atom_name_name(r.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

bool has_randr_monitors(xcb_connection_t* c) {
  // A request of an extension the server lacks would close the whole connection: ask whether it is there.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext == nullptr || ext->present == 0) return false;
  auto version = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  return version && (version->major_version > 1 || version->minor_version >= 5);
}

}  // namespace

std::vector<Monitor> randr_monitors(const Connection& conn) {
  xcb_connection_t* c = conn.get();
  std::vector<Monitor> out;
  if (has_randr_monitors(c)) {
    auto r = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, conn.root(), 1), nullptr));
    if (r) {
      std::uint32_t index = 0;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        Monitor mon;
        mon.name = atom_name(c, m->name);
        mon.id = xcb_randr_monitor_info_outputs_length(m) > 0 ? xcb_randr_monitor_info_outputs(m)[0] : index;
        mon.bounds = WindowRect{m->x, m->y, m->width, m->height};
        mon.primary = m->primary != 0;
        out.push_back(std::move(mon));
        ++index;
      }
    }
  }
  if (out.empty()) {
    kLog.warn("the X server has no RandR monitors: the whole screen is one display");
    out.push_back(Monitor{"screen", 0, WindowRect{0, 0, conn.screen_width(), conn.screen_height()}, true});
  }
  return out;
}

std::vector<Monitor> order_active_displays(std::vector<Monitor> monitors) {
  if (monitors.empty()) return monitors;
  auto main = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (main == monitors.end()) {
    main = std::find_if(monitors.begin(), monitors.end(),
                        [](const Monitor& m) { return m.bounds.x == 0 && m.bounds.y == 0; });
  }
  if (main == monitors.end()) main = monitors.begin();
  std::rotate(monitors.begin(), main, main + 1);
  // At most 16, as the platform's active display list holds.
  if (monitors.size() > 16) monitors.resize(16);
  return monitors;
}

std::vector<Monitor> active_displays(const Connection& conn) {
  return order_active_displays(randr_monitors(conn));
}

}  // namespace vorlami::x11
