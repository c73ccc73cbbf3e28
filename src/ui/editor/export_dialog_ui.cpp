#include "ui/editor/export_dialog_ui.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "export/export.hpp"
#include "i18n/language.hpp"
#include "project/settings.hpp"
#include "project/time_model.hpp"
#include "ui/editor/export_dialog.hpp"
#include "ui/editor/inspector/section_kit.hpp"  // medium_label
#include "ui/icons.hpp"
#include "ui/paint.hpp"
#include "ui/popup_frame.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

namespace {

constexpr const char* kModalId = "export-modal";
constexpr float kWidth = 420;
constexpr float kMargin = 22;
constexpr float kRadius = 12;

void space(float points) {
  ImGui::Dummy(ImVec2(0, points));
}

void text_row(std::string_view text, const FontId& font, Rgb c, float wrap = 0) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const Galley g = wrap > 0 ? layout_text(text, font, wrap) : measure_text(text, font);
  ImGui::Dummy(g.size);
  draw_text(ImGui::GetWindowDrawList(), font, at, colour(c), text, wrap);
}

void title(std::string_view text) {
  text_row(text, font_of(FontFamily::Semibold, 20), palette::text);
}

void title_with_icon(char32_t icon, Rgb icon_colour, std::string_view text) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const FontId icon_font = font_of(FontFamily::Icons, 22);
  const FontId title_font = font_of(FontFamily::Semibold, 20);
  const float h =
      std::max(measure_text(glyph(icon), icon_font).size.y, measure_text(text, title_font).size.y);
  ImDrawList* p = ImGui::GetWindowDrawList();
  text_left_centred(p, icon_font, at.x, at.y + h / 2, colour(icon_colour), glyph(icon));
  text_left_centred(p, title_font, at.x + 30, at.y + h / 2, colour(palette::text), text);
  ImGui::Dummy(ImVec2(kWidth, h));
}

bool key_pressed(const Gui& gui, Key key) {
  return std::ranges::any_of(gui.input.events, [&](const InputEvent& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && k->key == key;
  });
}

struct RowButton {
  ButtonKind kind;
  std::optional<char32_t> icon;
  std::string label;
};

// A row of size-2 buttons laid out from the right edge leftwards, 8 points apart (the first named is at the
// right end); which one was clicked. They are drawn left to right, so that Tab walks them as they read.
std::optional<std::size_t> button_row(Gui& gui, const std::vector<RowButton>& buttons,
                                      ExportDialogLayout* layout) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  std::vector<float> lefts(buttons.size());
  float right = start.x + kWidth;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    right -= button_width(buttons[i].kind, 2, buttons[i].icon, buttons[i].label);
    lefts[i] = right;
    right -= 8;
  }
  std::optional<std::size_t> clicked;
  for (std::size_t i = buttons.size(); i-- > 0;) {
    ImGui::SetCursorScreenPos(ImVec2(lefts[i], start.y));
    const Response r = button(gui, buttons[i].kind, 2, buttons[i].icon, buttons[i].label);
    if (i == 0 && layout) {
      layout->primary_min = r.min;
      layout->primary_max = r.max;
    }
    if (r.clicked) clicked = i;
  }
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(kWidth, 32));
  return clicked;
}

