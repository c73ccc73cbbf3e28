#include "ui/editor/inspector/cursor_tab.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "ui/editor/inspector/inspector_panel.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

using namespace section_kit;
using namespace inspector_panel;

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
      text_centred(painter, font_of(FontFamily::Medium, 11), ImVec2((h.min.x + h.max.x) * 0.5f, h.max.y - 7),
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

// ---- The tab

void cursor_tab(Gui& gui, EditorState& state, float w) {
  InspectorSession& s = session_of(state);
  if (!state.inspector.cursor_atlas_texture && !s.atlas_tried) {
    s.atlas_tried = true;
    if (s.hooks.cursor_atlas && s.hooks.make_texture) {
      if (auto atlas = s.hooks.cursor_atlas())
        state.inspector.cursor_atlas_texture = s.hooks.make_texture(*atlas);
    }
  }
  CursorStyle& cursor = state.project.project.cursor;
  cursor_visibility_row(gui, tr("Curseur", "Cursor"), true, cursor.show);
  if (!cursor.show) return;
  std::optional<ImTextureID> atlas;
  if (state.inspector.cursor_atlas_texture) atlas = state.inspector.cursor_atlas_texture->imgui_id();
  cursor_look_section(gui, "Style", false, w, cursor.theme, cursor.size, atlas);
  cursor_smoothing_section(gui, tr("Mouvement", "Motion"), false, cursor.smoothing, cursor.hide_idle, w);
  click_effect_section(gui, tr("Clics", "Clicks"), false, cursor.click_effect, w);
}

}  // namespace vorlami
