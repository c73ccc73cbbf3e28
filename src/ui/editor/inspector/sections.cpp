#include "ui/editor/inspector/sections.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/caption_style.hpp"
#include "project/look.hpp"
#include "project/model_ops.hpp"
#include "render/overlay.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/logo.hpp"
#include "ui/popup_frame.hpp"
#include "ui/widgets.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

ImVec2 add(ImVec2 a, ImVec2 b) {
  return ImVec2(a.x + b.x, a.y + b.y);
}

ImU32 rgb(const Color& c, float alpha = 1.0f) {
  return colour(Rgb{c[0], c[1], c[2]}, alpha);
}
Rgb to_rgb(const Color& c) {
  return Rgb{c[0], c[1], c[2]};
}

float text_width(std::string_view text, const FontId& f) {
  return measure_text(text, f).size.x;
}
void text_at_left_centre(ImDrawList* p, const FontId& f, float x, float cy, ImU32 col,
                         std::string_view text) {
  const Galley g = measure_text(text, f);
  draw_text(p, f, ImVec2(x, cy - g.size.y * 0.5f), col, text);
}
void text_at_centre(ImDrawList* p, const FontId& f, ImVec2 c, ImU32 col, std::string_view text) {
  const Galley g = measure_text(text, f);
  draw_text(p, f, ImVec2(c.x - g.size.x * 0.5f, c.y - g.size.y * 0.5f), col, text);
}

// A stroke inside the rectangle's edge (ImGui centres strokes on the path).
void stroke_inside(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 col, float radius, float thickness) {
  const float h = thickness * 0.5f;
  p->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), col, std::max(0.0f, radius - h), 0,
             thickness);
}

// A clickable rectangle at the cursor; true on a click.
struct Hit {
  ImVec2 min, max;
  bool hovered = false, clicked = false;
};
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

// Narrows the content region by `left` and `right` points for the scope (widgets measure what is left from
// the content region's right edge).
class Inset {
 public:
  Inset(float left, float right) : left_(left), right_(right) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::Indent(left_);
    w->ContentRegionRect.Max.x -= right_;
    w->WorkRect.Max.x -= right_;
  }
  ~Inset() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->ContentRegionRect.Max.x += right_;
    w->WorkRect.Max.x += right_;
    ImGui::Unindent(left_);
  }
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
                  std::optional<char32_t> icon, std::string_view label, bool enabled = true) {
  const Response r = button(gui, kind, size, icon, label, enabled);
  probe_rect(probe_id, r.min, r.max);
  return r.clicked;
}

// A single-line text field `width` wide on a std::string.
bool text_field(const char* id, std::string& text, float width, const char* hint = nullptr) {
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

std::string file_name_of(const std::string& path) {
  return utf8_lossy(std::filesystem::path(path).filename().string());
}

}  // namespace

// ---- Probe

InspectorProbe*& inspector_probe() {
  static InspectorProbe* probe = nullptr;
  return probe;
}

void probe_rect(std::string_view id, ImVec2 min, ImVec2 max) {
  if (InspectorProbe* p = inspector_probe()) p->items[std::string(id)] = ProbeRect{min, max};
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
}

SectionScope::~SectionScope() {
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

// ---- Background

namespace {

void custom_gradient_editor(Gui& gui, BackgroundCustom& custom, bool& open, float width) {
  const float inner = width - 24;
  // Header row: the label and the close button at the right end.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  text_at_left_centre(ImGui::GetWindowDrawList(), font_of(FontFamily::Medium, 12), row.x, row.y + 11,
                      colour(palette::secondary), tr("Couleurs", "Colors"));
  ImGui::SetCursorScreenPos(ImVec2(row.x + inner - 22, row.y));
  const Response close = icon_button(gui, 22, icon_x, false, tr("Fermer", "Close"));
  probe_rect("gradient-close", close.min, close.max);
  if (close.clicked) open = false;

  // Stops row.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
  for (std::size_t i = 0; i < 3; ++i) {
    float rgbf[3] = {static_cast<float>(custom.stops[i][0]) / 255.0f,
                     static_cast<float>(custom.stops[i][1]) / 255.0f,
                     static_cast<float>(custom.stops[i][2]) / 255.0f};
    const std::string id = fmt::format("##stop{}", i);
    if (ImGui::ColorEdit3(id.c_str(), rgbf, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
      for (std::size_t k = 0; k < 3; ++k)
        custom.stops[i][k] = static_cast<std::uint8_t>(std::lround(std::clamp(rgbf[k], 0.0f, 1.0f) * 255.0f));
    }
    probe_item(fmt::format("stop{}", i));
    ImGui::SameLine();
  }
  const Response reverse = icon_button(gui, 24, icon_arrows_left_right, false, tr("Inverser", "Reverse"));
  probe_rect("gradient-reverse", reverse.min, reverse.max);
  if (reverse.clicked) std::swap(custom.stops[0], custom.stops[2]);
  ImGui::PopStyleVar();

  // Angle row.
  float angle = custom.angle;
  if (slider_row(gui, "Angle", angle, 0, 360, SliderFormat::Degrees)) custom.angle = std::round(angle);
  probe_item("row:Angle");
  switch_row(gui, "Radial", custom.radial);
}

void custom_color_editor(Color& colour_value, bool& changed, float width) {
  float rgbf[3] = {static_cast<float>(colour_value[0]) / 255.0f, static_cast<float>(colour_value[1]) / 255.0f,
                   static_cast<float>(colour_value[2]) / 255.0f};
  ImGui::SetNextItemWidth(std::max(width - 60, 60.0f));
  if (ImGui::ColorPicker3(
          "##custom-colour", rgbf,
          ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoInputs)) {
    for (std::size_t k = 0; k < 3; ++k)
      colour_value[k] = static_cast<std::uint8_t>(std::lround(std::clamp(rgbf[k], 0.0f, 1.0f) * 255.0f));
    changed = true;
  }
  probe_item("colour-picker");
  // Hex row: the text is rebuilt from the colour every frame; an edit counts only as six hex digits.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  text_at_left_centre(ImGui::GetWindowDrawList(), font_of(FontFamily::Medium, 12), row.x,
                      row.y + ImGui::GetFrameHeight() * 0.5f, colour(palette::secondary), "Hex");
  ImGui::SetCursorScreenPos(ImVec2(row.x + 40, row.y));
  std::string hex = hex_text(colour_value);
  if (text_field("##hex", hex, 90)) {
    if (auto parsed = parse_hex_colour(hex)) {
      colour_value = *parsed;
      changed = true;
    }
  }
}

}  // namespace

