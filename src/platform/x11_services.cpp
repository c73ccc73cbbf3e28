#include "platform/x11_services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/randr.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"x11"};

// An 8-bit colour channel `value` in the bits of `mask`, scaled to their number.
std::uint32_t channel_bits(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;  // all ones: the largest value the channel holds
  return (((value & 0xFF) * top + 127) / 255) << shift & mask;
}

}  // namespace

std::vector<std::uint32_t> list_active_displays() {
  auto x = x11::Connection::open();
  if (!x) return {};
  std::vector<std::uint32_t> ids;
  for (const x11::Monitor& m : x11::active_displays(*x)) ids.push_back(m.id);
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

WindowManagerCheck window_manager_check(const x11::Connection& x) {
  const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK", true);
  if (check == XCB_ATOM_NONE) return WindowManagerCheck::None;
  auto prop = x11::reply(xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, x.root(), check, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!prop || prop->format != 32 || xcb_get_property_value_length(prop.get()) < 4) {
    return WindowManagerCheck::None;
  }
  std::uint32_t window = 0;
  std::memcpy(&window, xcb_get_property_value(prop.get()), sizeof window);
  // The manager's own check window exists for as long as the manager does.
  auto attributes = x11::reply(
      xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
  return attributes ? WindowManagerCheck::Alive : WindowManagerCheck::Stale;
}

bool clear_stale_window_manager_check() {
  auto x = x11::Connection::open();
  if (!x) return false;
  // Held across the look and the deletion, so that a manager starting meanwhile is not robbed of its
  // fresh property.
  xcb_grab_server(x->get());
  bool cleared = false;
  if (window_manager_check(*x) == WindowManagerCheck::Stale) {
    xcb_delete_property(x->get(), x->root(), x->atom("_NET_SUPPORTING_WM_CHECK"));
    cleared = true;
  }
  xcb_ungrab_server(x->get());
  x11::reply(xcb_get_input_focus_reply(x->get(), xcb_get_input_focus(x->get()), nullptr));
  if (cleared) kLog.info("removed the check property of a window manager that is gone");
  return cleared;
}

void set_window_manager_state(const x11::Connection& x, std::uint32_t window, bool add,
                              std::string_view state) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = x.atom("_NET_WM_STATE");
  event.data.data32[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  event.data.data32[1] = x.atom(state);
  event.data.data32[2] = 0;
  event.data.data32[3] = 1;  // from a normal application
  xcb_send_event(x.get(), 0, x.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(x.get());
}

Result<void> set_window_background(const x11::Connection& x, std::uint32_t window, std::uint32_t rgb) {
  xcb_connection_t* c = x.get();
  auto attributes =
      x11::reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!attributes) return make_error("no such window");
  const xcb_visualid_t visual = attributes->visual;
  const xcb_visualtype_t* type = nullptr;
  std::uint8_t depth = 0;
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem != 0 && type == nullptr;
       xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0 && type == nullptr;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
           xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == visual) {
          type = visuals.data;
          depth = depths.data->depth;
          break;
        }
      }
    }
  }
  if (type == nullptr ||
      (type->_class != XCB_VISUAL_CLASS_TRUE_COLOR && type->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
    return make_error("the window's visual has no true colours");
  const std::uint32_t colours = type->red_mask | type->green_mask | type->blue_mask;
  const std::uint32_t all = depth >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << depth) - 1;
  // Bits of the depth that are no colour are alpha (a 32-bit visual): opaque.
  const std::uint32_t pixel = channel_bits(rgb >> 16, type->red_mask) |
                              channel_bits(rgb >> 8, type->green_mask) | channel_bits(rgb, type->blue_mask) |
                              (all & ~colours);
  const xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(c, window, XCB_CW_BACK_PIXEL, &pixel);
  if (auto error = x11::reply(xcb_request_check(c, cookie))) {
    return make_error("the window's background could not be set (X error " +
                      std::to_string(error->error_code) + ")");
  }
  return {};
}

Result<void> set_window_background(std::uint32_t window, std::uint32_t rgb) {
  auto x = x11::Connection::open();
  if (!x) return std::unexpected(x.error());
  return set_window_background(*x, window, rgb);
}

WindowManagerWatch::WindowManagerWatch(x11::Connection x, std::function<void()> wake)
    : x_(std::move(x)), wake_(std::move(wake)) {}

Result<std::unique_ptr<WindowManagerWatch>> WindowManagerWatch::start(std::uint32_t window,
                                                                      std::function<void()> wake) {
  auto x = x11::Connection::open();
  if (!x) return std::unexpected(x.error());
  std::unique_ptr<WindowManagerWatch> watch(new WindowManagerWatch(std::move(*x), std::move(wake)));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return make_error(errno_text(errno));
  watch->wake_read_ = UniqueFd(fds[0]);
  watch->wake_write_ = UniqueFd(fds[1]);
  xcb_connection_t* c = watch->x_.get();
  watch->check_atom_ = watch->x_.atom("_NET_SUPPORTING_WM_CHECK");
  // Event masks belong to each client: ours add to whatever the window's owner selected.
  const std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, watch->x_.root(), XCB_CW_EVENT_MASK, &root_mask);
  const std::uint32_t window_mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &window_mask);
  x11::reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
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
    while (auto ev = x11::reply(xcb_poll_for_event(c))) {
      const std::uint8_t type = ev->response_type & 0x7f;
      if (type == XCB_PROPERTY_NOTIFY) {
        changed |= reinterpret_cast<const xcb_property_notify_event_t*>(ev.get())->atom == check_atom_;
      } else if (type == XCB_REPARENT_NOTIFY) {
        changed = true;
      }
    }
    if (changed) {
      changed_.store(true);
      if (wake_) wake_();
    }
    if (xcb_connection_has_error(c)) {
      kLog.warn("the X connection was lost; window manager changes are no longer followed");
      return;
    }
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
  }
}

}  // namespace vorlami
