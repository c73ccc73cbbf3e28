#include "ui/editor/inspector/inspector_ui.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "captions/captions_job.hpp"
#include "captions/srt_writer.hpp"
#include "i18n/language.hpp"
#include "project/folders.hpp"
#include "project/settings.hpp"
#include "render/cursor.hpp"
#include "render/images.hpp"
#include "ui/editor/inspector/audio_tab.hpp"
#include "ui/editor/inspector/camera_tab.hpp"
#include "ui/editor/inspector/cursor_tab.hpp"
#include "ui/editor/inspector/effects_tab.hpp"
#include "ui/editor/inspector/inspector_panel.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/scene_tab.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/editor/inspector/zoom_tab.hpp"
#include "ui/fonts.hpp"
#include "ui/frame_host.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"inspector"};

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

}  // namespace

// ---- What the tabs reach of the panel

namespace inspector_panel {

InspectorSession& session_of(EditorState& state) {
  // The editor's services leave the transcription to the panel that starts it.
  if (!state.services.start_captions) state.services.start_captions = start_real_captions;
  if (!state.inspector.session) {
    state.inspector.session = std::make_shared<InspectorSession>();
    state.inspector.session->hooks = default_inspector_hooks();
  }
  InspectorSession& s = *state.inspector.session;
  if (!s.dialogs) s.dialogs = std::make_unique<FileDialogJob>(s.hooks.dialog_runner, s.hooks.wake);
  return s;
}

void save_settings(EditorState& state, const Config& config) {
  InspectorSession& s = session_of(state);
  if (!s.hooks.save_settings) return;
  // Saving the settings reports nothing to the user here; the log keeps the reason.
  if (auto saved = s.hooks.save_settings(config); !saved)
    kLog.warn("settings not saved: {}", saved.error().full());
}

namespace {
FileFilter image_filter() {
  return FileFilter{"Images", {"*.png", "*.jpg", "*.jpeg"}};
}
}  // namespace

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

}  // namespace inspector_panel

using namespace inspector_panel;

namespace {

Config& config_of(EditorState& state) {
  return state.config != nullptr ? *state.config : session_of(state).fallback_config;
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
    bool clicked = ImGui::InvisibleButton("tab", ImVec2(b.x - a.x, b.y - a.y));
    const bool hovered = ImGui::IsItemHovered();
    if (focus_area(gui, ImGui::GetItemID(), a, b, 8)) clicked = true;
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

}  // namespace

// ---- Hooks

InspectorHooks default_inspector_hooks() {
  InspectorHooks h;
  h.model_complete = [](bool precise) { return whisper_model_is_complete(precise); };
  h.save_settings = [](const Config& c) { return save_config(c); };
  h.wake = [] { FrameHost::wake(); };
  h.make_texture = [](const Image& image) { return upload_texture(image); };
  h.cursor_atlas = []() -> std::optional<Image> {
    const CursorAtlas& atlas = cursor_atlas();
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
  state.inspector.session = std::make_shared<InspectorSession>();
  state.inspector.session->hooks = std::move(hooks);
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
      state.inspector.pending_audio_path = text;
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
  if (state.inspector.pending_audio_path && !state.import_job) {
    std::string path = std::move(*state.inspector.pending_audio_path);
    state.inspector.pending_audio_path.reset();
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