void background_section(Gui& gui, std::string_view title, bool first, BackgroundContext& c) {
  SectionScope scope(title, first);
  Background& bg = c.style.background;
  const float w = c.width;
  const std::array<SegmentOption<std::size_t>, 3> kinds{
      {{0, tr("Dégradé", "Gradient")}, {1, tr("Couleur", "Color")}, {2, "Image"}}};
  std::size_t kind = background_kind(bg);
  if (segmented(gui, "bg-kind", kind, kinds, w)) bg = pick_background_kind(bg, kind);

  const float t = background_tile_side(w);
  switch (background_kind(bg)) {
    case 0: {
      {
        TileRows rows(6, 8, 8);
        for (std::size_t i = 0; i < 9; ++i) {
          rows.next();
          const BuiltinGradient& g = builtin_gradients[i];
          const auto* current = std::get_if<BackgroundGradient>(&bg);
          const bool selected = current != nullptr && current->index == i;
          const std::string id = fmt::format("grad-tile-{}", i);
          const GradientSwatch swatch{{to_rgb(g.stops[0]), to_rgb(g.stops[1]), to_rgb(g.stops[2])}, g.radial};
          const Response r = press_icon_button(gui, id, selected, swatch, t);
          probe_rect(id, r.min, r.max);
          with_tooltip(gui, r, gradient_display_name(g.name));
          if (r.clicked) bg = BackgroundGradient{i};
        }
        rows.next();
        const auto* custom = std::get_if<BackgroundCustom>(&bg);
        TileContent content = GlyphTile{icon_plus, 16};
        if (custom != nullptr)
          content = GradientSwatch{
              {to_rgb(custom->stops[0]), to_rgb(custom->stops[1]), to_rgb(custom->stops[2])}, custom->radial};
        const Response r = press_icon_button(gui, "grad-tile-9", custom != nullptr, content, t);
        probe_rect("grad-tile-9", r.min, r.max);
        with_tooltip(gui, r, tr("Créer un dégradé", "Create a gradient"));
        if (r.clicked) {
          bg = custom_gradient_from(bg);
          c.gradient_editor_open = true;
        }
      }
      if (auto* custom = std::get_if<BackgroundCustom>(&bg); custom != nullptr && c.gradient_editor_open) {
        BackgroundCustom edited = *custom;
        inset_panel(w, [&] { custom_gradient_editor(gui, edited, c.gradient_editor_open, w); });
        if (!(edited == *custom)) *custom = edited;
      }
      break;
    }
    case 1: {
      const Color current = background_colour(bg).value_or(Color{0, 0, 0});
      const bool custom = colour_is_custom(current);
      {
        TileRows rows(6, 8, 8);
        for (std::size_t i = 0; i < 9; ++i) {
          rows.next();
          const std::string id = fmt::format("colour-tile-{}", i);
          const Response r = press_icon_button(gui, id, background_swatches[i] == current,
                                               ColourFill{to_rgb(background_swatches[i])}, t);
          probe_rect(id, r.min, r.max);
          if (r.clicked) bg = BackgroundColor{background_swatches[i]};
        }
        rows.next();
        TileContent content = GlyphTile{icon_eyedropper, 16};
        if (custom) content = ColourFill{to_rgb(current)};
        const Response r = press_icon_button(gui, "colour-tile-9", custom, content, t);
        probe_rect("colour-tile-9", r.min, r.max);
        with_tooltip(gui, r, tr("Couleur personnalisée", "Custom color"));
        if (r.clicked) c.color_editor_open = !c.color_editor_open;
      }
      if (c.color_editor_open) {
        Color edited = background_colour(bg).value_or(current);
        bool changed = false;
        inset_panel(w, [&] { custom_color_editor(edited, changed, w - 24); });
        if (changed) bg = BackgroundColor{edited};
      }
      break;
    }
    default: {
      const float tw = (w - 16) / 3;
      const float th = tw * 9 / 16;
      {
        TileRows rows(3, 8, 2);
        for (std::size_t i = 0; i < 9; ++i) {
          rows.next();
          const std::string id = fmt::format("wall-tile-{}", i);
          const Hit h = hit_area(id, ImVec2(tw, th));
          ImDrawList* painter = ImGui::GetWindowDrawList();
          painter->AddRectFilled(h.min, h.max, colour(palette::surface), 6);
          if (c.wallpapers[i])
            painter->AddImageRounded(*c.wallpapers[i], h.min, h.max, ImVec2(0, 0), ImVec2(1, 1),
                                     IM_COL32_WHITE, 6);
          const auto* wall = std::get_if<BackgroundWallpaper>(&bg);
          if (wall != nullptr && wall->index == i) {
            painter->AddRect(ImVec2(h.min.x - 2.5f, h.min.y - 2.5f), ImVec2(h.max.x + 2.5f, h.max.y + 2.5f),
                             colour(palette::accent), 8, 0, 1.5f);
          } else if (h.hovered) {
            stroke_inside(painter, h.min, h.max, white(41), 6, 1);
          }
          if (h.hovered) {
            gui.set_cursor(CursorShape::PointingHand);
            Response r;
            r.id = ImGui::GetID(id.c_str());
            r.hovered = true;
            with_tooltip(gui, r, wallpaper_display_name(i));
          }
          if (h.clicked) bg = BackgroundWallpaper{i};
        }
      }
      if (const auto* image = std::get_if<BackgroundImage>(&bg)) {
        const ImVec2 row = ImGui::GetCursorScreenPos();
        ImDrawList* painter = ImGui::GetWindowDrawList();
        text_at_left_centre(painter, font_of(FontFamily::Icons, 14), row.x, row.y + 9,
                            colour(palette::accent), glyph(icon_check));
        const std::string name = file_name_of(image->path);
        text_at_left_centre(painter, font_of(FontFamily::Proportional, 13), row.x + 22, row.y + 9,
                            colour(palette::text), name);
        ImGui::Dummy(ImVec2(w, 18));
        probe_item("image-name");
      }
      if (plain_button(gui, "import-image", ButtonKind::Secondary, 1, icon_upload_simple,
                       tr("Importer une image…", "Import an image…")))
        c.import_request = true;
      break;
    }
  }
}

// ---- Frame, window, overlay

void frame_style_section(Gui& gui, std::string_view title, bool first, Style& style) {
  SectionScope scope(title, first);
  scaled_row(gui, tr("Marge", "Padding"), style.padding, 400, slider_rows::padding);
  float radius = style.radius;
  if (slider_row(gui, tr("Arrondi", "Corner radius"), radius, 0, 48, SliderFormat::Plain))
    style.radius = radius;
  probe_item("row:radius");
  scaled_row(gui, tr("Ombre", "Shadow"), style.shadow, 100, slider_rows::shadow);
  switch_row(gui, tr("Bordure intérieure", "Inner border"), style.inset);
}

void window_frame_section(Gui& gui, std::string_view title, bool first, WindowFrameContext& c) {
  SectionScope scope(title, first);
  if (c.window_recording) {
    bool hidden = c.trim_top != 0;
    if (switch_row(gui, tr("Masquer la barre de la fenêtre filmée", "Hide the recorded window's title bar"),
                   hidden))
      c.trim_top = hidden ? trim_top_for_title_bar(c.title_bar) : 0;
    if (c.trim_top != 0) {
      const auto range = trim_slider_range(c.trim_limit);
      float height = static_cast<float>(c.trim_top);
      if (slider_row(gui, tr("Hauteur", "Height"), height, range[0], range[1], SliderFormat::Pixels))
        c.trim_top = static_cast<std::uint32_t>(std::lround(std::clamp(height, range[0], range[1])));
      probe_item("row:height");
      hint_label(tr("Augmente la hauteur pour retirer aussi la barre de menus (Fichier, Édition…).",
                    "Increase the height to also remove the menu bar (File, Edit…)."));
    }
    ImGui::Dummy(ImVec2(0, 4));
  }
  const std::array<SegmentOption<MockupKind>, 4> kinds{{{MockupKind::None, tr("Aucune", "None")},
                                                        {MockupKind::MacOS, "macOS"},
                                                        {MockupKind::Browser, tr("Navigateur", "Browser")},
                                                        {MockupKind::Windows, "Windows"}}};
  segmented(gui, "mockup", c.style.mockup.kind, kinds, c.width);
  if (c.style.mockup.kind != MockupKind::None) {
    switch_row(gui, tr("Thème sombre", "Dark theme"), c.style.mockup.dark);
    medium_label(c.style.mockup.kind == MockupKind::Browser ? tr("Adresse affichée", "Displayed URL")
                                                            : tr("Titre de la fenêtre", "Window title"));
    text_field("##mockup-title", c.style.mockup.title, c.width);
  } else {
    hint_label(tr("Affiche l'enregistrement dans une fenêtre macOS, un navigateur ou une fenêtre Windows.",
                  "Shows the recording in a macOS window, a browser, or a Windows window."));
  }
}

namespace {
void corner_picker(Gui& gui, std::string_view id, Corner& corner, float width) {
  const std::array<SegmentOption<Corner>, 4> corners{{{Corner::TopLeft, "↖"},
                                                      {Corner::TopRight, "↗"},
                                                      {Corner::BottomLeft, "↙"},
                                                      {Corner::BottomRight, "↘"}}};
  segmented(gui, id, corner, corners, width);
}
}  // namespace

