#include "ui/x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "util/process.hpp"

namespace vorlami::test {
namespace {

struct XServer {
  Child child;
  std::string display;
};

XServer start_xvfb() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  Command cmd("Xvfb");
  cmd.add({"-displayfd", std::to_string(write_end.get()), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           "-noreset"});
  cmd.inherit_fds = {write_end.get()};
  Result<Child> child = spawn(cmd);
  if (!child) throw std::runtime_error("Xvfb did not start: " + child.error().message());
  write_end.reset();
  std::string number;
  pollfd pfd{read_end.get(), POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&pfd, 1, 60000) > 0) {
    char buf[16];
    const long n = read_some(read_end.get(), buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb gave no display number");
  number.resize(number.find('\n'));
  return XServer{std::move(*child), ":" + number};
}

}  // namespace

const std::string& private_display() {
  static XServer server = [] {
    XServer s = start_xvfb();
    setenv("DISPLAY", s.display.c_str(), 1);
    return s;
  }();
  return server.display;
}

void set_layout(const std::string& layout) {
  Command cmd("setxkbmap");
  cmd.add({"-display", private_display(), "-layout", layout});
  Result<ExitStatus> status = run_and_wait(cmd);
  if (!status || !status->success()) throw std::runtime_error("setxkbmap " + layout + " failed");
}

FakeInput::FakeInput() {
  conn_ = xcb_connect(private_display().c_str(), nullptr);
  if (xcb_connection_has_error(conn_)) throw std::runtime_error("no connection to the private X server");
  root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
}

FakeInput::~FakeInput() {
  xcb_disconnect(conn_);
}

void FakeInput::key(std::uint8_t keycode, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                      0, 0);
  sync();
}

void FakeInput::tap(std::uint8_t keycode) {
  key(keycode, true);
  key(keycode, false);
}

void FakeInput::move(int x, int y) {
  xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  sync();
}

void FakeInput::button(int b, bool press) {
  xcb_test_fake_input(conn_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(b),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

void FakeInput::click(int x, int y) {
  move(x, y);
  button(1, true);
  button(1, false);
}

void FakeInput::sync() {
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

}  // namespace vorlami::test
