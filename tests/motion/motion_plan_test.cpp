#include "motion/motion_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vorlami {
namespace {

Recording recording_of(double duration, std::uint32_t w = 1920, std::uint32_t h = 1080) {
  Recording r;
  r.capture_w = w;
  r.capture_h = h;
  r.duration = duration;
  return r;
}

// A project whose cursor is drawn as recorded, never hidden, with no camera effects.
Project plain_project() {
  Project p;
  p.cursor.smoothing = CursorSmoothing::Off;
  p.cursor.hide_idle = false;
  p.camera.avoid_cursor = false;
  p.camera.hide_silence = false;
  p.zoom.speed = ZoomSpeed::Normal;
  p.aspect = Aspect::Wide;
  return p;
}

CursorSample sample(double t, float x, float y, CursorKind k = CursorKind::Arrow, bool v = true) {
  return CursorSample{t, x, y, k, v};
}

// A cursor that rests at `from` and jumps to `to` just after time `at`.
std::vector<CursorSample> jump(double at, std::array<float, 2> from, std::array<float, 2> to) {
  return {sample(0.0, from[0], from[1]), sample(at, from[0], from[1]), sample(at + 1e-4, to[0], to[1])};
}

ZoomSegment zoom_segment(double start, double end, float level, std::array<float, 2> focus,
                         bool follow = false) {
  ZoomSegment z;
  z.start = start;
  z.end = end;
  z.level = level;
  z.follow = follow;
  z.focus = focus;
  return z;
}

std::size_t step(double seconds) {
  return static_cast<std::size_t>(std::llround(seconds * 120.0));
}

// Share of the way a critically damped spring of angular frequency w has gone toward a new target after
// `seconds`, in continuous time.
double damped_share(double w, double seconds) {
  return 1.0 - (1.0 + w * seconds) * std::exp(-w * seconds);
}

// ------------------------------------------------------------------------------------------------------------
// Size of the plan

// A document's duration is held to 12 hours of steps before it becomes a count: 1e8 s or 5e301 s must
// neither overflow the conversion nor ask for terabytes.
TEST(MotionPlanTest, StepCountOfAHostileDurationIsHeld) {
  const std::size_t most = 12 * 3600 * 120 + 2;
  for (double duration : {1e8, 1e12, 5e301, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(duration);
    EXPECT_EQ(motion_step_count(duration), most);
  }
  EXPECT_EQ(motion_step_count(std::numeric_limits<double>::quiet_NaN()), 14u);
}

TEST(MotionPlanTest, StepCountFollowsTheDuration) {
  const std::vector<std::pair<double, std::size_t>> cases = {{0.0, 14},    {-3.0, 14},     {0.05, 14},
                                                             {10.0, 1202}, {10.001, 1203}, {1.0, 122}};
  for (const auto& [duration, steps] : cases) {
    SCOPED_TRACE(duration);
    EXPECT_EQ(motion_step_count(duration), steps);
    const MotionPlan plan = build_motion_plan(recording_of(duration), Events{}, plain_project());
    EXPECT_EQ(plan.cursor_pos.size(), steps);
    EXPECT_EQ(plan.cursor_kind.size(), steps);
    EXPECT_EQ(plan.cursor_alpha.size(), steps);
    EXPECT_EQ(plan.view.size(), steps);
    EXPECT_TRUE(plan.camera_side.empty());
    EXPECT_TRUE(plan.camera_shown.empty());
  }
}

TEST(MotionPlanTest, ReadsOnlyTheMembersThatMove) {
  Recording recording = recording_of(6.0);
  Events events;
  events.cursor = jump(1.0, {0.2f, 0.3f}, {0.7f, 0.6f});
  events.clicks = {Click{2.0, 0.5f, 0.5f, false}};
  events.typing = {1.0, 1.1};
  Project project = plain_project();
  project.zooms = {zoom_segment(1.0, 3.0, 2.0f, {0.4f, 0.4f})};
  const MotionPlan plan = build_motion_plan(recording, events, project);

  Project other = project;
  other.clips = {Clip{1.0, 2.0, 1.0f}};
  other.speedups = {SpeedSegment{9, 1.0, 2.0, 3.0f, true}};
  other.zooms[0].auto_ = true;
  other.zoom.default_level = 3.0f;
  other.zoom.auto_ = false;
  other.cursor.theme = CursorTheme::Dot;
  other.cursor.size = 2.5f;
  other.cursor.show = false;
  other.cursor.click_effect = ClickEffect::None;
  other.effects.motion_blur = 0.0f;
  EXPECT_EQ(build_motion_plan(recording, events, other), plan);
}

// ------------------------------------------------------------------------------------------------------------
// Cursor

TEST(MotionPlanTest, CursorAtInterpolatesRecordedSamples) {
  const std::vector<CursorSample> samples = {sample(1.0, 0.2f, 0.4f, CursorKind::IBeam, true),
                                             sample(2.0, 0.6f, 0.8f, CursorKind::Hand, false)};
  const Recording plain = recording_of(5.0);
  Recording cropped = recording_of(5.0);
  cropped.crop = CropRect{480, 270, 960, 540};
  struct Case {
    std::string name;
    const Recording* recording;
    std::vector<CursorSample> samples;
    double t;
    RawCursor expected;
  };
  const std::vector<Case> cases = {
      {"NoSamples", &plain, {}, 1.0, {0.5f, 0.5f, CursorKind::Arrow, false}},
      {"NoSamplesCropped", &cropped, {}, 1.0, {0.5f, 0.5f, CursorKind::Arrow, false}},
      {"BeforeFirst", &plain, samples, 0.5, {0.2f, 0.4f, CursorKind::IBeam, true}},
      {"OnFirst", &plain, samples, 1.0, {0.2f, 0.4f, CursorKind::IBeam, true}},
      {"Between", &plain, samples, 1.25, {0.3f, 0.5f, CursorKind::IBeam, true}},
      {"OnLast", &plain, samples, 2.0, {0.6f, 0.8f, CursorKind::Hand, false}},
      {"AfterLast", &plain, samples, 9.0, {0.6f, 0.8f, CursorKind::Hand, false}},
      // (0.3 x 1920 - 480) / 960 = 0.1, (0.5 x 1080 - 270) / 540 = 0.5.
      {"Cropped", &cropped, samples, 1.25, {0.1f, 0.5f, CursorKind::IBeam, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawCursor got = cursor_at(c.samples, *c.recording, c.t);
    EXPECT_NEAR(got.x, c.expected.x, 1e-6);
    EXPECT_NEAR(got.y, c.expected.y, 1e-6);
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.visible, c.expected.visible);
  }
}

TEST(MotionPlanTest, WithoutCursorSamplesTheCursorFadesOutAtTheCentre) {
  const MotionPlan plan = build_motion_plan(recording_of(2.0), Events{}, plain_project());
  for (std::size_t k = 0; k < plan.cursor_pos.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(plan.cursor_pos[k], (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(plan.cursor_kind[k], CursorKind::Arrow);
    if (k < 41) {
      EXPECT_NEAR(plan.cursor_alpha[k], 1.0 - static_cast<double>(k + 1) / 42.0, 1e-5);
      EXPECT_GT(plan.cursor_alpha[k], 0.0f);
    } else {
      EXPECT_EQ(plan.cursor_alpha[k], 0.0f);
    }
  }
}

TEST(MotionPlanTest, CursorWithoutSmoothingIsTheRawCursor) {
  Recording recording = recording_of(3.0);
  recording.crop = CropRect{0, 0, 960, 540};
  Events events;
  events.cursor = {sample(0.0, 0.1f, 0.1f), sample(1.0, 0.4f, 0.3f, CursorKind::Hand),
                   sample(2.5, 0.2f, 0.45f, CursorKind::IBeam)};
  const MotionPlan plan = build_motion_plan(recording, events, plain_project());
  for (std::size_t k = 0; k < plan.cursor_pos.size(); ++k) {
    SCOPED_TRACE(k);
    const RawCursor raw = cursor_at(events.cursor, recording, static_cast<double>(k) / 120.0);
    EXPECT_EQ(plan.cursor_pos[k], (std::array<float, 2>{raw.x, raw.y}));
    EXPECT_EQ(plan.cursor_kind[k], raw.kind);
  }
}

TEST(MotionPlanTest, CursorSmoothingIsACriticallyDampedSpring) {
  Events events;
  events.cursor = jump(1.0, {0.2f, 0.5f}, {0.8f, 0.5f});
  const std::vector<std::pair<CursorSmoothing, double>> cases = {{CursorSmoothing::Smooth, 22.0},
                                                                 {CursorSmoothing::Smoother, 11.0}};
  std::vector<MotionPlan> plans;
  for (const auto& [smoothing, w] : cases) {
    SCOPED_TRACE(w);
    Project project = plain_project();
    project.cursor.smoothing = smoothing;
    const MotionPlan plan = build_motion_plan(recording_of(4.0), events, project);
    // At rest on the first sample until the jump, then toward the new place without overshooting it.
    for (std::size_t k = 0; k <= step(1.0); ++k) ASSERT_EQ(plan.cursor_pos[k][0], 0.2f);
    for (std::size_t k = step(1.0) + 1; k < plan.cursor_pos.size(); ++k) {
      SCOPED_TRACE(k);
      const double elapsed = static_cast<double>(k - step(1.0)) / 120.0;
      EXPECT_NEAR(plan.cursor_pos[k][0], 0.2 + 0.6 * damped_share(w, elapsed), 0.6 * 0.0014 * w);
      EXPECT_LE(plan.cursor_pos[k][0], 0.8f);
      EXPECT_EQ(plan.cursor_pos[k][1], 0.5f);
    }
    EXPECT_NEAR(plan.cursor_pos.back()[0], 0.8f, 1e-5);
    plans.push_back(plan);
  }
  // Smoother lags behind Smooth.
  for (std::size_t k = step(1.0) + 1; k < step(2.0); ++k) {
    EXPECT_LT(plans[1].cursor_pos[k][0], plans[0].cursor_pos[k][0]) << k;
  }
}

TEST(MotionPlanTest, VisibleActiveCursorKeepsFullOpacity) {
  Events events;
  events.cursor = jump(1.0, {0.2f, 0.5f}, {0.8f, 0.5f});
  for (const bool hide_idle : {false, true}) {
    Project project = plain_project();
    project.cursor.hide_idle = hide_idle;
    const MotionPlan plan = build_motion_plan(recording_of(2.0), events, project);
    for (float a : plan.cursor_alpha) ASSERT_EQ(a, 1.0f);
  }
}

TEST(MotionPlanTest, IdleCursorFadesOutAndReturnsOnActivity) {
  Events events;
  // Last move at 1.1 s; a move too small to count at 4.5 s; a click at 5.0 s.
  events.cursor = {sample(0.0, 0.3f, 0.3f), sample(1.0, 0.3f, 0.3f), sample(1.1, 0.5f, 0.5f),
                   sample(4.5, 0.5f, 0.5f), sample(4.5 + 1e-4, 0.5007f, 0.5007f)};
  events.clicks = {Click{5.0, 0.1f, 0.1f, true}};
  Project project = plain_project();
  project.cursor.hide_idle = true;
  const MotionPlan plan = build_motion_plan(recording_of(10.0), events, project);
  const auto& alpha = plan.cursor_alpha;

  // Shown until 2.5 s after the last move, then gone within 0.35 s.
  for (std::size_t k = 0; k < step(3.59); ++k) ASSERT_EQ(alpha[k], 1.0f) << k;
  EXPECT_LT(alpha[step(3.7)], 1.0f);
  EXPECT_GT(alpha[step(3.7)], 0.0f);
  for (std::size_t k = step(3.96); k < step(5.0); ++k) ASSERT_EQ(alpha[k], 0.0f) << k;
  // Back within 0.12 s of the click (right clicks count too), then idle again 2.5 s later.
  EXPECT_NEAR(alpha[step(5.0)], 1.0f / 14.4f, 1e-6);
  EXPECT_LT(alpha[step(5.0) + 13], 1.0f);
  EXPECT_EQ(alpha[step(5.0) + 14], 1.0f);
  for (std::size_t k = step(5.2); k < step(7.49); ++k) ASSERT_EQ(alpha[k], 1.0f) << k;
  EXPECT_EQ(alpha[step(8.0)], 0.0f);
}

TEST(MotionPlanTest, InvisibleCursorFadesOutAndBack) {
  Events events;
  events.cursor = {sample(0.0, 0.5f, 0.5f), sample(1.0, 0.5f, 0.5f, CursorKind::Arrow, false),
                   sample(2.0, 0.5f, 0.5f)};
  const MotionPlan plan = build_motion_plan(recording_of(3.0), events, plain_project());
  EXPECT_EQ(plan.cursor_alpha[step(1.0) - 1], 1.0f);
  EXPECT_NEAR(plan.cursor_alpha[step(1.0)], 1.0f - 1.0f / 42.0f, 1e-6);
  EXPECT_EQ(plan.cursor_alpha[step(1.5)], 0.0f);
  EXPECT_NEAR(plan.cursor_alpha[step(2.0)], 1.0f / 14.4f, 1e-6);
  EXPECT_EQ(plan.cursor_alpha[step(2.2)], 1.0f);
}

// ------------------------------------------------------------------------------------------------------------
// View

struct SpeedCase {
  ZoomSpeed speed;
  double w;
  friend void PrintTo(const SpeedCase& c, std::ostream* os) { *os << "w=" << c.w; }
};

class ZoomSpring : public testing::TestWithParam<SpeedCase> {};

TEST_P(ZoomSpring, EasesIntoAndOutOfASegment) {
  const auto [speed, w] = GetParam();
  Project project = plain_project();
  project.zoom.speed = speed;
  project.zooms = {zoom_segment(5.0, 8.0, 2.0f, {0.3f, 0.7f})};
  const MotionPlan plan = build_motion_plan(recording_of(14.0), Events{}, project);
  const auto& view = plan.view;

  // The target rises 0.45 s ahead of the segment, at step 546, and falls at step 906.
  for (std::size_t k = 0; k < 546; ++k) ASSERT_EQ(view[k], (ViewSample{1.0f, 0.5f, 0.5f})) << k;
  for (std::size_t k = 546; k < 906; ++k) {
    SCOPED_TRACE(k);
    const double elapsed = static_cast<double>(k - 545) / 120.0;
    EXPECT_NEAR(view[k].zoom, 1.0 + damped_share(w, elapsed), 0.0014 * w);
    EXPECT_NEAR(view[k].cx, 0.5 - 0.2 * damped_share(1.05 * w, elapsed), 0.2 * 0.0015 * w);
    EXPECT_NEAR(view[k].cy, 0.5 + 0.2 * damped_share(1.05 * w, elapsed), 0.2 * 0.0015 * w);
    EXPECT_GE(view[k].zoom, view[k - 1].zoom);
  }
  EXPECT_LT(view[906].zoom, view[905].zoom);
  for (const ViewSample& v : view) ASSERT_GE(v.zoom, 1.0f);
  EXPECT_NEAR(view.back().zoom, 1.0f, 2e-3);
  EXPECT_NEAR(view.back().cx, 0.5f, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ZoomSpring,
                         testing::Values(SpeedCase{ZoomSpeed::Slow, 4.6}, SpeedCase{ZoomSpeed::Normal, 7.0},
                                         SpeedCase{ZoomSpeed::Fast, 10.5}),
                         [](const testing::TestParamInfo<SpeedCase>& case_info) {
                           return std::string(case_info.param.speed == ZoomSpeed::Slow     ? "Slow"
                                              : case_info.param.speed == ZoomSpeed::Normal ? "Normal"
                                                                                           : "Fast");
                         });

TEST(MotionPlanTest, ZoomLevelBelowOneGivesNoZoom) {
  Project project = plain_project();
  project.zooms = {zoom_segment(1.0, 4.0, 0.7f, {0.2f, 0.2f})};
  const MotionPlan plan = build_motion_plan(recording_of(6.0), Events{}, project);
  for (const ViewSample& v : plan.view) ASSERT_EQ(v.zoom, 1.0f);
}

TEST(MotionPlanTest, EarliestStartingSegmentRulesUntilItEnds) {
  struct Case {
    std::string name;
    std::vector<ZoomSegment> zooms;
    double at;  // a time well inside the overlap, after the view has settled
    float zoom;
    float cx;
  };
  const std::vector<Case> cases = {
      {"LongFirst",
       {zoom_segment(3.0, 12.0, 3.0f, {0.6f, 0.5f}), zoom_segment(1.0, 14.0, 2.0f, {0.3f, 0.5f})},
       9.0,
       2.0f,
       0.3f},
      {"FirstEndsThenSecond",
       {zoom_segment(1.0, 6.0, 2.0f, {0.3f, 0.5f}), zoom_segment(3.0, 14.0, 3.0f, {0.6f, 0.5f})},
       10.0,
       3.0f,
       0.6f},
      {"ContainedSegmentNeverRules",
       {zoom_segment(1.0, 9.0, 2.0f, {0.3f, 0.5f}), zoom_segment(3.0, 7.0, 3.0f, {0.6f, 0.5f})},
       6.5,
       2.0f,
       0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project = plain_project();
    project.zooms = c.zooms;
    const MotionPlan plan = build_motion_plan(recording_of(16.0), Events{}, project);
    const ViewSample v = plan.view[step(c.at)];
    EXPECT_NEAR(v.zoom, c.zoom, 1e-3);
    EXPECT_NEAR(v.cx, c.cx, 1e-3);
  }
  // After the ruling segment ends, a contained one that has also ended does not come back.
  Project project = plain_project();
  project.zooms = cases[2].zooms;
  const MotionPlan plan = build_motion_plan(recording_of(16.0), Events{}, project);
  EXPECT_NEAR(plan.view[step(12.0)].zoom, 1.0f, 1e-2);
}

TEST(MotionPlanTest, FollowZoomKeepsTheCursorInsideADeadZone) {
  Events events;
  // The cursor rests at (0.7, 0.6), moves by 0.05 at 6 s (inside the dead zone of 0.22 / 2), then to 0.95
  // at 8 s (outside it).
  events.cursor = {sample(0.0, 0.7f, 0.6f), sample(6.0, 0.7f, 0.6f), sample(6.0 + 1e-4, 0.75f, 0.6f),
                   sample(8.0, 0.75f, 0.6f), sample(8.0 + 1e-4, 0.95f, 0.6f)};
  Project project = plain_project();
  project.zooms = {zoom_segment(5.0, 12.0, 2.0f, {0.1f, 0.1f}, true)};
  const MotionPlan plan = build_motion_plan(recording_of(14.0), events, project);
  const auto& view = plan.view;

  // From the segment's first step the view heads for the cursor, not for the segment's focus.
  EXPECT_GT(view[546].cx, 0.5f);
  EXPECT_GT(view[546].cy, 0.5f);
  EXPECT_NEAR(view[step(5.9)].cx, 0.7f, 2e-3);
  EXPECT_NEAR(view[step(5.9)].cy, 0.6f, 2e-3);
  // A move inside the dead zone leaves the view where it is.
  EXPECT_NEAR(view[step(7.5)].cx, 0.7f, 1e-4);
  // A move out of it drags the focus so the cursor rests on the dead zone's edge: 0.95 - 0.11.
  EXPECT_NEAR(view[step(11.0)].cx, 0.84f, 2e-3);
  EXPECT_NEAR(view[step(11.0)].cy, 0.6f, 1e-4);
  EXPECT_NEAR(view[step(11.0)].zoom, 2.0f, 1e-3);
}

TEST(MotionPlanTest, FollowZoomStartsOnTheCursor) {
  Events events;
  // The cursor moves by less than the dead zone (0.11) at the very moment the segment starts: seen at step
  // 546 through the look-ahead, where the focus snaps to it.
  events.cursor = {sample(0.0, 0.5f, 0.5f), sample(4.798, 0.5f, 0.5f), sample(4.798 + 1e-4, 0.58f, 0.5f)};
  Project project = plain_project();
  project.zooms = {zoom_segment(5.0, 12.0, 2.0f, {0.1f, 0.1f}, true)};
  const MotionPlan plan = build_motion_plan(recording_of(14.0), events, project);
  EXPECT_NEAR(plan.view[step(8.0)].cx, 0.58f, 1e-4);
}

TEST(MotionPlanTest, FollowFocusRestsOnTheCursorBetweenSegments) {
  Events events;
  events.cursor = {sample(0.0, 0.7f, 0.5f)};
  Project project = plain_project();
  // The follow segment takes over when the earlier one ends, long after its own start: its focus is the
  // cursor as it was before the first segment began, which needs no dead-zone move.
  project.zooms = {zoom_segment(1.0, 4.0, 2.0f, {0.2f, 0.2f}),
                   zoom_segment(2.0, 9.0, 2.0f, {0.1f, 0.1f}, true)};
  const MotionPlan plan = build_motion_plan(recording_of(10.0), events, project);
  EXPECT_NEAR(plan.view[step(3.0)].cx, 0.2f, 1e-3);
  EXPECT_NEAR(plan.view[step(7.0)].cx, 0.7f, 1e-3);
}

TEST(MotionPlanTest, NarrowOutputsZoomFurther) {
  struct Case {
    std::string name;
    std::uint32_t w;
    std::uint32_t h;
    std::optional<CropRect> crop;
    Aspect aspect;
    float factor;
  };
  const std::vector<Case> cases = {
      {"WideOfWide", 1920, 1080, std::nullopt, Aspect::Wide, 1.0f},
      {"VerticalOfWide", 1920, 1080, std::nullopt, Aspect::Vertical, 1.7777778f},
      {"SquareOfWide", 1920, 1080, std::nullopt, Aspect::Square, 1.3333333f},
      {"PortraitOfWide", 1920, 1080, std::nullopt, Aspect::Portrait, std::sqrt(1.7777778f / 0.8f)},
      {"SquareOfSquareCrop", 1920, 1080, CropRect{0, 0, 1080, 1080}, Aspect::Square, 1.0f},
      {"VerticalOfSquareCrop", 1920, 1080, CropRect{0, 0, 1080, 1080}, Aspect::Vertical, 1.3333333f},
      {"VerticalOfUltraWide", 3840, 1080, std::nullopt, Aspect::Vertical, 2.4f},
      {"WideOfTall", 1080, 1920, std::nullopt, Aspect::Wide, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording = recording_of(12.0, c.w, c.h);
    recording.crop = c.crop;
    Project project = plain_project();
    project.aspect = c.aspect;
    project.zooms = {zoom_segment(1.0, 12.0, 1.5f, {0.5f, 0.5f})};
    const MotionPlan plan = build_motion_plan(recording, Events{}, project);
    EXPECT_NEAR(plan.view[step(8.0)].zoom, 1.5f * c.factor, 1e-3);
  }
}

// ------------------------------------------------------------------------------------------------------------
// Clicks and keys

TEST(MotionPlanTest, KeepsLeftClicksAndKeysSortedByTime) {
  Recording recording = recording_of(10.0);
  recording.crop = CropRect{480, 270, 960, 540};
  Events events;
  events.clicks = {Click{3.0, 0.5f, 0.5f, false}, Click{1.0, 0.25f, 0.25f, false},
                   Click{2.0, 0.9f, 0.9f, true}, Click{1.0, 0.75f, 0.75f, false}};
  events.keys = {KeyPress{2.0, "b"}, KeyPress{1.0, "a"}, KeyPress{2.0, "c"}};
  const MotionPlan plan = build_motion_plan(recording, events, plain_project());
  const std::vector<Click> clicks = {Click{1.0, 0.0f, 0.0f, false}, Click{1.0, 1.0f, 1.0f, false},
                                     Click{3.0, 0.5f, 0.5f, false}};
  EXPECT_EQ(plan.clicks, clicks);
  const std::vector<KeyPress> keys = {KeyPress{1.0, "a"}, KeyPress{2.0, "b"}, KeyPress{2.0, "c"}};
  EXPECT_EQ(plan.keys, keys);
}

// ------------------------------------------------------------------------------------------------------------
// Camera bubble avoiding the cursor

Recording camera_recording(double duration, std::uint32_t w = 1920, std::uint32_t h = 1080) {
  Recording r = recording_of(duration, w, h);
  r.camera = CameraTrack{"camera.mp4", 0.0, 1280, 720, duration};
  return r;
}

Project avoiding_project() {
  Project p = plain_project();
  p.camera.avoid_cursor = true;
  p.camera.size = 0.24f;  // box 0.312 high and 0.1755 wide on a 16:9 frame
  p.camera.corner = Corner::BottomRight;
  return p;
}

TEST(MotionPlanTest, BubbleMovesAwayFromTheCursorAndComesBack) {
  Events events;
  // Into the home box just after 1 s, out of both boxes just after 6 s.
  events.cursor = {sample(0.0, 0.5f, 0.5f), sample(1.0, 0.5f, 0.5f), sample(1.0 + 1e-4, 0.9f, 0.9f),
                   sample(6.0, 0.9f, 0.9f), sample(6.0 + 1e-4, 0.5f, 0.5f)};
  const MotionPlan plan = build_motion_plan(camera_recording(12.0), events, avoiding_project());
  const auto& side = plan.camera_side;
  ASSERT_EQ(side.size(), plan.view.size());

  // 15 steps in the box (more than 0.12 s) send the bubble over, in 0.38 s.
  for (std::size_t k = 0; k < 135; ++k) ASSERT_EQ(side[k], 0.0f) << k;
  EXPECT_NEAR(side[135], 1.0f / 45.6f, 1e-6);
  EXPECT_LT(side[135 + 44], 1.0f);
  // Resting in the home box does not bring it back, and the side stays exactly 1.
  for (std::size_t k = 135 + 45; k < 1021; ++k) ASSERT_EQ(side[k], 1.0f) << k;
  // More than 2.5 s away from both boxes (301 steps from 6 s) brings it home.
  EXPECT_NEAR(side[1021], 1.0f - 1.0f / 45.6f, 1e-6);
  EXPECT_EQ(side[1021 + 46], 0.0f);
}

// A cursor that holds each place for a number of steps; the jumps fall between steps.
std::vector<CursorSample> path(const std::vector<std::pair<int, std::array<float, 2>>>& stays) {
  std::vector<CursorSample> out;
  int first = 0;
  for (const auto& [steps, p] : stays) {
    out.push_back(sample((first - 0.5) / 120.0 + 1e-6, p[0], p[1]));
    first += steps;
    out.push_back(sample((first - 0.5) / 120.0, p[0], p[1]));
  }
  return out;
}

TEST(MotionPlanTest, BubbleMovesOnlyAfterAnUnbrokenDwell) {
  const std::array<float, 2> home{0.9f, 0.9f};
  const std::array<float, 2> other{0.1f, 0.9f};
  const std::array<float, 2> middle{0.5f, 0.5f};
  struct Case {
    std::string name;
    std::vector<std::pair<int, std::array<float, 2>>> stays;
    bool moves;
  };
  const std::vector<Case> cases = {
      {"FifteenSteps", {{15, home}, {400, middle}}, true},
      {"FourteenSteps", {{14, home}, {400, middle}}, false},
      {"BrokenByTheOtherCorner",
       {{10, home}, {1, other}, {10, home}, {1, other}, {10, home}, {400, middle}},
       false},
      {"BrokenByLeaving",
       {{10, home}, {1, middle}, {10, home}, {1, middle}, {10, home}, {400, middle}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    events.cursor = path(c.stays);
    const MotionPlan plan = build_motion_plan(camera_recording(3.0), events, avoiding_project());
    const float most = *std::max_element(plan.camera_side.begin(), plan.camera_side.end());
    EXPECT_EQ(most > 0.0f, c.moves);
  }
}

TEST(MotionPlanTest, HiddenCursorCountsAsAway) {
  Events events;
  events.cursor = {sample(0.0, 0.9f, 0.9f), sample(2.0, 0.9f, 0.9f),
                   sample(2.0 + 1e-4, 0.9f, 0.9f, CursorKind::Arrow, false)};
  const MotionPlan plan = build_motion_plan(camera_recording(8.0), events, avoiding_project());
  // Over after 15 steps, home 2.5 s after the cursor's opacity fell to 0.5 (21 steps after 2 s).
  EXPECT_EQ(plan.camera_side[14], 1.0f / 45.6f);
  EXPECT_EQ(plan.camera_side[step(4.6)], 1.0f);
  EXPECT_LT(plan.camera_side[step(4.8)], 1.0f);
  EXPECT_EQ(plan.camera_side.back(), 0.0f);
}

TEST(MotionPlanTest, BubbleBoxFollowsSizeShapeAndView) {
  struct Case {
    std::string name;
    std::uint32_t w;
    std::uint32_t h;
    float size;
    Corner corner;
    std::array<float, 2> cursor;
    bool zoomed;  // a zoom of 2 on the centre doubles the cursor's distance from it
    bool moves;
  };
  const std::vector<Case> cases = {
      {"InsideWideBox", 1920, 1080, 0.24f, Corner::BottomRight, {0.83f, 0.7f}, false, true},
      {"LeftOfWideBox", 1920, 1080, 0.24f, Corner::BottomRight, {0.82f, 0.9f}, false, false},
      {"AboveWideBox", 1920, 1080, 0.24f, Corner::BottomRight, {0.9f, 0.68f}, false, false},
      {"InsideTallBox", 1080, 1920, 0.24f, Corner::BottomRight, {0.7f, 0.83f}, false, true},
      {"AboveTallBox", 1080, 1920, 0.24f, Corner::BottomRight, {0.9f, 0.82f}, false, false},
      {"TopLeftHome", 1920, 1080, 0.24f, Corner::TopLeft, {0.1f, 0.1f}, false, true},
      {"OtherCornerIgnored", 1920, 1080, 0.24f, Corner::TopLeft, {0.9f, 0.1f}, false, false},
      {"TopRightHome", 1920, 1080, 0.24f, Corner::TopRight, {0.9f, 0.1f}, false, true},
      {"BottomLeftHome", 1920, 1080, 0.24f, Corner::BottomLeft, {0.1f, 0.9f}, false, true},
      {"BottomLeftHomeMissed", 1920, 1080, 0.24f, Corner::BottomLeft, {0.1f, 0.1f}, false, false},
      // A very tall frame counts as 0.2 wide: the box is 0.2 x 0.312 high.
      {"VeryTallFrame", 200, 1920, 0.24f, Corner::BottomRight, {0.9f, 0.95f}, false, true},
      {"SmallestBubble", 1920, 1080, 0.01f, Corner::BottomRight, {0.96f, 0.93f}, false, true},
      {"SmallestBubbleMissed", 1920, 1080, 0.01f, Corner::BottomRight, {0.96f, 0.91f}, false, false},
      {"LargestBubble", 1920, 1080, 0.9f, Corner::BottomRight, {0.7f, 0.41f}, false, true},
      {"LargestBubbleMissed", 1920, 1080, 0.9f, Corner::BottomRight, {0.7f, 0.39f}, false, false},
      {"ZoomBringsCursorIn", 1920, 1080, 0.24f, Corner::BottomRight, {0.7f, 0.7f}, true, true},
      {"OutsideWithoutZoom", 1920, 1080, 0.24f, Corner::BottomRight, {0.7f, 0.7f}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    events.cursor = {sample(0.0, c.cursor[0], c.cursor[1])};
    Project project = avoiding_project();
    project.camera.size = c.size;
    project.camera.corner = c.corner;
    if (c.zoomed) project.zooms = {zoom_segment(0.0, 10.0, 2.0f, {0.5f, 0.5f})};
    const MotionPlan plan = build_motion_plan(camera_recording(4.0, c.w, c.h), events, project);
    EXPECT_EQ(plan.camera_side.back(), c.moves ? 1.0f : 0.0f);
  }
}

TEST(MotionPlanTest, BubbleAvoidanceOnlyWhenTheBubbleCanShow) {
  LayoutSegment overlay_segment;
  overlay_segment.layout = CameraLayout::Overlay;
  LayoutSegment split_segment;
  split_segment.layout = CameraLayout::Split;
  struct Case {
    std::string name;
    bool camera;
    bool avoid;
    CameraLayout layout;
    std::vector<LayoutSegment> layouts;
    bool computed;
  };
  const std::vector<Case> cases = {
      {"Overlay", true, true, CameraLayout::Overlay, {}, true},
      {"NoCamera", false, true, CameraLayout::Overlay, {}, false},
      {"AvoidanceOff", true, false, CameraLayout::Overlay, {}, false},
      {"NeverOverlay", true, true, CameraLayout::ScreenOnly, {split_segment}, false},
      {"OverlaySegment", true, true, CameraLayout::CameraOnly, {split_segment, overlay_segment}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording = c.camera ? camera_recording(3.0) : recording_of(3.0);
    Project project = avoiding_project();
    project.camera.avoid_cursor = c.avoid;
    project.camera.layout = c.layout;
    project.layouts = c.layouts;
    const MotionPlan plan = build_motion_plan(recording, Events{}, project);
    EXPECT_EQ(plan.camera_side.size(), c.computed ? plan.view.size() : 0u);
  }
}

// ------------------------------------------------------------------------------------------------------------
// Camera hidden during silence

Project silent_hiding_project() {
  Project p = plain_project();
  p.camera.hide_silence = true;
  return p;
}

TEST(MotionPlanTest, CameraShowsAroundALoudLevel) {
  // 20 s of quiet room noise with one loud level at 10.0 s.
  std::vector<float> levels(1000, 0.001f);
  levels[500] = 0.5f;
  const MotionPlan plan = build_motion_plan(recording_of(20.0), Events{}, silent_hiding_project(), levels);
  const auto& shown = plan.camera_shown;
  ASSERT_EQ(shown.size(), plan.view.size());
  // Held from level 475 (9.5 s, step 1140) to level 589 (up to 11.8 s, step 1416).
  for (std::size_t k = 0; k < 1140; ++k) ASSERT_EQ(shown[k], 0.0f) << k;
  EXPECT_NEAR(shown[1140], 1.0f / 42.0f, 1e-6);
  EXPECT_LT(shown[1140 + 40], 1.0f);
  for (std::size_t k = 1140 + 42; k < 1416; ++k) ASSERT_EQ(shown[k], 1.0f) << k;
  EXPECT_NEAR(shown[1416], 1.0f - 1.0f / 42.0f, 1e-6);
  EXPECT_EQ(shown[1416 + 42], 0.0f);
  EXPECT_EQ(sample_camera_shown(plan, 9.0), 0.0f);
  EXPECT_EQ(sample_camera_shown(plan, 11.0), 1.0f);
}

TEST(MotionPlanTest, SilenceThresholdSitsAboveTheQuietLevels) {
  // Noise at 0.005 and 0.01, speech at 0.1 and 0.2: p20 = 0.005 and p90 = 0.2 (p30 and p80 would differ), so
  // the threshold is 0.005 + 0.195 x 0.18 = 0.0401.
  std::vector<float> levels(251, 0.005f);
  levels.insert(levels.end(), 249, 0.01f);
  levels.insert(levels.end(), 400, 0.1f);
  levels.insert(levels.end(), 100, 0.2f);
  levels[100] = 0.039f;  // below the threshold
  levels[300] = 0.041f;  // above it
  const MotionPlan plan = build_motion_plan(recording_of(20.0), Events{}, silent_hiding_project(), levels);
  EXPECT_EQ(plan.camera_shown[step(100 / 50.0)], 0.0f);
  EXPECT_EQ(plan.camera_shown[step(301 / 50.0)], 1.0f);
  EXPECT_EQ(plan.camera_shown[step(12.0)], 1.0f);

  // Quiet everywhere: the threshold never drops below 0.004.
  std::vector<float> quiet(1000, 0.003f);
  quiet[500] = 0.0039f;
  const MotionPlan still = build_motion_plan(recording_of(20.0), Events{}, silent_hiding_project(), quiet);
  ASSERT_EQ(still.camera_shown.size(), still.view.size());
  for (float v : still.camera_shown) ASSERT_EQ(v, 0.0f);

  // Loud from the first level: the camera starts shown.
  std::vector<float> early(1000, 0.001f);
  early[10] = 0.5f;
  const MotionPlan shown = build_motion_plan(recording_of(20.0), Events{}, silent_hiding_project(), early);
  EXPECT_EQ(shown.camera_shown[0], 1.0f);
}

TEST(MotionPlanTest, CameraHidesOnlyWithEnoughLevels) {
  std::vector<float> nine(1000, 0.0f);
  for (int i = 0; i < 9; ++i) nine[100 * i] = 0.5f;
  std::vector<float> ten = nine;
  ten[950] = 0.5f;
  const std::vector<float> none;
  struct Case {
    std::string name;
    bool hide;
    std::optional<std::span<const float>> levels;
    bool computed;
  };
  const std::vector<Case> cases = {
      {"NoEnvelope", true, std::nullopt, false}, {"EmptyEnvelope", true, std::span<const float>(none), false},
      {"NineLevels", true, nine, false},         {"TenLevels", true, ten, true},
      {"HidingOff", false, ten, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project = plain_project();
    project.camera.hide_silence = c.hide;
    const MotionPlan plan = build_motion_plan(recording_of(20.0), Events{}, project, c.levels);
    EXPECT_EQ(plan.camera_shown.size(), c.computed ? plan.view.size() : 0u);
    if (!c.computed) {
      EXPECT_EQ(sample_camera_shown(plan, 5.0), 1.0f);
    }
  }
}

// ------------------------------------------------------------------------------------------------------------
// Sampling

TEST(MotionPlanTest, SamplingInterpolatesBetweenSteps) {
  MotionPlan plan;
  plan.cursor_pos = {{0.0f, 1.0f}, {0.4f, 0.6f}, {0.8f, 0.2f}};
  plan.cursor_kind = {CursorKind::Arrow, CursorKind::Hand, CursorKind::IBeam};
  plan.cursor_alpha = {1.0f, 0.5f, 0.0f};
  plan.view = {{1.0f, 0.5f, 0.5f}, {2.0f, 0.3f, 0.7f}, {3.0f, 0.1f, 0.9f}};
  plan.camera_side = {0.0f, 1.0f, 1.0f};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double t;
    SampledCursor cursor;
    ViewSample view;
    float side;
  };
  const std::vector<Case> cases = {
      {0.0, {0.0f, 1.0f, CursorKind::Arrow, 1.0f}, {1.0f, 0.5f, 0.5f}, 0.0f},
      {0.25 / 120.0, {0.1f, 0.9f, CursorKind::Arrow, 0.875f}, {1.25f, 0.45f, 0.55f}, 0.25f},
      {1.5 / 120.0, {0.6f, 0.4f, CursorKind::Hand, 0.25f}, {2.5f, 0.2f, 0.8f}, 1.0f},
      {2.5 / 120.0, {0.8f, 0.2f, CursorKind::IBeam, 0.0f}, {3.0f, 0.1f, 0.9f}, 1.0f},
      {-1.0, {0.0f, 1.0f, CursorKind::Arrow, 1.0f}, {1.0f, 0.5f, 0.5f}, 0.0f},
      {std::nan(""), {0.0f, 1.0f, CursorKind::Arrow, 1.0f}, {1.0f, 0.5f, 0.5f}, 0.0f},
      {60.0, {0.8f, 0.2f, CursorKind::IBeam, 0.0f}, {3.0f, 0.1f, 0.9f}, 1.0f},
      {inf, {0.8f, 0.2f, CursorKind::IBeam, 0.0f}, {3.0f, 0.1f, 0.9f}, 1.0f},
      {1e300, {0.8f, 0.2f, CursorKind::IBeam, 0.0f}, {3.0f, 0.1f, 0.9f}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const SampledCursor got = sample_cursor_track(plan, c.t);
    EXPECT_NEAR(got.x, c.cursor.x, 1e-6);
    EXPECT_NEAR(got.y, c.cursor.y, 1e-6);
    EXPECT_EQ(got.kind, c.cursor.kind);
    EXPECT_NEAR(got.alpha, c.cursor.alpha, 1e-6);
    const ViewSample v = sample_view(plan, c.t);
    EXPECT_NEAR(v.zoom, c.view.zoom, 1e-6);
    EXPECT_NEAR(v.cx, c.view.cx, 1e-6);
    EXPECT_NEAR(v.cy, c.view.cy, 1e-6);
    EXPECT_NEAR(sample_camera_side(plan, c.t), c.side, 1e-6);
  }
}

TEST(MotionPlanTest, EmptyPlanSamplesNeutralValues) {
  const MotionPlan plan;
  EXPECT_EQ(sample_cursor_track(plan, 1.0), (SampledCursor{0.5f, 0.5f, CursorKind::Arrow, 0.0f}));
  EXPECT_EQ(sample_view(plan, 1.0), (ViewSample{1.0f, 0.5f, 0.5f}));
  EXPECT_EQ(sample_camera_side(plan, 1.0), 0.0f);
  EXPECT_EQ(sample_camera_shown(plan, 1.0), 1.0f);
}

}  // namespace
}  // namespace vorlami
