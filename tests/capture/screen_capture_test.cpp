#include "capture/screen_capture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "capture/capture_services.hpp"
#include "capture/displays.hpp"
#include "media/ffmpeg.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

TEST(CaptureGeometry, PixelSizes) {
  struct Case {
    double w, h, scale;
    CaptureSize size;
  };
  for (const Case& c :
       {Case{1512, 982, 2, {3024, 1964}}, Case{2560, 1440, 2, {3840, 2160}},
        Case{1001.5, 600, 1, {1002, 600}}, Case{1001.4, 600, 1, {1000, 600}}, Case{301, 201, 1, {300, 200}},
        Case{1, 0, 1, {2, 2}}, Case{7680, 2160, 1, {3840, 1080}}}) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(capture_pixel_size(c.w, c.h, c.scale), c.size);
  }
  EXPECT_EQ(clamp_capture_rate(10), 24);
  EXPECT_EQ(clamp_capture_rate(30), 30);
  EXPECT_EQ(clamp_capture_rate(120), 60);
}

TEST(CaptureGeometry, DisplayHoldingAPoint) {
  std::vector<DisplayInfo> ds = {{"a", 1, 0, 0, 800, 600, true}, {"b", 2, 800, 0, 800, 600, false}};
  EXPECT_EQ(display_holding(ds, 799, 10)->id, 1u);
  EXPECT_EQ(display_holding(ds, 800, 10)->id, 2u);
  EXPECT_FALSE(display_holding(ds, 1600, 10));
  EXPECT_FALSE(display_holding(ds, 10, -1));
}

