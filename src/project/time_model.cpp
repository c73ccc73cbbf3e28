#include "project/time_model.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "i18n/language.hpp"

namespace vorlami {
namespace {

// Pieces shorter than this before a speed-up or at the end of a clip are dropped.
constexpr double kPieceEpsilon = 0.000001;
// Slowest rate a segment's length is computed with.
constexpr double kMinRate = 0.05;
// Shortest part a split may leave, in source seconds.
constexpr double kMinSplitPart = 0.1;
// Shortest segment an edge drag may leave, in source seconds.
constexpr double kMinDragLength = 0.4;

// A speed-up changes the timing only when its range is non-empty and its factor differs from 1. A factor that
// is zero, negative or not finite would give infinite or undefined times (division by its rate), so such a
// speed-up counts as absent instead.
bool speedup_active(const SpeedSegment& s) {
  if (!(s.start < s.end)) return false;
  if (!std::isfinite(s.speed) || !(s.speed > 0.0f)) return false;
  return std::fabs(s.speed - 1.0f) > 0.01f;
}

}  // namespace

double segment_output_length(const EditSegment& segment) {
  return std::max(segment.end - segment.start, 0.0) / std::max(segment.rate, kMinRate);
}

std::vector<EditSegment> edit_segments(const Project& project) {
  std::vector<const SpeedSegment*> active;
  for (const auto& s : project.speedups) {
    if (speedup_active(s)) active.push_back(&s);
  }
  std::stable_sort(active.begin(), active.end(), [](const SpeedSegment* a, const SpeedSegment* b) {
    return std::strong_order(a->start, b->start) < 0;
  });

  std::vector<EditSegment> out;
  out.reserve(project.clips.size() + 2 * active.size());
  for (std::size_t i = 0; i < project.clips.size(); ++i) {
    const Clip& clip = project.clips[i];
    // NaN fails the comparison and takes the floor too.
    const float speed =
        clip.speed >= static_cast<float>(kMinRate) ? clip.speed : static_cast<float>(kMinRate);
    const double r = static_cast<double>(speed);
    if (active.empty()) {
      out.push_back({i, clip.start, std::max(clip.end, clip.start), r});
      continue;
    }
    double g = clip.start;  // source time covered so far
    bool gave_piece = false;
    for (const SpeedSegment* s : active) {
      if (!(s->end > g && s->start < clip.end)) continue;
      const double a = std::max(s->start, g);
      if (a > g + kPieceEpsilon) out.push_back({i, g, a, r});
      g = std::min(s->end, clip.end);
      out.push_back({i, a, g, r * static_cast<double>(s->speed)});
      gave_piece = true;
    }
    if (clip.end > g + kPieceEpsilon || !gave_piece) out.push_back({i, g, std::max(clip.end, g), r});
  }
  return out;
}

double edited_duration(const Project& project) {
  double total = 0.0;
  for (const auto& seg : edit_segments(project)) total += segment_output_length(seg);
  return total;
}

std::optional<SourcePosition> output_to_source(const Project& project, double output_time) {
  const auto segments = edit_segments(project);
  if (segments.empty()) return std::nullopt;
  double seg_out = 0.0;
  std::size_t chosen = segments.size() - 1;
  double chosen_out = 0.0;
  bool found = false;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const double len = segment_output_length(segments[k]);
    if (output_time < seg_out + len) {
      chosen = k;
      chosen_out = seg_out;
      found = true;
      break;
    }
    seg_out += len;
  }
  if (!found) chosen_out = seg_out - segment_output_length(segments[chosen]);
  const EditSegment& seg = segments[chosen];
  const double len = segment_output_length(seg);
  double local = output_time - chosen_out;
  if (!(local > 0.0)) local = 0.0;  // also for NaN
  if (local > len) local = len;
  // A zero offset maps to the start even for an infinite rate (inf * 0 would be undefined).
  const double source = local > 0.0 ? seg.start + seg.rate * local : seg.start;
  return SourcePosition{seg, source};
}

std::vector<std::pair<double, double>> map_source_range(const Project& project, double a, double b) {
  std::vector<std::pair<double, double>> out;
  double seg_out = 0.0;
  bool have_prev = false;
  double prev_hi = 0.0;
  for (const auto& seg : edit_segments(project)) {
    const double lo = std::max(a, seg.start);
    const double hi = std::min(b, seg.end);
    if (hi > lo) {
      const double o1 = seg_out + (lo - seg.start) / seg.rate;
      const double o2 = seg_out + (hi - seg.start) / seg.rate;
      if (have_prev && !out.empty() && std::fabs(out.back().second - o1) <= kPieceEpsilon &&
          std::fabs(prev_hi - lo) <= kPieceEpsilon) {
        out.back().second = o2;
      } else {
        out.emplace_back(o1, o2);
      }
      have_prev = true;
      prev_hi = hi;
    }
    seg_out += segment_output_length(seg);
  }
  return out;
}

bool split_clip_at(Project& project, double output_time) {
  const auto pos = output_to_source(project, output_time);
  if (!pos) return false;
  const std::size_t index = pos->segment.clip;
  const double x = pos->source;
  Clip& clip = project.clips[index];
  // Written so that an undefined time refuses the split.
  if (!(x - clip.start >= kMinSplitPart) || !(clip.end - x >= kMinSplitPart)) return false;
  Clip tail = clip;
  tail.start = x;
  clip.end = x;
  project.clips.insert(project.clips.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
  return true;
}

void drag_segment_bounds(int mode, double s0, double e0, double distance, double lo, double hi, double& start,
                         double& end) {
  // clamp(v, min, max): min below, max above, else v; callers guarantee min <= max.
  auto clamp = [](double v, double min, double max) { return v < min ? min : (v > max ? max : v); };
  if (mode == 0) {
    const double length = e0 - s0;
    start = clamp(s0 + distance, lo, std::max(hi - length, lo));
    end = start + length;
  } else if (mode == 1) {
    // The timeline passes limits from neighbouring segments unchecked; with no room, the edge stays put.
    if (e0 - kMinDragLength < lo) {
      start = s0;
      return;
    }
    start = clamp(s0 + distance, lo, e0 - kMinDragLength);
  } else {
    if (s0 + kMinDragLength > hi) {
      end = e0;
      return;
    }
    end = clamp(e0 + distance, s0 + kMinDragLength, hi);
  }
}

std::string format_f32_trimmed(float value) {
  std::string s = fmt::format("{:.2f}", static_cast<double>(value));
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (!ui_english.load(std::memory_order_relaxed)) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

}  // namespace vorlami
