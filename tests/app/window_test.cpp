// The program as the user meets it, started as a child on a private Xvfb with a private PulseAudio: the
// self-test, the demo, the icons, a crash and its recovery, the main window's screenshot mode with and
// without ffmpeg, the record hot key turning the window into the pill, SIGTERM during a recording, and,
// driven through XTest, the pill's Escape, Finish and drag, the area picker, and the welcome pages.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "capture/capture_services.hpp"
#include "capture/session_folder.hpp"
#include "project/project_folder.hpp"
#include "render/images.hpp"
#include "support/test_support.hpp"
#include "ui/x_session.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window's geometry as xwininfo reports it.
struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<XGeometry> window_geometry(const std::string& display) {
  auto out = run_capture(std::move(Command("xwininfo").add({"-display", display, "-name", "Vorlami"})),
                         std::chrono::seconds(10));
  if (!out || !out->status.success()) return std::nullopt;
  XGeometry g;
  std::smatch m;
  auto number = [&](const char* label) -> std::optional<int> {
    const std::regex re(std::string(label) + R"(:\s+(-?\d+))");
    if (!std::regex_search(out->out, m, re)) return std::nullopt;
    return std::stoi(m[1]);
  };
  auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
  auto w = number("Width"), h = number("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return XGeometry{*x, *y, *w, *h};
}

// The X id of the window named Vorlami.
std::optional<std::uint32_t> window_id(const std::string& display) {
  auto out = run_capture(std::move(Command("xwininfo").add({"-display", display, "-name", "Vorlami"})),
                         std::chrono::seconds(10));
  std::smatch m;
  if (!out || !std::regex_search(out->out, m, std::regex(R"(Window id: (0x[0-9a-f]+))"))) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
}

// Looks at `done` until it holds or `limit` passes; whether it held. The pause between looks only paces the
// looking: nothing waits longer than the state takes to come.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (const auto end = std::chrono::steady_clock::now() + limit;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// The pixels of a rectangle of the screen read back from the root window, B, G, R, X each; none when they
// cannot be read.
std::optional<std::string> screen_pixels(const std::string& display, const XGeometry& r) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  std::optional<std::string> pixels;
  if (xcb_connection_has_error(conn) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    auto* image = xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(r.x),
                      static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                      static_cast<std::uint16_t>(r.height), ~0u),
        nullptr);
    if (image != nullptr) {
      pixels.emplace(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                     static_cast<std::size_t>(xcb_get_image_data_length(image)));
      std::free(image);
    }
  }
  xcb_disconnect(conn);
  return pixels;
}

// How many pixels of a rectangle of the screen pass `keep` (given red, green, blue); none when they cannot be
// read.
std::optional<std::size_t> count_pixels_on_screen(const std::string& display, const XGeometry& r,
                                                  const std::function<bool(int, int, int)>& keep) {
  const auto pixels = screen_pixels(display, r);
  if (!pixels) return std::nullopt;
  std::size_t count = 0;
  for (std::size_t i = 0; i + 4 <= pixels->size(); i += 4) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(pixels->data() + i);
    if (keep(p[2], p[1], p[0])) ++count;
  }
  return count;
}

// Waits until a rectangle of the screen shows something other than `before`: a frame drawn in answer to the
// last input. Whether it did.
bool wait_for_screen_change(const std::string& display, const XGeometry& r,
                            const std::optional<std::string>& before, std::chrono::milliseconds limit = 5s) {
  return wait_until([&] { return screen_pixels(display, r) != before; }, limit);
}

// The pill's place as the server has it now, kept in `pill` while the window keeps the pill's size: the
// program sets the pill's size and its place in two requests, so a look between them saw the new size at the
// old place.
void follow_pill(const std::string& display, XGeometry& pill) {
  const auto now = window_geometry(display);
  if (now && now->width == pill.width && now->height == pill.height) pill = *now;
}

// Waits until the pill shows its face: light text on its dark card, which a window not drawn yet lacks.
bool wait_for_pill_face(const std::string& display, XGeometry& pill) {
  return wait_until(
      [&] {
        follow_pill(display, pill);
        const auto light = count_pixels_on_screen(
            display, pill, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
        return light && *light > 20;
      },
      30s);
}

// Whether a window manager has framed the window named Vorlami (its parent is no longer the root window).
bool framed_by_a_manager(const std::string& display) {
  const auto id = window_id(display);
  if (!id) return false;
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  bool framed = false;
  if (xcb_connection_has_error(conn) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    if (auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, *id), nullptr)) {
      framed = tree->parent != root;
      std::free(tree);
    }
  }
  xcb_disconnect(conn);
  return framed;
}

// What a window manager sends when the user clicks the close button: WM_DELETE_WINDOW.
void send_close_button(const std::string& display, std::uint32_t window) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  auto atom = [&](const char* name) {
    auto* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(conn);
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_disconnect(conn);
}

// Watches the root window for a window's request to be minimised: the WM_CHANGE_STATE message that a window
// manager would act on. The connection holds the watch.
class MinimiseWatch {
 public:
  explicit MinimiseWatch(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_) != 0) return;
    const char name[] = "WM_CHANGE_STATE";
    auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof name - 1, name), nullptr);
    change_state_ = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  ~MinimiseWatch() { xcb_disconnect(conn_); }
  MinimiseWatch(const MinimiseWatch&) = delete;
  MinimiseWatch& operator=(const MinimiseWatch&) = delete;

  // Whether a request to be minimised has come so far.
  bool asked() {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
      if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
          reinterpret_cast<xcb_client_message_event_t*>(ev)->type == change_state_) {
        asked_ = true;
      }
      std::free(ev);
    }
    return asked_;
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_atom_t change_state_ = XCB_ATOM_NONE;
  bool asked_ = false;
};

// Return, by its US position.
constexpr std::uint8_t return_key = 36;

// Whether the root window names a window manager's check window (whether that window exists or not).
bool wm_check_property_present() {
  auto root = run_capture(std::move(Command("xprop").add({"-root", "_NET_SUPPORTING_WM_CHECK"})), 10s);
  return root && root->out.find("window id") != std::string::npos;
}

// openbox on the test's display, asked to quit when dropped. A killed manager leaves its check window's id
// on the root window, and GLFW, finding that window gone, keeps its X error handler grabbed and aborts on the
// next grab; so the property goes with the manager, and every later program starts on a clean display.
class WindowManager {
 public:
  // Waits until it has announced itself; none when it did not start.
  static std::unique_ptr<WindowManager> start() {
    auto wm = spawn(std::move(Command("openbox").add({"--sm-disable"})));  // on our DISPLAY
    if (!wm) return nullptr;
    auto started = std::unique_ptr<WindowManager>(new WindowManager(std::move(*wm)));
    wait_until(wm_check_property_present, 10s);
    auto running = started->child_.try_wait();
    if (!running || *running || !wm_check_property_present()) return nullptr;
    return started;
  }
  ~WindowManager() {
    if (::kill(child_.pid(), SIGTERM) == 0) (void)child_.wait();
    (void)run_capture(std::move(Command("xprop").add({"-root", "-remove", "_NET_SUPPORTING_WM_CHECK"})), 10s);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Ends it at once, as a crash would: its check property stays behind.
  void kill_hard() {
    (void)child_.kill();
    (void)child_.wait();
  }

 private:
  explicit WindowManager(Child child) : child_(std::move(child)) {}
  Child child_;
};

// A window manager that maps windows at once but carries out every request to move or size one only `delay`
// after it came, in their order: a manager slow to answer (a busy desktop), made certain. None when another
// manager runs.
class SlowWindowManager {
 public:
  static std::unique_ptr<SlowWindowManager> start(const std::string& display,
                                                  std::chrono::milliseconds delay) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn) != 0) {
      xcb_disconnect(conn);
      return nullptr;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    if (xcb_generic_error_t* error = xcb_request_check(
            conn, xcb_change_window_attributes_checked(conn, root, XCB_CW_EVENT_MASK, &mask))) {
      std::free(error);
      xcb_disconnect(conn);
      return nullptr;
    }
    return std::unique_ptr<SlowWindowManager>(new SlowWindowManager(conn, delay));
  }
  ~SlowWindowManager() {
    thread_.request_stop();
    thread_.join();
    xcb_disconnect(conn_);
  }
  SlowWindowManager(const SlowWindowManager&) = delete;
  SlowWindowManager& operator=(const SlowWindowManager&) = delete;

 private:
  SlowWindowManager(xcb_connection_t* conn, std::chrono::milliseconds delay)
      : conn_(conn), thread_([this, delay](std::stop_token stop) { serve(stop, delay); }) {}

  void serve(const std::stop_token& stop, std::chrono::milliseconds delay) {
    struct Request {
      std::chrono::steady_clock::time_point due;
      xcb_window_t window = 0;
      std::uint16_t mask = 0;
      std::vector<std::uint32_t> values;  // in the order of the mask's bits
    };
    std::deque<Request> waiting;
    while (!stop.stop_requested()) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        const auto type = event->response_type & 0x7f;
        if (type == XCB_MAP_REQUEST) {
          xcb_map_window(conn_, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
        } else if (type == XCB_CONFIGURE_REQUEST) {
          const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(event);
          Request request{std::chrono::steady_clock::now() + delay, r->window, 0, {}};
          auto take = [&](std::uint16_t bit, std::int32_t value) {
            if ((r->value_mask & bit) == 0) return;
            request.mask |= bit;
            request.values.push_back(static_cast<std::uint32_t>(value));
          };
          take(XCB_CONFIG_WINDOW_X, r->x);
          take(XCB_CONFIG_WINDOW_Y, r->y);
          take(XCB_CONFIG_WINDOW_WIDTH, r->width);
          take(XCB_CONFIG_WINDOW_HEIGHT, r->height);
          waiting.push_back(std::move(request));
        }
        std::free(event);
      }
      while (!waiting.empty() && waiting.front().due <= std::chrono::steady_clock::now()) {
        const Request& r = waiting.front();
        if (r.mask != 0) xcb_configure_window(conn_, r.window, r.mask, r.values.data());
        waiting.pop_front();
      }
      xcb_flush(conn_);
      std::this_thread::sleep_for(2ms);
    }
  }

  xcb_connection_t* conn_;
  std::jthread thread_;
};

