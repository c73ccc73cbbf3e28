// Display captures leave the program's own windows out: a window of this test process (its _NET_WM_PID is
// ours) lies over a window of another process; the composed capture shows the other window there, the
// plain grab of the screen shows ours.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "capture/capture_services.hpp"
#include "capture/displays.hpp"
#include "capture/screen_capture.hpp"
#include "capture/single_frame.hpp"
#include "platform/x11_capture.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kOurs = 0xff0000;   // red
constexpr std::uint32_t kOther = 0x00ff00;  // green
constexpr std::uint32_t kMenu = 0x0000ff;   // blue

// A window of this process, on its own connection, filled by the server with its background colour (so
// that it needs no drawing loop). With `framed`, it is the client inside a frame window that carries no pid,
// as a reparenting window manager builds it; the frame is what lies on the root.
class OwnWindow {
 public:
  OwnWindow(WindowRect r, std::uint32_t colour, bool framed = false) {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_) != 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    std::uint32_t parent = screen->root;
    WindowRect at = r;
    if (framed) {
      frame_ = create(screen->root, r, colour, screen->root_visual);
      parent = frame_;
      at = WindowRect{4, 4, r.width - 8, r.height - 8};
    }
    client_ = create(parent, at, colour, screen->root_visual);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, client_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    if (framed) {
      const std::uint32_t state[2] = {1, 0};  // NormalState, no icon
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, client_, atom("WM_STATE"), atom("WM_STATE"), 32, 2,
                          state);
    }
    xcb_map_window(conn_, client_);
    if (frame_ != 0) xcb_map_window(conn_, frame_);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));  // all of it done
  }
  ~OwnWindow() { xcb_disconnect(conn_); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  // The window that holds ours on the root (a window manager's frame), with its rectangle; none while ours
  // still lies on the root itself.
  std::optional<std::pair<std::uint32_t, WindowRect>> frame() const {
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, client_), nullptr);
    if (tree == nullptr) return std::nullopt;
    std::uint32_t w = client_, parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root) return std::nullopt;
    while (parent != root) {
      w = parent;
      tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
      if (tree == nullptr) return std::nullopt;
      parent = tree->parent;
      std::free(tree);
    }
    auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
    if (geo == nullptr) return std::nullopt;
    const WindowRect r{geo->x, geo->y, geo->width + 2 * geo->border_width,
                       geo->height + 2 * geo->border_width};
    std::free(geo);
    return std::pair{w, r};
  }

 private:
  std::uint32_t create(std::uint32_t parent, WindowRect r, std::uint32_t colour, std::uint32_t visual) {
    const std::uint32_t w = xcb_generate_id(conn_);
    const std::uint32_t values[] = {colour};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, parent, static_cast<std::int16_t>(r.x),
                      static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                      static_cast<std::uint16_t>(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL, values);
    return w;
  }
  std::uint32_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t a = r != nullptr ? r->atom : 0;
    std::free(r);
    return a;
  }

  xcb_connection_t* conn_ = nullptr;
  std::uint32_t frame_ = 0;
  std::uint32_t client_ = 0;
};

