#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/convert.hpp"
#include "media/player/player.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Decoders whose frames the test pushes by hand; every start is recorded.
struct FakeDecoders {
  struct Start {
    double start;
    double rate;
    DecoderStart how;
  };
  std::vector<Start> starts;
  std::vector<Sender<DecodedFrame>> senders;
  bool fail = false;

  PreviewDecoderSpawner spawner() {
    return [this](const fs::path&, VideoSize, const std::optional<CropRect>&, double start, double rate,
                  DecoderStart how) -> Result<FrameDecoder> {
      starts.push_back({start, rate, how});
      if (fail) return make_error("no decoder");
      auto [tx, rx] = channel_bounded<DecodedFrame>(frame_decoder_capacity);
      senders.push_back(std::move(tx));
      FrameDecoder d;
      d.frames = std::move(rx);
      d.start = start;
      return d;
    };
  }
  // Frame n of the latest decoder, timed as the real reader does.
  void push(int n) {
    const auto& s = starts.back();
    senders.back().try_send(DecodedFrame{{}, s.start + n / s.rate});
  }
};

class PreviewSeek : public ::testing::Test {
 protected:
  PlayerInstant t0 = std::chrono::steady_clock::now();
  FakeDecoders fake;
  PreviewDecoder d =
      new_preview_decoder("screen.mp4", 10.0, std::nullopt, VideoSize{320, 180}, t0, fake.spawner());

  bool seek(double t, bool playing, double speed, std::chrono::milliseconds at) {
    return player_seek(d, t, playing, speed, t0 + at);
  }
};

TEST_F(PreviewSeek, FirstRequestRestartsAtOnceAndServesFramesUpToHalfAPeriodAhead) {
  EXPECT_FALSE(seek(2.0, false, 1.0, 0ms));
  ASSERT_EQ(fake.starts.size(), 1u);
  EXPECT_DOUBLE_EQ(fake.starts[0].start, 2.0);
  EXPECT_DOUBLE_EQ(fake.starts[0].rate, 30.0);
  for (int n = 0; n < 4; ++n) fake.push(n);  // 2.0, 2.0333, 2.0667, 2.1
  // t = 2.055: frames up to 2.055 + 1/60 = 2.0717 are due.
  EXPECT_TRUE(seek(2.055, true, 1.0, 10ms));
  ASSERT_TRUE(d.current);
  EXPECT_NEAR(d.current->time, 2.0 + 2.0 / 30.0, 1e-9);
  ASSERT_TRUE(d.next);                         // 2.1 waits
  EXPECT_FALSE(seek(2.055, true, 1.0, 20ms));  // nothing new to report
  EXPECT_TRUE(seek(2.1, true, 1.0, 30ms));
  EXPECT_NEAR(d.current->time, 2.1, 1e-9);
  EXPECT_EQ(fake.starts.size(), 1u);
}

TEST_F(PreviewSeek, NegativeTimesServeTimeZero) {
  seek(-3.0, true, 1.0, 0ms);
  EXPECT_DOUBLE_EQ(fake.starts.at(0).start, 0.0);
}

TEST_F(PreviewSeek, WhilePausedRestartsAtMostOncePer70MsAndServesThePutOffTimeLater) {
  d.duration = 100.0;
  std::vector<int> restart_ms;
  for (int ms = 0; ms <= 300; ms += 10) {
    const std::size_t before = fake.starts.size();
    seek(1.0 + ms / 5.0, false, 1.0, std::chrono::milliseconds(ms));  // every time far from the last
    if (fake.starts.size() != before) {
      restart_ms.push_back(ms);
      fake.push(0);  // each decoder delivers at once: only the rate limit holds the next restart
    }
  }
  EXPECT_EQ(restart_ms, (std::vector<int>{0, 80, 160, 240}));
  // The request at 300 ms (61.0) was put off; a later call serves it once more than 70 ms have passed since
  // the last restart.
  ASSERT_EQ(d.pending_seek, 61.0);
  seek(61.0, false, 1.0, 310ms);
  EXPECT_EQ(d.pending_seek, 61.0);
  seek(61.0, false, 1.0, 311ms);
  // Its decoder starts where the drag will be when its first picture comes: the drag moved 200 s a second,
  // and the last decoder's first picture was served 10 ms after its start.
  EXPECT_NEAR(fake.starts.back().start, 63.0, 1e-9);
  // Asked while the playhead moves: what stays pending is only the exact picture owed at that time.
  EXPECT_TRUE(d.exact_owed);
  EXPECT_EQ(d.pending_seek, 61.0);
}

TEST_F(PreviewSeek, PutOffTimeServedByARepeatedRequest) {
  seek(1.0, false, 1.0, 0ms);
  fake.push(0);
  seek(5.0, false, 1.0, 30ms);
  EXPECT_EQ(fake.starts.size(), 1u);
  EXPECT_EQ(d.pending_seek, 5.0);
  seek(5.0, false, 1.0, 70ms);  // exactly 70 ms: still too early
  EXPECT_EQ(fake.starts.size(), 1u);
  seek(5.0, false, 1.0, 71ms);
  ASSERT_EQ(fake.starts.size(), 2u);
  EXPECT_DOUBLE_EQ(fake.starts[1].start, 5.0);
  EXPECT_TRUE(d.exact_owed);
}

TEST_F(PreviewSeek, WhilePlayingRestartsAtOnceAndKeepsAPutOffTime) {
  seek(1.0, false, 1.0, 0ms);
  seek(5.0, false, 1.0, 10ms);  // put off
  ASSERT_EQ(d.pending_seek, 5.0);
  seek(1.0, true, 1.0, 20ms);  // inside the window, playing: the put-off time stays as it was
  EXPECT_EQ(d.pending_seek, 5.0);
  EXPECT_EQ(fake.starts.size(), 1u);
  seek(7.0, true, 1.0, 30ms);  // a jump while playing restarts at once, despite the limit
  ASSERT_EQ(fake.starts.size(), 2u);
  EXPECT_DOUBLE_EQ(fake.starts[1].start, 7.0);
  EXPECT_FALSE(d.pending_seek);
}

