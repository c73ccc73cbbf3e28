#include "platform/ewmh_windows.hpp"

#include <xcb/xcb.h>

#include <fstream>
#include <memory>
#include <string_view>

namespace vorlami::x11 {
namespace {

Reply<xcb_get_property_reply_t> get_property(xcb_connection_t* c, std::uint32_t window,
                                             std::uint32_t property, std::uint32_t type,
                                             std::uint32_t max_words = 4096) {
  if (property == 0) return nullptr;
  return reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, max_words), nullptr));
}

std::string property_text(const xcb_get_property_reply_t* r) {
  if (r == nullptr || r->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<std::size_t>(xcb_get_property_value_length(r)));
}

std::vector<std::uint32_t> property_words(const xcb_get_property_reply_t* r) {
  if (r == nullptr || r->format != 32) return {};
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
  return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r) / 4);
}

std::string process_name(std::int32_t pid) {
  if (pid <= 0) return {};
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

struct Atoms {
  std::uint32_t client_list_stacking, client_list, net_wm_name, utf8_string, net_wm_pid, net_wm_state,
      state_hidden, window_type, type_normal, type_dialog;
};

}  // namespace

std::vector<TopLevelWindow> top_level_windows(const Connection& conn) {
  xcb_connection_t* c = conn.get();
  Atoms a{conn.atom("_NET_CLIENT_LIST_STACKING"),
          conn.atom("_NET_CLIENT_LIST"),
          conn.atom("_NET_WM_NAME"),
          conn.atom("UTF8_STRING"),
          conn.atom("_NET_WM_PID"),
          conn.atom("_NET_WM_STATE"),
          conn.atom("_NET_WM_STATE_HIDDEN"),
          conn.atom("_NET_WM_WINDOW_TYPE"),
          conn.atom("_NET_WM_WINDOW_TYPE_NORMAL"),
          conn.atom("_NET_WM_WINDOW_TYPE_DIALOG")};

  std::vector<std::uint32_t> ids =
      property_words(get_property(c, conn.root(), a.client_list_stacking, XCB_ATOM_WINDOW).get());
  if (ids.empty()) ids = property_words(get_property(c, conn.root(), a.client_list, XCB_ATOM_WINDOW).get());
  if (ids.empty()) {
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, conn.root()), nullptr));
    if (tree) {
      const auto* children = xcb_query_tree_children(tree.get());
      ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
  }

  std::vector<TopLevelWindow> out;
  for (std::uint32_t id : ids) {
    auto attrs = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (!attrs || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    auto rect = window_rect(conn, id);
    if (!rect) continue;
    TopLevelWindow w;
    w.id = id;
    w.bounds = *rect;
    w.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    w.override_redirect = attrs->override_redirect != 0;
    w.title = property_text(get_property(c, id, a.net_wm_name, a.utf8_string).get());
    if (w.title.empty()) w.title = property_text(get_property(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY).get());
    auto pid = property_words(get_property(c, id, a.net_wm_pid, XCB_ATOM_CARDINAL, 1).get());
    if (!pid.empty()) w.pid = static_cast<std::int32_t>(pid[0]);
    // WM_CLASS holds two NUL-terminated strings: the instance, then the class.
    std::string cls = property_text(get_property(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).get());
    std::string_view instance(cls.c_str());
    std::string_view klass = instance.size() < cls.size()
                                 ? std::string_view(cls.c_str() + instance.size() + 1)
                                 : std::string_view();
    w.app_name = std::string(!klass.empty() ? klass : instance);
    if (w.app_name.empty()) w.app_name = process_name(w.pid);
    for (std::uint32_t s : property_words(get_property(c, id, a.net_wm_state, XCB_ATOM_ATOM).get())) {
      if (s == a.state_hidden) w.hidden = true;
    }
    auto types = property_words(get_property(c, id, a.window_type, XCB_ATOM_ATOM).get());
    if (!types.empty()) {
      w.normal_type = false;
      for (std::uint32_t t : types) {
        if (t == a.type_normal || t == a.type_dialog) w.normal_type = true;
      }
    }
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace vorlami::x11
