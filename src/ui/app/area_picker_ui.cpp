// The area picker's frame: the still of the display, the drawn area with its handles and size, and the
// toolbar with Confirm and Cancel. Its geometry rules are picker_geometry's.
#include <imgui_internal.h>

#include <cfloat>

#include "i18n/language.hpp"
#include "ui/app/faces.hpp"
#include "ui/icons.hpp"
#include "ui/paint.hpp"
#include "ui/widgets.hpp"

namespace vorlami {
namespace {

CursorShape resize_shape(std::size_t handle) {
  switch (handle_cursor(handle)) {
    case HandleCursor::NwSe:
      return CursorShape::ResizeNwSe;
    case HandleCursor::NeSw:
      return CursorShape::ResizeNeSw;
    case HandleCursor::Vertical:
      return CursorShape::ResizeVertical;
    case HandleCursor::Horizontal:
      return CursorShape::ResizeHorizontal;
  }
  return CursorShape::Arrow;
}

ImVec2 top_left(const UiRect& r) {
  return ImVec2(r.min_x, r.min_y);
}
ImVec2 bottom_right(const UiRect& r) {
  return ImVec2(r.max_x, r.max_y);
}

void paint_dimming(ImDrawList* painter, const UiRect& s, const std::optional<UiRect>& area) {
  const ImU32 dim = black(115);
  if (!area) {
    painter->AddRectFilled(top_left(s), bottom_right(s), dim);
    return;
  }
  const UiRect& a = *area;
  painter->AddRectFilled(ImVec2(s.min_x, s.min_y), ImVec2(s.max_x, a.min_y), dim);
  painter->AddRectFilled(ImVec2(s.min_x, a.max_y), ImVec2(s.max_x, s.max_y), dim);
  painter->AddRectFilled(ImVec2(s.min_x, a.min_y), ImVec2(a.min_x, a.max_y), dim);
  painter->AddRectFilled(ImVec2(a.max_x, a.min_y), ImVec2(s.max_x, a.max_y), dim);
  painter->AddRect(top_left(a), bottom_right(a), white(230), 0, 0, 1.0f);
  for (const PointF& h : handle_positions(a)) {
    painter->AddCircleFilled(ImVec2(h.x, h.y), 5.5f, white(255), 24);
    painter->AddCircle(ImVec2(h.x, h.y), 5.5f, black(90), 24, 1.0f);
  }
}

void paint_badge(ImDrawList* painter, const UiRect& a, float pixels_per_point) {
  const std::string text = area_badge_text(a, pixels_per_point);
  const FontId font = font_of(FontFamily::Medium, 12);
  const ImVec2 size = measure_text(text, font).size;
  const ImVec2 c((a.min_x + a.max_x) * 0.5f, (a.min_y + a.max_y) * 0.5f);
  const ImVec2 half((size.x + 20) * 0.5f, (size.y + 10) * 0.5f);
  painter->AddRectFilled(ImVec2(c.x - half.x, c.y - half.y), ImVec2(c.x + half.x, c.y + half.y), black(180),
                         6);
  text_centred(painter, font, c, white(255), text);
}

void paint_toolbar(ImDrawList* painter, const UiRect& t, const FontId& hint_font, const char* hint) {
  painter->AddRectFilled(ImVec2(t.min_x, t.min_y + 8), ImVec2(t.max_x, t.max_y + 8), black(70), 16);
  painter->AddRectFilled(top_left(t), bottom_right(t), colour(palette::card), 16);
  edge_hairline(painter, top_left(t), bottom_right(t), white(26), 16);
  const float cy = (t.min_y + t.max_y) * 0.5f;
  text_left_centred(painter, font_of(FontFamily::Icons, 18), t.min_x + 18, cy, colour(palette::accent),
                    glyph(icon_selection));
  text_left_centred(painter, hint_font, t.min_x + 44, cy, colour(palette::text), hint);
  const float divider_x = t.max_x - 190;
  painter->AddLine(ImVec2(divider_x, t.min_y + 14), ImVec2(divider_x, t.max_y - 14), white(26), 1.0f);
}

}  // namespace

PickerOutcome area_picker_frame(Gui& gui, ImVec2 min, ImVec2 max, screen::AreaSelect& state,
                                const GlTexture* picture) {
  ImGui::PushClipRect(min, max, false);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const UiRect s{min.x, min.y, max.x, max.y};
  painter->AddRectFilled(min, max, black(255));
  if (picture) painter->AddImage(picture->imgui_id(), min, max);

  const FontId hint_font = font_of(FontFamily::Medium, 13);
  const char* hint =
      state.area ? tr("Déplace la zone ou redessine-la, puis valide", "Move or redraw the area, then confirm")
                 : tr("Glisse pour choisir la zone à enregistrer", "Drag to choose the area to record");
  const UiRect toolbar = toolbar_rect(s, measure_text(hint, hint_font).size.x);

  // The whole window senses drags; the toolbar's buttons drawn later over it take their own presses.
  const ImGuiID id = ImGui::GetID("area-drag");
  const ImRect bb(min, max);
  bool hovered = false, held = false;
  if (ImGui::ItemAdd(bb, id)) {
    ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
  }
  // Whether this press has become a drag yet (ImGui's drag threshold): kept in ImGui's per-id memory.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiIO& io = ImGui::GetIO();
  const PointF pointer{io.MousePos.x, io.MousePos.y};
  bool dragging = false;
  if (held) {
    if (!storage->GetBool(id, false) && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      const ImVec2 pressed = io.MouseClickedPos[ImGuiMouseButton_Left];
      state.drag = drag_start(state.area, PointF{pressed.x, pressed.y}, toolbar);
      storage->SetBool(id, true);
    }
    dragging = storage->GetBool(id, false);
  } else {
    storage->SetBool(id, false);
  }

  if (dragging) {
    if (std::optional<UiRect> moved = drag_update(state.drag, pointer, s)) state.area = moved;
    if (const auto* r = std::get_if<drag_mode::Resizing>(&state.drag)) {
      gui.set_cursor(resize_shape(r->handle));
    } else if (std::holds_alternative<drag_mode::Moving>(state.drag)) {
      gui.set_cursor(CursorShape::ClosedHand);
    }
  } else if (state.area && io.MousePos.x > -FLT_MAX && s.contains(pointer)) {
    if (const std::optional<std::size_t> handle = hit_test_area_handles(*state.area, pointer)) {
      gui.set_cursor(resize_shape(*handle));
    } else if (state.area->contains(pointer)) {
      gui.set_cursor(CursorShape::OpenHand);
    } else if (!toolbar.contains(pointer)) {
      gui.set_cursor(CursorShape::Crosshair);
    }
  }

  paint_dimming(painter, s, state.area);
  if (state.area) paint_badge(painter, *state.area, gui.pixels_per_point());
  paint_toolbar(painter, toolbar, hint_font, hint);

  // Right to left in the area from (T right - 176, T top + 8) to (T right - 8, T bottom - 8).
  const bool can_confirm = confirm_enabled(state.area);
  const char* confirm_label = tr("Valider", "Confirm");
  const char* cancel_label = tr("Annuler", "Cancel");
  const float row_top = toolbar.min_y + 8;
  const float row_height = toolbar.height() - 16;
  const float button_top = row_top + (row_height - button_metrics(ButtonKind::Primary, 1).height) * 0.5f;
  float right = toolbar.max_x - 8;
  right -= button_width(ButtonKind::Primary, 1, std::nullopt, confirm_label);
  ImGui::SetCursorScreenPos(ImVec2(right, button_top));
  const Response confirm = button(gui, ButtonKind::Primary, 1, std::nullopt, confirm_label, can_confirm);
  right -= 8 + button_width(ButtonKind::Ghost, 1, std::nullopt, cancel_label);
  ImGui::SetCursorScreenPos(ImVec2(right, button_top));
  const Response cancel = button(gui, ButtonKind::Ghost, 1, std::nullopt, cancel_label);

  ImGui::PopClipRect();
  return picker_outcome(cancel.clicked, key_pressed(gui, Key::Escape), confirm.clicked,
                        key_pressed(gui, Key::Enter), can_confirm);
}

}  // namespace vorlami