TEST_F(PreviewSeek, RestartWindowAroundTheCurrentFrame) {
  seek(4.0, true, 1.0, 0ms);
  fake.push(0);
  seek(4.0, true, 1.0, 1ms);
  ASSERT_TRUE(d.current);
  const struct {
    double t;
    bool restarts;
  } cases[] = {{4.0 + 1.2, false}, {4.0 + 1.21, true}, {4.0 - 1.5 / 30.0 + 1e-9, false}, {4.0 - 0.06, true}};
  for (const auto& c : cases) {
    const std::size_t before = fake.starts.size();
    seek(c.t, true, 1.0, 2ms);
    EXPECT_EQ(fake.starts.size() != before, c.restarts) << c.t;
    if (c.restarts) {  // back to a decoder at 4.0 with its first frame shown
      seek(4.0, true, 1.0, 3ms);
      fake.push(0);
      seek(4.0, true, 1.0, 4ms);
    }
  }
}

TEST_F(PreviewSeek, SpeedChangesAndDecoderRate) {
  seek(1.0, true, 1.0, 0ms);
  seek(1.0, true, 1.0005, 1ms);
  EXPECT_EQ(fake.starts.size(), 1u);
  // A faster piece needs fewer source frames per source second: 30 output frames per second at 2x are
  // 15 frames per source second.
  seek(1.0, true, 2.0, 2ms);
  ASSERT_EQ(fake.starts.size(), 2u);
  EXPECT_DOUBLE_EQ(fake.starts[1].rate, 15.0);
  seek(1.0, true, 0.5, 3ms);
  EXPECT_DOUBLE_EQ(fake.starts.back().rate, 60.0);
  seek(1.0, true, 0.0, 4ms);  // floor 0.1
  EXPECT_DOUBLE_EQ(fake.starts.back().rate, 300.0);
  EXPECT_DOUBLE_EQ(preview_decoder_rate(4.0), 7.5);
}

TEST_F(PreviewSeek, FourTimesSpeedShowsTheSourceAdvancingFourTimesFaster) {
  // Playback at 4x: the playhead's source time advances 4/30 s per output frame, and each output frame
  // finds its own decoded frame (one new frame per call, none skipped, none repeated).
  seek(0.0, true, 4.0, 0ms);
  for (int n = 0; n < 6; ++n) fake.push(n);
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(seek(i * 4.0 / 30.0, true, 4.0, std::chrono::milliseconds(1 + i))) << i;
    EXPECT_NEAR(d.current->time, i * 4.0 / 30.0, 1e-9);
  }
  EXPECT_EQ(fake.starts.size(), 1u);
}

TEST_F(PreviewSeek, HeldFrameDuringARestartAndStartClampedToTheEnd) {
  seek(1.0, true, 1.0, 0ms);
  fake.push(0);
  seek(1.0, true, 1.0, 1ms);
  ASSERT_TRUE(d.current);
  seek(50.0, true, 1.0, 2ms);  // restart at or past the end
  EXPECT_DOUBLE_EQ(fake.starts.back().start, 9.95);
  EXPECT_FALSE(d.current);
  ASSERT_TRUE(d.held);  // the old picture stays on show
  EXPECT_DOUBLE_EQ(d.held->time, 1.0);
  fake.push(0);
  EXPECT_TRUE(seek(9.95, true, 1.0, 3ms));
  EXPECT_FALSE(d.held);
}

TEST_F(PreviewSeek, WhilePausedARestartedDecoderShowsItsFirstPictureBeforeTheLatestTimeReplacesIt) {
  // A drag asks for a new time every 16 ms; each decoder needs longer than that before its first picture.
  // The table gives when the decoder started at 0 ms delivers (never: -1) and when the latest time replaces
  // it: once the picture has been served, or at the bound when it never comes.
  const struct {
    int delivers_ms;
    int replaced_ms;
  } cases[] = {{50, 80}, {250, 272}, {-1, 512}};
  for (const auto& c : cases) {
    FakeDecoders f;
    d = new_preview_decoder("screen.mp4", 100.0, std::nullopt, VideoSize{320, 180}, t0, f.spawner());
    int replaced = -1;
    double wanted = 0.0;
    bool delivered = false;
    for (int ms = 0; ms <= 700 && replaced < 0; ms += 16) {
      if (c.delivers_ms >= 0 && ms >= c.delivers_ms && !std::exchange(delivered, true)) f.push(0);
      wanted = 1.0 + ms / 10.0;
      const bool shown = player_seek(d, wanted, false, 1.0, t0 + std::chrono::milliseconds(ms));
      if (delivered && f.starts.size() == 1) {
        EXPECT_TRUE(shown || d.current) << ms;  // the first picture is served before any replacement
      }
      if (f.starts.size() > 1) replaced = ms;
    }
    SCOPED_TRACE(c.delivers_ms);
    EXPECT_EQ(replaced, c.replaced_ms);
    ASSERT_EQ(f.starts.size(), 2u);
    // The latest time, not one put off earlier, aimed ahead as far as the drag moves while a decoder starts
    // (at most 3 s; not at all before a decoder has shown how long that takes).
    EXPECT_DOUBLE_EQ(f.starts[1].start, wanted + (c.delivers_ms >= 0 ? 3.0 : 0.0));
    EXPECT_EQ(f.starts[1].how, DecoderStart::Fast);
  }
}

