#include "capture/screen_encoder.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "capture/capture_fixtures.hpp"
#include "media/ffmpeg.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

TEST(ScreenEncoderArgs, BitRatesAndKeyFrameInterval) {
  struct Case {
    std::uint32_t w, h;
    int f;
    std::int64_t bits;
  };
  for (const Case& c : {Case{1920, 1080, 60, 13'685'760}, Case{1280, 720, 30, 8'000'000},
                        Case{3840, 2160, 60, 54'743'040}, Case{3840, 2400, 60, 60'000'000}}) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(screen_bit_rate(c.w, c.h, c.f), c.bits);
  }
  auto vt = screen_encoder_args(1920, 1080, 60, true, "/s/screen_0000.mp4");
  auto at = [&](const std::vector<std::string>& a, const std::string& key) {
    auto it = std::find(a.begin(), a.end(), key);
    return it == a.end() || it + 1 == a.end() ? std::string() : *(it + 1);
  };
  EXPECT_EQ(at(vt, "-c:v"), "h264_videotoolbox");
  EXPECT_EQ(at(vt, "-b:v"), "13685760");
  EXPECT_EQ(at(vt, "-g"), "120");
}

TEST(ScreenEncoderArgs, SoftwareLineAtTheCaptureRateWithFlushedFragments) {
  const std::vector<std::string> expected = {"-hide_banner",
                                             "-loglevel",
                                             "error",
                                             "-f",
                                             "matroska",
                                             "-thread_queue_size",
                                             "64",
                                             "-i",
                                             "pipe:0",
                                             "-fps_mode",
                                             "passthrough",
                                             "-enc_time_base:v",
                                             "1/30",
                                             "-c:v",
                                             "libx264",
                                             "-preset",
                                             "ultrafast",
                                             "-crf",
                                             "20",
                                             "-g",
                                             "60",
                                             "-pix_fmt",
                                             "nv12",
                                             "-colorspace",
                                             "bt709",
                                             "-color_primaries",
                                             "bt709",
                                             "-color_trc",
                                             "bt709",
                                             "-movflags",
                                             "+frag_keyframe+empty_moov+default_base_moof",
                                             "-flush_packets",
                                             "1",
                                             "-y",
                                             "/s/screen_0000.mp4"};
  EXPECT_EQ(screen_encoder_args(1440, 900, 30, false, "/s/screen_0000.mp4"), expected);
}

TEST(ScreenEncoderQueue, WhatWaitsForFfmpegSpansAtMostItsBound) {
  struct Case {
    const char* what;
    std::deque<WaitingPicture> waiting;
    std::optional<WaitingPicture> writing;
    std::uint64_t tick;
    std::size_t bytes, max_bytes;
    bool keep_first;
    std::size_t left_out;
  };
  const std::size_t big = std::numeric_limits<std::size_t>::max() / 4;
  const std::optional<WaitingPicture> none;
  // At most 25 slots (30 fps) from the oldest picture still to reach ffmpeg to the new one's slot.
  for (const Case& c : {
           Case{"nothing waits", {}, none, 500, 10, big, false, 0},
           Case{"the first picture waits alone", {}, none, 0, 10, big, true, 0},
           Case{"a few pictures, one per tick", {{7, 10}, {8, 10}, {9, 10}}, none, 10, 10, big, false, 0},
           Case{"exactly 25 slots", {{6, 10}, {20, 10}}, none, 30, 10, big, false, 0},
           Case{"26 slots: the oldest goes", {{5, 10}, {20, 10}}, none, 30, 10, big, false, 1},
           // The ticks between pictures count as much as pictures: they are video time too.
           Case{"repeats count: two pictures a second apart",
                {{0, 10}, {30, 10}},
                none,
                31,
                10,
                big,
                false,
                1},
           Case{"after a stall, everything from before it goes",
                {{40, 10}, {41, 10}, {42, 10}},
                none,
                102,
                10,
                big,
                false,
                3},
           Case{"after a stall, the video's first picture stays",
                {{40, 10}, {41, 10}, {42, 10}},
                none,
                102,
                10,
                big,
                true,
                2},
           Case{"the first picture stays however old; everything after it goes",
                {{0, 10}, {10, 10}, {28, 10}},
                none,
                40,
                10,
                big,
                true,
                2},
           Case{"the first picture within the bound keeps the others",
                {{0, 10}, {10, 10}},
                none,
                20,
                10,
                big,
                true,
                0},
           // The picture being written is still to reach ffmpeg: a kill takes it too.
           Case{"the picture being written within the bound",
                {{8, 10}, {9, 10}},
                WaitingPicture{6, 10},
                30,
                10,
                big,
                false,
                0},
           Case{"the picture being written, 26 slots back: every waiting one goes",
                {{8, 10}, {9, 10}},
                WaitingPicture{5, 10},
                30,
                10,
                big,
                false,
                2},
           Case{"ffmpeg starting or starved holds its first picture: only the new one waits",
                {{30, 10}, {31, 10}, {32, 10}},
                WaitingPicture{0, 10},
                33,
                10,
                big,
                false,
                3},
           Case{"the picture being written holds bytes too",
                {{8, 10}, {9, 10}},
                WaitingPicture{7, 10},
                10,
                10,
                35,
                false,
                1},
           Case{"the bytes bound too", {{7, 10}, {8, 10}, {9, 10}}, none, 10, 10, 25, false, 2},
           Case{"the new picture always joins", {{7, 10}}, none, 8, 100, 25, false, 1},
           Case{"a tick before a waiting one (never queued)", {{9, 10}}, none, 8, 10, big, false, 1},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pictures_to_leave_out(c.waiting, c.writing, c.tick, c.bytes, 25, c.max_bytes, c.keep_first),
              c.left_out);
  }
  // A second less the capture's four and the frame being grabbed.
  EXPECT_EQ(waiting_slots_limit(30), 25u);
  EXPECT_EQ(waiting_slots_limit(60), 55u);
  EXPECT_EQ(waiting_slots_limit(24), 19u);
}