void logo_overlay_section(Gui& gui, std::string_view title, bool first, OverlayContext& c) {
  SectionScope scope(title, first);
  if (!c.style.overlay) {
    hint_label(tr("Ajoute ton logo par-dessus la vidéo. Il est repris par les presets.",
                  "Add your logo on top of the video. It's included in presets."));
    if (plain_button(gui, "add-logo", ButtonKind::Secondary, 1, icon_plus,
                     tr("Ajouter un logo", "Add a logo")))
      c.add_request = true;
    return;
  }
  Overlay& o = *c.style.overlay;
  corner_picker(gui, "ov-corner", o.corner, c.width);
  scaled_row(gui, tr("Taille", "Size"), o.size, 100, slider_rows::logo_size);
  scaled_row(gui, tr("Opacité", "Opacity"), o.opacity, 100, slider_rows::logo_opacity);
  if (plain_button(gui, "replace-logo", ButtonKind::Secondary, 0, icon_folder_open,
                   tr("Remplacer", "Replace")))
    c.replace_request = true;
  ImGui::SameLine();
  if (plain_button(gui, "remove-logo", ButtonKind::Ghost, 0, icon_trash, tr("Retirer", "Remove")))
    c.remove_request = true;
}

void look_preset_row(Gui& gui, LookRowContext& c) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  const Response chip = chip_button(gui, c.width - 34, c.look_name, icon_palette);
  probe_rect("look-chip", chip.min, chip.max);
  if (chip.clicked) ImGui::OpenPopup("look-presets");
  ImGui::SameLine();
  const Response save = icon_button(gui, 28, icon_bookmark_simple, false,
                                    tr("Enregistrer ce style comme preset", "Save this style as a preset"));
  probe_rect("look-save", save.min, save.max);
  if (save.clicked) c.preset_name_input = std::string();
  ImGui::PopStyleVar();

  ImGui::SetNextWindowPos(ImVec2(chip.min.x, chip.max.y + 4));
  ImGui::SetNextWindowSize(ImVec2(c.width, 0));
  if (begin_framed_popup("look-presets")) {
    if (preset_menu(gui, c.presets, c.look_name, c.project, c.config)) c.save_settings = true;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

bool preset_menu(Gui& gui, const std::vector<Preset>& presets, std::string_view look_name, Project& project,
                 Config& config) {
  horizontal_row("Presets");
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const Preset& p = presets[i];
    ImGui::PushID(static_cast<int>(i));
    const Response r = icon_text_button(gui, std::nullopt, p.name, p.name == look_name);
    ImGui::PopID();
    probe_rect(fmt::format("preset:{}", i), r.min, r.max);
    if (r.clicked) apply_preset(project, p);
  }
  if (config.presets.empty()) return false;
  const ImVec2 sep = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(sep.x + 4, sep.y + 4.5f),
                                      ImVec2(sep.x + width - 4, sep.y + 4.5f), white(15), 1);
  ImGui::Dummy(ImVec2(width, 9));
  std::optional<std::size_t> removed;
  for (std::size_t i = 0; i < config.presets.size(); ++i) {
    ImGui::PushID(static_cast<int>(1000 + i));
    const Response r = icon_text_button(
        gui, icon_trash, trf("Supprimer « {} »", "Delete “{}”", config.presets[i].name), false);
    ImGui::PopID();
    probe_rect(fmt::format("preset-delete:{}", i), r.min, r.max);
    if (r.clicked && !removed) removed = i;
  }
  if (!removed) return false;
  config.presets.erase(config.presets.begin() + static_cast<std::ptrdiff_t>(*removed));
  return true;
}

void preset_name_row(Gui& gui, std::string& typed, float width, bool& ok, bool& cancel) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 5));
  // Asking for the focus while the field already has it would restart its editing on every frame: only
  // while it is inactive.
  if (ImGui::GetActiveID() != ImGui::GetID("##preset-name")) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(width - 110);
  ImGui::InputTextWithHint("##preset-name", tr("Nom du preset", "Preset name"), &typed);
  note_text(ImGui::GetFont(), typed);
  probe_item("preset-name");
  ImGui::PopStyleVar();
  ImGui::SameLine();
  if (plain_button(gui, "preset-ok", ButtonKind::Secondary, 1, std::nullopt, "OK")) ok = true;
  ImGui::PopStyleVar();
  // From the frame's key list: ImGui 1.86 loses a press and release between two frames.
  for (const InputEvent& e : gui.input.events) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (k == nullptr || !k->pressed) continue;
    if (k->key == Key::Enter) ok = true;
    if (k->key == Key::Escape) cancel = true;
  }
}

// ---- Cursor tab

void cursor_visibility_row(Gui& gui, std::string_view title, bool first, bool& show) {
  SectionScope scope(title, first);
  switch_row(gui, tr("Afficher le curseur", "Show cursor"), show);
}

std::array<std::uint8_t, 3> theme_tile_grey(bool hovered) {
  const float l = hovered ? 0.18f : 0.1f;
  auto ch = [l](float a, float b) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(a * l + b)));
  };
  return {ch(112, 30), ch(132, 32), ch(154, 35)};
}

void cursor_look_section(Gui& gui, std::string_view title, bool first, float width, CursorTheme& theme,
                         float& size, std::optional<ImTextureID> atlas) {
  SectionScope scope(title, first);
  const float t = (width - 24) / 4;
  const std::array<std::pair<CursorTheme, std::string>, 4> themes{{{CursorTheme::Mac, "macOS"},
                                                                   {CursorTheme::Light, tr("Clair", "Light")},
                                                                   {CursorTheme::Dot, tr("Point", "Dot")},
                                                                   {CursorTheme::Halo, "Halo"}}};
  {
    TileRows rows(4, 8, 8);
    for (std::size_t k = 0; k < 4; ++k) {
      rows.next();
      const std::string id = fmt::format("theme-tile-{}", k);
      const Hit h = hit_area(id, ImVec2(t, 0.8f * t + 20));
      if (h.hovered) gui.set_cursor(CursorShape::PointingHand);
      ImDrawList* painter = ImGui::GetWindowDrawList();
      const ImVec2 upper_max(h.max.x, h.min.y + 0.8f * t);
      const auto grey = theme_tile_grey(h.hovered);
      painter->AddRectFilled(h.min, upper_max, rgb(grey), 6);
      const bool current = themes[k].first == theme;
      if (current) {
        stroke_inside(painter, h.min, upper_max, colour(palette::accent), 6, 1.5f);
      } else {
        stroke_inside(painter, h.min, upper_max, white(26), 6, 1);
      }
      if (atlas) {
        const float side = 0.62f * 0.8f * t;
        const ImVec2 c((h.min.x + upper_max.x) * 0.5f, (h.min.y + upper_max.y) * 0.5f);
        const float u0 = static_cast<float>(3 * k) / 12.0f, u1 = static_cast<float>(3 * k + 1) / 12.0f;
        painter->AddImage(*atlas, ImVec2(c.x - side / 2, c.y - side / 2),
                          ImVec2(c.x + side / 2, c.y + side / 2), ImVec2(u0, 0), ImVec2(u1, 1));
      }
      text_at_centre(painter, font_of(FontFamily::Medium, 11),
                     ImVec2((h.min.x + h.max.x) * 0.5f, h.max.y - 7),
                     colour(current ? palette::text : palette::muted), themes[k].second);
      if (h.clicked) theme = themes[k].first;
    }
  }
  scaled_row(gui, tr("Taille", "Size"), size, 100, slider_rows::cursor_size);
}