void options_view(Gui& gui, EditorState& state, Config& config, EditorFrame& frame,
                  ExportDialogLayout* layout) {
  export_options_frame(state);
  Project& project = state.project.project;
  ExportSettings& settings = project.export_;
  title(tr("Exporter la vidéo", "Export video"));
  space(14);
  medium_label("Format");
  space(6);
  const std::vector<SegmentOption<ExportFormat>> formats{
      {ExportFormat::Mp4, tr("Vidéo MP4", "MP4 video")},
      {ExportFormat::Gif, tr("GIF animé", "Animated GIF")}};
  segmented_control(gui, "ex-fmt", settings.format, std::span<const SegmentOption<ExportFormat>>(formats),
                    false, kWidth);
  space(8);
  medium_label(tr("Qualité", "Quality"));
  space(6);
  if (settings.format == ExportFormat::Gif) {
    const std::vector<SegmentOption<std::uint32_t>> res{{480, "480p"}, {720, "720p"}};
    segmented_control(gui, "ex-gres", settings.resolution, std::span<const SegmentOption<std::uint32_t>>(res),
                      false, kWidth);
  } else {
    const std::vector<SegmentOption<std::uint32_t>> res{
        {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}, {2160, "4K"}};
    segmented_control(gui, "ex-res", settings.resolution, std::span<const SegmentOption<std::uint32_t>>(res),
                      false, kWidth);
    space(8);
    medium_label(tr("Images par seconde", "Frame rate"));
    space(6);
    const std::vector<SegmentOption<std::uint32_t>> fps{{30, tr("30 ips", "30 fps")},
                                                        {60, tr("60 ips", "60 fps")}};
    segmented_control(gui, "ex-fps", settings.fps, std::span<const SegmentOption<std::uint32_t>>(fps), false,
                      kWidth);
  }
  // After a format change the stored quality may not be one of the new format's choices: the summary
  // below and the export both use the fitted settings.
  fit_export_settings(settings);
  space(12);
  const FontId small = font_of(FontFamily::Medium, 11);
  text_row(export_summary_text(settings, project.aspect, edited_duration(project)), small, palette::muted);
  space(4);
  const std::filesystem::path output = export_output_path(project.name, settings.format == ExportFormat::Gif);
  text_row(export_saved_to_text(output), small, palette::muted);
  space(16);
  const auto clicked = button_row(gui,
                                  {{ButtonKind::Primary, icon_export, tr("Exporter", "Export")},
                                   {ButtonKind::Secondary, std::nullopt, tr("Annuler", "Cancel")}},
                                  layout);
  if ((clicked && *clicked == 0) || key_pressed(gui, Key::Enter)) {
    start_export_from_dialog(state, config, output, frame, [&](const Config& c) {
      if (auto saved = save_config(c); !saved) frame.notice(saved.error().message(), true);
    });
  } else if ((clicked && *clicked == 1) || key_pressed(gui, Key::Escape)) {
    state.export_dialog = ExportClosed{};
  }
}

void running_view(Gui& gui, EditorState& state, const Config& config, EditorFrame& frame,
                  ExportDialogLayout* layout) {
  auto& running = std::get<ExportRunning>(state.export_dialog);
  title(tr("Export en cours", "Exporting"));
  space(14);
  const std::uint32_t per_mille = running.job ? running.job->progress_per_mille() : 0;
  const std::string stage = running.job ? running.job->stage() : std::string();
  const std::string right =
      export_progress_text(per_mille, running.job ? running.job->remaining() : std::nullopt);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* p = ImGui::GetWindowDrawList();
  text_left_centred(p, font_of(FontFamily::Medium, 13), at.x, at.y + 9, colour(palette::text), stage);
  const FontId small = font_of(FontFamily::Medium, 11);
  text_left_centred(p, small, at.x + kWidth - text_width(right, small), at.y + 9, colour(palette::muted),
                    right);
  ImGui::Dummy(ImVec2(kWidth, 18));
  space(6);
  const ImVec2 bar = ImGui::GetCursorScreenPos();
  const float fraction = std::clamp(static_cast<float>(per_mille) / 1000.0f, 0.0f, 1.0f);
  const float shown = gui.animate_value(ImGui::GetID("ex-prog"), fraction, 0.25f);
  p->AddRectFilled(bar, ImVec2(bar.x + kWidth, bar.y + 4), colour(palette::track), 2);
  if (shown > 0) p->AddRectFilled(bar, ImVec2(bar.x + kWidth * shown, bar.y + 4), colour(palette::text), 2);
  ImGui::Dummy(ImVec2(kWidth, 4));
  space(18);
  const auto clicked = button_row(
      gui, {{ButtonKind::Secondary, std::nullopt, tr("Annuler l'export", "Cancel export")}}, layout);
  if (clicked && running.job) running.job->request_cancel();
  poll_running_export(state, config, frame);
}

