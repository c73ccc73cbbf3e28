#include "project/model.hpp"

#include <algorithm>
#include <cmath>

#include "project/model_ops.hpp"
#include "util/even_side.hpp"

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

void hold_to_editor_range(Project& project, double duration) {
  for (SpeedSegment& s : project.speedups) {
    const bool changes_timing = std::isfinite(s.speed) && s.speed > 0.0f && std::fabs(s.speed - 1.0f) > 0.01f;
    if (changes_timing) s.speed = std::clamp(s.speed, kSlowestSpeedup, kFastestSpeed);
  }
  // An infinite clip speed would play the clip in no time; an undefined or too slow one the time model
  // floors.
  for (Clip& c : project.clips) c.speed = std::min(c.speed, kFastestSpeed);
  if (!(std::isfinite(duration) && duration > 0.0)) return;
  const double end = std::min(duration, kMaxSourceSeconds);
  auto held = [end](double t) { return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, end); };
  for (SpeedSegment& s : project.speedups) {
    s.start = held(s.start);
    s.end = held(s.end);
  }
  for (ZoomSegment& z : project.zooms) {
    z.start = held(z.start);
    z.end = held(z.end);
  }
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