TEST_F(PreviewSeek, ADragStartsFastDecodersAndEndsOnAnExactOneWhereThePlayheadStops) {
  d.duration = 100.0;
  int ms = 0;
  auto frame = [&](double t) {
    const std::size_t before = fake.starts.size();
    seek(t, false, 1.0, std::chrono::milliseconds(ms));
    if (fake.starts.size() != before) fake.push(0);  // decoders deliver at once here
    ms += 16;
  };
  frame(2.0);  // a first request is a jump: exact at once
  ASSERT_EQ(fake.starts.size(), 1u);
  EXPECT_EQ(fake.starts[0].how, DecoderStart::Exact);
  for (int i = 1; i <= 40; ++i) {  // dragging; between two moves a frame drawn for a picture asks again
    frame(2.0 + i * 1.5);
    frame(2.0 + i * 1.5);
  }
  const std::size_t dragged = fake.starts.size();
  ASSERT_GT(dragged, 2u);
  for (std::size_t i = 1; i < dragged; ++i) EXPECT_EQ(fake.starts[i].how, DecoderStart::Fast) << i;
  // A drag that fast sends few pictures per second of video (30 a second of the window at 30 s/s and more).
  EXPECT_DOUBLE_EQ(fake.starts[dragged - 1].rate, 1.0);
  // Slower (1.9 s/s), within the reach of the running decoder: it is replaced once by one that sends
  // pictures for this pace, which then follows it; nothing goes back to where it started.
  for (int i = 1; i <= 20; ++i) frame(62.0 + i * 0.03);
  ASSERT_EQ(fake.starts.size(), dragged + 1);
  EXPECT_EQ(fake.starts.back().how, DecoderStart::Fast);
  EXPECT_GT(fake.starts.back().rate, 5.0);  // the pace is followed within a few frames: 16 at 1.9 s/s
  EXPECT_GT(fake.starts.back().start, 62.0);
  // Released at 62.6: whatever was running, the preview ends on an exact decoder at that time.
  for (int i = 0; i < 20; ++i) frame(62.6);
  ASSERT_EQ(fake.starts.size(), dragged + 2);
  EXPECT_DOUBLE_EQ(fake.starts.back().start, 62.6);
  EXPECT_EQ(fake.starts.back().how, DecoderStart::Exact);
  EXPECT_FALSE(d.pending_seek);
  const std::size_t settled = fake.starts.size();
  for (int i = 0; i < 20; ++i) frame(62.6);
  EXPECT_EQ(fake.starts.size(), settled);  // and stays on it
}

// A drag faster than a decoder starts (its first picture 300 ms after its start, 1.5 s of the drag at 5 s/s)
// and sends (90 pictures a second): the decoder from before the drag falls behind and is replaced by one that
// starts where the drag will be when its first picture comes and sends 6 pictures per second of video (30 a
// second of the window). That one is kept once its picture is on show, and follows the drag. Where the drag
// stops, the preview ends on the exact frame.
TEST_F(PreviewSeek, ADragFasterThanADecoderStartsIsMetWhereItWillBe) {
  d.duration = 100.0;
  std::vector<int> started_ms;
  int sent = 0;  // frames the latest decoder has sent
  double worst_behind_once_followed = 0.0;
  for (int ms = 0; ms <= 4000; ms += 16) {
    const double t = 10.0 + 5.0 * std::min(ms, 3000) / 1000.0;  // 5 s/s for 3 s, then still at 25
    if (!started_ms.empty()) {
      const auto& s = fake.starts.back();
      const int lived = ms - started_ms.back() - 300;
      while (lived >= 0 && sent <= lived * 90 / 1000 && s.start + sent / s.rate <= t + 1e-9)
        fake.push(sent++);
    }
    const std::size_t before = fake.starts.size();
    seek(t, false, 1.0, std::chrono::milliseconds(ms));
    if (fake.starts.size() != before) {
      started_ms.push_back(ms);
      sent = 0;
    }
    if (ms >= 1000 && ms < 3000 && d.current)
      worst_behind_once_followed = std::max(worst_behind_once_followed, t - d.current->time);
  }
  ASSERT_EQ(fake.starts.size(), 3u);
  EXPECT_EQ(fake.starts[0].how, DecoderStart::Exact);  // the first request is a jump
  EXPECT_DOUBLE_EQ(fake.starts[0].rate, 30.0);
  // Replaced once its picture lies 1.2 s behind: at its first picture, 1.5 s behind.
  EXPECT_EQ(fake.starts[1].how, DecoderStart::Fast);
  EXPECT_NEAR(fake.starts[1].rate, 6.0, 0.01);
  const double t1 = 10.0 + 5.0 * started_ms[1] / 1000.0;
  EXPECT_NEAR(fake.starts[1].start, t1 + 5.0 * 0.3, 0.1);
  EXPECT_LT(worst_behind_once_followed, 0.25);
  EXPECT_EQ(fake.starts[2].how, DecoderStart::Exact);
  EXPECT_DOUBLE_EQ(fake.starts[2].start, 25.0);
  EXPECT_FALSE(d.pending_seek);
}