TEST(ScreenEncoderQueue, AStarvedEncoderNeverHoldsMoreThanASecond) {
  // ffmpeg starts late: it takes the first picture's bytes only after 100 ticks; then each picture takes it
  // 4 ticks to read, then it reads three per tick. A kill loses the slots from the last picture ffmpeg has
  // whole to now: once it reads again, never more than the bound and one picture's writing time.
  std::deque<WaitingPicture> waiting;
  std::optional<WaitingPicture> writing;
  std::uint64_t left_out = 0, writing_for = 0, worst_loss = 0;
  std::optional<std::uint64_t> last_whole;
  bool first_taken = false;
  for (std::uint64_t tick = 0; tick < 400; ++tick) {
    const std::size_t n = pictures_to_leave_out(waiting, writing, tick, 1, 25, 1000, !first_taken);
    const std::size_t from = first_taken ? 0 : 1;
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(from),
                  waiting.begin() + static_cast<std::ptrdiff_t>(from + n));
    left_out += n;
    waiting.push_back({tick, 1});
    // What waits spans the bound from the picture being written, or only the new picture waits.
    if (writing && tick - writing->tick + 1 > 25) {
      EXPECT_EQ(waiting.size(), 1u) << tick;
    } else if (first_taken) {
      EXPECT_LE(tick - (writing ? writing->tick : waiting.front().tick) + 1, 25u) << tick;
    }
    const std::uint64_t ticks_per_picture = tick < 100 ? 1000 : tick < 300 ? 4 : 0;
    for (int taken = 0; taken < 3; ++taken) {
      if (!writing) {
        if (waiting.empty()) break;
        writing = waiting.front();
        waiting.pop_front();
        first_taken = true;
        writing_for = 0;
      }
      if (ticks_per_picture > 0 && ++writing_for < ticks_per_picture) break;
      last_whole = writing->tick;
      writing.reset();
      if (ticks_per_picture > 0) break;
    }
    if (tick >= 110 && last_whole) worst_loss = std::max(worst_loss, tick + 1 - *last_whole);
  }
  EXPECT_LE(worst_loss, 25u + 4u);
  EXPECT_GT(left_out, 100u);
  EXPECT_TRUE(waiting.empty());  // caught up
}

