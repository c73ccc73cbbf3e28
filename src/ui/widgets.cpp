#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "i18n/language.hpp"
#include "project/time_model.hpp"
#include "ui/icons.hpp"
#include "ui/paint.hpp"

namespace vorlami {
namespace {

ImGuiID salted(ImGuiID id, const char* salt) {
  return ImHashStr(salt, 0, id);
}

// The id of a text in the current id scope (an empty text has one too).
ImGuiID id_of(std::string_view text) {
  if (text.empty()) return ImGui::GetID("");
  return ImGui::GetID(text.data(), text.data() + text.size());
}

std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, std::round(v))));
}

ImVec2 operator+(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}
ImVec2 operator-(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x - b.x, a.y - b.y);
}

// Allocates `size` at the layout cursor. With `id` the item senses clicks (and drags while held); with id 0
// it senses hovering only.
Response allocate(ImGuiID id, ImVec2 size, ImGuiButtonFlags flags = 0) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Response r;
  r.id = id;
  r.min = window->DC.CursorPos;
  r.max = r.min + size;
  const ImRect bb(r.min, r.max);
  ImGui::ItemSize(size);
  // ImGui 1.86 keeps an item active only while something keeps its id alive each frame; GetID does, a hashed
  // id (icon_button's) does not, and a press held over two frames would then never become a click.
  if (id != 0) ImGui::KeepAliveID(id);
  if (!ImGui::ItemAdd(bb, id)) return r;
  r.visible = true;
  if (id != 0) {
    r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held, flags);
  } else {
    r.hovered = ImGui::IsItemHovered();
  }
  return r;
}

ImVec2 centre(const Response& r) {
  return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
}

// The rectangle scaled about its centre by `scale`.
std::pair<ImVec2, ImVec2> scaled(ImVec2 min, ImVec2 max, float scale) {
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const ImVec2 half((max.x - min.x) * 0.5f * scale, (max.y - min.y) * 0.5f * scale);
  return {c - half, c + half};
}

// Registers a clickable control as a focus stop; a keyboard activation counts as its click.
FocusHit take_focus(Gui& gui, Response& r, bool arrows = false) {
  const FocusHit hit = focus_stop(gui, r.id, r.min, r.max, arrows);
  if (hit.activated) r.clicked = true;
  r.menu = hit.menu;
  return hit;
}

// Whether control `id` of the current window lies behind the topmost open popup (whose items alone take the
// focus, with the control that opened it).
bool behind_popup(const Gui& gui, ImGuiID id) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.Size == 0) return false;
  if (gui.keyboard.menu_opener(g.OpenPopupStack.back().PopupId) == id) return false;
  ImGuiWindow* top = g.OpenPopupStack.back().Window;
  // A popup opened this frame has no window until it begins: nothing behind it takes the focus meanwhile.
  if (top == nullptr) return true;
  return !ImGui::IsWindowChildOf(ImGui::GetCurrentWindow(), top, false);
}

}  // namespace

FocusHit focus_stop(Gui& gui, ImGuiID id, ImVec2 min, ImVec2 max, bool arrows) {
  if (behind_popup(gui, id)) return {};
  const FocusHit hit = gui.keyboard.enter(id, arrows, UiRect{min.x, min.y, max.x, max.y});
  if (hit.arrived) ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), ImRect(min, max));
  return hit;
}

bool focus_area(Gui& gui, ImGuiID id, ImVec2 min, ImVec2 max, float ring_radius) {
  const FocusHit hit = focus_stop(gui, id, min, max);
  if (hit.focused) focus_ring(ImGui::GetWindowDrawList(), min, max, ring_radius);
  return hit.activated;
}

void focus_ring(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius) {
  painter->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), colour(palette::accent),
                   radius, 0, 2.0f);
}

ImU32 colour(Rgb c, float alpha) {
  const int a = static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
  return IM_COL32(c.r, c.g, c.b, a);
}
ImU32 white(int a) {
  return IM_COL32(255, 255, 255, std::clamp(a, 0, 255));
}
ImU32 black(int a) {
  return IM_COL32(0, 0, 0, std::clamp(a, 0, 255));
}

