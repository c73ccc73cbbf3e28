#include "capture/recording_session.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "capture_fixtures.hpp"
#include "project/project_folder.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

// A backend whose parts do nothing but record how they were used, on a clock the test moves.
struct Fake {
  test::TempDir projects;
  std::int64_t clock = 1'000'000'000;
  bool capture_fails = false;
  std::vector<AudioSource> audio_sources;
  std::vector<std::shared_ptr<std::atomic<std::int64_t>>> firsts;
  std::shared_ptr<std::atomic<bool>> stream_stopped = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SharedSlot<std::int64_t>> camera_first = std::make_shared<SharedSlot<std::int64_t>>();
  std::shared_ptr<SharedSlot<double>> camera_start = std::make_shared<SharedSlot<double>>();
  int camera_stops = 0;
  std::atomic<bool> journal_ran{false};
  std::vector<int> inherited;

  RecordingBackend backend() {
    RecordingBackend b;
    b.create_folder = [this] { return create_session_folder(projects.path(), 1700000000, 31337); };
    b.start_capture = [this](const CaptureTarget&, const std::filesystem::path&,
                             std::shared_ptr<SharedCaptureState>, int,
                             const EncoderOptions& o) -> Result<CaptureSession> {
      inherited = o.inherit_fds;
      if (capture_fails) return make_error("no X server");
      CaptureSession c;
      c.stream.stopped = stream_stopped;
      return c;
    };
    b.journal = [this](const CaptureTarget&, const std::filesystem::path&, const std::atomic<bool>& stop,
                       std::int64_t) {
      journal_ran = true;
      while (!stop.load()) std::this_thread::sleep_for(2ms);
    };
    b.start_audio = [this](const AudioSource& src, const std::filesystem::path&) {
      audio_sources.push_back(src);
      AudioRecorder r;
      r.first_100ns = std::make_shared<std::atomic<std::int64_t>>(no_first_sample);
      firsts.push_back(r.first_100ns);
      return r;
    };
    b.start_camera = [this](const std::string&, const std::filesystem::path&) -> Result<CameraRecorder> {
      CameraRecorder c;
      c.first_frame_100ns = camera_first;
      c.stream_start_unix = camera_start;
      return c;
    };
    b.stop_camera = [this](CameraRecorder&&) { ++camera_stops; };
    b.now_100ns = [this] { return clock; };
    return b;
  }
};

RecordingRequest display_request() {
  RecordingRequest r;
  r.target = capture_target::Display{DisplayInfo{"Main screen", 1, 0, 0, 640, 480, true}};
  return r;
}

SessionMeta read_meta(const RecordingSession& s) {
  auto m = session_meta_from_json(test::read_text(s.folder / "session.json"));
  EXPECT_TRUE(m);
  return m ? *m : SessionMeta{};
}

TEST(RecordingSession, PausesCountdownAndStopWhilePaused) {
  Fake f;
  auto s = start_recording_session(display_request(), f.backend());
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(session_folder_locked(s->folder));  // recovery keeps away while it records
  ASSERT_EQ(f.inherited.size(), 1u);              // and so does it while the encoder runs
  EXPECT_EQ(f.inherited[0], s->lock.fd());
  const std::int64_t t0 = f.clock;
  f.clock = t0 + 30'000'000;  // countdown over at 3 s
  mark_recording_start(*s);
  f.clock = t0 + 50'000'000;
  toggle_pause(*s);
  EXPECT_EQ(read_meta(*s).paused_since, 5.0);
  f.clock = t0 + 60'000'000;
  toggle_pause(*s);
  f.clock = t0 + 70'000'000;
  toggle_pause(*s);
  f.clock = t0 + 80'000'000;
  stop_recording_session(*s);
  const SessionMeta m = read_meta(*s);
  EXPECT_EQ(m.pauses, (std::vector<Pause>{{-1.0, 3.0}, {5.0, 6.0}, {7.0, 8.0}}));
  EXPECT_FALSE(m.paused_since);
  EXPECT_EQ(m.ended_100ns, t0 + 80'000'000);
  EXPECT_EQ(m.t0_100ns, t0);
  EXPECT_EQ(m.source_name, "Main screen");
  EXPECT_TRUE(f.journal_ran);
  EXPECT_FALSE(s->capture);
  EXPECT_FALSE(s->journal);
}

