#include "project/project_folder.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <vector>

#include "i18n/language.hpp"
#include "project/caption_style.hpp"
#include "project/json.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace vorlami {

namespace fs = std::filesystem;

namespace {

// A stretch between pauses is kept only when longer than this.
constexpr double kMinStretch = 0.05;
// A recording always gives at least this much to edit.
constexpr double kMinLength = 0.1;
constexpr std::size_t kTitleChars = 40;

}  // namespace

std::string recording_title(const Recording& recording) {
  const std::string clean = utf8_lossy(recording.source_name);
  const std::string_view name = trim_white_space(clean);
  if (name.empty()) return tr("Enregistrement", "Recording");
  std::size_t bytes = 0;
  for (std::size_t n = 0; n < kTitleChars && bytes < name.size(); ++n) utf8_next(name, bytes);
  return std::string(name.substr(0, bytes));
}

Project project_from_recording(std::string name, const Recording& recording) {
  // Written so that an undefined offset or duration takes the fallback.
  const double start = recording.screen_offset > 0.0 ? recording.screen_offset : 0.0;
  const double end = recording.duration > start + kMinLength ? recording.duration : start + kMinLength;

  std::vector<Pause> pauses = recording.pauses;
  std::stable_sort(pauses.begin(), pauses.end(),
                   [](const Pause& a, const Pause& b) { return std::strong_order(a[0], b[0]) < 0; });

  std::vector<Clip> clips;
  double u = start;  // first moment not yet covered
  for (const Pause& p : pauses) {
    // Cut at the end of the recording; once an earlier pause ran past it, nothing is left to keep.
    const double until = std::min(p[0], end);
    if (until > u + kMinStretch) clips.push_back({u, until, 1.0f});
    if (p[1] > u) u = p[1];
  }
  if (end > u + kMinStretch) clips.push_back({u, end, 1.0f});
  if (clips.empty()) clips.push_back({start, end, 1.0f});

  Project project;
  project.name = std::move(name);
  project.clips = std::move(clips);
  project.zooms.clear();
  project.layouts.clear();
  project.style = Style{};
  project.style.background = BackgroundGradient{0};
  project.style.padding = 0.07f;
  project.style.radius = 14.0f;
  project.style.shadow = 0.6f;
  project.style.inset = false;
  project.style.overlay.reset();
  project.style.mockup = Mockup{};
  project.camera =
      CameraStyle{CameraLayout::Overlay, 0.24f, CameraShape::Circle, Corner::BottomRight, true, true, false};
  project.cursor =
      CursorStyle{CursorTheme::Mac, true, 1.5f, CursorSmoothing::Smooth, ClickEffect::Ripple, true};
  project.audio = AudioSettings{true, true, 1.0f, 0.6f, false, false};
  project.zoom = ZoomSettings{true, 1.8f, ZoomSpeed::Normal};
  project.aspect = Aspect::Wide;
  project.export_ = ExportSettings{ExportFormat::Mp4, 1080, 60};
  project.next_id = 1;
  project.extra_audio.clear();
  project.trim_top = 0;
  project.speedups.clear();
  project.typing = TypingSettings{true, 3.0f};
  project.effects = Effects{0.5f, false, 1.0f};
  project.masks.clear();
  project.captions.clear();
  project.caption_style = caption_style_default();  // its language follows the interface now
  return project;
}

Result<LoadedProject> load_project_dir(const fs::path& folder) {
  auto rec_text = read_file(folder / "recording.json");
  if (!rec_text) return std::unexpected(std::move(rec_text.error()));
  auto recording = deserialize_recording(*rec_text);
  // The reader's own message; whoever opens the project puts it behind its own words.
  if (!recording) return std::unexpected(std::move(recording.error()));

  LoadedProject loaded;
  loaded.folder = folder;
  loaded.recording = std::move(*recording);
  if (auto text = read_file(folder / "events.json")) {
    if (auto events = deserialize_events(*text)) loaded.events = std::move(*events);
  }
  std::optional<Project> project;
  if (auto text = read_file(folder / "project.json")) {
    if (auto p = deserialize_project(*text)) project = std::move(*p);
  }
  // A damaged file stays on disk until the first save replaces it.
  loaded.project = project ? std::move(*project)
                           : project_from_recording(recording_title(loaded.recording), loaded.recording);
  return loaded;
}

Result<void> save_project(const LoadedProject& loaded) {
  std::string text;
  text.reserve(128);
  serialize_project_pretty(text, loaded.project);
  return with_context(write_file_atomic(loaded.folder / "project.json", text),
                      tr("Impossible d'enregistrer le projet.", "Couldn't save the project."));
}

LoadedProject clone_loaded_project(const LoadedProject& loaded) {
  return loaded;
}

}  // namespace vorlami