// A click, then a drag that starts just as the exact decoder replaces the click's: the click's decoder, whose
// picture is on show and whose next pictures are ready, is kept until the exact one shows its first picture,
// and the drag goes on with it at once. A click left alone ends on the exact decoder, the other one dropped.
TEST_F(PreviewSeek, ADragRightAfterTheExactRestartGoesOnWithTheClicksDecoder) {
  d.duration = 100.0;
  for (const bool drag_on : {true, false}) {
    SCOPED_TRACE(drag_on);
    FakeDecoders f;
    d = new_preview_decoder("screen.mp4", 100.0, std::nullopt, VideoSize{320, 180}, t0, f.spawner());
    player_seek(d, 5.0, false, 1.0, t0);
    f.push(0);
    player_seek(d, 5.0, false, 1.0, t0 + 16ms);
    player_seek(d, 10.0, false, 1.0, t0 + 400ms);  // the click: a drag's decoder at once, the exact one owed
    ASSERT_EQ(f.starts.size(), 2u);
    ASSERT_EQ(f.starts[1].how, DecoderStart::Fast);
    for (int n = 0; n < 4; ++n) f.push(n);  // its picture and the next ones, ready
    int ms = 416;
    for (; f.starts.size() == 2 && ms < 1000; ms += 16)
      player_seek(d, 10.0, false, 1.0, t0 + std::chrono::milliseconds(ms));
    ASSERT_EQ(f.starts.size(), 3u);  // settled: the exact decoder
    ASSERT_EQ(f.starts[2].how, DecoderStart::Exact);
    EXPECT_TRUE(d.standby);
    if (drag_on) {
      // The drag goes on before the exact picture came, within the click's decoder's pictures.
      for (int i = 1; i <= 3; ++i, ms += 16) {
        player_seek(d, 10.0 + i / 30.0, false, 1.0, t0 + std::chrono::milliseconds(ms));
        ASSERT_TRUE(d.current) << i;
        EXPECT_NEAR(d.current->time, 10.0 + i / 30.0, 1e-9);
      }
      EXPECT_EQ(f.starts.size(), 3u);
      EXPECT_FALSE(d.standby);
      // Where it stops, the exact picture is owed again.
      for (int i = 0; i < 20 && f.starts.size() == 3; ++i, ms += 16)
        player_seek(d, 10.1, false, 1.0, t0 + std::chrono::milliseconds(ms));
      ASSERT_EQ(f.starts.size(), 4u);
      EXPECT_EQ(f.starts.back().how, DecoderStart::Exact);
      EXPECT_DOUBLE_EQ(f.starts.back().start, 10.1);
    } else {
      f.push(0);
      player_seek(d, 10.0, false, 1.0, t0 + std::chrono::milliseconds(ms));
      ASSERT_TRUE(d.current);
      EXPECT_FALSE(d.standby);
      EXPECT_FALSE(d.pending_seek);
      EXPECT_EQ(f.starts.size(), 3u);
    }
  }
}

// A decoder whose first picture came late (a busy machine) is kept while a playhead dragged forward runs
// further ahead of it than usual (1.2 s), as long as a new decoder would show its own first picture as far
// behind: it goes on from where it is. Once the playhead stays put, the usual reach holds and the preview
// ends on an exact decoder there.
TEST_F(PreviewSeek, ASlowForwardDragKeepsADecoderThatALateRestartWouldNotBeat) {
  d.duration = 100.0;
  seek(10.0, false, 1.0, 0ms);
  ASSERT_EQ(fake.starts.size(), 1u);
  // 2 s of the take per second; the decoder's first picture comes after 0.6 s.
  for (int ms = 16; ms <= 1100; ms += 16) {
    if (ms == 592) fake.push(0);
    seek(10.0 + 0.002 * ms, false, 1.0, std::chrono::milliseconds(ms));
    EXPECT_EQ(fake.starts.size(), 1u) << ms;  // 2.2 s ahead at the end, a new one would lag 1.2 s + 1.2 s
  }
  EXPECT_EQ(d.current->time, 10.0);
  EXPECT_NEAR(drag_lead(d, 12.2, false, t0 + 1100ms), 2.2 / 1.1 * 0.592, 1e-9);
  EXPECT_EQ(drag_lead(d, 12.2, true, t0 + 1100ms), 0.0);
  // Left at 12.2: an exact decoder there once the playhead has settled.
  for (int ms = 1116; ms <= 1400 && fake.starts.size() == 1; ms += 16)
    seek(12.2, false, 1.0, std::chrono::milliseconds(ms));
  ASSERT_EQ(fake.starts.size(), 2u);
  EXPECT_DOUBLE_EQ(fake.starts.back().start, 12.2);
  EXPECT_EQ(fake.starts.back().how, DecoderStart::Exact);
}

// A long video's strip (its keyframes, read within a second or two) is started by the first request, ready
// for a drag in the first seconds; a short one's decodes every frame and waits for the first picture.
TEST_F(PreviewSeek, ALongVideosStripStartsWithTheFirstRequestAShortOnesWithTheFirstPicture) {
  d.strip_wanted = true;  // 10 s
  seek(1.0, false, 1.0, 0ms);
  EXPECT_FALSE(d.strip);
  fake.push(0);
  seek(1.0, false, 1.0, 16ms);
  EXPECT_TRUE(d.strip);

  PreviewDecoder long_video =
      new_preview_decoder("screen.mp4", 180.0, std::nullopt, VideoSize{320, 180}, t0, fake.spawner());
  long_video.strip_wanted = true;
  player_seek(long_video, 1.0, false, 1.0, t0);
  EXPECT_TRUE(long_video.strip);
  EXPECT_FALSE(long_video.current);
}

TEST(ScrubStrip, StandInOnlyWhenNearerByMoreThanAFrame) {
  const struct {
    double t;
    std::optional<double> decoder;
    double strip;
    bool wanted;
  } cases[] = {
      {10.0, std::nullopt, 10.5, true},  // no picture of the decoder's own
      {10.0, 2.0, 10.0, true},           // the decoder's picture far behind a fast drag
      {10.0, 11.2, 10.0, true},          // or far ahead of one going back
      {10.0, 10.0, 10.0, false},         // the decoder's exact picture wins
      {10.0, 9.97, 10.0, false},         // a frame apart: not worth a change of picture
      {10.0, 9.9, 10.0, true},          {10.0, 10.1, 10.5, false},  // the strip's picture further away
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scrub_stand_in_wanted(c.t, c.decoder, c.strip), c.wanted)
        << c.t << " " << c.decoder.value_or(-1) << " " << c.strip;
  }
  // Within its reach the decoder's picture is kept, even behind a nearer picture of the strip.
  const struct {
    std::optional<double> decoder;
    double reach;
    bool wanted;
  } reached[] = {{9.3, 0.75, false},
                 {10.7, 0.75, false},
                 {9.2, 0.75, true},
                 {9.3, 0.5, true},
                 {std::nullopt, 0.75, true}};
  for (const auto& c : reached) {
    EXPECT_EQ(scrub_stand_in_wanted(10.0, c.decoder, 10.0, c.reach), c.wanted)
        << c.decoder.value_or(-1) << " " << c.reach;
  }
}