TEST(RecordingSession, AFailedScreenCaptureLeavesNothingBehind) {
  test::UiLanguage en(true);
  Fake f;
  f.capture_fails = true;
  auto req = display_request();
  req.camera = "Cam";
  auto s = start_recording_session(req, f.backend());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Screen capture couldn't start: no X server");
  EXPECT_EQ(f.camera_stops, 1);
  EXPECT_TRUE(std::filesystem::is_empty(f.projects.path()));
}

TEST(RecordingSession, TrackStartsAreWrittenOnceKnown) {
  Fake f;
  auto req = display_request();
  req.microphone = "vmic";
  req.system_audio = true;
  req.camera = "Cam";
  auto s = start_recording_session(req, f.backend());
  ASSERT_TRUE(s);
  ASSERT_EQ(f.audio_sources.size(), 2u);
  EXPECT_EQ(f.audio_sources[0], AudioSource(audio_source::Microphone{"vmic"}));
  EXPECT_EQ(f.audio_sources[1], AudioSource(audio_source::SystemAudio{std::nullopt}));

  write_pending_track_starts(*s);
  EXPECT_FALSE(std::filesystem::exists(s->folder / "mic.json"));
  f.firsts[0]->store(123);
  write_pending_track_starts(*s);
  EXPECT_EQ(track_start_from_json(test::read_text(s->folder / "mic.json")), (TrackStart{123, std::nullopt}));
  f.firsts[0]->store(456);  // never happens in a recorder; the file must not follow anyway
  write_pending_track_starts(*s);
  EXPECT_EQ(track_start_from_json(test::read_text(s->folder / "mic.json"))->first_100ns, 123);
  EXPECT_FALSE(std::filesystem::exists(s->folder / "system.json"));

  // The camera's stream start never becomes known: "camera.json" follows the first frame, and again at stop.
  EXPECT_FALSE(std::filesystem::exists(s->folder / "camera.json"));
  f.camera_first->value = 777;
  write_pending_track_starts(*s);
  EXPECT_EQ(track_start_from_json(test::read_text(s->folder / "camera.json")),
            (TrackStart{777, std::nullopt}));
  EXPECT_FALSE(s->camera_start_written);
  f.camera_start->value = 1700000000.5;
  stop_recording_session(*s);
  EXPECT_EQ(track_start_from_json(test::read_text(s->folder / "camera.json")),
            (TrackStart{777, 1700000000.5}));
  EXPECT_EQ(f.camera_stops, 1);
}

TEST(RecordingSession, WindowTargetsHearTheirApplicationWhenItIsKnown) {
  for (std::int32_t pid : {0, 4242}) {
    Fake f;
    RecordingRequest req;
    req.target = capture_target::Window{WindowInfo{"Doc", pid == 0 ? "" : "Editor", 5, pid}};
    req.system_audio = true;
    auto s = start_recording_session(req, f.backend());
    ASSERT_TRUE(s);
    const auto expected = pid == 0 ? std::optional<std::int32_t>() : std::optional<std::int32_t>(pid);
    EXPECT_EQ(f.audio_sources.at(0), AudioSource(audio_source::SystemAudio{expected}));
    EXPECT_EQ(read_meta(*s).source_name, pid == 0 ? "Doc" : "Editor");
    EXPECT_EQ(read_meta(*s).source_kind, SourceKind::Window);
  }
}

