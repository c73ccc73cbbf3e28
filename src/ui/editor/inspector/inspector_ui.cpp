#include "ui/editor/inspector/inspector_ui.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "captions/captions_job.hpp"
#include "captions/srt_writer.hpp"
#include "i18n/language.hpp"
#include "project/caption_style.hpp"
#include "project/folders.hpp"
#include "project/settings.hpp"
#include "project/time_model.hpp"
#include "render/cursor.hpp"
#include "render/images.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/sections.hpp"
#include "ui/fonts.hpp"
#include "ui/frame_host.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr std::string_view kLog = "inspector";

// The captions job of the program, as the editor holds it.
CaptionsHandle start_real_captions(WorkerSet& owner, LoadedProject project, std::string language,
                                   bool precise, std::string vocabulary) {
  const CaptionsJob job =
      start_captions_job(owner, std::move(project), std::move(language), precise, std::move(vocabulary));
  CaptionsHandle h;
  h.take_result = [job] { return job.take_result(); };
  h.request_cancel = [job] { job.request_cancel(); };
  h.progress_per_mille = [job] { return job.progress->load(); };
  h.status = [job] { return job.status_text(); };
  return h;
}

InspectorSession& session_of(EditorState& state) {
  // The editor's services leave the transcription to the panel that starts it.
  if (!state.services.start_captions) state.services.start_captions = start_real_captions;
  if (!state.inspector) {
    state.inspector = std::make_shared<InspectorSession>();
    state.inspector->hooks = default_inspector_hooks();
  }
  InspectorSession& s = *state.inspector;
  if (!s.dialogs) s.dialogs = std::make_unique<FileDialogJob>(s.hooks.dialog_runner, s.hooks.wake);
  return s;
}

Config& config_of(EditorState& state) {
  return state.config != nullptr ? *state.config : session_of(state).fallback_config;
}

void save_settings(EditorState& state, const Config& config) {
  InspectorSession& s = session_of(state);
  if (!s.hooks.save_settings) return;
  // Saving the settings reports nothing to the user here; the log keeps the reason.
  if (auto saved = s.hooks.save_settings(config); !saved)
    log_warn(kLog, "settings not saved: {}", saved.error().full());
}

bool recording_has_sound(const Recording& r) {
  return r.mic.has_value() || r.system.has_value();
}

template <class T>
std::optional<std::size_t> index_of(const std::vector<T>& list, std::uint64_t id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return std::nullopt;
}

FileFilter image_filter() {
  return FileFilter{"Images", {"*.png", "*.jpg", "*.jpeg"}};
}

void open_dialog(EditorState& state, EditorFrame& frame, InspectorDialog purpose) {
  InspectorSession& s = session_of(state);
  FileDialogRequest request;
  switch (purpose) {
    case InspectorDialog::BackgroundImage:
    case InspectorDialog::Logo:
    case InspectorDialog::LogoReplace:
      request.title = tr("Choisir une image", "Choose a picture");
      request.filters = {image_filter()};
      break;
    case InspectorDialog::AddedAudio:
      request.title = tr("Choisir un fichier audio", "Choose an audio file");
      request.filters = {FileFilter{"Audio",
                                    {"*.mp3", "*.wav", "*.m4a", "*.aac", "*.flac", "*.ogg", "*.opus", "*.wma",
                                     "*.aif", "*.aiff", "*.mp4", "*.mov"}}};
      break;
    case InspectorDialog::SubtitlesSrt: {
      request.kind = FileDialogRequest::Kind::Save;
      request.title = tr("Exporter les sous-titres", "Export subtitles");
      request.filters = {FileFilter{tr("Sous-titres", "Subtitles"), {"*.srt"}}};
      const std::filesystem::path folder =
          s.hooks.exports_folder ? s.hooks.exports_folder() : std::filesystem::path();
      request.start = folder / srt_file_name(state.project.project.name);
      break;
    }
  }
  // One dialog at a time: a click while one is open does nothing.
  if (s.dialogs->start(std::move(request), static_cast<std::uint32_t>(purpose))) frame.repaint(0.1);
}

