#pragma once
// The settings window: a 760 x 540 modal over the home screen with five tabs (General, Recording, Editing
// and export, Keyboard shortcuts, About). It edits the shell's Config in place and saves nothing itself; each
// frame it returns a SettingsOutcome that tells the shell what to do, in this order:
//
//   shortcuts_changed -> while the window stays open, SettingsHotkeys::changed (the registration failures
//                        are refreshed, the grabs stay released); the grabs are taken again on closing
//   folders_changed   -> apply_folder_settings(config), then reload_home_lists(home)
//   replay_intro      -> settings_open = false, notice cleared, save_config, SettingsHotkeys::closed,
//                        the welcome pages from the first page
//   closed            -> settings_open = false, notice cleared, save_config, SettingsHotkeys::closed,
//                        reload_home_lists(home)
//
// The window also records a new key combination for a shortcut row. An X11 key grab swallows the combination
// it holds, so the record and pause hot keys are released while the window is open (SettingsHotkeys.opened)
// and taken again on every close and on replay_intro (SettingsHotkeys.closed), which also refreshes the list
// of hot keys that another program holds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <imgui.h>

#include "platform/hotkeys.hpp"
#include "project/model.hpp"
#include "ui/file_dialog_job.hpp"
#include "ui/gui.hpp"
#include "ui/widgets.hpp"
#include "util/error.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

enum class SettingsTab : std::uint8_t { GeneralTab, RecordingTab, EditingTab, ShortcutsTab, AboutTab };

struct SettingsOutcome {
  bool closed = false;
  bool shortcuts_changed = false;
  bool folders_changed = false;
  bool replay_intro = false;
};

// What the settings window reaches outside itself; tests put stand-ins in.
struct SettingsServices {
  // The choose-a-folder dialog: blocks until the user answers or `stop` is asked for (the dialog then
  // closes); runs on the dialog job's thread.
  FileDialogJob::Runner choose_folder;
  // Wakes the GUI thread when the dialog answered.
  std::function<void()> wake;
  // Writes or removes the autostart entry; true when the asked state is in place.
  std::function<bool(bool)> set_open_at_login;
  std::function<void(const std::filesystem::path&)> open_folder;
  static SettingsServices real();
};

struct SettingsUiState {
  std::optional<std::pair<std::string, bool>> notice;  // text, is_error
  bool confirm_reset = false;
  SettingsTab tab = SettingsTab::GeneralTab;
  std::uint8_t capturing = 255;  // the shortcut being recorded, 255 none
  // The open folder dialog. It belongs to the open window: closing the window (or dropping the state, on
  // quitting) closes the dialog at once and forgets its answer.
  std::unique_ptr<FileDialogJob> folder_dialog;
  SettingsServices services = SettingsServices::real();
  // "Check now" and "Download" run here; dropping the state stops and joins them.
  std::shared_ptr<WorkerSet> update_workers = std::make_shared<WorkerSet>("settings-updates");
};

// Where the window's parts landed (screen points) and what it showed, for tests.
struct SettingsLayout {
  ImVec2 window_min, window_max;
  std::vector<Response> nav;
  Response done;
  std::optional<Response> launch_toggle, projects_change, projects_default, exports_change;
  std::vector<Response> shortcut_change;      // one per row, by action index
  std::vector<std::string> shortcut_warning;  // one per row, empty without a warning
  std::vector<std::string> shortcut_keys;     // the key caps of each row joined by " "
  std::optional<Response> restore_shortcuts, reset_button, reset_confirm;
  std::optional<Response> language_control, countdown_toggle, countdown_secs, fps_control, zoom_toggle;
  std::string notice;
};

// One frame of the settings window. `failed` lists the hot-key actions (1 record, 2 pause) that another
// program holds.
SettingsOutcome settings_modal(Gui& gui, SettingsUiState& state, Config& config,
                               std::span<const std::uint32_t> failed, SettingsLayout* layout = nullptr);

// The frame's key press while a row listens: applied to `config` and `state` (tests call it directly).
void settings_capture_step(Gui& gui, SettingsUiState& state, Config& config, SettingsOutcome& outcome);

// The projects folder moves to `to` (none: the default folder): the projects are moved unless the folder is
// the same, the override is stored and folders_changed set, and the notice tells how it went. A folder name
// that is not valid UTF-8 is refused before anything moves: the settings file could not keep it.
void change_projects_folder(SettingsUiState& state, Config& config, SettingsOutcome& outcome,
                            const std::optional<std::filesystem::path>& to);

// Flips open-at-login as the toggle asks; on failure the value goes back and the notice says so.
void apply_open_at_login(SettingsUiState& state, Config& config, bool wanted);

// Release and retake the record and pause grabs around the settings window.
class SettingsHotkeys {
 public:
  // The window opened: remembers which hot keys failed, then releases every grab.
  void opened(GlobalShortcuts& global);
  // A record or pause combination was captured while the window stays open (shortcuts_changed): the
  // combinations are grabbed once to learn which another program holds, and let go again at once, so the
  // rows warn about the new combination now rather than the next time the window opens.
  void changed(GlobalShortcuts& global, const Shortcuts& shortcuts);
  // The window closed (or replay_intro): grabs taken again from the settings, failures refreshed.
  void closed(GlobalShortcuts& global, const Shortcuts& shortcuts);
  std::span<const std::uint32_t> failed() const { return failed_; }

 private:
  std::vector<std::uint32_t> failed_;
};

}  // namespace vorlami
