#pragma once
// The editor screen's drawing: one frame of the open project over the window's content `min`..`max`, from
// the frame's input list, applying the editor's rules (editor_frame.hpp) in their fixed order. The shell
// acts on the outcome (a notice becomes its toast; Close leaves through close_editor).

#include <imgui.h>

#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// `files_dragged_over`: files are being dragged over the window (platform/xdnd.hpp); the drop card shows.
EditorOutcome editor_ui(Gui& gui, EditorState& state, ImVec2 min, ImVec2 max,
                        bool files_dragged_over = false);

}  // namespace vorlami