TEST(ScrubStrip, SpacingAroundATime) {
  ScrubStrip strip;
  strip.step = 0.5;
  EXPECT_DOUBLE_EQ(strip.spacing(3.0), 0.5);
  for (double time : {0.0, 2.0, 4.0, 4.5}) strip.add(DecodedFrame{{}, time});
  EXPECT_DOUBLE_EQ(strip.spacing(1.0), 2.0);
  EXPECT_DOUBLE_EQ(strip.spacing(2.0), 2.0);
  EXPECT_DOUBLE_EQ(strip.spacing(4.2), 0.5);
  EXPECT_DOUBLE_EQ(strip.spacing(7.0), 0.5);
}

TEST(ScrubStrip, SizeAndSpacingWithinTheBudget) {
  const auto take = new_scrub_strip(VideoSize{1920, 1080}, 180.0);
  EXPECT_EQ(take->size.width, 256u);
  EXPECT_EQ(take->size.height, 144u);
  EXPECT_DOUBLE_EQ(take->step, 0.5);
  EXPECT_DOUBLE_EQ(new_scrub_strip(VideoSize{1920, 1080}, 20.0)->step, 0.25);
  const auto tall = new_scrub_strip(VideoSize{1080, 1920}, 60.0);
  EXPECT_EQ(tall->size.width, 80u);
  EXPECT_EQ(tall->size.height, 144u);
  // An hour: fewer pictures per second, all within the budget.
  const auto hour = new_scrub_strip(VideoSize{1920, 1080}, 3600.0);
  const double pictures = 3600.0 / hour->step + 1.0;
  EXPECT_GT(hour->step, 0.5);
  EXPECT_LE(pictures * hour->size.width * hour->size.height * 4.0, static_cast<double>(scrub_strip_budget));
}

TEST(ScrubStrip, NearestPictureOnlyWhereTheStripHasReached) {
  ScrubStrip strip;
  strip.step = 0.5;
  for (int n = 0; n <= 4; ++n) strip.add(DecodedFrame{{}, 0.5 * n});  // 0 .. 2 s made so far
  EXPECT_DOUBLE_EQ(strip.nearest(1.2)->time, 1.0);
  EXPECT_DOUBLE_EQ(strip.nearest(1.3)->time, 1.5);
  EXPECT_DOUBLE_EQ(strip.nearest(-3.0)->time, 0.0);
  EXPECT_DOUBLE_EQ(strip.nearest(2.4)->time, 2.0);
  EXPECT_FALSE(strip.nearest(2.6));
}

// A start at the video's first frame is Fast (the same frames, slice threads); elsewhere each start stays.
TEST(PreviewDecoderStart, AnExactStartAtTheFirstFrameIsFast) {
  struct Case {
    DecoderStart how;
    double start;
    DecoderStart want;
  };
  for (const Case c :
       {Case{DecoderStart::Exact, 0.0, DecoderStart::Fast},
        Case{DecoderStart::Exact, 0.001, DecoderStart::Exact},
        Case{DecoderStart::Exact, 12.5, DecoderStart::Exact},
        Case{DecoderStart::Fast, 0.0, DecoderStart::Fast}, Case{DecoderStart::Fast, 3.0, DecoderStart::Fast},
        Case{DecoderStart::Keyframes, 0.0, DecoderStart::Keyframes}}) {
    EXPECT_EQ(preview_decoder_start(c.how, c.start), c.want) << static_cast<int>(c.how) << " " << c.start;
  }
  // At the first frame both read the same frames: only the threads differ.
  auto exact = frame_decoder_command("v.mp4", 64, 36, std::nullopt, std::nullopt, 0.0, 30.0, "rgba",
                                     DecoderStart::Exact, ChildPriority::Normal)
                   .args;
  auto fast = frame_decoder_command("v.mp4", 64, 36, std::nullopt, std::nullopt, 0.0, 30.0, "rgba",
                                    DecoderStart::Fast, ChildPriority::Normal)
                  .args;
  const auto slice = std::ranges::find(fast, std::string("-thread_type"));
  ASSERT_NE(slice, fast.end());
  fast.erase(slice, slice + 2);
  EXPECT_EQ(fast, exact);
}

// A screen video's strip is made once its first picture is served, unless its owner holds it (until that
// picture is on the screen): then it is made at the first call after the hold ends.
TEST_F(PreviewSeek, AHeldStripWaitsForItsOwnerAfterTheFirstPicture) {
  d.strip_wanted = true;
  d.strip_held = true;
  seek(1.0, false, 1.0, 0ms);
  fake.push(0);
  EXPECT_TRUE(seek(1.0, false, 1.0, 16ms));
  ASSERT_TRUE(d.current);
  EXPECT_FALSE(d.strip);
  EXPECT_FALSE(seek(1.0, false, 1.0, 32ms));
  EXPECT_FALSE(d.strip);
  d.strip_held = false;
  seek(1.0, false, 1.0, 48ms);
  ASSERT_TRUE(d.strip);
  EXPECT_TRUE(d.strip_job);
  EXPECT_EQ(d.strip->size.width, 256u);
}