TEST(ScreenEncoderQueue, SlotTimes) {
  EXPECT_EQ(slot_time_100ns(7, 7, 30), 0);
  EXPECT_EQ(slot_time_100ns(7, 8, 30), 333'333);
  EXPECT_EQ(slot_time_100ns(7, 37, 30), 10'000'000);
  EXPECT_EQ(slot_time_100ns(0, 3, 60), 500'000);
  EXPECT_EQ(slot_time_100ns(0, 24 * 3600 * 60, 60), std::int64_t{24} * 3600 * 10'000'000);
}

TEST(DurationSpreadTest, PercentilesFromItsBuckets) {
  DurationSpread d;
  EXPECT_EQ(d.percentile_ms(0.99), 0.0);
  for (int i = 1; i <= 98; ++i) d.add(std::chrono::microseconds(150));  // 0.1..0.2 ms
  d.add(40ms);
  d.add(5s);
  EXPECT_EQ(d.count(), 100u);
  EXPECT_NEAR(d.percentile_ms(0.5), 0.2, 1e-9);
  EXPECT_NEAR(d.percentile_ms(0.99), 41.0, 1e-9);
  EXPECT_NEAR(d.percentile_ms(1.0), 5000.0, 1e-9);
  EXPECT_NEAR(d.max_ms(), 5000.0, 1e-9);
}

capture_frame::Nv12 frame(std::size_t w, std::size_t h, std::uint8_t luma, FrameStamp stamp = {}) {
  capture_frame::Nv12 f{w, h, std::vector<std::uint8_t>(w * h * 3 / 2, 128), stamp};
  std::fill_n(f.data.begin(), w * h, luma);
  return f;
}

struct EncoderRun {
  Sender<CaptureFrame> tx;
  std::shared_ptr<SharedCaptureState> shared = std::make_shared<SharedCaptureState>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread;

  EncoderRun(const std::filesystem::path& folder, int rate, EncoderOptions options = {}) : tick_rate(rate) {
    auto [s, r] = channel_bounded<CaptureFrame>(4);
    tx = std::move(s);
    thread =
        std::jthread(screen_encoder_thread, std::move(r), folder, shared, stop, rate, std::move(options));
  }
  // The capture's next tick and its time, 1/rate apart from a start of 1 s on the process clock.
  std::uint64_t tick = 0;
  int tick_rate;
  FrameStamp next_stamp() {
    FrameStamp st{tick, 10'000'000 + static_cast<std::int64_t>(tick) * 10'000'000 / tick_rate};
    ++tick;
    return st;
  }
  // Sends frames at the given rate, each at the next tick, as the capture does.
  void feed(std::size_t w, std::size_t h, int count, int rate) {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      (void)tx.send(frame(w, h, static_cast<std::uint8_t>(16 + (i * 7) % 200), next_stamp()));
      next += std::chrono::microseconds(1'000'000 / rate);
      std::this_thread::sleep_until(next);
    }
  }
  void finish() {
    stop->store(true);
    tx.reset();
    thread.join();
  }
};

// Another ffmpeg program (empty: the usual one), and the encoder's timings.
EncoderOptions encoder_options(std::string program, std::shared_ptr<EncoderStats> stats = nullptr) {
  EncoderOptions o;
  o.program = std::move(program);
  o.stats = std::move(stats);
  return o;
}

// Packet times of the first video stream, in seconds.
std::vector<double> packet_times(const std::filesystem::path& file) {
  auto r =
      run_capture(std::move(Command("ffprobe").add({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "packet=pts_time", "-of", "csv=p=0", file.string()})));
  std::vector<double> out;
  if (!r) return out;
  std::istringstream in(r->out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(std::stod(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScreenEncoder, EncodesPacedFramesWithTimesThatFollowTheClock) {
  test::TempDir dir;
  EncoderRun run(dir.path(), 30);
  run.feed(320, 240, 60, 30);
  // The segment list is written as soon as ffmpeg runs, before the video is finished.
  EXPECT_TRUE(std::filesystem::exists(dir / "segments.json"));
  run.finish();
  {
    std::lock_guard lock(run.shared->mutex);
    EXPECT_FALSE(run.shared->error) << *run.shared->error;
    ASSERT_EQ(run.shared->segments.size(), 1u);
    EXPECT_EQ(run.shared->segments[0].file, "screen_0000.mp4");
    EXPECT_EQ(run.shared->segments[0].size, (std::array<std::uint32_t, 2>{320, 240}));
    EXPECT_GT(run.shared->segments[0].start_100ns, 0);
  }
  EXPECT_EQ(probe_video_size(dir / "screen_0000.mp4"), (VideoSize{320, 240}));
  // Taken as NV12 by the encoder, the video is the usual planar 4:2:0 for whoever decodes it.
  auto format = run_capture(std::move(
      Command("ffprobe").add({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt",
                              "-of", "csv=p=0", (dir / "screen_0000.mp4").string()})));
  ASSERT_TRUE(format);
  EXPECT_EQ(format->out, "yuv420p\n");
  // The segment starts at the first frame's tick.
  EXPECT_EQ(run.shared->segments[0].start_100ns, 10'000'000);
  auto times = packet_times(dir / "screen_0000.mp4");
  ASSERT_EQ(times.size(), 60u);
  const auto ticks = test::frame_ticks(test::packet_pts(dir / "screen_0000.mp4"), 30);
  ASSERT_EQ(ticks.size(), 60u);
  EXPECT_EQ(ticks.back(), 59);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << "packet " << i;
  // The raw input runs at the capture rate (ffmpeg's default 1/25 s input gave the track a 1/12800 time
  // scale and bunched packets at 40 ms).
  auto scale = run_capture(std::move(
      Command("ffprobe").add({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=time_base",
                              "-of", "csv=p=0", (dir / "screen_0000.mp4").string()})));
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->out, "1/15360\n");
}

TEST(ScreenEncoder, KeepsTheFirstFramesSize) {
  test::TempDir dir;
  EncoderRun run(dir.path(), 30);
  run.feed(64, 48, 10, 30);
  run.feed(66, 48, 5, 30);  // a resized window: dropped without an error
  run.feed(64, 48, 5, 30);
  run.finish();
  EXPECT_FALSE(run.shared->error);
  // The five ticks of the other size keep their places, showing the last picture of the right size.
  const auto luma = test::per_tick(test::centre_luma(dir / "screen_0000.mp4", 64, 48),
                                   test::frame_ticks(test::packet_pts(dir / "screen_0000.mp4"), 30));
  ASSERT_EQ(luma.size(), 20u);
  for (std::size_t n = 10; n < 15; ++n) EXPECT_NEAR(luma[n], luma[9], 2) << "frame " << n;
  EXPECT_NE(luma[15], luma[9]);
}

TEST(ScreenEncoder, TicksWithoutAPictureHoldTheLastOneAndLateFramesAreLeftOut) {
  test::TempDir dir;
  EncoderRun run(dir.path(), 30);
  auto send = [&](std::uint64_t tick, std::uint8_t luma) {
    run.tick = tick;
    (void)run.tx.send(frame(64, 48, luma, run.next_stamp()));
  };
  // Ticks 3 and 4 were skipped by the capture (a grab overran, or the queue was full); a frame of an
  // earlier tick cannot take a place already given.
  send(2, 40);
  send(3, 80);
  send(6, 120);
  send(5, 200);
  send(7, 160);
  run.finish();
  ASSERT_FALSE(run.shared->error);
  ASSERT_EQ(run.shared->segments.size(), 1u);
  EXPECT_EQ(run.shared->segments[0].start_100ns, 10'000'000 + 2 * 10'000'000 / 30);
  // Only the pictures themselves are encoded, each at its own tick: a busy capture costs the encoder nothing.
  const auto ticks = test::frame_ticks(test::packet_pts(dir / "screen_0000.mp4"), 30);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 1, 4, 5}));
  const auto luma = test::per_tick(test::centre_luma(dir / "screen_0000.mp4", 64, 48), ticks);
  const std::vector<int> expected = {40, 80, 80, 80, 120, 160};
  ASSERT_EQ(luma.size(), expected.size());
  for (std::size_t n = 0; n < luma.size(); ++n) EXPECT_NEAR(luma[n], expected[n], 3) << "tick " << n;
  // The last picture lasts its own tick, so the video is as long as the ticks it covers.
  const auto duration = probe_duration(dir / "screen_0000.mp4");
  ASSERT_TRUE(duration);
  EXPECT_NEAR(*duration, 6.0 / 30, 0.002);
}

