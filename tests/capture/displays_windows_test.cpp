#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "capture/capture_services.hpp"
#include "capture/displays.hpp"
#include "capture/single_frame.hpp"
#include "capture/windows.hpp"
#include "platform/x11_services.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

x11::Monitor mon(std::string name, std::uint32_t id, WindowRect r, bool primary = false) {
  return x11::Monitor{std::move(name), id, r, primary};
}

TEST(DisplayList, MainDisplayFirstThenTheOthersByPosition) {
  test::UiLanguage en(true);
  // No primary monitor (as on Xvfb): the one at (0, 0) is the main display.
  auto ordered =
      x11::order_active_displays({mon("A", 7, {1920, 0, 1280, 1024}), mon("B", 8, {0, 0, 1920, 1080}),
                                  mon("C", 9, {3200, 0, 800, 600})});
  auto list = displays_from_monitors(ordered);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (DisplayInfo{"Main screen", 8, 0, 0, 1920, 1080, true}));
  EXPECT_EQ(list[1], (DisplayInfo{"Screen 2", 7, 1920, 0, 1280, 1024, false}));
  EXPECT_EQ(list[2].name, "Screen 3");

  test::UiLanguage fr(false);
  auto primary = displays_from_monitors(
      x11::order_active_displays({mon("A", 1, {0, 0, 800, 600}), mon("B", 2, {800, 0, 800, 600}, true)}));
  EXPECT_EQ(primary[0].name, "Écran principal");
  EXPECT_EQ(primary[0].id, 2u);
  EXPECT_EQ(primary[1].name, "Écran 2");

  // Neither primary nor at (0, 0): the first one.
  auto first = x11::order_active_displays({mon("A", 1, {10, 0, 800, 600}), mon("B", 2, {900, 0, 800, 600})});
  EXPECT_EQ(first[0].id, 1u);
}

TEST(DisplayList, AZeroWidthDisplayIsLeftOutButKeepsItsNumber) {
  test::UiLanguage en(true);
  auto list = displays_from_monitors(
      {mon("A", 1, {0, 0, 800, 600}), mon("B", 2, {800, 0, 0, 600}), mon("C", 3, {800, 0, 800, 600})});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].name, "Screen 3");
  EXPECT_TRUE(displays_from_monitors({}).empty());
}

TEST(DisplayList, TwoMonitorsSetUpOnOneXvfbScreen) {
  test::PrivateX x("1600x600x24");
  ASSERT_TRUE(x.ok());
  test::HeldMonitors monitors({{"left", 0, 0, 800, 600}, {"right", 800, 0, 800, 600}});
  ASSERT_TRUE(monitors.ok());
  test::UiLanguage en(true);
  auto list = list_displays();
  // The server keeps its own whole-screen monitor beside the two: find ours by their bounds.
  auto at = [&](std::int32_t px) {
    return std::find_if(list.begin(), list.end(),
                        [&](const DisplayInfo& d) { return d.x == px && d.width == 800; });
  };
  ASSERT_NE(at(0), list.end());
  ASSERT_NE(at(800), list.end());
  EXPECT_TRUE(list.front().main);
  EXPECT_EQ(list.front().x, 0);
  EXPECT_EQ(list.front().y, 0);
  EXPECT_EQ(at(800)->height, 600);
  EXPECT_FALSE(at(800)->main);
  EXPECT_NE(at(0)->id, at(800)->id);
  // The platform's list of display ids names the same main display, in the same order.
  std::vector<std::uint32_t> ids;
  for (const DisplayInfo& d : list) ids.push_back(d.id);
  EXPECT_EQ(list_active_displays(), ids);
  // The window list places a window by its centre.
  auto bounds = display_bounds_for_rect(list, 700, 100, 400, 100);  // centre (900, 150): the right monitor
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (WindowRect{800, 0, 800, 600}));
}

// A server without RandR: the whole screen is the one display, and it can be grabbed (asking a server for an
// extension it lacks would close the connection that then grabs).
TEST(DisplayList, WithoutRandRTheScreenIsTheMainDisplay) {
  test::PrivateX x("640x480x24", true, false);
  ASSERT_TRUE(x.ok());
  test::UiLanguage en(true);
  const auto list = list_displays();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (DisplayInfo{"Main screen", 0, 0, 0, 640, 480, true}));
  EXPECT_EQ(list_active_displays(), std::vector<std::uint32_t>{0});
  auto shot = capture_single_frame(capture_target::Display{list[0]}, 320);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 320u);
  EXPECT_EQ(shot->height, 240u);
}

