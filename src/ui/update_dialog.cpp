#include "ui/update_dialog.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <variant>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/popup_frame.hpp"
#include "updater/update_view.hpp"

namespace vorlami {
namespace {

constexpr const char* modal_id = "update-modal";
constexpr float frame_margin = 24;
constexpr float frame_radius = 12;
// (27, 28, 32, 250) premultiplied, straight for ImGui.
constexpr Rgb frame_fill{28, 29, 33};
constexpr int frame_fill_alpha = 250;
constexpr float bar_radius = 3;

// A text of one font and colour as a layout item; wraps at `wrap_width` when it is positive.
void text_item(std::string_view text, const FontId& font, Rgb col, float wrap_width = 0) {
  const ImVec2 size =
      wrap_width > 0 ? layout_text(text, font, wrap_width).size : measure_text(text, font).size;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(bb, 0)) return;
  draw_text(ImGui::GetWindowDrawList(), font, pos, colour(col), text, wrap_width);
}

void space(float points) {
  ImGui::Dummy(ImVec2(0, points));
}

void progress_bar(float fill, UpdateModalLayout& layout) {
  const ImVec2 size(update_modal_content_width, update_modal_bar_height);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 min = window->DC.CursorPos;
  const ImVec2 max(min.x + size.x, min.y + size.y);
  ImGui::ItemSize(size);
  layout.bar = true;
  layout.bar_min = min;
  layout.bar_max = max;
  layout.bar_fill = fill;
  if (!ImGui::ItemAdd(ImRect(min, max), 0)) return;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(min, max, colour(palette::surface), bar_radius);
  if (fill > 0) painter->AddRectFilled(min, ImVec2(min.x + fill, max.y), colour(palette::accent), bar_radius);
}

// The button row; the request a click asks for.
UpdateModalAction update_modal_buttons(Gui& gui, const UpdateModalView& view, bool ready,
                                       UpdateModalLayout& layout) {
  UpdateModalAction action = UpdateModalAction::None;
  layout.primary = button(gui, "primary", ButtonKind::Primary, 1, icon_download_simple, view.primary_label);
  if (layout.primary.clicked)
    action = ready ? UpdateModalAction::InstallAndRestart : UpdateModalAction::Download;
  ImGui::SameLine(0, 8);
  layout.later = button(gui, ButtonKind::Ghost, 1, std::nullopt, view.later_label);
  if (layout.later.clicked) action = UpdateModalAction::Later;
  return action;
}

UpdateModalAction update_modal_body(Gui& gui, const UpdateModalView& view, bool ready,
                                    UpdateModalLayout& layout) {
  const float width = update_modal_content_width;
  text_item(view.title, font_of(FontFamily::Semibold, 18), palette::text);
  layout.title = view.title;
  space(4);
  text_item(view.version_line, font_of(FontFamily::Medium, 11), palette::muted);
  layout.version_line = view.version_line;
  if (view.notes) {
    const FontId font = font_of(FontFamily::Proportional, 13);
    const float height =
        std::min(layout_text(*view.notes, font, width).size.y, update_modal_notes_max_height);
    space(10);
    layout.notes_area = true;
    layout.notes_min = ImGui::GetCursorScreenPos();
    layout.notes_max = ImVec2(layout.notes_min.x + width, layout.notes_min.y + height);
    layout.notes = *view.notes;
    if (ImGui::BeginChild("update-notes", ImVec2(width, height), false, ImGuiWindowFlags_NoSavedSettings)) {
      text_item(*view.notes, font, palette::secondary, ImGui::GetContentRegionAvail().x);
    }
    ImGui::EndChild();
  }
  space(16);
  if (view.progress) {
    text_item(view.progress_text, font_of(FontFamily::Proportional, 13), palette::secondary);
    layout.progress_text = view.progress_text;
    progress_bar(view.bar_fill_width, layout);
    gui.request_repaint_after(0.1);
    return UpdateModalAction::None;
  }
  return update_modal_buttons(gui, view, ready, layout);
}

const UpdateInfo* info_of(const UpdateState& state) {
  if (const auto* a = std::get_if<UpdateAvailable>(&state)) return &a->info;
  if (const auto* d = std::get_if<UpdateDownloading>(&state)) return &d->info;
  if (const auto* r = std::get_if<UpdateReady>(&state)) return &r->info;
  return nullptr;
}

}  // namespace

UpdateModalRequest show_update_modal(Gui& gui, const UpdateState& state, bool auto_update, bool dismissed,
                                     UpdateModalLayout* layout_out) {
  UpdateModalLayout scratch;
  UpdateModalLayout& layout = layout_out ? *layout_out : scratch;
  layout = UpdateModalLayout{};
  UpdateModalRequest request;

  const ImGuiID id = ImGui::GetID(modal_id);
  const std::optional<UpdateModalView> view = update_modal_view(state, auto_update, dismissed);
  const UpdateInfo* info = info_of(state);
  if (!view || !info) {
    close_modal(id);
    return request;
  }
  const std::optional<ModalRect> shown = begin_centred_modal(modal_id, frame_margin, frame_radius,
                                                             {.content_width = update_modal_content_width});
  if (!shown) return request;
  layout.shown = true;
  layout.window_min = shown->min;
  layout.window_max = shown->max;
  paint_popup_frame(ImGui::GetWindowDrawList(), shown->min, shown->max, frame_radius,
                    colour(frame_fill, static_cast<float>(frame_fill_alpha) / 255.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));

  request.action = update_modal_body(gui, *view, std::holds_alternative<UpdateReady>(state), layout);
  ImGui::PopStyleVar();
  ImGui::EndPopup();
  if (request.action != UpdateModalAction::None) request.info = *info;
  return request;
}

}  // namespace vorlami
