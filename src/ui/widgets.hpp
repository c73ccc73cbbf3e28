#pragma once
// The widget kit: every button, switch, slider, tag, hint, meter, tooltip, segmented control, slider row and
// tile of the interface, drawn with ImGui's painter in one dark palette with short hover and press
// animations. Widgets keep no state between frames except animation values in the Gui's store, keyed by the
// widget's ImGui id combined with a salt ("hov", "press", "g", "x", "w").
//
// Colours are given as straight RGBA (the palette's translucent whites, written premultiplied elsewhere as
// (a, a, a, a), are white at alpha a here). A disabled control keeps its colours and takes alpha x 0.4.
// Strokes "inside the edge" are inset by half their width, since ImGui centres strokes on the path.
// Keyboard operation is the kit's own (keyboard_focus.hpp): each pressable control registers as a focus stop
// while it is drawn, shows the accent ring while it has the focus and takes Space or Enter as a click; the
// segmented control and the slider also take Left and Right. Text fields are not focus stops.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/gui.hpp"
#include "ui/keyboard_focus.hpp"

namespace vorlami {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace palette {
inline constexpr Rgb text{237, 238, 240};
inline constexpr Rgb secondary{162, 165, 172};
inline constexpr Rgb muted{107, 111, 119};
inline constexpr Rgb accent{79, 155, 255};
inline constexpr Rgb accent_tint{27, 40, 58};
inline constexpr Rgb surface{30, 32, 35};
inline constexpr Rgb surface_hover{38, 40, 44};
inline constexpr Rgb track{47, 49, 54};
inline constexpr Rgb danger_soft{255, 77, 66};
inline constexpr Rgb danger_soft_text{255, 122, 113};
inline constexpr Rgb danger{229, 57, 47};
inline constexpr Rgb danger_hover{238, 66, 55};
inline constexpr Rgb meter_green{61, 214, 140};
inline constexpr Rgb meter_amber{245, 184, 61};
inline constexpr Rgb knob{244, 245, 246};
inline constexpr Rgb dark_text{10, 11, 12};
inline constexpr Rgb on_accent{6, 18, 31};
inline constexpr Rgb window_bg{17, 18, 20};
inline constexpr Rgb card{23, 24, 27};
}  // namespace palette

ImU32 colour(Rgb c, float alpha = 1.0f);
// Straight white or black at alpha a (0-255).
ImU32 white(int a);
ImU32 black(int a);
// a + (b - a) x t per channel, t clamped to 0..1, rounded half away from zero, capped at 255.
Rgb blend(Rgb a, Rgb b, float t);

// What a widget reports about this frame.
struct Response {
  ImGuiID id = 0;
  ImVec2 min, max;       // the allocated rectangle
  bool visible = false;  // not clipped away
  bool hovered = false;
  bool held = false;     // a pointer button that went down on it is still down
  bool clicked = false;  // a primary click (press and release on it)
  bool changed = false;  // the widget changed its value
  bool enabled = true;
  bool menu = false;  // Shift+F10 or the Menu key while it has the keyboard focus: it opens its menu, if any
};

// Registers control `id` (allocated at min..max) as a focus stop of this frame; `arrows` when Left and Right
// step it. Controls of windows behind an open popup or modal are left out of the order, except the control
// that opened the menu on top (see toggle_menu). A control that the focus comes to is scrolled into view in
// its panel.
FocusHit focus_stop(Gui& gui, ImGuiID id, ImVec2 min, ImVec2 max, bool arrows = false);
// A clickable area that a screen draws itself, outside the kit's controls, as a focus stop: registers it,
// draws the ring around it (corner radius `ring_radius`) while it has the focus, and tells whether Space or
// Enter activated it this frame, which the caller treats as its click.
bool focus_area(Gui& gui, ImGuiID id, ImVec2 min, ImVec2 max, float ring_radius);
// The focus ring: a 2-point accent stroke 2 points outside the control's rectangle with corner radius
// `radius` (the control's own radius plus 2).
void focus_ring(ImDrawList* painter, ImVec2 min, ImVec2 max, float radius);

// `button` kinds and sizes.
enum class ButtonKind : std::uint8_t {
  Primary = 0,
  Secondary = 1,
  Ghost = 2,
  SoftDanger = 3,
  SolidDanger = 4
};

struct ButtonMetrics {
  float height, text_size, padding, radius;
  int weight;  // font weight for font_id
};
ButtonMetrics button_metrics(ButtonKind kind, int size);
// The width `button` allocates.
float button_width(ButtonKind kind, int size, std::optional<char32_t> icon, std::string_view label);

// Identity: a control's id (its keyboard focus, its press and its animations) comes from what it is: a key
// given by the caller, or its label or glyph where those never change, within the current ImGui id scope.
// Never from the address of the value it edits (a caller's temporary would give every row the same one) and
// never from a text or glyph that changes with its state (the control would lose its focus at the change).
// A control whose label or icon changes takes the keyed overload.

// Named by its label.
Response button(Gui& gui, ButtonKind kind, int size, std::optional<char32_t> icon, std::string_view label,
                bool enabled = true);
Response button(Gui& gui, std::string_view key, ButtonKind kind, int size, std::optional<char32_t> icon,
                std::string_view label, bool enabled = true);
// Named by its glyph and tooltip.
Response icon_button(Gui& gui, float side, char32_t icon, bool active, std::string_view tooltip = {});
Response icon_button(Gui& gui, std::string_view key, float side, char32_t icon, bool active,
                     std::string_view tooltip = {});
// Named by its label (a chip usually shows the current choice: give it a key).
Response chip_button(Gui& gui, float width, std::string_view label,
                     std::optional<char32_t> icon = std::nullopt);
Response chip_button(Gui& gui, std::string_view key, float width, std::string_view label,
                     std::optional<char32_t> icon = std::nullopt);
// A menu row: as wide as the menu, at least 200 points, and never narrower than its own label needs, so that
// a menu sized to its content is as wide as its longest row.
Response icon_text_button(Gui& gui, std::optional<char32_t> icon, std::string_view label, bool checked,
                          std::string_view hint = {});
// The width a menu row needs: margins, check column, icon, label and hint.
float icon_text_button_width(std::optional<char32_t> icon, std::string_view label,
                             std::string_view hint = {});
Response toggle_switch(Gui& gui, std::string_view key, bool& value);
// With the keyboard focus, each Left or Right press moves the value by `key_step` (0: 1 % of the range).
bool slider(Gui& gui, std::string_view key, float min, float max, float width, float& value,
            float key_step = 0);
// A focused slider's value after `steps` presses of Right (negative: Left), `key_step` each (0: 1 % of the
// range), kept within the range.
float slider_key_step(float min, float max, float value, int steps, float key_step = 0);
void level_meter(float level, float width);
// Bars lit by a level: round(sqrt(clamp(level, 0, 1)) x 20).
int level_meter_lit(float level);
void tag_label(std::string_view text);
void hint_label(std::string_view text);
// Attaches a tooltip shown after 0.45 s of hovering the enabled widget. "Label · keys" shows the label and
// one key cap per piece of the keys split at "+".
const Response& with_tooltip(Gui& gui, const Response& response, std::string_view text);
// Splits a tooltip text into its label and key caps.
std::pair<std::string_view, std::vector<std::string_view>> split_tooltip(std::string_view text);
// The switch is named by the label.
bool row_with_result(Gui& gui, std::string_view label, bool& value);
void horizontal_row(std::string_view heading);
void paint_gradient_glow(ImDrawList* painter, ImVec2 min, ImVec2 max, Rgb c1, Rgb c2, Rgb c3, bool radial);
// The colour of the three-stop gradient at s in 0..1.
Rgb gradient_at(Rgb c1, Rgb c2, Rgb c3, float s);
std::vector<float> segment_label_widths(std::span<const std::string> labels, const FontId& font,
                                        bool compact);

// ---- Segmented control.

// Geometry of a segmented control of `count` cells at `min` with `width`.
struct SegmentGeometry {
  float height;
  float inner_left, inner_top, inner_bottom;
  float cell_width;
  float cell_left(std::size_t i) const { return inner_left + static_cast<float>(i) * (cell_width + 2); }
};
SegmentGeometry segment_geometry(ImVec2 min, float width, std::size_t count, bool compact);

// Draws the control with `shown` chosen (none: the selection matches no option and the first cell is
// shown) and returns the index of a cell clicked this frame that should be written: a cell other than the
// shown one, or the first cell when the selection matched nothing (so that a click always leaves a valid
// value). The control is one focus stop: with the focus, Left and Right choose the cell before or after the
// shown one (no wrapping).
std::optional<std::size_t> segmented_control_cells(Gui& gui, std::string_view id,
                                                   std::optional<std::size_t> shown,
                                                   std::span<const std::string> labels, bool compact,
                                                   float width);

template <class T>
struct SegmentOption {
  T value;
  std::string label;
};

template <class T>
bool segmented_control(Gui& gui, std::string_view id, T& selected, std::span<const SegmentOption<T>> options,
                       bool compact, float width) {
  std::optional<std::size_t> shown;
  std::vector<std::string> labels;
  labels.reserve(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (!shown && options[i].value == selected) shown = i;
    labels.push_back(options[i].label);
  }
  const std::optional<std::size_t> clicked = segmented_control_cells(gui, id, shown, labels, compact, width);
  if (!clicked) return false;
  selected = options[*clicked].value;
  return true;
}

// ---- Labelled slider rows.

enum class SliderFormat : std::uint8_t {
  Percent,
  Plain,
  Pixels,
  FactorHalf,
  FactorQuarter,
  FactorTenth,
  PercentOrOff,
  Degrees
};
// The value text of a row ("25%", "42", "40 px", "2,5×", "Désactivé" ...), in the interface language.
std::string format_slider_value(float value, SliderFormat format);
// The step of one arrow press on a slider row: one unit of what the row shows (1, or the factor's step), so
// that a row whose section rounds what it stores still moves.
float slider_row_key_step(SliderFormat format);
// Label box 72 x 18, slider max(available - 50, 60) wide, value box 40 x 18, 10 points apart. True when the
// slider changed the value this frame. The slider is named by the label: labels are unique within a section
// (which scopes the ids), and `value` is usually the caller's temporary.
bool slider_row(Gui& gui, std::string_view label, float& value, float min, float max, SliderFormat format);

// The rows of the inspector that exist on their own, each with its range and format built in. Sections pass
// the display value (e.g. the member x 100) and write back what the row reports.
struct SliderRowKind {
  float min;
  float max;
  SliderFormat format;
};
namespace slider_rows {
inline constexpr SliderRowKind camera_size{10, 45, SliderFormat::Percent};
inline constexpr SliderRowKind cursor_size{50, 300, SliderFormat::Percent};
inline constexpr SliderRowKind typing_speed{1.5f, 8, SliderFormat::FactorHalf};
inline constexpr SliderRowKind keys_size{60, 180, SliderFormat::Percent};
inline constexpr SliderRowKind speed_section{1.25f, 8, SliderFormat::FactorQuarter};
inline constexpr SliderRowKind motion_blur{0, 100, SliderFormat::PercentOrOff};
inline constexpr SliderRowKind padding{0, 100, SliderFormat::Plain};
inline constexpr SliderRowKind shadow{0, 100, SliderFormat::Percent};
inline constexpr SliderRowKind logo_size{4, 40, SliderFormat::Percent};
inline constexpr SliderRowKind logo_opacity{10, 100, SliderFormat::Percent};
inline constexpr SliderRowKind auto_zoom_level{1.2f, 3, SliderFormat::FactorTenth};
inline constexpr SliderRowKind zoom_level{1.1f, 4, SliderFormat::FactorTenth};
inline constexpr SliderRowKind mic_volume{0, 200, SliderFormat::Percent};
inline constexpr SliderRowKind system_volume{0, 200, SliderFormat::Percent};
}  // namespace slider_rows
inline bool slider_row(Gui& gui, std::string_view label, float& value, const SliderRowKind& row) {
  return slider_row(gui, label, value, row.min, row.max, row.format);
}

// ---- Press icon button (tiles of colours, gradients and glyphs).

struct GradientSwatch {
  std::array<Rgb, 3> stops;
  bool radial = false;
};
struct ColourFill {
  Rgb colour;
  bool hairline = false;  // the caption colour tiles' 1-point white 18/255 line
};
struct GlyphTile {
  char32_t glyph;
  float size;
};
using TileContent = std::variant<GradientSwatch, ColourFill, GlyphTile>;

Response press_icon_button(Gui& gui, std::string_view id, bool selected, const TileContent& content,
                           float size);

// The drawn rectangle of a tile at press amount p: R scaled about its centre by 1 - 0.06 p.
std::pair<ImVec2, ImVec2> pressed_rect(ImVec2 min, ImVec2 max, float shrink);

}  // namespace vorlami