void cursor_smoothing_section(Gui& gui, std::string_view title, bool first, CursorSmoothing& smoothing,
                              bool& hide_idle, float width) {
  SectionScope scope(title, first);
  const std::array<SegmentOption<CursorSmoothing>, 3> options{
      {{CursorSmoothing::Off, tr("Brut", "Raw")},
       {CursorSmoothing::Smooth, tr("Doux", "Smooth")},
       {CursorSmoothing::Smoother, tr("Très doux", "Smoother")}}};
  segmented(gui, "smooth", smoothing, options, width);
  hint_label(tr("Lisse le trajet de la souris pour un mouvement fluide, sans à-coups.",
                "Smooths the mouse path for fluid, jitter-free motion."));
  switch_row(gui, tr("Masquer quand il ne bouge pas", "Hide when idle"), hide_idle);
}

void click_effect_section(Gui& gui, std::string_view title, bool first, ClickEffect& effect, float width) {
  SectionScope scope(title, first);
  const std::array<SegmentOption<ClickEffect>, 2> options{
      {{ClickEffect::None, tr("Aucun effet", "No effect")}, {ClickEffect::Ripple, tr("Onde", "Ripple")}}};
  segmented(gui, "click", effect, options, width);
}

// ---- Camera tab

void camera_missing_notice(Gui& /*gui*/, std::string_view title, bool first) {
  SectionScope scope(title, first);
  hint_label(
      tr("Aucune caméra n'a été enregistrée. Active la caméra avant de lancer un enregistrement pour "
         "l'incruster ici.",
         "No camera was recorded. Turn on the camera before you start recording to show it here."));
}

void layout_tile_row(Gui& gui, CameraLayout& layout, float width, std::string_view row_id) {
  const float w = (width - 24) / 4;
  const std::array<std::pair<CameraLayout, std::string>, 4> tiles{
      {{CameraLayout::Overlay, tr("Incrustée", "Overlay")},
       {CameraLayout::CameraOnly, tr("Caméra", "Camera")},
       {CameraLayout::Split, tr("Partagé", "Split")},
       {CameraLayout::ScreenOnly, tr("Écran", "Screen")}}};
  const CameraLayout shown = layout;
  TileRows rows(4, 8, 8);
  for (std::size_t i = 0; i < 4; ++i) {
    rows.next();
    const std::string id = fmt::format("{}-{}", row_id, i);
    const Hit h = hit_area(id, ImVec2(w, 0.62f * w + 20));
    if (h.hovered) gui.set_cursor(CursorShape::PointingHand);
    ImDrawList* p = ImGui::GetWindowDrawList();
    const bool current = tiles[i].first == shown;
    p->AddRectFilled(h.min, h.max, colour(h.hovered ? palette::surface_hover : palette::surface), 6);
    if (current) {
      stroke_inside(p, h.min, h.max, colour(palette::accent), 6, 1.5f);
    } else {
      stroke_inside(p, h.min, h.max, white(26), 6, 1);
    }
    const ImVec2 a(h.min.x + 7, h.min.y + 7), b(h.min.x + w - 7, h.min.y + 0.62f * w - 7);
    // The spec's premultiplied screen colours, as straight alpha.
    const ImU32 screen = current ? IM_COL32(238, 238, 240, 89) : IM_COL32(106, 112, 121, 89);
    const ImU32 camera = colour(current ? palette::text : palette::muted);
    switch (tiles[i].first) {
      case CameraLayout::Overlay:
        p->AddRectFilled(a, b, screen, 2);
        p->AddCircleFilled(ImVec2(b.x - 6, b.y - 6), 5, camera);
        break;
      case CameraLayout::CameraOnly:
        p->AddRectFilled(a, b, camera, 2);
        break;
      case CameraLayout::Split:
        p->AddRectFilled(a, ImVec2(a.x + 0.6f * (b.x - a.x), b.y), screen, 2);
        p->AddRectFilled(ImVec2(a.x + 0.66f * (b.x - a.x), a.y), b, camera, 2);
        break;
      case CameraLayout::ScreenOnly:
        p->AddRectFilled(a, b, screen, 2);
        break;
    }
    text_at_centre(p, font_of(FontFamily::Medium, 11), ImVec2((h.min.x + h.max.x) * 0.5f, h.max.y - 7),
                   camera, tiles[i].second);
    if (h.clicked) layout = tiles[i].first;
  }
}

void layout_segment_section(Gui& gui, std::string_view title, bool first, float width, CameraLayout& layout,
                            bool& delete_request) {
  SectionScope scope(title, first);
  layout_tile_row(gui, layout, width, "segment-layout-tile");
  if (plain_button(gui, "delete-segment", ButtonKind::Ghost, 0, icon_trash,
                   tr("Supprimer le segment", "Delete segment")))
    delete_request = true;
}

void layout_hint(Gui& gui, std::string_view title, bool first, float width, CameraLayout& layout) {
  SectionScope scope(title, first);
  layout_tile_row(gui, layout, width);
  hint_label(tr("Pour changer de disposition en cours de vidéo, utilise « Disposition » dans la timeline.",
                "To change the layout during the video, use “Layout” in the timeline."));
}

void camera_style_section(Gui& gui, std::string_view title, bool first, bool bubble_in_use,
                          CameraStyle& camera, float width) {
  SectionScope scope(title, first);
  if (bubble_in_use) {
    scaled_row(gui, tr("Taille", "Size"), camera.size, 100, slider_rows::camera_size);
    const std::array<SegmentOption<CameraShape>, 3> shapes{{{CameraShape::Circle, tr("Cercle", "Circle")},
                                                            {CameraShape::Rounded, tr("Arrondi", "Rounded")},
                                                            {CameraShape::Square, tr("Carré", "Square")}}};
    segmented(gui, "cam-shape", camera.shape, shapes, width);
    corner_picker(gui, "cam-corner", camera.corner, width);
  }
  switch_row(gui, tr("Effet miroir", "Mirror"), camera.mirror);
}

void smart_camera_section(Gui& gui, std::string_view title, bool first, bool& avoid_cursor,
                          bool& hide_silence, bool has_mic) {
  SectionScope scope(title, first);
  switch_row(gui, tr("S'écarter du curseur", "Move away from the cursor"), avoid_cursor);
  hint_label(tr("La bulle passe dans l'autre coin quand le curseur arrive dessous.",
                "The bubble moves to the other corner when the cursor gets under it."));
  if (has_mic) {
    switch_row(gui, tr("Masquer pendant les silences", "Hide when you're silent"), hide_silence);
    hint_label(
        tr("La bulle disparaît quand tu ne parles pas et revient dès que tu reprends.",
           "The bubble disappears when you're not talking and comes back as soon as you speak again."));
  }
}

// ---- Zoom tab

void zoom_selected_section(Gui& gui, std::string_view title, bool first, std::vector<ZoomSegment>& zooms,
                           std::size_t index, bool& delete_request) {
  SectionScope scope(title, first);
  ZoomSegment& z = zooms[index];
  float level = z.level;
  if (slider_row(gui, tr("Niveau", "Level"), level, slider_rows::zoom_level)) {
    z.level = quantize(level, 0.1f);
    z.auto_ = false;
  }
  probe_item("row:zoom-level");
  if (switch_row(gui, tr("Suivre le curseur", "Follow cursor"), z.follow)) z.auto_ = false;
  hint_label(
      z.follow
          ? tr("Le cadre suit le curseur. Déplace-le dans l'aperçu pour le fixer.",
               "The frame follows the cursor. Move it in the preview to pin it.")
          : tr("Déplace le cadre dans l'aperçu pour choisir la zone, tire un coin pour régler le niveau.",
               "Move the frame in the preview to choose the area, drag a corner to set the level."));
  if (plain_button(gui, "delete-zoom", ButtonKind::Ghost, 0, icon_trash,
                   tr("Supprimer ce zoom", "Delete this zoom")))
    delete_request = true;
}