std::uint32_t rgb_at(const x11::GrabbedImage& img, std::size_t x, std::size_t y) {
  const std::uint8_t* p = img.pixels + y * img.stride + x * 4;  // B, G, R, X
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Grabs until `done` holds for the image (a window that was covered repaints what the redirection
// uncovered only once its client has answered), at most about 5 s.
bool grab_until(const std::function<x11::GrabStatus(x11::GrabbedImage&)>& grab,
                const std::function<bool(const x11::GrabbedImage&)>& done) {
  for (int i = 0; i < 250; ++i) {
    x11::GrabbedImage img;
    if (grab(img) == x11::GrabStatus::Ok && done(img)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

struct Scene {
  // Another process's window under everything, a menu of that process over ours, our window, and our
  // window inside a window manager's frame.
  test::TestWindow other{{"--colours", "00ff00", "--size", "320x240", "--pos", "0,0"}};
  OwnWindow ours{{50, 50, 100, 100}, kOurs};
  OwnWindow framed{{200, 20, 80, 60}, kOurs, true};
  test::TestWindow menu{{"--colours", "0000ff", "--size", "60x60", "--pos", "120,120", "--override"}};
};

TEST(OwnWindows, TheComposedDisplayShowsWhatLiesUnderThemAndThePlainGrabShowsThem) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  Scene scene;
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  const WindowRect screen{0, 0, 320, 240};

  x11::ShmGrabber plain(*conn);
  auto plain_grab = [&](x11::GrabbedImage& img) { return plain.grab(conn->root(), screen, img); };
  auto ours_shown = [](const x11::GrabbedImage& img) {
    return rgb_at(img, 100, 100) == kOurs && rgb_at(img, 240, 50) == kOurs && rgb_at(img, 150, 150) == kMenu;
  };
  EXPECT_TRUE(grab_until(plain_grab, ours_shown));

  auto composed = x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(composed) << "Xvfb offers Composite and RENDER";
  auto composed_grab = [&](x11::GrabbedImage& img) { return composed->grab(screen, img); };
  std::uint32_t where_ours = 0, where_framed = 0, menu = 0, corner = 0;
  EXPECT_TRUE(
      grab_until(composed_grab,
                 [&](const x11::GrabbedImage& img) {
                   where_ours = rgb_at(img, 100, 100);
                   where_framed = rgb_at(img, 240, 50);
                   menu = rgb_at(img, 150, 150);  // the override-redirect menu stays, over where ours was
                   corner = rgb_at(img, 10, 10);
                   return where_ours == kOther && where_framed == kOther && menu == kMenu && corner == kOther;
                 }))
      << std::hex << where_ours << " " << where_framed << " " << menu << " " << corner;

  // Redirected windows still show on screen as before.
  EXPECT_TRUE(grab_until(plain_grab, ours_shown));

  // A window mapped while the capture runs is followed: ours again left out, another process's shown.
  OwnWindow late({0, 180, 60, 60}, kOurs);
  test::TestWindow late_other({"--colours", "0000ff", "--size", "40x40", "--pos", "270,190"});
  EXPECT_TRUE(grab_until(composed_grab, [](const x11::GrabbedImage& img) {
    return rgb_at(img, 30, 210) == kOther && rgb_at(img, 290, 210) == kMenu;
  }));
}

// A real window manager puts our window into a frame of its own, with a title bar, that carries no pid:
// the frame goes with the window it holds.
TEST(OwnWindows, UnderAWindowManagerTheFrameOfOurWindowIsLeftOutToo) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  // Override-redirect, so that the window manager leaves it where it is, under everything.
  test::TestWindow other({"--colours", "00ff00", "--size", "320x240", "--pos", "0,0", "--override"});
  auto wm = spawn(std::move(Command("openbox").add({"--sm-disable"})));
  ASSERT_TRUE(wm) << wm.error().full();
  struct StopWindowManager {
    Child& wm;
    ~StopWindowManager() {
      if (::kill(wm.pid(), SIGTERM) == 0) (void)wm.wait();
    }
  } stop_wm{*wm};
  OwnWindow ours({60, 60, 120, 100}, kOurs);
  // The manager makes its frame 1 x 1 first and sizes it round the window afterwards: the frame counts
  // once it holds the window.
  std::optional<std::pair<std::uint32_t, WindowRect>> frame;
  auto holds_ours = [&] { return frame && frame->second.width >= 120 && frame->second.height >= 100; };
  for (int i = 0; i < 1500 && !holds_ours(); ++i) {
    std::this_thread::sleep_for(20ms);
    frame = ours.frame();
  }
  ASSERT_TRUE(holds_ours()) << "openbox did not frame the window";
  const auto [frame_id, f] = *frame;
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  // The window manager stacks its frames under the windows it does not manage: the other one goes down.
  const std::uint32_t below = XCB_STACK_MODE_BELOW;
  xcb_configure_window(conn->get(), other.id(), XCB_CONFIG_WINDOW_STACK_MODE, &below);
  xcb_flush(conn->get());
  EXPECT_TRUE(x11::is_process_window(*conn, frame_id, static_cast<std::int32_t>(::getpid())));
  EXPECT_FALSE(x11::is_process_window(*conn, other.id(), static_cast<std::int32_t>(::getpid())));

  // Inside the frame: its top edge (the title bar) and its middle (our window), clipped to the screen.
  const auto px = static_cast<std::size_t>(std::clamp(f.x + f.width / 2, 0, 319));
  const auto top = static_cast<std::size_t>(std::clamp(f.y + 2, 0, 239));
  const auto mid = static_cast<std::size_t>(std::clamp(f.y + f.height / 2, 0, 239));
  const WindowRect screen{0, 0, 320, 240};
  x11::ShmGrabber plain(*conn);
  std::uint32_t at_top = 0, at_mid = 0;
  EXPECT_TRUE(grab_until([&](x11::GrabbedImage& img) { return plain.grab(conn->root(), screen, img); },
                         [&](const x11::GrabbedImage& img) {
                           at_top = rgb_at(img, px, top);
                           at_mid = rgb_at(img, px, mid);
                           return at_mid == kOurs && at_top != kOther;
                         }))
      << std::hex << at_top << " " << at_mid << std::dec << " frame " << f.x << "," << f.y << " " << f.width
      << "x" << f.height;
  auto composed = x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(composed);
  EXPECT_TRUE(grab_until([&](x11::GrabbedImage& img) { return composed->grab(screen, img); },
                         [&](const x11::GrabbedImage& img) {
                           at_top = rgb_at(img, px, top);
                           at_mid = rgb_at(img, px, mid);
                           return at_top == kOther && at_mid == kOther;
                         }))
      << std::hex << at_top << " " << at_mid;
}

// Where no other window lies under ours, the root's own background shows: the wallpaper pixmap a
// desktop names in _XROOTPMAP_ID (followed when it changes), else black.
TEST(OwnWindows, TheWallpaperShowsWhereNothingElseLiesUnderThem) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  OwnWindow ours({0, 0, 320, 240}, kOurs);
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  xcb_connection_t* c = conn->get();
  auto wallpaper = [&](std::uint32_t colour) {
    // A small tile: the background repeats it over the screen.
    const std::uint32_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, conn->root_depth(), pixmap, conn->root(), 16, 16);
    const std::uint32_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all{0, 0, 16, 16};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
    xcb_free_gc(c, gc);
    const std::uint32_t atom = conn->atom("_XROOTPMAP_ID");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, conn->root(), atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  const WindowRect screen{0, 0, 320, 240};
  auto composed = x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(composed);
  auto composed_grab = [&](x11::GrabbedImage& img) { return composed->grab(screen, img); };
  auto everywhere = [](std::uint32_t colour) {
    return [colour](const x11::GrabbedImage& img) {
      return rgb_at(img, 0, 0) == colour && rgb_at(img, 160, 120) == colour &&
             rgb_at(img, 319, 239) == colour;
    };
  };
  EXPECT_TRUE(grab_until(composed_grab, everywhere(0x000000)));
  wallpaper(0x336699);
  EXPECT_TRUE(grab_until(composed_grab, everywhere(0x336699)));
  wallpaper(0x996633);
  EXPECT_TRUE(grab_until(composed_grab, everywhere(0x996633)));
}

// How many pixels of a grab differ from what `want` gives there, and the first of them.
struct Mismatch {
  std::size_t count = 0;
  std::uint32_t colour = 0, x = 0, y = 0;
};
Mismatch compare(const x11::GrabbedImage& img,
                 const std::function<std::uint32_t(std::size_t, std::size_t)>& want) {
  Mismatch m;
  for (std::size_t py = 0; py < img.height; ++py) {
    for (std::size_t px = 0; px < img.width; ++px) {
      if (rgb_at(img, px, py) == want(px, py)) continue;
      if (m.count++ == 0)
        m = {1, rgb_at(img, px, py), static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py)};
    }
  }
  return m;
}

// A shaped window's pixmap keeps, outside its shape, whatever the screen showed there when the redirection
// began (ours included) or what the window drew before it was reshaped, and nothing paints over it again: the
// composed picture shows that rectangle only inside the shape and, around it, what lies below (another
// window that goes on changing, the root), as the screen does.
TEST(OwnWindows, AShapedWindowShowsWhatLiesBelowItOutsideItsShape) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  constexpr std::uint32_t kYellow = 0xffff00;
  test::TestWindow other{{"--colours", "00ff00,ffff00", "--period-ms", "300", "--size", "200x240"}};
  OwnWindow ours{{120, 60, 120, 120}, kOurs};  // over the other window and the bare root
  // At 100,40, 160 x 160: a square in the middle and a strip along its bottom edge, a hole between them.
  test::TestWindow shaped{
      {"--colours", "0000ff", "--size", "160x160", "--pos", "100,40", "--shape", "40,40,80,80,0,150,160,10"}};
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  auto composed = x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(composed);
  const WindowRect screen{0, 0, 320, 240};

  // The shape as it is first, then the window reshaped while the capture runs (its left half only, which
  // the pixmap's old blue right half must not outlive).
  struct Case {
    const char* name;
    std::vector<xcb_rectangle_t> reshape;  // none: keep the shape it has
    std::function<bool(std::size_t, std::size_t)> inside;
  };
  const Case cases[] = {{"first shape",
                         {},
                         [](std::size_t px, std::size_t py) {
                           return (px >= 140 && px < 220 && py >= 80 && py < 160) ||
                                  (px >= 100 && px < 260 && py >= 190 && py < 200);
                         }},
                        {"reshaped", {{0, 0, 80, 160}}, [](std::size_t px, std::size_t py) {
                           return px >= 100 && px < 180 && py >= 40 && py < 200;
                         }}};
  for (const Case& c : cases) {
    if (!c.reshape.empty()) {
      xcb_shape_rectangles(conn->get(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                           shaped.id(), 0, 0, static_cast<std::uint32_t>(c.reshape.size()), c.reshape.data());
      xcb_flush(conn->get());
    }
    // Every pixel as the screen would show it without ours, for each colour of the other window in turn.
    for (const std::uint32_t below : {kOther, kYellow}) {
      Mismatch m;
      EXPECT_TRUE(grab_until([&](x11::GrabbedImage& img) { return composed->grab(screen, img); },
                             [&](const x11::GrabbedImage& img) {
                               m = compare(img, [&](std::size_t px, std::size_t py) {
                                 return c.inside(px, py) ? kMenu : px < 200 ? below : 0x000000;
                               });
                               return m.count == 0;
                             }))
          << c.name << std::hex << ", under " << below << ": " << std::dec << m.count
          << " pixels wrong, the first " << std::hex << m.colour << std::dec << " at " << m.x << "," << m.y;
    }
  }
}

// A window with alpha shows as the screen shows it: the X server alone draws its colours as they are, a
// compositing manager (the owner of _NET_WM_CM_S0, followed as it comes and goes) blends them over what lies
// below, never over ours.
TEST(OwnWindows, AWindowWithAlphaShowsAsTheScreenShowsIt) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow other{{"--colours", "00ff00", "--size", "320x240"}};
  OwnWindow ours{{150, 100, 100, 100}, kOurs};
  // Blue at half alpha, at 100,60, 100 x 100: over the other window only, and over ours.
  test::TestWindow glass{{"--colours", "0000ff", "--alpha", "128", "--size", "100x100", "--pos", "100,60"}};
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  xcb_connection_t* c = conn->get();
  const WindowRect screen{0, 0, 320, 240};
  x11::ShmGrabber plain(*conn);
  std::uint32_t on_screen = 0;
  EXPECT_TRUE(grab_until([&](x11::GrabbedImage& img) { return plain.grab(conn->root(), screen, img); },
                         [&](const x11::GrabbedImage& img) {
                           on_screen = rgb_at(img, 120, 80);
                           return rgb_at(img, 120, 80) == rgb_at(img, 180, 130) &&
                                  rgb_at(img, 10, 10) == kOther;
                         }))
      << std::hex << on_screen;
  auto composed = x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(composed);

  const std::uint32_t manager = xcb_generate_id(c);
  const std::uint32_t no_values[] = {0};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, manager, conn->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, no_values);
  const std::uint32_t selection = conn->atom("_NET_WM_CM_S0");
  struct Case {
    const char* name;
    std::uint32_t owner;
    std::uint32_t want;  // at both points of the window
  };
  // 0x80 of blue, and 0xff of green weighed by what the alpha leaves (127 / 255).
  const Case cases[] = {{"no compositing manager", XCB_NONE, on_screen},
                        {"a compositing manager", manager, 0x007f80},
                        {"the manager gone", XCB_NONE, on_screen}};
  for (const Case& k : cases) {
    xcb_set_selection_owner(c, k.owner, selection, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::uint32_t alone = 0, over_ours = 0, beside = 0;
    EXPECT_TRUE(grab_until([&](x11::GrabbedImage& img) { return composed->grab(screen, img); },
                           [&](const x11::GrabbedImage& img) {
                             alone = rgb_at(img, 120, 80);
                             over_ours = rgb_at(img, 180, 130);
                             beside = rgb_at(img, 220, 180);  // ours, outside the window: left out
                             return alone == k.want && over_ours == k.want && beside == kOther;
                           }))
        << k.name << std::hex << ": " << alone << " " << over_ours << " " << beside;
  }
}