void take_dialog_answer(EditorState& state, const Config& config, EditorFrame& frame) {
  InspectorSession& s = session_of(state);
  if (!s.dialogs->busy()) return;
  auto answer = s.dialogs->take();
  if (!answer) {
    frame.repaint(0.1);
    return;
  }
  apply_dialog_answer(state, config, frame, static_cast<InspectorDialog>(answer->purpose), answer->result);
}

// ---- Tab strip

struct TabInfo {
  char32_t glyph;
  const char* fr;
  const char* en;
};
constexpr std::array<TabInfo, 6> tabs{{{icon_image, "Fond", "Scene"},
                                       {icon_cursor, "Curseur", "Cursor"},
                                       {icon_video_camera, "Caméra", "Camera"},
                                       {icon_magnifying_glass_plus, "Zoom", "Zoom"},
                                       {icon_waveform, "Audio", "Audio"},
                                       {icon_sliders_horizontal, "Effets", "Effects"}}};

void tab_strip(Gui& gui, EditorState& state, ImVec2 min, float width) {
  const float c = (width - 16) / 6;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const ImVec2 a(min.x + 8 + static_cast<float>(i) * c, min.y + 6);
    const ImVec2 b(min.x + 8 + static_cast<float>(i + 1) * c, min.y + 58);
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("tab", ImVec2(b.x - a.x, b.y - a.y));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    probe_rect(fmt::format("tab-{}", i), a, b);
    if (hovered) gui.set_cursor(CursorShape::PointingHand);
    if (clicked) state.inspector_tab = static_cast<InspectorTab>(i);
    const bool current = static_cast<std::size_t>(state.inspector_tab) == i;
    const ImU32 col = colour((current || hovered) ? palette::text : Rgb{107, 112, 118});
    const float cx = (a.x + b.x) * 0.5f;
    const FontId icon_font = font_of(current ? FontFamily::IconsFill : FontFamily::Icons, 18);
    const std::string g = glyph(tabs[i].glyph);
    const Galley gg = measure_text(g, icon_font);
    draw_text(painter, icon_font, ImVec2(cx - gg.size.x * 0.5f, min.y + 21 - gg.size.y * 0.5f), col, g);
    const FontId label_font = font_of(FontFamily::Medium, 11);
    const char* label = tr(tabs[i].fr, tabs[i].en);
    const Galley lg = measure_text(label, label_font);
    draw_text(painter, label_font, ImVec2(cx - lg.size.x * 0.5f, min.y + 42 - lg.size.y * 0.5f), col, label);
    if (current)
      painter->AddRectFilled(ImVec2(cx - 0.21f * c, min.y + 56), ImVec2(cx + 0.21f * c, min.y + 58),
                             colour(palette::text), 1);
  }
}

// ---- Tabs

void scene_tab(Gui& gui, EditorState& state, Config& config, EditorFrame& frame, float w) {
  Project& project = state.project.project;
  const std::vector<Preset> presets = combined_look_presets(config);
  const std::string look = current_look_name(project, presets);
  bool presets_changed = false;
  LookRowContext row{look, w, presets, project, state.preset_name_input, config, presets_changed};
  look_preset_row(gui, row);
  if (presets_changed) save_settings(state, config);
  if (state.preset_name_input) {
    ImGui::Dummy(ImVec2(0, std::max(0.0f, 6 - ImGui::GetStyle().ItemSpacing.y)));
    bool ok = false, cancel = false;
    preset_name_row(gui, *state.preset_name_input, w, ok, cancel);
    if (ok && store_look_preset(config, project, *state.preset_name_input)) {
      save_settings(state, config);
      state.preset_name_input.reset();
    } else if (cancel) {
      state.preset_name_input.reset();
    }
  }
  ImGui::Dummy(ImVec2(0, std::max(0.0f, 14 - ImGui::GetStyle().ItemSpacing.y)));

  bool import_image = false;
  BackgroundContext bg{project.style,           w,  state.gradient_editor_open,
                       state.color_editor_open, {}, import_image};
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
  WindowFrameContext window{state.loaded_recording.source_kind == SourceKind::Window,
                            project.style,
                            project.trim_top,
                            state.loaded_recording.title_bar,
                            trim_limit(state.loaded_recording),
                            w};
  window_frame_section(gui, tr("Fenêtre", "Window"), false, window);
  bool add_logo = false, replace_logo = false, remove_logo = false;
  OverlayContext overlay{project.style, w, add_logo, replace_logo, remove_logo};
  logo_overlay_section(gui, tr("Incrustation", "Overlay"), false, overlay);
  if (remove_logo) project.style.overlay.reset();
  if (import_image) open_dialog(state, frame, InspectorDialog::BackgroundImage);
  if (add_logo) open_dialog(state, frame, InspectorDialog::Logo);
  if (replace_logo) open_dialog(state, frame, InspectorDialog::LogoReplace);
  config.last_preset = last_look(project);
}

