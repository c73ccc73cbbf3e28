// Every move of the screen state machine with stand-in sessions: countdown, recording, processing, picker
// and editor, the hot keys, the toasts and the home screen's sources, and the exit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "project/folders.hpp"
#include "project/json.hpp"
#include "support/test_support.hpp"
#include "ui/app/screen_flow.hpp"
#include "util/atomic_file.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(s));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  bool has(const std::string& s) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), s) != lines.end();
  }
};

class FakeSession : public ShellSession {
 public:
  FakeSession(std::shared_ptr<Log> log, Result<fs::path> finish)
      : log_(std::move(log)), finish_(std::move(finish)) {}
  void mark_recording_start() override { log_->add("mark"); }
  void toggle_pause() override { log_->add("pause"); }
  void write_pending_track_starts() override { log_->add("tracks"); }
  std::optional<std::string> poll_capture_error() override { return error; }
  SessionMeta meta() const override { return {}; }
  std::optional<float> mic_level() const override { return std::nullopt; }
  Result<fs::path> stop_and_assemble() override {
    log_->add("stop+assemble");
    if (panic) throw std::runtime_error("boom");
    return finish_;
  }
  void discard() override {
    std::this_thread::sleep_for(discard_time);
    log_->add("discard");
  }
  void set_finish(Result<fs::path> r) { finish_ = std::move(r); }
  std::optional<std::string> error;
  bool panic = false;
  std::chrono::milliseconds discard_time{0};

 private:
  std::shared_ptr<Log> log_;
  Result<fs::path> finish_;
};

class NullWindow : public WindowControl {
 public:
  void set_decorated(bool) override {}
  void set_floating(bool) override {}
  void set_resizable(bool) override {}
  void focus() override { ++focused; }
  void minimise() override {}
  std::optional<WindowRect> window_bounds() override { return bounds; }
  void set_capture_excluded(bool) override {}
  void set_level_and_frame(const WindowRect&, bool) override {}
  std::optional<WindowRect> apply_layout(LayoutKind) override { return std::nullopt; }
  int focused = 0;
  std::optional<WindowRect> bounds = WindowRect{10, 10, 1180, 770};
};

class Flow : public ::testing::Test {
 protected:
  Flow() : flow(window, hooks(), quiet_editor_opener(fail_save)) {
    flow.window_state.window_number = 5;
    flow.now = [this] { return clock; };
  }
  // The real editor without its media workers and sound output.
  // With `fail_save` set, the editor's saves fail.
  static EditorOpener quiet_editor_opener(std::shared_ptr<std::atomic<bool>> fail_save) {
    return [fail_save](const fs::path& folder) -> Result<std::unique_ptr<EditorState>> {
      auto opened = open_project_folder_locked(folder);
      if (!opened) return std::unexpected(opened.error());
      EditorServices services = default_editor_services();
      services.media_workers = false;
      services.sound_output = false;
      auto save = services.save;
      services.save = [fail_save, save](const LoadedProject& p) -> Result<void> {
        if (fail_save->load()) return make_error("Disk full.");
        return save(p);
      };
      return open_editor(std::move(opened->project), std::move(opened->lock), std::move(services));
    };
  }
  HomeHooks hooks() {
    HomeHooks h;
    h.quiet_sources = [this] { home->add("quiet"); };
    h.refresh_sources = [this] { home->add("refresh"); };
    h.reload_home_lists = [this] { home->add("reload"); };
    h.select_area = [this](const DisplayInfo& d, std::array<std::int32_t, 4> a) {
      home->add(fmt::format("area {} {} {} {} {}", d.name, a[0], a[1], a[2], a[3]));
    };
    return h;
  }

  // A start thread that gives `session` once `release` is set.
  SessionStartFuture start_thread(std::unique_ptr<FakeSession> session,
                                  std::shared_ptr<std::atomic<bool>> release) {
    return std::async(std::launch::async, [s = std::move(session), release]() mutable -> Result<SessionPtr> {
      while (!release->load()) std::this_thread::sleep_for(1ms);
      return SessionPtr(std::move(s));
    });
  }
  static SessionStartFuture ready(Result<SessionPtr> r) {
    std::promise<Result<SessionPtr>> p;
    p.set_value(std::move(r));
    return p.get_future();
  }
  std::unique_ptr<FakeSession> fake(Result<fs::path> finish = fs::path("/nowhere")) {
    return std::make_unique<FakeSession>(sessions, std::move(finish));
  }

