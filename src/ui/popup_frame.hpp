#pragma once
// The frame of the program's dialogs and popup menus: the window and popup shadow (black at alpha 115,
// offset (0, 8), blur 24, no spread), and the popup menus' frame around it.

#include <imgui.h>

namespace vorlami {

// The shadow of a rounded rectangle (corner radius `radius`), drawn before the rectangle itself.
void paint_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius);

// Begins the popup `id` as ImGui::BeginPopup does, in the popup menus' frame: inner margins 5, corner radius
// 12, fill (27, 28, 32) at alpha 250, a 1-point white stroke at alpha 26 inside the edge, and the shadow.
// Call ImGui::EndPopup when it returns true.
bool begin_framed_popup(const char* id);

}  // namespace vorlami