void cursor_tab(Gui& gui, EditorState& state, float w) {
  InspectorSession& s = session_of(state);
  if (!state.cursor_atlas_texture && !s.atlas_tried) {
    s.atlas_tried = true;
    if (s.hooks.cursor_atlas && s.hooks.make_texture) {
      if (auto atlas = s.hooks.cursor_atlas()) state.cursor_atlas_texture = s.hooks.make_texture(*atlas);
    }
  }
  CursorStyle& cursor = state.project.project.cursor;
  cursor_visibility_row(gui, tr("Curseur", "Cursor"), true, cursor.show);
  if (!cursor.show) return;
  std::optional<ImTextureID> atlas;
  if (state.cursor_atlas_texture) atlas = state.cursor_atlas_texture->imgui_id();
  cursor_look_section(gui, "Style", false, w, cursor.theme, cursor.size, atlas);
  cursor_smoothing_section(gui, tr("Mouvement", "Motion"), false, cursor.smoothing, cursor.hide_idle, w);
  click_effect_section(gui, tr("Clics", "Clicks"), false, cursor.click_effect, w);
}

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
  AutoZoomContext automatic{project.zoom.auto_, project.zoom.default_level, recalculate, remove, autos};
  auto_zoom_section(gui, tr("Zoom automatique", "Automatic zoom"), first, automatic);
  zoom_speed_section(gui, tr("Vitesse des transitions", "Transition speed"), false, project.zoom.speed, w);
  zoom_add_hint(gui, tr("Ajouter", "Add"), false);
  follow_automatic_levels(project);
  if (recalculate) project = recalculate_zooms(project, state.project.recording, state.project.events);
  if (remove) {
    std::erase_if(project.zooms, [](const ZoomSegment& z) { return z.auto_; });
    state.selection = Selection::none();
  }
}