void auto_zoom_section(Gui& gui, std::string_view title, bool first, AutoZoomContext& c) {
  SectionScope scope(title, first);
  if (switch_row(gui, tr("Zoomer sur les clics", "Zoom on clicks"), c.automatic)) {
    if (c.automatic) {
      c.recalculate = true;
    } else {
      c.remove = true;
    }
  }
  hint_label(auto_zoom_hint(c.automatic, c.auto_count));
  if (c.automatic) {
    float level = c.default_level;
    if (slider_row(gui, tr("Niveau", "Level"), level, slider_rows::auto_zoom_level))
      c.default_level = quantize(level, 0.1f);
    probe_item("row:auto-level");
    if (plain_button(gui, "recalculate-zooms", ButtonKind::Secondary, 0, icon_arrows_clockwise,
                     tr("Recalculer les zooms", "Recalculate zooms")))
      c.recalculate = true;
  }
}

void zoom_speed_section(Gui& gui, std::string_view title, bool first, ZoomSpeed& speed, float width) {
  SectionScope scope(title, first);
  const std::array<SegmentOption<ZoomSpeed>, 3> options{{{ZoomSpeed::Slow, tr("Douce", "Gentle")},
                                                         {ZoomSpeed::Normal, tr("Normale", "Normal")},
                                                         {ZoomSpeed::Fast, tr("Rapide", "Fast")}}};
  segmented(gui, "zoom-speed", speed, options, width);
}

void zoom_add_hint(Gui& /*gui*/, std::string_view title, bool first) {
  SectionScope scope(title, first);
  hint_label(tr("Place la tête de lecture puis appuie sur Z, ou utilise « Zoom » dans la timeline.",
                "Place the playhead, then press Z, or use “Zoom” in the timeline."));
}

// ---- Audio tab

void voice_section(Gui& gui, std::string_view title, bool first, bool& denoise, bool& normalize) {
  SectionScope scope(title, first);
  switch_row(gui, tr("Supprimer le bruit de fond", "Remove background noise"), denoise);
  hint_label(tr("Clavier, ventilateur, bruit de la pièce. Traité sur ton ordinateur.",
                "Keyboard, fan, room noise. Processed on your computer."));
  switch_row(gui, tr("Normaliser le volume", "Normalize volume"), normalize);
  hint_label(tr("Volume constant à −16 LUFS, le standard du web et des réseaux sociaux.",
                "Consistent volume at −16 LUFS, the standard for the web and social media."));
}

void recorded_audio_section(Gui& gui, std::string_view title, bool first, RecordedAudioContext& c) {
  SectionScope scope(title, first);
  if (c.has_mic) {
    scaled_row(gui, tr("Micro", "Mic"), c.mic_volume, 100, slider_rows::mic_volume);
    switch_row(gui, tr("Couper le micro", "Mute mic"), c.mic_muted);
  }
  if (c.has_system) {
    scaled_row(gui, tr("Ordinateur", "Computer"), c.system_volume, 100, slider_rows::system_volume);
    switch_row(gui, tr("Couper le son de l'ordinateur", "Mute computer audio"), c.system_muted);
  }
}

void added_track_menu(Gui& gui, std::optional<std::uint64_t>& remove, std::uint64_t id, bool& muted) {
  ImGui::PushID(static_cast<int>(id));
  const Response r = icon_button(gui, 24, icon_trash, false, tr("Retirer la piste", "Remove track"));
  probe_rect(fmt::format("track-remove-{}", id), r.min, r.max);
  if (r.clicked) remove = id;
  ImGui::SameLine();
  const Response m = muted ? icon_button(gui, 24, icon_speaker_slash, true, tr("Réactiver", "Unmute"))
                           : icon_button(gui, 24, icon_speaker_high, false, tr("Couper", "Mute"));
  probe_rect(fmt::format("track-mute-{}", id), m.min, m.max);
  if (m.clicked) muted = !muted;
  ImGui::PopID();
}

void track_offset_buttons(Gui& gui, double& offset) {
  if (plain_button(gui, "nudge-plus", ButtonKind::Ghost, 0, std::nullopt, "+10 ms")) offset += 0.01;
  ImGui::SameLine();
  if (plain_button(gui, "nudge-minus", ButtonKind::Ghost, 0, std::nullopt, "−10 ms")) offset -= 0.01;
}