TEST(RecordingSession, AreaIsRecordedWithItsRectangle) {
  test::UiLanguage fr(false);
  Fake f;
  RecordingRequest req;
  req.target = capture_target::Area{DisplayInfo{"Main screen", 1, 0, 0, 1920, 1080, true}, 100, 50, 801, 601};
  auto s = start_recording_session(req, f.backend());
  ASSERT_TRUE(s);
  const SessionMeta m = read_meta(*s);
  EXPECT_EQ(m.source_name, "Zone");
  EXPECT_EQ(m.area, (std::array<std::int32_t, 6>{1920, 1080, 100, 50, 801, 601}));
}

TEST(RecordingSession, CaptureErrorsInOrderOfPrecedence) {
  test::UiLanguage en(true);
  Fake f;
  auto s = start_recording_session(display_request(), f.backend());
  ASSERT_TRUE(s);
  EXPECT_FALSE(poll_capture_error(*s));
  f.stream_stopped->store(true);
  EXPECT_EQ(poll_capture_error(*s), "The source was closed.");
  EXPECT_EQ(poll_capture_error(*s), "The source was closed.");
  s->shared->error = "boom";
  EXPECT_EQ(poll_capture_error(*s), "boom");
}

TEST(RecordingSession, ACancelledCountdownWaitsForTheStartAndRemovesTheFolder) {
  Fake f;
  auto backend = f.backend();
  auto slow = backend.create_folder;
  backend.create_folder = [slow] {
    std::this_thread::sleep_for(200ms);
    return slow();
  };
  auto start = spawn_session_start(display_request(), backend);
  cancel_session_thread(std::move(start));
  EXPECT_TRUE(std::filesystem::is_empty(f.projects.path()));
}

TEST(RecordingSession, DiscardRemovesTheFolder) {
  Fake f;
  auto s = start_recording_session(display_request(), f.backend());
  ASSERT_TRUE(s);
  const auto folder = s->folder;
  discard_recording_session(std::move(*s));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Finish on a take: a take that never got a screen frame (a window minimised all along), or whose frames
// all lie inside the countdown (a window minimised during it), is refused and removed, although its
// computer-sound take holds sound (silence is written while nothing plays); a take with a frame outside its
// pauses becomes a project with that sound.
TEST(RecordingSession, FinishRefusesATakeWithoutAFrameWhateverSoundItHolds) {
  test::UiLanguage en(true);
  struct Case {
    const char* what;
    bool framed;                          // a second of screen video from 0.2 s
    std::optional<double> countdown_end;  // seconds; none: no countdown
    bool refused;
  };
  const Case cases[] = {
      {"without a frame", false, std::nullopt, true},
      {"with a frame", true, std::nullopt, false},
      {"frames only inside the countdown", true, 3.0, true},
      {"frames past the countdown", true, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fake f;
    auto req = display_request();
    req.system_audio = true;
    auto s = start_recording_session(req, f.backend());
    ASSERT_TRUE(s);
    const std::int64_t t0 = f.clock;
    test::make_wav(s->folder / "system.wav", 48000 * 2);
    f.firsts.at(0)->store(t0 + 1'000'000);
    if (c.framed) {
      // What the encoder leaves once its first frame came.
      test::make_screen_segment(s->folder / "screen_0000.mp4", 1.0);
      s->shared->segments = {{"screen_0000.mp4", t0 + 2'000'000, {320, 240}}};
      write_segments_json(s->folder, s->shared->segments);
    }
    if (c.countdown_end) {
      f.clock = t0 + static_cast<std::int64_t>(*c.countdown_end * 1e7);
      mark_recording_start(*s);
    }
    f.clock = t0 + 70'000'000;
    const auto folder = s->folder;
    auto done = finish_recording_thread(std::move(*s));
    if (c.refused) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message(), "No frames were captured. Make sure the window isn't minimized.");
      EXPECT_FALSE(std::filesystem::exists(folder));
      continue;
    }
    ASSERT_TRUE(done) << done.error().full();
    auto loaded = load_project_dir(folder);
    ASSERT_TRUE(loaded) << loaded.error().full();
    EXPECT_TRUE(loaded->recording.system);
    EXPECT_NEAR(loaded->recording.screen_offset, 0.2, 1e-6);
  }
}

