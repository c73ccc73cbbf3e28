#include "project/project_folder.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <vector>

#include "i18n/language.hpp"
#include "project/caption_style.hpp"
#include "project/json.hpp"
#include "project/model_ops.hpp"
#include "project/time_model.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {

constexpr Logger kLog{"project"};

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
  auto rec_text = read_file(folder / "recording.json", document_max_bytes);
  if (!rec_text) return std::unexpected(std::move(rec_text.error()));
  auto recording = deserialize_recording(*rec_text);
  // The reader's own message; whoever opens the project puts it behind its own words.
  if (!recording) return std::unexpected(std::move(recording.error()));

  // Temporaries of saves that a crash or a kill interrupted would otherwise pile up in the folder.
  remove_stale_temporaries(folder / "project.json");

  LoadedProject loaded;
  loaded.folder = folder;
  loaded.recording = std::move(*recording);
  if (auto text = read_file(folder / "events.json")) {
    if (auto events = deserialize_events(*text)) loaded.events = std::move(*events);
  }
  std::optional<Project> project;
  if (auto text = read_file(folder / "project.json", document_max_bytes)) {
    if (auto p = deserialize_project(*text)) project = std::move(*p);
  }
  // A damaged file stays on disk until the first save replaces it.
  loaded.project = project ? std::move(*project)
                           : project_from_recording(recording_title(loaded.recording), loaded.recording);
  hold_to_editor_range(loaded.project, loaded.recording.duration);
  return loaded;
}

Result<void> save_project(const LoadedProject& loaded) {
  std::string text;
  text.reserve(128);
  serialize_project_pretty(text, loaded.project);
  const fs::path path = loaded.folder / "project.json";
  auto written = write_file_atomic(path, text);
  remove_stale_temporaries(path);
  return with_context(std::move(written),
                      tr("Impossible d'enregistrer le projet.", "Couldn't save the project."));
}

LoadedProject clone_loaded_project(const LoadedProject& loaded) {
  return loaded;
}

namespace {

double held(double t, double limit) {
  if (std::isnan(t)) return 0.0;
  return t < -limit ? -limit : (t > limit ? limit : t);
}

// Offsets are held from above only: a medium placed far before the session merely loses its beginning, which
// sizes nothing, and holding it would bring back a part that the document had cut.
double held_above(double t, double limit) {
  if (std::isnan(t)) return 0.0;
  return t > limit ? limit : t;
}

// A measured length that can be trusted as a size: finite, not negative, at most the ceiling.
double usable_length(const std::optional<double>& length) {
  if (!length || !(*length > 0.0)) return 0.0;
  return std::min(*length, kMaxSourceSeconds);
}

}  // namespace

double media_time_limit(const Recording& recording, const MediaLengths& lengths) {
  if (lengths.unmeasured) return kMaxSourceSeconds;
  const double screen = usable_length(lengths.screen);
  const double camera = usable_length(lengths.camera);
  const double mic = usable_length(lengths.mic);
  const double system = usable_length(lengths.system);
  const double longest = std::max({screen, camera, mic, system});
  double end = 0.0;
  auto reach = [&](bool present, double offset, double length) {
    if (present) end = std::max(end, held(offset, longest) + length);
  };
  reach(lengths.screen.has_value(), recording.screen_offset, screen);
  reach(lengths.camera.has_value() && recording.camera, recording.camera ? recording.camera->offset : 0.0,
        camera);
  reach(lengths.mic.has_value() && recording.mic, recording.mic ? recording.mic->offset : 0.0, mic);
  reach(lengths.system.has_value() && recording.system, recording.system ? recording.system->offset : 0.0,
        system);
  return std::min(end + kMediaEndSlack, kMaxSourceSeconds);
}

void bound_to_media(Recording& recording, double limit) {
  recording.duration = held(recording.duration, limit);
  recording.screen_offset = held_above(recording.screen_offset, limit);
  if (recording.mic) recording.mic->offset = held_above(recording.mic->offset, limit);
  if (recording.system) recording.system->offset = held_above(recording.system->offset, limit);
  if (recording.camera) {
    recording.camera->offset = held_above(recording.camera->offset, limit);
    recording.camera->duration = held(recording.camera->duration, limit);
  }
  for (Pause& p : recording.pauses) p = {held(p[0], limit), held(p[1], limit)};
}

void bound_to_media(Project& project, double limit) {
  for (Clip& c : project.clips) {
    c.start = held(c.start, limit);
    c.end = held(c.end, limit);
  }
}

void bound_to_media(Recording& recording, Project& project, double limit) {
  bound_to_media(recording, limit);
  bound_to_media(project, limit);
}

Result<void> check_project_media(const LoadedProject& loaded) {
  const Recording& rec = loaded.recording;
  std::vector<std::string_view> names = {"screen.mp4"};
  if (rec.camera) names.push_back(rec.camera->file);
  if (rec.mic) names.push_back(rec.mic->file);
  if (rec.system) names.push_back(rec.system->file);
  for (const AudioClip& clip : loaded.project.extra_audio) names.push_back(clip.file);
  for (std::string_view name : names) {
    const auto path = project_file(loaded.folder, name);
    if (!path) continue;  // never read at all
    if (auto regular = refuse_special_file(*path); !regular) return regular;
  }
  return {};
}

std::optional<fs::path> project_file(const fs::path& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    kLog.warn("refused the file name `{}` of a project document", name);
    return std::nullopt;
  }
  fs::path path = folder / name;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    kLog.warn("refused {}: a symbolic link inside the project folder", path.string());
    return std::nullopt;
  }
  return path;
}

}  // namespace vorlami