Rgb blend(Rgb a, Rgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return channel(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
  };
  return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

std::pair<ImVec2, ImVec2> pressed_rect(ImVec2 min, ImVec2 max, float shrink) {
  return scaled(min, max, shrink);
}

// ---- button

ButtonMetrics button_metrics(ButtonKind kind, int size) {
  ButtonMetrics m{};
  switch (size) {
    case 0:
      m = {24, 12, 16, 5, 0};
      break;
    case 1:
      m = {28, 13, 24, 6, 0};
      break;
    case 2:
      m = {32, 13, 28, 6, 0};
      break;
    default:
      m = {40, 14, 36, 8, 0};
      break;
  }
  const bool medium =
      kind == ButtonKind::Secondary || kind == ButtonKind::Ghost || kind == ButtonKind::SoftDanger;
  m.weight = (medium && size < 3) ? 1 : 2;
  return m;
}

namespace {
struct ButtonLayout {
  ButtonMetrics m;
  float label_w, icon_room, dot_room, width;
};
ButtonLayout layout_button(ButtonKind kind, int size, std::optional<char32_t> icon, std::string_view label) {
  ButtonLayout l{};
  l.m = button_metrics(kind, size);
  l.label_w = text_width(label, font_id(l.m.weight, l.m.text_size));
  l.icon_room = icon ? (l.m.text_size + 3 + (label.empty() ? 0.0f : 6.0f)) : 0.0f;
  l.dot_room = (kind == ButtonKind::SolidDanger && !icon) ? 18.0f : 0.0f;
  l.width = std::max(l.label_w + l.m.padding + l.icon_room + l.dot_room, l.m.height);
  return l;
}
}  // namespace

float button_width(ButtonKind kind, int size, std::optional<char32_t> icon, std::string_view label) {
  return layout_button(kind, size, icon, label).width;
}

Response button(Gui& gui, ButtonKind kind, int size, std::optional<char32_t> icon, std::string_view label,
                bool enabled) {
  return button(gui, label, kind, size, icon, label, enabled);
}

Response button(Gui& gui, std::string_view key, ButtonKind kind, int size, std::optional<char32_t> icon,
                std::string_view label, bool enabled) {
  const ButtonLayout l = layout_button(kind, size, icon, label);
  const ImGuiID id = id_of(key);
  Response r = allocate(enabled ? id : 0, ImVec2(l.width, l.m.height));
  r.id = id;
  r.enabled = enabled;
  if (!enabled) r.clicked = r.held = false;
  const FocusHit focus = enabled ? take_focus(gui, r) : FocusHit{};
  if (!r.visible) return r;
  const float h = gui.animate_bool(salted(id, "hov"), r.hovered && enabled, 0.08f);
  const float p = gui.animate_bool(salted(id, "press"), r.held, 0.08f);
  if (r.hovered && enabled) gui.set_cursor(CursorShape::PointingHand);
  const auto [min, max] = scaled(r.min, r.max, 1.0f - 0.03f * p);
  const float alpha = enabled ? 1.0f : 0.4f;
  ImDrawList* painter = ImGui::GetWindowDrawList();

  Rgb text{};
  switch (kind) {
    case ButtonKind::Primary:
      painter->AddRectFilled(min, max, colour(blend(palette::text, Rgb{255, 255, 255}, h), alpha),
                             l.m.radius);
      text = palette::dark_text;
      break;
    case ButtonKind::Secondary:
      painter->AddRectFilled(min, max, colour(blend(palette::surface, palette::surface_hover, h), alpha),
                             l.m.radius);
      stroke_inside(painter, min, max, white(static_cast<int>((r.hovered ? 41.0f : 26.0f) * alpha)),
                    l.m.radius, 1);
      painter->AddLine(ImVec2(min.x + l.m.radius, min.y + 1.5f), ImVec2(max.x - l.m.radius, min.y + 1.5f),
                       white(static_cast<int>(8.0f * alpha)), 1.0f);
      text = palette::text;
      break;
    case ButtonKind::Ghost:
      if (h > 0) painter->AddRectFilled(min, max, colour(palette::surface_hover, h * alpha), l.m.radius);
      text = blend(palette::secondary, palette::text, h);
      break;
    case ButtonKind::SoftDanger:
      painter->AddRectFilled(
          min, max,
          IM_COL32(
              255, 77, 66,
              static_cast<int>(static_cast<float>(static_cast<int>((0.14f + 0.08f * h) * 255.0f)) * alpha)),
          l.m.radius);
      text = palette::danger_soft_text;
      break;
    case ButtonKind::SolidDanger:
      painter->AddRectFilled(min, max, colour(blend(palette::danger, palette::danger_hover, h), alpha),
                             l.m.radius);
      text = Rgb{255, 255, 255};
      break;
  }
  const ImU32 text_col = colour(text, alpha);
  const float content_w = l.label_w + l.icon_room + l.dot_room;
  const ImVec2 c = centre(r);
  float pen = c.x - content_w * 0.5f;
  if (l.dot_room > 0) {
    painter->AddCircleFilled(ImVec2(pen + 5, c.y), 5, white(enabled ? 255 : 102));
    pen += 18;
  }
  if (icon) {
    text_left_centred(painter, font_of(FontFamily::Icons, l.m.text_size + 3), pen, c.y, text_col,
                      glyph(*icon));
    pen += l.icon_room;
  }
  text_left_centred(painter, font_id(l.m.weight, l.m.text_size), pen, c.y, text_col, label);
  if (focus.focused) focus_ring(painter, r.min, r.max, l.m.radius + 2);
  return r;
}

// ---- icon_button

namespace {
Response icon_button_as(Gui& gui, ImGuiID id, float side, char32_t icon, bool active,
                        std::string_view tooltip) {
  const std::string g = glyph(icon);
  Response r = allocate(id, ImVec2(side, side));
  const FocusHit focus = take_focus(gui, r);
  if (!r.visible) return r;
  const float h = gui.animate_bool(salted(id, "hov"), r.hovered, 0.08f);
  const float p = gui.animate_bool(salted(id, "press"), r.held, 0.08f);
  if (r.hovered) gui.set_cursor(CursorShape::PointingHand);
  const auto [min, max] = scaled(r.min, r.max, 1.0f - 0.06f * p);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  Rgb glyph_col = palette::accent;
  if (active) {
    painter->AddRectFilled(min, max, colour(palette::accent_tint), 6);
  } else {
    if (h > 0) painter->AddRectFilled(min, max, colour(palette::surface_hover, h), 6);
    glyph_col = blend(palette::secondary, palette::text, h);
  }
  text_centred(painter, font_of(FontFamily::Icons, std::round(0.58f * side)), centre(r), colour(glyph_col),
               g);
  if (focus.focused) focus_ring(painter, r.min, r.max, 8);
  if (!tooltip.empty()) with_tooltip(gui, r, tooltip);
  return r;
}
}  // namespace

Response icon_button(Gui& gui, float side, char32_t icon, bool active, std::string_view tooltip) {
  const ImGuiID id = ImHashStr(glyph(icon).c_str(), 0, id_of(tooltip));
  return icon_button_as(gui, id, side, icon, active, tooltip);
}

Response icon_button(Gui& gui, std::string_view key, float side, char32_t icon, bool active,
                     std::string_view tooltip) {
  return icon_button_as(gui, id_of(key), side, icon, active, tooltip);
}

// ---- chip_button

Response chip_button(Gui& gui, float width, std::string_view label, std::optional<char32_t> icon) {
  return chip_button(gui, label, width, label, icon);
}

Response chip_button(Gui& gui, std::string_view key, float width, std::string_view label,
                     std::optional<char32_t> icon) {
  const ImGuiID id = id_of(key);
  Response r = allocate(id, ImVec2(width, 28));
  const FocusHit focus = take_focus(gui, r);
  if (!r.visible) return r;
  const float h = gui.animate_bool(salted(id, "hov"), r.hovered, 0.08f);
  if (r.hovered) gui.set_cursor(CursorShape::PointingHand);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(r.min, r.max, colour(blend(palette::surface, palette::surface_hover, h)), 6);
  stroke_inside(painter, r.min, r.max, white(26), 6, 1);
  const float cy = centre(r).y;
  float pen = r.min.x + 10;
  if (icon) {
    text_left_centred(painter, font_of(FontFamily::Icons, 15), pen, cy, colour(palette::secondary),
                      glyph(*icon));
    pen += 22;
  }
  const ImVec4 clip(r.min.x, r.min.y, r.max.x - 26, r.max.y);
  text_left_centred(painter, font_of(FontFamily::Medium, 13), pen, cy, colour(palette::text), label, &clip);
  const FontId chevron = font_of(FontFamily::Icons, 12);
  const std::string chevron_text = glyph(icon_caret_down);
  text_left_centred(painter, chevron, r.max.x - 10 - text_width(chevron_text, chevron), cy,
                    colour(palette::muted), chevron_text);
  if (focus.focused) focus_ring(painter, r.min, r.max, 8);
  return r;
}

// ---- icon_text_button

float icon_text_button_width(std::optional<char32_t> icon, std::string_view label, std::string_view hint) {
  float w = 8 + 22 + (icon ? 22.0f : 0.0f) + text_width(label, font_of(FontFamily::Proportional, 13));
  // The label is clipped 20 points before the hint, which ends 8 points before the edge.
  w += hint.empty() ? 8.0f : 20.0f + text_width(hint, font_of(FontFamily::Medium, 11));
  return std::ceil(w);
}

Response icon_text_button(Gui& gui, std::optional<char32_t> icon, std::string_view label, bool checked,
                          std::string_view hint) {
  const float width =
      std::max({ImGui::GetContentRegionAvail().x, 200.0f, icon_text_button_width(icon, label, hint)});
  const ImGuiID id = id_of(label);
  Response r = allocate(id, ImVec2(width, 28));
  const FocusHit focus = take_focus(gui, r);
  if (!r.visible) return r;
  if (r.hovered) gui.set_cursor(CursorShape::PointingHand);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  ImU32 label_col = colour(palette::text);
  ImU32 hint_col = colour(palette::muted);
  if (r.hovered) {
    painter->AddRectFilled(r.min, r.max, colour(palette::accent), 6);
    label_col = hint_col = colour(palette::on_accent);
  }
  const float cy = centre(r).y;
  float pen = r.min.x + 8;
  if (checked)
    text_left_centred(painter, font_of(FontFamily::Icons, 14), pen, cy, label_col, glyph(icon_check));
  pen += 22;
  if (icon) {
    text_left_centred(painter, font_of(FontFamily::Icons, 15), pen, cy, label_col, glyph(*icon));
    pen += 22;
  }
  ImVec4 clip(r.min.x, r.min.y, r.max.x, r.max.y);
  if (!hint.empty()) {
    const FontId hint_font = font_of(FontFamily::Medium, 11);
    const float hw = text_width(hint, hint_font);
    clip.z = r.max.x - (hw + 20);
    text_left_centred(painter, hint_font, r.max.x - 8 - hw, cy, hint_col, hint);
  }
  text_left_centred(painter, font_of(FontFamily::Proportional, 13), pen, cy, label_col, label, &clip);
  if (focus.focused) focus_ring(painter, r.min, r.max, 8);
  return r;
}

// ---- toggle_switch

Response toggle_switch(Gui& gui, std::string_view key, bool& value) {
  const ImGuiID id = id_of(key);
  Response r = allocate(id, ImVec2(30, 18));
  const FocusHit focus = take_focus(gui, r);
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  if (!r.visible) return r;
  if (r.hovered) gui.set_cursor(CursorShape::PointingHand);
  const float t = gui.animate_bool(id, value, 0.14f);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(r.min, r.max, colour(blend(palette::track, palette::accent, t)), 9);
  const ImVec2 knob(r.min.x + 9 + 12 * t, centre(r).y);
  painter->AddCircleFilled(ImVec2(knob.x, knob.y + 0.5f), 7.2f, black(60), 24);
  painter->AddCircleFilled(knob, 7, colour(blend(palette::text, Rgb{255, 255, 255}, t)), 24);
  if (focus.focused) focus_ring(painter, r.min, r.max, 11);
  return r;
}

// ---- slider

float slider_key_step(float min, float max, float value, int steps, float key_step) {
  const float lo = std::min(min, max), hi = std::max(min, max);
  const float step = key_step > 0 ? std::copysign(key_step, max - min) : (max - min) / 100.0f;
  return std::clamp(value + static_cast<float>(steps) * step, lo, hi);
}

bool slider(Gui& gui, std::string_view key, float min, float max, float width, float& value, float key_step) {
  const ImGuiID id = id_of(key);
  Response r = allocate(id, ImVec2(width, 18));
  bool changed = false;
  const ImGuiIO& io = ImGui::GetIO();
  if ((r.held || r.clicked) && io.MousePos.x > -FLT_MAX) {
    const float f = std::clamp((io.MousePos.x - r.min.x - 7) / (width - 14), 0.0f, 1.0f);
    const float v = min + (max - min) * f;
    if (std::fabs(v - value) > 1.1920929e-7f) {
      value = v;
      changed = true;
    }
  }
  const FocusHit focus = focus_stop(gui, id, r.min, r.max, true);
  if (focus.step != 0) {
    const float v = slider_key_step(min, max, value, focus.step, key_step);
    if (std::fabs(v - value) > 1.1920929e-7f) {
      value = v;
      changed = true;
    }
  }
  if (!r.visible) return changed;
  if (r.hovered || r.held) gui.set_cursor(CursorShape::PointingHand);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float cy = centre(r).y;
  const float left = r.min.x + 7, right = r.max.x - 7;
  painter->AddRectFilled(ImVec2(left, cy - 2), ImVec2(right, cy + 2), colour(palette::track), 2);
  const float frac = max != min ? std::clamp((value - min) / (max - min), 0.0f, 1.0f) : 0.0f;
  const float knob_x = left + (right - left) * frac;
  painter->AddRectFilled(ImVec2(left, cy - 2), ImVec2(knob_x, cy + 2), colour(palette::accent), 2);
  const float d = gui.animate_bool(salted(id, "g"), r.held, 0.1f);
  painter->AddCircleFilled(ImVec2(knob_x, cy + 1), 7.4f + d, black(90), 24);
  painter->AddCircleFilled(ImVec2(knob_x, cy), 7 + d, colour(palette::knob), 24);
  if (focus.focused) focus_ring(painter, r.min, r.max, 11);
  return changed;
}

// ---- level_meter

int level_meter_lit(float level) {
  if (!(level > 0)) return 0;
  return static_cast<int>(std::round(std::sqrt(std::clamp(level, 0.0f, 1.0f)) * 20.0f));
}

void level_meter(float level, float width) {
  Response r = allocate(0, ImVec2(width, 6));
  if (!r.visible) return;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float bar = (width - 38) / 20;
  const int lit = level_meter_lit(level);
  for (int i = 0; i < 20; ++i) {
    const float x = r.min.x + static_cast<float>(i) * (bar + 2);
    const Rgb c = i < lit ? (i < 17 ? palette::meter_green : palette::meter_amber) : palette::track;
    painter->AddRectFilled(ImVec2(x, r.min.y), ImVec2(x + bar, r.max.y), colour(c), 1);
  }
}

// ---- tag_label, hint_label

void tag_label(std::string_view text) {
  const FontId f = font_of(FontFamily::Medium, 11);
  const float w = std::max(text_width(text, f) + 10, 18.0f);
  Response r = allocate(0, ImVec2(w, 18));
  if (!r.visible) return;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(r.min, r.max, white(14), 4);
  stroke_inside(painter, r.min, r.max, white(15), 4, 1);
  text_centred(painter, f, centre(r), colour(palette::secondary), text);
}

void hint_label(std::string_view text) {
  const FontId f = font_of(FontFamily::Proportional, 11.5f);
  const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const Galley g = layout_text(text, f, wrap);
  Response r = allocate(0, g.size);
  if (!r.visible) return;
  draw_text(ImGui::GetWindowDrawList(), f, r.min, colour(palette::muted), text, wrap);
}

// ---- with_tooltip

std::pair<std::string_view, std::vector<std::string_view>> split_tooltip(std::string_view text) {
  constexpr std::string_view separator = " \u00B7 ";
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  std::vector<std::string_view> keys;
  std::string_view rest = text.substr(at + separator.size());
  while (true) {
    const std::size_t plus = rest.find('+');
    keys.push_back(rest.substr(0, plus));
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  return {text.substr(0, at), keys};
}

const Response& with_tooltip(Gui& gui, const Response& response, std::string_view text) {
  const bool hovered = response.hovered && response.enabled;
  const double waited = gui.hover_time(salted(response.id, "tip"), hovered);
  if (!hovered) return response;
  // Shown after 0.45 s of hovering, also while the pointer still moves.
  if (waited < 0.45) {
    gui.request_repaint_after(0.45 - waited);
    return response;
  }
  const auto [label, keys] = split_tooltip(text);
  ImGui::BeginTooltip();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  const FontId f = font_of(FontFamily::Medium, 12);
  const Galley g = measure_text(label, f);
  Response lr = allocate(0, ImVec2(g.size.x, 18));
  text_left_centred(ImGui::GetWindowDrawList(), f, lr.min.x, centre(lr).y, colour(palette::text), label);
  for (std::string_view k : keys) {
    ImGui::SameLine();
    tag_label(k);
  }
  ImGui::PopStyleVar();
  ImGui::EndTooltip();
  return response;
}

// ---- rows

bool row_with_result(Gui& gui, std::string_view label, bool& value) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = 24;
  text_left_centred(ImGui::GetWindowDrawList(), font_of(FontFamily::Proportional, 13), start.x,
                    start.y + height * 0.5f, colour(palette::text), label);
  ImGui::SetCursorScreenPos(ImVec2(start.x + width - 30, start.y + (height - 18) * 0.5f));
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool changed = toggle_switch(gui, "switch", value).changed;
  ImGui::PopID();
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, height));
  return changed;
}

