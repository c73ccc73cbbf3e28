#include "project/model.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "project/model_ops.hpp"
#include "util/even_side.hpp"
#include "util/log.hpp"

namespace vorlami {

Shortcuts shortcuts_default() {
  return Shortcuts{};
}

void remove_caption_by_id(std::vector<Caption>& captions, std::uint64_t id) {
  std::erase_if(captions, [id](const Caption& c) { return c.id == id; });
}

void remove_audio_clip_by_id(std::vector<AudioClip>& clips, std::uint64_t id) {
  std::erase_if(clips, [id](const AudioClip& c) { return c.id == id; });
}

void remove_named_item(std::vector<Preset>& presets, std::string_view name) {
  std::erase_if(presets, [name](const Preset& p) { return p.name == name; });
}

std::uint64_t take_item_id(Project& project) {
  return ++project.next_id;
}

void adopt_captions(Project& project, std::vector<Caption> captions) {
  for (const Caption& c : captions)
    if (c.id != UINT64_MAX) project.next_id = std::max(project.next_id, c.id + 1);
  project.captions = std::move(captions);
}

namespace {

constexpr Logger kLog{"project"};

// What holding a document changed, kind by kind, for one line of the log per kind.
struct HeldValues {
  struct Kind {
    std::string_view what;
    std::size_t count = 0;
    double first_from = 0.0;
    double first_to = 0.0;
  };
  std::vector<Kind> kinds;

  // Keeps `to` in `value`; notes the change when it is one (NaN counts as changed).
  template <class T>
  void hold(std::string_view what, T& value, T to) {
    if (value == to) return;
    auto it = std::ranges::find(kinds, what, &Kind::what);
    if (it == kinds.end()) {
      kinds.push_back({what, 0, static_cast<double>(value), static_cast<double>(to)});
      it = kinds.end() - 1;
    }
    ++it->count;
    value = to;
  }

  void log() const {
    for (const Kind& k : kinds)
      kLog.warn("held {} {} of the project to the editor's range (the first: {} -> {})", k.count, k.what,
                k.first_from, k.first_to);
  }
};

float held_level(float level, float lowest, float highest, float undefined) {
  return std::isnan(level) ? undefined : std::clamp(level, lowest, highest);
}

}  // namespace

void hold_to_editor_range(Project& project, double duration) {
  HeldValues held_values;
  for (SpeedSegment& s : project.speedups) {
    const bool changes_timing = std::isfinite(s.speed) && s.speed > 0.0f && std::fabs(s.speed - 1.0f) > 0.01f;
    if (changes_timing)
      held_values.hold("speed-up factor(s)", s.speed, std::clamp(s.speed, kSlowestSpeedup, kFastestSpeed));
  }
  // An infinite clip speed would play the clip in no time; an undefined or too slow one the time model
  // floors.
  for (Clip& c : project.clips)
    if (c.speed > kFastestSpeed) held_values.hold("clip speed(s)", c.speed, kFastestSpeed);
  // Levels and focus points are shown as numbers and handles, and a zoom far beyond what the editor makes
  // turns the picture into one enlarged pixel.
  const float default_level = project.zoom.default_level;
  held_values.hold(
      "default zoom level(s)", project.zoom.default_level,
      held_level(default_level, kLowestDefaultZoom, kHighestDefaultZoom, ZoomSettings{}.default_level));
  for (ZoomSegment& z : project.zooms) {
    held_values.hold("zoom level(s)", z.level,
                     held_level(z.level, kLowestZoomLevel, kHighestZoomLevel, project.zoom.default_level));
    for (float& f : z.focus)
      held_values.hold("focus coordinate(s)", f, std::isnan(f) ? 0.5f : std::clamp(f, 0.0f, 1.0f));
  }
  if (std::isfinite(duration) && duration > 0.0) {
    const double end = std::min(duration, kMaxSourceSeconds);
    auto held = [end](double t) { return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, end); };
    for (SpeedSegment& s : project.speedups) {
      held_values.hold("speed-up time(s)", s.start, held(s.start));
      held_values.hold("speed-up time(s)", s.end, held(s.end));
    }
    for (ZoomSegment& z : project.zooms) {
      held_values.hold("zoom time(s)", z.start, held(z.start));
      held_values.hold("zoom time(s)", z.end, held(z.end));
    }
  }
  held_values.log();
}

std::uint32_t trim_top_for_title_bar(std::uint32_t title_bar) {
  return title_bar >= 9 ? title_bar : 32;
}

CropRect trimmed_crop(const Recording& recording, std::uint32_t trim_top) {
  const CropRect crop = recording.crop.value_or(CropRect{0, 0, recording.capture_w, recording.capture_h});
  const std::uint32_t h = crop[3];
  const std::uint32_t t = std::min(trim_top, h > 64 ? h - 64 : 0u);
  const std::uint32_t height = round_down_to_even(h - t, 16);
  return {crop[0], crop[1] + t, crop[2], height};
}

}  // namespace vorlami
