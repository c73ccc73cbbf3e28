#include "ui/editor/editor_ui.hpp"

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "i18n/language.hpp"
#include "project/time_model.hpp"
#include "render/compositor.hpp"
#include "ui/editor/editor_config.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_screen.hpp"
#include "ui/editor/export_dialog_ui.hpp"
#include "ui/editor/inspector/editor_tour.hpp"
#include "ui/editor/inspector/inspector_ui.hpp"
#include "ui/editor/preview_gpu.hpp"
#include "ui/editor/preview_panel.hpp"
#include "ui/icons.hpp"
#include "ui/paint.hpp"
#include "ui/popup_frame.hpp"
#include "ui/timeline/timeline_ui.hpp"
#include "ui/widgets.hpp"
#include "util/log.hpp"

namespace vorlami {

namespace {

constexpr Logger kLog{"editor"};

constexpr float kSidePanel = 304;
constexpr float kTopBar = 48;

bool has_gl_context() {
  return glfwGetCurrentContext() != nullptr;
}

UiRect rect_of(ImVec2 a, ImVec2 b) {
  return UiRect{a.x, a.y, b.x, b.y};
}

// The background and logo pictures go into the compositor's slots.
class CompositorUploader : public SourceUploader {
 public:
  explicit CompositorUploader(Compositor& compositor) : compositor_(compositor) {}
  void upload_background(const DecodedImage& image) override { put(slot_background, image); }
  void upload_logo(const DecodedImage& image) override { put(slot_logo, image); }
  void clear_logo() override { put(slot_logo, DecodedImage{1, 1, {0, 0, 0, 0}}); }

 private:
  void put(std::size_t slot, const DecodedImage& image) {
    if (auto r = upload_source_texture(compositor_, slot, image.width, image.height, image.rgba); !r) {
      kLog.warn("picture upload to slot {} failed: {}", slot, r.error().message());
    }
  }
  Compositor& compositor_;
};

// Thumbnails that arrived become GUI textures, named as the kit names them.
void make_thumbnail_textures(Gui& gui, EditorState& state) {
  for (TimelineThumb& thumb : state.thumbnails) {
    if (thumb.texture || thumb.image.width == 0 || thumb.image.height == 0) continue;
    Image image{thumb.image.width, thumb.image.height, std::move(thumb.image.rgba)};
    thumb.texture = upload_texture(image);
    ctx_store_texture(gui, ImHashStr(fmt::format("tl-thumb-{}", thumb.time).c_str()), thumb.texture);
  }
  for (std::size_t i = 0; i < state.wallpaper_thumbnails.size(); ++i) {
    auto& tile = state.wallpaper_thumbnails[i];
    if (!tile || tile->texture || tile->image.width == 0) continue;
    Image image{tile->image.width, tile->image.height, std::move(tile->image.rgba)};
    tile->texture = upload_texture(image);
    ctx_store_texture(gui, ImHashStr(fmt::format("wall-{}", i).c_str()), tile->texture);
  }
}

// A vertical 1-point line, white at alpha 26, through a 13 x 16 space at the layout cursor.
void separator_space(ImVec2 at) {
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 6.5f, at.y), ImVec2(at.x + 6.5f, at.y + 16), white(26),
                                      1);
}