namespace {

void added_track_row(Gui& gui, AudioClip& track, AddedTracksContext& c) {
  const float row_w = c.width - 22;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // Head line: icon, name (clickable), the track's menu at the right.
  const ImVec2 head = ImGui::GetCursorScreenPos();
  text_at_left_centre(painter, font_of(FontFamily::Icons, 15), head.x, head.y + 12,
                      IM_COL32(111, 207, 151, 255), glyph(icon_music_notes));
  const std::string name = track_display_name(track.name);
  const FontId name_font = font_of(FontFamily::Medium, 13);
  ImGui::SetCursorScreenPos(ImVec2(head.x + 22, head.y));
  const Hit name_hit =
      hit_area(fmt::format("track-name-{}", track.id),
               ImVec2(std::max(std::min(text_width(name, name_font), row_w - 22 - 60), 1.0f), 24));
  text_at_left_centre(painter, name_font, head.x + 22, head.y + 12, colour(palette::text), name);
  if (name_hit.hovered) gui.set_cursor(CursorShape::PointingHand);
  if (name_hit.clicked) c.requests.select = track.id;
  ImGui::SetCursorScreenPos(ImVec2(head.x + row_w - 52, head.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  added_track_menu(gui, c.requests.remove, track.id, track.muted);
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(ImVec2(head.x, head.y + 24 + ImGui::GetStyle().ItemSpacing.y));

  ImGui::PushID(static_cast<int>(track.id));
  scaled_row(gui, "Volume", track.volume, 100, slider_rows::mic_volume);
  bool synced = track.sync;
  const std::array<SegmentOption<bool>, 2> modes{{{true, tr("Calée sur la vidéo", "Synced to video")},
                                                  {false, tr("Musique de fond", "Background music")}}};
  if (segmented(gui, fmt::format("amode{}", track.id), synced, modes, row_w)) {
    track.sync = synced;
    if (!synced) {
      track.offset = 0;
      if (track.replaced_mic) {
        track.replaced_mic = false;
        c.requests.unmute_check = true;
      }
    }
  }
  if (!track.sync) {
    hint_label(background_music_hint(track.duration, c.edited_duration));
    ImGui::PopID();
    return;
  }
  if (c.has_recorded_sound) {
    const bool this_one = c.aligning == track.id;
    const std::string label = this_one ? tr("Alignement en cours…", "Syncing…")
                                       : tr("Aligner automatiquement", "Sync automatically");
    if (plain_button(gui, fmt::format("align-{}", track.id), ButtonKind::Secondary, 0, icon_magnet, label,
                     !c.aligning.has_value()))
      c.requests.align = track.id;
    hint_label(
        tr("Compare ce son avec celui enregistré par Vorlami et le cale au millième de seconde près. Idéal "
           "pour un micro externe.",
           "Compares this audio with the audio Vorlami recorded and syncs it to the millisecond. Ideal for "
           "an external mic."));
  }
  if (c.has_mic) {
    if (switch_row(gui, tr("Remplacer le micro enregistré", "Replace recorded mic"), track.replaced_mic))
      c.requests.replaced_mic = track.replaced_mic;
  }
  const ImVec2 line = ImGui::GetCursorScreenPos();
  const std::string offset = offset_text(track.offset);
  text_at_left_centre(painter, font_of(FontFamily::Medium, 11), line.x, line.y + 12, colour(palette::muted),
                      offset);
  probe_rect(fmt::format("offset-{}", track.id), line, ImVec2(line.x + 100, line.y + 24));
  const float buttons = button_width(ButtonKind::Ghost, 0, std::nullopt, "+10 ms") +
                        button_width(ButtonKind::Ghost, 0, std::nullopt, "−10 ms") + 4;
  ImGui::SetCursorScreenPos(ImVec2(line.x + row_w - buttons, line.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  track_offset_buttons(gui, track.offset);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace

void added_tracks_section(Gui& gui, std::string_view title, bool first, AddedTracksContext& c) {
  SectionScope scope(title, first);
  hint_label(
      tr("Ajoute un micro externe, une voix off ou une musique. Tu peux aussi glisser un fichier sur la "
         "fenêtre.",
         "Add an external mic, a voiceover, or music. You can also drag a file onto the window."));
  for (AudioClip& track : c.tracks) {
    const bool selected = c.selected == track.id;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 10));
    {
      Inset inset(10, std::max(0.0f, ImGui::GetContentRegionAvail().x - c.width) + 10);
      ImGui::BeginGroup();
      added_track_row(gui, track, c);
      ImGui::EndGroup();
    }
    const float bottom = ImGui::GetItemRectMax().y + 10;
    painter->ChannelsSetCurrent(0);
    const ImVec2 max(top.x + c.width, bottom);
    if (selected) {
      painter->AddRectFilled(top, max, colour(palette::surface), 8);
      stroke_inside(painter, top, max, IM_COL32(111, 207, 151, 127), 8, 1);
    } else {
      stroke_inside(painter, top, max, white(15), 8, 1);
    }
    painter->ChannelsMerge();
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(c.width, bottom - top.y));
    probe_item(fmt::format("track-frame-{}", track.id));
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
  }
  const std::string label =
      c.importing ? tr("Import en cours…", "Importing…") : tr("Ajouter un audio…", "Add audio…");
  if (plain_button(gui, "add-audio", ButtonKind::Secondary, 1, icon_plus, label, !c.importing))
    c.requests.add_audio = true;
}

void sped_up_audio_note(Gui& /*gui*/, std::string_view title, bool first) {
  SectionScope scope(title, first);
  hint_label(tr("Le son est coupé sur les portions accélérées pour éviter l'effet « voix aiguë ».",
                "Audio is muted on sped-up sections to avoid the “chipmunk voice” effect."));
}

// ---- Effects tab: the selected item

void masked_area_section(Gui& gui, std::string_view title, bool first, std::vector<BlurMask>& masks,
                         std::size_t index, float width, bool& delete_request) {
  SectionScope scope(title, first);
  const std::array<SegmentOption<MaskMode>, 2> modes{
      {{MaskMode::Blur, tr("Flou", "Blur")}, {MaskMode::Pixelate, tr("Pixels", "Pixelate")}}};
  segmented(gui, "mask-mode", masks[index].mode, modes, width);
  hint_label(
      tr("Déplace et redimensionne le cadre directement dans l'aperçu. Tire les bords dans la timeline pour "
         "choisir quand il apparaît.",
         "Move and resize the frame right in the preview. Drag its edges in the timeline to choose when it "
         "appears."));
  if (plain_button(gui, "delete-mask", ButtonKind::Ghost, 0, icon_trash,
                   tr("Supprimer ce masque", "Delete this mask")))
    delete_request = true;
}

void speed_section_item(Gui& gui, std::string_view title, bool first, std::vector<SpeedSegment>& speedups,
                        std::size_t index, bool& delete_request) {
  SectionScope scope(title, first);
  SpeedSegment& s = speedups[index];
  float speed = s.speed;
  if (slider_row(gui, tr("Vitesse", "Speed"), speed, slider_rows::speed_section)) {
    s.speed = quantize(speed, 0.25f);
    s.auto_ = false;
  }
  probe_item("row:speed-item");
  hint_label(
      tr("Le son est coupé pendant le passage accéléré. Tire les bords dans la timeline pour l'ajuster.",
         "Audio is muted during the sped-up section. Drag its edges in the timeline to adjust it."));
  if (plain_button(gui, "delete-speed", ButtonKind::Ghost, 0, icon_trash,
                   tr("Supprimer ce passage", "Delete this section")))
    delete_request = true;
}

void subtitle_item_section(Gui& gui, std::string_view title, bool first, std::vector<Caption>& captions,
                           std::size_t index, float width, bool& delete_request) {
  SectionScope scope(title, first);
  Caption& cap = captions[index];
  multiline_field("##caption-text", cap.text, width, 3, 13, {});
  hint_label(fmt::format("{} → {}", caption_time(cap.start), caption_time(cap.end)));
  if (plain_button(gui, "delete-caption", ButtonKind::Ghost, 0, icon_trash,
                   tr("Supprimer ce sous-titre", "Delete this subtitle")))
    delete_request = true;
}

// ---- Effects tab: subtitles

void captions_section(Gui& gui, std::string_view title, bool first, CaptionsContext& c) {
  SectionScope scope(title, first);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (c.job) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const FontId f = font_of(FontFamily::Proportional, 13);
    const Galley g = layout_text(c.job->status, f, c.width);
    draw_text(painter, f, at, colour(palette::secondary), c.job->status, c.width);
    ImGui::Dummy(ImVec2(c.width, std::max(g.size.y, 1.0f)));
    probe_item("captions-status");
    const ImVec2 bar = ImGui::GetCursorScreenPos();
    painter->AddRectFilled(bar, ImVec2(bar.x + c.width, bar.y + 6), colour(palette::surface), 3);
    const float fill =
        c.width * std::clamp(std::isfinite(c.job->progress) ? c.job->progress : 0.0f, 0.0f, 1.0f);
    if (fill > 0) painter->AddRectFilled(bar, ImVec2(bar.x + fill, bar.y + 6), colour(palette::accent), 3);
    ImGui::Dummy(ImVec2(c.width, 6));
    probe_rect("captions-progress", bar, ImVec2(bar.x + fill, bar.y + 6));
    hint_label(tr("Tout se passe sur cet ordinateur : rien n'est envoyé en ligne.",
                  "Everything happens on this computer: nothing is sent online."));
    if (plain_button(gui, "captions-cancel", ButtonKind::Ghost, 0, icon_x, tr("Annuler", "Cancel")))
      c.cancel = true;
    return;
  }
  if (!c.form_requested) {
    switch_row(gui, tr("Afficher dans la vidéo", "Show in video"), c.show);
    hint_label(captions_count_hint(c.count));
    if (plain_button(gui, "export-srt", ButtonKind::Secondary, 0, icon_file_text,
                     tr("Exporter en .srt", "Export as .srt")))
      c.export_srt = true;
    ImGui::SameLine();
    if (plain_button(gui, "captions-redo", ButtonKind::Ghost, 0, icon_arrows_clockwise,
                     tr("Refaire", "Redo")))
      c.form_open = true;
    if (plain_button(gui, "captions-delete-all", ButtonKind::Ghost, 0, icon_trash,
                     tr("Supprimer tous les sous-titres", "Delete all subtitles")))
      c.delete_all = true;
    return;
  }
  if (!c.has_recorded_sound) {
    hint_label(
        tr("Il faut un enregistrement avec du son (micro ou son de l'ordinateur) pour créer des sous-titres.",
           "You need a recording with audio (mic or computer audio) to create subtitles."));
    return;
  }
  hint_label(tr("Transcrit ta voix en sous-titres, directement sur cet ordinateur.",
                "Transcribes your voice into subtitles, right on this computer."));
  medium_label(tr("Langue parlée", "Spoken language"));
  std::size_t lang = caption_language_option(c.language);
  const std::array<SegmentOption<std::size_t>, 3> langs{
      {{0, tr("Français", "French")}, {1, tr("Anglais", "English")}, {2, "Auto"}}};
  if (segmented(gui, "cap-lang", lang, langs, c.width)) {
    static constexpr std::array<std::string_view, 3> codes{"fr", "en", "auto"};
    c.language = std::string(codes[lang]);
  }
  medium_label(tr("Précision", "Accuracy"));
  const std::array<SegmentOption<CaptionModel>, 2> models{
      {{CaptionModel::Standard, tr("Rapide", "Fast")}, {CaptionModel::Precise, tr("Précise", "Accurate")}}};
  segmented(gui, "cap-model", c.model, models, c.width);
  hint_label(
      c.model == CaptionModel::Standard
          ? tr("Deux à trois fois plus rapide, mais moins juste sur les mots anglais et les noms propres.",
               "Two to three times faster, but less accurate with English words and proper names.")
          : tr("Reconnaît bien mieux les mots anglais dans une phrase en français (build, commit, "
               "feedback…). "
               "Plus lente.",
               "Much better with technical terms and mixed languages (build, commit, feedback…). Slower."));
  medium_label(tr("Mots à reconnaître", "Words to recognize"));
  multiline_field("##vocabulary", c.vocabulary, c.width, 2, 12.5f, "Vorlami, Next.js, Stripe…");
  hint_label(tr(
      "Noms de marques, de produits, termes techniques : séparés par des virgules. Ils sont gardés pour les "
      "prochaines vidéos.",
      "Brand names, product names, technical terms: separate them with commas. They're kept for future "
      "videos."));
  const bool precise = c.model == CaptionModel::Precise;
  if (!(c.model_complete && c.model_complete(precise))) {
    hint_label(model_download_hint(precise));
    probe_item("download-hint");
  }
  if (c.count > 0)
    hint_label(tr("Les sous-titres actuels et tes corrections seront remplacés.",
                  "Your current subtitles and edits will be replaced."));
  ImGui::Dummy(ImVec2(0, 2));
  const std::string create = c.count == 0 ? tr("Créer les sous-titres", "Create subtitles")
                                          : tr("Refaire les sous-titres", "Redo subtitles");
  if (plain_button(gui, "captions-create", ButtonKind::Primary, 0, icon_subtitles, create)) c.create = true;
  if (c.count > 0) {
    ImGui::SameLine();
    if (plain_button(gui, "captions-form-cancel", ButtonKind::Ghost, 0, std::nullopt,
                     tr("Annuler", "Cancel")))
      c.form_open = false;
  }
}

// ---- Effects tab: subtitle style

std::string_view caption_font_name(CaptionFont font) {
  // The family that really draws the subtitles; the project keeps the font's own value.
  return caption_face(font, false).family;
}

ImU32 caption_tile_shadow_colour(const Color& bg, float opacity) {
  const float o = std::clamp(opacity, 0.0f, 1.0f);
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::min(255.0f, std::round(v))); };
  // Times 0.7 rounded half up, in integers: 255 x 0.7 is 178.5 and must give 179.
  auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>((v * 7 + 5) / 10); };
  // The background premultiplied by its opacity, then every byte, alpha included, times 0.7.
  const std::uint8_t alpha = dim(byte(255.0f * o));
  auto channel = [&](std::uint8_t v) { return unpremultiply(dim(byte(static_cast<float>(v) * o)), alpha); };
  return IM_COL32(channel(bg[0]), channel(bg[1]), channel(bg[2]), alpha);
}