void horizontal_row(std::string_view heading) {
  ImGui::Dummy(ImVec2(0, 2));
  const FontId f = font_of(FontFamily::Semibold, 11);
  const Galley g = measure_text(heading, f);
  Response r = allocate(0, ImVec2(8 + g.size.x, g.size.y));
  if (!r.visible) return;
  draw_text(ImGui::GetWindowDrawList(), f, ImVec2(r.min.x + 8, r.min.y), colour(palette::muted), heading);
}

// ---- gradients

Rgb gradient_at(Rgb c1, Rgb c2, Rgb c3, float s) {
  if (s < 0.5f) return blend(c1, c2, 2 * s);
  return blend(c2, c3, std::max(0.0f, (s - 0.5f) * 2));
}

void paint_gradient_glow(ImDrawList* painter, ImVec2 min, ImVec2 max, Rgb c1, Rgb c2, Rgb c3, bool radial) {
  const float w = max.x - min.x, h = max.y - min.y;
  if (!radial) {
    for (int i = 0; i < 24; ++i) {
      const float top = min.y + h * static_cast<float>(i) / 24;
      const float bottom = min.y + h * static_cast<float>(i + 1) / 24 + 0.5f;
      painter->AddRectFilled(ImVec2(min.x, top), ImVec2(max.x, bottom),
                             colour(gradient_at(c1, c2, c3, static_cast<float>(i) / 24)));
    }
    return;
  }
  painter->AddRectFilled(min, max, colour(c3), 6);
  const ImVec2 c(min.x + 0.2f * w, min.y + 0.08f * h);
  for (int k = 23; k >= 0; --k) {
    const float s = static_cast<float>(k) / 24;
    painter->AddCircleFilled(c, 1.25f * w * s, colour(gradient_at(c1, c2, c3, s)), 48);
  }
}

