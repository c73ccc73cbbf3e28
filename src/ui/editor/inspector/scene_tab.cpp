#include "ui/editor/inspector/scene_tab.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/look.hpp"
#include "project/model_ops.hpp"
#include "ui/editor/inspector/inspector_panel.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/popup_frame.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

using namespace section_kit;
using namespace inspector_panel;

// ---- Background

namespace {

void custom_gradient_editor(Gui& gui, BackgroundCustom& custom, bool& open, float width) {
  const float inner = width - 24;
  // Header row: the label and the close button at the right end.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  text_left_centred(ImGui::GetWindowDrawList(), font_of(FontFamily::Medium, 12), row.x, row.y + 11,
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
  text_left_centred(ImGui::GetWindowDrawList(), font_of(FontFamily::Medium, 12), row.x,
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
  const std::array<SegmentOption<BackgroundKind>, 3> kinds{
      {{BackgroundKind::Gradient, tr("Dégradé", "Gradient")},
       {BackgroundKind::Colour, tr("Couleur", "Color")},
       {BackgroundKind::Image, "Image"}}};
  BackgroundKind kind = background_kind(bg);
  if (segmented(gui, "bg-kind", kind, kinds, w)) bg = pick_background_kind(bg, kind);

  const float t = background_tile_side(w);
  switch (background_kind(bg)) {
    case BackgroundKind::Gradient: {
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
    case BackgroundKind::Colour: {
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
    case BackgroundKind::Image: {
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
        text_left_centred(painter, font_of(FontFamily::Icons, 14), row.x, row.y + 9, colour(palette::accent),
                          glyph(icon_check));
        const std::string name = file_name_of(image->path);
        text_left_centred(painter, font_of(FontFamily::Proportional, 13), row.x + 22, row.y + 9,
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
  const Response chip = chip_button(gui, "look", c.width - 34, c.look_name, icon_palette);
  probe_rect("look-chip", chip.min, chip.max);
  if (chip.clicked) toggle_menu(gui, "look-presets", chip);
  ImGui::SameLine();
  const Response save = icon_button(gui, 28, icon_bookmark_simple, false,
                                    tr("Enregistrer ce style comme preset", "Save this style as a preset"));
  probe_rect("look-save", save.min, save.max);
  if (save.clicked) c.preset_name_input = std::string();
  ImGui::PopStyleVar();

  ImGui::SetNextWindowPos(ImVec2(chip.min.x, chip.max.y + 4));
  ImGui::SetNextWindowSizeConstraints(ImVec2(c.width, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (begin_framed_popup("look-presets")) {
    if (preset_menu(gui, c.presets, c.look_name, c.project, c.config)) c.save_settings = true;
    close_menu_on_escape(gui);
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
    if (r.clicked) {
      apply_preset(project, p);
      ImGui::CloseCurrentPopup();
    }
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
  ImGui::CloseCurrentPopup();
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

// ---- The tab

void scene_tab(Gui& gui, EditorState& state, Config& config, EditorFrame& frame, float w) {
  Project& project = state.project.project;
  const std::vector<Preset> presets = combined_look_presets(config);
  const std::string look = current_look_name(project, presets);
  bool presets_changed = false;
  LookRowContext row{.look_name = look,
                     .width = w,
                     .presets = presets,
                     .project = project,
                     .preset_name_input = state.inspector.preset_name_input,
                     .config = config,
                     .save_settings = presets_changed};
  look_preset_row(gui, row);
  if (presets_changed) save_settings(state, config);
  if (state.inspector.preset_name_input) {
    ImGui::Dummy(ImVec2(0, std::max(0.0f, 6 - ImGui::GetStyle().ItemSpacing.y)));
    bool ok = false, cancel = false;
    preset_name_row(gui, *state.inspector.preset_name_input, w, ok, cancel);
    if (ok && store_look_preset(config, project, *state.inspector.preset_name_input)) {
      save_settings(state, config);
      state.inspector.preset_name_input.reset();
    } else if (cancel) {
      state.inspector.preset_name_input.reset();
    }
  }
  ImGui::Dummy(ImVec2(0, std::max(0.0f, 14 - ImGui::GetStyle().ItemSpacing.y)));

  bool import_image = false;
  BackgroundContext bg{.style = project.style,
                       .width = w,
                       .gradient_editor_open = state.inspector.gradient_editor_open,
                       .color_editor_open = state.inspector.color_editor_open,
                       .wallpapers = {},
                       .import_request = import_image};
  InspectorSession& s = session_of(state);
  for (std::size_t i = 0; i < state.wallpaper_thumbnails.size(); ++i) {
    auto& tile = state.wallpaper_thumbnails[i];
    if (!tile) continue;
    if (!tile->texture && s.hooks.make_texture && !tile->image.rgba.empty()) {
      Image picture{tile->image.width, tile->image.height, tile->image.rgba};
      tile->texture = s.hooks.make_texture(picture);
    }
    if (tile->texture) bg.wallpapers[i] = tile->texture->imgui_id();
  }
  background_section(gui, tr("Arrière-plan", "Background"), true, bg);
  frame_style_section(gui, tr("Cadre", "Frame"), false, project.style);
  WindowFrameContext window{.window_recording = state.loaded_recording.source_kind == SourceKind::Window,
                            .style = project.style,
                            .trim_top = project.trim_top,
                            .title_bar = state.loaded_recording.title_bar,
                            .trim_limit = trim_limit(state.loaded_recording),
                            .width = w};
  window_frame_section(gui, tr("Fenêtre", "Window"), false, window);
  bool add_logo = false, replace_logo = false, remove_logo = false;
  OverlayContext overlay{.style = project.style,
                         .width = w,
                         .add_request = add_logo,
                         .replace_request = replace_logo,
                         .remove_request = remove_logo};
  logo_overlay_section(gui, tr("Incrustation", "Overlay"), false, overlay);
  if (remove_logo) project.style.overlay.reset();
  if (import_image) open_dialog(state, frame, InspectorDialog::BackgroundImage);
  if (add_logo) open_dialog(state, frame, InspectorDialog::Logo);
  if (replace_logo) open_dialog(state, frame, InspectorDialog::LogoReplace);
  config.last_preset = last_look(project);
}

}  // namespace vorlami