  void run_countdown(bool cancel = false) {
    auto next = flow.countdown_frame(std::get<screen::Countdown>(std::move(flow.screen)), cancel);
    flow.screen = std::move(next.screen);
    repaint = next.repaint_after;
  }
  void run_recording(PillAction action) {
    auto next = flow.recording_frame(std::get<screen::Recording>(std::move(flow.screen)), action);
    flow.screen = std::move(next.screen);
    repaint = next.repaint_after;
  }
  void run_processing_until_done() {
    for (int i = 0; i < 2000 && std::holds_alternative<screen::Processing>(flow.screen); ++i) {
      auto next = flow.processing_frame(std::get<screen::Processing>(std::move(flow.screen)));
      flow.screen = std::move(next.screen);
      repaint = next.repaint_after;
      std::this_thread::sleep_for(1ms);
    }
  }
  void wait_jobs() {
    for (int i = 0; i < 5000 && flow.jobs_running() > 0; ++i) {
      flow.collect_finished_jobs();
      std::this_thread::sleep_for(1ms);
    }
  }

  test::UiLanguage en{true};
  std::shared_ptr<std::atomic<bool>> fail_save = std::make_shared<std::atomic<bool>>(false);
  ShellClock::time_point clock = ShellClock::time_point{} + 1000s;
  std::shared_ptr<Log> home = std::make_shared<Log>();
  std::shared_ptr<Log> sessions = std::make_shared<Log>();
  NullWindow window;
  ShellFlow flow;
  std::optional<double> repaint;
};

TEST_F(Flow, CountdownWaitsForBothTheDeadlineAndTheStartThenMarksTheStart) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  flow.config.countdown = true;
  flow.config.countdown_secs = 3;
  flow.start_recording(start_thread(fake(), release), WindowRect{0, 0, 1512, 982});
  EXPECT_EQ(home->take(), std::vector<std::string>{"quiet"});
  EXPECT_EQ(flow.window_state.mode, WindowMode::Pill);
  EXPECT_EQ(flow.window_state.pending_frame->rect, (WindowRect{630, 20, 252, 48}));
  ASSERT_TRUE(std::holds_alternative<screen::Countdown>(flow.screen));
  EXPECT_FLOAT_EQ(flow.countdown_left_seconds(std::get<screen::Countdown>(flow.screen)), 3.0f);

  run_countdown();
  EXPECT_EQ(repaint, 0.030);
  clock += 3500ms;  // time is up, the capture has not started yet: stay, showing the waiting face
  run_countdown();
  EXPECT_TRUE(std::holds_alternative<screen::Countdown>(flow.screen));
  EXPECT_FLOAT_EQ(flow.countdown_left_seconds(std::get<screen::Countdown>(flow.screen)), 0.0f);
  release->store(true);
  std::get<screen::Countdown>(flow.screen).start.wait();
  run_countdown();
  ASSERT_TRUE(std::holds_alternative<screen::Recording>(flow.screen));
  EXPECT_EQ(sessions->take(), std::vector<std::string>{"mark"});
  EXPECT_EQ(flow.window_state.mode, WindowMode::Pill);
}

TEST_F(Flow, ZeroCountdownStillWaitsForTheStartThread) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  flow.config.countdown = false;
  flow.start_recording(start_thread(fake(), release), std::nullopt);
  EXPECT_EQ(flow.window_state.pending_frame->rect, (WindowRect{834, 20, 252, 48}));
  run_countdown();
  EXPECT_TRUE(std::holds_alternative<screen::Countdown>(flow.screen));
  release->store(true);
  std::get<screen::Countdown>(flow.screen).start.wait();
  run_countdown();
  EXPECT_TRUE(std::holds_alternative<screen::Recording>(flow.screen));
}

TEST_F(Flow, EscapeBeforeTheCaptureStartsReturnsHomeAtOnceAndTheWorkerDiscardsItLater) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  flow.start_recording(start_thread(fake(), release), std::nullopt);
  home->take();
  run_countdown(true);
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.window_state.mode, WindowMode::Normal);
  flow.collect_finished_jobs();
  EXPECT_TRUE(home->take().empty());  // the sources come back only once the session let them go
  EXPECT_EQ(flow.jobs_running(), 1u);
  release->store(true);
  wait_jobs();
  EXPECT_EQ(sessions->take(), std::vector<std::string>{"discard"});
  EXPECT_EQ(home->take(), std::vector<std::string>{"refresh"});
}

