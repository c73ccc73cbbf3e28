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
  // The latest end among the first k + 1 speed-ups. A clip skips the leading run that ends at or before its
  // start (none of them can overlap it) with a binary search, and stops at the first speed-up starting at or
  // after its end, so a long edit costs about one pass instead of clips x speed-ups.
  std::vector<double> latest_end(active.size());
  for (std::size_t k = 0; k < active.size(); ++k)
    latest_end[k] = k == 0 ? active[k]->end : std::max(latest_end[k - 1], active[k]->end);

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
    const auto first =
        static_cast<std::size_t>(std::partition_point(latest_end.begin(), latest_end.end(),
                                                      [&](double e) { return !(e > clip.start); }) -
                                 latest_end.begin());
    for (std::size_t k = first; k < active.size(); ++k) {
      const SpeedSegment* s = active[k];
      if (!(s->start < clip.end)) break;  // sorted by start: no later one starts before the clip's end
      if (!(s->end > g)) continue;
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

EditTimeline edit_timeline(const Project& project) {
  EditTimeline timeline;
  timeline.segments = edit_segments(project);
  timeline.output_starts.reserve(timeline.segments.size() + 1);
  double at = 0.0;
  for (const auto& seg : timeline.segments) {
    timeline.output_starts.push_back(at);
    at += segment_output_length(seg);
  }
  timeline.output_starts.push_back(at);
  return timeline;
}

double edited_duration(const EditTimeline& timeline) {
  return timeline.output_starts.empty() ? 0.0 : timeline.output_starts.back();
}

double edited_duration(const Project& project) {
  return edited_duration(edit_timeline(project));
}

std::optional<SourcePosition> output_to_source(const EditTimeline& timeline, double output_time) {
  const auto& segments = timeline.segments;
  if (segments.empty()) return std::nullopt;
  const auto& starts = timeline.output_starts;  // the end of segment k is starts[k + 1]
  // The first segment that ends after the time; the ends never decrease.
  std::size_t lo = 0, hi = segments.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (output_time < starts[mid + 1])
      hi = mid;
    else
      lo = mid + 1;
  }
  const bool found = lo < segments.size();
  const std::size_t chosen = found ? lo : segments.size() - 1;
  const EditSegment& seg = segments[chosen];
  const double len = segment_output_length(seg);
  const double chosen_out = found ? starts[chosen] : starts.back() - len;
  double local = output_time - chosen_out;
  if (!(local > 0.0)) local = 0.0;  // also for NaN
  if (local > len) local = len;
  // A zero offset maps to the start even for an infinite rate (inf * 0 would be undefined).
  const double source = local > 0.0 ? seg.start + seg.rate * local : seg.start;
  return SourcePosition{seg, source};
}

std::optional<SourcePosition> output_to_source(const Project& project, double output_time) {
  return output_to_source(edit_timeline(project), output_time);
}

std::vector<std::pair<double, double>> map_source_range(const EditTimeline& timeline, double a, double b) {
  std::vector<std::pair<double, double>> out;
  bool have_prev = false;
  double prev_hi = 0.0;
  for (std::size_t k = 0; k < timeline.segments.size(); ++k) {
    const EditSegment& seg = timeline.segments[k];
    const double seg_out = timeline.output_starts[k];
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
  }
  return out;
}

std::vector<std::pair<double, double>> map_source_range(const Project& project, double a, double b) {
  return map_source_range(edit_timeline(project), a, b);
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
