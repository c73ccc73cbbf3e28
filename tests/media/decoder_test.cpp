#include "media/decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "i18n/language.hpp"
#include "media_fixtures.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;
using test::Rgb;
using test::TempDir;

constexpr Rgb red{255, 0, 0};
constexpr Rgb blue{0, 0, 255};

std::vector<DecodedFrame> drain(FrameDecoder& d) {
  std::vector<DecodedFrame> out;
  while (auto f = d.frames.recv_timeout(10s)) out.push_back(std::move(*f));
  return out;
}

TEST(FrameDecoderCommand, FilterSeekAndCount) {
  // The seek lands a second early; the fps filter counts from the asked start.
  Command c =
      frame_decoder_command("/v/screen.mp4", 1280, 666, CropRect{0, 40, 1920, 1000}, 48u, 12.3456789, 30.0);
  EXPECT_EQ(c.args, (std::vector<std::string>{
                        "-hide_banner", "-nostdin", "-loglevel", "error", "-ss", "11.3457", "-i",
                        "/v/screen.mp4", "-an", "-vf",
                        "crop=1920:1000:0:40,fps=30.0000:round=up:start_time=0.999979,scale=1280:666:flags="
                        "bicubic+accurate_rnd+full_chroma_int,format=rgba",
                        "-frames:v", "48", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}));

  Command near_zero = frame_decoder_command("/v/a.mp4", 32, 18, std::nullopt, std::nullopt, 0.0005, 2.5);
  EXPECT_EQ(near_zero.args,
            (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error", "-i", "/v/a.mp4",
                                      "-an", "-vf",
                                      "fps=2.5000:round=up:start_time=0.000500,scale=32:18:flags=bicubic+"
                                      "accurate_rnd+full_chroma_int,format=rgba",
                                      "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}));
  // Within a second of the start no seek is needed.
  Command early = frame_decoder_command("/v/a.mp4", 32, 18, std::nullopt, std::nullopt, 0.8, 2.5);
  EXPECT_EQ(std::count(early.args.begin(), early.args.end(), "-ss"), 0);
  EXPECT_NE(early.args[8].find("start_time=0.800000"), std::string::npos) << early.args[8];
}

TEST(FrameDecoder, DecodesFramesAtTheAskedSizeRateAndTimes) {
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  auto d = spawn_frame_decoder(video, 32, 18, std::nullopt, std::nullopt, 0.0, 10.0);
  ASSERT_TRUE(d) << d.error().full();
  auto frames = drain(*d);
  ASSERT_GE(frames.size(), 19u);
  ASSERT_LE(frames.size(), 21u);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(frames[n].rgba.size(), 32u * 18 * 4);
    EXPECT_DOUBLE_EQ(frames[n].time, static_cast<double>(n) / 10.0);
  }
  EXPECT_TRUE(test::near(test::mean_colour(frames[2].rgba), red));
  EXPECT_TRUE(test::near(test::mean_colour(frames[15].rgba), blue));
  EXPECT_EQ(frames[0].rgba[3], 255);  // opaque
}

TEST(FrameDecoder, SeeksAndStampsFromTheRequestedStart) {
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  auto d = spawn_frame_decoder(video, 16, 10, std::nullopt, 3u, 1.2, 5.0);
  ASSERT_TRUE(d);
  auto frames = drain(*d);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_DOUBLE_EQ(frames[0].time, 1.2);
  EXPECT_DOUBLE_EQ(frames[2].time, 1.2 + 2.0 / 5.0);
  EXPECT_TRUE(test::near(test::mean_colour(frames[0].rgba), blue));

  // Below 1 ms no seek happens, but the times still start at the asked value.
  auto tiny = spawn_frame_decoder(video, 16, 10, std::nullopt, 2u, 0.0005, 10.0);
  ASSERT_TRUE(tiny);
  auto first = drain(*tiny);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_DOUBLE_EQ(first[0].time, 0.0005);
  EXPECT_DOUBLE_EQ(first[1].time, 0.1005);
  EXPECT_TRUE(test::near(test::mean_colour(first[0].rgba), red));
}

TEST(FrameDecoder, CropsBeforeScaling) {
  TempDir dir;
  auto video = test::split_colour_video(dir.path());
  for (auto [crop, want] :
       {std::pair{CropRect{0, 0, 80, 90}, red}, std::pair{CropRect{80, 0, 80, 90}, blue}}) {
    auto frame = decode_frame_at(video, 40, 40, crop, 0.5);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 40u * 40 * 4);
    EXPECT_TRUE(test::near(test::mean_colour(*frame), want, 30));
  }
}

TEST(FrameDecoder, SingleFrameGrab) {
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  auto early = decode_frame_at(video, 32, 18, std::nullopt, 0.5);
  auto late = decode_frame_at(video, 32, 18, std::nullopt, 1.5);
  ASSERT_TRUE(early && late);
  EXPECT_TRUE(test::near(test::mean_colour(*early), red));
  EXPECT_TRUE(test::near(test::mean_colour(*late), blue));

  // Past the end and for unreadable files the channel disconnects, so the grab answers without its 5 s wait.
  EXPECT_FALSE(decode_frame_at(video, 32, 18, std::nullopt, 30.0));
  EXPECT_FALSE(decode_frame_at(dir / "missing.mp4", 32, 18, std::nullopt, 0.0));
  for (const auto& [file, start] : {std::pair{video, 30.0}, std::pair{dir / "missing.mp4", 0.0}}) {
    auto d = spawn_frame_decoder(file, 32, 18, std::nullopt, 1u, start, 10.0);
    ASSERT_TRUE(d);
    auto r = d->frames.recv_timeout(120s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ChannelStatus::Disconnected);
  }
}

