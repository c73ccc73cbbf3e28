#include "ui/editor/inspector/effects_tab.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/caption_style.hpp"
#include "project/time_model.hpp"
#include "render/overlay.hpp"
#include "ui/editor/inspector/inspector_panel.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/logo.hpp"
#include "ui/popup_frame.hpp"
#include "ui/widgets.hpp"
#include "util/utf8.hpp"

namespace vorlami {

using namespace section_kit;
using namespace inspector_panel;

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
  text_centred(p, font_of(FontFamily::Medium, 11), ImVec2(c.x, h.min.y + 53),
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
  const Response chip = chip_button(gui, "cap-font", w, caption_font_name(s.font), icon_text_aa);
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
    text_left_centred(p, font_of(FontFamily::Icons, 13), row.x, row.y + 9, colour(palette::muted),
                      glyph(icon_check));
    text_left_centred(p, font_of(FontFamily::Medium, 11), row.x + 18, row.y + 9, colour(palette::muted),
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

// ---- The tab

namespace {

bool recording_has_sound(const Recording& r) {
  return r.mic.has_value() || r.system.has_value();
}

// After a change of the subtitle style while paused: show a subtitle in the preview.
void show_a_caption(EditorState& state, EditorFrame& frame) {
  const Project& project = state.project.project;
  if (const auto at = output_to_source(project, state.playhead)) {
    for (const Caption& c : project.captions) {
      if (c.start <= at->source && at->source < c.end && !trim_white_space(c.text).empty()) return;
    }
  }
  for (const Caption& c : project.captions) {
    const auto ranges = map_source_range(project, c.start, c.end);
    if (ranges.empty()) continue;
    const double mid = (ranges.front().first + ranges.front().second) / 2;
    seek_to(state, std::clamp(mid, 0.0, edited_duration(project)), frame.now);
    return;
  }
}

}  // namespace

void effects_tab(Gui& gui, EditorState& state, Config& config, EditorFrame& frame, float w) {
  Project& project = state.project.project;
  const Recording& recording = state.project.recording;
  InspectorSession& s = session_of(state);
  bool first = true;
  bool remove = false;
  const Selection sel = state.selection;
  if (sel.kind == SelectionKind::Caption) {
    if (auto i = index_of(project.captions, sel.value)) {
      subtitle_item_section(gui, tr("Sous-titre", "Subtitle"), true, project.captions, *i, w, remove);
      if (remove) project.captions.erase(project.captions.begin() + static_cast<std::ptrdiff_t>(*i));
      first = false;
    }
  } else if (sel.kind == SelectionKind::Mask) {
    if (auto i = index_of(project.masks, sel.value)) {
      masked_area_section(gui, tr("Zone masquée", "Masked area"), true, project.masks, *i, w, remove);
      if (remove) project.masks.erase(project.masks.begin() + static_cast<std::ptrdiff_t>(*i));
      first = false;
    }
  } else if (sel.kind == SelectionKind::Speed) {
    if (auto i = index_of(project.speedups, sel.value)) {
      speed_section_item(gui, tr("Passage accéléré", "Sped-up section"), true, project.speedups, *i, remove);
      if (remove) project.speedups.erase(project.speedups.begin() + static_cast<std::ptrdiff_t>(*i));
      first = false;
    }
  }
  if (remove) state.selection = Selection::none();

  std::optional<CaptionsJobView> job;
  if (state.captions_job) {
    CaptionsJobView view;
    if (state.captions_job->progress_per_mille)
      view.progress = static_cast<float>(state.captions_job->progress_per_mille()) / 1000.0f;
    if (state.captions_job->status) view.status = state.captions_job->status();
    job = std::move(view);
  }
  bool cancel = false, create = false, export_srt = false, delete_all = false;
  CaptionsContext captions{.width = w,
                           .job = std::move(job),
                           .cancel = cancel,
                           .form_requested = project.captions.empty() || state.inspector.captions_form_open,
                           .has_recorded_sound = recording_has_sound(recording),
                           .show = project.caption_style.show,
                           .language = project.caption_style.language,
                           .form_open = state.inspector.captions_form_open,
                           .model = config.caption_model,
                           .vocabulary = config.caption_vocabulary,
                           .count = project.captions.size(),
                           .create = create,
                           .export_srt = export_srt,
                           .delete_all = delete_all,
                           .model_complete = s.hooks.model_complete};
  captions_section(gui, tr("Sous-titres", "Subtitles"), first, captions);
  if (!project.captions.empty() && !state.captions_job && !state.inspector.captions_form_open) {
    const CaptionStyle before = project.caption_style;
    bool save = false;
    const auto presets = default_caption_presets();
    CaptionStyleContext style{.style = project.caption_style,
                              .width = w,
                              .presets = presets,
                              .config = config,
                              .save_settings = save};
    caption_style_section(gui, tr("Style des sous-titres", "Subtitle style"), false, style);
    if (save) save_settings(state, config);
    if (!(before == project.caption_style) && !state.playing) show_a_caption(state, frame);
  }
  if (cancel && state.captions_job && state.captions_job->request_cancel)
    state.captions_job->request_cancel();
  if (create) {
    save_settings(state, config);
    if (!state.captions_job) {
      start_captions(state, config);
      state.inspector.captions_form_open = false;
      state.inspector_tab = InspectorTab::Effects;
    }
  }
  if (delete_all) {
    project.captions.clear();
    if (state.selection.kind == SelectionKind::Caption) state.selection = Selection::none();
  }
  if (export_srt) open_dialog(state, frame, InspectorDialog::SubtitlesSrt);

  bool switch_changed = false;
  const auto auto_sections = static_cast<std::size_t>(
      std::ranges::count_if(project.speedups, [](const SpeedSegment& x) { return x.auto_; }));
  TypingContext typing{.automatic = project.typing.auto_,
                       .speed = project.typing.speed,
                       .switch_changed = switch_changed,
                       .typing_count = state.project.events.typing.size(),
                       .auto_count = auto_sections};
  typing_section(gui, tr("Passages de frappe", "Typing"), false, typing);
  follow_typing_speed(project);
  if (switch_changed)
    project = recalculate_speedups(project, recording, state.project.events, project.typing.auto_);
  shortcut_keys_section(gui, tr("Raccourcis clavier", "On-screen shortcuts"), false,
                        project.effects.show_keys, project.effects.keys_size,
                        state.project.events.keys.size());
  bool add_mask = false;
  hide_area_section(gui, tr("Masquer une zone", "Hide an area"), false, add_mask);
  if (add_mask) {
    add_mask_at_playhead(state);
    state.inspector_tab = InspectorTab::Effects;
  }
  motion_blur_section(gui, tr("Flou de mouvement", "Motion blur"), false, project.effects.motion_blur);
}

}  // namespace vorlami
