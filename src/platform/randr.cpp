#include "platform/randr.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vorlami::x11 {
namespace {

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> r(
      xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr), &std::free);
  if (!r) return {};
  return std::string(xcb_get_atom_name_name(r.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

}  // namespace

std::vector<Monitor> randr_monitors(const Connection& conn) {
  xcb_connection_t* c = conn.get();
  std::vector<Monitor> out;
  auto version = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr);
  const bool has_monitors = version != nullptr && (version->major_version > 1 || version->minor_version >= 5);
  std::free(version);
  if (has_monitors) {
    auto r = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, conn.root(), 1), nullptr);
    if (r != nullptr) {
      std::uint32_t index = 0;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        Monitor mon;
        mon.name = atom_name(c, m->name);
        mon.id = xcb_randr_monitor_info_outputs_length(m) > 0 ? xcb_randr_monitor_info_outputs(m)[0] : index;
        mon.bounds = Rect{m->x, m->y, m->width, m->height};
        mon.primary = m->primary != 0;
        out.push_back(std::move(mon));
        ++index;
      }
      std::free(r);
    }
  }
  if (out.empty()) {
    out.push_back(Monitor{"screen", 0, Rect{0, 0, conn.screen_width(), conn.screen_height()}, true});
  }
  return out;
}

}  // namespace vorlami::x11