std::vector<float> segment_label_widths(std::span<const std::string> labels, const FontId& font,
                                        bool compact) {
  std::vector<float> widths;
  for (const std::string& l : labels) widths.push_back(text_width(l, font) + (compact ? 14.0f : 20.0f));
  return widths;
}

// ---- segmented control

SegmentGeometry segment_geometry(ImVec2 min, float width, std::size_t count, bool compact) {
  SegmentGeometry g{};
  g.height = compact ? 26.0f : 28.0f;
  g.inner_left = min.x + 2;
  g.inner_top = min.y + 2;
  g.inner_bottom = min.y + g.height - 2;
  const float n = static_cast<float>(std::max<std::size_t>(count, 1));
  g.cell_width = (width - 4 - 2 * (n - 1)) / n;
  return g;
}

std::optional<std::size_t> segmented_control_cells(Gui& gui, std::string_view id_text,
                                                   std::optional<std::size_t> shown,
                                                   std::span<const std::string> labels, bool compact,
                                                   float width) {
  const ImGuiID k = id_of(id_text);
  const SegmentGeometry geo = segment_geometry(ImGui::GetCursorScreenPos(), width, labels.size(), compact);
  const FontId f = font_of(FontFamily::Medium, compact ? 11.5f : 12.0f);
  Response r = allocate(0, ImVec2(width, geo.height));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(r.min, r.max, colour(palette::surface), 8);
  stroke_inside(painter, r.min, r.max, white(15), 8, 1);
  const std::size_t s = shown.value_or(0);
  // The pill slides from cell to cell when the choice changes. It follows the control at once when the
  // control itself moves or is resized (a scrolled or re-laid-out panel): that is no change to show, and it
  // would draw a frame after frame for it.
  const float at = gui.animate_value(salted(k, "cell"), static_cast<float>(s), 0.14f);
  const float x = geo.inner_left + at * (geo.cell_width + 2);
  const float w = geo.cell_width;
  painter->AddRectFilled(ImVec2(x, geo.inner_top + 1), ImVec2(x + w, geo.inner_bottom + 1), black(70), 6);
  painter->AddRectFilled(ImVec2(x, geo.inner_top), ImVec2(x + w, geo.inner_bottom), colour(palette::track),
                         6);
  painter->AddLine(ImVec2(x + 5, geo.inner_top + 0.5f), ImVec2(x + w - 5, geo.inner_top + 0.5f), white(10),
                   1);

  std::optional<std::size_t> result;
  const FocusHit focus = focus_stop(gui, k, r.min, r.max, true);
  if (focus.step != 0 && !labels.empty()) {
    const auto last = static_cast<std::ptrdiff_t>(labels.size()) - 1;
    const auto to = static_cast<std::size_t>(
        std::clamp(static_cast<std::ptrdiff_t>(s) + focus.step, std::ptrdiff_t{0}, last));
    if (to != s || !shown) result = to;
  }
  if (focus.focused) focus_ring(painter, r.min, r.max, 10);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const ImRect cell(ImVec2(geo.cell_left(i), geo.inner_top),
                      ImVec2(geo.cell_left(i) + geo.cell_width, geo.inner_bottom));
    const ImGuiID cell_id = ImHashData(&i, sizeof i, k);
    bool hovered = false, held = false;
    ImGui::KeepAliveID(cell_id);
    const bool clicked = ImGui::ButtonBehavior(cell, cell_id, &hovered, &held);
    if (hovered && i != s) gui.set_cursor(CursorShape::PointingHand);
    const ImU32 label_col = colour((hovered || i == s) ? palette::text : palette::secondary);
    text_centred(painter, f,
                 ImVec2((cell.Min.x + cell.Max.x) * 0.5f, (geo.inner_top + geo.inner_bottom) * 0.5f),
                 label_col, labels[i]);
    if (clicked && (i != s || !shown)) result = i;
  }
  return result;
}

