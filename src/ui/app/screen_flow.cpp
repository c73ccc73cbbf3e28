#include "ui/app/screen_flow.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "i18n/language.hpp"
#include "project/settings.hpp"
#include "util/log.hpp"

namespace vorlami {

namespace {

constexpr Logger kLog{"shell"};

template <class T>
bool finished(const std::future<T>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void call(const std::function<void()>& f) {
  if (f) f();
}

// A thread the flow cannot go on without: the recording would be left behind unowned.
[[noreturn]] void failed_to_spawn() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

}  // namespace

EditorOpener default_editor_opener() {
  return [](const std::filesystem::path& folder) -> Result<std::unique_ptr<EditorState>> {
    auto opened = open_project_folder_locked(folder);
    if (!opened) return std::unexpected(opened.error());
    return open_editor(std::move(opened->project), std::move(opened->lock));
  };
}

bool desktop_redirection_wanted(const AppScreen& screen, bool window_shown) {
  if (std::holds_alternative<screen::Home>(screen)) return window_shown;
  return std::holds_alternative<screen::AreaSelect>(screen) ||
         std::holds_alternative<screen::Countdown>(screen) ||
         std::holds_alternative<screen::Recording>(screen);
}

ShellFlow::ShellFlow(WindowControl& window, HomeHooks home, EditorOpener open_editor)
    : window_(window), home_(std::move(home)), open_editor_(std::move(open_editor)) {}

ShellFlow::~ShellFlow() {
  workers_.stop_and_join();
}

void ShellFlow::set_toast(std::string message, bool is_error) {
  toast = make_toast(std::move(message), is_error, now());
}

void ShellFlow::set_window_mode(WindowMode mode, std::optional<WindowRect> frame) {
  vorlami::set_window_mode(window_state, window_, mode, frame);
}

void ShellFlow::start_recording(SessionStartFuture start, const std::optional<WindowRect>& display_bounds) {
  call(home_.quiet_sources);
  set_window_mode(WindowMode::Pill, pill_frame(display_bounds));
  const auto length = std::chrono::duration<float>(countdown_seconds(config));
  screen =
      screen::Countdown{std::move(start), now() + std::chrono::duration_cast<ShellClock::duration>(length)};
}

void ShellFlow::show_area_select(const DisplayInfo& display, std::shared_ptr<void> texture) {
  set_window_mode(WindowMode::Overlay, WindowRect{display.x, display.y, display.width, display.height});
  screen = screen::AreaSelect{display, std::move(texture), drag_mode::None{}, std::nullopt};
}

void ShellFlow::open_project(const std::filesystem::path& folder, bool report) {
  auto editor = open_editor_(folder);
  if (!editor) {
    if (report) {
      set_toast(trf("Impossible d'ouvrir le projet : {}", "Couldn't open the project: {}",
                    editor.error().message()),
                true);
    }
    return;
  }
  call(home_.quiet_sources);
  screen = screen::Editor{std::move(*editor)};
}

void ShellFlow::hotkey_action(std::uint32_t action, const std::function<bool()>& start_from_home) {
  if (action == hotkey_escape) {
    escape_pressed_ = std::holds_alternative<screen::Countdown>(screen);
    return;
  }
  // The settings window records shortcuts: what it hears is not an order.
  if (settings_open) return;
  if (action == hotkey_pause) {
    if (auto* rec = std::get_if<screen::Recording>(&screen)) rec->session->toggle_pause();
    return;
  }
  if (action != hotkey_record) return;
  if (std::holds_alternative<screen::Home>(screen)) {
    if (!start_from_home || !start_from_home()) {
      set_toast(tr("Choisis d'abord ce que tu veux enregistrer.", "First choose what you want to record."),
                true);
      window_.focus();
    }
  } else if (std::holds_alternative<screen::Recording>(screen)) {
    stop_requested = true;
  }
}

float ShellFlow::countdown_left_seconds(const screen::Countdown& countdown) const {
  const auto left = std::chrono::duration<float>(countdown.deadline - now()).count();
  return std::max(left, 0.0f);
}

void ShellFlow::start_job(std::string label, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto started = workers_.start(std::move(label), [body = std::move(body), done](std::stop_token) {
    try {
      body();
    } catch (...) {
      done->store(true);
      throw;
    }
    done->store(true);
  });
  if (!started) failed_to_spawn();
  jobs_.push_back(Job{std::move(done)});
}

void ShellFlow::collect_finished_jobs() {
  bool any = false;
  std::erase_if(jobs_, [&](const Job& j) {
    if (!j.done->load()) return false;
    any = true;
    return true;
  });
  workers_.reap();
  // Only now: the camera and the microphone may be held until the stopping session lets them go.
  if (any) call(home_.refresh_sources);
}

std::size_t ShellFlow::jobs_running() const {
  return jobs_.size();
}

ShellFlow::Next ShellFlow::countdown_frame(screen::Countdown countdown, bool cancel) {
  if (std::exchange(escape_pressed_, false)) cancel = true;
  if (cancel) {
    auto start = std::make_shared<SessionStartFuture>(std::move(countdown.start));
    start_job("cancel recording", [start] {
      try {
        auto session = start->get();
        if (session && *session) (*session)->discard();
      } catch (...) {
        // A start that failed has nothing to remove.
      }
    });
    set_window_mode(WindowMode::Normal, std::nullopt);
    return {screen::Home{}, std::nullopt};
  }
  const bool time_left = countdown_left_seconds(countdown) > 0.0f;
  if (time_left || !finished(countdown.start)) return {std::move(countdown), 0.030};
  Result<SessionPtr> started = make_error("");
  try {
    started = countdown.start.get();
  } catch (...) {
    set_window_mode(WindowMode::Normal, std::nullopt);
    set_toast(tr("La capture n'a pas pu démarrer.", "Capture couldn't start."), true);
    call(home_.refresh_sources);
    return {screen::Home{}, std::nullopt};
  }
  if (!started || !*started) {
    set_window_mode(WindowMode::Normal, std::nullopt);
    set_toast(started ? std::string(tr("La capture n'a pas pu démarrer.", "Capture couldn't start."))
                      : started.error().message(),
              true);
    call(home_.refresh_sources);
    return {screen::Home{}, std::nullopt};
  }
  (*started)->mark_recording_start();
  return {screen::Recording{std::move(*started)}, 0.050};
}

ShellFlow::Next ShellFlow::recording_frame(screen::Recording recording, PillAction pill) {
  recording.session->write_pending_track_starts();
  const PillAction action = stop_requested ? PillAction::Finish : pill;
  stop_requested = false;
  auto finish = [&]() -> Next {
    set_window_mode(WindowMode::Normal, std::nullopt);
    auto notice = recording.session->notice();
    auto session = std::shared_ptr<ShellSession>(std::move(recording.session));
    FinishFuture future;
    try {
      future = std::async(std::launch::async, [session] { return session->stop_and_assemble(); });
    } catch (const std::system_error&) {
      failed_to_spawn();
    }
    return {screen::Processing{std::move(future), std::move(notice)}, 0.050};
  };
  if (auto error = recording.session->poll_capture_error()) {
    set_toast(trf("Enregistrement interrompu : {}", "Recording interrupted: {}", *error), true);
    return finish();
  }
  switch (action) {
    case PillAction::None:
      return {std::move(recording), 0.050};
    case PillAction::PauseResume:
      recording.session->toggle_pause();
      return {std::move(recording), 0.050};
    case PillAction::Finish:
      return finish();
    case PillAction::Delete: {
      auto session = std::shared_ptr<ShellSession>(std::move(recording.session));
      start_job("delete recording", [session] { session->discard(); });
      set_window_mode(WindowMode::Normal, std::nullopt);
      call(home_.reload_home_lists);
      return {screen::Home{}, std::nullopt};
    }
  }
  return {std::move(recording), 0.050};
}

ShellFlow::Next ShellFlow::processing_frame(screen::Processing processing) {
  if (!finished(processing.finish)) return {std::move(processing), 0.050};
  Result<std::filesystem::path> folder = make_error("");
  try {
    folder = processing.finish.get();
  } catch (...) {
    set_toast(tr("L'enregistrement n'a pas pu être finalisé.", "The recording couldn't be finalized."), true);
    call(home_.refresh_sources);
    return {screen::Home{}, std::nullopt};
  }
  if (!folder) {
    set_toast(folder.error().message(), true);
    call(home_.refresh_sources);
    return {screen::Home{}, std::nullopt};
  }
  call(home_.reload_home_lists);
  if (!config.open_editor_after) {
    call(home_.refresh_sources);
    set_toast(tr("Enregistrement sauvegardé dans les récents.", "Recording saved to Recents."), false);
    return {screen::Home{}, std::nullopt};
  }
  auto editor = open_editor_(*folder);
  if (!editor) {
    set_toast(trf("Projet illisible : {}", "Couldn't read the project: {}", editor.error().message()), true);
    call(home_.refresh_sources);
    return {screen::Home{}, std::nullopt};
  }
  if (processing.notice) set_toast(std::move(*processing.notice), true);
  return {screen::Editor{std::move(*editor)}, std::nullopt};
}

ShellFlow::Next ShellFlow::area_select_frame(screen::AreaSelect area, PickerOutcome outcome,
                                             const UiRect& window_rect) {
  switch (outcome) {
    case PickerOutcome::Stay:
      return {std::move(area), std::nullopt};
    case PickerOutcome::Cancel:
      set_window_mode(WindowMode::Normal, std::nullopt);
      return {screen::Home{}, std::nullopt};
    case PickerOutcome::Confirm: {
      // Where the window really is (before it changes back): a window manager may not have put it exactly
      // over the display.
      const std::optional<WindowRect> on_screen = window_.window_bounds();
      set_window_mode(WindowMode::Normal, std::nullopt);
      if (area.area && home_.select_area) {
        home_.select_area(area.display,
                          on_screen
                              ? area_in_display_points(*area.area, window_rect, *on_screen, area.display)
                              : area_in_display_points(*area.area, window_rect, area.display));
      }
      return {screen::Home{}, std::nullopt};
    }
  }
  return {std::move(area), std::nullopt};
}

ShellFlow::Next ShellFlow::editor_frame(screen::Editor editor, const EditorOutcome& outcome) {
  switch (outcome.kind) {
    case EditorOutcome::Kind::Stay:
      return {std::move(editor), std::nullopt};
    case EditorOutcome::Kind::Notice:
      set_toast(outcome.message, outcome.is_error);
      return {std::move(editor), std::nullopt};
    case EditorOutcome::Kind::Close:
      break;
  }
  // Closing would lose the edits that could not be saved: the editor stays, and says why.
  if (auto closed = close_editor(editor.editor, workers_); !closed) {
    set_toast(closed.error().message(), true);
    return {std::move(editor), std::nullopt};
  }
  call(home_.reload_home_lists);
  call(home_.refresh_sources);
  return {screen::Home{}, std::nullopt};
}

void ShellFlow::on_exit() {
  if (auto* rec = std::get_if<screen::Recording>(&screen)) {
    SessionPtr session = std::move(rec->session);
    screen = screen::Home{};
    auto folder = session->stop_and_assemble();
    if (!folder) kLog.warn("recording at exit not assembled: {}", folder.error().full());
  } else if (auto* ed = std::get_if<screen::Editor>(&screen); ed && ed->editor) {
    // Closing stops playback, saves, cancels a running export and hands the editor's workers to ours.
    if (auto closed = close_editor(ed->editor, workers_); !closed) {
      kLog.warn("project at exit not saved: {}", closed.error().full());
      if (auto* running = std::get_if<ExportRunning>(&ed->editor->export_dialog); running && running->job) {
        running->job->request_cancel();
      }
    } else {
      screen = screen::Home{};
    }
  }
  // The window is closing: nothing is left on screen to show a failure, so it goes to the log.
  if (auto saved = save_config(config); !saved)
    kLog.warn("settings at exit not saved: {}", saved.error().full());
  // A Delete or a cancel still stopping its recording finishes before the process ends.
  workers_.stop_and_join();
}

}  // namespace vorlami