TEST_F(Flow, AFailedOrPanickedStartReturnsHomeWithItsToast) {
  flow.start_recording(ready(make_error("Screen capture couldn't start: no X")), std::nullopt);
  clock += 10s;
  run_countdown();
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.toast->message, "Screen capture couldn't start: no X");
  EXPECT_TRUE(flow.toast->is_error);
  EXPECT_EQ(flow.window_state.mode, WindowMode::Normal);
  EXPECT_EQ(home->take(), (std::vector<std::string>{"quiet", "refresh"}));

  std::promise<Result<SessionPtr>> p;
  p.set_exception(std::make_exception_ptr(std::runtime_error("boom")));
  flow.start_recording(p.get_future(), std::nullopt);
  clock += 10s;
  run_countdown();
  EXPECT_EQ(flow.toast->message, "Capture couldn't start.");
  EXPECT_EQ(home->take(), (std::vector<std::string>{"quiet", "refresh"}));
}

class RecordingFlow : public Flow {
 protected:
  void SetUp() override {
    auto s = fake(folder_result);
    session = s.get();
    flow.start_recording(ready(SessionPtr(std::move(s))), WindowRect{0, 0, 1920, 1080});
    clock += 10s;
    run_countdown();
    ASSERT_TRUE(std::holds_alternative<screen::Recording>(flow.screen));
    sessions->take();
    home->take();
  }
  Result<fs::path> folder_result = fs::path("/nowhere");
  FakeSession* session = nullptr;
};

TEST_F(RecordingFlow, PauseStaysAndTheRecordHotKeyFinishesInTheSameFrame) {
  run_recording(PillAction::PauseResume);
  EXPECT_EQ(sessions->take(), (std::vector<std::string>{"tracks", "pause"}));
  EXPECT_EQ(repaint, 0.050);
  flow.hotkey_action(hotkey_pause, {});
  EXPECT_EQ(sessions->take(), (std::vector<std::string>{"pause"}));
  flow.hotkey_action(hotkey_record, {});
  run_recording(PillAction::None);
  EXPECT_TRUE(std::holds_alternative<screen::Processing>(flow.screen));
  EXPECT_FALSE(flow.stop_requested);
  EXPECT_EQ(flow.window_state.mode, WindowMode::Normal);
}

TEST_F(RecordingFlow, ACaptureErrorWinsOverDelete) {
  session->error = "The source was closed.";
  run_recording(PillAction::Delete);
  ASSERT_TRUE(std::holds_alternative<screen::Processing>(flow.screen));
  EXPECT_EQ(flow.toast->message, "Recording interrupted: The source was closed.");
  run_processing_until_done();
  EXPECT_TRUE(sessions->has("stop+assemble"));
  EXPECT_FALSE(sessions->has("discard"));
}

TEST_F(RecordingFlow, DeleteStopsOnAWorkerAndTheSourcesComeBackWhenItEnds) {
  session->discard_time = 50ms;
  run_recording(PillAction::Delete);
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.window_state.mode, WindowMode::Normal);
  EXPECT_EQ(home->take(), std::vector<std::string>{"reload"});
  wait_jobs();
  EXPECT_TRUE(sessions->has("discard"));
  EXPECT_EQ(home->take(), std::vector<std::string>{"refresh"});
}

TEST_F(RecordingFlow, AFailedFinishReturnsHomeWithItsMessageAndTheSources) {
  session->set_finish(make_error("No screen video was recorded."));
  run_recording(PillAction::Finish);
  run_processing_until_done();
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.toast->message, "No screen video was recorded.");
  EXPECT_EQ(home->take(), std::vector<std::string>{"refresh"});
}

TEST_F(RecordingFlow, AnUnreadableProjectReturnsHomeWithTheSources) {
  flow.config.open_editor_after = true;
  run_recording(PillAction::Finish);  // the fake's folder "/nowhere" does not load
  run_processing_until_done();
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.toast->message.rfind("Couldn't read the project: ", 0), 0u);
  EXPECT_EQ(home->take(), (std::vector<std::string>{"reload", "refresh"}));
}

