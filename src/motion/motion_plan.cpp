#include "motion/motion_plan.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>

#include "motion/crop_map.hpp"
#include "project/model.hpp"

namespace vorlami {
namespace {

using motion_detail::map_into_crop;

constexpr float kStepDt = 1.0f / 240.0f;  // two spring sub-steps per step
constexpr double kStepSeconds = 1.0 / kMotionStepsPerSecond;

// Cursor opacity and idle hiding.
constexpr float kMoveThreshold = 0.0015f;
constexpr double kIdleSeconds = 2.5;
constexpr float kAlphaUp = 1.0f / 14.4f;
constexpr float kAlphaDown = 1.0f / 42.0f;

// View.
constexpr double kZoomLookAhead = 0.45;
constexpr std::size_t kFollowLookAheadSteps = 30;
constexpr float kFollowDeadZone = 0.22f;
constexpr double kFollowSnapSeconds = 0.0125;
constexpr float kCentreSpringFactor = 1.05f;

// Camera bubble avoiding the cursor.
constexpr float kBubbleScale = 1.3f;
constexpr double kDwellSeconds = 0.12;
constexpr double kAwaySeconds = 2.5;
constexpr float kSideStep = 1.0f / 45.6f;

// Camera hidden during silence.
constexpr float kNonSilentLevel = 0.00001f;
constexpr std::size_t kMinNonSilentLevels = 10;
constexpr std::size_t kHoldBefore = 25;
constexpr std::size_t kHoldAfter = 90;
constexpr float kShownStep = 1.0f / 42.0f;

// A critically damped spring of angular frequency w, advanced by one step of two semi-implicit sub-steps with
// the target held. Kept in 32-bit floats so that every build of the plan gives the same values.
struct Spring {
  float pos = 0.0f;
  float vel = 0.0f;

  void step(float target, float w) {
    const float stiffness = w * w;
    const float damping = 2.0f * w;
    for (int i = 0; i < 2; ++i) {
      vel += (stiffness * (target - pos) - damping * vel) * kStepDt;
      pos += vel * kStepDt;
    }
  }
};

// Moves `value` toward `target` by at most `up` or `down`, within 0..1; a value at its target stays there.
float ramp(float value, float target, float up, float down) {
  if (value < target) return std::clamp(value + up, 0.0f, std::min(target, 1.0f));
  if (value > target) return std::clamp(value - down, std::max(target, 0.0f), 1.0f);
  return value;
}

float cursor_spring_w(CursorSmoothing smoothing) {
  switch (smoothing) {
    case CursorSmoothing::Smooth:
      return 22.0f;
    case CursorSmoothing::Smoother:
      return 11.0f;
    case CursorSmoothing::Off:
      break;
  }
  return 0.0f;
}

float zoom_spring_w(ZoomSpeed speed) {
  switch (speed) {
    case ZoomSpeed::Slow:
      return 4.6f;
    case ZoomSpeed::Fast:
      return 10.5f;
    case ZoomSpeed::Normal:
      break;
  }
  return 7.0f;
}

// Width and height of the visible frame in pixels (the crop's when cropped), each at least 2.
std::array<float, 2> source_size(const Recording& recording) {
  float w = static_cast<float>(recording.capture_w);
  float h = static_cast<float>(recording.capture_h);
  if (recording.crop) {
    w = static_cast<float>((*recording.crop)[2]);
    h = static_cast<float>((*recording.crop)[3]);
  }
  return {std::max(w, 2.0f), std::max(h, 2.0f)};
}

// Zoom factor of a vertical or narrow output: what fills its width with the recording's height.
float vertical_factor(const Recording& recording, Aspect aspect) {
  const auto [w, h] = source_size(recording);
  const float source = w / h;
  const float output = aspect_shape(aspect).ratio;
  if (output >= 0.85f * source) return 1.0f;
  return std::clamp(std::sqrt(source / output), 1.0f, 2.4f);
}

Corner mirrored(Corner corner) {
  switch (corner) {
    case Corner::TopLeft:
      return Corner::TopRight;
    case Corner::TopRight:
      return Corner::TopLeft;
    case Corner::BottomLeft:
      return Corner::BottomRight;
    case Corner::BottomRight:
      break;
  }
  return Corner::BottomLeft;
}

bool is_left(Corner corner) {
  return corner == Corner::TopLeft || corner == Corner::BottomLeft;
}
bool is_top(Corner corner) {
  return corner == Corner::TopLeft || corner == Corner::TopRight;
}

struct Box {
  float w = 0.0f;
  float h = 0.0f;