// The pill's Finish button: its 32-point square sits at the right end, after the 28-point Pause and Delete
// buttons, from 108 points before the right edge with 4 points between them, vertically centred.
// Ends the program with SIGTERM, which must end it cleanly.
void quit(Child& child) {
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  auto status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

struct ScreenPoint {
  int x = 0, y = 0;
};
ScreenPoint finish_button_centre(const XGeometry& pill) {
  const int left = pill.width - 108 + 28 + 4 + 28 + 4;
  return {pill.x + left + 16, pill.y + pill.height / 2};
}
ScreenPoint pause_button_centre(const XGeometry& pill) {
  return {pill.x + pill.width - 108 + 14, pill.y + pill.height / 2};
}

// Waits until the pill shows its recording face, past any countdown: its red Finish button, which the
// countdown's face lacks.
bool wait_for_recording_face(const std::string& display, XGeometry& pill) {
  return wait_until(
      [&] {
        follow_pill(display, pill);
        const ScreenPoint finish = finish_button_centre(pill);
        const XGeometry button{finish.x - 12, finish.y - 12, 24, 24};
        const auto red = count_pixels_on_screen(
            display, button, [](int r, int g, int b) { return r > 180 && g < 110 && b < 110; });
        return red && *red > 300;
      },
      30s);
}

class ProgramOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.ok());
    fs::create_directories(projects);
  }

  // The program's command with a private home, projects folder and the private servers.
  Command command(std::initializer_list<std::string_view> args, std::vector<std::string> extra_env = {},
                  bool with_display = true) {
    Command c("/usr/bin/env");
    if (!with_display) c.add({"-u", "DISPLAY"});
    c.add({"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
           "XDG_DATA_HOME=" + (home / "data").string(), "VORLAMI_PROJECTS_DIR=" + projects.string(),
           "VORLAMI_LANG=en", "VORLAMI_API=http://127.0.0.1:9"});
    if (with_display) c.arg("DISPLAY=" + display);
    for (auto& e : extra_env) c.arg(e);
    c.arg(VORLAMI_EXE);
    c.add(args);
    return c;
  }
  Result<CapturedOutput> run(std::initializer_list<std::string_view> args, std::vector<std::string> env = {},
                             bool with_display = true, std::chrono::seconds limit = 300s) {
    return run_capture(command(args, std::move(env), with_display), limit);
  }
  // The folder of a demo project that the program makes (--demo); none when it made none.
  std::optional<fs::path> made_demo() {
    auto demo = run({"--demo"});
    if (!demo || !demo->status.success()) return std::nullopt;
    std::string made = demo->err;
    while (!made.empty() && made.back() == '\n') made.pop_back();
    return fs::path(made);
  }
  void write_config(std::string_view json) {
    fs::create_directories(home / "config" / "Vorlami");
    test::write_text(home / "config" / "Vorlami" / "config.json", json);
  }
  // Writes `config`, starts the program and waits for its home window.
  void start_at_home(std::string_view config, std::optional<Child>& child) {
    write_config(config);
    auto started = spawn(command({}));
    ASSERT_TRUE(started);
    child.emplace(std::move(*started));
    ASSERT_TRUE(wait_for_home()) << "no home window";
  }
  // Waits for the home window at its layout's width.
  bool wait_for_home() {
    return wait_until(
        [&] {
          auto g = window_geometry(display);
          return g && g->width == 1180;
        },
        90s);
  }
  // Waits until the window's geometry passes `ok`; the last geometry seen.
  std::optional<XGeometry> wait_for_window(const std::function<bool(const XGeometry&)>& ok,
                                           std::chrono::milliseconds limit = 10s) {
    std::optional<XGeometry> g;
    wait_until(
        [&] {
          g = window_geometry(display);
          return g && ok(*g);
        },
        limit);
    return g;
  }
  // The pill once it is in its place, centred 20 points below the top of this 1280-wide display: its size and
  // its place come in two requests, which a loaded machine can answer polls apart (the pill's size at the
  // home window's place holds still for a while). The last geometry seen when it never gets there.
  std::optional<XGeometry> wait_for_pill() {
    return wait_for_window(
        [](const XGeometry& g) {
          return g.width == 252 && g.height == 48 && g.x == (1280 - 252) / 2 && g.y == 20;
        },
        60s);
  }
  // One step of input, then a wait for the program to answer it on the screen about the pointer's place
  // before and after the step (a hover, a press, a result, the window following the pointer), as a person
  // watches for it. A step that shows nothing gets `limit`, the time a person gives it.
  void answered_step(test::FakeInput& input, int to_x, int to_y, std::chrono::milliseconds limit,
                     const std::function<void()>& send) {
    xcb_connection_t* c = input.connection();
    auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, input.root()), nullptr);
    const XGeometry from{pointer ? pointer->root_x - 12 : -100, pointer ? pointer->root_y - 12 : -100, 24,
                         24};
    std::free(pointer);
    const XGeometry to{to_x - 12, to_y - 12, 24, 24};
    const auto from_before = screen_pixels(display, from), to_before = screen_pixels(display, to);
    send();
    wait_until(
        [&] {
          return screen_pixels(display, from) != from_before || screen_pixels(display, to) != to_before;
        },
        limit);
  }
  // A press and a release with time between them, so that the program sees them in different frames.
  void slow_click(test::FakeInput& input, int x, int y) {
    answered_step(input, x, y, 150ms, [&] { input.move(x, y); });
    answered_step(input, x, y, 150ms, [&] { input.button(1, true); });
    answered_step(input, x, y, 150ms, [&] { input.button(1, false); });
  }
  // A press at `from`, the pointer moved to `to` in small steps, then the release.
  void slow_drag(test::FakeInput& input, int from_x, int from_y, int to_x, int to_y) {
    answered_step(input, from_x, from_y, 150ms, [&] { input.move(from_x, from_y); });
    answered_step(input, from_x, from_y, 150ms, [&] { input.button(1, true); });
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i) {
      const int x = from_x + (to_x - from_x) * i / steps, y = from_y + (to_y - from_y) * i / steps;
      answered_step(input, x, y, 40ms, [&] { input.move(x, y); });
    }
    answered_step(input, to_x, to_y, 150ms, [] {});
    answered_step(input, to_x, to_y, 150ms, [&] { input.button(1, false); });
  }
  void press_record_hot_key(test::FakeInput& input) {
    input.key(test::keycode::control_l, true);
    input.key(test::keycode::shift_l, true);
    input.tap(test::keycode::r);
    input.key(test::keycode::shift_l, false);
    input.key(test::keycode::control_l, false);
  }
  // The record hot key as a hand often gives it: Ctrl and Shift let go while R is still down. The hot key's
  // grab holds the keyboard from the press of R to its release, so the window never hears those two
  // releases.
  void press_record_hot_key_letting_modifiers_go_first(test::FakeInput& input) {
    input.key(test::keycode::control_l, true);
    input.key(test::keycode::shift_l, true);
    input.key(test::keycode::r, true);
    input.key(test::keycode::shift_l, false);
    input.key(test::keycode::control_l, false);
    input.key(test::keycode::r, false);
  }
  // The editor's inspector column of a window at `editor`, below its tab strip, without its edges.
  static XGeometry inspector_of(const XGeometry& editor) {
    return {editor.x + editor.width - 300, editor.y + 48 + 60, 290, editor.height - 48 - 60 - 10};
  }
  // Waits until `r` has shown the same pixels for two seconds (what loads in the background has come);
  // whether it did within `limit`.
  bool wait_for_still(const XGeometry& r, std::chrono::milliseconds limit = 60s) {
    auto last = screen_pixels(display, r);
    auto since = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
          auto now = screen_pixels(display, r);
          if (now != last) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - since >= 2s;
        },
        limit);
  }
  // Three notches of the wheel (X button 5 down, 4 up) with the pointer in the middle of `r`, once `r` is
  // drawn and holds still; whether its content then moves.
  bool wheel_changes(test::FakeInput& input, const XGeometry& r, bool down) {
    input.move(r.x + r.width / 2, r.y + r.height / 2);
    // Drawn at the window's size: light text on the column, and no undrawn black along the window's right
    // edge (a frame laid out for the smaller window that came before leaves some).
    const bool drawn = wait_until(
        [&] {
          const auto light = count_pixels_on_screen(display, r, [](int red, int green, int blue) {
            return red > 200 && green > 200 && blue > 200;
          });
          const auto g = window_geometry(display);
          if (!light || *light <= 50 || !g) return false;
          const auto black =
              count_pixels_on_screen(display, {g->x + g->width - 4, g->y, 4, g->height},
                                     [](int red, int green, int blue) { return red + green + blue == 0; });
          return black && *black == 0;
        },
        90s);
    if (!drawn || !wait_for_still(r)) return false;
    const auto before = screen_pixels(display, r);
    for (int notch = 0; notch < 3; ++notch) {
      input.button(down ? 5 : 4, true);
      input.button(down ? 5 : 4, false);
    }
    // A scroll moves the whole column: thousands of pixels, where a hover changes a few hundred.
    return wait_until(
        [&] {
          const auto now = screen_pixels(display, r);
          if (!before || !now || now->size() != before->size()) return false;
          std::size_t changed = 0;
          for (std::size_t i = 0; i + 4 <= now->size(); i += 4) {
            if (now->compare(i, 4, *before, i, 4) != 0) ++changed;
          }
          return changed > 3000;
        },
        10s);
  }
  // Starts a take with the hot key and waits for the pill's recording face, past any countdown.
  void record_with_hot_key(test::FakeInput& input, std::optional<XGeometry>& pill) {
    press_record_hot_key(input);
    pill = wait_for_pill();
    ASSERT_TRUE(pill && pill->width == 252);
    ASSERT_TRUE(wait_for_recording_face(display, *pill));
  }
  // Records with the hot key for about two seconds past the countdown, then finish_and_quit.
  void record_finish_and_quit(test::FakeInput& input, Child& child, std::optional<LoadedProject>& loaded) {
    std::optional<XGeometry> pill;
    ASSERT_NO_FATAL_FAILURE(record_with_hot_key(input, pill));
    // The take's length.
    std::this_thread::sleep_for(2s);
    finish_and_quit(input, child, *pill, loaded);
  }
  // Finishes on the pill, waits for the editor, ends the program with SIGTERM and loads the one project it
  // left.
  void finish_and_quit(test::FakeInput& input, Child& child, const XGeometry& pill,
                       std::optional<LoadedProject>& loaded) {
    const ScreenPoint finish = finish_button_centre(pill);
    slow_click(input, finish.x, finish.y);
    ASSERT_TRUE(wait_for_window([](const XGeometry& g) { return g.width == 1126; }, 60s)) << "no editor";
    quit_and_load(child, loaded);
  }
  // Ends the program with SIGTERM and loads the one project it left.
  void quit_and_load(Child& child, std::optional<LoadedProject>& loaded) {
    ASSERT_NO_FATAL_FAILURE(quit(child));
    const auto folders = project_folders();
    ASSERT_EQ(folders.size(), 1u);
    auto project = load_project_dir(folders.front());
    ASSERT_TRUE(project) << project.error().full();
    loaded = std::move(*project);
  }
  // The session folders a recording writes into until it is assembled.
  std::vector<fs::path> session_folders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(projects)) {
      if (fs::exists(e.path() / "session.json") && !fs::exists(e.path() / "project.json")) {
        out.push_back(e.path());
      }
    }
    return out;
  }
  std::vector<fs::path> project_folders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(projects)) {
      if (fs::exists(e.path() / "project.json")) out.push_back(e.path());
    }
    return out;
  }

  // The process's own Xvfb (1280 x 800), shared with the fake keyboard.
  std::string display = test::private_display();
  test::PrivatePulse pulse;
  test::TempDir home;
  fs::path projects = home / "projects";
};

