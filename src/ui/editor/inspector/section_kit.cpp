#include "ui/editor/inspector/section_kit.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "ui/fonts.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace section_kit {

ImVec2 add(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}

ImU32 rgb(const Color& c, float alpha) {
  return colour(Rgb{c[0], c[1], c[2]}, alpha);
}
Rgb to_rgb(const Color& c) {
  return Rgb{c[0], c[1], c[2]};
}

Inset::Inset(float left, float right) : left_(left), right_(right) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImGui::Indent(left_);
  w->ContentRegionRect.Max.x -= right_;
  w->WorkRect.Max.x -= right_;
}

Inset::~Inset() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->ContentRegionRect.Max.x += right_;
  w->WorkRect.Max.x += right_;
  ImGui::Unindent(left_);
}

Hit hit_area(std::string_view id, ImVec2 size) {
  Hit h;
  h.min = ImGui::GetCursorScreenPos();
  h.max = add(h.min, size);
  ImGui::PushID(id.data(), id.data() + id.size());
  h.clicked = ImGui::InvisibleButton("##hit", size);
  h.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  probe_rect(id, h.min, h.max);
  return h;
}

bool scaled_row(Gui& gui, std::string_view label, float& member, float scale, const SliderRowKind& kind) {
  float display = member * scale;
  const bool changed = slider_row(gui, label, display, kind);
  probe_item(fmt::format("row:{}", label));
  if (changed) member = display / scale;
  return changed;
}

bool switch_row(Gui& gui, std::string_view label, bool& value) {
  const bool changed = toggle_row_switch(gui, label, value);
  return changed;
}

bool plain_button(Gui& gui, std::string_view probe_id, ButtonKind kind, int size,
                  std::optional<char32_t> icon, std::string_view label, bool enabled) {
  const Response r = button(gui, kind, size, icon, label, enabled);
  probe_rect(probe_id, r.min, r.max);
  return r.clicked;
}

bool text_field(const char* id, std::string& text, float width, const char* hint) {
  ImGui::SetNextItemWidth(width);
  bool changed = false;
  if (hint != nullptr) {
    changed = ImGui::InputTextWithHint(id, hint, &text);
  } else {
    changed = ImGui::InputText(id, &text);
  }
  note_text(ImGui::GetFont(), text);
  probe_item(id);
  return changed;
}

void corner_picker(Gui& gui, std::string_view id, Corner& corner, float width) {
  const std::array<SegmentOption<Corner>, 4> corners{{{Corner::TopLeft, "↖"},
                                                      {Corner::TopRight, "↗"},
                                                      {Corner::BottomLeft, "↙"},
                                                      {Corner::BottomRight, "↘"}}};
  segmented(gui, id, corner, corners, width);
}

std::string file_name_of(const std::string& path) {
  return utf8_lossy(std::filesystem::path(path).filename().string());
}

}  // namespace section_kit

// ---- Probe

InspectorProbe*& inspector_probe() {
  static InspectorProbe* probe = nullptr;
  return probe;
}

void probe_rect(std::string_view id, ImVec2 min, ImVec2 max) {
  if (InspectorProbe* p = inspector_probe()) p->items[std::string(id)] = UiRect{min.x, min.y, max.x, max.y};
}

void probe_item(std::string_view id) {
  if (inspector_probe() != nullptr) probe_rect(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// ---- Shared pieces

void inspector_section_header(std::string_view title, bool first) {
  if (InspectorProbe* p = inspector_probe()) p->sections.emplace_back(std::string(title), first);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (!first) {
    ImGui::Dummy(ImVec2(0, 4));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    painter->AddRectFilled(at, ImVec2(at.x + w, at.y + 1), white(15));
    ImGui::Dummy(ImVec2(w, 1));
    ImGui::Dummy(ImVec2(0, 12));
  }
  const FontId f = font_of(FontFamily::Semibold, 12);
  const Galley g = measure_text(title, f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  draw_text(painter, f, at, colour(palette::text), title);
  ImGui::Dummy(ImVec2(std::max(g.size.x, 1.0f), g.size.y));
  probe_item(fmt::format("title:{}", title));
  ImGui::Dummy(ImVec2(0, 4));
}

SectionScope::SectionScope(std::string_view title, bool first) {
  inspector_section_header(title, first);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 10));
  // Rows are named by their labels, which repeat from one section to the next ("Size", "Speed").
  ImGui::PushID(title.data(), title.data() + title.size());
}

SectionScope::~SectionScope() {
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PopStyleVar();
}

void medium_label(std::string_view text) {
  const FontId f = font_of(FontFamily::Medium, 12);
  const Galley g = measure_text(text, f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  draw_text(ImGui::GetWindowDrawList(), f, at, colour(palette::secondary), text);
  ImGui::Dummy(ImVec2(std::max(g.size.x, 1.0f), g.size.y));
}

bool toggle_row_switch(Gui& gui, std::string_view label, bool& value) {
  const bool changed = row_with_result(gui, label, value);
  probe_item(fmt::format("switch:{}", label));
  return changed;
}

bool multiline_field(const char* id, std::string& text, float width, float rows, float font_size,
                     std::string_view placeholder) {
  const FontId f = font_of(FontFamily::Proportional, font_size);
  ImGui::PushFont(f.font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 6));
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 size(width, line * rows + 12);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool changed = ImGui::InputTextMultiline(id, &text, size);
  note_text(f.font, text);
  probe_item(id);
  // ImGui 1.86's multi-line field has no hint: paint the placeholder while the text is empty.
  if (text.empty() && !placeholder.empty()) {
    draw_text(ImGui::GetWindowDrawList(), f, ImVec2(at.x + 8, at.y + 6), colour(palette::muted), placeholder);
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  return changed;
}

}  // namespace vorlami