bool caption_preset_tile(Gui& gui, std::string_view name, const CaptionStyle& style, bool selected,
                         float width) {
  const Hit h = hit_area(fmt::format("cap-preset:{}", name), ImVec2(width, 62));
  if (h.hovered) gui.set_cursor(CursorShape::PointingHand);
  ImDrawList* p = ImGui::GetWindowDrawList();
  const ImVec2 pmax(h.max.x, h.min.y + 44);
  p->AddRectFilled(h.min, pmax, IM_COL32(58, 69, 85, 255), 8);
  if (selected) {
    stroke_inside(p, h.min, pmax, colour(palette::accent), 8, 2);
  } else {
    stroke_inside(p, h.min, pmax, white(h.hovered ? 41 : 26), 8, 1);
  }
  const std::string sample = style.uppercase ? "AA" : "Aa";
  const bool impact = style.font == CaptionFont::Impact;
  const FontId f = font_id((style.bold || impact) ? 2 : 1, impact ? 16.0f : 14.0f);
  const Galley g = measure_text(sample, f);
  const ImVec2 c((h.min.x + pmax.x) * 0.5f, (h.min.y + pmax.y) * 0.5f);
  const ImVec2 at(c.x - g.size.x * 0.5f, c.y - g.size.y * 0.5f);
  const float o = std::clamp(style.bg_opacity, 0.0f, 1.0f);
  // The premultiplied background colour as ImGui's straight alpha: the colour itself at opacity o.
  const ImU32 bg = IM_COL32(style.bg_color[0], style.bg_color[1], style.bg_color[2],
                            static_cast<int>(std::min(255.0f, std::round(255.0f * o))));
  switch (style.bg) {
    case CaptionBackground::Box:
      p->AddRectFilled(ImVec2(c.x - g.size.x * 0.5f - 7, c.y - g.size.y * 0.5f - 3),
                       ImVec2(c.x + g.size.x * 0.5f + 7, c.y + g.size.y * 0.5f + 3), bg, 4);
      break;
    case CaptionBackground::Outline: {
      static constexpr std::array<std::array<float, 2>, 8> offsets{{{-1.2f, 0},
                                                                    {1.2f, 0},
                                                                    {0, -1.2f},
                                                                    {0, 1.2f},
                                                                    {-0.9f, -0.9f},
                                                                    {0.9f, 0.9f},
                                                                    {-0.9f, 0.9f},
                                                                    {0.9f, -0.9f}}};
      for (const auto& d : offsets) draw_text(p, f, ImVec2(at.x + d[0], at.y + d[1]), bg, sample);
      break;
    }
    case CaptionBackground::Shadow:
      draw_text(p, f, ImVec2(at.x, at.y + 1.5f), caption_tile_shadow_colour(style.bg_color, o), sample);
      break;
    case CaptionBackground::None:
      break;
  }
  draw_text(p, f, at, rgb(style.text_color), sample);
  text_at_centre(p, font_of(FontFamily::Medium, 11), ImVec2(c.x, h.min.y + 53),
                 colour(selected ? palette::text : palette::secondary), name);
  return h.clicked;
}