TEST_F(ProgramOnX, SelftestRecordsExportsAndReadsAFrameBack) {
  auto out = run({"--selftest"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  for (const char* line : {"\nproject: ", "\nexport: Ok(", "\nprobe: Some((", "\nframe: "}) {
    EXPECT_NE(out->err.find(line), std::string::npos) << line << "\n" << out->err;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out->err, m, std::regex(R"(\nrec: \d+x\d+ dur (\d+\.\d+))"))) << out->err;
  EXPECT_NEAR(std::stod(m[1]), 4.0, 0.6);
  // The same lines in the log, without the opening line.
  const std::string log = test::read_text(home / "config" / "Vorlami" / "selftest.log");
  EXPECT_EQ(log.rfind("ffmpeg: ", 0), 0u) << log;
  EXPECT_NE(log.find("\nframe: "), std::string::npos);
}

TEST_F(ProgramOnX, SelftestWithoutADisplayEndsWithNoDisplay) {
  auto out = run({"--selftest"}, {}, false, 60s);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  EXPECT_NE(out->err.find("\nno display\n"), std::string::npos) << out->err;
  EXPECT_EQ(out->err.find("project:"), std::string::npos);
}

TEST_F(ProgramOnX, DemoGivesAFolderThatOpens) {
  auto out = run({"--demo"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  std::string path = out->err;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  auto loaded = load_project_dir(path);
  ASSERT_TRUE(loaded) << out->err << (loaded ? "" : loaded.error().full());
  EXPECT_EQ(loaded->recording.source_name, "Vorlami demo");
  EXPECT_EQ(fs::path(path).parent_path(), projects);
}

TEST_F(ProgramOnX, ExportIconsWritesSevenPictures) {
  const fs::path folder = home / "icons" / "deep";
  auto out = run({"--export-icons", folder.string()}, {}, false, 60s);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->err, "");
  for (std::uint32_t size : {16u, 32u, 64u, 128u, 256u, 512u, 1024u}) {
    auto picture = load_image_rgba(folder / ("icon_" + std::to_string(size) + ".png"), 4096);
    ASSERT_TRUE(picture) << size;
    EXPECT_EQ(picture->width, size);
    EXPECT_EQ(picture->height, size);
  }
}

TEST_F(ProgramOnX, CrashtestEndsWithThreeAndRecoverAssemblesIt) {
  auto crash = run({"--crashtest"});
  ASSERT_TRUE(crash);
  EXPECT_EQ(crash->status.code, 3) << crash->err;
  EXPECT_NE(crash->err.find("crash: " + projects.string()), std::string::npos) << crash->err;
  auto recover = run({"--recover"});
  ASSERT_TRUE(recover);
  EXPECT_TRUE(recover->status.success());
  // The log may say what the repair did before the line that names the project.
  const std::string line = "recovered: " + projects.string();
  EXPECT_TRUE(recover->err.starts_with(line) || recover->err.find("\n" + line) != std::string::npos)
      << recover->err;
  ASSERT_EQ(project_folders().size(), 1u);
  EXPECT_TRUE(load_project_dir(project_folders().front()));
}

// A session left behind by a crash is assembled by the window's start-up recovery, off the frames.
TEST_F(ProgramOnX, TheWindowRecoversAnInterruptedRecordingAtStart) {
  write_config(R"({"onboarded": true})");
  auto crash = run({"--crashtest"});
  ASSERT_TRUE(crash);
  ASSERT_EQ(crash->status.code, 3) << crash->err;
  ASSERT_TRUE(project_folders().empty());
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  wait_until([&] { return !project_folders().empty(); }, 60s);
  ASSERT_EQ(project_folders().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(quit(*child));
  EXPECT_TRUE(load_project_dir(project_folders().front()));
}

// Screenshot mode on the home screen: with ffmpeg, no toast; with a PATH that has no ffmpeg, the amber
// error toast near the bottom.
TEST_F(ProgramOnX, HomeScreenshotShowsTheToastOnlyWithoutFfmpeg) {
  write_config(R"({"onboarded": true})");
  const fs::path empty_bin = home / "bin";
  fs::create_directories(empty_bin);
  for (bool without_ffmpeg : {false, true}) {
    const fs::path shot = home / (without_ffmpeg ? "no-ffmpeg.png" : "home.png");
    std::vector<std::string> env{"VORLAMI_SHOT=" + shot.string(), "VORLAMI_SHOT_FRAMES=+12"};
    if (without_ffmpeg) env.push_back("PATH=" + empty_bin.string());
    auto out = run({}, env, true, 120s);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->status.success()) << out->err;
    auto image = load_image_rgba(shot, 4096);
    ASSERT_TRUE(image) << out->err;
    const std::uint32_t w = image->width, h = image->height;
    auto pixel = [&](std::uint32_t px, std::uint32_t py) {
      const std::size_t i = (std::size_t{py} * w + px) * 4;
      return std::array<int, 3>{image->rgba[i], image->rgba[i + 1], image->rgba[i + 2]};
    };
    // Below the text, inside the box (its bottom edge is 40 points above the window's).
    const auto under_text = pixel(w / 2, h - 44);
    // An amber icon pixel in the band of the box.
    bool amber = false;
    for (std::uint32_t py = h - 80; py < h - 40 && !amber; ++py) {
      for (std::uint32_t px = 0; px < w && !amber; ++px) {
        const auto p = pixel(px, py);
        amber = std::abs(p[0] - 245) < 12 && std::abs(p[1] - 184) < 12 && std::abs(p[2] - 61) < 12;
      }
    }
    if (without_ffmpeg) {
      EXPECT_EQ(under_text, (std::array<int, 3>{34, 36, 40}));
      EXPECT_TRUE(amber);
    } else {
      EXPECT_EQ(under_text, (std::array<int, 3>{17, 18, 20}));
      EXPECT_FALSE(amber);
    }
  }
}

// VORLAMI_OPEN opens the project in the editor (its layout: 0.88 of the work area); a folder that does not
// open leaves the home screen without a message.
TEST_F(ProgramOnX, ProjectNamedAtStartOpensTheEditorAndAnUnreadableOneStaysHome) {
  write_config(R"({"onboarded": true})");
  const auto demo = made_demo();
  ASSERT_TRUE(demo) << "no demo project";
  const fs::path folder = *demo;

  for (const fs::path& open : {folder, home / "no-such-project"}) {
    const fs::path shot = home / "open.png";
    fs::remove(shot);
    auto out =
        run({}, {"VORLAMI_SHOT=" + shot.string(), "VORLAMI_SHOT_FRAMES=12", "VORLAMI_OPEN=" + open.string()},
            true, 120s);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->status.success()) << out->err;
    auto image = load_image_rgba(shot, 4096);
    ASSERT_TRUE(image) << out->err;
    if (open == folder) {
      // 0.88 of the 1280 x 800 screen.
      EXPECT_EQ(image->width, 1126u);
      EXPECT_EQ(image->height, 704u);
    } else {
      EXPECT_EQ(image->width, 1180u);
      EXPECT_EQ(image->height, 768u);
      const std::size_t i = (std::size_t{image->height - 44} * image->width + image->width / 2) * 4;
      EXPECT_EQ(image->rgba[i], 17);  // no toast
    }
  }
}

// A hand-edited project of 200,000 one-second clips, [2i, 2i + 1], on the demo's 12 s recording: the editor
// opens it, draws its frames and a quit signal ends it (each frame used to take minutes: the window stayed
// blank and the signal went unanswered). The deadlines are far above what a loaded machine needs: the fault
// they catch is "never".
TEST_F(ProgramOnX, AProjectOfTwoHundredThousandClipsOpensDrawsAndQuits) {
  write_config(R"({"onboarded": true})");
  const auto demo = made_demo();
  ASSERT_TRUE(demo);
  const fs::path folder = *demo;
  auto loaded = load_project_dir(folder);
  ASSERT_TRUE(loaded) << loaded.error().message();
  loaded->project.clips.clear();
  for (int i = 0; i < 200000; ++i) loaded->project.clips.push_back({2.0 * i, 2.0 * i + 1.0, 1.0f});
  ASSERT_TRUE(save_project(*loaded));

  const fs::path shot = home / "clips.png";
  auto out =
      run({}, {"VORLAMI_SHOT=" + shot.string(), "VORLAMI_SHOT_FRAMES=30", "VORLAMI_OPEN=" + folder.string()},
          true, 180s);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->timed_out);
  EXPECT_TRUE(out->status.success()) << out->err;
  auto image = load_image_rgba(shot, 4096);
  ASSERT_TRUE(image) << out->err;
  EXPECT_EQ(image->width, 1126u);  // the editor's layout: 0.88 of the 1280 x 800 screen
  EXPECT_EQ(image->height, 704u);

  auto child = spawn(command({}, {"VORLAMI_OPEN=" + folder.string()}));
  ASSERT_TRUE(child);
  const auto editor = wait_for_window([](const XGeometry& g) { return g.width == 1126; }, 90s);
  ASSERT_TRUE(editor && editor->width == 1126) << "no editor window";
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  auto end = child->wait_bounded(std::chrono::steady_clock::now() + 60s);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->timed_out);
  EXPECT_TRUE(end->status.success());
}