void audio_tab(Gui& gui, EditorState& state, EditorFrame& frame, float w) {
  Project& project = state.project.project;
  const Recording& recording = state.project.recording;
  const bool has_mic = recording.mic.has_value();
  const bool has_system = recording.system.has_value();
  bool first = true;
  if (has_mic) {
    voice_section(gui, tr("Voix", "Voice"), true, project.audio.denoise, project.audio.normalize);
    first = false;
  }
  if (has_mic || has_system) {
    RecordedAudioContext recorded{has_mic,
                                  project.audio.mic_volume,
                                  project.audio.system_volume,
                                  project.audio.mic_muted,
                                  project.audio.system_muted,
                                  has_system};
    recorded_audio_section(gui, tr("Son enregistré", "Recorded audio"), first, recorded);
    first = false;
  }
  TrackRequests requests;
  std::optional<std::uint64_t> selected;
  if (state.selection.kind == SelectionKind::AudioClip) selected = state.selection.value;
  std::optional<std::uint64_t> aligning;
  if (state.sync_job) aligning = state.sync_job->id;
  AddedTracksContext tracks{project.extra_audio,
                            state.import_job.has_value(),
                            selected,
                            w,
                            has_mic || has_system,
                            aligning,
                            has_mic,
                            edited_duration(project),
                            requests};
  added_tracks_section(gui, tr("Pistes ajoutées", "Added tracks"), first, tracks);
  if (requests.add_audio) open_dialog(state, frame, InspectorDialog::AddedAudio);
  if (requests.select) state.selection = Selection::audio_clip(*requests.select);
  if (requests.align && index_of(project.extra_audio, *requests.align))
    start_track_sync(state, *requests.align);
  if (requests.remove) {
    remove_added_track(project, *requests.remove);
    if (state.selection.is(SelectionKind::AudioClip, *requests.remove)) state.selection = Selection::none();
  }
  if (requests.replaced_mic) {
    if (*requests.replaced_mic) {
      project.audio.mic_muted = true;
    } else {
      release_mic(project);
    }
  }
  if (requests.unmute_check) release_mic(project);
  if (has_sped_up_clip(project))
    sped_up_audio_note(gui, tr("Portions accélérées", "Sped-up sections"), false);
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
  CaptionsContext captions{w,
                           std::move(job),
                           cancel,
                           project.captions.empty() || state.captions_form_open,
                           recording_has_sound(recording),
                           project.caption_style.show,
                           project.caption_style.language,
                           state.captions_form_open,
                           config.caption_model,
                           config.caption_vocabulary,
                           project.captions.size(),
                           create,
                           export_srt,
                           delete_all,
                           s.hooks.model_complete};
  captions_section(gui, tr("Sous-titres", "Subtitles"), first, captions);
  if (!project.captions.empty() && !state.captions_job && !state.captions_form_open) {
    const CaptionStyle before = project.caption_style;
    bool save = false;
    const auto presets = default_caption_presets();
    CaptionStyleContext style{project.caption_style, w, presets, config, save};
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
      state.captions_form_open = false;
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
  TypingContext typing{project.typing.auto_, project.typing.speed, switch_changed,
                       state.project.events.typing.size(), auto_sections};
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

}  // namespace

// ---- Hooks

InspectorHooks default_inspector_hooks() {
  InspectorHooks h;
  h.model_complete = [](bool precise) { return whisper_model_is_complete(precise); };
  h.save_settings = [](const Config& c) { return save_config(c); };
  h.wake = [] { FrameHost::wake(); };
  h.make_texture = [](const Image& image) { return upload_texture(image); };
  h.cursor_atlas = []() -> std::optional<Image> {
    const CursorAtlas atlas = cursor_atlas_svgs();
    if (atlas.rgba.size() != std::size_t{atlas.width} * atlas.height * 4) return std::nullopt;
    return unpremultiply(atlas.width, atlas.height, atlas.rgba);
  };
  h.exports_folder = [] { return exports_dir(); };
  h.write_file = [](const std::filesystem::path& p, std::string_view bytes) {
    return write_file_atomic(p, bytes);
  };
  return h;
}

void set_inspector_hooks(EditorState& state, InspectorHooks hooks) {
  state.inspector = std::make_shared<InspectorSession>();
  state.inspector->hooks = std::move(hooks);
}

Image unpremultiply(std::uint32_t width, std::uint32_t height,
                    const std::vector<std::uint8_t>& premultiplied) {
  Image out{width, height, premultiplied};
  for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    const unsigned a = out.rgba[i + 3];
    if (a == 0) {
      out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 0;
      continue;
    }
    for (std::size_t k = 0; k < 3; ++k)
      out.rgba[i + k] = static_cast<std::uint8_t>(std::min(255u, (out.rgba[i + k] * 255u + a / 2) / a));
  }
  return out;
}