TEST(ScreenEncoder, AStopBeforeAnyFrameLeavesNoVideo) {
  test::TempDir dir;
  EncoderRun run(dir.path(), 30);
  const auto t = std::chrono::steady_clock::now();
  run.stop->store(true);
  run.thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t, 400ms);
  EXPECT_FALSE(std::filesystem::exists(dir / "screen_0000.mp4"));
  EXPECT_TRUE(run.shared->segments.empty());
  EXPECT_FALSE(run.shared->error);
}

TEST(ScreenEncoder, MissingFfmpegIsReported) {
  test::UiLanguage en(true);
  test::TempDir dir;
  EncoderRun run(dir.path(), 30, encoder_options((dir / "no-such-ffmpeg").string()));
  run.feed(64, 48, 1, 30);
  run.finish();
  ASSERT_TRUE(run.shared->error);
  EXPECT_TRUE(run.shared->error->starts_with("Video encoder unavailable: ")) << *run.shared->error;
  EXPECT_TRUE(run.shared->segments.empty());
}

TEST(ScreenEncoder, AnEncoderThatDiesGivesItsOwnWordsOrTheFixedText) {
  test::UiLanguage en(true);
  test::TempDir dir;
  const auto talker = dir / "talker.sh";
  test::write_text(talker, "#!/bin/sh\necho '  boom  ' >&2\nexit 1\n");
  const auto mute = dir / "mute.sh";
  test::write_text(mute, "#!/bin/sh\nexec 0<&-\nexec 2>&-\nsleep 5\n");
  std::filesystem::permissions(talker, std::filesystem::perms::owner_all);
  std::filesystem::permissions(mute, std::filesystem::perms::owner_all);
  struct Case {
    std::filesystem::path program;
    std::string error;
  };
  for (const Case& c : {Case{talker, "boom"}, Case{mute, "boom"}}) {
    EncoderRun run(dir.path(), 30, encoder_options(c.program.string()));
    run.feed(64, 48, 40, 200);  // until the pipe refuses a frame
    run.finish();
    ASSERT_TRUE(run.shared->error);
    if (c.program == talker) {
      EXPECT_EQ(*run.shared->error, "boom");
    } else {
      // It closed its error output too, and said nothing.
      EXPECT_EQ(*run.shared->error, "The video encoder stopped.");
    }
  }
}