x11::TopLevelWindow window(std::uint32_t id, std::string title, std::string app, std::int32_t pid,
                           std::int32_t w = 400, std::int32_t h = 300) {
  x11::TopLevelWindow t;
  t.id = id;
  t.title = std::move(title);
  t.app_name = std::move(app);
  t.pid = pid;
  t.bounds = {0, 0, w, h};
  t.viewable = true;
  return t;
}

TEST(WindowList, Filters) {
  std::vector<x11::TopLevelWindow> all = {
      window(1, "Editor", "Code", 100),         window(2, "Narrow", "Code", 100, 119, 300),  // too narrow
      window(3, "Short", "Code", 100, 400, 79),                                              // too low
      window(4, "Own", "Vorlami-dev", 42),  // our own process
      window(5, "Dock", "Dock", 100),       // a system application's name
      window(6, "   ", "Terminal", 101),    // only spaces: the application's name
      window(7, " Notes  ", "Notes", 102),
  };
  all.push_back(window(8, "Palette", "Paint", 103));
  all.back().normal_type = false;  // a utility or floating palette
  all.push_back(window(9, "Menu", "Paint", 103));
  all.back().override_redirect = true;
  all.push_back(window(10, "Minimised", "Paint", 103));
  all.back().hidden = true;
  all.push_back(window(11, "Unmapped", "Paint", 103));
  all.back().viewable = false;
  all.push_back(window(12, "Exact", "Paint", 0, 120, 80));  // smallest size kept; pid unknown
  all.push_back(window(13, "Orphan", "", 0));               // neither WM_CLASS nor _NET_WM_PID
  all.push_back(window(14, "", "", 104));                   // only a pid: listed, named by nothing

  auto list = window_list_from(all, 42);
  std::vector<std::uint32_t> ids;
  for (const auto& w : list) ids.push_back(w.window_id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 6, 7, 12, 14}));
  EXPECT_EQ(list[1].title, "Terminal");
  EXPECT_EQ(list[2].title, "Notes");
  EXPECT_EQ(list[0], (WindowInfo{"Editor", "Code", 1, 100}));
}

TEST(WindowList, SeesTestWindowsOnXvfb) {
  test::PrivateX x;
  ASSERT_TRUE(x.ok());
  test::TestWindow big({"--title", "  Big one ", "--class", "BigApp", "--size", "300x200", "--pos", "10,10"});
  test::TestWindow tiny({"--title", "Tiny", "--size", "100x60", "--pos", "400,10"});
  test::TestWindow unnamed({"--title", "", "--class", "NoName", "--size", "200x150", "--pos", "500,300"});
  test::TestWindow utility({"--title", "Tool", "--type", "utility", "--size", "200x150", "--pos", "800,300"});
  test::TestWindow orphan(
      {"--title", "Orphan", "--no-class", "--no-pid", "--size", "200x150", "--pos", "10,400"});
  ASSERT_NE(big.id(), 0u);
  auto list = list_windows();
  auto find = [&](std::uint32_t id) {
    return std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.window_id == id; });
  };
  ASSERT_NE(find(big.id()), list.end());
  EXPECT_EQ(*find(big.id()), (WindowInfo{"Big one", "BigApp", big.id(), big.pid()}));
  EXPECT_EQ(find(tiny.id()), list.end());
  ASSERT_NE(find(unnamed.id()), list.end());
  EXPECT_EQ(find(unnamed.id())->title, "NoName");
  EXPECT_EQ(find(utility.id()), list.end());
  EXPECT_EQ(find(orphan.id()), list.end());
}

TEST(WindowList, LeavesOutTheProgramsOwnWindows) {
  test::PrivateX x;
  ASSERT_TRUE(x.ok());
  // A window that claims this test process as its owner stands for the program's main window.
  test::TestWindow own({"--title", "Main", "--size", "300x200", "--no-pid"});
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  test::run_shell("xprop -id " + std::to_string(own.id()) + " -f _NET_WM_PID 32c -set _NET_WM_PID " +
                  std::to_string(pid) + " >/dev/null 2>&1");
  auto raw = x11::top_level_windows(*conn);
  auto it =
      std::find_if(raw.begin(), raw.end(), [&](const x11::TopLevelWindow& w) { return w.id == own.id(); });
  ASSERT_NE(it, raw.end());
  if (it->pid != static_cast<std::int32_t>(pid)) GTEST_SKIP() << "xprop is not installed";
  auto list = list_windows();
  EXPECT_TRUE(
      std::none_of(list.begin(), list.end(), [&](const WindowInfo& w) { return w.window_id == own.id(); }));
}

