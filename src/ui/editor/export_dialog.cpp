#include "ui/editor/export_dialog.hpp"

#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "export/export.hpp"
#include "i18n/language.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "util/log.hpp"

namespace vorlami {

constexpr Logger kLog{"editor"};

std::pair<std::uint32_t, std::uint32_t> export_dialog_size(const ExportSettings& settings, Aspect aspect) {
  return export_output_size(settings, aspect);
}

std::string aspect_label(Aspect aspect) {
  return std::string(aspect_shape(aspect).label);
}

double export_size_estimate_mb(double duration, std::uint32_t width, std::uint32_t height,
                               const ExportSettings& settings) {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  if (settings.format == ExportFormat::Gif) return duration * pixels * 15.0 * 0.06 / 8.0 / 1e6;
  return duration * (pixels * static_cast<double>(settings.fps) * 0.09 / 8.0 + 24000.0) / 1e6;
}

std::string export_summary_text(const ExportSettings& settings, Aspect aspect, double duration) {
  const auto [w, h] = export_dialog_size(settings, aspect);
  const double mb = export_size_estimate_mb(duration, w, h, settings);
  const auto shown = static_cast<long long>(std::round(std::max(mb, 0.1)));
  return trf("{} × {} · {} · ≈ {} Mo", "{} × {} · {} · ≈ {} MB", w, h, aspect_label(aspect), shown);
}

std::string export_saved_to_text(const std::filesystem::path& output) {
  return trf("Enregistré dans {}", "Saved to {}", output.parent_path().string());
}

std::string export_progress_text(std::uint32_t per_mille, std::optional<std::chrono::seconds> remaining) {
  const auto percent = static_cast<long long>(std::round(static_cast<double>(per_mille) / 10.0));
  std::string left;
  if (remaining) {
    const auto s = std::max<long long>(remaining->count(), 0);
    left = trf(" · {}:{:02} restantes", " · {}:{:02} left", s / 60, s % 60);
  }
  return fmt::format("{}%{}", percent, left);
}

std::string export_done_text(const std::filesystem::path& path) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  const double mb = ec ? 0.0 : static_cast<double>(bytes) / 1e6;
  return fmt::format("{} · {} {}", path.filename().string(), format_decimal(1, mb), tr("Mo", "MB"));
}

void limit_gif_resolution(ExportSettings& settings) {
  if (settings.format == ExportFormat::Gif && settings.resolution > 720) settings.resolution = 720;
}

std::span<const std::uint32_t> export_resolution_choices(ExportFormat format) {
  static constexpr std::uint32_t gif[] = {480, 720};
  static constexpr std::uint32_t mp4[] = {720, 1080, 1440, 2160};
  if (format == ExportFormat::Gif) return gif;
  return mp4;
}

namespace {

// The choice nearest to `value`; the larger one when two are as near.
std::uint32_t nearest_choice(std::uint32_t value, std::span<const std::uint32_t> choices) {
  std::uint32_t best = choices.front();
  auto distance = [value](std::uint32_t c) { return c > value ? c - value : value - c; };
  for (std::uint32_t c : choices) {
    if (distance(c) < distance(best) || (distance(c) == distance(best) && c > best)) best = c;
  }
  return best;
}

}  // namespace

void fit_export_settings(ExportSettings& settings) {
  settings.resolution = nearest_choice(settings.resolution, export_resolution_choices(settings.format));
  if (settings.format == ExportFormat::Mp4) {
    static constexpr std::uint32_t rates[] = {30, 60};
    settings.fps = nearest_choice(settings.fps, rates);
  }
}

void export_options_frame(EditorState& state) {
  if (state.playing) stop_playback(state);
}

void start_export_from_dialog(EditorState& state, Config& config, const std::filesystem::path& output,
                              EditorFrame& frame, const std::function<void(const Config&)>& save_settings) {
  if (auto saved = state.services.save(state.project); !saved) {
    kLog.warn("saving before the export failed: {}", saved.error().full());
    frame.notice(saved.error().message(), true);
  }
  const Project& p = state.project.project;
  config.last_preset = Preset{"", p.style, p.camera, p.cursor};
  if (save_settings) save_settings(config);
  // The export makes its own headless GL context: the window's context never decides whether it can run;
  // when the job cannot make one, its own error shows as the failure.
  if (!state.services.start_export) {
    state.export_dialog = ExportFailed{tr("GPU indisponible.", "GPU unavailable.")};
    return;
  }
  auto job = state.services.start_export(clone_loaded_project(state.project), output, config.encoder);
  if (!job) {
    state.export_dialog = ExportFailed{tr("GPU indisponible.", "GPU unavailable.")};
    return;
  }
  state.export_dialog = ExportRunning{std::move(job)};
}

void poll_running_export(EditorState& state, const Config& config, EditorFrame& frame) {
  auto* running = std::get_if<ExportRunning>(&state.export_dialog);
  if (!running || !running->job) return;
  auto result = running->job->take_result();
  if (!result) {
    frame.repaint(0.1);
    return;
  }
  const bool cancelled = running->job->cancel_requested();
  if (*result) {
    const std::filesystem::path path = **result;
    if (config.reveal_after_export && state.services.reveal) state.services.reveal(path);
    state.export_dialog = ExportDone{path};
  } else if (cancelled) {
    frame.notice(tr("Export annulé.", "Export canceled."), false);
    state.export_dialog = ExportClosed{};
  } else {
    state.export_dialog = ExportFailed{result->error()};
  }
}

}  // namespace vorlami