  bool contains(Corner corner, float x, float y) const {
    const bool in_x = is_left(corner) ? x < w : x > 1.0f - w;
    const bool in_y = is_top(corner) ? y < h : y > 1.0f - h;
    return in_x && in_y;
  }
};

void build_cursor_lists(const Recording& recording, const Events& events, const Project& project,
                        std::size_t n, MotionPlan& plan) {
  plan.cursor_pos.reserve(n);
  plan.cursor_kind.reserve(n);
  plan.cursor_alpha.reserve(n);

  const float w = cursor_spring_w(project.cursor.smoothing);
  const RawCursor start = cursor_at(events.cursor, recording, 0.0);
  Spring sx{start.x, 0.0f};
  Spring sy{start.y, 0.0f};
  double last_activity = 0.0;
  std::array<float, 2> last_moved{start.x, start.y};
  std::size_t next_click = 0;
  float alpha = 1.0f;

  for (std::size_t k = 0; k < n; ++k) {
    const double s = static_cast<double>(k) * kStepSeconds;
    const RawCursor raw = cursor_at(events.cursor, recording, s);

    std::array<float, 2> pos{raw.x, raw.y};
    if (project.cursor.smoothing != CursorSmoothing::Off) {
      sx.step(raw.x, w);
      sy.step(raw.y, w);
      pos = {sx.pos, sy.pos};
    }

    // Clicks count as activity in stored order; the scan stops at the first click still to come.
    while (next_click < events.clicks.size() && events.clicks[next_click].t <= s) {
      last_activity = events.clicks[next_click].t;
      ++next_click;
    }
    if (std::abs(raw.x - last_moved[0]) + std::abs(raw.y - last_moved[1]) > kMoveThreshold) {
      last_moved = {raw.x, raw.y};
      last_activity = s;
    }

    bool shown = raw.visible;
    if (project.cursor.hide_idle) shown = shown && s - last_activity <= kIdleSeconds;
    alpha = ramp(alpha, shown ? 1.0f : 0.0f, kAlphaUp, kAlphaDown);

    plan.cursor_pos.push_back(pos);
    plan.cursor_kind.push_back(raw.kind);
    plan.cursor_alpha.push_back(alpha);
  }
}

void build_view(const Recording& recording, const Project& project, std::size_t n, MotionPlan& plan) {
  plan.view.reserve(n);
  const float factor = vertical_factor(recording, project.aspect);

  std::vector<ZoomSegment> zooms = project.zooms;
  std::stable_sort(zooms.begin(), zooms.end(),
                   [](const ZoomSegment& a, const ZoomSegment& b) { return a.start < b.start; });
  std::size_t first = 0;

  const float w = zoom_spring_w(project.zoom.speed);
  const float wc = kCentreSpringFactor * w;
  std::array<float, 2> focus{0.5f, 0.5f};
  Spring zoom{1.0f, 0.0f};
  Spring cx{0.5f, 0.0f};
  Spring cy{0.5f, 0.0f};

  for (std::size_t k = 0; k < n; ++k) {
    const double a = static_cast<double>(k) * kStepSeconds + kZoomLookAhead;
    // Segments that have ended are passed for good; among overlapping ones the earliest-starting rules.
    while (first < zooms.size() && zooms[first].end <= a) ++first;
    const ZoomSegment* active = first < zooms.size() && zooms[first].start <= a ? &zooms[first] : nullptr;
    const std::array<float, 2> c = plan.cursor_pos[std::min(k + kFollowLookAheadSteps, n - 1)];

    float target_zoom = 1.0f;
    std::array<float, 2> target{0.5f, 0.5f};
    if (!active) {
      focus = c;
    } else {
      target_zoom = std::max(factor * active->level, 1.0f);
      if (!active->follow) {
        target = active->focus;
      } else {
        // The view follows the cursor only once it leaves a dead zone around the focus, which then rests
        // with the cursor on its edge.
        const float d = kFollowDeadZone / target_zoom;
        for (int axis = 0; axis < 2; ++axis) {
          const float delta = c[axis] - focus[axis];
          if (std::abs(delta) > d) focus[axis] = c[axis] - d * (delta > 0.0f ? 1.0f : -1.0f);
        }
        if (a - active->start < kFollowSnapSeconds) focus = c;
        target = focus;
      }
    }

    zoom.step(target_zoom, w);
    zoom.pos = std::max(zoom.pos, 1.0f);
    cx.step(target[0], wc);
    cy.step(target[1], wc);
    plan.view.push_back({zoom.pos, std::clamp(cx.pos, 0.0f, 1.0f), std::clamp(cy.pos, 0.0f, 1.0f)});
  }
}

bool bubble_can_show(const Project& project) {
  if (project.camera.layout == CameraLayout::Overlay) return true;
  return std::any_of(project.layouts.begin(), project.layouts.end(),
                     [](const LayoutSegment& s) { return s.layout == CameraLayout::Overlay; });
}

void build_camera_side(const Recording& recording, const Project& project, std::size_t n, MotionPlan& plan) {
  if (!project.camera.avoid_cursor || !recording.camera || !bubble_can_show(project)) return;

  // The bubble's box: a square of side b times the frame's shorter side, in fractions of the frame.
  const auto [sw, sh] = source_size(recording);
  const float r = std::max(sw / sh, 0.2f);
  const float b = std::clamp(project.camera.size * kBubbleScale, 0.08f, 0.6f);
  const Box box = r < 1.0f ? Box{b, r * b} : Box{b / r, b};

  const Corner home = project.camera.corner;
  const Corner opposite = mirrored(home);
  bool flipped = false;
  double dwell = 0.0;
  double away = 0.0;
  float side = 0.0f;
  plan.camera_side.reserve(n);

  for (std::size_t k = 0; k < n; ++k) {
    const ViewSample& v = plan.view[k];
    const float x = v.zoom * (plan.cursor_pos[k][0] - v.cx) + 0.5f;
    const float y = v.zoom * (plan.cursor_pos[k][1] - v.cy) + 0.5f;
    const Corner current = flipped ? opposite : home;
    const Corner other = flipped ? home : opposite;

    bool away_step = false;
    if (plan.cursor_alpha[k] <= 0.5f) {
      away_step = true;
    } else if (box.contains(current, x, y)) {
      dwell += kStepSeconds;
      away = 0.0;
      if (dwell > kDwellSeconds) {
        flipped = !flipped;
        dwell = 0.0;
      }
    } else if (box.contains(other, x, y)) {
      // Resting on the corner the bubble left neither brings it back nor counts toward its return.
      dwell = 0.0;
    } else {
      away_step = true;
    }
    if (away_step) {
      away += kStepSeconds;
      dwell = 0.0;
    }
    if (flipped && away > kAwaySeconds) {
      flipped = false;
      away = 0.0;
      dwell = 0.0;
    }

    side = ramp(side, flipped ? 1.0f : 0.0f, kSideStep, kSideStep);
    plan.camera_side.push_back(side);
  }
}

void build_camera_shown(const Project& project, std::optional<std::span<const float>> mic_levels,
                        std::size_t n, MotionPlan& plan) {
  if (!mic_levels || mic_levels->empty() || !project.camera.hide_silence) return;
  const std::span<const float> levels = *mic_levels;

  std::vector<float> kept;
  for (float level : levels) {
    if (level > kNonSilentLevel) kept.push_back(level);
  }
  if (kept.size() < kMinNonSilentLevels) return;

  // The threshold sits a little above the quiet end of the speech levels, so that breathing and room noise
  // count as silence whatever the microphone's gain.
  std::sort(kept.begin(), kept.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
  const float count = static_cast<float>(kept.size());
  const auto at = [&](float share) {
    const auto i = static_cast<std::size_t>(std::trunc(count * share));
    return kept[std::min(i, kept.size() - 1)];
  };
  const float p90 = at(0.9f);
  const float p20 = at(0.2f);
  const float threshold = std::max(p20 + (p90 - p20) * 0.18f, 0.004f);

  // Held: within 25 levels before or 90 levels after a loud level; a running count of the open holds keeps
  // this linear.
  const std::size_t len = levels.size();
  std::vector<int> delta(len + 1, 0);
  for (std::size_t i = 0; i < len; ++i) {
    if (levels[i] > threshold) {
      ++delta[i >= kHoldBefore ? i - kHoldBefore : 0];
      --delta[std::min(i + kHoldAfter, len)];
    }
  }
  std::vector<bool> held(len);
  int open = 0;
  for (std::size_t i = 0; i < len; ++i) {
    open += delta[i];
    held[i] = open > 0;
  }

  plan.camera_shown.reserve(n);
  float shown = held[0] ? 1.0f : 0.0f;
  for (std::size_t k = 0; k < n; ++k) {
    // The level covering step k's time, k / 120 s x 50 levels per second, in exact integer arithmetic.
    const std::size_t e = std::min(k * 5 / 12, len - 1);
    shown = ramp(shown, held[e] ? 1.0f : 0.0f, kShownStep, kShownStep);
    plan.camera_shown.push_back(shown);
  }
}

// Index and fraction of time t in a list of m > 0 steps; past the end the last entry holds exactly.
struct StepPos {
  std::size_t i = 0;
  std::size_t j = 0;
  float f = 0.0f;
};

StepPos step_pos(double t, std::size_t m) {
  const double u = std::isnan(t) ? 0.0 : std::max(t, 0.0) * kMotionStepsPerSecond;
  const double last = static_cast<double>(m - 1);
  if (u >= last) return {m - 1, m - 1, 0.0f};
  const double fl = std::floor(u);
  const auto i = static_cast<std::size_t>(fl);
  return {i, i + 1, static_cast<float>(u - fl)};
}

float lerp(float a, float b, float f) {
  return a + (b - a) * f;
}

}  // namespace

std::size_t motion_step_count(double duration) {
  // The duration is a document's number: held to the ceiling of every size derived from source time, so that
  // a damaged file's 1e12 s neither overflows the conversion nor asks for terabytes.
  const double d = std::isnan(duration) ? 0.1 : std::clamp(duration, 0.1, kMaxSourceSeconds);
  return static_cast<std::size_t>(std::ceil(d * kMotionStepsPerSecond)) + 2;
}

RawCursor cursor_at(std::span<const CursorSample> samples, const Recording& recording, double t) {
  if (samples.empty()) return {};
  const auto after =
      std::partition_point(samples.begin(), samples.end(), [t](const CursorSample& s) { return s.t <= t; });
  const auto a = static_cast<std::size_t>(after - samples.begin());
  const CursorSample* s = nullptr;
  std::array<float, 2> p{};
  if (a == 0) {
    s = &samples.front();
    p = {s->x, s->y};
  } else if (a == samples.size()) {
    s = &samples.back();
    p = {s->x, s->y};
  } else {
    s = &samples[a - 1];
    const CursorSample& next = samples[a];
    const double f = std::clamp((t - s->t) / std::max(next.t - s->t, 0.000001), 0.0, 1.0);
    const auto ff = static_cast<float>(f);
    p = {lerp(s->x, next.x, ff), lerp(s->y, next.y, ff)};
  }
  const auto mapped = map_into_crop(recording, p[0], p[1]);
  return {mapped[0], mapped[1], s->k, s->v};
}

MotionPlan build_motion_plan(const Recording& recording, const Events& events, const Project& project,
                             std::optional<std::span<const float>> mic_levels) {
  const std::size_t n = motion_step_count(recording.duration);
  MotionPlan plan;
  build_cursor_lists(recording, events, project, n, plan);
  build_view(recording, project, n, plan);

  for (const Click& click : events.clicks) {
    if (click.right) continue;
    const auto p = map_into_crop(recording, click.x, click.y);
    plan.clicks.push_back({click.t, p[0], p[1], false});
  }
  std::stable_sort(plan.clicks.begin(), plan.clicks.end(),
                   [](const Click& a, const Click& b) { return std::strong_order(a.t, b.t) < 0; });
  plan.keys = events.keys;
  std::stable_sort(plan.keys.begin(), plan.keys.end(),
                   [](const KeyPress& a, const KeyPress& b) { return std::strong_order(a.t, b.t) < 0; });

  build_camera_side(recording, project, n, plan);
  build_camera_shown(project, mic_levels, n, plan);
  return plan;
}

float sample_step_list(std::span<const float> values, double t, float fallback) {
  if (values.empty()) return fallback;
  const StepPos p = step_pos(t, values.size());
  return lerp(values[p.i], values[p.j], p.f);
}

SampledCursor sample_cursor_track(const MotionPlan& plan, double t) {
  const std::size_t m = plan.cursor_pos.size();
  if (m == 0 || plan.cursor_kind.size() != m || plan.cursor_alpha.size() != m) return {};
  const StepPos p = step_pos(t, m);
  return {lerp(plan.cursor_pos[p.i][0], plan.cursor_pos[p.j][0], p.f),
          lerp(plan.cursor_pos[p.i][1], plan.cursor_pos[p.j][1], p.f), plan.cursor_kind[p.i],
          lerp(plan.cursor_alpha[p.i], plan.cursor_alpha[p.j], p.f)};
}

ViewSample sample_view(const MotionPlan& plan, double t) {
  if (plan.view.empty()) return {};
  const StepPos p = step_pos(t, plan.view.size());
  const ViewSample& a = plan.view[p.i];
  const ViewSample& b = plan.view[p.j];
  return {lerp(a.zoom, b.zoom, p.f), lerp(a.cx, b.cx, p.f), lerp(a.cy, b.cy, p.f)};
}

float sample_camera_side(const MotionPlan& plan, double t) {
  return sample_step_list(plan.camera_side, t, 0.0f);
}

float sample_camera_shown(const MotionPlan& plan, double t) {
  return sample_step_list(plan.camera_shown, t, 1.0f);
}

}  // namespace vorlami