void top_bar(Gui& gui, EditorState& state, EditorFrame& frame, ImVec2 r0, ImVec2 r1, double duration) {
  ImDrawList* p = ImGui::GetWindowDrawList();
  const float x0 = r0.x, y0 = r0.y, x1 = r1.x;
  const float cx = (r0.x + r1.x) / 2;
  const float cy = y0 + kTopBar / 2;
  p->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y0 + kTopBar), colour(palette::card));
  p->AddLine(ImVec2(x0, y0 + kTopBar), ImVec2(x1, y0 + kTopBar), white(15), 1);

  // Left group: back, the project's name, the edit's length.
  float x = x0 + 10;
  ImGui::SetCursorScreenPos(ImVec2(x, cy - 14));
  if (icon_button(gui, 28, icon_caret_left, false, tr("Retour aux projets", "Back to projects")).clicked) {
    frame.outcome = EditorOutcome::close();
  }
  x += 28 + 6;
  Project& project = state.project.project;
  const FontId name_font = font_of(FontFamily::Semibold, 13);
  if (state.rename_buffer) {
    const ImGuiID field = ImGui::GetID("##rename");
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 12));
    ImGui::PushFont(name_font.font);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 4));
    ImGui::SetNextItemWidth(240);
    // Focused only while it is not the active field: a focus request every frame would restart the edit.
    const bool was_active = ImGui::GetActiveID() == field;
    if (!was_active) ImGui::SetKeyboardFocusHere();
    // ImGui 1.86 misses an Enter pressed and released between two frames; the frame's input list keeps it.
    const bool enter_listed = std::ranges::any_of(gui.input.events, [](const InputEvent& e) {
      const auto* k = std::get_if<KeyEvent>(&e);
      return k && k->pressed && k->key == Key::Enter;
    });
    const bool entered =
        ImGui::InputText("##rename", &*state.rename_buffer, ImGuiInputTextFlags_EnterReturnsTrue) ||
        (was_active && enter_listed);
    note_text(ImGui::GetFont(), *state.rename_buffer);
    const bool left = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    if (entered || left) {
      std::string name = *state.rename_buffer;
      const auto first = name.find_first_not_of(" \t\r\n");
      const auto last = name.find_last_not_of(" \t\r\n");
      name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
      if (!name.empty()) project.name = name;
      state.rename_buffer.reset();
    }
    x += 240 + 6;
  } else {
    const float tw = std::min(text_width(project.name, name_font), 260.0f);
    const ImVec2 a(x, cy - 14), b(x + tw + 16, cy + 14);
    ImGui::SetCursorScreenPos(a);
    bool clicked = ImGui::InvisibleButton("##name", ImVec2(b.x - a.x, b.y - a.y));
    Response r;
    r.id = ImGui::GetItemID();
    r.hovered = ImGui::IsItemHovered();
    if (r.hovered) {
      gui.set_cursor(CursorShape::PointingHand);
      p->AddRectFilled(a, b, colour(palette::surface_hover), 6);
    }
    const ImVec4 clip(a.x + 2, a.y + 2, b.x - 2, b.y - 2);
    text_left_centred(p, name_font, a.x + 8, cy, colour(palette::text), project.name, &clip);
    with_tooltip(gui, r, tr("Renommer", "Rename"));
    if (focus_area(gui, r.id, a, b, 8)) clicked = true;
    if (clicked) state.rename_buffer = project.name;
    x = b.x + 6;
  }
  text_left_centred(p, font_of(FontFamily::Medium, 11), x, cy, colour(palette::muted),
                    format_minutes_seconds(duration));

  // Centre: the output's aspect.
  ImGui::SetCursorScreenPos(ImVec2(cx - 120, cy - 14));
  std::vector<SegmentOption<Aspect>> aspects;
  for (const AspectShape& shape : aspect_shapes) aspects.push_back({shape.aspect, std::string(shape.label)});
  segmented_control(gui, "aspect", project.aspect, std::span<const SegmentOption<Aspect>>(aspects), false,
                    240);

  // Right group: undo, redo, help, a separator, Export against the right edge. Placed from the right, drawn
  // from the left, so that Tab walks the bar in reading order.
  const std::string export_label = tr("Exporter", "Export");
  const float export_x = x1 - 12 - button_width(ButtonKind::Primary, 1, icon_export, export_label);
  const float separator_x = export_x - 4 - 13;
  const float help_x = separator_x - 4 - 28;
  const float redo_x = help_x - 4 - 28;
  const float undo_x = redo_x - 4 - 28;
  ImGui::SetCursorScreenPos(ImVec2(undo_x, cy - 14));
  // The tooltips name the keys the user bound to undo and redo.
  const Shortcuts keys = state.config ? state.config->shortcuts : Shortcuts{};
  const Response undo_button = icon_button(gui, "undo", 28, icon_arrow_u_up_left, false,
                                           trf("Annuler · {}", "Undo · {}", shortcut_keys(keys.undo)));
  if (undo_button.clicked) undo(state, frame.now);
  ImGui::SetCursorScreenPos(ImVec2(redo_x, cy - 14));
  const Response redo_button = icon_button(gui, "redo", 28, icon_arrow_u_up_right, false,
                                           trf("Rétablir · {}", "Redo · {}", shortcut_keys(keys.redo)));
  if (redo_button.clicked) redo(state, frame.now);
  ImGui::SetCursorScreenPos(ImVec2(help_x, cy - 14));
  const Response help_button =
      icon_button(gui, 28, icon_question, false, tr("Aide et raccourcis", "Help and shortcuts"));
  if (help_button.clicked) {
    ImGui::SetNextWindowPos(ImVec2(help_button.max.x, help_button.max.y + 6), ImGuiCond_Always, ImVec2(1, 0));
    toggle_menu(gui, "help-popup", help_button);
  }
  // At least 300 points, wider when a label or a key text needs it.
  ImGui::SetNextWindowSizeConstraints(ImVec2(300, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (begin_framed_popup("help-popup")) {
    const std::optional<std::uint32_t> step_before = state.tour_step;
    show_shortcuts_window(gui, *state.config, state.tour_step);
    // Replaying the tour is the popup's one action, and it closes the popup.
    if (state.tour_step != step_before) {
      ImGui::CloseCurrentPopup();
    } else {
      close_menu_on_escape(gui);
    }
    ImGui::EndPopup();
  }
  separator_space(ImVec2(separator_x, cy - 8));
  ImGui::SetCursorScreenPos(ImVec2(export_x, cy - 14));
  const Response export_button = button(gui, ButtonKind::Primary, 1, icon_export, export_label);
  state.tour_targets[4] = rect_of(export_button.min, export_button.max);
  if (export_button.clicked) state.export_dialog = ExportOptions{};
  state.tour_targets[3] = rect_of(undo_button.min, redo_button.max);
}

struct Tool {
  char32_t icon;
  const char* label_fr;
  const char* label_en;
  const char* tip_fr;
  const char* tip_en;
  std::string keys = {};  // the key bound to the tool's action, named after the tip
};

void tool_strip(Gui& gui, EditorState& state, ImVec2 a, ImVec2 b) {
  ImDrawList* p = ImGui::GetWindowDrawList();
  const float yt = a.y;
  const float cy = yt + 20;
  float x = a.x + 10;
  auto tool = [&](const Tool& t) {
    const std::string label = tr(t.label_fr, t.label_en);
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 12));
    const Response r = button(gui, ButtonKind::Ghost, 0, t.icon, label);
    with_tooltip(gui, r,
                 t.keys.empty() ? std::string(tr(t.tip_fr, t.tip_en))
                                : fmt::format("{} · {}", tr(t.tip_fr, t.tip_en), t.keys));
    x = r.max.x + 2;
    return r.clicked;
  };
  const ToolVisibility before = tool_visibility(state);
  const Shortcuts keys = state.config ? state.config->shortcuts : Shortcuts{};
  if (tool({icon_scissors, "Couper", "Cut", "Couper à la tête de lecture", "Cut at the playhead",
            shortcut_keys(keys.split)})) {
    cut_at_playhead(state);
  }
  if (tool({icon_magnifying_glass_plus, "Zoom", "Zoom", "Ajouter un zoom", "Add a zoom",
            shortcut_keys(keys.zoom)})) {
    add_zoom_at_playhead(state);
  }
  if (tool({icon_fast_forward, "Accélérer", "Speed up", "Accélérer le passage à partir de la tête de lecture",
            "Speed up from the playhead"})) {
    add_speedup_at_playhead(state);
  }
  if (tool({icon_eye_slash, "Masquer", "Blur", "Flouter une zone sensible à partir d'ici",
            "Blur a sensitive area from here"})) {
    add_mask_at_playhead(state);
  }
  if (before.subtitles && tool({icon_subtitles, "Sous-titres", "Subtitles",
                                "Transcrire la voix en sous-titres (sur cet ordinateur)",
                                "Transcribe your voice into subtitles (on this computer)"})) {
    state.inspector_tab = InspectorTab::Effects;
    state.selection = Selection::none();
  }
  if (before.layout &&
      tool({icon_picture_in_picture, "Disposition", "Layout",
            "Changer la disposition de la caméra à partir d'ici", "Change the camera layout from here"})) {
    add_layout_at_playhead(state);
  }
  if (state.selection.kind != SelectionKind::None) {
    separator_space(ImVec2(x, cy - 8));
    x += 13 + 2;
    if (tool({icon_trash, "Supprimer", "Delete", "Supprimer la sélection", "Delete selection",
              shortcut_keys(keys.delete_)})) {
      delete_selection(state);
    }
  }
  (void)p;

  // The timeline's zoom: out, a slider over ln(zoom), in.
  TimelineView& view = state.timeline_view;
  float zx = b.x - 190;
  ImGui::SetCursorScreenPos(ImVec2(zx, cy - 12));
  if (icon_button(gui, 24, icon_minus, false, tr("Dézoomer la timeline", "Zoom out the timeline")).clicked) {
    view.zoom = std::max(view.zoom / 1.5f, 1.0f);
  }
  zx += 24 + 4;
  ImGui::SetCursorScreenPos(ImVec2(zx, cy - 9));
  float tlz = std::log(view.zoom);
  if (slider(gui, "tlz", 0.0f, 5.9914646f, 110, tlz))
    view.zoom = std::clamp(std::exp(tlz), 1.0f, kTimelineMaxZoom);
  zx += 110 + 4;
  ImGui::SetCursorScreenPos(ImVec2(zx, cy - 12));
  if (icon_button(gui, 24, icon_plus, false,
                  tr("Zoomer la timeline · Ctrl+molette", "Zoom in the timeline · Ctrl+scroll"))
          .clicked) {
    view.zoom = std::min(view.zoom * 1.5f, kTimelineMaxZoom);
    const double d = std::max(editor_duration(state), 0.1);
    const TimelineGeometry g = timeline_geometry({a.x, a.y + 40, b.x, b.y}, d, view.zoom, view.scroll);
    view.scroll = std::max(state.playhead - g.span / 2, 0.0);
  }
}