TEST(SingleFrame, SizesAndScaling) {
  EXPECT_EQ(single_frame_size(3024, 1964, 2880), (std::pair<std::uint32_t, std::uint32_t>{2880, 1870}));
  EXPECT_EQ(single_frame_size(3024, 1964, 4000), (std::pair<std::uint32_t, std::uint32_t>{3024, 1964}));
  EXPECT_EQ(single_frame_size(100, 2, 10), (std::pair<std::uint32_t, std::uint32_t>{10, 2}));

  std::vector<std::uint8_t> px(1200 * 750 * 4, 200);
  auto a = scale_rgba_to_width(1200, 750, px, 420);
  EXPECT_EQ(a.width, 420u);
  EXPECT_EQ(a.height, 263u);  // 262.5 rounded half away from zero
  EXPECT_EQ(a.rgba.size(), 420u * 263 * 4);
  EXPECT_EQ(a.rgba[4 * 1000], 200);  // a flat picture stays flat
  auto b = scale_rgba_to_width(1200, 750, px, 1200);
  EXPECT_EQ(b.width, 1200u);
  EXPECT_EQ(b.rgba, px);
  std::vector<std::uint8_t> big(2880 * 1870 * 4, 0);
  EXPECT_EQ(scale_rgba_to_width(2880, 1870, big, 560).height, 364u);
  // A short buffer: a 1 x 1 transparent picture shrunk to the target width.
  auto c = scale_rgba_to_width(100, 100, std::vector<std::uint8_t>(10, 255), 50);
  EXPECT_EQ(c.width, 50u);
  EXPECT_EQ(c.height, 50u);
  EXPECT_EQ(c.rgba[3], 0);
}

// What a stream does with a window resized during the take: the grabbed image, its rows padded, is scaled
// into a region of the frame. Alternate black and white columns halved must average to grey; picking every
// other pixel would give one of the two colours.
TEST(SingleFrame, ResizingAveragesThePixelsItReplaces) {
  const std::size_t sw = 200, sh = 10, src_stride = sw * 4 + 16;
  std::vector<std::uint8_t> src(src_stride * sh, 0);
  for (std::size_t y = 0; y < sh; ++y)
    for (std::size_t x = 1; x < sw; x += 2) std::fill_n(src.data() + y * src_stride + x * 4, 4, 255);
  const std::size_t dw = 100, dh = 5, frame_w = 120;
  std::vector<std::uint8_t> frame(frame_w * 4 * dh, 7);
  PixelResizer resizer;
  for (int pass = 0; pass < 2; ++pass) {  // again with the weights it kept
    resizer.resize(src.data(), sw, sh, src_stride, frame.data() + 10 * 4, dw, dh, frame_w * 4);
    for (std::size_t y = 0; y < dh; ++y) {
      const std::uint8_t* row = frame.data() + y * frame_w * 4;
      EXPECT_EQ(row[9 * 4], 7);  // left of the region: untouched
      EXPECT_EQ(row[110 * 4], 7);
      // (The outermost columns weigh a neighbour fewer.)
      for (std::size_t x = 11; x < 109; ++x) ASSERT_NEAR(row[x * 4 + 1], 128, 2) << x << "," << y;
    }
  }
}

