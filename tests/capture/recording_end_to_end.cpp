// Whole recordings against the real servers and ffmpeg: a private Xvfb with a test window drawing known
// colours, a private PulseAudio whose microphone hears what plays into its null sink, input injected with
// xdotool; then assembly into a project that opens.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "capture/assembly.hpp"
#include "capture/capture_fixtures.hpp"
#include "capture/capture_services.hpp"
#include "capture/displays.hpp"
#include "capture/recording_session.hpp"
#include "capture/recovery.hpp"
#include "capture/session_folder.hpp"
#include "media/ffmpeg.hpp"
#include "project/project_folder.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"

#ifndef VORLAMI_TEST_RECORDER
#define VORLAMI_TEST_RECORDER "vorlami_test_recorder"
#endif

namespace vorlami {
namespace {

using namespace std::chrono_literals;

std::size_t packet_count(const std::filesystem::path& file) {
  auto r = run_capture(std::move(
      Command("ffprobe").add({"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                              "stream=nb_read_packets", "-of", "csv=p=0", file.string()})));
  if (!r) return 0;
  return static_cast<std::size_t>(std::strtoul(r->out.c_str(), nullptr, 10));
}

// The colour at a pixel of the video at a moment, as R, G, B.
std::array<int, 3> video_pixel(const std::filesystem::path& file, double at, std::size_t width, std::size_t x,
                               std::size_t y) {
  auto r = run_capture(std::move(Command(ffmpeg_path())
                                     .add({"-v", "error", "-ss", std::to_string(at), "-i", file.string(),
                                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})));
  const std::size_t at_byte = (y * width + x) * 3;
  if (!r || r->out.size() < at_byte + 3) {
    ADD_FAILURE() << (r ? r->err : r.error().full());
    return {-1, -1, -1};
  }
  return {static_cast<unsigned char>(r->out[at_byte]), static_cast<unsigned char>(r->out[at_byte + 1]),
          static_cast<unsigned char>(r->out[at_byte + 2])};
}

bool near_colour(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) > 24) return false;
  }
  return true;
}

enum class Kind { Display, Window, Area };

class RecordingEndToEnd : public ::testing::TestWithParam<Kind> {};

TEST_P(RecordingEndToEnd, ThreeSecondsWithSoundAndInputBecomeAProject) {
  test::UiLanguage en(true);
  test::PrivateX x("640x360x24");
  ASSERT_TRUE(x.ok());
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.ok());
  test::TempDir projects;
  // Red, green and blue, a quarter of a second each, filling the window.
  test::TestWindow window({"--colours", "ff0000,00ff00,0000ff", "--period-ms", "250", "--size", "320x240",
                           "--pos", "40,40", "--title", "Colours", "--class", "Colours"});
  ASSERT_NE(window.id(), 0u);
  auto displays = list_displays();
  ASSERT_FALSE(displays.empty());

  RecordingRequest req;
  req.microphone = "vmic";
  req.system_audio = true;
  req.frame_rate = 30;
  std::uint32_t want_w = 640, want_h = 360;
  std::size_t px = 100, py = 100;  // a pixel of the window in the video
  switch (GetParam()) {
    case Kind::Display:
      req.target = capture_target::Display{displays[0]};
      break;
    case Kind::Window:
      req.target = capture_target::Window{WindowInfo{"Colours", "Colours", window.id(), window.pid()}};
      want_w = 320;
      want_h = 240;
      px = 60;
      py = 60;
      break;
    case Kind::Area:
      req.target = capture_target::Area{displays[0], 40, 40, 320, 240};
      break;
  }
  auto backend = RecordingBackend::real();
  backend.create_folder = [&] {
    return create_session_folder(projects.path(), unix_seconds(), static_cast<std::int64_t>(::getpid()));
  };
  auto session = start_recording_session(req, backend);
  ASSERT_TRUE(session) << session.error().message();
  std::this_thread::sleep_for(300ms);
  mark_recording_start(*session);

  std::thread tone([] { test::play_tone(660.0, 1.5); });
  std::this_thread::sleep_for(500ms);
  test::run_shell("xdotool mousemove 200 150 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1");
  test::run_shell("xdotool keydown ctrl sleep 0.05 keydown c sleep 0.1 keyup c sleep 0.05 keyup ctrl");
  const auto until = std::chrono::steady_clock::now() + 2200ms;
  while (std::chrono::steady_clock::now() < until) {
    write_pending_track_starts(*session);
    ASSERT_FALSE(poll_capture_error(*session)) << *poll_capture_error(*session);
    std::this_thread::sleep_for(50ms);
  }
  tone.join();
  auto project = finish_recording_thread(std::move(*session));
  ASSERT_TRUE(project) << project.error().full();

  auto loaded = load_project_dir(*project);
  ASSERT_TRUE(loaded) << loaded.error().message();
  const Recording& rec = loaded->recording;
  EXPECT_EQ(rec.capture_w, want_w);
  EXPECT_EQ(rec.capture_h, want_h);
  EXPECT_GT(rec.duration, 3.0);
  const auto screen = *project / "screen.mp4";
  EXPECT_EQ(probe_video_size(screen), (VideoSize{want_w, want_h}));
  const auto duration = probe_duration(screen);
  ASSERT_TRUE(duration);
  EXPECT_GT(*duration, 2.0);
  EXPECT_NEAR(static_cast<double>(packet_count(screen)), *duration * 30.0, *duration * 30.0 * 0.1);
  // The window's known colours are in the video.
  const auto c = video_pixel(screen, *duration / 2, want_w, px, py);
  EXPECT_TRUE(near_colour(c, {255, 0, 0}) || near_colour(c, {0, 255, 0}) || near_colour(c, {0, 0, 255}))
      << c[0] << "," << c[1] << "," << c[2];
  if (GetParam() == Kind::Area) {
    ASSERT_TRUE(rec.crop);
    EXPECT_EQ((*rec.crop)[2], 320u);
  }

  ASSERT_TRUE(rec.mic);
  ASSERT_TRUE(rec.system);
  for (const char* name : {"mic.wav", "system.wav"}) {
    SCOPED_TRACE(name);
    auto wav = test::read_wav(*project / name);
    ASSERT_TRUE(wav);
    if (GetParam() == Kind::Window && std::string_view(name) == "system.wav") {
      // Only the window's own program is heard, and it plays nothing: the tone comes from another one.
      const auto loudest = std::max_element(wav->samples.begin(), wav->samples.end(),
                                            [](float a, float b) { return std::fabs(a) < std::fabs(b); });
      EXPECT_TRUE(loudest == wav->samples.end() || std::fabs(*loudest) < 0.01f);
      EXPECT_GT(wav->frames, 48000 * 2);
      continue;
    }
    EXPECT_NEAR(test::dominant_frequency(wav->samples, 48000), 660.0, 10.0);
  }

  const Events& ev = loaded->events;
  ASSERT_FALSE(ev.clicks.empty());
  EXPECT_FALSE(ev.clicks[0].right);
  EXPECT_FALSE(ev.keys.empty());
  EXPECT_FALSE(ev.cursor.empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, RecordingEndToEnd,
                         ::testing::Values(Kind::Display, Kind::Window, Kind::Area), [](const auto& p) {
                           switch (p.param) {
                             case Kind::Display:
                               return std::string("Display");
                             case Kind::Window:
                               return std::string("Window");
                             default:
                               return std::string("Area");
                           }
                         });

// Waits until the take's journal has run a pass that began after this call: that pass read every press sent
// before it, with the pointer where it is now. Still, the journal writes a cursor line every quarter second.
bool journal_passed(const RecordingSession& s) {
  const double now = seconds_between_100ns(s.meta.t0_100ns, process_clock_100ns());
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(s.folder / journal_file)) {
      const Events seen = events_from_journal(test::read_text(s.folder / journal_file));
      if (!seen.cursor.empty() && seen.cursor.back().t > now) return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Keeps a take going, as the recording screen does, until it holds `seconds` past its start.
void record_until(RecordingSession& s, double seconds) {
  while (seconds_between_100ns(s.meta.t0_100ns, process_clock_100ns()) < seconds) {
    write_pending_track_starts(s);
    ASSERT_FALSE(poll_capture_error(s)) << *poll_capture_error(s);
    std::this_thread::sleep_for(20ms);
  }
}

struct WindowManager {
  Child child;
  ~WindowManager() {
    if (::kill(child.pid(), SIGTERM) == 0) (void)child.wait();
  }
};

// A take of the whole display, 1 s long so far, under a window manager that frames the pill (a window of
// ours) at the top and another program's window below it.
class RecordingOwnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    other_.emplace(std::vector<std::string>{"--colours", "00ff00", "--size", "400x200", "--pos", "20,140",
                                            "--title", "Other", "--class", "Other"});
    ASSERT_NE(other_->id(), 0u);
    auto wm = spawn(std::move(Command("openbox").add({"--sm-disable"})));
    ASSERT_TRUE(wm) << wm.error().full();
    wm_.emplace(std::move(*wm));
    pill_.emplace(WindowRect{200, 10, 240, 40}, 0x202020);
    const auto shown = pill_->wait_shown();
    ASSERT_TRUE(shown) << "the pill was never shown";
    over_pill_ =
        fmt::format("xdotool mousemove {} {}", shown->x + shown->width / 2, shown->y + shown->height / 2);
    auto displays = list_displays();
    ASSERT_FALSE(displays.empty());

    RecordingRequest req;
    req.target = capture_target::Display{displays[0]};
    req.frame_rate = 30;
    auto backend = RecordingBackend::real();
    backend.create_folder = [this] {
      return create_session_folder(projects_.path(), unix_seconds(), static_cast<std::int64_t>(::getpid()));
    };
    auto session = start_recording_session(req, backend);
    ASSERT_TRUE(session) << session.error().message();
    session_.emplace(std::move(*session));
    ASSERT_TRUE(journal_passed(*session_));
    mark_recording_start(*session_);
    record_until(*session_, 1.0);
  }

  // Finishes the take and reads its project's events.
  std::optional<LoadedProject> finish() {
    auto project = finish_recording_thread(std::move(*session_));
    session_.reset();
    EXPECT_TRUE(project) << project.error().full();
    if (!project) return std::nullopt;
    auto loaded = load_project_dir(*project);
    EXPECT_TRUE(loaded) << loaded.error().message();
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
  }

  test::UiLanguage en_{true};
  test::PrivateX x_{"640x360x24"};
  test::TempDir projects_;
  std::optional<test::TestWindow> other_;
  std::optional<WindowManager> wm_;
  std::optional<test::WindowOfOurs> pill_;
  std::string over_pill_;  // the xdotool command that puts the pointer on the pill's middle
  std::optional<RecordingSession> session_;
};

// Pause, Resume and Finish pressed on the pill: the take gets no click and no automatic zoom from them; a
// click on another program's window in between is the user's and gets both.
TEST_F(RecordingOwnWindows, PressesOnThePillLeaveNoClickAndNoZoom) {
  // What the pill does on each press, once the journal has read the press with the pointer on the pill.
  for (int toggle = 0; toggle < 2; ++toggle) {
    test::run_shell(over_pill_ + " click 1");
    ASSERT_TRUE(journal_passed(*session_));
    toggle_pause(*session_);
  }
  // The user's own click, with room after it for its zoom.
  test::run_shell("xdotool mousemove 120 240 click 1");
  ASSERT_TRUE(journal_passed(*session_));
  const double clicked = seconds_between_100ns(session_->meta.t0_100ns, process_clock_100ns());
  record_until(*session_, clicked + 2.5);
  test::run_shell(over_pill_ + " click 1");
  ASSERT_TRUE(journal_passed(*session_));
  const auto loaded = finish();
  ASSERT_TRUE(loaded);
  const Events& ev = loaded->events;
  ASSERT_EQ(ev.clicks.size(), 1u);
  EXPECT_NEAR(ev.clicks[0].x, 120.0 / 640.0, 1e-4);
  EXPECT_NEAR(ev.clicks[0].y, 240.0 / 360.0, 1e-4);
  ASSERT_FALSE(loaded->project.zooms.empty());
  for (const ZoomSegment& z : loaded->project.zooms) {
    EXPECT_NEAR(z.focus[0], 120.0 / 640.0, 1e-4);
    EXPECT_NEAR(z.focus[1], 240.0 / 360.0, 1e-4);
  }
}

// Tab and Space on the pill, which has the keyboard focus once clicked, pause and resume the take: they give
// no typing and no shortcut. What is typed in another program's window afterwards is the user's, even with
// the pointer back over the pill.
TEST_F(RecordingOwnWindows, KeysOnThePillLeaveNoTyping) {
  test::run_shell(over_pill_ + " click 1");
  ASSERT_TRUE(pill_->wait_focused(true));
  for (int toggle = 0; toggle < 2; ++toggle) {
    test::run_shell("xdotool key Tab space");
    ASSERT_TRUE(journal_passed(*session_));
    toggle_pause(*session_);
  }
  test::run_shell("xdotool mousemove 120 240 click 1");  // the other window takes the focus
  ASSERT_TRUE(pill_->wait_focused(false));
  test::run_shell(over_pill_ + " type ab");
  ASSERT_TRUE(journal_passed(*session_));
  const double typed = seconds_between_100ns(session_->meta.t0_100ns, process_clock_100ns());
  record_until(*session_, typed + 0.5);
  const auto loaded = finish();
  ASSERT_TRUE(loaded);
  const Events& ev = loaded->events;
  EXPECT_EQ(ev.typing.size(), 2u);
  EXPECT_TRUE(ev.keys.empty());
  ASSERT_EQ(ev.clicks.size(), 1u);
  for (double t : ev.typing) EXPECT_GT(t, ev.clicks[0].t);
}

// A window that goes away during the countdown leaves only pictures that the countdown's pause cuts: the
// take is refused and its folder removed, as a window minimised before Record is.
TEST(RecordingCountdown, AWindowGoneDuringTheCountdownIsRefused) {
  test::UiLanguage en(true);
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  test::TempDir projects;
  test::TestWindow window({"--size", "200x150", "--title", "Gone", "--class", "Gone"});
  ASSERT_NE(window.id(), 0u);
  RecordingRequest req;
  req.target = capture_target::Window{WindowInfo{"Gone", "Gone", window.id(), window.pid()}};
  req.frame_rate = 30;
  auto backend = RecordingBackend::real();
  backend.create_folder = [&] {
    return create_session_folder(projects.path(), unix_seconds(), static_cast<std::int64_t>(::getpid()));
  };
  auto session = start_recording_session(req, backend);
  ASSERT_TRUE(session) << session.error().message();
  const auto folder = session->folder;
  // Frames flow, then the window is unmapped, as a minimised window is.
  const auto flowing_by = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(folder / "screen_0000.mp4") &&
         std::chrono::steady_clock::now() < flowing_by)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(folder / "screen_0000.mp4"));
  ASSERT_EQ(test::run_shell(fmt::format("xdotool windowunmap --sync {}", window.id())), 0);
  const double gone = seconds_between_100ns(session->meta.t0_100ns, process_clock_100ns());
  // The countdown ends a while after that; the take goes on for a few seconds.
  record_until(*session, gone + 0.5);
  mark_recording_start(*session);
  record_until(*session, gone + 2.5);
  auto project = finish_recording_thread(std::move(*session));
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error().message(), "No frames were captured. Make sure the window isn't minimized.");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A recorder killed outright: its encoder child sees the end of its input and finishes the video itself
// (holding the folder's lock until then), and recovery turns the folder into a project.
TEST(RecordingCrash, AKilledRecorderIsRecoveredWithLessThanASecondLost) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.ok());
  test::TempDir projects;
  test::TestWindow window({"--size", "320x240"});
  Command cmd(VORLAMI_TEST_RECORDER);
  cmd.arg(projects.path().string());
  cmd.stdout_mode = Stdio::Pipe;
  auto child = spawn(cmd);
  ASSERT_TRUE(child);
  // The recorder prints its folder once everything runs.
  std::string line;
  char ch = 0;
  while (::read(child->stdout_pipe.get(), &ch, 1) == 1 && ch != '\n') line += ch;
  ASSERT_FALSE(line.empty());
  const std::filesystem::path folder = line;
  // What a crash loses is measured once the take flows: the encoder has opened its file and the microphone
  // has written sound. Before that, a loaded machine only delays the start.
  const auto flowing_by = std::chrono::steady_clock::now() + 20s;
  auto size_of = [](const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? std::uintmax_t{0} : n;
  };
  while ((!std::filesystem::exists(folder / "screen_0000.mp4") || size_of(folder / "mic.wav") < 48000) &&
         std::chrono::steady_clock::now() < flowing_by)
    std::this_thread::sleep_for(20ms);
  std::thread tone([] { test::play_tone(880.0, 2.0); });
  std::this_thread::sleep_for(3s);
  ::kill(child->pid(), SIGKILL);
  const double killed_at = unix_seconds_f64();
  (void)child->wait();
  tone.join();

  // Recovery leaves the folder alone while the orphaned encoder still writes (it holds the lock).
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (session_folder_locked(folder) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(session_folder_locked(folder));
  auto meta = session_meta_from_json(test::read_text(folder / "session.json"));
  ASSERT_TRUE(meta);
  auto segments = segments_from_json(test::read_text(folder / "segments.json"));
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 1u);
  const double video_start =
      meta->t0_unix + seconds_between_100ns(meta->t0_100ns, (*segments)[0].start_100ns);

  auto [assembled, total] = finish_pending_sessions(list_unfinished_sessions(projects.path()));
  EXPECT_EQ(assembled, 1u);
  EXPECT_EQ(total, 1u);
  auto loaded = load_project_dir(folder);
  ASSERT_TRUE(loaded) << loaded.error().message();
  const auto duration = probe_duration(folder / "screen.mp4");
  ASSERT_TRUE(duration);
  EXPECT_LT(killed_at - (video_start + *duration), 1.0);
  auto mic = test::read_wav(folder / "mic.wav");
  ASSERT_TRUE(mic);
  ASSERT_TRUE(loaded->recording.mic);
  const double mic_end =
      meta->t0_unix + loaded->recording.mic->offset + static_cast<double>(mic->frames) / 48000.0;
  EXPECT_LT(killed_at - mic_end, 1.0);
  EXPECT_NEAR(test::dominant_frequency(mic->samples, 48000), 880.0, 10.0);
}