// The card over the whole screen while files are dragged over the window.
void draw_drop_card(ImDrawList* p, ImVec2 min, ImVec2 max) {
  constexpr Rgb green{111, 207, 151};
  const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
  p->AddRectFilled(min, max, black(150));
  const ImVec2 a(c.x - 190, c.y - 60), b(c.x + 190, c.y + 60);
  p->AddRectFilled(a, b, colour(palette::card), 16);
  p->AddRect(a, b, colour(green), 16, 0, 1.5f);
  text_centred(p, font_of(FontFamily::Icons, 26), ImVec2(c.x, c.y - 16), colour(green),
               glyph(icon_music_notes));
  text_centred(p, font_of(FontFamily::Semibold, 15), ImVec2(c.x, c.y + 20), colour(palette::text),
               tr("Dépose ton fichier audio", "Drop your audio file"));
}

// The frame's key presses as the editor reads them.
std::vector<EditorKeyPress> frame_key_presses(const Gui& gui) {
  std::vector<EditorKeyPress> presses;
  for (const InputEvent& e : gui.input.events) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (!k || !k->pressed) continue;
    presses.push_back(
        {std::string(key_name(k->key)), k->modifiers.command, k->modifiers.shift, k->modifiers.alt});
  }
  return presses;
}

}  // namespace

