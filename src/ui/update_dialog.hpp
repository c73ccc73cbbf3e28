#pragma once
// The update dialog drawn as an ImGui modal: a newer release with its notes, the download's progress, and
// the offer to restart into it once its installer is ready. What it shows follows updater/update_view.hpp;
// this file only draws it. It keeps nothing between frames and acts on nothing itself: the caller hands it a
// snapshot of the updater state and carries out what it asks for (start the download, install and restart,
// remember "Later"), so that the GUI thread never touches the network or the updates folder from here.

#include <cstdint>
#include <string>

#include <imgui.h>

#include "ui/gui.hpp"
#include "ui/widgets.hpp"
#include "updater/update_state.hpp"

namespace vorlami {

enum class UpdateModalAction : std::uint8_t {
  None,
  Download,           // "Mettre à jour" / "Update": start_update_download with `info`
  InstallAndRestart,  // "Redémarrer et mettre à jour" / "Restart and update": install_update(true)
  Later,              // "Plus tard" / "Later": dismiss_update_modal, never shown again in this run
};

// What the user asked for in this frame.
struct UpdateModalRequest {
  UpdateModalAction action = UpdateModalAction::None;
  UpdateInfo info;  // the release the dialog showed (a copy, for the download)
};

// Where the dialog's parts landed in this frame, in screen points, and the texts it drew; for tests.
struct UpdateModalLayout {
  bool shown = false;  // the dialog's window took part in this frame
  ImVec2 window_min, window_max;
  std::string title, version_line, notes, progress_text;
  bool notes_area = false;
  ImVec2 notes_min, notes_max;
  bool bar = false;
  ImVec2 bar_min, bar_max;
  float bar_fill = 0;  // points of the bar painted in the accent colour
  Response primary, later;
};

// Draws the dialog "update-modal" for this frame when the state calls for it (Available, Downloading or
// Ready; with automatic updates only Ready; never once dismissed) and closes it when it no longer does.
// Clicking the backdrop or pressing Escape does not close it. While downloading it asks for a repaint after
// 100 ms so that the bar moves without input.
UpdateModalRequest show_update_modal(Gui& gui, const UpdateState& state, bool auto_update, bool dismissed,
                                     UpdateModalLayout* layout = nullptr);

}  // namespace vorlami
