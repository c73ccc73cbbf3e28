#include "project/project_folder.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "project/caption_style.hpp"
#include "project/json.hpp"
#include "ui/language.hpp"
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

// Decodes the scalar value at `i` and its byte length; an ill-formed byte gives U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  constexpr std::pair<char32_t, std::size_t> bad{U'\uFFFD', 1};
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xC2 || b0 > 0xF4) return bad;
  const std::size_t len = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (i + len > s.size()) return bad;
  char32_t c = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return bad;
    c = (c << 6) | (b & 0x3F);
  }
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return bad;
  return {c, len};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Start of the scalar value that ends at byte `end` (exclusive).
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, len] = decode_at(text, begin);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = previous_start(text, end);
    auto [c, len] = decode_at(text, start);
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string recording_title(const Recording& recording) {
  const std::string clean = utf8_lossy(recording.source_name);
  const std::string_view name = trim_white_space(clean);
  if (name.empty()) return tr("Enregistrement", "Recording");
  std::size_t bytes = 0;
  for (std::size_t n = 0; n < kTitleChars && bytes < name.size(); ++n) bytes += decode_at(name, bytes).second;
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
  if (!recording) {
    return make_error(fmt::format(
        fmt::runtime(tr("Fichier recording.json illisible ({}) : {}", "Unreadable recording.json ({}): {}")),
        folder.string(), recording.error().message()));
  }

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

void save_project(const LoadedProject& loaded) {
  std::string text;
  text.reserve(128);
  serialize_project_pretty(text, loaded.project);
  (void)write_file_atomic(loaded.folder / "project.json", text);
}

LoadedProject clone_loaded_project(const LoadedProject& loaded) {
  return loaded;
}

}  // namespace vorlami
