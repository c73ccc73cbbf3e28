#include "ui/popup_frame.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "ui/paint.hpp"
#include "ui/widgets.hpp"

namespace vorlami {
namespace {

constexpr float shadow_offset_y = 8;
constexpr float shadow_blur = 24;
constexpr int shadow_alpha = 115;
constexpr float popup_radius = 12;

}  // namespace

// ImGui 1.86 has no shadows. The blur is drawn as one mesh: the offset rectangle shrunk by half the blur at
// the full alpha, and a ring out to half the blur beyond it fading linearly to nothing. Stacked translucent
// layers would not do: over a dark backdrop each faint layer rounds back to the same 8-bit value.
void paint_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius) {
  constexpr int arc_points = 8;  // per corner
  constexpr int points = 4 * arc_points;
  const float half = shadow_blur / 2;
  // Corner centres stay those of the rectangle's rounding, so that the ring has the same width all round.
  const float inner_radius = std::max(0.0f, radius - half);
  const float outer_radius = radius + half;
  const ImVec2 top_left(min.x + radius, min.y + shadow_offset_y + radius);
  const ImVec2 bottom_right(max.x - radius, max.y + shadow_offset_y - radius);
  const ImVec2 centres[4] = {ImVec2(bottom_right.x, bottom_right.y), ImVec2(top_left.x, bottom_right.y),
                             ImVec2(top_left.x, top_left.y), ImVec2(bottom_right.x, top_left.y)};
  const ImU32 solid = black(shadow_alpha);
  const ImU32 clear = black(0);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();

  painter->PrimReserve(3 * (points - 2) + 6 * points, 2 * points);
  const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
  for (int corner = 0; corner < 4; ++corner) {
    for (int k = 0; k < arc_points; ++k) {
      // Quarter turns from the bottom-right corner clockwise on screen (y grows downwards).
      const float angle = (static_cast<float>(corner) + static_cast<float>(k) / (arc_points - 1)) * IM_PI / 2;
      const ImVec2 dir(std::cos(angle), std::sin(angle));
      const ImVec2 c = centres[corner];
      painter->PrimWriteVtx(ImVec2(c.x + dir.x * inner_radius, c.y + dir.y * inner_radius), uv, solid);
      painter->PrimWriteVtx(ImVec2(c.x + dir.x * outer_radius, c.y + dir.y * outer_radius), uv, clear);
    }
  }
  auto inner = [&](int i) { return static_cast<ImDrawIdx>(base + 2 * (i % points)); };
  auto outer = [&](int i) { return static_cast<ImDrawIdx>(base + 2 * (i % points) + 1); };
  for (int i = 1; i + 1 < points; ++i) {
    painter->PrimWriteIdx(inner(0));
    painter->PrimWriteIdx(inner(i));
    painter->PrimWriteIdx(inner(i + 1));
  }
  for (int i = 0; i < points; ++i) {
    painter->PrimWriteIdx(inner(i));
    painter->PrimWriteIdx(outer(i));
    painter->PrimWriteIdx(outer(i + 1));
    painter->PrimWriteIdx(inner(i));
    painter->PrimWriteIdx(outer(i + 1));
    painter->PrimWriteIdx(inner(i + 1));
  }
}

bool begin_framed_popup(const char* id) {
  // ImGui draws a popup's fill and border itself and has no shadow: the popup draws none, and its frame is
  // painted first on its own draw list, so that the shadow lies over whatever is under the popup.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(5, 5));
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, popup_radius);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
  const bool open = ImGui::BeginPopup(id, ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(3);
  if (!open) return false;
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  paint_popup_frame(ImGui::GetWindowDrawList(), min, ImVec2(min.x + size.x, min.y + size.y), popup_radius,
                    IM_COL32(27, 28, 32, 250));
  return true;
}

void toggle_menu(Gui& gui, const char* id, const Response& opener, std::optional<ImVec2> at) {
  const ImGuiID popup = ImGui::GetID(id);
  if (ImGui::IsPopupOpen(popup, 0)) {
    close_modal(popup);
    return;
  }
  ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
  gui.keyboard.set_menu_opener(popup, opener.id);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (at && g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().PopupId == popup)
    g.OpenPopupStack.back().OpenPopupPos = *at;
}

bool close_menu_on_escape(Gui& gui) {
  std::vector<InputEvent>& events = gui.input.events;
  const auto escape = std::find_if(events.begin(), events.end(), [](const InputEvent& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && !k->repeat && k->key == Key::Escape;
  });
  if (escape == events.end()) return false;
  // The screens beneath do not act on the Escape that closed the menu.
  events.erase(escape);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.BeginPopupStack.Size > 0) {
    const std::optional<std::uint32_t> opener = gui.keyboard.menu_opener(g.BeginPopupStack.back().PopupId);
    if (opener && gui.keyboard.has_focus()) gui.keyboard.give(*opener);
  }
  ImGui::CloseCurrentPopup();
  return true;
}

void paint_popup_frame(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius, ImU32 fill) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  painter->PushClipRect(
      viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y), false);
  paint_shadow(painter, min, max, radius);
  painter->AddRectFilled(min, max, fill, radius);
  stroke_inside(painter, min, max, white(26), radius, 1);
  painter->PopClipRect();
}

std::optional<ModalRect> begin_centred_modal(const char* id, float margin, float radius, ModalSizing sizing) {
  const ImGuiID popup = ImGui::GetID(id);
  if (!ImGui::IsPopupOpen(popup, 0)) ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const bool fixed = sizing.window_size.x > 0;
  if (fixed) ImGui::SetNextWindowSize(sizing.window_size);
  if (!fixed && sizing.content_width > 0) ImGui::SetNextWindowContentSize(ImVec2(sizing.content_width, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, radius);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoBackground;
  if (!fixed) flags |= ImGuiWindowFlags_AlwaysAutoResize;
  const bool open = ImGui::BeginPopupModal(id, nullptr, flags);
  ImGui::PopStyleVar(3);
  if (!open) return std::nullopt;
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  return ModalRect{min, ImVec2(min.x + size.x, min.y + size.y)};
}

void close_modal(ImGuiID id) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    if (g.OpenPopupStack[n].PopupId == id) {
      ImGui::ClosePopupToLevel(n, true);
      return;
    }
  }
}

}  // namespace vorlami