// A stand-in webcam (ffmpeg on PATH): it sends preview frames until "q", and refuses a second reader while
// one holds it, as many webcams do.
std::string one_reader_camera(const std::filesystem::path& dir) {
  const std::string lock = (dir / "camera.busy").string();
  return "mkdir '" + lock + "' 2>/dev/null || { echo 'Device or resource busy' >&2; exit 1; }\n" +
         "( while :; do head -c " + std::to_string(camera_preview_bytes) +
         " /dev/zero || exit; sleep 0.05; done ) &\n" +
         "feeder=$!\nhead -c 1 >/dev/null\nkill $feeder\nrmdir '" + lock + "'\n";
}

// The real camera recorder over the stand-in.
void use_stand_in_camera(RecordingBackend& b) {
  b.start_camera = [](const std::string&, const std::filesystem::path& path) -> Result<CameraRecorder> {
    auto camera = start_camera_recorder_from(CameraInput{{"-f", "lavfi"}, "webcam"}, path);
    if (!camera) return camera;
    return confirm_camera_started(std::move(*camera));
  };
  b.stop_camera = [](CameraRecorder&& c) { stop_camera_recorder(std::move(c)); };
}

TEST(RecordingSessionCamera, ThePreviewHandsTheCameraOverBeforeTheTakeOpensIt) {
  test::UiLanguage en(true);
  test::TempDir bin;
  test::FakeFfmpeg webcam(bin.path(), one_reader_camera(bin.path()));
  auto opened = []() -> Result<CameraRecorder> {
    auto c = start_camera_recorder_from(CameraInput{{"-f", "lavfi"}, "webcam"}, std::nullopt);
    if (!c) return c;
    return confirm_camera_started(std::move(*c));
  };
  auto preview = opened();
  ASSERT_TRUE(preview) << preview.error().full();
  // While the preview holds it, a second reader is refused.
  auto second = opened();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "The camera isn't sending any video.");

  // The home screen stops its preview on a worker; the take waits for that worker before it opens the camera.
  auto held = std::make_shared<CameraRecorder>(std::move(*preview));
  std::thread home_worker([held] {
    std::this_thread::sleep_for(200ms);
    stop_camera_recorder(std::move(*held));
  });
  Fake f;
  RecordingBackend b = f.backend();
  use_stand_in_camera(b);
  b.before_camera = [&] { home_worker.join(); };
  auto req = display_request();
  req.camera = "Webcam";
  auto s = start_recording_session(req, std::move(b));
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_TRUE(s->camera.has_value());
  EXPECT_FALSE(s->camera_error);
  stop_recording_session(*s);
}

TEST(RecordingSessionCamera, ACameraThatCannotStartLeavesTheTakeGoingAndANotice) {
  test::UiLanguage en(true);
  test::TempDir bin;
  test::FakeFfmpeg broken(bin.path(), "echo 'Cannot open video device' >&2; exit 1");
  Fake f;
  RecordingBackend b = f.backend();
  use_stand_in_camera(b);
  auto req = display_request();
  req.camera = "Webcam";
  auto s = start_recording_session(req, std::move(b));
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_FALSE(s->camera.has_value());
  EXPECT_TRUE(s->capture.has_value());
  EXPECT_TRUE(f.journal_ran || s->journal.has_value());
  ASSERT_TRUE(s->camera_error);
  EXPECT_EQ(camera_notice(*s->camera_error),
            "The camera couldn't start: The camera isn't sending any video.");
  test::UiLanguage fr(false);
  EXPECT_EQ(camera_notice(*s->camera_error),
            "La caméra n'a pas pu démarrer : The camera isn't sending any video.");
  // The error survives the session's move to the thread that holds it while recording.
  RecordingSession moved = std::move(*s);
  EXPECT_TRUE(moved.camera_error);
  stop_recording_session(moved);
}

}  // namespace
}  // namespace vorlami