// Under a window manager slow to carry out the editor's size, a project named at start is first shown at that
// size (0.88 of the 1280 x 800 screen), never laid out for the home window's size first and then jumping.
TEST_F(ProgramOnX, AProjectNamedAtStartIsFirstShownAtTheEditorsSizeUnderASlowWindowManager) {
  write_config(R"({"onboarded": true})");
  const auto demo = made_demo();
  ASSERT_TRUE(demo) << "no demo project";
  const fs::path folder = *demo;

  auto wm = SlowWindowManager::start(display, 400ms);
  ASSERT_TRUE(wm) << "another window manager runs";
  const fs::path shot = home / "first.png";
  // The picture of the first frame shown.
  auto out =
      run({}, {"VORLAMI_SHOT=" + shot.string(), "VORLAMI_SHOT_FRAMES=1", "VORLAMI_OPEN=" + folder.string()},
          true, 120s);
  wm.reset();
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  auto image = load_image_rgba(shot, 4096);
  ASSERT_TRUE(image) << out->err;
  EXPECT_EQ(image->width, 1126u);
  EXPECT_EQ(image->height, 704u);
  // The editor's top bar, not the home screen.
  const std::size_t i = (std::size_t{6} * image->width + 300) * 4;
  EXPECT_EQ((std::array<int, 3>{image->rgba[i], image->rgba[i + 1], image->rgba[i + 2]}),
            (std::array<int, 3>{23, 24, 27}));
}

bool still_running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A project whose screen video never answers: a FIFO named at start (VORLAMI_OPEN) and shown on Home, or an
// ffmpeg that never ends its description of the video (the Home card's thumbnail). The window stays on Home
// and answers, a quit signal ends the program in order, and a kill leaves none of its children behind. The
// deadlines below are far above what a loaded machine needs: the fault they catch is "never".
TEST_F(ProgramOnX, AVideoThatNeverAnswersHoldsNeitherTheWindowNorItsEnd) {
  write_config(R"({"onboarded": true})");
  const auto demo = made_demo();
  ASSERT_TRUE(demo);
  const fs::path folder = *demo;
  ASSERT_TRUE(fs::exists(folder / "screen.mp4"));
  fs::remove(folder / "thumb.png");
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  test::write_text(bin / "ffmpeg",
                   "#!/bin/sh\n"
                   "[ \"$1\" = -version ] && exec /usr/bin/ffmpeg -version\n"
                   "sleep 600; exit 0\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  const std::string stand_in_path = "PATH=" + bin.string() + ":/usr/bin:/bin";
  const fs::path video = folder / "screen.mp4";
  const fs::path kept = home / "screen.mp4";

  struct Case {
    const char* name;
    bool fifo;  // else the stand-in ffmpeg
    int signal;
  } cases[] = {{"FIFO, quit signal", true, SIGTERM},
               {"ffmpeg never answers, quit signal", false, SIGTERM},
               {"ffmpeg never answers, killed", false, SIGKILL}};
  fs::rename(video, kept);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(video);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(video.c_str(), 0600), 0);
    } else {
      fs::copy_file(kept, video);
    }
    std::vector<std::string> env = {"VORLAMI_OPEN=" + folder.string()};
    if (!c.fifo) env = {stand_in_path};
    auto child = spawn(command({}, env));
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_for_home()) << "no home window";
    if (!c.fifo) {
      // The card's thumbnail has started its probe.
      ASSERT_TRUE(wait_until([&] { return !test::children_of(child->pid()).empty(); }, 60s));
    }
    const auto children = test::children_of(child->pid());
    ASSERT_EQ(::kill(child->pid(), c.signal), 0);
    auto end = child->wait_bounded(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->timed_out);
    if (c.signal == SIGTERM) {
      EXPECT_TRUE(end->status.success());
    } else {
      EXPECT_EQ(end->status.signal, SIGKILL);
    }
    for (pid_t pid : children) {
      EXPECT_TRUE(wait_until([&] { return !still_running(pid); }, 60s)) << "child " << pid << " outlived it";
    }
  }
}

TEST_F(ProgramOnX, WithoutADisplayTheWindowFailsWithGlfwsText) {
  auto out = run({}, {}, false, 60s);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.code, 1);
  // GLFW's own text, after whatever the log said.
  EXPECT_NE(out->err.find("Error: X11: The DISPLAY environment variable is missing\n"), std::string::npos)
      << out->err;
}

