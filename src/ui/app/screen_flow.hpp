#pragma once
// The screens of the main window and every move between them, without drawing: what each screen holds, the
// shell actions that enter the recording screens, and what each screen's frame does with its input (the
// pill's buttons, the picker's outcome, a finished thread). The GUI draws each screen and hands the outcome
// here; tests drive the same flow with stand-in sessions.
//
// Threads: the recording start runs on its own thread from the moment the countdown starts; cancelling hands
// that thread to a worker of the shell's worker set (the GUI never waits for it); Delete stops and removes
// the recording on such a worker too (stopping can take many seconds); the finish thread (stop and assemble)
// is the Processing screen's. The shell's exit waits for its workers, off any frame.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/capture_types.hpp"
#include "capture/session_folder.hpp"
#include "project/model.hpp"
#include "project/project_folder.hpp"
#include "ui/app/picker_geometry.hpp"
#include "ui/app/shell_rules.hpp"
#include "ui/editor/editor_state.hpp"
#include "util/error.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

// A running recording as the screens see it. The real one wraps the capture's RecordingSession.
class ShellSession {
 public:
  virtual ~ShellSession() = default;
  virtual void mark_recording_start() = 0;
  virtual void toggle_pause() = 0;
  virtual void write_pending_track_starts() = 0;
  virtual std::optional<std::string> poll_capture_error() = 0;
  // What the pill shows: the session's pauses and start, and the microphone's live level.
  virtual SessionMeta meta() const = 0;
  virtual std::optional<float> mic_level() const = 0;
  // Stops every part and assembles the folder into a project (the finish thread's body).
  virtual Result<std::filesystem::path> stop_and_assemble() = 0;
  // Stops every part and removes the folder.
  virtual void discard() = 0;
  // What the editor tells the user about the recording (a camera that could not start), if anything.
  virtual std::optional<std::string> notice() const { return std::nullopt; }
};
using SessionPtr = std::unique_ptr<ShellSession>;
// The recording-start thread; an exception escaping it is a start that "panicked".
using SessionStartFuture = std::future<Result<SessionPtr>>;
using FinishFuture = std::future<Result<std::filesystem::path>>;

// Opens a project folder in the editor: the folder's lock, the project, the editor's state. The program's
// opener is default_editor_opener(); tests open editors without their media workers.
using EditorOpener = std::function<Result<std::unique_ptr<EditorState>>(const std::filesystem::path&)>;
EditorOpener default_editor_opener();

namespace screen {
struct Home {};
struct AreaSelect {
  DisplayInfo display;
  std::shared_ptr<void> texture;  // the display's picture, released with the screen
  DragMode drag = drag_mode::None{};
  std::optional<UiRect> area;
};
struct Countdown {
  SessionStartFuture start;
  ShellClock::time_point deadline;
};
struct Recording {
  SessionPtr session;
};
struct Processing {
  FinishFuture finish;
  std::optional<std::string> notice;  // shown over the editor that opens
};
struct Editor {
  std::unique_ptr<EditorState> editor;
};
}  // namespace screen
using AppScreen = std::variant<screen::Home, screen::AreaSelect, screen::Countdown, screen::Recording,
                               screen::Processing, screen::Editor>;

// Whether the desktop's windows are to be kept redirected (so that a display composed later shows what lies
// under our windows): while the home screen shows its sources in a window that is neither minimised nor
// hidden, while the area picker is up, and during a take, its countdown included.
bool desktop_redirection_wanted(const AppScreen& screen, bool window_shown);

// The home screen's services that the flow calls (their owner is the home screen).
struct HomeHooks {
  std::function<void()> quiet_sources;      // sources inactive, level monitor and camera preview stopped
  std::function<void()> refresh_sources;    // sources active again, lists reloaded
  std::function<void()> reload_home_lists;  // recents and trash
  // The area picker's Confirm: the area (display points) becomes the selection, the source tab Area.
  std::function<void(const DisplayInfo&, std::array<std::int32_t, 4>)> select_area;
};

// What the recording face's buttons asked for this frame.
enum class PillAction : std::uint8_t { None, PauseResume, Delete, Finish };

// The shell's state between frames, minus drawing.
class ShellFlow {
 public:
  ShellFlow(WindowControl& window, HomeHooks home, EditorOpener open_editor = default_editor_opener());
  ~ShellFlow();
  ShellFlow(const ShellFlow&) = delete;
  ShellFlow& operator=(const ShellFlow&) = delete;

  AppScreen screen = screen::Home{};
  WindowState window_state;
  std::optional<Toast> toast;
  Config config;
  bool settings_open = false;
  bool stop_requested = false;
  // Replaces the clock (tests).
  std::function<ShellClock::time_point()> now = [] { return ShellClock::now(); };

  void set_toast(std::string message, bool is_error);
  void set_window_mode(WindowMode mode, std::optional<WindowRect> frame);

  // Shell actions.
  // Quiets the home screen, turns the window into the pill above the recorded display and starts the
  // countdown while `start` (already running) starts the recording.
  void start_recording(SessionStartFuture start, const std::optional<WindowRect>& display_bounds);
  // The picker over `display`, with its picture when the capture worked.
  void show_area_select(const DisplayInfo& display, std::shared_ptr<void> texture);
  // Loads the folder into the editor, or shows "Couldn't open the project: {}" and changes nothing. The
  // project named at start (VORLAMI_OPEN) is opened without `report`: a failure only leaves Home shown.
  void open_project(const std::filesystem::path& folder, bool report = true);

  // A record (1), pause (2) or Escape (3) hot-key action, drained before the screen runs. `start_from_home`
  // starts a recording of the home screen's selection and says false when nothing is selected. Escape
  // cancels the countdown of this frame, whichever program has the keyboard.
  void hotkey_action(std::uint32_t action, const std::function<bool()>& start_from_home);

  // The screens' frames: each takes its screen and gives the next one. The second member of the pair is a
  // repaint the screen asks for (seconds), if any.
  struct Next {
    AppScreen screen;
    std::optional<double> repaint_after;
  };
  // `cancel`: the face's button or Escape in our window; Escape from another program counts too.
  Next countdown_frame(screen::Countdown countdown, bool cancel);
  Next recording_frame(screen::Recording recording, PillAction pill);
  Next processing_frame(screen::Processing processing);
  Next area_select_frame(screen::AreaSelect area, PickerOutcome outcome, const UiRect& window_rect);
  // A notice becomes the toast; Close leaves through close_editor (a failed save keeps the editor open with
  // its error as the toast).
  Next editor_frame(screen::Editor editor, const EditorOutcome& outcome);

  // Seconds left in the countdown screen's countdown, never negative (0 on other screens).
  float countdown_left_seconds(const screen::Countdown& countdown) const;

  // Each frame: a Delete or a cancel whose worker ended brings the home screen's sources back.
  void collect_finished_jobs();
  std::size_t jobs_running() const;

  // At exit: a running recording is stopped and assembled here, before the process ends; the editor's
  // project is saved; then every worker is waited for.
  void on_exit();

  WorkerSet& workers() { return workers_; }

 private:
  void start_job(std::string label, std::function<void()> body);

  WindowControl& window_;
  HomeHooks home_;
  bool escape_pressed_ = false;  // the Escape hot key during the countdown, for this frame's countdown
  EditorOpener open_editor_;
  struct Job {
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Job> jobs_;
  WorkerSet workers_{"shell"};
};

}  // namespace vorlami