// A drag faster than any restarted decoder can follow: the strip's picture nearest the playhead is shown at
// once (at the strip's size), and once the playhead stays put the decoder's exact picture replaces it.
TEST_F(PreviewSeek, AFastDragShowsTheStripPictureNearestThePlayheadThenTheExactFrame) {
  d.duration = 100.0;
  d.strip = new_scrub_strip(d.size, 100.0);
  for (int n = 0; n <= 200; ++n) {
    d.strip->add(
        DecodedFrame{std::vector<std::uint8_t>(d.strip->size.width * d.strip->size.height * 4), 0.5 * n});
  }
  seek(1.0, false, 1.0, 0ms);
  fake.push(0);
  EXPECT_TRUE(seek(1.0, false, 1.0, 16ms));
  ASSERT_TRUE(preview_picture(d));
  EXPECT_EQ(preview_picture(d)->frame, &*d.current);
  EXPECT_EQ(preview_picture(d)->size.width, 320u);
  // 64 s of the take per second; no decoder delivers during the drag.
  const std::size_t before_drag = fake.starts.size();
  double t = 1.0;
  for (int ms = 32; ms <= 800; ms += 16) {
    t = 1.0 + 0.064 * (ms - 16);
    EXPECT_TRUE(seek(t, false, 1.0, std::chrono::milliseconds(ms))) << ms;
    const auto picture = preview_picture(d);
    ASSERT_TRUE(picture);
    EXPECT_LE(std::abs(picture->frame->time - t), 0.25) << ms;
    EXPECT_EQ(picture->size.width, d.strip->size.width);
  }
  // No decoder was started for it: its first picture would come seconds of the take behind the playhead.
  EXPECT_EQ(fake.starts.size(), before_drag);
  // Released: the exact restart waits for the settle time.
  const double stop = t;
  for (int ms = 816; ms <= 2000 && fake.starts.size() == before_drag; ms += 16)
    seek(stop, false, 1.0, std::chrono::milliseconds(ms));
  ASSERT_EQ(fake.starts.size(), before_drag + 1);
  EXPECT_EQ(fake.starts.back().how, DecoderStart::Exact);
  EXPECT_DOUBLE_EQ(fake.starts.back().start, stop);
  EXPECT_TRUE(d.stand_in);  // until the exact picture comes
  fake.push(0);
  EXPECT_TRUE(seek(stop, false, 1.0, 2016ms));
  EXPECT_FALSE(d.stand_in);
  EXPECT_EQ(preview_picture(d)->frame, &*d.current);
  EXPECT_DOUBLE_EQ(d.current->time, stop);
  // Playback never shows the strip.
  EXPECT_FALSE(seek(60.0, true, 1.0, 2100ms));
  EXPECT_FALSE(d.stand_in);
}

TEST_F(PreviewSeek, PlaybackDropsTheExactRestartOwedByADrag) {
  d.duration = 100.0;
  seek(2.0, false, 1.0, 0ms);
  fake.push(0);
  seek(2.0, false, 1.0, 10ms);
  seek(30.0, false, 1.0, 100ms);  // dragged there: a fast decoder, the exact one owed
  ASSERT_EQ(fake.starts.size(), 2u);
  ASSERT_EQ(d.pending_seek, 30.0);
  fake.push(0);
  seek(30.0, true, 1.0, 110ms);  // playback starts on the running decoder
  EXPECT_FALSE(d.pending_seek);
  // Paused later on: nothing sends the preview back to where the drag ended.
  for (int n = 1; n < 6; ++n) fake.push(n);
  seek(30.15, false, 1.0, 400ms);
  seek(30.15, false, 1.0, 420ms);
  EXPECT_EQ(fake.starts.size(), 2u);
}

TEST_F(PreviewSeek, ADecoderThatCannotStartIsRetried) {
  fake.fail = true;
  EXPECT_FALSE(seek(1.0, false, 1.0, 0ms));
  EXPECT_FALSE(d.decoder);
  EXPECT_FALSE(seek(1.0, false, 1.0, 50ms));  // rate limited
  EXPECT_EQ(fake.starts.size(), 1u);
  fake.fail = false;
  seek(1.0, false, 1.0, 80ms);
  EXPECT_EQ(fake.starts.size(), 2u);
  EXPECT_TRUE(d.decoder);
}

// --- Opening the screen source

struct SourceCase {
  std::uint32_t w, h;
  double duration;
  std::optional<CropRect> crop;
  bool proxy_exists;
  const char* file;
  VideoSize size;
  std::optional<CropRect> decoded_crop;
};

TEST(PreviewSource, ProxyRuleSizesAndCrop) {
  const SourceCase cases[] = {
      {1280, 720, 10.0, std::nullopt, true, "screen.mp4", {1280, 720}, std::nullopt},
      {2560, 1440, 10.0, std::nullopt, true, "proxy.mp4", {1920, 1080}, std::nullopt},
      {2560, 1440, 10.0, std::nullopt, false, "screen.mp4", {1920, 1080}, std::nullopt},
      {1280, 720, 21.0, std::nullopt, true, "proxy.mp4", {1280, 720}, std::nullopt},
      {3840, 2160, 5.0, std::nullopt, true, "proxy.mp4", {1920, 1080}, std::nullopt},
      // A crop narrower than 0.7 of the width always decodes the original.
      {3840,
       2160,
       5.0,
       CropRect{0, 0, 2000, 1000},
       true,
       "screen.mp4",
       {1920, 960},
       CropRect{0, 0, 2000, 1000}},
      // A wide crop is carried into proxy pixels (scale 0.5).
      {3840,
       2160,
       5.0,
       CropRect{100, 60, 3000, 2000},
       true,
       "proxy.mp4",
       {1500, 1000},
       CropRect{50, 30, 1500, 1000}},
      // Odd and tiny sizes.
      {1, 1, 1.0, std::nullopt, false, "screen.mp4", {2, 2}, std::nullopt},
      {641, 361, 1.0, std::nullopt, false, "screen.mp4", {640, 360}, std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    if (c.proxy_exists) test::write_text(dir / "proxy.mp4", "x");
    LoadedProject p;
    p.folder = dir.path();
    p.recording.capture_w = c.w;
    p.recording.capture_h = c.h;
    p.recording.duration = c.duration;
    p.recording.screen_offset = 0.5;
    p.recording.crop = c.crop;
    const PreviewDecoder d = open_preview_source(p);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.duration);
    EXPECT_EQ(d.source_path, dir / c.file);
    EXPECT_EQ(d.size, c.size);
    EXPECT_EQ(d.crop, c.decoded_crop);
    EXPECT_DOUBLE_EQ(d.duration, std::max(c.duration - 0.5, 0.1));
    EXPECT_FALSE(d.decoder);
    EXPECT_TRUE(std::isnan(d.last_reported));
  }
}