// Ctrl+Shift+R anywhere starts the countdown in the pill, centred 20 points below the display's top; SIGTERM
// during the recording stops it and assembles a project before the program ends.
TEST_F(ProgramOnX, RecordHotKeyTurnsTheWindowIntoThePillAndSigtermKeepsTheRecording) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "countdown_secs": 1, "mic_enabled": false, "system_audio": false})", child)));
  std::optional<XGeometry> g;

  test::FakeInput input;
  input.key(test::keycode::control_l, true);
  input.key(test::keycode::shift_l, true);
  input.tap(test::keycode::r);
  input.key(test::keycode::shift_l, false);
  input.key(test::keycode::control_l, false);

  g = wait_for_pill();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 252);
  EXPECT_EQ(g->height, 48);
  EXPECT_EQ(g->x, (1280 - 252) / 2);
  EXPECT_EQ(g->y, 20);

  // Past the countdown and well into the recording: the take's length is what its duration is checked
  // against.
  ASSERT_TRUE(wait_for_recording_face(display, *g));
  std::this_thread::sleep_for(3s);
  std::optional<LoadedProject> loaded;
  ASSERT_NO_FATAL_FAILURE(quit_and_load(*child, loaded));
  EXPECT_GT(loaded->recording.duration, 1.0);
}

// The close button minimises instead when the settings ask for it (the window stays), but a quit signal
// closes all the same, saving the settings.
TEST_F(ProgramOnX, CloseToTaskbarKeepsTheProgramButASignalStillQuits) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(R"({"onboarded": true, "close_to_taskbar": true})", child)));
  auto id = window_id(display);
  ASSERT_TRUE(id);
  MinimiseWatch minimised(display);
  send_close_button(display, *id);
  // The program has answered the close button once it asks to be minimised.
  wait_until([&] { return minimised.asked(); }, 10s);
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running) << "the close button ended the program";
  ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  const std::string saved = test::read_text(home / "config" / "Vorlami" / "config.json");
  EXPECT_NE(saved.find("\"close_to_taskbar\": true"), std::string::npos) << saved;
}

// The close button during a recording (the pill) closes the program, which assembles the recording first.
TEST_F(ProgramOnX, CloseButtonDuringARecordingLeavesAnAssembledProject) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "close_to_taskbar": true, "countdown": false, "mic_enabled": false, "system_audio": false})",
      child)));
  test::FakeInput input;
  input.key(test::keycode::control_l, true);
  input.key(test::keycode::shift_l, true);
  input.tap(test::keycode::r);
  input.key(test::keycode::shift_l, false);
  input.key(test::keycode::control_l, false);
  auto g = wait_for_window([](const XGeometry& w) { return w.width == 252; });
  ASSERT_TRUE(g && g->width == 252);
  ASSERT_TRUE(wait_for_recording_face(display, *g));
  // The take's length.
  std::this_thread::sleep_for(2s);
  auto id = window_id(display);
  ASSERT_TRUE(id);
  send_close_button(display, *id);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  const auto folders = project_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(load_project_dir(folders.front()));
}

// Under a window manager the pill floats above other windows (EWMH state "above").
TEST_F(ProgramOnX, UnderAWindowManagerThePillIsAbove) {
  // The window manager leaves with the test.
  auto wm = WindowManager::start();
  ASSERT_TRUE(wm) << "openbox did not start";
  write_config(R"({"onboarded": true, "mic_enabled": false, "system_audio": false})");
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  // The App answers the hot key once its home layout is applied.
  ASSERT_TRUE(wait_for_home());
  auto id = window_id(display);
  ASSERT_TRUE(id);
  test::FakeInput input;
  input.key(test::keycode::control_l, true);
  input.key(test::keycode::shift_l, true);
  input.tap(test::keycode::r);
  input.key(test::keycode::shift_l, false);
  input.key(test::keycode::control_l, false);
  std::string state;
  wait_until(
      [&] {
        auto out = run_capture(std::move(Command("xprop").add(
                                   {"-display", display, "-id", std::to_string(*id), "_NET_WM_STATE"})),
                               std::chrono::seconds(10));
        if (out) state = out->out;
        return state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
      },
      10s);
  const auto g = window_geometry(display);
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos)
      << state << (g ? fmt::format(" at {},{} {}x{}", g->x, g->y, g->width, g->height) : " no window");
  ASSERT_NO_FATAL_FAILURE(quit(*child));
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

// A window of the test's own beside the program's, straight on the root (override-redirect, so no manager
// frames it), and what the X server says of it: whether it is kept redirected, that is whether it has a
// pixmap of its own that a client may name. The connection holds the window.
class RedirectProbe {
 public:
  explicit RedirectProbe(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_) != 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {0x202020, 1};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 1200, 760, 40, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn_, window_);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  ~RedirectProbe() { xcb_disconnect(conn_); }
  RedirectProbe(const RedirectProbe&) = delete;
  RedirectProbe& operator=(const RedirectProbe&) = delete;

  bool redirected() {
    const xcb_pixmap_t pixmap = xcb_generate_id(conn_);
    if (auto* error =
            xcb_request_check(conn_, xcb_composite_name_window_pixmap_checked(conn_, window_, pixmap))) {
      std::free(error);
      return false;
    }
    xcb_free_pixmap(conn_, pixmap);
    xcb_flush(conn_);
    return true;
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
};

// Asks the window manager to bring a window back, as a task bar does (_NET_ACTIVE_WINDOW from a pager).
void activate_window(const std::string& display, std::uint32_t window) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  auto* reply = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  event.data.data32[0] = 2;
  std::free(reply);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_disconnect(conn);
}

// The desktop's windows are kept redirected while the home screen shows, and no longer while the window is
// minimised; brought back, the home screen has them redirected again.
TEST_F(ProgramOnX, TheDesktopIsRedirectedWhileHomeShowsAndNotWhileMinimised) {
  auto wm = WindowManager::start();
  ASSERT_TRUE(wm) << "openbox did not start";
  write_config(
      R"({"onboarded": true, "close_to_taskbar": true, "mic_enabled": false, "system_audio": false})");
  RedirectProbe probe(display);
  ASSERT_FALSE(probe.redirected()) << "redirected before the program started";
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_home()) << "no home window";
  EXPECT_TRUE(wait_until([&] { return probe.redirected(); }, 30s)) << "not redirected while home shows";

  auto id = window_id(display);
  ASSERT_TRUE(id);
  send_close_button(display, *id);  // minimises, as the settings ask
  EXPECT_TRUE(wait_until([&] { return !probe.redirected(); }, 30s)) << "still redirected while minimised";

  activate_window(display, *id);
  EXPECT_TRUE(wait_until([&] { return probe.redirected(); }, 30s)) << "not redirected once home is back";

  ASSERT_NO_FATAL_FAILURE(quit(*child));
  EXPECT_FALSE(probe.redirected()) << "left redirected after the program ended";
}

// Escape during the countdown goes back to the home window at once, and the cancelled start removes its
// session folder.
TEST_F(ProgramOnX, EscapeDuringTheCountdownReturnsHomeAndLeavesNoSession) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "countdown_secs": 10, "mic_enabled": false, "system_audio": false})", child)));
  test::FakeInput input;
  press_record_hot_key(input);
  auto g = wait_for_pill();
  ASSERT_TRUE(g && g->width == 252);
  // The capture has started behind the countdown: its folder is there to be removed.
  wait_until([&] { return !session_folders().empty(); }, 10s);
  ASSERT_EQ(session_folders().size(), 1u);

  // Keys go to the window under the pointer, and the countdown takes them once it is drawn.
  ASSERT_TRUE(wait_for_pill_face(display, *g));
  input.move(g->x + 120, g->y + 24);
  input.tap(test::keycode::escape);
  auto back = wait_for_window([](const XGeometry& w) { return w.width == 1180; }, 5s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1180);
  EXPECT_EQ(back->height, 768);
  wait_until([&] { return fs::is_empty(projects); }, 20s);
  EXPECT_TRUE(fs::is_empty(projects));

  ASSERT_NO_FATAL_FAILURE(quit(*child));
  EXPECT_TRUE(fs::is_empty(projects));
}

// Finish on the pill: the processing screen, then the editor on the new project, which opens.
TEST_F(ProgramOnX, FinishOnThePillOpensTheNewProjectInTheEditor) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "countdown_secs": 1, "mic_enabled": false, "system_audio": false})", child)));
  test::FakeInput input;
  std::optional<XGeometry> pill;
  ASSERT_NO_FATAL_FAILURE(record_with_hot_key(input, pill));
  // A little recorded: the take's length is what its duration is checked against.
  std::this_thread::sleep_for(2s);
  const ScreenPoint finish = finish_button_centre(*pill);
  slow_click(input, finish.x, finish.y);

  // The editor's layout: 0.88 of the 1280 x 800 screen.
  auto editor = wait_for_window([](const XGeometry& w) { return w.width == 1126; }, 60s);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->width, 1126);
  EXPECT_EQ(editor->height, 704);
  const auto folders = project_folders();
  ASSERT_EQ(folders.size(), 1u);
  {
    auto loaded = load_project_dir(folders.front());
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_GT(loaded->recording.duration, 0.5);
    EXPECT_EQ(loaded->recording.source_kind, SourceKind::Display);
  }
  ASSERT_NO_FATAL_FAILURE(quit(*child));
  // Still one project, saved by the editor at exit, and it still opens.
  ASSERT_EQ(project_folders().size(), 1u);
  EXPECT_TRUE(load_project_dir(folders.front()));
}