TEST(FrameDecoder, StartErrors) {
  set_ui_language(2);
  TempDir dir;
  auto empty = spawn_frame_decoder(dir / "a.mp4", 0, 18, std::nullopt, std::nullopt, 0.0, 10.0);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "The video decoder couldn't start.");

  test::NoPrograms none(dir / "empty");
  auto missing = spawn_frame_decoder(dir / "a.mp4", 32, 18, std::nullopt, std::nullopt, 0.0, 10.0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Couldn't start the video module (ffmpeg).");
  EXPECT_FALSE(decode_frame_at(dir / "a.mp4", 32, 18, std::nullopt, 0.0));
}

// A full channel blocks the reader and, through the pipe, ffmpeg; dropping the decoder must still end both.
TEST(FrameDecoder, DroppingADecoderWithAFullChannelEndsItsChildAndReader) {
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  const std::size_t threads_before = test::thread_count();
  pid_t pid = -1;
  {
    auto d = spawn_frame_decoder(video, 160, 90, std::nullopt, std::nullopt, 0.0, 60.0);
    ASSERT_TRUE(d);
    pid = d->child.pid();
    ASSERT_TRUE(test::eventually([&] { return d->frames.size() == frame_decoder_capacity; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(d->frames.size(), frame_decoder_capacity);  // no more than six wait
    EXPECT_TRUE(test::in_process_table(pid));
  }
  EXPECT_FALSE(test::in_process_table(pid));
  EXPECT_TRUE(test::eventually([&] { return test::thread_count() <= threads_before; }));
}

TEST(TimelineThumbnails, RateAndSize) {
  EXPECT_DOUBLE_EQ(timeline_thumbnail_rate(0.5), 4.0);
  EXPECT_DOUBLE_EQ(timeline_thumbnail_rate(10.0), 4.0);
  EXPECT_DOUBLE_EQ(timeline_thumbnail_rate(100.0), 0.4);
  EXPECT_DOUBLE_EQ(timeline_thumbnail_rate(2000.0), 0.02);
  EXPECT_DOUBLE_EQ(timeline_thumbnail_rate(10000.0), 0.02);

  EXPECT_EQ(timeline_thumbnail_size(1920, 1080), (VideoSize{96, 54}));
  EXPECT_EQ(timeline_thumbnail_size(1080, 1920), (VideoSize{30, 54}));
  EXPECT_EQ(timeline_thumbnail_size(17, 100), (VideoSize{8, 54}));
  EXPECT_EQ(timeline_thumbnail_size(0, 0), (VideoSize{54, 54}));
  EXPECT_EQ(timeline_thumbnail_size(1, 1000), (VideoSize{2, 54}));

  EXPECT_EQ(even_side(7.9f), 6u);
  EXPECT_EQ(even_side(1.0f), 2u);
  EXPECT_EQ(even_side(-3.0f), 2u);
}

TEST(TimelineThumbnails, SendsThumbnailsWithRecordingTimes) {
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  auto [tx, rx] = channel_unbounded<TimelineThumbnail>();
  timeline_thumbnails_thread(video, 2.0, 3.0, std::nullopt, 32, 18, std::move(tx));
  std::vector<TimelineThumbnail> thumbs;
  while (auto t = rx.try_recv()) thumbs.push_back(std::move(*t));
  ASSERT_GE(thumbs.size(), 7u);
  ASSERT_LE(thumbs.size(), 9u);  // 4 per second over 2 s
  for (std::size_t n = 0; n < thumbs.size(); ++n) {
    EXPECT_DOUBLE_EQ(thumbs[n].time, 3.0 + static_cast<double>(n) * 0.25);
    EXPECT_EQ(thumbs[n].width, 32u);
    EXPECT_EQ(thumbs[n].height, 18u);
    EXPECT_EQ(thumbs[n].rgba.size(), 32u * 18 * 4);
  }
  EXPECT_TRUE(test::near(test::mean_colour(thumbs.front().rgba), red));
  EXPECT_TRUE(test::near(test::mean_colour(thumbs.back().rgba), blue));
}

TEST(TimelineThumbnails, AtMost48AndStopsWhenTheEditorIsGone) {
  TempDir dir;
  auto video = dir / "long.mp4";
  test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=32x18:r=2:d=20", "-c:v", "libx264", "-pix_fmt",
                    "yuv420p", video.string()});
  {
    auto [tx, rx] = channel_unbounded<TimelineThumbnail>();
    timeline_thumbnails_thread(video, 1.0, 0.0, std::nullopt, 16, 10,
                               std::move(tx));  // 4 per second: 80 > 48
    EXPECT_EQ(rx.size(), 48u);
  }
  {
    auto [tx, rx] = channel_bounded<TimelineThumbnail>(1);
    rx.reset();
    const auto t0 = std::chrono::steady_clock::now();
    timeline_thumbnails_thread(video, 1.0, 0.0, std::nullopt, 16, 10, std::move(tx));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  }
}

}  // namespace
}  // namespace vorlami