TEST(OwnWindows, DisplayStreamsAndSingleFramesLeaveThemOut) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  Scene scene;
  auto conn = x11::Connection::open();
  auto src = content_filter_for_target(capture_target::Display{list_displays().at(0)}, *conn);
  ASSERT_TRUE(src);
  // Luma of the frame at (100, 100), where our window lies: green is about 173, red about 63.
  auto luma_until = [&](bool compose, int want) {
    CaptureSource s = *src;
    s.compose = compose;
    auto stream = start_stream(StreamConfig{s, 30, OutputMode::ScreenNv12, 8});
    if (!stream) return -1;
    int y = -1;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto f = stream->frames.recv_timeout(100ms);
      if (!f) continue;
      y = std::get<capture_frame::Nv12>(*f).data[100 * 320 + 100];
      if (std::abs(y - want) <= 3) break;
    }
    return y;
  };
  EXPECT_NEAR(luma_until(true, 173), 173, 3);
  EXPECT_NEAR(luma_until(false, 63), 63, 3);

  std::optional<Picture> shot;
  for (int i = 0; i < 20; ++i) {
    shot = capture_single_frame(capture_target::Display{list_displays().at(0)}, 320);
    if (shot && shot->rgba[(100 * 320 + 100) * 4 + 1] == 255) break;
  }
  ASSERT_TRUE(shot);
  const std::uint8_t* p = shot->rgba.data() + (100 * 320 + 100) * 4;
  EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0, 255, 0}));
}

TEST(OwnWindows, WithoutCompositeTheDisplayIsGrabbedAsShown) {
  test::PrivateX x("320x240x24", false);
  ASSERT_TRUE(x.ok());
  Scene scene;
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  ASSERT_FALSE(x11::has_composite(*conn));
  EXPECT_FALSE(x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid())));
  EXPECT_FALSE(conn->broken());  // asking did not cost the connection
  // The fallback still records: ours shows in the frames.
  auto src = content_filter_for_target(capture_target::Display{list_displays().at(0)}, *conn);
  ASSERT_TRUE(src) << src.error().message();
  auto stream = start_stream(StreamConfig{*src, 30, OutputMode::ScreenNv12, 8});
  ASSERT_TRUE(stream);
  int y = -1;
  for (int i = 0; i < 50 && std::abs(y - 63) > 3; ++i) {
    auto f = stream->frames.recv_timeout(100ms);
    if (f) y = std::get<capture_frame::Nv12>(*f).data[100 * 320 + 100];
  }
  EXPECT_NEAR(y, 63, 3);
}

}  // namespace
}  // namespace vorlami
