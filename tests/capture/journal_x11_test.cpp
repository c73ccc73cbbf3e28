#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <thread>

#include "capture/assembly.hpp"
#include "capture/journal.hpp"
#include "capture/session_folder.hpp"
#include "capture_fixtures.hpp"
#include "motion/auto_zoom.hpp"
#include "support/test_support.hpp"
#include "ui/x_session.hpp"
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
  // Presses then releases, in one batch of requests with no wait in between: over long before a pass.
  void tap_keys(std::initializer_list<std::uint8_t> keycodes) {
    for (std::uint8_t k : keycodes) queue(XCB_KEY_PRESS, k);
    for (auto it = std::rbegin(keycodes); it != std::rend(keycodes); ++it) queue(XCB_KEY_RELEASE, *it);
    xcb_aux_sync();
  }
  void tap_button(std::uint8_t b) {
    queue(XCB_BUTTON_PRESS, b);
    queue(XCB_BUTTON_RELEASE, b);
    xcb_aux_sync();
  }
  // A move and a left click, sent without waiting for the server to handle them (`xdotool mousemove X Y
  // click 1`); sync() waits.
  void send_move_and_click(std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    queue(XCB_BUTTON_PRESS, 1);
    queue(XCB_BUTTON_RELEASE, 1);
    xcb_flush(conn_);
  }
  void sync() { xcb_aux_sync(); }
  // Another program's window (it carries no pid of ours), shown at once: there is no window manager.
  xcb_window_t other_window(WindowRect r) {
    const xcb_window_t w = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, root_, static_cast<std::int16_t>(r.x),
                      static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                      static_cast<std::uint16_t>(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(conn_, w);
    xcb_aux_sync();
    return w;
  }
  // Gives the keyboard focus to `window`, or makes it follow the pointer (XCB_INPUT_FOCUS_POINTER_ROOT).
  void focus(xcb_window_t window) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_aux_sync();
  }

 private:
  void queue(std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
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
  // The journal hears every key and click of its X server: no other test may type on the one it listens to.
  test::private_display();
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

// X key codes (evdev + 8) of the keys the tests press.
constexpr std::uint8_t kCtrl = 37, kShift = 50, kC = 54, kP = 33, kK = 45, kA = 38, kTab = 23, kSpace = 65;

// The journal thread over the test's X server, stopped and joined by `stop()`.
class JournalThread {
 public:
  JournalThread(const std::filesystem::path& folder, std::vector<KeyBinding> hotkeys = {})
      : folder_(folder), t0_(process_clock_100ns()) {
    thread_ = std::thread(
        [this, hotkeys] { events_ = input_event_recorder(target, folder_, stop_, t0_, hotkeys); });
  }
  ~JournalThread() { stop(); }
  // Waits for the first pass to have run: its cursor line is in the file after the first flush.
  bool running() const {
    for (int i = 0; i < 1000; ++i) {
      const auto file = folder_ / journal_file;
      if (std::filesystem::exists(file) && test::read_text(file).find(R"("e":"c")") != std::string::npos)
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Waits until a pass that began after this call has run: it has read every press sent before the call,
  // with the pointer where it is now. Still, the journal writes a cursor line every quarter of a second.
  bool passed() const {
    const double now = seconds_between_100ns(t0_, process_clock_100ns());
    for (int i = 0; i < 2000; ++i) {
      const Events seen = events_from_journal(test::read_text(folder_ / journal_file));
      if (!seen.cursor.empty() && seen.cursor.back().t > now) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  Events stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    stopped_ = seconds_between_100ns(t0_, process_clock_100ns());
    return events_;
  }
  double stopped() const { return stopped_; }

  const CaptureTarget target = capture_target::Display{{"screen", 0, 0, 0, 1000, 500, true}};

 private:
  std::filesystem::path folder_;
  std::int64_t t0_;
  std::atomic<bool> stop_{false};
  Events events_;
  double stopped_ = 0.0;
  std::thread thread_;
};

TEST(JournalX11, InstantAndHeldPressesAreAllRecordedAndZoomed) {
  // The journal hears every key and click of its X server: no other test may type on the one it listens to.
  test::private_display();
  test::UiLanguage lang(true);
  test::TempDir dir;
  FakeInput input;
  input.move(250, 125);
  JournalThread journal(dir.path());
  ASSERT_TRUE(journal.running());

  input.tap_button(1);          // instant left click
  input.tap_keys({kCtrl, kC});  // instant Ctrl+C
  input.tap_button(3);          // instant right click
  input.tap_button(1);
  input.button(1, true);  // a held click
  std::this_thread::sleep_for(40ms);
  input.button(1, false);
  input.key(kA, true);  // a held key: one typing line
  std::this_thread::sleep_for(40ms);
  input.key(kA, false);
  input.key(kCtrl, true);  // a held Ctrl+C
  input.key(kC, true);
  std::this_thread::sleep_for(40ms);
  input.key(kC, false);
  input.key(kCtrl, false);
  std::this_thread::sleep_for(30ms);
  const Events events = journal.stop();

  // What the assembler reads from the file is what the thread collected.
  const Events read = events_from_journal(test::read_text(dir / journal_file));
  EXPECT_EQ(read, events);
  ASSERT_EQ(read.clicks.size(), 4u);
  const bool rights[] = {false, true, false, false};
  for (std::size_t i = 0; i < read.clicks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.clicks[i].right, rights[i]);
    EXPECT_EQ(read.clicks[i].x, 0.25f);
    EXPECT_EQ(read.clicks[i].y, 0.25f);
    EXPECT_GT(read.clicks[i].t, 0.0);
    EXPECT_LT(read.clicks[i].t, journal.stopped());
    if (i > 0) {
      EXPECT_GE(read.clicks[i].t, read.clicks[i - 1].t);
    }
  }
  ASSERT_EQ(read.keys.size(), 2u);
  EXPECT_EQ(read.keys[0].label, "Ctrl C");
  EXPECT_EQ(read.keys[1].label, "Ctrl C");
  EXPECT_LE(read.keys[0].t, read.clicks[1].t);  // the copy came between the first two clicks
  EXPECT_GE(read.keys[0].t, read.clicks[0].t);
  EXPECT_EQ(read.typing.size(), 1u);

  // The clicks become automatic zooms centred where they were made.
  Recording recording;
  recording.capture_w = 1000;
  recording.capture_h = 500;
  recording.duration = journal.stopped() + 10.0;  // room for the zoom to hold after the clicks
  Project project;
  project.clips = {Clip{0.0, recording.duration, 1.0f}};
  project.next_id = 1;
  const auto zooms = cluster_clicks(recording, read, project);
  ASSERT_FALSE(zooms.empty());
  EXPECT_LE(zooms.front().start, read.clicks.front().t);
  EXPECT_NEAR(zooms.front().focus[0], 0.25f, 1e-6);
  EXPECT_NEAR(zooms.front().focus[1], 0.25f, 1e-6);
}

// A press on a window of ours (the pill, the countdown) is the user driving the recorder: no click line. A
// press beside it is the user's.
TEST(JournalX11, PressesOnOurOwnWindowsLeaveNoClick) {
  // The journal hears every key and click of its X server: no other test may type on the one it listens to.
  test::private_display();
  test::UiLanguage lang(true);
  test::TempDir dir;
  test::WindowOfOurs ours({400, 20, 200, 60}, 0x202020);
  ASSERT_TRUE(ours.wait_shown());
  FakeInput input;
  input.move(500, 50);
  JournalThread journal(dir.path());
  ASSERT_TRUE(journal.running());
  input.tap_button(1);
  input.tap_button(3);
  ASSERT_TRUE(journal.passed());
  input.move(250, 125);
  input.tap_button(1);
  ASSERT_TRUE(journal.passed());
  const Events events = journal.stop();
  ASSERT_EQ(events.clicks.size(), 1u) << test::read_text(dir / journal_file);
  EXPECT_FALSE(events.clicks[0].right);
  EXPECT_EQ(events.clicks[0].x, 0.25f);
  EXPECT_EQ(events.clicks[0].y, 0.25f);
  EXPECT_EQ(events_from_journal(test::read_text(dir / journal_file)), events);
}

TEST(JournalX11, OurOwnHotkeysLeaveNoLine) {
  // The journal hears every key and click of its X server: no other test may type on the one it listens to.
  test::private_display();
  test::UiLanguage lang(true);
  test::TempDir dir;
  FakeInput input;
  // Ctrl+Shift+R records, Ctrl+Shift+P pauses.
  JournalThread journal(dir.path(), {{1, 6, 'R'}, {2, 6, 'P'}});
  ASSERT_TRUE(journal.running());
  input.tap_keys({kCtrl, kShift, kP});
  input.tap_keys({kCtrl, kShift, kK});
  input.tap_keys({kCtrl, kP});
  std::this_thread::sleep_for(30ms);
  const Events events = journal.stop();
  const std::string text = test::read_text(dir / journal_file);
  EXPECT_EQ(text.find("⇧ Ctrl P"), std::string::npos) << text;
  ASSERT_EQ(events.keys.size(), 2u);
  EXPECT_EQ(events.keys[0].label, "⇧ Ctrl K");
  EXPECT_EQ(events.keys[1].label, "Ctrl P");  // not ours without Shift
}

// Holds the whole server for one client of its own: the requests of every other client wait until it is
// dropped.
class ServerGrab {
 public:
  ServerGrab() : conn_(xcb_connect(nullptr, nullptr)) {
    xcb_grab_server(conn_);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  ~ServerGrab() {
    xcb_ungrab_server(conn_);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    xcb_disconnect(conn_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  xcb_connection_t* conn_;
};

// A move and a click sent together (`xdotool mousemove X Y click 1`) that the server handles just after it
// answered the journal's reading of the pointer: the press reaches the journal with that answer, which still
// has the place the pointer left. The click is where the pointer was at the press all the same. The server
// is held while the journal's next reading and the move and click queue behind the hold; once it is
// dropped, the server handles them together and answers in one go.
TEST(JournalX11, AClickIsWhereThePointerWasAtThePress) {
  // The journal hears every key and click of its X server: no other test may type on the one it listens to.
  test::private_display();
  test::TempDir dir;
  FakeInput input;
  input.move(10, 10);
  JournalThread journal(dir.path());
  ASSERT_TRUE(journal.running());
  // Whether the server answers the reading before it moves and clicks, and whether the press reaches the
  // journal with the answer, varies from one try to the next: several tries.
  const std::pair<std::int16_t, std::int16_t> targets[] = {{500, 250}, {100, 400}, {900, 50},  {250, 125},
                                                           {750, 375}, {20, 480},  {600, 100}, {300, 300},
                                                           {980, 450}, {50, 20}};
  for (const auto& [x, y] : targets) {
    input.sync();  // our client ran last: once the hold ends, the server serves the journal's reading first
    {
      ServerGrab grab;
      std::this_thread::sleep_for(40ms);  // a pass or more: the journal's next reading waits
      input.send_move_and_click(x, y);
    }
    input.sync();
    ASSERT_TRUE(journal.passed());  // the pointer stays there until the journal has read it
  }
  const Events events = journal.stop();
  const std::string text = test::read_text(dir / journal_file);
  ASSERT_EQ(events.clicks.size(), std::size(targets)) << text;
  for (std::size_t i = 0; i < events.clicks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events.clicks[i].x, static_cast<float>(targets[i].first) / 1000.0f) << text;
    EXPECT_EQ(events.clicks[i].y, static_cast<float>(targets[i].second) / 500.0f) << text;
  }
  EXPECT_EQ(events_from_journal(text), events);
}

// Keys go to the window that has the keyboard focus, wherever the pointer is: those that go to a window of
// ours (Tab and Space on the recording pill pause and resume) are the user driving the recorder and leave
// no line; those that go to another program's window are the recording's.
TEST(JournalX11, KeysToOurOwnWindowsLeaveNoLine) {
  // The journal hears every key and click of its X server: no other test may type on the one it listens to.
  test::private_display();
  test::UiLanguage lang(true);
  test::WindowOfOurs ours({400, 20, 200, 60}, 0x202020);
  ASSERT_TRUE(ours.wait_shown());
  FakeInput input;
  const xcb_window_t other = input.other_window({50, 300, 200, 100});
  struct FocusBack {
    FakeInput& input;
    ~FocusBack() { input.focus(XCB_INPUT_FOCUS_POINTER_ROOT); }
  } focus_back{input};
  enum class Focus { Ours, Other, FollowsPointer };
  enum class Pointer { OverOurs, OverOther, OverNothing };
  struct Case {
    const char* name;
    Focus focus;
    Pointer pointer;
    bool recorded;
  };
  const Case cases[] = {
      {"focus on ours, pointer over nothing", Focus::Ours, Pointer::OverNothing, false},
      {"focus on ours, pointer over another window", Focus::Ours, Pointer::OverOther, false},
      {"focus on another window, pointer over ours", Focus::Other, Pointer::OverOurs, true},
      {"focus follows the pointer, over ours", Focus::FollowsPointer, Pointer::OverOurs, false},
      {"focus follows the pointer, over another window", Focus::FollowsPointer, Pointer::OverOther, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    switch (c.pointer) {
      case Pointer::OverOurs:
        input.move(500, 50);
        break;
      case Pointer::OverOther:
        input.move(100, 350);
        break;
      case Pointer::OverNothing:
        input.move(300, 200);
        break;
    }
    const xcb_window_t follows_pointer = XCB_INPUT_FOCUS_POINTER_ROOT;
    input.focus(c.focus == Focus::Ours ? ours.window() : c.focus == Focus::Other ? other : follows_pointer);
    JournalThread journal(dir.path());
    ASSERT_TRUE(journal.running());
    input.tap_keys({kTab});
    input.tap_keys({kSpace});
    input.tap_keys({kA});
    input.tap_keys({kCtrl, kC});
    ASSERT_TRUE(journal.passed());
    const Events events = journal.stop();
    const std::string text = test::read_text(dir / journal_file);
    if (c.recorded) {
      EXPECT_EQ(events.typing.size(), 2u) << text;  // Space and A; Tab alone is nothing
      ASSERT_EQ(events.keys.size(), 1u) << text;
      EXPECT_EQ(events.keys[0].label, "Ctrl C");
    } else {
      EXPECT_TRUE(events.typing.empty()) << text;
      EXPECT_TRUE(events.keys.empty()) << text;
    }
    EXPECT_EQ(events_from_journal(text), events);
  }
}

}  // namespace
}  // namespace vorlami