void apply_dialog_answer(EditorState& state, const Config& /*config*/, EditorFrame& frame,
                         InspectorDialog purpose,
                         const Result<std::optional<std::filesystem::path>>& answer) {
  if (!answer) {
    frame.notice(answer.error().message(), true);
    return;
  }
  if (!*answer) return;  // cancelled
  const std::filesystem::path& path = **answer;
  const std::string text = path.string();
  // The project keeps paths as UTF-8 text: a lossy copy would name another file.
  if (!utf8_valid(text)) {
    frame.notice(
        tr("Ce nom de fichier n'est pas en UTF-8 : Vorlami ne peut pas le garder. Renomme le fichier ou "
           "choisis-en un autre.",
           "This file name isn't valid UTF-8, so Vorlami can't keep it. Rename the file or choose another "
           "one."),
        true);
    return;
  }
  Project& project = state.project.project;
  switch (purpose) {
    case InspectorDialog::BackgroundImage:
    case InspectorDialog::Logo:
    case InspectorDialog::LogoReplace: {
      if (const auto size = image_file_size(path);
          size && ((*size)[0] > max_picture_side || (*size)[1] > max_picture_side)) {
        frame.notice(
            trf("Image trop grande : {} × {} pixels (16 384 au plus de chaque côté).",
                "Picture too large: {} × {} pixels (at most 16,384 on each side).", (*size)[0], (*size)[1]),
            true);
        return;
      }
      if (purpose == InspectorDialog::BackgroundImage) {
        project.style.background = BackgroundImage{text};
      } else if (purpose == InspectorDialog::Logo || !project.style.overlay) {
        project.style.overlay = Overlay{text, Corner::TopRight, 0.12f, 1.0f};
      } else {
        project.style.overlay->path = text;
      }
      return;
    }
    case InspectorDialog::AddedAudio:
      if (!audio_extension_accepted(path) || std::filesystem::is_directory(path)) {
        frame.notice(tr("Ce fichier n'est pas un fichier audio (mp3, wav, m4a, aac, flac, ogg…).",
                        "This isn't an audio file (mp3, wav, m4a, aac, flac, ogg…)."),
                     true);
        return;
      }
      state.pending_audio_path = text;
      return;
    case InspectorDialog::SubtitlesSrt: {
      InspectorSession& s = session_of(state);
      // Written beside the chosen file and renamed over it: a failed write leaves the old file whole.
      auto written = s.hooks.write_file ? s.hooks.write_file(path, captions_to_srt(project))
                                        : write_file_atomic(path, captions_to_srt(project));
      if (!written) {
        frame.notice(trf("Impossible d'écrire le fichier : {}", "Couldn't write the file: {}",
                         written.error().messages.back()),
                     true);
      } else {
        frame.notice(tr("Sous-titres exportés.", "Subtitles exported."), false);
      }
      return;
    }
  }
}

void inspector_ui(Gui& gui, EditorState& state, EditorFrame& frame, ImVec2 min, ImVec2 max) {
  Config& config = config_of(state);
  take_dialog_answer(state, config, frame);
  // A file chosen for the Added tracks section goes to the import, whichever tab shows now.
  if (state.pending_audio_path && !state.import_job) {
    std::string path = std::move(*state.pending_audio_path);
    state.pending_audio_path.reset();
    start_audio_import(state, path);
  }

  const float width = max.x - min.x;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(min, max, IM_COL32(23, 24, 27, 255));
  painter->AddRectFilled(min, ImVec2(min.x + 1, max.y), white(15));
  painter->AddRectFilled(ImVec2(min.x, min.y + 58), ImVec2(max.x, min.y + 59), white(15));
  tab_strip(gui, state, min, width);

  ImGui::SetCursorScreenPos(ImVec2(min.x, min.y + 59));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 14));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  const float height = std::max(1.0f, max.y - (min.y + 59));
  const bool open = ImGui::BeginChild("insp-scroll", ImVec2(width, height), false,
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (open) {
    const float w = std::max(1.0f, width - 32);
    switch (state.inspector_tab) {
      case InspectorTab::Scene:
        scene_tab(gui, state, config, frame, w);
        break;
      case InspectorTab::Cursor:
        cursor_tab(gui, state, w);
        break;
      case InspectorTab::Camera:
        camera_tab(gui, state, w);
        break;
      case InspectorTab::Zoom:
        zoom_tab(gui, state, w);
        break;
      case InspectorTab::Audio:
        audio_tab(gui, state, frame, w);
        break;
      case InspectorTab::Effects:
        effects_tab(gui, state, config, frame, w);
        break;
    }
    ImGui::Dummy(ImVec2(w, 24 - ImGui::GetStyle().WindowPadding.y));
  }
  ImGui::EndChild();
}

}  // namespace vorlami