bool caption_color_row(Gui& gui, std::string_view id, Color& colour_value, std::span<const Color> offered) {
  bool changed = false;
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  bool custom = true;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const bool selected = offered[i] == colour_value;
    custom = custom && !selected;
    const std::string tile = fmt::format("{}-{}", id, i);
    const Response r = press_icon_button(gui, tile, selected, ColourFill{to_rgb(offered[i]), true}, 26);
    probe_rect(tile, r.min, r.max);
    if (r.clicked) {
      colour_value = offered[i];
      changed = true;
    }
  }
  ImGui::SameLine();
  const std::string tile = fmt::format("{}-custom", id);
  TileContent content = GlyphTile{icon_eyedropper, 13};
  if (custom) content = ColourFill{to_rgb(colour_value), true};
  const Response r = press_icon_button(gui, tile, custom, content, 26);
  probe_rect(tile, r.min, r.max);
  with_tooltip(gui, r, tr("Couleur personnalisée", "Custom color"));
  if (r.clicked) ImGui::OpenPopup("custom-colour");
  ImGui::PopStyleVar();
  if (begin_framed_popup("custom-colour")) {
    float rgbf[3] = {static_cast<float>(colour_value[0]) / 255.0f,
                     static_cast<float>(colour_value[1]) / 255.0f,
                     static_cast<float>(colour_value[2]) / 255.0f};
    ImGui::SetNextItemWidth(200);
    if (ImGui::ColorPicker3("##picker", rgbf,
                            ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview)) {
      for (std::size_t k = 0; k < 3; ++k)
        colour_value[k] = static_cast<std::uint8_t>(std::lround(std::clamp(rgbf[k], 0.0f, 1.0f) * 255.0f));
      changed = true;
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return changed;
}

void caption_style_section(Gui& gui, std::string_view title, bool first, CaptionStyleContext& c) {
  SectionScope scope(title, first);
  CaptionStyle& s = c.style;
  const float w = c.width;
  const float tile = std::floor((w - 16) / 3);
  {
    TileRows rows(3, 8, 8);
    for (const auto& [name, preset] : c.presets) {
      rows.next();
      if (caption_preset_tile(gui, name, preset, s == preset, tile)) s = preset;
    }
  }
  ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
  medium_label(tr("Police", "Font"));
  const Response chip = chip_button(gui, w, caption_font_name(s.font), icon_text_aa);
  probe_rect("cap-font", chip.min, chip.max);
  if (chip.clicked) ImGui::OpenPopup("cap-font-menu");
  ImGui::SetNextWindowPos(ImVec2(chip.min.x, chip.max.y + 4));
  ImGui::SetNextWindowSize(ImVec2(w, 0));
  if (begin_framed_popup("cap-font-menu")) {
    for (CaptionFont f : {CaptionFont::Inter, CaptionFont::SegoeUi, CaptionFont::Arial, CaptionFont::Georgia,
                          CaptionFont::Consolas, CaptionFont::Impact}) {
      const Response r = icon_text_button(gui, std::nullopt, caption_font_name(f), f == s.font);
      probe_rect(fmt::format("font:{}", caption_font_name(f)), r.min, r.max);
      if (r.clicked) {
        s.font = f;
        ImGui::CloseCurrentPopup();
      }
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (s.font != CaptionFont::Impact) switch_row(gui, tr("Gras", "Bold"), s.bold);
  switch_row(gui, tr("Majuscules", "Uppercase"), s.uppercase);
  scaled_row(gui, tr("Taille", "Size"), s.size, 100, SliderRowKind{50, 220, SliderFormat::Percent});
  scaled_row(gui, tr("Largeur", "Width"), s.width, 100, SliderRowKind{35, 95, SliderFormat::Percent});
  static constexpr std::array<Color, 6> text_palette{
      {{255, 255, 255}, {255, 214, 10}, {79, 155, 255}, {69, 214, 181}, {255, 107, 91}, {20, 21, 24}}};
  static constexpr std::array<Color, 6> bg_palette{
      {{14, 15, 17}, {0, 0, 0}, {255, 255, 255}, {79, 155, 255}, {255, 214, 10}, {43, 52, 64}}};
  medium_label(tr("Couleur du texte", "Text color"));
  caption_color_row(gui, "cap-text", s.text_color, text_palette);
  medium_label(tr("Fond", "Background"));
  const std::array<SegmentOption<CaptionBackground>, 4> bgs{
      {{CaptionBackground::Box, tr("Boîte", "Box")},
       {CaptionBackground::Outline, tr("Contour", "Outline")},
       {CaptionBackground::Shadow, tr("Ombre", "Shadow")},
       {CaptionBackground::None, tr("Aucun", "None")}}};
  segmented(gui, "cap-bg", s.bg, bgs, w);
  if (s.bg != CaptionBackground::None) {
    caption_color_row(gui, "cap-bg-color", s.bg_color, bg_palette);
    scaled_row(gui, tr("Opacité", "Opacity"), s.bg_opacity, 100,
               SliderRowKind{10, 100, SliderFormat::Percent});
  }
  medium_label(tr("Apparition", "Animation"));
  const std::array<SegmentOption<CaptionAnimation>, 3> anims{
      {{CaptionAnimation::Direct, tr("Directe", "Instant")},
       {CaptionAnimation::Words, tr("Mot à mot", "Word by word")},
       {CaptionAnimation::Karaoke, tr("Surlignage", "Highlight")}}};
  segmented(gui, "cap-anim", s.animation, anims, w);
  switch (s.animation) {
    case CaptionAnimation::Direct:
      hint_label(tr("La phrase entière s'affiche d'un coup.", "The whole sentence appears at once."));
      break;
    case CaptionAnimation::Words:
      hint_label(tr("Les mots s'écrivent au rythme de ta voix.", "Words appear as you speak."));
      break;
    case CaptionAnimation::Karaoke:
      hint_label(tr("La phrase est visible, le mot prononcé est mis en couleur.",
                    "The whole sentence is visible and the spoken word is highlighted."));
      caption_color_row(gui, "cap-hl", s.highlight, text_palette);
      break;
  }
  medium_label(tr("Emplacement", "Position"));
  const std::array<SegmentOption<CaptionPosition>, 3> positions{
      {{CaptionPosition::Top, tr("Haut", "Top")},
       {CaptionPosition::Middle, tr("Milieu", "Middle")},
       {CaptionPosition::Bottom, tr("Bas", "Bottom")}}};
  segmented(gui, "cap-pos", s.position, positions, w);
  if (s.position != CaptionPosition::Middle)
    scaled_row(gui, tr("Marge", "Margin"), s.margin, 100, SliderRowKind{0, 30, SliderFormat::Percent});
  ImGui::Dummy(ImVec2(0, 4));
  const CaptionStyle reference = c.config.caption_style.value_or(caption_style_default());
  if (s == reference) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImDrawList* p = ImGui::GetWindowDrawList();
    text_at_left_centre(p, font_of(FontFamily::Icons, 13), row.x, row.y + 9, colour(palette::muted),
                        glyph(icon_check));
    text_at_left_centre(
        p, font_of(FontFamily::Medium, 11), row.x + 18, row.y + 9, colour(palette::muted),
        tr("Style par défaut des prochains sous-titres", "Default style for future subtitles"));
    ImGui::Dummy(ImVec2(w, 18));
    probe_item("cap-default-note");
  } else if (plain_button(gui, "cap-use-default", ButtonKind::Ghost, 0, icon_push_pin,
                          tr("Utiliser par défaut", "Use as default"))) {
    c.config.caption_style = s;
    c.save_settings = true;
  }
}

// ---- Effects tab: the last four rows

void typing_section(Gui& gui, std::string_view title, bool first, TypingContext& c) {
  SectionScope scope(title, first);
  if (switch_row(gui, tr("Accélérer quand je tape", "Speed up when I type"), c.automatic))
    c.switch_changed = true;
  if (c.automatic) {
    float speed = c.speed;
    if (slider_row(gui, tr("Vitesse", "Speed"), speed, slider_rows::typing_speed))
      c.speed = quantize(speed, 0.5f);
    probe_item("row:typing-speed");
  }
  hint_label(typing_hint(c.typing_count, c.automatic, c.auto_count));
}

void shortcut_keys_section(Gui& gui, std::string_view title, bool first, bool& show_keys, float& keys_size,
                           std::size_t keys_count) {
  SectionScope scope(title, first);
  switch_row(gui, tr("Afficher les raccourcis tapés", "Show typed shortcuts"), show_keys);
  if (show_keys) scaled_row(gui, tr("Taille", "Size"), keys_size, 100, slider_rows::keys_size);
  hint_label(keys_hint(keys_count));
}

void hide_area_section(Gui& gui, std::string_view title, bool first, bool& add_mask) {
  SectionScope scope(title, first);
  hint_label(tr("Floute un mot de passe, un e-mail ou toute information sensible.",
                "Blur a password, an email address, or any sensitive information."));
  if (plain_button(gui, "add-mask", ButtonKind::Secondary, 0, icon_eye_slash,
                   tr("Ajouter un masque", "Add a mask")))
    add_mask = true;
}

void motion_blur_section(Gui& gui, std::string_view title, bool first, float& motion_blur) {
  SectionScope scope(title, first);
  float display = motion_blur * 100;
  if (slider_row(gui, tr("Intensité", "Intensity"), display, slider_rows::motion_blur))
    motion_blur = std::clamp(display / 100, 0.0f, 1.0f);
  probe_item("row:motion-blur");
  hint_label(tr("Adoucit les zooms et les mouvements rapides du curseur, comme une vraie caméra.",
                "Smooths zooms and fast cursor movements, like a real camera."));
}

}  // namespace vorlami
