#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "capture/journal.hpp"
#include "capture/session_folder.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

// Fake input through the XTEST extension on a connection of the test's own.
class FakeInput {
 public:
  FakeInput() {
    conn_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~FakeInput() { xcb_disconnect(conn_); }
  void move(std::int16_t x, std::int16_t y) { send(XCB_MOTION_NOTIFY, 0, x, y); }
  void button(std::uint8_t b, bool press) { send(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b, 0, 0); }
  void key(std::uint8_t keycode, bool press) { send(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, 0, 0); }

 private:
  void send(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        x, y, 0);
    xcb_aux_sync();
  }
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
};

TEST(JournalX11, PointerClicksAndShortcutsOfTheRealServer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/test-services.sh)";
  test::UiLanguage lang(true);
  test::TempDir dir;
  FakeInput input;
  input.move(10, 10);

  const CaptureTarget target = capture_target::Display{{"screen", 0, 0, 0, 1000, 500, true}};
  std::atomic<bool> stop{false};
  const std::int64_t t0 = process_clock_100ns();
  Events events;
  std::thread journal([&] { events = input_event_recorder(target, dir.path(), stop, t0); });

  std::this_thread::sleep_for(100ms);
  input.move(500, 250);
  std::this_thread::sleep_for(60ms);
  input.button(3, true);
  std::this_thread::sleep_for(60ms);
  input.button(3, false);
  input.key(37, true);  // Control_L
  std::this_thread::sleep_for(30ms);
  input.key(54, true);  // c
  std::this_thread::sleep_for(60ms);
  input.key(54, false);
  input.key(37, false);
  std::this_thread::sleep_for(60ms);
  stop = true;
  journal.join();
  const double stopped = seconds_between_100ns(t0, process_clock_100ns());

  const std::string text = test::read_text(dir / journal_file);
  const auto moved = text.find(R"("x":0.5,"y":0.5,"k":"Arrow","v":true})");
  const auto click = text.find(R"({"e":"k",)");
  const auto shortcut = text.find(R"(,"l":"Ctrl C"})");
  ASSERT_NE(moved, std::string::npos) << text;
  ASSERT_NE(click, std::string::npos) << text;
  ASSERT_NE(shortcut, std::string::npos) << text;
  EXPECT_LT(moved, click);
  EXPECT_LT(click, shortcut);

  ASSERT_EQ(events.clicks.size(), 1u);
  EXPECT_TRUE(events.clicks[0].right);
  EXPECT_EQ(events.clicks[0].x, 0.5f);
  ASSERT_EQ(events.keys.size(), 1u);
  EXPECT_EQ(events.keys[0].label, "Ctrl C");
  EXPECT_TRUE(events.typing.empty());
  // Plausible times: in order, after the start, before the stop.
  EXPECT_GT(events.clicks[0].t, 0.1);
  EXPECT_GT(events.keys[0].t, events.clicks[0].t);
  EXPECT_LT(events.keys[0].t, stopped);
  EXPECT_DOUBLE_EQ(events.cursor.front().x, 0.01f);
}

}  // namespace
}  // namespace vorlami
