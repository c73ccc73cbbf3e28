#include "motion/auto_zoom.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "motion/crop_map.hpp"

namespace vorlami {
namespace {

// Clicks near the very end are usually the click that stopped the recording.
constexpr double kClickEndMargin = 0.6;
constexpr double kClusterGap = 1.6;
constexpr float kClusterDistance = 0.22f;
constexpr double kLeadIn = 0.5;
constexpr double kHold = 1.5;
constexpr double kMergeGap = 0.4;
constexpr float kMergeDistance = 0.22f;
constexpr double kMinZoomLength = 0.8;

constexpr double kBurstGap = 1.3;
constexpr std::size_t kMinBurstKeys = 8;
constexpr double kSectionLead = 0.4;
constexpr double kSectionTail = 0.1;
constexpr double kMinSectionLength = 2.0;

struct ClickPoint {
  double t = 0.0;
  float x = 0.0f;
  float y = 0.0f;
};

struct ZoomCandidate {
  double start = 0.0;
  double end = 0.0;
  float x = 0.0f;
  float y = 0.0f;
};

struct TypingBurst {
  double first = 0.0;
  double last = 0.0;
  std::size_t count = 0;
};

float distance(float ax, float ay, float bx, float by) {
  const float dx = ax - bx;
  const float dy = ay - by;
  return std::sqrt(dx * dx + dy * dy);
}

std::uint64_t take_id(Project& project) {
  return ++project.next_id;
}

std::vector<ClickPoint> click_points(const Recording& recording, const Events& events,
                                     const Project& project) {
  std::vector<ClickPoint> points;
  for (const Click& click : events.clicks) {
    if (click.right || !(click.t < recording.duration - kClickEndMargin)) continue;
    const auto [x, y] = motion_detail::map_into_crop(recording, click.x, click.y);
    if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)) continue;
    const bool kept = std::any_of(project.clips.begin(), project.clips.end(), [&](const Clip& clip) {
      return clip.start <= click.t && click.t <= clip.end;
    });
    if (kept) points.push_back({click.t, x, y});
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const ClickPoint& a, const ClickPoint& b) { return a.t < b.t; });
  return points;
}

}  // namespace

std::vector<ZoomSegment> cluster_clicks(const Recording& recording, const Events& events, Project& project) {
  const std::vector<ClickPoint> points = click_points(recording, events, project);

  // A click joins the cluster in progress when it follows its latest click closely in time and place.
  std::vector<std::vector<ClickPoint>> clusters;
  for (const ClickPoint& p : points) {
    if (!clusters.empty()) {
      const ClickPoint& last = clusters.back().back();
      if (p.t - last.t < kClusterGap && distance(p.x, p.y, last.x, last.y) < kClusterDistance) {
        clusters.back().push_back(p);
        continue;
      }
    }
    clusters.push_back({p});
  }

  std::vector<ZoomCandidate> candidates;
  for (const auto& cluster : clusters) {
    ZoomCandidate c;
    c.start = std::max(cluster.front().t - kLeadIn, 0.0);
    c.end = std::min(cluster.back().t + kHold, recording.duration);
    float sx = 0.0f;
    float sy = 0.0f;
    for (const ClickPoint& p : cluster) {
      sx += p.x;
      sy += p.y;
    }
    c.x = sx / static_cast<float>(cluster.size());
    c.y = sy / static_cast<float>(cluster.size());

    if (!candidates.empty()) {
      ZoomCandidate& prev = candidates.back();
      if (c.start - prev.end < kMergeGap && distance(c.x, c.y, prev.x, prev.y) < kMergeDistance) {
        // Close in time and place: one zoom that stays on the first place.
        prev.end = std::max(prev.end, c.end);
        continue;
      }
      if (c.start < prev.end) {
        // Two different places whose zooms overlap meet in the middle of the overlap.
        const double m = (c.start + prev.end) / 2.0;
        prev.end = m;
        c.start = m;
      }
    }
    candidates.push_back(c);
  }

  std::vector<ZoomSegment> zooms;
  for (const ZoomCandidate& c : candidates) {
    if (!(c.end - c.start >= kMinZoomLength)) continue;
    ZoomSegment z;
    z.id = take_id(project);
    z.start = c.start;
    z.end = c.end;
    z.level = project.zoom.default_level;
    z.auto_ = true;
    z.follow = false;
    z.focus = {c.x, c.y};
    zooms.push_back(z);
  }
  return zooms;
}

std::vector<SpeedSegment> detect_typing_bursts(const Recording& recording, const Events& events,
                                               Project& project) {
  std::vector<double> times;
  for (double t : events.typing) {
    if (t > 0.0 && t < recording.duration) times.push_back(t);
  }
  std::sort(times.begin(), times.end());

  std::vector<TypingBurst> bursts;
  for (double t : times) {
    if (!bursts.empty() && t - bursts.back().last < kBurstGap) {
      bursts.back().last = t;
      ++bursts.back().count;
    } else {
      bursts.push_back({t, t, 1});
    }
  }

  std::vector<SpeedSegment> speedups;
  for (const TypingBurst& b : bursts) {
    if (b.count < kMinBurstKeys) continue;
    // The first keys play at normal speed so the viewer sees typing start; the section ends just before
    // the last key.
    const double start = b.first + kSectionLead;
    const double end = b.last - kSectionTail;
    if (end - start < kMinSectionLength) continue;
    const bool kept = std::any_of(project.clips.begin(), project.clips.end(),
                                  [&](const Clip& clip) { return start < clip.end && end > clip.start; });
    if (!kept) continue;
    SpeedSegment s;
    s.id = take_id(project);
    s.start = start;
    s.end = end;
    s.speed = project.typing.speed;
    s.auto_ = true;
    speedups.push_back(s);
  }
  return speedups;
}

}  // namespace vorlami
