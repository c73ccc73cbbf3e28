#include "ui/editor/inspector/camera_tab.hpp"

#include <algorithm>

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
    // The screen stand-in is see-through grey, premultiplied (83, 83, 84, 89) or (37, 39, 42, 89); ImGui
    // blends straight alpha, so it gets their straight forms.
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
    text_centred(p, font_of(FontFamily::Medium, 11), ImVec2((h.min.x + h.max.x) * 0.5f, h.max.y - 7), camera,
                 tiles[i].second);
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

// ---- The tab

void camera_tab(Gui& gui, EditorState& state, float w) {
  Project& project = state.project.project;
  const Recording& recording = state.project.recording;
  if (!recording.camera) {
    camera_missing_notice(gui, tr("Caméra", "Camera"), true);
    return;
  }
  bool first = true;
  if (state.selection.kind == SelectionKind::Layout) {
    if (auto i = index_of(project.layouts, state.selection.value)) {
      CameraLayout layout = project.layouts[*i].layout;
      bool remove = false;
      layout_segment_section(gui, tr("Segment sélectionné", "Selected segment"), true, w, layout, remove);
      project.layouts[*i].layout = layout;
      if (remove) {
        project.layouts.erase(project.layouts.begin() + static_cast<std::ptrdiff_t>(*i));
        state.selection = Selection::none();
      }
      first = false;
    }
  }
  layout_hint(gui, tr("Disposition", "Layout"), first, w, project.camera.layout);
  const bool bubble = project.camera.layout == CameraLayout::Overlay ||
                      std::ranges::any_of(project.layouts, [](const LayoutSegment& l) {
                        return l.layout == CameraLayout::Overlay;
                      });
  camera_style_section(gui, "Style", false, bubble, project.camera, w);
  if (bubble)
    smart_camera_section(gui, tr("Caméra intelligente", "Smart camera"), false, project.camera.avoid_cursor,
                         project.camera.hide_silence, recording.mic.has_value());
}

}  // namespace vorlami
