#pragma once
// The editor's side panel: the inspector's tabs and sections over `min`..`max`, editing the open project.
// Notices and repaints go through the frame.

#include <imgui.h>

#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

void inspector_ui(Gui& gui, EditorState& state, EditorFrame& frame, ImVec2 min, ImVec2 max);

}  // namespace vorlami
