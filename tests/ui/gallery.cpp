#include "ui/gallery.hpp"

#include <array>

#include "ui/icons.hpp"

namespace vorlami::test {

void draw_gallery(Gui& gui, GalleryState& state, GalleryLayout& layout) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(palette::window_bg));
  ImGui::Begin("gallery", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();

  layout.primary = button(gui, ButtonKind::Primary, 2, std::nullopt, "Enregistrer");
  if (layout.primary.clicked) ++state.primary_clicks;
  ImGui::SameLine();
  layout.secondary = button(gui, ButtonKind::Secondary, 2, icon_folder, "Ouvrir");
  ImGui::SameLine();
  layout.ghost = button(gui, ButtonKind::Ghost, 2, std::nullopt, "Annuler");
  ImGui::SameLine();
  layout.soft_danger = button(gui, ButtonKind::SoftDanger, 2, icon_trash, "Supprimer");
  ImGui::SameLine();
  layout.solid_danger = button(gui, ButtonKind::SolidDanger, 2, std::nullopt, "Arrêter");
  ImGui::SameLine();
  layout.disabled = button(gui, ButtonKind::Primary, 2, std::nullopt, "Exporter", false);
  if (layout.disabled.clicked) ++state.disabled_clicks;

  layout.toggle = toggle_switch(gui, "toggle", state.toggle);
  if (layout.toggle.changed) ++state.toggle_changes;
  ImGui::SameLine();
  icon_button(gui, 28, icon_gear_six, false, "Réglages \u00B7 Ctrl+,");
  ImGui::SameLine();
  icon_button(gui, 28, icon_microphone, true);
  ImGui::SameLine();
  chip_button(gui, 160, "Micro intégré", icon_microphone);

  layout.slider_min = ImGui::GetCursorScreenPos();
  if (slider(gui, "slider", 0, 100, layout.slider_width, state.slider)) ++state.slider_changes;
  layout.slider_max = ImVec2(layout.slider_min.x + layout.slider_width, layout.slider_min.y + 18);

  layout.segment_min = ImGui::GetCursorScreenPos();
  static const std::array<SegmentOption<std::uint32_t>, 3> options{
      {{30, "30 ips"}, {60, "60 ips"}, {120, "120 ips"}}};
  state.choice_changed_this_frame =
      segmented_control<std::uint32_t>(gui, "cap-fps", state.choice, options, false, layout.segment_width);
  if (state.choice_changed_this_frame) ++state.choice_changes;

  level_meter(state.level, 200);
  for (const std::string& piece : format_shortcut(Shortcut{true, true, false, "R"})) {
    tag_label(piece);
    ImGui::SameLine();
  }
  tag_label("\u23F4");
  hint_label("Les raccourcis marchent aussi quand une autre application est au premier plan.");
  horizontal_row("AFFICHAGE");
  row_with_result(gui, "Compte à rebours", state.toggle);
  slider_row(gui, "Marge", state.row_value, 0, 100, SliderFormat::Plain);
  layout.tile = press_icon_button(
      gui, "tile", state.tile_selected,
      GradientSwatch{{Rgb{108, 178, 255}, Rgb{80, 120, 240}, Rgb{47, 120, 236}}, false}, 40);
  ImGui::SameLine();
  press_icon_button(gui, "tile2", false, GlyphTile{icon_plus, 16}, 40);
  ImGui::SameLine();
  press_icon_button(gui, "tile3", false, ColourFill{Rgb{255, 77, 66}, true}, 40);
  layout.glyph_text_pos = ImGui::GetCursorScreenPos();
  ImGui::PushFont(font_of(FontFamily::Proportional, 13).font);
  ImGui::TextUnformatted(
      "Aa \u23F4\u23F5\u23F6\u23F7 \u2318 \u21E7 "
      "\uE4E0");
  ImGui::PopFont();
  icon_text_button(gui, icon_check_circle, "Tout sélectionner", true, "Ctrl+A");
  ImGui::End();
}

}  // namespace vorlami::test
