#pragma once
// The Cursor tab: whether the pointer shows, its theme and size, the smoothing of its path and the click
// effect.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// Draws the tab for one frame, `w` points wide, and carries out what its sections asked for.
void cursor_tab(Gui& gui, EditorState& state, float w);

void cursor_visibility_row(Gui& gui, std::string_view title, bool first, bool& show);
void cursor_look_section(Gui& gui, std::string_view title, bool first, float width, CursorTheme& theme,
                         float& size, std::optional<ImTextureID> atlas);
void cursor_smoothing_section(Gui& gui, std::string_view title, bool first, CursorSmoothing& smoothing,
                              bool& hide_idle, float width);
void click_effect_section(Gui& gui, std::string_view title, bool first, ClickEffect& effect, float width);
// The grey of a theme tile: 112 L + 30, 132 L + 32, 154 L + 35 rounded, L 0.18 under the pointer else 0.1.
std::array<std::uint8_t, 3> theme_tile_grey(bool hovered);

}  // namespace vorlami
