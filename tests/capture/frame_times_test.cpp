// Screen videos whose every frame shows its own moment: a window draws the monotonic clock's milliseconds
// as black and white columns, the recording runs at 30 and 60 frames per second, and each decoded frame is
// read back and set against the time of the capture tick it stands for.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/capture_fixtures.hpp"
#include "capture/capture_services.hpp"
#include "capture/screen_capture.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWidth = 128, kHeight = 16;

// The milliseconds (modulo 65536) a frame of the clock window shows.
int shown_millis(const std::vector<std::uint8_t>& luma) {
  int v = 0;
  for (std::size_t bit = 0; bit < 16; ++bit) {
    const std::size_t x = bit * kWidth / 16 + kWidth / 32;
    v = (v << 1) | (luma[(kHeight / 2) * kWidth + x] > 128 ? 1 : 0);
  }
  return v;
}

// a - b for values modulo 65536, in -32768 .. 32767.
double wrapped_difference(double a, double b) {
  return std::remainder(a - b, 65536.0);
}

class FrameTimes : public ::testing::TestWithParam<int> {};

TEST_P(FrameTimes, EachFrameShowsTheTimeOfItsTick) {
  const int rate = GetParam();
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  test::TestWindow window({"--clock", "--size", "128x16", "--pos", "20,20", "--title", "Clock"});
  ASSERT_NE(window.id(), 0u);
  test::TempDir dir;
  auto shared = std::make_shared<SharedCaptureState>();
  auto session = start_screen_capture(capture_target::Window{WindowInfo{"Clock", "Clock", window.id(), 0}},
                                      dir.path(), shared, rate);
  ASSERT_TRUE(session) << session.error().message();
  std::this_thread::sleep_for(2s);
  session->drop_capture_session();
  ASSERT_FALSE(shared->error) << *shared->error;
  ASSERT_EQ(shared->segments.size(), 1u);
  const std::int64_t start_100ns = shared->segments[0].start_100ns;

  const auto file = dir / "screen_0000.mp4";
  const auto ticks = test::frame_ticks(test::packet_pts(file), rate);
  const auto frames = test::luma_planes(file, kWidth, kHeight);
  ASSERT_EQ(frames.size(), ticks.size());
  ASSERT_GE(frames.size(), static_cast<std::size_t>(rate));

  // Tick k's time on the monotonic clock, in milliseconds: the segment's start plus k / F.
  const double origin_ms =
      std::chrono::duration<double, std::milli>(app_start_instant().time_since_epoch()).count() +
      static_cast<double>(start_100ns) / 1e4;
  const double period_ms = 1000.0 / rate;
  // The window redraws every millisecond or so, and a grab starts at its tick or a little after it.
  const double slack_ms = 4.0;
  std::size_t within = 0;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const double due = origin_ms + static_cast<double>(ticks[n]) * period_ms;
    const double d = wrapped_difference(shown_millis(frames[n]), std::fmod(due, 65536.0));
    // The first frames were queued while ffmpeg started: they show their own ticks, not a later moment.
    if (n < 5) {
      EXPECT_LE(std::abs(d), period_ms + slack_ms) << "frame " << n;
    }
    // A grab that came late sits on the tick of the moment it was taken; nothing is a whole beat off.
    EXPECT_LE(std::abs(d), 3 * period_ms + slack_ms) << "frame " << n;
    if (std::abs(d) <= period_ms + slack_ms) ++within;
  }
  EXPECT_GE(within * 100, frames.size() * 95) << within << " of " << frames.size();
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameTimes, ::testing::Values(30, 60));

}  // namespace
}  // namespace vorlami
