#include "media/decoder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include "i18n/language.hpp"
#include "media/encoder.hpp"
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

// Pictures made ahead of need (the scrub strip, the timeline thumbnails) decode on one thread at background
// priority; the preview's own decoders keep the normal priority and ffmpeg's threads.
TEST(FrameDecoderCommand, ABackgroundDecoderRunsOnOneThreadAtBackgroundPriority) {
  const Command background = frame_decoder_command("/v/a.mp4", 32, 18, std::nullopt, std::nullopt, 0.0, 2.5,
                                                   "rgba", DecoderStart::Keyframes, ChildPriority::Batch);
  EXPECT_EQ(background.priority, ChildPriority::Batch);
  // Each keyframe passes once, with no fps filter, and showinfo's report of its time is let through.
  EXPECT_EQ(background.args,
            (std::vector<std::string>{"-hide_banner",
                                      "-nostdin",
                                      "-loglevel",
                                      "info",
                                      "-nostats",
                                      "-threads",
                                      "1",
                                      "-skip_frame",
                                      "nokey",
                                      "-i",
                                      "/v/a.mp4",
                                      "-an",
                                      "-vf",
                                      "scale=32:18:flags=bicubic+accurate_rnd+full_chroma_int,showinfo,"
                                      "format=rgba",
                                      "-fps_mode",
                                      "passthrough",
                                      "-f",
                                      "rawvideo",
                                      "-pix_fmt",
                                      "rgba",
                                      "pipe:1"}));
  // A keyframe read at our priority (the scrub strip) decodes on one thread too, and seeks to its start
  // itself (its frames carry their own times).
  const Command strip = frame_decoder_command("/v/a.mp4", 32, 18, std::nullopt, std::nullopt, 12.5, 2.5,
                                              "rgba", DecoderStart::Keyframes);
  EXPECT_EQ(strip.priority, ChildPriority::Normal);
  EXPECT_EQ(std::vector<std::string>(strip.args.begin() + 5, strip.args.begin() + 11),
            (std::vector<std::string>{"-threads", "1", "-skip_frame", "nokey", "-ss", "12.5000"}));
  const Command preview = frame_decoder_command("/v/a.mp4", 32, 18, std::nullopt, std::nullopt, 0.0, 2.5,
                                                "rgba", DecoderStart::Fast);
  EXPECT_EQ(preview.priority, ChildPriority::Normal);
  EXPECT_EQ(std::count(preview.args.begin(), preview.args.end(), "-threads"), 0);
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

// The preview's decoder starts its ffmpeg on its reader thread: the same frames as a decoder started at once,
// a start that fails reported once its frames end, and a decoder dropped before or after its child started
// leaves neither a process nor a thread behind.
TEST(LateStartedDecoder, SameFramesAndEndsAsOneStartedAtOnce) {
  set_ui_language(2);
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  const std::size_t threads_before = test::thread_count();

  auto d = start_preview_frame_decoder(video, 32, 18, std::nullopt, 1.0, 10.0);
  ASSERT_TRUE(d) << d.error().full();
  const auto frames = drain(*d);
  ASSERT_GE(frames.size(), 9u);
  EXPECT_DOUBLE_EQ(frames[0].time, 1.0);
  EXPECT_DOUBLE_EQ(frames[3].time, 1.3);
  EXPECT_TRUE(test::near(test::mean_colour(frames[0].rgba), blue));
  EXPECT_TRUE(frame_decoder_end(*d));

  test::write_text(dir / "text.mp4", "not a video");
  auto unreadable = start_preview_frame_decoder(dir / "text.mp4", 32, 18, std::nullopt, 0.0, 10.0);
  ASSERT_TRUE(unreadable);
  EXPECT_TRUE(drain(*unreadable).empty());
  EXPECT_FALSE(frame_decoder_end(*unreadable));
  {
    test::NoPrograms none(dir / "empty");
    auto missing = start_preview_frame_decoder(video, 32, 18, std::nullopt, 0.0, 10.0);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(drain(*missing).empty());
    const auto end = frame_decoder_end(*missing);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().message(), "Couldn't start the video module (ffmpeg).");
  }

  for (const bool at_once : {true, false}) {
    {
      auto dropped = start_preview_frame_decoder(video, 32, 18, std::nullopt, 0.0, 60.0);
      ASSERT_TRUE(dropped);
      if (!at_once) {
        ASSERT_TRUE(test::eventually([&] { return dropped->frames.size() > 0; }));
      }
    }
    // Every child was waited for: none is left, running or a zombie.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << at_once;
    EXPECT_TRUE(test::eventually([&] { return test::thread_count() <= threads_before; })) << at_once;
  }
}