// Tab and Space on the pill, once it has the keyboard, pause and resume the take: the take has that pause
// (two clips), and the presses that drove it are no typing of the recording.
TEST_F(ProgramOnX, TabAndSpaceOnThePillPauseAndResumeAndAreNoTyping) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "countdown": false, "mic_enabled": false, "system_audio": false})", child)));
  test::FakeInput input;
  std::optional<XGeometry> pill;
  ASSERT_NO_FATAL_FAILURE(record_with_hot_key(input, pill));
  ASSERT_TRUE(wait_until([&] { return session_folders().size() == 1; }, 10s));
  const fs::path session = session_folders().front() / session_meta_file;
  auto meta = [&] { return session_meta_from_json(test::read_text(session)); };
  ASSERT_TRUE(meta());
  const std::size_t pauses = meta()->pauses.size();
  // A little recorded before the pause: a stretch of less than 50 ms before it makes no clip of its own, and
  // a quiet machine presses the keys below within that of the take's start.
  std::this_thread::sleep_for(1s);

  // The keyboard to the pill, as a window manager gives it to the window clicked.
  ASSERT_EQ(test::run_shell("xdotool search --name '^Vorlami$' windowfocus --sync"), 0);
  input.tap(test::keycode::tab);
  input.tap(test::keycode::space);
  ASSERT_TRUE(wait_until([&] { return meta() && meta()->paused_since; }, 10s)) << "Space did not pause";
  input.tap(test::keycode::space);
  ASSERT_TRUE(
      wait_until([&] { return meta() && !meta()->paused_since && meta()->pauses.size() > pauses; }, 10s))
      << "Space did not resume";
  std::this_thread::sleep_for(1s);  // a little recorded after the pause
  std::optional<LoadedProject> loaded;
  ASSERT_NO_FATAL_FAILURE(finish_and_quit(input, *child, *pill, loaded));
  EXPECT_EQ(loaded->project.clips.size(), 2u);
  EXPECT_TRUE(loaded->events.typing.empty()) << loaded->events.typing.size() << " typing times";
  EXPECT_TRUE(loaded->events.keys.empty());
}

// The wheel over the editor's inspector scrolls it, and still does after the record hot key was pressed in
// the editor with Ctrl and Shift let go before R: the window does not keep the modifiers whose releases the
// hot key's grab took (a Ctrl held turns the wheel into nothing).
TEST_F(ProgramOnX, TheWheelScrollsTheInspectorBeforeAndAfterTheRecordHotKey) {
  write_config(R"({"onboarded": true, "editor_tour_done": true})");
  auto demo = run({"--demo"});
  ASSERT_TRUE(demo && demo->status.success());
  std::string folder = demo->err;
  while (!folder.empty() && folder.back() == '\n') folder.pop_back();
  auto child = spawn(command({}, {"VORLAMI_OPEN=" + folder}));
  ASSERT_TRUE(child);
  auto editor = wait_for_window([](const XGeometry& g) { return g.width == 1126; }, 90s);
  ASSERT_TRUE(editor && editor->width == 1126) << "no editor";
  const XGeometry inspector = inspector_of(*editor);
  test::FakeInput input;
  ASSERT_TRUE(wheel_changes(input, inspector, true)) << "the wheel does not scroll the inspector at all";

  press_record_hot_key_letting_modifiers_go_first(input);
  EXPECT_TRUE(wheel_changes(input, inspector, false)) << "the wheel no longer scrolls after the hot key";
  EXPECT_TRUE(wheel_changes(input, inspector, true));

  ASSERT_NO_FATAL_FAILURE(quit(*child));
}

// A take recorded with the hot key (its modifiers let go before R, at the start and at the stop) and
// finished on the pill lands in the editor, where the wheel over the inspector scrolls it.
TEST_F(ProgramOnX, TheWheelScrollsTheInspectorAfterARecordedTake) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "editor_tour_done": true, "countdown_secs": 1, "mic_enabled": false,
                   "system_audio": false})",
      child)));
  test::FakeInput input;
  press_record_hot_key_letting_modifiers_go_first(input);
  auto pill = wait_for_pill();
  ASSERT_TRUE(pill && pill->width == 252);
  ASSERT_TRUE(wait_for_recording_face(display, *pill));
  std::this_thread::sleep_for(2s);
  press_record_hot_key_letting_modifiers_go_first(input);
  auto editor = wait_for_window([](const XGeometry& g) { return g.width == 1126; }, 60s);
  ASSERT_TRUE(editor && editor->width == 1126) << "no editor";
  const XGeometry inspector = inspector_of(*editor);
  EXPECT_TRUE(wheel_changes(input, inspector, true)) << "the wheel does not scroll the inspector";
  EXPECT_TRUE(wheel_changes(input, inspector, false));

  ASSERT_NO_FATAL_FAILURE(quit(*child));
  EXPECT_EQ(project_folders().size(), 1u);
}

// Pressing on the pill's background and moving the pointer moves the window with it; the same drag begun on
// a button leaves the window where it is (and, released off the button, clicks nothing).
TEST_F(ProgramOnX, DraggingThePillBackgroundMovesItAndAButtonDoesNot) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "countdown": false, "mic_enabled": false, "system_audio": false})", child)));
  test::FakeInput input;
  press_record_hot_key(input);
  auto pill = wait_for_pill();
  ASSERT_TRUE(pill && pill->width == 252);
  // The recording face, with its buttons.
  ASSERT_TRUE(wait_for_recording_face(display, *pill));

  // Between the timer and the buttons: background only.
  // A loaded machine can draw the recording face so seldom that a whole drag falls between two of its
  // frames (nothing to follow then): the same drag is given again until the window moves.
  std::optional<XGeometry> moved;
  for (int attempt = 0; attempt < 3 && !(moved && (moved->x != pill->x || moved->y != pill->y)); ++attempt) {
    slow_drag(input, pill->x + 120, pill->y + 10, pill->x + 120 + 90, pill->y + 10 + 140);
    moved = wait_for_window([&](const XGeometry& g) { return g.x != pill->x || g.y != pill->y; }, 5s);
  }
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x, pill->x + 90);
  EXPECT_EQ(moved->y, pill->y + 140);
  EXPECT_EQ(moved->width, 252);
  EXPECT_EQ(moved->height, 48);

  const ScreenPoint pause = pause_button_centre(*moved);
  slow_drag(input, pause.x, pause.y, pause.x + 80, pause.y + 100);
  std::this_thread::sleep_for(500ms);
  auto after = window_geometry(display);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->x, moved->x);
  EXPECT_EQ(after->y, moved->y);

  // The Pause button was not clicked: SIGTERM assembles a recording without a pause of its own.
  std::optional<LoadedProject> loaded;
  ASSERT_NO_FATAL_FAILURE(quit_and_load(*child, loaded));
  EXPECT_LE(loaded->recording.pauses.size(), 1u) << "at most the countdown's cut";
}

// Where the home screen's Area tab and its "click to draw" picture lie in the 1180 x 768 home window (window
// points, here pixels): the tab is the last third of the 360-point source tabs at (28, 88); the picture fills
// the card below them.
constexpr ScreenPoint area_tab{328, 102};
constexpr ScreenPoint area_picture{314, 313};

// Around the picture, on the screen, for a window at `home`: what the Area tab changes when it opens.
XGeometry area_picture_surroundings(const XGeometry& home) {
  return {home.x + area_picture.x - 100, home.y + area_picture.y - 60, 200, 120};
}
// Where the tests draw their area on the picker, and which the picker's shade changes when it shows.
constexpr XGeometry drawn_area{200, 150, 500, 300};

// The area picker from the home screen: the overlay covers the display, a drag draws the area, Enter stores
// it, and the next recording (the hot key asks the home screen for its request) is of that area.
TEST_F(ProgramOnX, AreaPickedOnTheOverlayIsWhatTheNextRecordingCaptures) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "countdown_secs": 1, "mic_enabled": false, "system_audio": false})", child)));
  const auto home_window = window_geometry(display);
  ASSERT_TRUE(home_window);
  test::FakeInput input;
  // The home screen may still be settling on a loaded machine (its lists arrive from workers): the two
  // clicks are given again until the picker covers the display.
  std::optional<XGeometry> overlay;
  std::optional<std::string> shade_before;
  for (int attempt = 0; attempt < 3 && !(overlay && overlay->width == 1280); ++attempt) {
    const auto tab_before = screen_pixels(display, area_picture_surroundings(*home_window));
    slow_click(input, home_window->x + area_tab.x, home_window->y + area_tab.y);
    wait_for_screen_change(display, area_picture_surroundings(*home_window), tab_before);
    shade_before = screen_pixels(display, drawn_area);
    slow_click(input, home_window->x + area_picture.x, home_window->y + area_picture.y);
    overlay = wait_for_window([](const XGeometry& g) { return g.width == 1280; }, 20s);
  }
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->x, 0);
  EXPECT_EQ(overlay->y, 0);
  EXPECT_EQ(overlay->width, 1280);
  EXPECT_EQ(overlay->height, 800);
  // The picker's first frame, its shade over the still, before the drag.
  ASSERT_TRUE(wait_for_screen_change(display, drawn_area, shade_before)) << "the picker is not drawn";
  slow_drag(input, 200, 150, 700, 450);
  input.tap(return_key);
  auto back = wait_for_window([](const XGeometry& g) { return g.width == 1180; });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->height, 768);

  std::optional<LoadedProject> loaded;
  ASSERT_NO_FATAL_FAILURE(record_finish_and_quit(input, *child, loaded));
  EXPECT_EQ(loaded->recording.source_kind, SourceKind::Area);
  // The display's points are its pixels here: the area drawn from (200, 150) to (700, 450).
  ASSERT_TRUE(loaded->recording.crop);
  EXPECT_EQ(*loaded->recording.crop, (CropRect{200, 150, 500, 300}))
      << loaded->recording.capture_w << "x" << loaded->recording.capture_h;
}