TEST(ScreenEncoder, FramesQueuedWhileTheEncoderStartsKeepTheirTicks) {
  test::TempDir dir;
  // An encoder that takes half a second to start reading, as ffmpeg does on a busy machine.
  const auto slow = dir / "slow.sh";
  test::write_text(slow, fmt::format("#!/bin/sh\nsleep 0.5\nexec '{}' \"$@\"\n", ffmpeg_path()));
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  EncoderRun run(dir.path(), 30, encoder_options(slow.string()));
  run.feed(320, 240, 30, 30);  // a frame is larger than the pipe: the first waits for the reader
  run.finish();
  ASSERT_FALSE(run.shared->error) << *run.shared->error;
  ASSERT_EQ(run.shared->segments.size(), 1u);
  EXPECT_EQ(run.shared->segments[0].start_100ns, 10'000'000);
  // Not one frame was lost to the capture's short queue while ffmpeg started: each shows its own picture.
  const auto luma = test::centre_luma(dir / "screen_0000.mp4", 320, 240);
  ASSERT_EQ(luma.size(), 30u);
  for (std::size_t n = 0; n < luma.size(); ++n)
    EXPECT_NEAR(luma[n], static_cast<int>(16 + (n * 7) % 200), 3) << "frame " << n;
  const auto ticks = test::frame_ticks(test::packet_pts(dir / "screen_0000.mp4"), 30);
  ASSERT_EQ(ticks.size(), 30u);
  EXPECT_EQ(ticks.back(), 29);
}

TEST(ScreenEncoder, AfterAStallThePictureTakesItsOwnTickAndEveryOneAfterIt) {
  test::TempDir dir;
  auto stats = std::make_shared<EncoderStats>();
  EncoderRun run(dir.path(), 30, encoder_options({}, stats));
  auto luma_of = [](std::uint64_t tick) { return static_cast<int>(16 + (tick * 7) % 200); };
  auto send = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t t = from; t < to; ++t) {
      run.tick = t;
      (void)run.tx.send(frame(640, 480, static_cast<std::uint8_t>(luma_of(t)), run.next_stamp()));
    }
  };
  send(0, 10);
  // Everything before the stall has gone into ffmpeg's input, as on a machine that keeps up.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (stats->written.count() < 10 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  // The whole process stopped for two seconds: the capture goes on at the tick of its own moment.
  send(70, 100);
  run.finish();
  ASSERT_FALSE(run.shared->error) << *run.shared->error;
  const auto ticks = test::frame_ticks(test::packet_pts(dir / "screen_0000.mp4"), 30);
  EXPECT_EQ(ticks.size(), 40u);
  const auto luma = test::per_tick(test::centre_luma(dir / "screen_0000.mp4", 640, 480), ticks);
  ASSERT_EQ(luma.size(), 100u);
  EXPECT_EQ(stats->late_pictures, 0u);
  for (std::size_t n = 0; n < luma.size(); ++n)
    EXPECT_NEAR(luma[n], luma_of(n < 10 ? n : n < 70 ? 9 : n), 3) << "tick " << n;
}