// --- The real decoder

TEST(PreviewSource, DecodesTheScreenVideoWithFfmpeg) {
  test::TempDir dir;
  ASSERT_EQ(
      test::run_shell("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=30 -t 2 "
                      "-pix_fmt yuv420p -y '" +
                      (dir / "screen.mp4").string() + "'"),
      0);
  LoadedProject p;
  p.folder = dir.path();
  p.recording.capture_w = 160;
  p.recording.capture_h = 90;
  p.recording.duration = 2.0;
  PreviewDecoder d = open_preview_source(p);
  bool got = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!got && std::chrono::steady_clock::now() < deadline) {
    got = player_seek(d, 1.0, true, 1.0);
    if (!got) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(d.current->rgba.size(), 160u * 90u * 4u);
  EXPECT_NEAR(d.current->time, 1.0, 1e-9);
}

// The strip of a long video is read from its keyframes, each picture carrying the time it shows, from the
// start to the end at the strip's size; the picture nearest any time is at most half the keyframes' spacing
// away.
TEST(PreviewSource, ScrubStripOfALongVideoFromItsKeyframesAtTheirOwnTimes) {
  test::TempDir dir;
  const fs::path video = dir / "screen.mp4";
  // The time shows as the grey level of the whole picture; a keyframe every 1.5 s (between the strip's
  // half-second steps).
  ASSERT_EQ(
      test::run_shell("ffmpeg -hide_banner -loglevel error -f lavfi -i "
                      "\"color=c=gray:s=64x36:r=30:d=40,format=yuv444p,geq=lum='16+219*T/40':cb=128:cr=128\" "
                      "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 45 -y '" +
                      video.string() + "'"),
      0);
  auto strip = new_scrub_strip(VideoSize{64, 36}, 40.0);
  EXPECT_DOUBLE_EQ(strip->step, 0.5);
  {
    ScrubStripJob job(strip, video, std::nullopt, 40.0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!strip->complete && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(strip->complete);
  EXPECT_EQ(strip->count(), 27u);  // keyframes at 0, 1.5 .. 39 s
  for (double t = 0.0; t <= 40.0; t += 0.25) {
    const auto picture = strip->nearest(t);
    ASSERT_TRUE(picture) << t;
    ASSERT_EQ(picture->rgba.size(), 64u * 36u * 4u);
    EXPECT_NEAR(picture->time, std::min(1.5 * std::round(t / 1.5 - 1e-9), 39.0), 1e-3) << t;
    // Made RGBA in full range by ffmpeg: grey 16..235 becomes 0..255. The picture shows its own time.
    EXPECT_NEAR(picture->rgba[(18 * 64 + 32) * 4], 255.0 * picture->time / 40.0, 3.0) << t;
  }
  EXPECT_NEAR(strip->nearest(40.0)->time, 39.0, 1e-3);
}

// What a strip keeps of the pictures read: a new picture at the time first read, repeats left out, and no
// two pictures closer than a step (the memory budget); its reach follows every picture read.
TEST(ScrubStrip, KeepsEachNewPictureAtItsFirstTimeAtMostOnePerStep) {
  const auto picture = [](std::uint8_t level, double time) {
    return DecodedFrame{std::vector<std::uint8_t>(4, level), time};
  };
  ScrubStrip strip;
  strip.step = 0.5;
  // Read ten times a second: keyframes at 0, 1.3 (read at 1.3 and 1.4), 1.6 (closer than a step to the one
  // before: left out), 2.0 (a step after the kept one), 2.1 (left out) and 2.6 showing the same picture as
  // 1.3 again.
  const std::pair<std::uint8_t, double> reads[] = {{1, 0.0}, {1, 0.1}, {1, 0.2}, {2, 1.3}, {2, 1.4}, {3, 1.6},
                                                   {3, 1.7}, {4, 2.0}, {5, 2.1}, {2, 2.6}, {2, 2.7}};
  for (const auto& [level, time] : reads) strip.offer(picture(level, time));
  EXPECT_EQ(strip.count(), 4u);
  const std::pair<double, double> nearest[] = {{-1.0, 0.0}, {0.6, 0.0}, {0.7, 1.3}, {1.6, 1.3},
                                               {1.7, 2.0},  {2.2, 2.0}, {2.4, 2.6}};
  for (const auto& [t, kept] : nearest) {
    ASSERT_TRUE(strip.nearest(t)) << t;
    EXPECT_DOUBLE_EQ(strip.nearest(t)->time, kept) << t;
  }
  EXPECT_EQ(strip.nearest(1.6)->rgba[0], 2);
  EXPECT_EQ(strip.nearest(2.6)->rgba[0], 2);
  // Read up to 2.7: nothing is known more than a step past it, unless the strip is whole.
  EXPECT_TRUE(strip.nearest(3.15));
  EXPECT_FALSE(strip.nearest(3.25));
  strip.complete = true;
  EXPECT_DOUBLE_EQ(strip.nearest(9.0)->time, 2.6);
}

// Dropping the job while it reads ends its ffmpeg and its thread.
TEST(PreviewSource, ScrubStripJobDroppedMidway) {
  test::TempDir dir;
  const fs::path video = dir / "proxy.mp4";
  ASSERT_EQ(
      test::run_shell("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=640x360:rate=30 -t 60 "
                      "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 15 -y '" +
                      video.string() + "'"),
      0);
  auto strip = new_scrub_strip(VideoSize{640, 360}, 60.0);
  {
    ScrubStripJob job(strip, video, std::nullopt, 60.0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (strip->count() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  }
  EXPECT_GT(strip->count(), 0u);
}

// A project whose video is gone: the preview asks for a decoder at every restart, and none may start ffmpeg
// only to hear that the file is missing.
TEST(PreviewSource, AMissingVideoStartsNoFfmpeg) {
  test::TempDir bin;
  const fs::path starts = bin / "starts";
  test::write_text(bin / "ffmpeg", "#!/bin/sh\necho \"$@\" >> '" + starts.string() + "'\nexit 1\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  const auto t0 = std::chrono::steady_clock::now();
  PreviewDecoder d = new_preview_decoder(bin / "screen.mp4", 10.0, std::nullopt, VideoSize{320, 180}, t0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(player_seek(d, 0.5 * i, false, 1.0, t0 + i * 200ms));
    EXPECT_FALSE(player_seek(d, 0.5 * i, true, 1.0, t0 + i * 200ms + 100ms));
  }
  EXPECT_FALSE(d.decoder);
  EXPECT_FALSE(fs::exists(starts)) << test::read_text(starts);
}

// What the editor makes ahead of need while its preview is dragged (the proxy, the timeline thumbnails) runs
// its ffmpeg as a batch job at the lowest priority, so that the window and the preview keep the processors;
// the preview's decoder and the scrub strip, whose pictures a fast drag shows, run at ours. Each ffmpeg notes
// its niceness and scheduling policy (fields 19 and 41 of its stat line) and fails.
TEST(PreviewSource, BackgroundWorkRunsItsFfmpegAtTheLowestPriority) {
  test::TempDir bin;
  const fs::path notes = bin / "notes";
  test::write_text(bin / "ffmpeg",
                   "#!/bin/sh\ncase \"$*\" in *pipe:1*|*tmp.mp4*) cut -d ' ' -f 19,41 /proc/self/stat >> '" +
                       notes.string() + "' ;; esac\nexit 1\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  const fs::path video = bin / "screen.mp4";
  test::write_text(video, "not a video");
  const auto noted = [&](std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
      std::istringstream in(fs::exists(notes) ? test::read_text(notes) : std::string());
      lines.clear();
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  };
  const int our_nice = ::getpriority(PRIO_PROCESS, 0);
  const std::string background =
      std::to_string(our_nice < 0 ? our_nice + 19 : 19) + " " + std::to_string(SCHED_BATCH);
  const std::string ours = std::to_string(our_nice) + " " + std::to_string(::sched_getscheduler(0));

  EXPECT_FALSE(make_preview_proxy(video, bin / "proxy.mp4", 80, 44));
  EXPECT_EQ(noted(1).back(), background) << "proxy";

  auto [tx, rx] = channel_unbounded<TimelineThumbnail>();
  timeline_thumbnails_thread(video, 10.0, 0.0, std::nullopt, 96, 54, std::move(tx));
  EXPECT_EQ(noted(2).back(), background) << "timeline thumbnails";

  {
    ScrubStripJob job(new_scrub_strip(VideoSize{320, 180}, 60.0), video, std::nullopt, 60.0);
    EXPECT_EQ(noted(3).back(), ours) << "scrub strip";
  }

  auto preview = spawn_preview_frame_decoder(video, 320, 180, std::nullopt, 1.0, 30.0);
  ASSERT_TRUE(preview);
  const auto lines = noted(4);
  EXPECT_EQ(lines.back(), ours) << "preview";
  EXPECT_EQ(lines.size(), 4u);
}

TEST(PreviewSource, ADragShowsPicturesOfChangingTimesAndLandsOnTheExactFrame) {
  test::TempDir dir;
  const fs::path video = dir / "screen.mp4";
  ASSERT_EQ(
      test::run_shell("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x360:rate=30 -t 20 "
                      "-pix_fmt yuv420p -g 60 -y '" +
                      video.string() + "'"),
      0);
  PreviewDecoder d = new_preview_decoder(video, 20.0, std::nullopt, VideoSize{640, 360});
  // The playhead sweeps back and forth over the video at 20 s per second, one step per 16 ms frame (each step
  // leaving the running decoder's reach), until four different pictures have been shown during the drag.
  std::vector<double> shown;
  const auto begin = std::chrono::steady_clock::now();
  const auto deadline = begin + 90s;
  double t = 1.0;
  while (shown.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    t = 1.0 + std::abs(std::fmod(20.0 * s, 36.0) - 18.0);
    if (player_seek(d, t, false, 1.0) && std::ranges::find(shown, d.current->time) == shown.end())
      shown.push_back(d.current->time);
    std::this_thread::sleep_for(16ms);
  }
  ASSERT_GE(shown.size(), 4u);
  // Released at 7.5: the picture ends as the one an exact decoder gives for that time.
  while (
      std::chrono::steady_clock::now() < deadline &&
      !(d.current && d.current->time == 7.5 && d.decoder_start == DecoderStart::Exact && !d.pending_seek)) {
    player_seek(d, 7.5, false, 1.0);
    std::this_thread::sleep_for(16ms);
  }
  ASSERT_TRUE(d.current);
  EXPECT_EQ(d.current->time, 7.5);
  EXPECT_EQ(d.decoder_start, DecoderStart::Exact);
  EXPECT_FALSE(d.pending_seek);
}

}  // namespace
}  // namespace vorlami
