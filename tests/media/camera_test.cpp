#include "media/camera.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "i18n/language.hpp"
#include "media/ffmpeg.hpp"
#include "media/v4l2.hpp"
#include "media_fixtures.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;
using test::TempDir;
using Args = std::vector<std::string>;

// ffmpeg's generated picture, read at its own pace, stands in for a camera.
const CameraInput test_camera{{"-re", "-f", "lavfi"}, "testsrc=size=640x360:rate=30"};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(CameraModes, ModeArguments) {
  EXPECT_EQ(camera_mode_args(29.97, "1280x720"), (Args{"-framerate", "30", "-video_size", "1280x720"}));
  EXPECT_EQ(camera_mode_args(60.0, "1920x1080"), (Args{"-framerate", "30", "-video_size", "1920x1080"}));
  EXPECT_EQ(camera_mode_args(15.0, "640x480"), (Args{"-framerate", "15", "-video_size", "640x480"}));
  EXPECT_EQ(camera_mode_args(14.5, "640x480")[1], "15");  // halves away from zero
  EXPECT_EQ(camera_mode_args(30.0, "640x480")[1], "30");
}

TEST(CameraModes, FirstPassingModeLine) {
  struct Case {
    const char* text;
    std::optional<Args> want;
  } cases[] = {
      {"1280x720@[1.000000 29.970000]fps\n640x480@[5.000000 60.000000]fps\n",
       Args{"-framerate", "30", "-video_size", "1280x720"}},
      {"  Supported modes:\n  640x480@[15.000000 15.000000]fps",
       Args{"-framerate", "15", "-video_size", "640x480"}},
      {"mode x480@[1 30]fps\n  +320x+240@[ 1 60 ]fps", Args{"-framerate", "30", "-video_size", "+320x+240"}},
      {"640x480@(1 30)fps\n640x480@[1 abc]fps\n640-480@[1 30]fps", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(camera_mode_from_lines(c.text), c.want) << c.text;
}

TEST(CameraModes, EachDeviceIsProbedOncePerProcess) {
  int probes = 0;
  auto probe = [&] {
    ++probes;
    return Args{"-framerate", "30", "-video_size", "1280x720"};
  };
  EXPECT_EQ(camera_input_args("Test Cam A", probe), (Args{"-framerate", "30", "-video_size", "1280x720"}));
  EXPECT_EQ(camera_input_args("Test Cam A", probe), (Args{"-framerate", "30", "-video_size", "1280x720"}));
  EXPECT_EQ(probes, 1);
  camera_input_args("Test Cam B", probe);
  EXPECT_EQ(probes, 2);
}

TEST(CameraModes, ProbeOfAnAbsentDeviceFallsBack) {
  EXPECT_EQ(v4l2_mode_lines("/dev/video-none"), "");
  EXPECT_EQ(probe_v4l2_mode_args("/dev/video-none"), (Args{"-framerate", "30"}));
}

TEST(CameraLog, StreamStart) {
  EXPECT_EQ(parse_stream_start("  Duration: N/A, start: 1797402655.666667, bitrate: N/A"), 1797402655.666667);
  EXPECT_EQ(parse_stream_start("  Duration: N/A, start: 0.000000, bitrate: N/A"), std::nullopt);
  EXPECT_EQ(parse_stream_start("start: 1700000000.5 start: 3"), 1700000000.5);
  EXPECT_EQ(parse_stream_start("no time here"), std::nullopt);

  auto run = [](const char* script) {
    Command c("sh");
    c.add({"-c", script});
    c.stderr_mode = Stdio::Pipe;
    auto child = spawn(c);
    auto slot = std::make_shared<SharedSlot<double>>();
    ffmpeg_stderr_thread(std::move(child->stderr_pipe), slot);
    (void)child->wait();
    return slot->get();
  };
  // The first plausible value wins; a zero start is skipped.
  EXPECT_EQ(
      run("printf '  Duration: N/A, start: 0.000000, b\\n  Duration: N/A, start: 1797402655.5, b: N/A\\r\\n"
          "start: 1800000000.0\\n' >&2"),
      1797402655.5);
  EXPECT_EQ(run("printf 'start: 1797402655.25' >&2"), 1797402655.25);  // a last line without its end
  EXPECT_EQ(run("printf '\\377\\n  start: 1797402655.5,\\n' >&2"),
            std::nullopt);  // invalid text ends the reading
}

TEST(CameraDevices, NamesFollowTheListingRules) {
  std::vector<V4l2Device> devices = {
      {"/dev/video0", "Integrated Camera: Integrated C"},
      {"/dev/video1", "Integrated Camera: Integrated C"},
      {"/dev/video2", "  USB Cam  "},
      {"/dev/video3", "Capture screen 0"},
      {"/dev/video4", ""},
  };
  EXPECT_EQ(camera_names(devices), (Args{"Integrated Camera: Integrated C", "USB Cam"}));
}

// Video nodes appearing, changing their permissions or going are reported; other nodes are not.
TEST(CameraDevices, VideoNodeWatchReportsCamerasComingAndGoing) {
  test::TempDir dev;
  std::atomic<int> changes{0};
  auto watch = VideoDeviceWatch::start([&] { ++changes; }, dev.path());
  ASSERT_TRUE(watch) << watch.error().full();
  auto settle = [&](int at_least) {
    for (int i = 0; i < 500 && changes.load() < at_least; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return changes.exchange(0);
  };
  test::write_text(dev / "ttyUSB0", "");
  test::write_text(dev / "media0", "");
  EXPECT_EQ(settle(0), 0);
  test::write_text(dev / "video3", "");
  EXPECT_GE(settle(1), 1);
  std::filesystem::permissions(dev / "video3", std::filesystem::perms::owner_read);
  EXPECT_GE(settle(1), 1);
  std::filesystem::remove(dev / "video3");
  EXPECT_GE(settle(1), 1);
  std::filesystem::remove(dev / "ttyUSB0");
  EXPECT_EQ(settle(0), 0);
  // Dropping the watch joins its thread: no report comes after.
  watch->reset();
  test::write_text(dev / "video4", "");
  EXPECT_EQ(settle(0), 0);
  EXPECT_FALSE(VideoDeviceWatch::start([] {}, dev / "absent"));
}

TEST(CameraRecorderTest, CommandLines) {
  const CameraInput dev{{"-f", "v4l2", "-framerate", "30"}, "/dev/video0"};
  const std::string preview =
      "scale=320:180:force_original_aspect_ratio=increase,crop=320:180,fps=20,format=rgba";
  Command bare = camera_recorder_command(dev, std::nullopt);
  EXPECT_EQ(bare.args, (Args{"-hide_banner", "-loglevel", "info", "-nostats", "-f", "v4l2", "-framerate",
                             "30", "-use_wallclock_as_timestamps", "1", "-i", "/dev/video0", "-vf", preview,
                             "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}));
  Command rec = camera_recorder_command(dev, std::filesystem::path("/s/camera.mp4"));
  EXPECT_EQ(rec.args,
            (Args{"-hide_banner",
                  "-loglevel",
                  "info",
                  "-nostats",
                  "-f",
                  "v4l2",
                  "-framerate",
                  "30",
                  "-use_wallclock_as_timestamps",
                  "1",
                  "-i",
                  "/dev/video0",
                  "-filter_complex",
                  "[0:v]split=2[a][b];[a]scale='min(1280,iw)':-2,format=yuv420p[rec];[b]" + preview + "[p]",
                  "-map",
                  "[rec]",
                  "-c:v",
                  "libx264",
                  "-preset",
                  "veryfast",
                  "-crf",
                  "21",
                  "-fps_mode",
                  "cfr",
                  "-r",
                  "30",
                  "-g",
                  "60",
                  "-movflags",
                  "+frag_keyframe+empty_moov+default_base_moof",
                  "-y",
                  "/s/camera.mp4",
                  "-map",
                  "[p]",
                  "-f",
                  "rawvideo",
                  "-pix_fmt",
                  "rgba",
                  "pipe:1"}));
}

TEST(CameraRecorderTest, RecordsAndPreviewsThenStopsCleanly) {
  TempDir dir;
  const auto out = dir / "camera.mp4";
  const double unix_before = unix_seconds_f64();
  const std::int64_t clock_before = process_clock_100ns();
  auto rec = start_camera_recorder_from(test_camera, out);
  ASSERT_TRUE(rec) << rec.error().full();
  const pid_t pid = rec->child.pid();

  ASSERT_TRUE(test::eventually([&] { return rec->latest_frame->get().has_value(); }));
  auto frame = rec->latest_frame->take();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), camera_preview_bytes);
  auto first = rec->first_frame_100ns->get();
  ASSERT_TRUE(first);
  EXPECT_GE(*first, clock_before);
  EXPECT_LE(*first, process_clock_100ns());
  ASSERT_TRUE(test::eventually([&] { return rec->stream_start_unix->get().has_value(); }));
  EXPECT_NEAR(*rec->stream_start_unix->get(), unix_before, 30.0);

  std::this_thread::sleep_for(1s);
  const auto t0 = std::chrono::steady_clock::now();
  stop_camera_recorder(std::move(*rec));
  EXPECT_LT(seconds_since(t0), 5.0);  // "q" ended it; no kill after the 6 s wait
  EXPECT_FALSE(test::in_process_table(pid));

  EXPECT_EQ(probe_video_size(out), (VideoSize{640, 360}));
  auto duration = probe_duration(out);
  ASSERT_TRUE(duration);
  EXPECT_GT(*duration, 0.5);
}

TEST(CameraRecorderTest, PreviewOnlyAndDropEndsTheChildAndItsReaders) {
  const std::size_t threads = test::thread_count();
  pid_t pid = -1;
  {
    auto rec = start_camera_recorder_from(test_camera, std::nullopt);
    ASSERT_TRUE(rec);
    pid = rec->child.pid();
    ASSERT_TRUE(test::eventually([&] { return rec->latest_frame->take().has_value(); }));
    ASSERT_TRUE(test::eventually([&] { return rec->latest_frame->get().has_value(); }));  // a newer one comes
    EXPECT_EQ(test::thread_count(), threads + 2);  // the preview reader and the log reader
  }
  EXPECT_FALSE(test::in_process_table(pid));
  EXPECT_EQ(test::thread_count(), threads);  // joined, not left running
}

// Stand-ins for ffmpeg show what the two ways of ending send and how long they wait.
TEST(CameraRecorderTest, StopWaitsForTheChildToFinishAfterQ) {
  TempDir dir;
  const auto got_q = dir / "got-q";
  const auto finished = dir / "finished";
  const std::string script = "c=$(head -c 1); [ \"$c\" = q ] && : > '" + got_q.string() +
                             "'; sleep 0.5; : > '" + finished.string() + "'";
  test::FakeFfmpeg fake(dir / "bin", script);

  const std::size_t threads = test::thread_count();
  auto rec = start_camera_recorder_from(test_camera, dir / "camera.mp4");
  ASSERT_TRUE(rec);
  const pid_t pid = rec->child.pid();
  stop_camera_recorder(std::move(*rec));
  EXPECT_EQ(test::thread_count(), threads);
  EXPECT_TRUE(std::filesystem::exists(got_q));
  EXPECT_TRUE(std::filesystem::exists(finished));  // given time to finish, not killed
  EXPECT_FALSE(test::in_process_table(pid));

  std::filesystem::remove(got_q);
  std::filesystem::remove(finished);
  auto dropped = start_camera_recorder_from(test_camera, std::nullopt);
  ASSERT_TRUE(dropped);
  const pid_t dropped_pid = dropped->child.pid();
  const auto t0 = std::chrono::steady_clock::now();
  { CameraRecorder gone = std::move(*dropped); }
  EXPECT_LT(seconds_since(t0), 3.0);  // 200 ms of grace, then killed: far from the 6 s of a stop
  EXPECT_FALSE(test::in_process_table(dropped_pid));
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(std::filesystem::exists(finished));  // killed before its 0.5 s of finishing work
}

TEST(CameraRecorderTest, StopKillsAChildThatIgnoresQ) {
  TempDir dir;
  test::FakeFfmpeg fake(dir / "bin", "exec sleep 60");
  auto rec = start_camera_recorder_from(test_camera, std::nullopt);
  ASSERT_TRUE(rec);
  const pid_t pid = rec->child.pid();
  const auto t0 = std::chrono::steady_clock::now();
  stop_camera_recorder(std::move(*rec));
  const double waited = seconds_since(t0);
  EXPECT_GE(waited, 5.9);
  EXPECT_LT(waited, 9.0);
  EXPECT_FALSE(test::in_process_table(pid));
}

TEST(CameraRecorderTest, StopAfterTheChildExitedReturnsAtOnce) {
  TempDir dir;
  test::FakeFfmpeg fake(dir / "bin", "exit 0");
  auto rec = start_camera_recorder_from(test_camera, std::nullopt);
  ASSERT_TRUE(rec);
  std::this_thread::sleep_for(300ms);
  const auto t0 = std::chrono::steady_clock::now();
  stop_camera_recorder(std::move(*rec));
  EXPECT_LT(seconds_since(t0), 1.0);
}

TEST(CameraRecorderTest, StartErrors) {
  test::UiLanguage language(true);
  TempDir dir;
  auto absent = start_camera_recorder("No Such Camera", std::nullopt);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "Couldn't start the camera.");
  EXPECT_EQ(absent.error().messages.at(1), "Camera not found: No Such Camera");

  test::NoPrograms none(dir / "empty");
  ui_english = false;
  const std::size_t threads = test::thread_count();
  auto no_ffmpeg = start_camera_recorder_from(test_camera, std::nullopt);
  ASSERT_FALSE(no_ffmpeg);
  EXPECT_EQ(no_ffmpeg.error().message(), "Impossible de lancer la caméra.");
  EXPECT_EQ(test::thread_count(), threads);
}

}  // namespace
}  // namespace vorlami
