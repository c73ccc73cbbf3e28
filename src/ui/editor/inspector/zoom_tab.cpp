#include "ui/editor/inspector/zoom_tab.hpp"

#include <algorithm>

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

std::string zoom_add_hint_text(const Shortcut& zoom) {
  return trf("Place la tête de lecture puis appuie sur {}, ou utilise « Zoom » dans la timeline.",
             "Place the playhead, then press {}, or use “Zoom” in the timeline.", shortcut_text(zoom));
}

void zoom_add_hint(Gui& /*gui*/, std::string_view title, bool first, const Shortcut& zoom) {
  SectionScope scope(title, first);
  hint_label(zoom_add_hint_text(zoom));
}

// ---- The tab

void zoom_tab(Gui& gui, EditorState& state, float w) {
  Project& project = state.project.project;
  bool first = true;
  if (state.selection.kind == SelectionKind::Zoom) {
    if (auto i = index_of(project.zooms, state.selection.value)) {
      bool remove = false;
      zoom_selected_section(gui, tr("Zoom sélectionné", "Selected zoom"), true, project.zooms, *i, remove);
      if (remove) {
        project.zooms.erase(project.zooms.begin() + static_cast<std::ptrdiff_t>(*i));
        state.selection = Selection::none();
      }
      first = false;
    }
  }
  const auto autos = static_cast<std::size_t>(
      std::ranges::count_if(project.zooms, [](const ZoomSegment& z) { return z.auto_; }));
  bool recalculate = false, remove = false;
  AutoZoomContext automatic{.automatic = project.zoom.auto_,
                            .default_level = project.zoom.default_level,
                            .recalculate = recalculate,
                            .remove = remove,
                            .auto_count = autos};
  auto_zoom_section(gui, tr("Zoom automatique", "Automatic zoom"), first, automatic);
  zoom_speed_section(gui, tr("Vitesse des transitions", "Transition speed"), false, project.zoom.speed, w);
  zoom_add_hint(gui, tr("Ajouter", "Add"), false,
                state.config ? state.config->shortcuts.zoom : Shortcuts{}.zoom);
  follow_automatic_levels(project);
  if (recalculate) project = recalculate_zooms(project, state.project.recording, state.project.events);
  if (remove) {
    std::erase_if(project.zooms, [](const ZoomSegment& z) { return z.auto_; });
    state.selection = Selection::none();
  }
}

}  // namespace vorlami
