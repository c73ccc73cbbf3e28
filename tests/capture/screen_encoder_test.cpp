#include "capture/screen_encoder.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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
                                             "rawvideo",
                                             "-pix_fmt",
                                             "nv12",
                                             "-s",
                                             "1440x900",
                                             "-framerate",
                                             "30",
                                             "-thread_queue_size",
                                             "64",
                                             "-i",
                                             "pipe:0",
                                             "-fps_mode",
                                             "passthrough",
                                             "-c:v",
                                             "libx264",
                                             "-preset",
                                             "ultrafast",
                                             "-crf",
                                             "20",
                                             "-g",
                                             "60",
                                             "-pix_fmt",
                                             "yuv420p",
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

TEST(ScreenEncoderPlan, SlotsKeepTheirTicksAndALateEncoderGetsFewerPictures) {
  struct Case {
    const char* what;
    std::optional<std::uint64_t> last;
    std::uint64_t taken, tick, backlog;
    FramePlan plan;
  };
  // A second of backlog at 30 fps is allowed.
  for (const Case& c : {
           Case{"the first picture is always taken", std::nullopt, 0, 7, 500, {false, 0, true}},
           Case{"the next tick, ffmpeg keeping up", 7, 7, 8, 2, {false, 0, true}},
           Case{"ticks missed by the capture repeat the last picture", 7, 7, 10, 0, {false, 2, true}},
           Case{"a tick already placed", 7, 7, 7, 0, {true, 0, false}},
           Case{"an earlier tick", 7, 7, 5, 0, {true, 0, false}},
           Case{"exactly as late as allowed", 7, 7, 8, 30, {false, 0, true}},
           Case{"later than allowed, after a new picture", 7, 7, 8, 31, {false, 0, false}},
           Case{"later than allowed, the last picture two ticks old", 7, 6, 8, 31, {false, 0, true}},
           Case{"the repeats before it count", 7, 7, 10, 89, {false, 2, false}},
           Case{"three seconds behind: one picture in three", 9, 7, 10, 89, {false, 0, true}},
           Case{"three seconds behind, the last picture too recent", 9, 8, 10, 89, {false, 0, false}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plan_frame(c.last, c.taken, c.tick, c.backlog, 30), c.plan);
  }
}

TEST(ScreenEncoderPlan, AStarvedEncoderIsThinnedWithShortHoldsAndCatchesUp) {
  // ffmpeg takes nothing for 70 ticks, then two slots per tick. Every tick still gets its slot; beyond a
  // second of backlog pictures are thinned, never held longer than the backlog's length in seconds; once
  // the backlog is short again every picture is taken.
  std::optional<std::uint64_t> last;
  std::uint64_t backlog = 0, taken_tick = 0, slots = 0, longest_hold = 0, max_backlog = 0;
  std::vector<bool> took;
  for (std::uint64_t tick = 0; tick < 200; ++tick) {
    const FramePlan p = plan_frame(last, taken_tick, tick, backlog, 30);
    ASSERT_FALSE(p.skip);
    slots += p.repeats + 1;
    backlog += p.repeats + 1;
    max_backlog = std::max(max_backlog, backlog);
    if (p.take) {
      longest_hold = std::max(longest_hold, tick - taken_tick);
      taken_tick = tick;
    }
    took.push_back(p.take);
    last = tick;
    if (tick >= 70) backlog -= std::min<std::uint64_t>(backlog, 2);
  }
  EXPECT_EQ(slots, 200u);  // one slot per tick: the video keeps its rate and its timing
  EXPECT_EQ(max_backlog, 71u);
  EXPECT_TRUE(std::all_of(took.begin(), took.begin() + 31, [](bool b) { return b; }));
  EXPECT_FALSE(took[31]);
  EXPECT_LE(longest_hold, 3u);  // 71 slots behind: at most one picture in three
  EXPECT_GT(longest_hold, 1u);
  EXPECT_TRUE(std::all_of(took.end() - 50, took.end(), [](bool b) { return b; }));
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
  // The segment starts at the first frame's tick.
  EXPECT_EQ(run.shared->segments[0].start_100ns, 10'000'000);
  auto times = packet_times(dir / "screen_0000.mp4");
  ASSERT_EQ(times.size(), 60u);
  test::expect_constant_rate(test::packet_pts(dir / "screen_0000.mp4"), 30);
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
  const auto luma = test::centre_luma(dir / "screen_0000.mp4", 64, 48);
  ASSERT_EQ(luma.size(), 20u);
  for (std::size_t n = 10; n < 15; ++n) EXPECT_NEAR(luma[n], luma[9], 2) << "frame " << n;
  EXPECT_NE(luma[15], luma[9]);
}

TEST(ScreenEncoder, TicksWithoutAPictureRepeatTheLastOneAndLateFramesAreLeftOut) {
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
  const auto luma = test::centre_luma(dir / "screen_0000.mp4", 64, 48);
  const std::vector<int> expected = {40, 80, 80, 80, 120, 160};
  ASSERT_EQ(luma.size(), expected.size());
  for (std::size_t n = 0; n < luma.size(); ++n) EXPECT_NEAR(luma[n], expected[n], 3) << "frame " << n;
  test::expect_constant_rate(test::packet_pts(dir / "screen_0000.mp4"), 30);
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
  EncoderRun run(dir.path(), 30, EncoderOptions{{}, (dir / "no-such-ffmpeg").string(), false, nullptr});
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
    EncoderRun run(dir.path(), 30, EncoderOptions{{}, c.program.string(), false, nullptr});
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
  EncoderRun run(dir.path(), 30, EncoderOptions{{}, slow.string(), false, nullptr});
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
  test::expect_constant_rate(test::packet_pts(dir / "screen_0000.mp4"), 30);
}

TEST(ScreenEncoder, AKilledEncoderLeavesAPlayableFile) {
  test::TempDir dir;
  const auto out = dir / "screen_0000.mp4";
  Command cmd(ffmpeg_path());
  cmd.add(screen_encoder_args(320, 240, 30, false, out));
  auto enc = spawn_ffmpeg(std::move(cmd));
  ASSERT_TRUE(enc);
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < 75; ++i) {  // 2.5 s: one finished two-second fragment
    auto f = frame(320, 240, static_cast<std::uint8_t>(16 + i));
    ASSERT_EQ(::write(enc->stdin_pipe.get(), f.data.data(), f.data.size()),
              static_cast<ssize_t>(f.data.size()));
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