// --- Which source frame each decoded frame shows

// A 320 x 32 source whose frames carry their own number in binary: bit b is the 20-pixel column b, white
// for 1.
constexpr std::uint32_t coded_w = 320, coded_h = 32;
const char* const frame_number_picture =
    "color=c=black:s=320x32:r=30:d=6,format=gray,geq=lum='if(mod(floor(N/pow(2,floor(X/20))),2),235,16)'";

int frame_number(std::span<const std::uint8_t> rgba) {
  int n = 0;
  for (int b = 0; b < 16; ++b) {
    if (rgba[(16 * coded_w + static_cast<std::uint32_t>(b) * 20 + 10) * 4] > 128) n |= 1 << b;
  }
  return n;
}

// Each frame of the file: its time from the file's start and its number, read by ffprobe and a plain decode
// (the ground truth the decoder is checked against).
std::vector<std::pair<double, int>> frames_of(const std::filesystem::path& file) {
  auto times = run_capture(std::move(
      Command("ffprobe")
          .add({"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0"})
          .arg(file.string())));
  auto start =
      run_capture(std::move(Command("ffprobe")
                                .add({"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0"})
                                .arg(file.string())));
  auto pictures = run_capture(
      std::move(Command("ffmpeg")
                    .add({"-v", "error", "-i"})
                    .arg(file.string())
                    .add({"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"})));
  std::vector<std::pair<double, int>> out;
  if (!times || !start || !pictures) return out;
  const double first = std::stod(start->out);
  std::istringstream in(times->out);
  const std::size_t bytes = std::size_t{coded_w} * coded_h * 4;
  std::size_t k = 0;
  for (std::string line; std::getline(in, line) && (k + 1) * bytes <= pictures->out.size();) {
    line = line.substr(0, line.find(','));  // side data may follow the time
    if (line.empty()) continue;
    const auto* p = reinterpret_cast<const std::uint8_t*>(pictures->out.data() + k * bytes);
    out.emplace_back(std::stod(line) - first, frame_number({p, bytes}));
    ++k;
  }
  return out;
}

// The ffmpeg arguments (before the pixel format and the output) of two files of frame_number_picture: a
// constant-rate file with B-frames whose first time stamp is 0.7 s, and a variable-rate fragmented file like
// the recorder's (uneven times, dropped frames).
std::vector<std::pair<std::string, std::vector<std::string>>> frame_number_files() {
  const std::string picture = frame_number_picture;
  return {
      {"bframes.mp4",
       {"-f", "lavfi", "-i", picture, "-c:v", "libx264", "-preset", "medium", "-bf", "3", "-crf", "5",
        "-output_ts_offset", "0.7"}},
      {"variable.mp4",
       {"-f", "lavfi", "-i", picture + ",setpts='(N+0.3*sin(N*1.7))/30/TB',select='not(eq(mod(n\\,11)\\,5))'",
        "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "5", "-movflags",
        "+frag_keyframe+empty_moov+default_base_moof"}},
  };
}

// Output frame i of a piece from `start` at `rate` (source seconds per output second, 30 output frames per
// second) must show the last source frame whose time is at or before start + i x rate / 30. Checked on both
// frame_number_files; 1.01 lies between two frames.
TEST(FrameDecoder, EachFrameIsTheSourceFrameOnScreenAtItsTime) {
  TempDir dir;
  for (const auto& [name, args] : frame_number_files()) {
    SCOPED_TRACE(name);
    const auto file = dir / name;
    auto all = args;
    all.insert(all.end(), {"-pix_fmt", "yuv420p", file.string()});
    test::run_ffmpeg(all);
    const auto truth = frames_of(file);
    ASSERT_GT(truth.size(), 150u);
    for (const auto& [start, rate] :
         {std::pair{1.0, 4.0}, std::pair{1.01, 2.4}, std::pair{2.0, 1.0}, std::pair{3.3, 0.5}}) {
      auto d = spawn_frame_decoder(file, coded_w, coded_h, std::nullopt, 20u, start, 30.0 / rate);
      ASSERT_TRUE(d);
      const auto frames = drain(*d);
      ASSERT_EQ(frames.size(), 20u) << start << " at " << rate;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = start + static_cast<double>(i) * rate / 30.0;
        int want = truth.front().second;
        for (const auto& [time, number] : truth) {
          if (time <= t + 1e-6) want = number;
        }
        EXPECT_EQ(frame_number(frames[i].rgba), want) << start << " at " << rate << ", frame " << i;
      }
    }
  }
}

