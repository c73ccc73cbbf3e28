#pragma once
// The editor screen's geometry: the top bar, the side panel on the right, the timeline area at the bottom
// (tool strip and timeline, as high as its lanes need, at most 0.55 of the screen) and the preview in
// between.

#include <imgui.h>

#include "ui/editor/editor_state.hpp"

namespace vorlami {

struct EditorLayout {
  UiRect top_bar;
  UiRect inspector;
  UiRect timeline_area;  // its first 40 points are the tool strip
  UiRect preview;
};

EditorLayout editor_layout(const Project& project, const Recording& recording, ImVec2 min, ImVec2 max);
EditorLayout editor_layout(const EditorState& state, ImVec2 min, ImVec2 max);

}  // namespace vorlami
