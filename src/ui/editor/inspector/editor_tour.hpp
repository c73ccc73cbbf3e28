#pragma once
// The editor's guided tour and its help popup. The editor screen calls editor_tour_start every frame before
// its layout, editor_tour_frame after its dialogs while the export dialog is closed (S = the editor's whole
// rectangle, the targets from `tour_targets`), and show_shortcuts_window as the content of its Help popup.

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// The start check: the first project opened while the tour is not done starts it (unless "VORLAMI_SHOT" is
// set), and "VORLAMI_DEBUG_TOUR" gives a step when no tour runs.
void editor_tour_start(EditorState& state, const Config& config);

// Places, draws and advances the tour while `tour_step` is set. A topmost window over S takes every click,
// drag and the keyboard, so nothing under it reacts. Ending it sets `editor_tour_done` and saves the
// settings through `save` the first time.
void editor_tour_frame(Gui& gui, EditorState& state, Config& config, ImVec2 min, ImVec2 max);

// The Help popup's content: the editor's shortcuts with the current bindings, and "Replay the tour", which
// sets `tour_step` to 0 and closes the popup.
void show_shortcuts_window(Gui& gui, const Config& config, std::optional<std::uint32_t>& tour_step);

}  // namespace vorlami