// Frames read from a stream for a while.
std::vector<CaptureFrame> read_frames(CaptureStream& s, std::chrono::milliseconds how_long) {
  std::vector<CaptureFrame> out;
  const auto end = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < end) {
    auto f = s.frames.recv_timeout(50ms);
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

TEST(CapturePacing, AGrabLandsOnTheTickOfItsOwnMoment) {
  using namespace std::chrono;
  const steady_clock::time_point start{seconds(100)};
  struct Case {
    const char* what;
    std::uint64_t tick;
    nanoseconds at;  // the moment, from the start
    int periods;
    std::uint64_t placed;
  };
  // 30 fps: tick n is due at n x 33.333 ms.
  for (const Case& c : {
           Case{"on time", 10, nanoseconds(333'333'333), 1, 10},
           Case{"late within its period", 10, milliseconds(360), 1, 10},
           Case{"a whole period late: the next tick", 10, milliseconds(367), 1, 11},
           Case{"a slow answer within two periods keeps its tick", 10, milliseconds(399), 2, 10},
           Case{"two periods late", 10, milliseconds(400), 2, 12},
           Case{"after a two-second stall: the tick of its own moment", 10, milliseconds(2'345), 1, 70},
           Case{"after a stall at 60 fps", 600, milliseconds(12'070), 1, 724},
           Case{"before its tick (never earlier)", 10, milliseconds(300), 1, 10},
       }) {
    SCOPED_TRACE(c.what);
    const int rate = std::string_view(c.what).find("60 fps") != std::string_view::npos ? 60 : 30;
    EXPECT_EQ(tick_of_moment(c.tick, start, rate, start + c.at, c.periods), c.placed);
  }
}

TEST(CaptureStream, ADisplayGivesNv12FramesOfItsSizeAtItsRate) {
  test::PrivateX x("640x480x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow w({"--colours", "ffffff", "--size", "640x480"});
  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  auto displays = list_displays();
  ASSERT_FALSE(displays.empty());
  auto src = content_filter_for_target(capture_target::Area{displays[0], 10, 10, 100, 100}, *conn);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->kind, CaptureSource::Kind::Display);  // an area is captured as its whole display
  EXPECT_EQ(src->width, 640u);
  EXPECT_EQ(src->height, 480u);
  auto stream = start_stream(StreamConfig{*src, 24, OutputMode::ScreenNv12, 64});
  ASSERT_TRUE(stream) << stream.error().message();
  auto frames = read_frames(*stream, 1000ms);
  stream->stop();
  // The stream ticks at its rate; a loaded machine may make grabs overrun their tick, and those ticks are
  // counted as missed rather than sent late.
  const std::uint64_t ticks = frames.size() + stream->stats->missed_ticks.load();
  EXPECT_GE(ticks, 18u);
  EXPECT_LE(frames.size(), 26u);
  ASSERT_FALSE(frames.empty());
  for (const auto& f : frames) {
    const auto& nv = std::get<capture_frame::Nv12>(f);
    ASSERT_EQ(nv.width, 640u);
    ASSERT_EQ(nv.height, 480u);
    ASSERT_EQ(nv.data.size(), 640u * 480 * 3 / 2);
  }
  EXPECT_EQ(std::get<capture_frame::Nv12>(frames.back()).data[240 * 640 + 320], 235);  // white
  EXPECT_FALSE(stream->stopped->load());
  // Each frame carries its tick and the tick's time, n / 24 s after the start, to the 100 ns.
  const FrameStamp first = std::get<capture_frame::Nv12>(frames.front()).stamp;
  for (const auto& f : frames) {
    const FrameStamp s = std::get<capture_frame::Nv12>(f).stamp;
    const auto n = static_cast<std::int64_t>(s.tick - first.tick);
    EXPECT_GE(s.tick, first.tick);
    EXPECT_NEAR(static_cast<double>(s.time_100ns - first.time_100ns),
                static_cast<double>(n * 10'000'000 / 24), 1.0);
  }
}

// A grab that the X server holds up (here: another client grabs the server, as a loaded or stopped server
// would delay it) shows the screen as it is when the server answers: it is placed at the tick of that moment,
// not at the tick it was asked for, or the video would show the change before it happened.
TEST(CaptureStream, AGrabHeldUpByTheServerIsPlacedAtTheMomentItShows) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  // A black window that only this test draws into.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 320, 240, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, w);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, &screen->white_pixel);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  auto conn = x11::Connection::open();
  ASSERT_TRUE(conn);
  auto src = content_filter_for_target(capture_target::Display{list_displays().at(0)}, *conn);
  ASSERT_TRUE(src);
  auto stream = start_stream(StreamConfig{*src, 30, OutputMode::ScreenNv12, 256});
  ASSERT_TRUE(stream);
  ASSERT_FALSE(read_frames(*stream, 300ms).empty());

  xcb_grab_server(c);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::this_thread::sleep_for(400ms);  // the capture's next grab waits all this time
  const xcb_rectangle_t all{0, 0, 320, 240};
  xcb_poly_fill_rectangle(c, w, gc, 1, &all);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const std::int64_t painted = process_clock_100ns();
  xcb_ungrab_server(c);
  xcb_flush(c);

  auto frames = read_frames(*stream, 500ms);
  stream->stop();
  xcb_disconnect(c);
  const auto first_white = std::find_if(frames.begin(), frames.end(), [](const CaptureFrame& f) {
    return std::get<capture_frame::Nv12>(f).data[120 * 320 + 160] > 200;
  });
  ASSERT_NE(first_white, frames.end());
  const std::int64_t period = 10'000'000 / 30;
  const std::int64_t shown = std::get<capture_frame::Nv12>(*first_white).stamp.time_100ns;
  EXPECT_GE(shown, painted - period) << "shown " << (painted - shown) / 10'000 << " ms before it was painted";
}

TEST(CaptureStream, AFullChannelDropsAndCountsWithoutHoldingUpTheCapture) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  auto conn = x11::Connection::open();
  auto src = content_filter_for_target(capture_target::Display{list_displays().at(0)}, *conn);
  ASSERT_TRUE(src);
  auto stream = start_stream(StreamConfig{*src, 60, OutputMode::ScreenNv12, 4});
  ASSERT_TRUE(stream);
  // Nobody reads: the capture goes on and drops, however long a loaded machine makes its ticks.
  const auto dropped_by = std::chrono::steady_clock::now() + 30s;
  while (stream->stats->dropped_full.load() < 15 && std::chrono::steady_clock::now() < dropped_by)
    std::this_thread::sleep_for(20ms);
  stream->stop();
  EXPECT_EQ(stream->stats->sent.load(), 4u);
  EXPECT_GE(stream->stats->dropped_full.load(), 15u);
  EXPECT_EQ(stream->frames.size(), 4u);
}

TEST(CaptureStream, AWindowIsCapturedAloneUntilItIsDestroyed) {
  test::PrivateX x("640x480x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow red({"--colours", "ff0000", "--size", "301x201", "--pos", "20,20"});
  test::TestWindow cover({"--colours", "0000ff", "--size", "200x200", "--pos", "0,0"});
  auto conn = x11::Connection::open();
  auto src = content_filter_for_target(capture_target::Window{WindowInfo{"", "", red.id(), 0}}, *conn);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->kind, CaptureSource::Kind::Window);
  EXPECT_EQ(src->width, 300u);  // made even
  EXPECT_EQ(src->height, 200u);
  auto stream = start_stream(StreamConfig{*src, 30, OutputMode::ScreenNv12, 64});
  ASSERT_TRUE(stream);
  auto frames = read_frames(*stream, 400ms);
  ASSERT_FALSE(frames.empty());
  const auto& nv = std::get<capture_frame::Nv12>(frames.back());
  EXPECT_EQ(nv.width, 300u);
  EXPECT_EQ(nv.data[0], 63);  // red, although the blue window covers this corner on screen
  EXPECT_FALSE(stream->stopped->load());

  // Resized: frames keep the stream's size. The frames queued before the server had resized it are
  // drained; the next one is of the resized window.
  test::run_shell("xdotool windowsize " + std::to_string(red.id()) + " 400 300 >/dev/null 2>&1");
  const auto resized_by = std::chrono::steady_clock::now() + 20s;
  for (auto r = x11::window_rect(*conn, red.id());
       !(r && r->width == 400) && std::chrono::steady_clock::now() < resized_by;
       r = x11::window_rect(*conn, red.id()))
    std::this_thread::sleep_for(20ms);
  while (stream->frames.try_recv()) {
  }
  auto after = stream->frames.recv_timeout(20s);
  ASSERT_TRUE(after);
  EXPECT_EQ(std::get<capture_frame::Nv12>(*after).width, 300u);

  // Unmapped: frames are skipped, the stream goes on. Once the capture has found the window unmapped, the
  // frames it grabbed before are all queued: they are drained, and none follows.
  test::run_shell("xdotool windowunmap " + std::to_string(red.id()) + " >/dev/null 2>&1");
  const auto unmapped_by = std::chrono::steady_clock::now() + 20s;
  while (stream->stats->unavailable.load() == 0 && std::chrono::steady_clock::now() < unmapped_by)
    std::this_thread::sleep_for(20ms);
  while (stream->frames.try_recv()) {
  }
  EXPECT_TRUE(read_frames(*stream, 300ms).empty());
  EXPECT_GT(stream->stats->unavailable.load(), 0u);
  EXPECT_FALSE(stream->stopped->load());

  red.close();
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!stream->stopped->load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(stream->stopped->load());
}

TEST(CaptureStream, TargetsThatAreGone) {
  test::UiLanguage en(true);
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  auto conn = x11::Connection::open();
  auto w = content_filter_for_target(capture_target::Window{WindowInfo{"", "", 0x3fffff, 0}}, *conn);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "This window is no longer available.");
  auto d = list_displays().at(0);
  d.id = 999;
  auto s = content_filter_for_target(capture_target::Display{d}, *conn);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "This screen is no longer available.");
}

TEST(CaptureSession, StopsTheStreamThenEncodesWhatWasQueued) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow w({"--colours", "ff0000,00ff00", "--period-ms", "100", "--size", "320x240"});
  test::TempDir dir;
  auto shared = std::make_shared<SharedCaptureState>();
  auto session = start_screen_capture(capture_target::Display{list_displays().at(0)}, dir.path(), shared, 10);
  ASSERT_TRUE(session) << session.error().message();
  std::this_thread::sleep_for(2500ms);
  session->drop_capture_session();
  EXPECT_FALSE(shared->error);
  ASSERT_EQ(shared->segments.size(), 1u);
  EXPECT_EQ(shared->segments[0].size, (std::array<std::uint32_t, 2>{320, 240}));
  // Requested 10 per second, recorded at the lowest rate, 24.
  auto d = probe_duration(dir / "screen_0000.mp4");
  ASSERT_TRUE(d);
  EXPECT_GT(*d, 0.5);
}

TEST(CaptureSession, TheFirstTickWaitsForAnEncoderSlowToStart) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow w({"--colours", "ff0000,00ff00", "--period-ms", "100", "--size", "320x240"});
  test::TempDir dir;
  // ffmpeg reads its input only after a second, as on a starved machine: longer than what may wait for it.
  const auto slow = dir / "slow.sh";
  test::write_text(slow, fmt::format("#!/bin/sh\nsleep 1\nexec '{}' \"$@\"\n", ffmpeg_path()));
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  EncoderOptions options;
  options.program = slow.string();
  options.stats = std::make_shared<EncoderStats>();
  auto shared = std::make_shared<SharedCaptureState>();
  const auto asked = std::chrono::steady_clock::now();
  auto session =
      start_screen_capture(capture_target::Display{list_displays().at(0)}, dir.path(), shared, 30, options);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 1s);
  std::this_thread::sleep_for(1500ms);
  session->drop_capture_session();
  ASSERT_FALSE(shared->error) << *shared->error;
  // Nothing of the take waited for ffmpeg's start, so no picture had to make way.
  EXPECT_EQ(options.stats->late_pictures, 0u);
  EXPECT_GT(options.stats->written.count(), 20u);
}

}  // namespace
}  // namespace vorlami