TEST_F(RecordingFlow, APanickedFinishStillBringsTheSourcesBack) {
  session->panic = true;
  run_recording(PillAction::Finish);
  run_processing_until_done();
  EXPECT_EQ(flow.toast->message, "The recording couldn't be finalized.");
  EXPECT_EQ(home->take(), std::vector<std::string>{"refresh"});
}

// A project folder holding only its recording, named "demo".
fs::path make_project(const fs::path& project) {
  fs::create_directories(project);
  Recording r;
  r.source_name = "demo";
  r.capture_w = 640;
  r.capture_h = 360;
  r.duration = 3;
  std::string text;
  serialize_recording_pretty(text, r);
  EXPECT_TRUE(write_file_atomic(project / "recording.json", text));
  return project;
}

TEST_F(Flow, FinishedRecordingOpensTheEditorOrGoesToRecents) {
  test::TempDir dir;
  const fs::path project = make_project(dir / "p");

  for (bool open_after : {false, true}) {
    flow.config.open_editor_after = open_after;
    flow.start_recording(ready(SessionPtr(fake(project))), std::nullopt);
    clock += 10s;
    run_countdown();
    run_recording(PillAction::Finish);
    run_processing_until_done();
    if (open_after) {
      ASSERT_TRUE(std::holds_alternative<screen::Editor>(flow.screen));
      EXPECT_EQ(std::get<screen::Editor>(flow.screen).editor->project.recording.source_name, "demo");
      EXPECT_EQ(home->take(), (std::vector<std::string>{"quiet", "reload"}));
      auto next = flow.editor_frame(std::get<screen::Editor>(std::move(flow.screen)), EditorOutcome::close());
      EXPECT_TRUE(std::holds_alternative<screen::Home>(next.screen));
      EXPECT_EQ(home->take(), (std::vector<std::string>{"reload", "refresh"}));
      EXPECT_TRUE(fs::exists(project / "project.json"));
    } else {
      EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
      EXPECT_EQ(flow.toast->message, "Recording saved to Recents.");
      EXPECT_FALSE(flow.toast->is_error);
      EXPECT_EQ(home->take(), (std::vector<std::string>{"quiet", "reload", "refresh"}));
    }
  }
}

TEST_F(Flow, EditorNoticesBecomeTheToastAndAFailedSaveKeepsTheEditorOpen) {
  test::TempDir dir;
  const fs::path project = make_project(dir / "p");
  flow.open_project(project);
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(flow.screen));
  EXPECT_EQ(home->take(), std::vector<std::string>{"quiet"});
  // A second window on the same folder is refused by its lock, and the first stays as it is.
  EXPECT_FALSE(open_project_folder_locked(project));

  auto next = flow.editor_frame(std::get<screen::Editor>(std::move(flow.screen)),
                                EditorOutcome::notice("Exported.", false));
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(next.screen));
  EXPECT_EQ(flow.toast->message, "Exported.");
  EXPECT_FALSE(flow.toast->is_error);

  fail_save->store(true);
  next = flow.editor_frame(std::get<screen::Editor>(std::move(next.screen)), EditorOutcome::close());
  ASSERT_TRUE(std::holds_alternative<screen::Editor>(next.screen));
  EXPECT_EQ(flow.toast->message, "Disk full.");
  EXPECT_TRUE(flow.toast->is_error);
  EXPECT_TRUE(home->take().empty());

  fail_save->store(false);
  next = flow.editor_frame(std::get<screen::Editor>(std::move(next.screen)), EditorOutcome::close());
  EXPECT_TRUE(std::holds_alternative<screen::Home>(next.screen));
  EXPECT_EQ(home->take(), (std::vector<std::string>{"reload", "refresh"}));
  // The lock went with the editor.
  EXPECT_TRUE(open_project_folder_locked(project));
}

TEST_F(Flow, AProjectAlreadyOpenElsewhereStaysOnHomeWithTheLockMessage) {
  test::TempDir dir;
  const fs::path project = make_project(dir / "p");
  auto held = open_project_folder_locked(project);
  ASSERT_TRUE(held);
  flow.open_project(project);
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.toast->message,
            "Couldn't open the project: This project is already open in another window.");
  // The project named at start fails quietly.
  flow.toast.reset();
  flow.open_project(project, false);
  EXPECT_FALSE(flow.toast);
}