void done_view(Gui& gui, EditorState& state, ExportDialogLayout* layout) {
  const std::filesystem::path path = std::get<ExportDone>(state.export_dialog).path;
  title_with_icon(icon_check_circle, Rgb{61, 214, 140}, tr("Vidéo exportée", "Video exported"));
  space(6);
  text_row(export_done_text(path), font_of(FontFamily::Medium, 13), palette::secondary);
  space(18);
  const auto clicked =
      button_row(gui,
                 {{ButtonKind::Primary, std::nullopt, tr("Terminé", "Done")},
                  {ButtonKind::Secondary, icon_folder_open, tr("Afficher dans le dossier", "Show in folder")},
                  {ButtonKind::Secondary, icon_play, tr("Lire", "Play")}},
                 layout);
  if ((clicked && *clicked == 0) || key_pressed(gui, Key::Enter) || key_pressed(gui, Key::Escape)) {
    state.export_dialog = ExportClosed{};
  } else if (clicked && *clicked == 1) {
    if (state.services.reveal) state.services.reveal(path);
  } else if (clicked && *clicked == 2) {
    if (state.services.open_path) state.services.open_path(path);
  }
}

void failed_view(Gui& gui, EditorState& state, ExportDialogLayout* layout) {
  const std::string message = std::get<ExportFailed>(state.export_dialog).message;
  title_with_icon(icon_warning, Rgb{245, 184, 61}, tr("L'export a échoué", "Export failed"));
  space(6);
  // One bounded line, whatever the job's message holds, so that the hint and the buttons stay in view.
  text_row(export_failure_text(message), font_of(FontFamily::Medium, 13), palette::secondary, kWidth);
  space(6);
  hint_label(tr("Vérifie l'espace disque disponible, puis réessaie. Le projet n'a pas été modifié.",
                "Check your available disk space, then try again. The project wasn't changed."));
  space(16);
  const auto clicked = button_row(gui,
                                  {{ButtonKind::Primary, std::nullopt, tr("Réessayer", "Try again")},
                                   {ButtonKind::Secondary, std::nullopt, tr("Fermer", "Close")}},
                                  layout);
  if (clicked && *clicked == 0) {
    state.export_dialog = ExportOptions{};
  } else if ((clicked && *clicked == 1) || key_pressed(gui, Key::Escape)) {
    state.export_dialog = ExportClosed{};
  }
}

}  // namespace

namespace {
ExportDialogLayout last_layout;
}  // namespace

const ExportDialogLayout& last_export_dialog_layout() {
  return last_layout;
}

void export_dialog_ui(Gui& gui, EditorState& state, Config& config, EditorFrame& frame,
                      ExportDialogLayout* layout) {
  ExportDialogLayout& out = layout ? *layout : last_layout;
  out = ExportDialogLayout{};
  const ImGuiID id = ImGui::GetID(kModalId);
  if (std::holds_alternative<ExportClosed>(state.export_dialog)) {
    close_modal(id);
    return;
  }
  const std::optional<ModalRect> shown =
      begin_centred_modal(kModalId, kMargin, kRadius, {.content_width = kWidth});
  if (!shown) return;
  out.shown = true;
  out.min = shown->min;
  out.max = shown->max;
  paint_popup_frame(ImGui::GetWindowDrawList(), out.min, out.max, kRadius, IM_COL32(27, 28, 32, 250));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  if (std::holds_alternative<ExportOptions>(state.export_dialog)) {
    options_view(gui, state, config, frame, &out);
  } else if (std::holds_alternative<ExportRunning>(state.export_dialog)) {
    running_view(gui, state, config, frame, &out);
  } else if (std::holds_alternative<ExportDone>(state.export_dialog)) {
    done_view(gui, state, &out);
  } else if (std::holds_alternative<ExportFailed>(state.export_dialog)) {
    failed_view(gui, state, &out);
  }
  ImGui::PopStyleVar();
  ImGui::EndPopup();
  if (std::holds_alternative<ExportClosed>(state.export_dialog)) close_modal(id);
}

}  // namespace vorlami