// A window manager that starts after the program (a login autostart, a restart): the program asks for its
// arrangement again, the picker still covers the display, and the area recorded is the one drawn.
TEST_F(ProgramOnX, AWindowManagerStartingLateStillGetsTheAreaDrawn) {
  write_config(R"({"onboarded": true, "countdown_secs": 1, "mic_enabled": false, "system_audio": false})");
  ASSERT_FALSE(wm_check_property_present());
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_home()) << "no home window";
  auto wm = WindowManager::start();
  ASSERT_TRUE(wm) << "openbox did not start";
  // Framed by the manager, the home window is asked for its size again.
  ASSERT_TRUE(wait_until([&] { return framed_by_a_manager(display); }, 10s)) << "not framed";
  const auto home_window = wait_for_window([](const XGeometry& g) { return g.width == 1180; });
  ASSERT_TRUE(home_window && home_window->width == 1180);

  test::FakeInput input;
  std::optional<XGeometry> overlay;
  std::optional<std::string> shade_before;
  for (int attempt = 0; attempt < 3 && !(overlay && overlay->width == 1280); ++attempt) {
    const auto at = window_geometry(display);
    ASSERT_TRUE(at);
    const auto tab_before = screen_pixels(display, area_picture_surroundings(*at));
    slow_click(input, at->x + area_tab.x, at->y + area_tab.y);
    wait_for_screen_change(display, area_picture_surroundings(*at), tab_before);
    shade_before = screen_pixels(display, drawn_area);
    slow_click(input, at->x + area_picture.x, at->y + area_picture.y);
    overlay = wait_for_window([](const XGeometry& g) { return g.width == 1280 && g.height == 800; }, 20s);
  }
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->x, 0);
  EXPECT_EQ(overlay->y, 0);
  EXPECT_EQ(overlay->height, 800);
  // The picker's first frame, its shade over the still, before the drag.
  ASSERT_TRUE(wait_for_screen_change(display, drawn_area, shade_before)) << "the picker is not drawn";
  slow_drag(input, 200, 150, 700, 450);
  input.tap(return_key);
  ASSERT_TRUE(wait_for_window([](const XGeometry& g) { return g.width == 1180; })) << "no home window after";

  std::optional<LoadedProject> loaded;
  ASSERT_NO_FATAL_FAILURE(record_finish_and_quit(input, *child, loaded));
  EXPECT_EQ(loaded->recording.source_kind, SourceKind::Area);
  ASSERT_TRUE(loaded->recording.crop);
  EXPECT_EQ(*loaded->recording.crop, (CropRect{200, 150, 500, 300}));
}

// A window manager killed without cleaning up leaves its check property naming a window that is gone; GLFW
// would abort at start on it. The program starts all the same, and the property is gone.
TEST_F(ProgramOnX, AKilledWindowManagersLeftoverDoesNotStopTheStart) {
  write_config(R"({"onboarded": true})");
  auto wm = WindowManager::start();
  ASSERT_TRUE(wm) << "openbox did not start";
  wm->kill_hard();
  ASSERT_TRUE(wm_check_property_present());
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  EXPECT_TRUE(wait_for_home()) << "no home window";
  EXPECT_FALSE(wm_check_property_present());
  ASSERT_NO_FATAL_FAILURE(quit(*child));
}

// The record hot key pressed while another program has the keyboard, then Escape in that program: the
// countdown is cancelled all the same, and the other program never sees that Escape.
TEST_F(ProgramOnX, EscapeCancelsTheCountdownWhileAnotherProgramHasTheKeyboard) {
  std::optional<Child> child;
  ASSERT_NO_FATAL_FAILURE((start_at_home(
      R"({"onboarded": true, "countdown_secs": 10, "mic_enabled": false, "system_audio": false})", child)));

  // Another program's window, away from ours, with the keyboard focus.
  xcb_connection_t* other = xcb_connect(display.c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
  const xcb_window_t window = xcb_generate_id(other);
  const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
  xcb_create_window(other, XCB_COPY_FROM_PARENT, window, screen->root, 20, 700, 200, 80, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_map_window(other, window);
  xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  test::FakeInput input;
  input.move(100, 740);

  press_record_hot_key(input);
  auto pill = wait_for_pill();
  ASSERT_TRUE(pill && pill->width == 252);
  wait_until([&] { return !session_folders().empty(); }, 10s);
  ASSERT_EQ(session_folders().size(), 1u);
  auto focus = xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr);
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->focus, window) << "the pill took the keyboard";
  std::free(focus);

  // The countdown's Escape is taken once the countdown runs (the screen's first frame).
  ASSERT_TRUE(wait_for_pill_face(display, *pill));
  input.tap(test::keycode::escape);
  auto back = wait_for_window([](const XGeometry& w) { return w.width == 1180; }, 5s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1180);
  wait_until([&] { return fs::is_empty(projects); }, 20s);
  EXPECT_TRUE(fs::is_empty(projects));
  std::size_t escapes_seen = 0;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(other)) {
    if ((ev->response_type & 0x7f) == XCB_KEY_PRESS &&
        reinterpret_cast<xcb_key_press_event_t*>(ev)->detail == test::keycode::escape) {
      ++escapes_seen;
    }
    std::free(ev);
  }
  EXPECT_EQ(escapes_seen, 0u);

  // Back home (the window took the focus back on its return), Escape is the other program's again.
  xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  input.tap(test::keycode::escape);
  input.sync();
  wait_until(
      [&] {
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        while (xcb_generic_event_t* ev = xcb_poll_for_event(other)) {
          if ((ev->response_type & 0x7f) == XCB_KEY_PRESS &&
              reinterpret_cast<xcb_key_press_event_t*>(ev)->detail == test::keycode::escape) {
            ++escapes_seen;
          }
          std::free(ev);
        }
        return escapes_seen > 0;
      },
      5s);
  EXPECT_EQ(escapes_seen, 1u);
  xcb_disconnect(other);

  ASSERT_NO_FATAL_FAILURE(quit(*child));
}

// The welcome pages forced to each page in both languages, photographed: the backdrop darkens the home
// screen, the card is drawn at the centre with its page dots, the current one lit; every page and
// language draws a picture of its own.
TEST_F(ProgramOnX, WelcomePagesDrawTheCardAndTheCurrentDotInBothLanguages) {
  auto photograph = [&](const std::string& name, std::vector<std::string> env) {
    const fs::path shot = home / (name + ".png");
    env.push_back("VORLAMI_SHOT=" + shot.string());
    env.push_back("VORLAMI_SHOT_FRAMES=+12");
    auto out = run({}, env, true, 120s);
    EXPECT_TRUE(out && out->status.success()) << name << "\n" << (out ? out->err : out.error().full());
    return load_image_rgba(shot, 4096);
  };
  using Pixel = std::array<int, 3>;
  auto pixel = [](const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * image.width + x) * 4;
    return Pixel{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
  };
  // The home screen's background, where the pages leave it uncovered.
  constexpr Pixel home_background{17, 18, 20};

  std::vector<DecodedImage> pages;
  for (const char* language : {"fr", "en"}) {
    for (int page = 0; page <= 2; ++page) {
      const std::string name = fmt::format("welcome-{}-{}", language, page);
      // The environment given later wins over the fixture's English.
      auto shot = photograph(
          name, {fmt::format("VORLAMI_LANG={}", language), fmt::format("VORLAMI_DEBUG_ONBOARDING={}", page)});
      ASSERT_TRUE(shot) << name;
      ASSERT_EQ(shot->width, 1180u) << name;
      ASSERT_EQ(shot->height, 768u) << name;
      // The 560 x 476 card centred on the window.
      const std::uint32_t card_left = (1180 - 560) / 2, card_top = (768 - 476) / 2,
                          card_bottom = card_top + 476;
      EXPECT_EQ(pixel(*shot, card_left + 20, card_top + 200), (Pixel{23, 24, 27})) << name;
      for (std::uint32_t dot = 0; dot < 3; ++dot) {
        const Pixel at = pixel(*shot, card_left + 45 + 16 * dot, card_bottom - 44);
        if (static_cast<int>(dot) == page) {
          EXPECT_EQ(at, (Pixel{237, 238, 240})) << name << " dot " << dot;
        } else {
          EXPECT_EQ(at, (Pixel{74, 77, 83})) << name << " dot " << dot;
        }
      }
      // Outside the card the home screen's background shows through, darker but not black.
      for (auto [x, y] : {std::pair<std::uint32_t, std::uint32_t>{10, 10}, {1170, 400}, {590, 760}}) {
        const Pixel over = pixel(*shot, x, y);
        for (std::size_t c = 0; c < 3; ++c) {
          EXPECT_LT(over[c], home_background[c]) << name << " at " << x << "," << y;
          EXPECT_GT(over[c], 0) << name << " at " << x << "," << y;
        }
      }
      pages.push_back(std::move(*shot));
    }
  }
  for (std::size_t a = 0; a < pages.size(); ++a) {
    for (std::size_t b = a + 1; b < pages.size(); ++b)
      EXPECT_NE(pages[a].rgba, pages[b].rgba) << a << " " << b;
  }
}