TEST(ScreenEncoder, AStarvedEncoderLeavesOutTheOldestWaitingPicturesAndNothingGoesLate) {
  test::TempDir dir;
  // ffmpeg starts reading only after 1.5 s, as on a starved machine, while the capture goes on.
  const auto slow = dir / "slow.sh";
  test::write_text(slow, fmt::format("#!/bin/sh\nsleep 1.5\nexec '{}' \"$@\"\n", ffmpeg_path()));
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  auto stats = std::make_shared<EncoderStats>();
  EncoderRun run(dir.path(), 30, encoder_options(slow.string(), stats));
  auto luma_of = [](std::uint64_t tick) { return static_cast<int>(16 + (tick * 7) % 200); };
  auto next = std::chrono::steady_clock::now();
  for (std::uint64_t t = 0; t < 90; ++t) {
    run.tick = t;
    (void)run.tx.send(frame(640, 480, static_cast<std::uint8_t>(luma_of(t)), run.next_stamp()));
    next += std::chrono::microseconds(33'333);
    std::this_thread::sleep_until(next);
  }
  run.finish();
  ASSERT_FALSE(run.shared->error) << *run.shared->error;
  const auto luma = test::per_tick(test::centre_luma(dir / "screen_0000.mp4", 640, 480),
                                   test::frame_ticks(test::packet_pts(dir / "screen_0000.mp4"), 30));
  ASSERT_EQ(luma.size(), 90u);
  // Every tick shows its own picture or an earlier one, never a later one; the first and the last are their
  // own.
  for (std::size_t n = 0; n < luma.size(); ++n) {
    bool earlier = false;
    for (std::uint64_t t = 0; t <= n && !earlier; ++t) earlier = std::abs(luma[n] - luma_of(t)) <= 3;
    EXPECT_TRUE(earlier) << "tick " << n << " luma " << luma[n];
  }
  EXPECT_NEAR(luma.front(), luma_of(0), 3);
  EXPECT_NEAR(luma.back(), luma_of(89), 3);
  // Pictures were left out while ffmpeg did not read, and what waited behind the picture being written never
  // spanned more than the bound (the spread's buckets are a millisecond wide).
  EXPECT_GT(stats->late_pictures, 0u);
  EXPECT_LE(stats->backlog.max_ms(), 25 * 1000.0 / 30 + 1.0);
}

TEST(ScreenEncoder, AKilledEncoderLeavesAPlayableFile) {
  test::TempDir dir;
  const auto out = dir / "screen_0000.mp4";
  Command cmd(ffmpeg_path());
  cmd.add(screen_encoder_args(320, 240, 30, false, out));
  auto enc = spawn_ffmpeg(std::move(cmd));
  ASSERT_TRUE(enc);
  auto put = [&](const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(enc->stdin_pipe.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  put(nv12_stream_header(320, 240, 30));
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < 75; ++i) {  // 2.5 s: one finished two-second fragment
    auto f = frame(320, 240, static_cast<std::uint8_t>(16 + i));
    put(nv12_picture_header(slot_time_100ns(0, static_cast<std::uint64_t>(i), 30), f.data.size()));
    put(f.data);
    next += std::chrono::microseconds(33'333);
    std::this_thread::sleep_until(next);
  }
  // The finished fragment reaches the file while the encoder runs (a loaded machine only delays it); without
  // "-flush_packets 1" the file held nothing but its first 28 bytes until the encoder ended.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (packet_times(out).size() < 60u && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(100ms);
  ::kill(enc->child.pid(), SIGKILL);
  (void)enc->child.wait();
  EXPECT_GE(packet_times(out).size(), 60u);
}

}  // namespace
}  // namespace vorlami