// The keyframes of a file by its packets' flags (what the demuxer says, not a decoder): their times from the
// file's start.
std::vector<double> keyframe_times_of(const std::filesystem::path& file) {
  auto packets = run_capture(std::move(Command("ffprobe")
                                           .add({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "packet=pts_time,flags", "-of", "csv=p=0"})
                                           .arg(file.string())));
  auto start =
      run_capture(std::move(Command("ffprobe")
                                .add({"-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0"})
                                .arg(file.string())));
  std::vector<double> out;
  if (!packets || !start) return out;
  std::istringstream in(packets->out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
    out.push_back(std::stod(line.substr(0, comma)) - std::stod(start->out));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A keyframe read sends each keyframe once, stamped with its own time, whatever the file's frame timing: on
// both frame_number_files, with keyframes at uneven times.
TEST(FrameDecoder, AKeyframeReadSendsEachKeyframeOnceAtItsOwnTime) {
  TempDir dir;
  const std::vector<std::string> keyframes = {
      "-force_key_frames", "0,1.3,2.05,3.9,5.2", "-g", "1000", "-sc_threshold", "0"};
  for (const auto& [name, args] : frame_number_files()) {
    SCOPED_TRACE(name);
    const auto file = dir / name;
    auto all = args;
    all.insert(all.end(), keyframes.begin(), keyframes.end());
    all.insert(all.end(), {"-pix_fmt", "yuv420p", file.string()});
    test::run_ffmpeg(all);
    const auto truth = frames_of(file);
    const auto keys = keyframe_times_of(file);
    ASSERT_EQ(keys.size(), 5u);

    auto d = spawn_preview_frame_decoder(file, coded_w, coded_h, std::nullopt, 0.0, 2.5, nullptr,
                                         DecoderStart::Keyframes);
    ASSERT_TRUE(d) << d.error().full();
    const auto frames = drain(*d);
    EXPECT_TRUE(frame_decoder_end(*d));
    ASSERT_EQ(frames.size(), keys.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(frames[i].time, keys[i], 1e-3) << i;
      const auto shown =
          std::ranges::find_if(truth, [&](const auto& f) { return std::abs(f.first - keys[i]) < 1e-3; });
      ASSERT_NE(shown, truth.end()) << i;
      EXPECT_EQ(frame_number(frames[i].rgba), shown->second) << i;
    }
  }
}

// The first line showinfo writes for a frame gives its time; its other lines, its setup and anything else
// give none.
TEST(FrameDecoder, ShowinfoFrameTime) {
  struct Case {
    const char* line;
    std::optional<double> time;
  } cases[] = {
      {"[Parsed_showinfo_1 @ 0x55a36552f0c0] n:   0 pts:      0 pts_time:0       pos:       48 fmt:yuv420p",
       0.0},
      {"[Parsed_showinfo_12 @ 0x5] n:  31 pts: 61952 pts_time:4.03333 pos: 9 fmt:yuv420p iskey:1", 4.03333},
      {"[Parsed_showinfo_1 @ 0x5] n:   2 pts: 30720 pts_time:2", 2.0},
      {"\x1b[0m[Parsed_showinfo_1 @ 0x5] n:   2 pts: 30720 pts_time:2.5 pos: 3", 2.5},
      {"[Parsed_showinfo_1 @ 0x5] config in time_base: 1/15360, frame_rate: 30/1", std::nullopt},
      {"[Parsed_showinfo_1 @ 0x5] color_range:tv color_space:unknown", std::nullopt},
      {"[Parsed_showinfo_1 @ 0x5] n:   2 pts: 30720 pts_time:2x pos: 3", std::nullopt},
      {"[Parsed_showinfo_1 @ 0x5] n:   2 pts: 30720 pts_time:inf pos: 3", std::nullopt},
      {"[Parsed_scale_0 @ 0x5] n:   2 pts: 30720 pts_time:2 pos: 3", std::nullopt},
      {"Stream mapping:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(showinfo_frame_time(c.line), c.time) << c.line;
  // A frame without a time is told apart from a line that is no frame's.
  const auto none = showinfo_frame_time("[Parsed_showinfo_1 @ 0x5] n:   2 pts: NOPTS pts_time:NOPTS pos: 3");
  ASSERT_TRUE(none);
  EXPECT_TRUE(std::isnan(*none));
}

// The colours of a video are read with the matrix and range it declares: BT.709 (as the recorder and the
// export write) and BT.601 (what a file that declares nothing is taken for).
TEST(FrameDecoder, ColoursFollowTheMatrixTheVideoDeclares) {
  TempDir dir;
  struct Case {
    const char* matrix;
    const char* tag;
    const char* range;
    const char* pix_fmt;
  } cases[] = {{"bt709", "bt709", "tv", "yuv420p"},
               {"bt601", "smpte170m", "tv", "yuv420p"},
               {"bt709", "bt709", "pc", "yuvj420p"}};
  for (const auto& [matrix, tag, range, pix_fmt] : cases) {
    SCOPED_TRACE(std::string(matrix) + " " + range);
    const auto file = dir / (std::string(matrix) + range + ".mp4");
    test::run_ffmpeg(
        {"-f", "lavfi", "-i", "color=c=0xA60706:s=64x64:r=10:d=1,format=rgb24", "-vf",
         std::string("scale=out_color_matrix=") + matrix + ":out_range=" + range + ":flags=accurate_rnd",
         "-c:v", "libx264", "-crf", "0", "-pix_fmt", pix_fmt, "-colorspace", tag, "-color_range", range,
         file.string()});
    EXPECT_EQ(decoder_pipe_for(file).pix_fmt, pix_fmt);
    auto frame = decode_frame_at(file, 64, 64, std::nullopt, 0.5);
    ASSERT_TRUE(frame);
    const auto* px = frame->data() + (32 * 64 + 32) * 4;
    EXPECT_TRUE(test::near({px[0], px[1], px[2]}, {166, 7, 6}, 2))
        << +px[0] << "," << +px[1] << "," << +px[2];
  }
}

// An H.264 video's header tells the preview's first decoder the pipe a probe would choose, without the probe:
// the same pipe where it tells, nothing where only a probe can (another format, matrix, range, codec or
// container, two video tracks, a colour box that the parameter set contradicts, a damaged header).
TEST(FrameDecoder, TheHeaderTellsThePipeAProbeWould) {
  TempDir dir;
  const std::vector<std::string> input = {"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=1"};
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast"};
  auto args = [&](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> a;
    for (const auto& p : parts) a.insert(a.end(), p.begin(), p.end());
    return a;
  };
  const DecoderPipe bt601{"yuv420p", YuvColour{YuvMatrix::Bt601, false}};
  const DecoderPipe bt709{"yuv420p", YuvColour{YuvMatrix::Bt709, false}};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::optional<DecoderPipe> want;
  };
  const std::vector<Case> cases = {
      {"plain.mp4", args({input, h264, {"-pix_fmt", "yuv420p"}}), bt601},
      // As the recorder writes it: NV12 in, BT.709 declared.
      {"recorded.mp4",
       args({input,
             h264,
             {"-pix_fmt", "nv12", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
              "-color_range", "tv", "-movflags", "+faststart"}}),
       bt709},
      {"smpte170m.mov", args({input, h264, {"-pix_fmt", "yuv420p", "-colorspace", "smpte170m"}}), bt601},
      {"colour_box.mp4",
       args({input, h264, {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-movflags", "+write_colr"}}),
       bt709},
      {"full_range.mp4", args({input, h264, {"-pix_fmt", "yuvj420p", "-color_range", "pc"}}), std::nullopt},
      {"bt2020.mp4", args({input, h264, {"-pix_fmt", "yuv420p", "-colorspace", "bt2020nc"}}), std::nullopt},
      {"yuv444.mp4", args({input, h264, {"-pix_fmt", "yuv444p"}}), std::nullopt},
      {"ten_bits.mp4", args({input, h264, {"-pix_fmt", "yuv420p10le"}}), std::nullopt},
      {"mpeg4.mp4", args({input, {"-c:v", "mpeg4", "-pix_fmt", "yuv420p"}}), std::nullopt},
      {"video.mkv", args({input, h264, {"-pix_fmt", "yuv420p"}}), std::nullopt},
      {"two_videos.mp4", args({input, input, h264, {"-map", "0:v", "-map", "1:v", "-pix_fmt", "yuv420p"}}),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = c.args;
    a.push_back((dir / c.name).string());
    test::run_ffmpeg(a);
    const auto header = header_decoder_pipe(dir / c.name);
    EXPECT_EQ(header, c.want);
    // Before any probe, the preview's decoder takes the header's pipe.
    EXPECT_EQ(known_decoder_pipe(dir / c.name), c.want.value_or(DecoderPipe{}));
    if (header) {
      EXPECT_EQ(*header, decoder_pipe_for(dir / c.name));
    }
  }

  // A colour box alone speaks for the parameter set that says nothing; one that contradicts it leaves the
  // question to the probe.
  struct Remux {
    const char* from;
    const char* name;
    const char* matrix;
    std::optional<DecoderPipe> want;
  };
  for (const Remux& r : {Remux{"plain.mp4", "box_only.mp4", "bt709", bt709},
                         Remux{"smpte170m.mov", "contradicted.mp4", "bt709", std::nullopt}}) {
    SCOPED_TRACE(r.name);
    test::run_ffmpeg({"-i", (dir / r.from).string(), "-c", "copy", "-colorspace", r.matrix, "-movflags",
                      "+write_colr", (dir / r.name).string()});
    const auto header = header_decoder_pipe(dir / r.name);
    EXPECT_EQ(header, r.want);
    if (header) {
      EXPECT_EQ(*header, decoder_pipe_for(dir / r.name));
    }
  }

  // A header cut inside the movie box tells nothing.
  const std::string whole = test::read_text(dir / "recorded.mp4");
  test::write_text(dir / "cut.mp4", whole.substr(0, whole.find("avcC") + 12));
  EXPECT_FALSE(header_decoder_pipe(dir / "cut.mp4"));
  EXPECT_EQ(known_decoder_pipe(dir / "cut.mp4"), DecoderPipe{});
}

// Buffers handed back are filled again: a decoder that gets every frame back allocates only the few that
// are in flight.
TEST(FrameDecoder, ReusesTheBuffersHandedBack) {
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  auto d = spawn_frame_decoder(video, 32, 18, std::nullopt, std::nullopt, 0.0, 10.0);
  ASSERT_TRUE(d) << d.error().full();
  std::set<const std::uint8_t*> buffers;
  int frames = 0;
  while (auto frame = d->frames.recv_timeout(10s)) {
    ++frames;
    buffers.insert(frame->rgba.data());
    d->recycle(std::move(frame->rgba));
  }
  EXPECT_GE(frames, 19);
  EXPECT_LE(buffers.size(), frame_decoder_capacity + 3) << frames << " frames";
}

// Neither child of an export runs a scaler between the video's format and the pipe's: the decoder of a
// yuv420p video pipes yuv420p at the video's size, and the MP4 encoder takes the NV12 as it comes.
TEST(FrameDecoder, TheExportChildrenInsertNoScaler) {
  TempDir dir;
  auto video = test::red_then_blue_video(dir.path());
  ASSERT_EQ(decoder_pipe_for(video).pix_fmt, "yuv420p");
  auto debug_run = [](Command c, const std::string& pipe, const std::string& file) {
    for (std::string& a : c.args) {
      if (a == "error") a = "debug";
      if (a == pipe) a = file;
    }
    c.args.insert(c.args.begin(), "-y");
    auto r = run_capture(std::move(c));
    EXPECT_TRUE(r && r->status.success());
    return r ? r->err : std::string();
  };
  const auto raw = dir / "frames.yuv";
  const std::string decoding = debug_run(
      frame_decoder_command(video, 160, 90, std::nullopt, 4u, 0.0, 10.0, "yuv420p"), "pipe:1", raw.string());
  EXPECT_EQ(decoding.find("auto_scale"), std::string::npos);
  // The decoder's own scale filter keeps the size and the format, which leaves it nothing to do:
  // "[Parsed_scale_2 @ 0x...] w:160 h:90 fmt:yuv420p sar:1/1 -> w:160 h:90 fmt:yuv420p sar:1/1 flags:...".
  const std::size_t arrow = decoding.find(" -> w:");
  ASSERT_NE(arrow, std::string::npos) << decoding;
  const std::size_t from = decoding.rfind("] w:", arrow) + 2;
  const std::size_t to = decoding.find(" flags", arrow);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(decoding.substr(from, arrow - from), decoding.substr(arrow + 4, to - arrow - 4));
  EXPECT_EQ(decoding.substr(from, 22), "w:160 h:90 fmt:yuv420p");
  EXPECT_EQ(std::filesystem::file_size(raw), 4 * i420_bytes(160, 90));

  const auto nv12 = dir / "frames.nv12";
  test::run_ffmpeg(
      {"-i", video.string(), "-frames:v", "4", "-f", "rawvideo", "-pix_fmt", "nv12", nv12.string()});
  const std::string encoding =
      debug_run(mp4_encoder_command(dir / "out.mp4", 160, 90, 10, std::nullopt, EncoderKind::X264), "pipe:0",
                nv12.string());
  EXPECT_EQ(encoding.find("auto_scale"), std::string::npos);
  EXPECT_EQ(encoding.find("Parsed_scale"), std::string::npos);
  EXPECT_NE(encoding.find("nv12"), std::string::npos);  // the debug output is really there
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

  EXPECT_EQ(even_side_from(7.9f), 6u);
  EXPECT_EQ(even_side_from(1.0f), 2u);
  EXPECT_EQ(even_side_from(-3.0f), 2u);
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

// A video path that is a FIFO: whoever opens it waits for a writer that never comes. Nothing reads it.
TEST(MediaThatNeverAnswers, AFifoIsRefusedBeforeAnyChildOpensIt) {
  test::UiLanguage en(true);
  TempDir dir;
  const auto fifo = dir / "screen.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ffmpeg_describe(fifo), "");
  EXPECT_FALSE(probe_duration(fifo));
  EXPECT_FALSE(probe_video_size(fifo));
  EXPECT_FALSE(decode_frame_at(fifo, 32, 18, std::nullopt, 0.0));
  auto decoder = spawn_frame_decoder(fifo, 32, 18, std::nullopt, 1u, 0.0, 10.0);
  ASSERT_FALSE(decoder);
  EXPECT_EQ(decoder.error().message(), "Cannot read " + fifo.string() + ": it is not a regular file.");
  EXPECT_TRUE(test::running_children().empty());
}

// An ffmpeg that never exits, and whose helper keeps the pipes open (a shell's child): every wait ends at a
// stop or at its time limit, and the whole group goes.
TEST(MediaThatNeverAnswers, AnFfmpegThatNeverExitsIsStoppedOrTimedOut) {
  TempDir dir;
  const auto video = test::red_then_blue_video(dir.path());
  // An MP4's length is read from its header; a Matroska file's needs ffmpeg.
  const auto matroska = dir / "red_blue.mkv";
  test::run_ffmpeg({"-i", video.string(), "-c", "copy", matroska.string()});
  test::FakeFfmpeg fake(dir / "bin", "sleep 300; exit 0");
  EXPECT_TRUE(probe_duration(video));
  struct Case {
    const char* name;
    std::function<bool(std::stop_token)> run;  // true when it gave something
    bool stop;
  };
  std::uint32_t thumbnails = 0;
  const Case cases[] = {
      {"describe past its limit",
       [&](std::stop_token s) { return !ffmpeg_describe(video, s, 300ms).empty(); }, false},
      {"probe stopped", [&](std::stop_token s) { return probe_duration(matroska, s).has_value(); }, true},
      {"one frame stopped",
       [&](std::stop_token s) { return decode_frame_at(video, 32, 18, std::nullopt, 0.5, s).has_value(); },
       true},
      // Its five seconds count from the call, the probe of the video's format included.
      {"one frame past its limit",
       [&](std::stop_token) { return decode_frame_at(video, 32, 18, std::nullopt, 0.5).has_value(); }, false},
      {"timeline thumbnails stopped",
       [&](std::stop_token s) {
         auto [tx, rx] = channel_unbounded<TimelineThumbnail>();
         timeline_thumbnails_thread(video, 2.0, 0.0, std::nullopt, 32, 18, std::move(tx), s);
         while (rx.try_recv()) ++thumbnails;
         return false;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    std::jthread stopper;
    if (c.stop) {
      stopper = std::jthread([&] {
        // Once the stand-in runs.
        while (test::running_children().empty()) std::this_thread::sleep_for(10ms);
        stop.request_stop();
      });
    }
    EXPECT_FALSE(c.run(stop.get_token()));
    stopper = {};
    EXPECT_TRUE(test::running_children().empty());
  }
  EXPECT_EQ(thumbnails, 0u);
}

}  // namespace
}  // namespace vorlami
