#pragma once
// The Camera tab: the selected layout segment, the layout, the camera bubble's style and the smart camera.

#include <string_view>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// Draws the tab for one frame, `w` points wide, and carries out what its sections asked for.
void camera_tab(Gui& gui, EditorState& state, float w);

void camera_missing_notice(Gui& gui, std::string_view title, bool first);
// `id` names the row's tiles ("{id}-{i}"): two rows may show in one tab.
void layout_tile_row(Gui& gui, CameraLayout& layout, float width, std::string_view id = "layout-tile");
void layout_segment_section(Gui& gui, std::string_view title, bool first, float width, CameraLayout& layout,
                            bool& delete_request);
void layout_hint(Gui& gui, std::string_view title, bool first, float width, CameraLayout& layout);
void camera_style_section(Gui& gui, std::string_view title, bool first, bool bubble_in_use,
                          CameraStyle& camera, float width);
void smart_camera_section(Gui& gui, std::string_view title, bool first, bool& avoid_cursor,
                          bool& hide_silence, bool has_mic);

}  // namespace vorlami
