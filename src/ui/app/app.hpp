#pragma once
// The main window's object: the App that the frame loop drives once per frame, built once on the GUI thread
// when the window and its GL context exist, and the loop itself with its quit signals.
//
// Each frame (`update`), in this order: screenshot mode, the window's X id, the window arrangement asked
// again when a window manager appeared, the hot-key actions (dropped while the settings window is open), the
// start-up recovery's result, the close button (minimise instead when the settings ask for it and the
// window is normal; a quit signal always closes), the pending window frame, the Home or Editor window layout
// of the screen shown, the current screen (held off the screen while the window manager has not answered a
// layout's size yet) and the layout of the screen it led to, Escape taken from every program while the
// countdown runs, and last the toast.
//
// Threads: the recovery of interrupted recordings, the trash purge and the workers of the screens belong to
// the shell's worker set, which `on_exit` waits for after the frames have ended. The App is dropped with the
// window's GL context current (its textures and the editor's GL objects go with it), before ImGui and the
// window.
//
// The periodic update check (a plain start only) runs in the same worker set; the update dialog shows on the
// home screen, and an update downloaded with automatic updates on is installed at exit.

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "platform/hotkeys.hpp"
#include "platform/x11_capture.hpp"
#include "platform/xdnd.hpp"
#include "ui/app/faces.hpp"
#include "ui/app/glfw_window_control.hpp"
#include "ui/app/home_screen.hpp"
#include "ui/app/screen_flow.hpp"
#include "ui/editor/preview_gpu.hpp"
#include "ui/frame_host.hpp"

namespace vorlami {

// The environment switches the window reads once at start.
struct AppEnvironment {
  std::optional<std::filesystem::path> shot_path;  // VORLAMI_SHOT: screenshot mode's picture
  std::uint32_t shot_frames = 90;                  // VORLAMI_SHOT_FRAMES: the frame it is taken on
  std::optional<std::filesystem::path> open_path;  // VORLAMI_OPEN: a project to open at start
  std::optional<std::string> debug_onboarding;     // VORLAMI_DEBUG_ONBOARDING
  std::optional<std::string> debug_settings;       // VORLAMI_DEBUG_SETTINGS
  bool check_updates = false;  // a plain start outside screenshot mode: the periodic update check runs
  static AppEnvironment from_process();
};

class App {
 public:
  // Builds the App on the GUI thread for the host's window. `home` defaults to the stand-in home screen.
  App(FrameHost& host, AppEnvironment env, std::unique_ptr<HomeScreen> home = nullptr);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // One frame.
  void update(Gui& gui);
  // Last operation before the drop, after the last frame: a recording is stopped and assembled, the
  // editor's project saved, the settings saved, every worker waited for.
  void on_exit();
  // A quit signal (SIGTERM, SIGINT, SIGHUP) arrived: the next frame closes the window whatever the close
  // button would do. Any thread.
  void request_quit() { quit_signal_.store(true); }

  // The desktop's redirection that the App keeps only while it is wanted (desktop_redirection_wanted);
  // none: the App leaves the redirection alone.
  void set_desktop_redirection(x11::DesktopRedirection* redirection) { redirection_ = redirection; }

  ShellFlow& flow() { return flow_; }
  const std::optional<std::size_t>& onboarding_page() const { return onboarding_page_; }

 private:
  void start_recording(RecordingRequest request);
  void show_area_select(const DisplayInfo& display);
  void home_frame(Gui& gui, ImVec2 min, ImVec2 max);
  void screen_frame(Gui& gui, ImVec2 min, ImVec2 max);
  void collect_recovery();
  void draw_toast(ImVec2 min, ImVec2 max);
  void update_dialog(Gui& gui);
  void keep_spare_preview(Gui& gui);

  FrameHost& host_;
  AppEnvironment env_;
  GlfwWindowControl window_;
  std::unique_ptr<HomeScreen> home_;
  ShellFlow flow_;
  GlobalShortcuts global_shortcuts_;
  std::optional<std::future<std::pair<std::size_t, std::size_t>>> recovery_;
  std::optional<std::size_t> onboarding_page_;
  std::optional<SettingsTab> settings_tab_;  // the tab the settings window opens on next
  bool settings_shown_ = false;              // the settings window was drawn last frame
  SettingsHotkeys settings_hotkeys_;
  bool escape_grabbed_ = false;  // Escape is taken from every program (the countdown)
  std::unique_ptr<WindowManagerWatch> wm_watch_;
  bool wm_watch_started_ = false;
  PillDrag drag_;
  DragWatch file_drag_;  // files dragged over the editor
  std::uint32_t shot_frames_ = 0;
  bool updating_ = false;  // an install was started from the update dialog
  std::atomic<bool> quit_signal_{false};
  x11::DesktopRedirection* redirection_ = nullptr;
  // The next editor's preview compositor, made while Home is idle: opening a project then waits for no
  // shader build.
  std::shared_ptr<PreviewGpu> spare_gpu_;
  bool spare_gpu_failed_ = false;
  double last_input_at_ = 0;  // gui.now() of the last frame with input
};

// The Processing screen's drawing over `min`..`max` at `t` seconds (the three dots' wave, the title and the
// line below it).
void draw_processing(ImDrawList* painter, ImVec2 min, ImVec2 max, double t);

// The toast's box for a text of `text_size` over the window's content `min`..`max`: the text size plus
// 54 x 22, centred horizontally, its bottom 40 points above the content's bottom.
std::pair<ImVec2, ImVec2> toast_box(ImVec2 text_size, ImVec2 min, ImVec2 max);

// SIGTERM, SIGINT and SIGHUP blocked in the calling thread and every thread it starts later: call first in
// main, before any thread, on the window path only.
sigset_t block_quit_signals();

// A thread that waits for the blocked quit signals and hands each to `on_signal`; dropping it ends it.
class QuitSignalThread {
 public:
  QuitSignalThread(sigset_t signals, std::function<void()> on_signal);
  ~QuitSignalThread();
  QuitSignalThread(const QuitSignalThread&) = delete;
  QuitSignalThread& operator=(const QuitSignalThread&) = delete;

 private:
  sigset_t signals_;
  std::shared_ptr<std::atomic<bool>> stopping_;
  std::jthread thread_;
};

// Opens the main window and runs it until it closes: "Error: " and the window system's text on standard
// error and status 1 when the window cannot be opened, else 0.
int run_main_window(const WindowOptions& options, const sigset_t& quit_signals, bool check_updates);

}  // namespace vorlami
