#pragma once
// The Zoom tab: the selected zoom, the automatic zooms, the transition speed and how to add one.

#include <cstddef>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// Draws the tab for one frame, `w` points wide, and carries out what its sections asked for.
void zoom_tab(Gui& gui, EditorState& state, float w);

void zoom_selected_section(Gui& gui, std::string_view title, bool first, std::vector<ZoomSegment>& zooms,
                           std::size_t index, bool& delete_request);
struct AutoZoomContext {
  bool& automatic;
  float& default_level;
  bool& recalculate;
  bool& remove;
  std::size_t auto_count;
};
void auto_zoom_section(Gui& gui, std::string_view title, bool first, AutoZoomContext& c);
void zoom_speed_section(Gui& gui, std::string_view title, bool first, ZoomSpeed& speed, float width);
// The hint names the key bound to "Add a zoom".
void zoom_add_hint(Gui& gui, std::string_view title, bool first, const Shortcut& zoom);
std::string zoom_add_hint_text(const Shortcut& zoom);

}  // namespace vorlami