TEST(SingleFrame, OneFrameOfADisplayAndOfACoveredWindow) {
  test::PrivateX x("640x480x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow red({"--colours", "ff0000", "--size", "300x200", "--pos", "20,20"});
  // A green window on top covers part of the red one; the window capture still shows it all red.
  test::TestWindow green({"--colours", "00ff00", "--size", "200x100", "--pos", "100,100"});
  auto displays = list_displays();
  ASSERT_FALSE(displays.empty());

  auto shot = capture_single_frame(capture_target::Display{displays[0]}, 320);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 320u);
  EXPECT_EQ(shot->height, 240u);
  auto pixel = [](const Picture& p, std::uint32_t px, std::uint32_t py) {
    const std::uint8_t* q = p.rgba.data() + (std::size_t{py} * p.width + px) * 4;
    return std::array<int, 4>{q[0], q[1], q[2], q[3]};
  };
  EXPECT_EQ(pixel(*shot, 20, 20), (std::array<int, 4>{255, 0, 0, 255}));   // red alone at (40, 40)
  EXPECT_EQ(pixel(*shot, 100, 70), (std::array<int, 4>{0, 255, 0, 255}));  // green on top at (200, 140)

  // The covered part of a window reaches its off-screen picture only once the window has redrawn it after
  // the first grab redirected it, which a busy machine may delay: grab again until it has.
  auto win = capture_single_frame(capture_target::Window{WindowInfo{"", "", red.id(), 0}}, 2000);
  for (int i = 0; i < 100 && win && pixel(*win, 150, 100) != std::array<int, 4>{255, 0, 0, 255}; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    win = capture_single_frame(capture_target::Window{WindowInfo{"", "", red.id(), 0}}, 2000);
  }
  ASSERT_TRUE(win);
  EXPECT_EQ(win->width, 300u);
  EXPECT_EQ(win->height, 200u);
  EXPECT_EQ(pixel(*win, 150, 100), (std::array<int, 4>{255, 0, 0, 255}));

  auto thumb = window_thumbnail(WindowInfo{"", "", red.id(), 0});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 300u);

  red.close();
  EXPECT_FALSE(capture_single_frame(capture_target::Window{WindowInfo{"", "", red.id(), 0}}, 2000));
  auto gone = displays[0];
  gone.id = 424242;
  EXPECT_FALSE(capture_single_frame(capture_target::Display{gone}, 320));
}

// A window that paints only when asked (an idle program), mostly under another one: its one-frame capture,
// the picture of its card on the home screen, is its own red at once, neither the window over it nor the
// black that the server puts where it asks for a repaint.
TEST(SingleFrame, ACoveredWindowThatPaintsOnlyWhenAskedGivesItsOwnPixels) {
  test::PrivateX x("640x480x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow red({"--colours", "ff0000", "--size", "300x200", "--pos", "20,20", "--still"});
  test::TestWindow green({"--colours", "00ff00", "--size", "400x300", "--pos", "60,60"});
  // The cover is on screen before the capture begins.
  auto displays = list_displays();
  ASSERT_FALSE(displays.empty());
  auto pixel = [](const Picture& p, std::uint32_t px, std::uint32_t py) {
    const std::uint8_t* q = p.rgba.data() + (std::size_t{py} * p.width + px) * 4;
    return std::array<int, 4>{q[0], q[1], q[2], q[3]};
  };
  auto covered = [&] {
    auto shot = capture_single_frame(capture_target::Display{displays[0]}, 640);
    return shot && pixel(*shot, 200, 150) == std::array<int, 4>{0, 255, 0, 255};
  };
  for (int i = 0; i < 200 && !covered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(covered());

  // Each capture redirects the window anew and ends its redirection, so each one meets the window as the
  // first did. A loaded machine may delay the window's repaint past the capture's wait: a few captures are
  // allowed for that (one that does not wait gets black every time).
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 3> points{{{10, 10}, {150, 100}, {290, 190}}};
  auto all_red = [&](const Picture& p) {
    return std::ranges::all_of(points, [&](const auto& at) {
      return pixel(p, at.first, at.second) == std::array<int, 4>{255, 0, 0, 255};
    });
  };
  auto win = capture_single_frame(capture_target::Window{WindowInfo{"", "", red.id(), 0}}, 2000);
  for (int i = 0; i < 4 && win && win->width == 300 && win->height == 200 && !all_red(*win); ++i)
    win = capture_single_frame(capture_target::Window{WindowInfo{"", "", red.id(), 0}}, 2000);
  ASSERT_TRUE(win);
  ASSERT_EQ(win->width, 300u);
  ASSERT_EQ(win->height, 200u);
  for (const auto& [px, py] : points)
    EXPECT_EQ(pixel(*win, px, py), (std::array<int, 4>{255, 0, 0, 255})) << px << "," << py;
}

TEST(SingleFrame, DisplayBoundsOfTargets) {
  DisplayInfo d{"Main screen", 1, 0, 0, 640, 480, true};
  EXPECT_EQ(capture_display_bounds(capture_target::Area{d, 10, 10, 100, 100}), (WindowRect{0, 0, 640, 480}));
  // A window whose centre is on no display.
  EXPECT_FALSE(display_bounds_for_rect({d}, 600, 10, 200, 100));
  EXPECT_TRUE(display_bounds_for_rect({d}, 500, 10, 200, 100));
}

}  // namespace
}  // namespace vorlami