// A medium of the folder that is no regular file (a FIFO would hold the window for good) refuses the opening
// at once, with a message that names it.
TEST_F(Flow, AMediumThatIsNoRegularFileStaysOnHomeWithItsName) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const fs::path&, Recording&)> make;
    const char* file;
  } cases[] = {
      {"screen FIFO", [](const fs::path& p, Recording&) { ::mkfifo((p / "screen.mp4").c_str(), 0600); },
       "screen.mp4"},
      {"screen folder", [](const fs::path& p, Recording&) { fs::create_directory(p / "screen.mp4"); },
       "screen.mp4"},
      {"camera FIFO",
       [](const fs::path& p, Recording& r) {
         r.camera = CameraTrack{"camera.mp4", 0.0, 320, 180, 3.0};
         ::mkfifo((p / "camera.mp4").c_str(), 0600);
       },
       "camera.mp4"},
      {"microphone FIFO",
       [](const fs::path& p, Recording& r) {
         r.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
         ::mkfifo((p / "mic.wav").c_str(), 0600);
       },
       "mic.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = make_project(dir / c.name);
    Recording r;
    r.source_name = "demo";
    r.capture_w = 640;
    r.capture_h = 360;
    r.duration = 3;
    c.make(project, r);
    std::string text;
    serialize_recording_pretty(text, r);
    ASSERT_TRUE(write_file_atomic(project / "recording.json", text));
    flow.toast.reset();
    flow.open_project(project);
    EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
    ASSERT_TRUE(flow.toast);
    EXPECT_EQ(flow.toast->message, "Couldn't open the project: Cannot read " + (project / c.file).string() +
                                       ": it is not a regular file.");
    // The project named at start fails quietly, as fast.
    flow.toast.reset();
    flow.open_project(project, false);
    EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
    EXPECT_FALSE(flow.toast);
  }
}

TEST_F(Flow, PickerCancelAndConfirm) {
  const DisplayInfo display{"Main screen", 1, 0, 0, 960, 540, true};
  flow.show_area_select(display, nullptr);
  EXPECT_EQ(flow.window_state.mode, WindowMode::Overlay);
  EXPECT_EQ(flow.window_state.pending_frame->rect, (WindowRect{0, 0, 960, 540}));
  auto& area = std::get<screen::AreaSelect>(flow.screen);
  area.area = UiRect{100, 100, 400, 300};
  const UiRect window_rect{0, 0, 1920, 1080};
  window.bounds = WindowRect{0, 0, 960, 540};
  auto next = flow.area_select_frame(std::get<screen::AreaSelect>(std::move(flow.screen)),
                                     PickerOutcome::Stay, window_rect);
  ASSERT_TRUE(std::holds_alternative<screen::AreaSelect>(next.screen));
  next = flow.area_select_frame(std::get<screen::AreaSelect>(std::move(next.screen)), PickerOutcome::Confirm,
                                window_rect);
  EXPECT_TRUE(std::holds_alternative<screen::Home>(next.screen));
  EXPECT_EQ(flow.window_state.mode, WindowMode::Normal);
  EXPECT_EQ(home->take(), std::vector<std::string>{"area Main screen 50 50 150 100"});

  flow.show_area_select(display, nullptr);
  next = flow.area_select_frame(std::get<screen::AreaSelect>(std::move(flow.screen)), PickerOutcome::Cancel,
                                window_rect);
  EXPECT_TRUE(std::holds_alternative<screen::Home>(next.screen));
  EXPECT_TRUE(home->take().empty());
}

// A window manager that placed the picker elsewhere than over the display (it started late, or kept a
// panel free): the area is taken where it was drawn on the screen, and what lies off the display is cut.
TEST_F(Flow, PickerConfirmUsesWhereTheWindowReallyIs) {
  const DisplayInfo display{"Main screen", 1, 0, 0, 1280, 800, true};
  const UiRect window_rect{0, 0, 1280, 780};
  const struct {
    std::optional<WindowRect> bounds;
    UiRect drawn;
    const char* want;
  } cases[] = {
      {WindowRect{0, 20, 1280, 780}, {200, 130, 700, 430}, "area Main screen 200 150 500 300"},
      {WindowRect{-100, 20, 1280, 780}, {50, 0, 300, 100}, "area Main screen 0 20 200 100"},
      // Unknown: the window is taken to cover the display.
      {std::nullopt, {200, 130, 700, 430}, "area Main screen 200 133 500 307"},
  };
  for (const auto& c : cases) {
    flow.show_area_select(display, nullptr);
    std::get<screen::AreaSelect>(flow.screen).area = c.drawn;
    window.bounds = c.bounds;
    auto next = flow.area_select_frame(std::get<screen::AreaSelect>(std::move(flow.screen)),
                                       PickerOutcome::Confirm, window_rect);
    flow.screen = std::move(next.screen);
    EXPECT_EQ(home->take(), std::vector<std::string>{c.want});
  }
}