// ---- slider rows

std::string format_slider_value(float value, SliderFormat format) {
  auto whole = [](float v) { return fmt::format("{}", static_cast<long long>(std::round(v))); };
  auto step = [](float v, float q) { return format_f32_trimmed(std::round(v / q) * q) + "\u00D7"; };
  switch (format) {
    case SliderFormat::Percent:
      return whole(value) + "%";
    case SliderFormat::Plain:
      return whole(value);
    case SliderFormat::Pixels:
      return whole(value) + " px";
    case SliderFormat::FactorHalf:
      return step(value, 0.5f);
    case SliderFormat::FactorQuarter:
      return step(value, 0.25f);
    case SliderFormat::FactorTenth:
      return step(value, 0.1f);
    case SliderFormat::PercentOrOff:
      return value < 1 ? std::string(tr("Désactivé", "Off")) : whole(value) + "%";
    case SliderFormat::Degrees:
      return whole(value) + "\u00B0";
  }
  return whole(value);
}

float slider_row_key_step(SliderFormat format) {
  switch (format) {
    case SliderFormat::FactorHalf:
      return 0.5f;
    case SliderFormat::FactorQuarter:
      return 0.25f;
    case SliderFormat::FactorTenth:
      return 0.1f;
    default:
      return 1.0f;
  }
}

