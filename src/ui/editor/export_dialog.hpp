#pragma once
// The export dialog's rules without its drawing: the options and their texts, starting the export, following
// the running job, and the result views' texts and actions. The dialog's state lives in the editor
// (`EditorState::export_dialog`); the drawing calls these once per frame.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"

namespace vorlami {

// Output width and height for the settings and the aspect (a GIF at most 720 on its short side).
std::pair<std::uint32_t, std::uint32_t> export_dialog_size(const ExportSettings& settings, Aspect aspect);

// The aspect's label: "16:9", "9:16", "1:1", "4:5".
std::string aspect_label(Aspect aspect);

// Estimated size in MB of an export of `duration` edited seconds.
double export_size_estimate_mb(double duration, std::uint32_t width, std::uint32_t height,
                               const ExportSettings& settings);

// "{w} × {h} · {aspect} · ≈ {MB} Mo" / "... MB".
std::string export_summary_text(const ExportSettings& settings, Aspect aspect, double duration);

// "Enregistré dans {folder}" / "Saved to {folder}" for the output path.
std::string export_saved_to_text(const std::filesystem::path& output);

// The progress row's right part: "42%" and " · 1:05 restantes" / " · 1:05 left" when a remaining time is
// known.
std::string export_progress_text(std::uint32_t per_mille, std::optional<std::chrono::seconds> remaining);

// The success line: "{file name} · {size} Mo" with one decimal (0 when the size cannot be read).
std::string export_done_text(const std::filesystem::path& path);

// A GIF keeps at most 720 lines: applied right after the format or quality changes.
void limit_gif_resolution(ExportSettings& settings);

// The quality choices the form offers for a format: GIF 480 and 720, MP4 720, 1080, 1440 and 2160.
std::span<const std::uint32_t> export_resolution_choices(ExportFormat format);

// Keeps the settings on choices the form shows, so that what it shows is what Export writes: a resolution
// that is not a choice of the format (a GIF's 480 after switching to MP4) becomes the nearest choice (the
// larger one on a tie), and an MP4 frame rate other than 30 or 60 the nearer of them. Applied every frame
// of the options form, after its controls.
void fit_export_settings(ExportSettings& settings);

// The Export button or Enter in the options: saves the project and the look as `Config.last_preset` (and
// the settings), then starts the job on a copy of the project; the dialog shows its progress. A project that
// could not be saved is still exported (the export works on the copy in memory) and the save's error is
// shown.
void start_export_from_dialog(EditorState& state, Config& config, const std::filesystem::path& output,
                              EditorFrame& frame, const std::function<void(const Config&)>& save_settings);

// One frame of the running export: takes its result when it came. A finished file is revealed once when
// `Config.reveal_after_export` is set; a cancelled export closes the dialog with a plain notice; any other
// failure shows the failure view.
void poll_running_export(EditorState& state, const Config& config, EditorFrame& frame);

// The options view stops the preview's playback.
void export_options_frame(EditorState& state);

}  // namespace vorlami
