#pragma once
// The frame of the program's dialogs and popup menus: the window and popup shadow (black at alpha 115,
// offset (0, 8), blur 24, no spread), the popup menus' frame around it, and the centred modal dialogs.

#include <optional>

#include <imgui.h>

#include "ui/widgets.hpp"

namespace vorlami {

// The shadow of a rounded rectangle (corner radius `radius`), drawn before the rectangle itself.
void paint_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius);

// Begins the popup `id` as ImGui::BeginPopup does, in the popup menus' frame: inner margins 5, corner radius
// 12, fill (27, 28, 32) at alpha 250, a 1-point white stroke at alpha 26 inside the edge, and the shadow.
// Call ImGui::EndPopup when it returns true.
bool begin_framed_popup(const char* id);

// Opens the popup menu `id` (in the current id scope) from control `opener`, or closes it when it is open.
// The opener stays a focus stop while its menu shows, ahead of the menu's controls, so that the key that
// opened the menu closes it again. `at`: where the menu shows instead of at the pointer (a menu opened from
// the keyboard belongs beside the control, wherever the pointer rests).
void toggle_menu(Gui& gui, const char* id, const Response& opener, std::optional<ImVec2> at = std::nullopt);
// Inside a shown popup menu, once per frame before ImGui::EndPopup: Escape closes the menu and gives the
// focus back to the control that opened it. True when it closed the menu.
bool close_menu_on_escape(Gui& gui);

// The frame behind a dialog or popup menu: the shadow, `fill` with corner radius `radius`, and a 1-point
// white stroke at alpha 26 inside the edge. ImGui clips a window's drawing to half its padding inside its
// edge; the frame and its shadow lie outside that, so they are painted unclipped within the viewport.
void paint_popup_frame(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius, ImU32 fill);

// The window rectangle of a modal dialog shown this frame.
struct ModalRect {
  ImVec2 min, max;
};

// How a centred modal is sized: a fixed window size, or (window_size.x <= 0) sized to its content, whose
// width is `content_width` when that is positive.
struct ModalSizing {
  ImVec2 window_size{0, 0};
  float content_width = 0;
};

// Opens the modal popup `id` (when it is not open yet) centred on the main viewport with inner margins
// `margin`, corner radius `radius`, no title bar, no background, not movable. None when ImGui does not show
// it; otherwise the caller paints its frame and calls ImGui::EndPopup.
std::optional<ModalRect> begin_centred_modal(const char* id, float margin, float radius, ModalSizing sizing);

// Closes the popup `id` when it is open: ImGui keeps a popup open until it is closed, even when it is no
// longer drawn, and an open modal would go on blocking the windows under it.
void close_modal(ImGuiID id);

}  // namespace vorlami
