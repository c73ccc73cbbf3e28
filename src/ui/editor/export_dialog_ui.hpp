#pragma once
// The export dialog drawn in its modal layer "export-modal" over the editor: the options form, the progress
// of a running export, the exported file or the failure, each 420 points wide. Its rules live in
// export_dialog.hpp; the dialog's notices replace the frame's pending outcome.

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// What the last frame of the dialog placed where (for tests that click on it).
struct ExportDialogLayout {
  bool shown = false;
  ImVec2 min, max;  // the modal's frame
  ImVec2 primary_min, primary_max;
};

// Shows the dialog while `state.export_dialog` is not closed; closes its popup otherwise.
void export_dialog_ui(Gui& gui, EditorState& state, Config& config, EditorFrame& frame,
                      ExportDialogLayout* layout = nullptr);

// Where the dialog drawn by the last editor frame landed.
const ExportDialogLayout& last_export_dialog_layout();

}  // namespace vorlami
