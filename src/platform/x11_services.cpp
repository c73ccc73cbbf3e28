#include "platform/x11_services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/randr.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"x11"};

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
