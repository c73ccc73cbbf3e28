#pragma once
// The pieces the inspector's tabs share. Each section draws itself at the layout cursor for one frame over a
// small context of references (the members it edits, the request flags it raises); none keeps state between
// frames and none touches the editor state. Each tab's function builds its sections' contexts with designated
// initialisers, clears the request flags before each call and carries the requests out afterwards, in order.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/fonts.hpp"
#include "ui/gui.hpp"
#include "ui/paint.hpp"
#include "ui/ui_rect.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

// ---- Test probe: where the inspector's widgets landed this frame, by id. Tests install one; the program
// never does.

struct InspectorProbe {
  std::map<std::string, UiRect, std::less<>> items;
  // The sections drawn this frame, in order, with their `first` flag.
  std::vector<std::pair<std::string, bool>> sections;
  void clear() {
    items.clear();
    sections.clear();
  }
};
// The installed probe, or null.
InspectorProbe*& inspector_probe();
// Records the last item's rectangle under `id` when a probe is installed.
void probe_item(std::string_view id);
void probe_rect(std::string_view id, ImVec2 min, ImVec2 max);

// ---- Shared pieces

// The heading of every section: a separator above unless first, the title, then a section item spacing of
// 10 points. The section's title is the id scope of its controls. The scope ends the section with 8 points of
// space.
class SectionScope {
 public:
  SectionScope(std::string_view title, bool first);
  ~SectionScope();
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;
};
void inspector_section_header(std::string_view title, bool first);
// A label in "medium" 12 points, #A2A5AC.
void medium_label(std::string_view text);
// The switch row of the sections: label at the left, switch at the right, 24 points high; true on change.
bool toggle_row_switch(Gui& gui, std::string_view label, bool& value);
// The body of a caption's or the vocabulary's multi-line field with a painted placeholder when empty.
bool multiline_field(const char* id, std::string& text, float width, float rows, float font_size,
                     std::string_view placeholder);

// ---- Drawing helpers of the sections

namespace section_kit {

ImVec2 add(ImVec2 a, ImVec2 b);
ImU32 rgb(const Color& c, float alpha = 1.0f);
Rgb to_rgb(const Color& c);

// A clickable rectangle at the cursor; true on a click.
struct Hit {
  ImVec2 min, max;
  bool hovered = false, clicked = false;
};
Hit hit_area(std::string_view id, ImVec2 size);

// Narrows the content region by `left` and `right` points for the scope (widgets measure what is left from
// the content region's right edge).
class Inset {
 public:
  Inset(float left, float right);
  ~Inset();
  Inset(const Inset&) = delete;
  Inset& operator=(const Inset&) = delete;

 private:
  float left_, right_;
};

// A panel with 12-point margins, fill #1E2023 and corner radius 8 around what `body` draws.
template <class Body>
void inset_panel(float width, Body&& body) {
  ImGui::Dummy(ImVec2(0, 4));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  painter->ChannelsSplit(2);
  painter->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 12));
  {
    Inset inset(12, std::max(0.0f, ImGui::GetContentRegionAvail().x - width) + 12);
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
  }
  const float bottom = ImGui::GetItemRectMax().y + 12;
  painter->ChannelsSetCurrent(0);
  painter->AddRectFilled(top, ImVec2(top.x + width, bottom), colour(palette::surface), 8);
  painter->ChannelsMerge();
  ImGui::SetCursorScreenPos(top);
  ImGui::Dummy(ImVec2(width, bottom - top.y));
}

// Tiles laid out in rows of `per_row`, `gap` points apart.
class TileRows {
 public:
  TileRows(std::size_t per_row, float gap_x, float gap_y) : per_row_(per_row) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap_x, gap_y));
  }
  ~TileRows() { ImGui::PopStyleVar(); }
  TileRows(const TileRows&) = delete;
  TileRows& operator=(const TileRows&) = delete;
  void next() {
    if (i_ % per_row_ != 0) ImGui::SameLine();
    ++i_;
  }

 private:
  std::size_t per_row_;
  std::size_t i_ = 0;
};

template <class T, std::size_t N>
bool segmented(Gui& gui, std::string_view id, T& value, const std::array<SegmentOption<T>, N>& options,
               float width) {
  const bool changed =
      segmented_control<T>(gui, id, value, std::span<const SegmentOption<T>>(options), true, width);
  probe_item(id);
  return changed;
}

// A slider row over `display` (member x scale); writes display / scale back on a change.
bool scaled_row(Gui& gui, std::string_view label, float& member, float scale, const SliderRowKind& kind);

bool switch_row(Gui& gui, std::string_view label, bool& value);

bool plain_button(Gui& gui, std::string_view probe_id, ButtonKind kind, int size,
                  std::optional<char32_t> icon, std::string_view label, bool enabled = true);

// A single-line text field `width` wide on a std::string.
bool text_field(const char* id, std::string& text, float width, const char* hint = nullptr);

// The four corners as a segmented control.
void corner_picker(Gui& gui, std::string_view id, Corner& corner, float width);

std::string file_name_of(const std::string& path);

}  // namespace section_kit
}  // namespace vorlami