// Escape taken from another program during the countdown cancels it like the pill's own Escape; on any
// other screen, or once the countdown is over, it does nothing.
TEST_F(Flow, TheEscapeHotKeyCancelsOnlyTheCountdown) {
  flow.hotkey_action(hotkey_escape, {});
  auto release = std::make_shared<std::atomic<bool>>(true);
  flow.start_recording(start_thread(fake(), release), std::nullopt);
  run_countdown();
  EXPECT_TRUE(std::holds_alternative<screen::Countdown>(flow.screen));
  flow.settings_open = true;  // never open here, and no reason to ignore Escape
  flow.hotkey_action(hotkey_escape, {});
  flow.settings_open = false;
  run_countdown();
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.window_state.mode, WindowMode::Normal);
  wait_jobs();
  EXPECT_EQ(sessions->take(), std::vector<std::string>{"discard"});

  flow.start_recording(ready(SessionPtr(fake())), std::nullopt);
  clock += 10s;
  run_countdown();
  ASSERT_TRUE(std::holds_alternative<screen::Recording>(flow.screen));
  flow.hotkey_action(hotkey_escape, {});
  run_recording(PillAction::None);
  EXPECT_TRUE(std::holds_alternative<screen::Recording>(flow.screen));
}

TEST_F(Flow, HotKeys) {
  // Nothing selected on Home: the error toast and the window comes forward.
  flow.hotkey_action(hotkey_record, [] { return false; });
  EXPECT_EQ(flow.toast->message, "First choose what you want to record.");
  EXPECT_EQ(window.focused, 1);
  int started = 0;
  flow.hotkey_action(hotkey_record, [&] { return ++started > 0; });
  EXPECT_EQ(started, 1);
  // Ignored while the settings window is open, and not kept for later.
  flow.settings_open = true;
  flow.hotkey_action(hotkey_record, [&] { return ++started > 0; });
  flow.settings_open = false;
  EXPECT_EQ(started, 1);
  // On other screens the record key does nothing.
  flow.show_area_select(DisplayInfo{"d", 1, 0, 0, 100, 100, true}, nullptr);
  flow.hotkey_action(hotkey_record, [&] { return ++started > 0; });
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(flow.stop_requested);
}

TEST_F(Flow, OpeningADamagedProjectLeavesHomeAsItWas) {
  test::TempDir dir;
  flow.open_project(dir / "nothing-here");
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(flow.toast->message.rfind("Couldn't open the project: ", 0), 0u);
  EXPECT_TRUE(home->take().empty());  // previews and the level monitor keep running
}

TEST_F(RecordingFlow, ExitDuringARecordingAssemblesItBeforeReturning) {
  flow.on_exit();
  EXPECT_TRUE(std::holds_alternative<screen::Home>(flow.screen));
  EXPECT_EQ(sessions->take(), std::vector<std::string>{"stop+assemble"});
}

TEST_F(RecordingFlow, ExitWaitsForADeleteStillStopping) {
  session->discard_time = 100ms;
  run_recording(PillAction::Delete);
  flow.on_exit();
  EXPECT_TRUE(sessions->has("discard"));
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

// The desktop stays redirected only while a display may soon be composed: the home screen's sources in a
// window that shows, the picker, a take and its countdown; never for the editor or while a take is assembled.
TEST(DesktopRedirection, WantedOnlyWhileADisplayMayBeComposed) {
  struct Case {
    const char* what;
    AppScreen screen;
    bool shown;
    bool wanted;
  };
  Case cases[] = {
      {"home", screen::Home{}, true, true},
      {"home minimised or hidden", screen::Home{}, false, false},
      {"picker", screen::AreaSelect{}, true, true},
      {"countdown", screen::Countdown{}, true, true},
      {"countdown, window not shown", screen::Countdown{}, false, true},
      {"take", screen::Recording{}, false, true},
      {"assembling", screen::Processing{}, true, false},
      {"editor", screen::Editor{}, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_redirection_wanted(c.screen, c.shown), c.wanted) << c.what;
}

}  // namespace
}  // namespace vorlami