// Kills at 0.2 s steps through the first three seconds of a take: whenever it is killed, every take that
// holds enough sound to make a track is in the recovered project, and ends less than a second before the
// kill.
TEST(RecordingCrash, EveryTakeWithSoundSurvivesAKillAtAnyMoment) {
  test::PrivateX x("320x240x24");
  ASSERT_TRUE(x.ok());
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.ok());
  test::TempDir projects;
  struct Trial {
    double after = 0.0;  // seconds between the recorder's start and its kill
    double killed_at = 0.0;
    std::filesystem::path folder;
    double t0_unix = 0.0;
  };
  std::vector<Trial> trials;
  for (int step = 0; step <= 15; ++step) {
    Command cmd(VORLAMI_TEST_RECORDER);
    cmd.arg(projects.path().string());
    cmd.stdout_mode = Stdio::Pipe;
    auto child = spawn(cmd);
    ASSERT_TRUE(child);
    std::string line;
    char ch = 0;
    while (::read(child->stdout_pipe.get(), &ch, 1) == 1 && ch != '\n') line += ch;
    ASSERT_FALSE(line.empty());
    Trial trial{0.2 * step, 0.0, line, 0.0};
    std::this_thread::sleep_for(std::chrono::duration<double>(trial.after));
    ::kill(child->pid(), SIGKILL);
    trial.killed_at = unix_seconds_f64();
    (void)child->wait();
    // The orphaned encoder finishes its video before recovery may touch the folder.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (session_folder_locked(trial.folder) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(session_folder_locked(trial.folder));
    auto meta = session_meta_from_json(test::read_text(trial.folder / "session.json"));
    ASSERT_TRUE(meta);
    trial.t0_unix = meta->t0_unix;
    trials.push_back(trial);
  }

  const auto unfinished = list_unfinished_sessions(projects.path());
  EXPECT_EQ(unfinished.size(), trials.size());
  (void)finish_pending_sessions(unfinished);
  std::string losses;
  for (const Trial& t : trials) {
    SCOPED_TRACE(::testing::Message() << "killed " << t.after << " s after the start");
    const auto loaded = load_project_dir(t.folder);
    const std::pair<const char*, std::optional<AudioTrack>> takes[] = {
        {"mic.wav", loaded ? loaded->recording.mic : std::nullopt},
        {"system.wav", loaded ? loaded->recording.system : std::nullopt}};
    for (const auto& [name, track] : takes) {
      const auto wav = test::read_wav(t.folder / name);
      const std::int64_t frames = wav ? wav->frames : 0;
      if (frames < 12000) continue;  // too short to make a track, killed or not
      ASSERT_TRUE(loaded) << loaded.error().message();
      ASSERT_TRUE(track) << name << " holds " << frames << " frames but is not in the project";
      const double loss = t.killed_at - (t.t0_unix + track->offset + static_cast<double>(frames) / 48000.0);
      EXPECT_LT(loss, 1.0) << name;
      losses += fmt::format(" {}@{:.1f}s={:.2f}s", name, t.after, loss);
    }
  }
  // The figures, for whoever reads the log.
  std::printf("sound lost at the kill:%s\n", losses.c_str());
}

}  // namespace
}  // namespace vorlami