EditorLayout editor_layout(const Project& p, const Recording& r, ImVec2 min, ImVec2 max) {
  int lanes = 7;
  if (p.masks.empty()) --lanes;
  if (p.captions.empty()) --lanes;
  if (!r.camera) --lanes;
  if (!r.mic && !r.system) --lanes;
  lanes += static_cast<int>(p.extra_audio.size());
  const float h = std::min(40.0f * static_cast<float>(lanes) + 64 + 16, 0.55f * (max.y - min.y));
  EditorLayout l;
  l.top_bar = {min.x, min.y, max.x, min.y + kTopBar};
  l.inspector = {max.x - kSidePanel, min.y + kTopBar, max.x, max.y};
  l.timeline_area = {min.x, max.y - h, max.x - kSidePanel, max.y};
  l.preview = {min.x, min.y + kTopBar, max.x - kSidePanel, max.y - h};
  return l;
}

EditorLayout editor_layout(const EditorState& state, ImVec2 min, ImVec2 max) {
  return editor_layout(state.project.project, state.project.recording, min, max);
}

EditorOutcome editor_ui(Gui& gui, EditorState& state, ImVec2 min, ImVec2 max, bool files_dragged_over) {
  // The settings the shell pointed the editor at (editor_use_config), shared with the side panel.
  if (state.config == nullptr) state.config = &editor_config();
  Config& config = *state.config;
  EditorFrame frame;
  frame.now = EditorClock::now();
  const ImGuiIO& io = ImGui::GetIO();
  auto pointer_down = [&] { return std::ranges::any_of(io.MouseDown, [](bool d) { return d; }); };

  if (gui.input.focus_lost) end_gestures_on_focus_loss(state);

  const double duration = editor_duration(state);
  run_editor_rules(state, frame, config, pointer_down(), gui.input.dropped);
  // The compositor comes on the frame after the first (which shows the whole editor without it), before the
  // pictures it draws are handed over: they go into it on that very frame, not on one drawn for them after.
  if (state.first_frame_drawn && has_gl_context()) (void)ensure_preview_compositor(state);
  if (state.gpu && state.gpu->compositor) {
    CompositorUploader uploader(*state.gpu->compositor);
    update_source_textures(state, uploader);
  }
  if (has_gl_context()) make_thumbnail_textures(gui, state);

  // Keys, unless the export dialog is open or a text field has the keyboard. The name field counts from
  // the frame it is opened: ImGui activates it a frame or two later, and Home or Space typed meanwhile
  // belong to the name, not to the playhead.
  const bool typing = ctx_has_focus() || state.rename_buffer.has_value();
  if (std::holds_alternative<ExportClosed>(state.export_dialog) && !typing) {
    std::vector<EditorKeyPress> presses = frame_key_presses(gui);
    EditorKeys keys = read_editor_keys(presses, config.shortcuts, io.KeyShift);
    // Escape with a menu open closes the menu (which takes it when it draws), and does nothing else.
    if (gui.keyboard.menu_open()) keys.escape = false;
    apply_editor_keys(state, keys, duration, frame.now);
  }

  editor_tour_start(state, config);
  const EditorLayout layout = editor_layout(state, min, max);
  // Inside a window the shell opened, the screen is a child of it; otherwise a window of its own kept at
  // the back, so that whatever the shell shows over it (toasts) stays in front.
  const ImGuiWindow* outer = ImGui::GetCurrentContext()->CurrentWindow;
  const bool nested = outer != nullptr && !outer->IsFallbackWindow;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  if (nested) {
    ImGui::SetCursorScreenPos(min);
    ImGui::BeginChild("##editor", ImVec2(max.x - min.x, max.y - min.y), false, flags);
  } else {
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
    ImGui::Begin("##editor", nullptr, flags);
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  }
  ImGui::PopStyleVar(4);
  ImDrawList* p = ImGui::GetWindowDrawList();
  // The editor's background is the window's, cleared before each frame.

  const auto to_vec = [](const UiRect& r) {
    return std::pair{ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y)};
  };
  state.tour_targets[0] = layout.preview;
  state.tour_targets[1] = layout.inspector;
  state.tour_targets[2] = layout.timeline_area;

  top_bar(gui, state, frame, min, max, duration);

  {
    const auto [a, b] = to_vec(layout.preview);
    editor_preview_panel(gui, state, frame, a, b);
  }
  {
    const auto [a, b] = to_vec(layout.inspector);
    ImGui::SetCursorScreenPos(a);
    inspector_ui(gui, state, frame, a, b);
  }
  const auto [ta, tb] = to_vec(layout.timeline_area);
  // The timeline's background is the window's clear colour, like the editor's.
  p->AddLine(ta, ImVec2(tb.x, ta.y), white(15), 1);
  p->AddLine(ImVec2(ta.x, ta.y + 40), ImVec2(tb.x, ta.y + 40), white(15), 1);
  tool_strip(gui, state, ta, tb);

  TimelineDrawInput input;
  input.levels = &state.waveform;
  for (const TimelineThumb& t : state.thumbnails) {
    if (t.texture) input.thumbnails.emplace_back(t.time, t.texture->imgui_id());
  }
  input.playhead = state.playhead;
  input.playing = state.playing;
  input.project = &state.project.project;
  input.edit = &editor_edit(state);
  input.recording = &state.project.recording;
  input.track_peaks = &state.track_peaks;
  input.selection = &state.selection;
  if (state.config) input.zoom_shortcut = state.config->shortcuts.zoom;
  input.has_camera = state.project.recording.camera.has_value();
  input.has_audio = state.project.recording.mic.has_value() || state.project.recording.system.has_value();
  const Selection before = state.selection;
  const TimelineResult result = timeline_ui(gui, ImVec2(ta.x, ta.y + 40), tb, state.timeline_view, input);
  if (result.seek) {
    if (state.playing && result.stop_playback) stop_playback(state);
    seek_to(state, *result.seek, frame.now);
  }
  if (result.seek || state.selection != before) {
    state.inspector_tab = tab_for_selection(state.selection, state.inspector_tab);
  }

  if (files_dragged_over) {
    draw_drop_card(ImGui::GetForegroundDrawList(), min, max);
    // Nothing tells the window when the drag ends elsewhere: look again a few times a second.
    gui.request_repaint_after(0.15);
  }
  if (state.import_job) {
    text_centred(ImGui::GetForegroundDrawList(), font_of(FontFamily::Medium, 13),
                 ImVec2((min.x + max.x - kSidePanel) / 2, ta.y - 60), colour(palette::secondary),
                 tr("Import de l'audio…", "Importing audio…"));
  }

  export_dialog_ui(gui, state, config, frame);
  if (std::holds_alternative<ExportClosed>(state.export_dialog))
    editor_tour_frame(gui, state, config, min, max);
  if (nested) {
    ImGui::EndChild();
  } else {
    ImGui::End();
  }

  commit_edit(state, frame, pointer_down());
  request_waiting_repaints(state, frame);
  if (frame.repaint_after) gui.request_repaint_after(*frame.repaint_after);
  return frame.outcome;
}

}  // namespace vorlami