bool slider_row(Gui& gui, std::string_view label, float& value, float min, float max, SliderFormat format) {
  const FontId f = font_of(FontFamily::Medium, 12);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
  const float row_h = std::max(18.0f, ImGui::GetFrameHeight());
  const float start_y = ImGui::GetCursorScreenPos().y;
  const float offset = (row_h - 18) * 0.5f;
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start_y + offset));
  Response lr = allocate(0, ImVec2(72, 18));
  text_left_centred(ImGui::GetWindowDrawList(), f, lr.min.x, centre(lr).y, colour(palette::secondary), label);
  ImGui::SameLine();
  const float slider_w = std::max(avail - 72 - 10 - 50, 60.0f);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool changed = slider(gui, "slider", min, max, slider_w, value, slider_row_key_step(format));
  ImGui::PopID();
  ImGui::SameLine();
  Response vr = allocate(0, ImVec2(40, 18));
  const std::string text = format_slider_value(value, format);
  const float tw = text_width(text, f);
  text_left_centred(ImGui::GetWindowDrawList(), f, vr.max.x - tw, centre(vr).y, colour(palette::text), text);
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  return changed;
}

// ---- press_icon_button

Response press_icon_button(Gui& gui, std::string_view id_text, bool selected, const TileContent& content,
                           float size) {
  const ImGuiID id = id_of(id_text);
  Response r = allocate(id, ImVec2(size, size));
  const FocusHit focus = take_focus(gui, r);
  if (!r.visible) return r;
  if (r.hovered) gui.set_cursor(CursorShape::PointingHand);
  const float p = gui.animate_bool(salted(id, "press"), r.held, 0.08f);
  const auto [min, max] = scaled(r.min, r.max, 1.0f - 0.06f * p);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (selected) {
    const ImVec2 grow(3, 3);
    stroke_inside(painter, min - grow, max + grow, colour(palette::accent), 9, 1.5f);
  }
  ImGui::PushClipRect(min, max, true);
  if (const auto* gs = std::get_if<GradientSwatch>(&content)) {
    paint_gradient_glow(painter, min, max, gs->stops[0], gs->stops[1], gs->stops[2], gs->radial);
  } else if (const auto* cf = std::get_if<ColourFill>(&content)) {
    painter->AddRectFilled(min, max, colour(cf->colour), 6);
    if (cf->hairline) stroke_inside(painter, min, max, white(18), 6, 1);
  } else if (const auto* gt = std::get_if<GlyphTile>(&content)) {
    painter->AddRectFilled(min, max, colour(palette::surface), 6);
    text_centred(painter, font_of(FontFamily::Icons, gt->size),
                 ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), colour(palette::secondary),
                 glyph(gt->glyph));
  }
  ImGui::PopClipRect();
  stroke_inside(painter, min, max, white(20), 6, 1);
  if (focus.focused) focus_ring(painter, r.min, r.max, 8);
  return r;
}

}  // namespace vorlami