// A window of another client with no background of its own, painted in one colour only when asked: a
// program that ignores exposures, as a busy one does for a while. What the window shows elsewhere than where
// it last painted is whatever its pixels were left holding. The connection holds it.
class StillWindow {
 public:
  StillWindow(const std::string& display, int x, int y, int width, int height, std::uint32_t rgb)
      : width_(width), height_(height) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_) != 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP, values);
    gc_ = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc_, window_, XCB_GC_FOREGROUND, &rgb);
    xcb_map_window(conn_, window_);
    paint();
  }
  ~StillWindow() { xcb_disconnect(conn_); }
  StillWindow(const StillWindow&) = delete;
  StillWindow& operator=(const StillWindow&) = delete;
  bool ok() const { return window_ != 0 && xcb_connection_has_error(conn_) == 0; }

  // Fills the window with its colour and waits until the server has done it.
  void paint() {
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_)};
    xcb_poly_fill_rectangle(conn_, window_, gc_, 1, &all);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  std::uint32_t window_ = 0;
  std::uint32_t gc_ = 0;
  int width_ = 0, height_ = 0;
};

// The pixels of a rectangle of every frame of a video, decoded by ffmpeg as RGB, one string per frame.
std::vector<std::string> rgb_frames_of(const fs::path& video, const XGeometry& r) {
  auto out = run_capture(
      std::move(Command("ffmpeg")
                    .add({"-v", "error", "-i"})
                    .arg(video.string())
                    .add({"-vf", fmt::format("crop={}:{}:{}:{}", r.width, r.height, r.x, r.y), "-fps_mode",
                          "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"})),
      60s);
  std::vector<std::string> frames;
  if (!out || !out->status.success()) return frames;
  const std::size_t bytes = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3;
  for (std::size_t at = 0; at + bytes <= out->out.size(); at += bytes)
    frames.push_back(out->out.substr(at, bytes));
  return frames;
}

// A display recording never shows the pill, from its very first frame: where the pill lies, every frame of
// screen.mp4 shows the window under it. That window, covered by our own when the capture begins, paints
// nothing during the take, so what the take shows of it must be what it painted, never what the screen
// showed over it.
TEST_F(ProgramOnX, TheDisplayRecordingShowsWhatLiesUnderThePillFromItsFirstFrame) {
  write_config(R"({"onboarded": true, "countdown_secs": 1, "mic_enabled": false, "system_audio": false})");
  // Under where the pill appears (centred, 20 points below the top, 252 x 48), before the program starts,
  // so that the program's window lies above it.
  constexpr std::uint32_t green = 0x3cc85a;
  StillWindow under(display, 440, 0, 400, 100, green);
  ASSERT_TRUE(under.ok());
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_home()) << "no home window";
  // Its last painting, under the home window; from here on it answers no exposure.
  under.paint();
  test::FakeInput input;
  press_record_hot_key(input);
  auto pill = wait_for_pill();
  ASSERT_TRUE(pill && pill->width == 252);
  ASSERT_GE(pill->x, 440);
  ASSERT_LE(pill->x + pill->width, 840);
  ASSERT_LE(pill->y + pill->height, 100);
  // The countdown, then 2 s recorded with the pill on screen: the take's length is what its frames are
  // counted against.
  ASSERT_TRUE(wait_for_recording_face(display, *pill));
  std::this_thread::sleep_for(2s);
  const ScreenPoint finish = finish_button_centre(*pill);
  slow_click(input, finish.x, finish.y);
  ASSERT_TRUE(wait_for_window([](const XGeometry& g) { return g.width == 1126; }, 60s)) << "no editor";
  ASSERT_NO_FATAL_FAILURE(quit(*child));

  const auto folders = project_folders();
  ASSERT_EQ(folders.size(), 1u);
  auto loaded = load_project_dir(folders.front());
  ASSERT_TRUE(loaded) << loaded.error().full();
  ASSERT_EQ(loaded->recording.source_kind, SourceKind::Display);
  ASSERT_EQ(loaded->recording.capture_w, 1280u) << "the display's pixels, unscaled";
  const auto frames = rgb_frames_of(folders.front() / "screen.mp4", *pill);
  ASSERT_GE(frames.size(), 30u) << "about 2 s at 30 frames a second or more";
  // Within what the codec changes of a flat colour; the pill's dark card, border and red dot are far off.
  const int want[3] = {0x3c, 0xc8, 0x5a};
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::size_t wrong = 0;
    std::string first_wrong;
    for (std::size_t i = 0; i + 3 <= frames[f].size(); i += 3) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(frames[f].data() + i);
      if (std::abs(p[0] - want[0]) > 24 || std::abs(p[1] - want[1]) > 24 || std::abs(p[2] - want[2]) > 24) {
        if (wrong++ == 0) first_wrong = fmt::format("({}, {}, {}) at pixel {}", p[0], p[1], p[2], i / 3);
      }
    }
    EXPECT_EQ(wrong, 0u) << "frame " << f << " of " << frames.size() << " shows the pill: " << first_wrong;
    if (wrong != 0) break;
  }
}

// How many pixels of a rectangle of the screen are magenta-ish (red and blue both well above green), read
// back from the root window; none when it cannot be read.
std::optional<std::size_t> magenta_pixels_on_screen(const std::string& display, const XGeometry& r) {
  return count_pixels_on_screen(
      display, r, [](int red, int green, int blue) { return red - green > 40 && blue - green > 40; });
}

// The one-picture captures show, under our own windows, what the other windows painted there: the home
// screen's display card shows a window that lies wholly under the home window, and so does the area
// picker's still, although that window paints nothing once the program has started.
TEST_F(ProgramOnX, TheDisplayCardAndTheAreaPickerShowTheWindowUnderOurs) {
  write_config(R"({"onboarded": true, "countdown_secs": 1, "mic_enabled": false, "system_audio": false})");
  const XGeometry under_at{240, 200, 800, 400};
  StillWindow under(display, under_at.x, under_at.y, under_at.width, under_at.height, 0xc83cc8);
  ASSERT_TRUE(under.ok());
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_home()) << "no home window";
  const auto home_window = window_geometry(display);
  ASSERT_TRUE(home_window);
  ASSERT_LE(home_window->x, under_at.x);
  ASSERT_LE(home_window->y, under_at.y);
  ASSERT_GE(home_window->x + home_window->width, under_at.x + under_at.width);
  ASSERT_GE(home_window->y + home_window->height, under_at.y + under_at.height);

  // The window is hidden under ours: magenta on screen is the display card's picture of it (a few thousand
  // pixels at the card's size).
  std::optional<std::size_t> in_card;
  wait_until(
      [&] {
        in_card = magenta_pixels_on_screen(display, *home_window);
        return in_card && *in_card > 2000;
      },
      20s);
  ASSERT_TRUE(in_card);
  EXPECT_GT(*in_card, 2000u) << "the display card does not show the window under the home window";

  test::FakeInput input;
  std::optional<XGeometry> overlay;
  for (int attempt = 0; attempt < 3 && !(overlay && overlay->width == 1280); ++attempt) {
    const auto tab_before = screen_pixels(display, area_picture_surroundings(*home_window));
    slow_click(input, home_window->x + area_tab.x, home_window->y + area_tab.y);
    wait_for_screen_change(display, area_picture_surroundings(*home_window), tab_before);
    slow_click(input, home_window->x + area_picture.x, home_window->y + area_picture.y);
    overlay = wait_for_window([](const XGeometry& g) { return g.width == 1280; }, 20s);
  }
  ASSERT_TRUE(overlay && overlay->width == 1280);
  // The still under the picker's shade, where the window lies: most of it magenta, however dimmed.
  const XGeometry inside{under_at.x + 20, under_at.y + 20, under_at.width - 40, under_at.height - 40};
  const std::size_t all = static_cast<std::size_t>(inside.width) * static_cast<std::size_t>(inside.height);
  std::optional<std::size_t> in_still;
  wait_until(
      [&] {
        in_still = magenta_pixels_on_screen(display, inside);
        return in_still && *in_still > all / 2;
      },
      20s);
  ASSERT_TRUE(in_still);
  EXPECT_GT(*in_still, all / 2) << "the area picker's still does not show the window under the home window";

  input.tap(test::keycode::escape);
  ASSERT_NO_FATAL_FAILURE(quit(*child));
}

}  // namespace
}  // namespace vorlami
