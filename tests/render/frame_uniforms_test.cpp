// Frame uniforms: the numbers of layout, zoom, cursor, ripple, masks, camera, logo and motion blur.

#include "render/frame_uniforms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "project/look.hpp"

namespace vorlami {
namespace {

constexpr float eps = 1e-3f;

void expect_vec(const Vec4& got, const Vec4& want, float tol = eps) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// A 10 s plan with the same values at every step.
MotionPlan steady_plan(ViewSample view = {}, std::array<float, 2> cursor = {0.5f, 0.5f}, float alpha = 1.0f,
                       CursorKind kind = CursorKind::Arrow) {
  const std::size_t n = 1202;
  MotionPlan plan;
  plan.view.assign(n, view);
  plan.cursor_pos.assign(n, cursor);
  plan.cursor_kind.assign(n, kind);
  plan.cursor_alpha.assign(n, alpha);
  return plan;
}

class FrameUniformsTest : public ::testing::Test {
 protected:
  FrameUniformsTest() {
    recording.capture_w = 2880;
    recording.capture_h = 1800;
    recording.duration = 10.0;
    project.style.background = BackgroundColor{{10, 20, 30}};
    project.style.padding = 0.08f;
    project.effects.motion_blur = 0.0f;
  }

  FrameInputs inputs() const {
    return FrameInputs{.camera_size = camera, .recording = recording, .project = project, .plan = plan};
  }

  CompositorUniforms at(double t, std::uint32_t w = 1920, std::uint32_t h = 1080) const {
    return frame_uniforms(inputs(), w, h, t);
  }

  LayoutFrame layout(CameraLayout l, double t = 1.0, std::uint32_t w = 1920, std::uint32_t h = 1080) const {
    return layout_frame(l, inputs(), w, h, t);
  }

  Recording recording;
  Project project;
  MotionPlan plan = steady_plan();
  std::array<std::uint32_t, 2> camera{0, 0};
};

Vec4 uv(const std::array<float, 4>& px, float w = 1920, float h = 1080) {
  return {px[0] / w, px[1] / h, px[2] / w, px[3] / h};
}

// ---------------------------------------------------------------------------------------------------------
// Layout.

TEST_F(FrameUniformsTest, WindowIsFittedIntoThePaddedArea) {
  const CompositorUniforms u = at(1.0);
  expect_vec(u.out_size, {1920, 1080, 0, 0});
  // pad 86.4, area 1747.2 x 907.2; aspect 1.6 < 1.926, so the window fills the height.
  expect_vec(u.srect, uv({234.24f, 86.4f, 1451.52f, 907.2f}));
  expect_vec(u.crect, u.srect);
  expect_vec(u.chrome, {0, 0, 0, 0});
  expect_vec(u.scrop, {0, 0, 1, 1});

  // A crop decides the picture's shape: a square.
  recording.crop = CropRect{100, 100, 1000, 1000};
  expect_vec(at(1.0).srect, uv({506.4f, 86.4f, 907.2f, 907.2f}));
}

TEST_F(FrameUniformsTest, WindowLookScalesWithTheOutputsShorterSide) {
  project.style.radius = 14.0f;
  project.style.inset = true;
  project.style.shadow = 0.6f;
  expect_vec(at(1.0).sparams, {14, 1, 5, 0.28f});
  expect_vec(at(1.0).shadow, {9.6f, 49.2f, 0.42f, 0});
  // 1280 x 720: scale 2/3.
  expect_vec(at(1.0, 1280, 720).sparams, {14 * 2 / 3.0f, 1, 5 * 2 / 3.0f, 0.28f});
  expect_vec(at(1.0, 1280, 720).shadow, {6.4f, 32.8f, 0.42f, 0});
  project.style.inset = false;
  project.style.shadow = 0.0f;
  EXPECT_EQ(at(1.0).sparams[2], 0.0f);
  expect_vec(at(1.0).shadow, {0, 18, 0, 0});
}

TEST_F(FrameUniformsTest, BackgroundVariants) {
  struct Case {
    const char* name;
    Background background;
    float picture_aspect;
    Vec4 bg0, bg1, bgp;
  };
  const auto& nuit = builtin_gradients[8];
  const auto& dune = builtin_gradients[1];
  auto c = [](const Color& k) { return Vec4{k[0] / 255.0f, k[1] / 255.0f, k[2] / 255.0f, 1}; };
  const Case cases[] = {
      {"gradient 12 draws as row 8",
       BackgroundGradient{12},
       0,
       c(nuit.stops[0]),
       c(nuit.stops[1]),
       {1, 0, 1, 0}},
      {"gradient 1 at 135 degrees",
       BackgroundGradient{1},
       0,
       c(dune.stops[0]),
       c(dune.stops[1]),
       {0, 2.3561945f, 1, 0}},
      {"colour", BackgroundColor{{255, 0, 51}}, 0, {1, 0, 0.2f, 1}, {0, 0, 0, 0}, {2, 0, 1, 0}},
      {"picture loaded", BackgroundImage{"/x.png"}, 1.5f, c({20, 21, 24}), {0, 0, 0, 0}, {3, 0, 1.5f, 0}},
      {"wallpaper not loaded yet", BackgroundWallpaper{2}, 0, c({20, 21, 24}), {0, 0, 0, 0}, {2, 0, 0, 0}},
      {"custom radial",
       BackgroundCustom{{{{1, 2, 3}, {40, 50, 60}, {7, 8, 9}}}, 90.0f, true},
       0,
       c({1, 2, 3}),
       c({40, 50, 60}),
       {1, 1.5707963f, 1, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    project.style.background = k.background;
    FrameInputs in = inputs();
    in.background_aspect = k.picture_aspect;
    const CompositorUniforms u = frame_uniforms(in, 1920, 1080, 1.0);
    expect_vec(u.bg0, k.bg0, 1e-6f);
    expect_vec(u.bg1, k.bg1, 1e-6f);
    expect_vec(u.bgp, k.bgp, 1e-6f);
  }
}

TEST_F(FrameUniformsTest, WithoutACameraFrameEveryLayoutIsScreenOnly) {
  project.camera.layout = CameraLayout::Split;
  const LayoutFrame screen_only = layout(CameraLayout::ScreenOnly);
  for (CameraLayout l : {CameraLayout::Overlay, CameraLayout::CameraOnly, CameraLayout::Split}) {
    EXPECT_EQ(layout(l), screen_only);
  }
  const CompositorUniforms u = at(1.0);
  expect_vec(u.camp, {0, 0, 0, 0});
  expect_vec(u.camrect, {0, 0, 0, 0});
  camera = {1, 1};  // a width of 1 counts as none
  EXPECT_EQ(layout(CameraLayout::Split), screen_only);
}

TEST_F(FrameUniformsTest, CameraBubbleSitsInItsCornerWithItsShapeAndFillingCrop) {
  camera = {1280, 720};
  project.style.padding = 0.07f;
  // s = 259.2, pad = 75.6, margin g = 41.58.
  const float s = 259.2f;
  const float g = 41.58f;
  struct Case {
    Corner corner;
    CameraShape shape;
    float x, y, radius;
  };
  const Case cases[] = {
      {Corner::BottomRight, CameraShape::Circle, 1920 - s - g, 1080 - s - g, 129.6f},
      {Corner::TopLeft, CameraShape::Rounded, g, g, 51.84f},
      {Corner::TopRight, CameraShape::Square, 1920 - s - g, g, 8.0f},
      {Corner::BottomLeft, CameraShape::Square, g, 1080 - s - g, 8.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.corner));
    project.camera.corner = c.corner;
    project.camera.shape = c.shape;
    const CompositorUniforms u = at(1.0);
    expect_vec(u.camrect, uv({c.x, c.y, s, s}));
    expect_vec(u.camp, {c.radius, 1, 1.5f, 28}, 0.01f);
    // A 16:9 camera filling a square keeps its middle 9/16, mirrored by default.
    expect_vec(u.camcrop, {0.78125f, 0, -0.5625f, 1}, 1e-5f);
  }
  project.camera.mirror = false;
  expect_vec(at(1.0).camcrop, {0.21875f, 0, 0.5625f, 1}, 1e-5f);
  // A portrait camera keeps its middle rows.
  camera = {720, 1280};
  expect_vec(at(1.0).camcrop, {0, 0.21875f, 1, 0.5625f}, 1e-5f);
  // On a small output the border width does not fall below 0.75 px.
  EXPECT_NEAR(at(1.0, 320, 180).camp[2], 0.75f, 1e-6f);
}

TEST_F(FrameUniformsTest, CameraBubbleSlidesSidewaysAndHidesAsThePlanSays) {
  camera = {1280, 720};
  project.style.padding = 0.07f;
  project.camera.corner = Corner::BottomRight;
  const float home = 1920 - 259.2f - 41.58f;
  const float opposite = 41.58f;
  struct Case {
    float side;
    float x;
  };
  for (const Case c : {Case{0, home}, Case{1, opposite}, Case{0.5f, (home + opposite) / 2},
                       Case{0.25f, home + 0.15625f * (opposite - home)}, Case{7, opposite}}) {
    plan.camera_side.assign(1202, c.side);
    const CompositorUniforms u = at(1.0);
    EXPECT_NEAR(u.camrect[0] * 1920, c.x, 0.01f) << c.side;
    EXPECT_NEAR(u.camrect[1] * 1080, 1080 - 259.2f - 41.58f, 0.01f);
  }
  plan.camera_shown.assign(1202, 0.25f);
  EXPECT_FLOAT_EQ(at(1.0).camp[1], 0.25f);
  plan.camera_shown.assign(1202, 0.0f);
  expect_vec(at(1.0).camp, {0, 0, 0, 0});
}

TEST_F(FrameUniformsTest, LayoutTable) {
  camera = {1280, 720};
  project.style.padding = 0.07f;
  project.style.radius = 14.0f;
  const float pad = 75.6f;

  const LayoutFrame overlay = layout(CameraLayout::Overlay);
  EXPECT_FLOAT_EQ(overlay.zoom_share, 1.0f);
  EXPECT_FLOAT_EQ(overlay.screen_opacity, 1.0f);

  const LayoutFrame screen_only = layout(CameraLayout::ScreenOnly);
  EXPECT_EQ(screen_only.window, overlay.window);
  EXPECT_NEAR(screen_only.camera[0], overlay.camera[0] + 259.2f / 4, 0.01f);
  EXPECT_NEAR(screen_only.camera[2], 259.2f / 2, 0.01f);
  EXPECT_FLOAT_EQ(screen_only.camera_opacity, 0.0f);
  EXPECT_NEAR(screen_only.camera_radius, 129.6f / 2, 0.01f);

  const LayoutFrame camera_only = layout(CameraLayout::CameraOnly);
  EXPECT_NEAR(camera_only.window[2], 0.9f * overlay.window[2], 0.01f);
  EXPECT_NEAR(camera_only.window[0], overlay.window[0] + 0.05f * overlay.window[2], 0.01f);
  EXPECT_EQ(camera_only.camera, (std::array<float, 4>{0, 0, 1920, 1080}));
  EXPECT_FLOAT_EQ(camera_only.screen_opacity, 0.0f);
  EXPECT_FLOAT_EQ(camera_only.zoom_share, 0.0f);

  // Split on a landscape output: the camera beside the window, with its top and height.
  const LayoutFrame split = layout(CameraLayout::Split);
  const float q = std::max(0.6f * pad, 0.02f * 1080) / 2;
  EXPECT_NEAR(split.window[0] + split.window[2], 0.64f * 1920 - q, 0.01f);  // fills the panel's width
  EXPECT_NEAR(split.camera[0], 0.64f * 1920 + q, 0.01f);
  EXPECT_NEAR(split.camera[2], 1920 - 0.64f * 1920 - q - pad, 0.01f);
  EXPECT_FLOAT_EQ(split.camera[1], split.window[1]);
  EXPECT_FLOAT_EQ(split.camera[3], split.window[3]);
  EXPECT_FLOAT_EQ(split.camera_radius, 14.0f);
  EXPECT_FLOAT_EQ(split.camera_shadow, 30.0f);
  EXPECT_FLOAT_EQ(split.zoom_share, 0.0f);

  // Split on a portrait output stacks the screen above the camera, with the window's left edge and width.
  const LayoutFrame tall = layout(CameraLayout::Split, 1.0, 1080, 1920);
  EXPECT_NEAR(tall.camera[1], 0.56f * 1920 + q, 0.01f);
  EXPECT_LE(tall.window[1] + tall.window[3], tall.camera[1]);
  EXPECT_FLOAT_EQ(tall.camera[0], tall.window[0]);
  EXPECT_FLOAT_EQ(tall.camera[2], tall.window[2]);
  EXPECT_NEAR(tall.camera[3], 1920 - 0.56f * 1920 - q - pad, 0.01f);
}

TEST_F(FrameUniformsTest, LayoutChangesEaseOutOverAFractionOfASecond) {
  camera = {1280, 720};
  project.layouts = {LayoutSegment{1, 2.0, 5.0, CameraLayout::CameraOnly}};
  const LayoutFrame overlay = layout(CameraLayout::Overlay);
  const LayoutFrame camera_only = layout(CameraLayout::CameraOnly);
  auto expect_blend = [&](double t, const LayoutFrame& from, const LayoutFrame& to, float e) {
    SCOPED_TRACE(t);
    const CompositorUniforms u = at(t);
    std::array<float, 4> window{};
    for (int i = 0; i < 4; ++i) window[i] = from.window[i] + e * (to.window[i] - from.window[i]);
    expect_vec(u.srect, uv(window));
    EXPECT_NEAR(u.sparams[1], from.screen_opacity + e * (to.screen_opacity - from.screen_opacity), 1e-5f);
  };
  expect_blend(1.9, overlay, overlay, 0);
  expect_blend(2.0, overlay, camera_only, 0);  // at the start: still the earlier picture
  expect_blend(2.225, overlay, camera_only, 0.875f);
  expect_blend(2.46, camera_only, camera_only, 0);  // 0.46 s on: settled
  expect_blend(5.1, camera_only, overlay, static_cast<float>(1 - std::pow(1 - 0.1 / 0.45, 3)));

  // With two boundaries in the last 0.45 s, the later one counts.
  project.layouts = {LayoutSegment{1, 2.0, 2.2, CameraLayout::CameraOnly}};
  expect_blend(2.3, camera_only, overlay, static_cast<float>(1 - std::pow(1 - 0.1 / 0.45, 3)));

  // A boundary between two stretches of the same layout changes nothing.
  project.layouts = {LayoutSegment{1, 2.0, 5.0, CameraLayout::Overlay}};
  expect_blend(2.1, overlay, overlay, 0);
}

// ---------------------------------------------------------------------------------------------------------
// View, masks and motion blur.

TEST_F(FrameUniformsTest, ViewFollowsThePlanInsideTheContentAndNeverLeavesTheOutput) {
  struct Case {
    const char* name;
    ViewSample view;
    bool unzoomed;
    Vec4 want;
  };
  // Content (234.24, 86.4, 1451.52, 907.2).
  const Case cases[] = {
      {"zoom 2 at (0.3, 0.4)",
       {2, 0.3f, 0.4f},
       false,
       {2, (234.24f + 1451.52f * 0.3f) / 1920, (86.4f + 907.2f * 0.4f) / 1080, 0}},
      {"near the corner the centre is held back", {2, 0.0f, 1.0f}, false, {2, 0.25f, 0.75f, 0}},
      {"unzoomed", {2, 0.3f, 0.4f}, true, {1, 0.5f, 0.5f, 0}},
      {"a zoom below 1 centres the view", {0.5f, 0.1f, 0.9f}, false, {0.5f, 0.5f, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan = steady_plan(c.view);
    FrameInputs in = inputs();
    in.unzoomed = c.unzoomed;
    expect_vec(frame_uniforms(in, 1920, 1080, 1.0).view, c.want, 1e-5f);
  }
  // An empty plan is the whole picture.
  plan = MotionPlan{};
  expect_vec(at(1.0).view, {1, (234.24f + 1451.52f * 0.5f) / 1920, 0.5f, 0}, 1e-5f);
}

TEST_F(FrameUniformsTest, ZoomShareOfTheLayoutScalesThePlansZoom) {
  camera = {1280, 720};
  plan = steady_plan({3, 0.5f, 0.5f});
  project.camera.layout = CameraLayout::Split;
  EXPECT_FLOAT_EQ(at(1.0).view[0], 1.0f);
  // Half-way through the ease from Split to Overlay: e = 0.875 of the zoom share.
  project.camera.layout = CameraLayout::Overlay;
  project.layouts = {LayoutSegment{1, 0.0, 2.0, CameraLayout::Split}};
  EXPECT_NEAR(at(2.225).view[0], 1 + 2 * 0.875f, 1e-5f);
}

TEST_F(FrameUniformsTest, OnlyTheFirstFourActiveMasksAreDrawn) {
  project.masks = {
      BlurMask{1, 0.0, 5.0, {0.1f, 0.1f, 0.1f, 0.1f}, MaskMode::Blur},
      BlurMask{2, 3.0, 4.0, {0.9f, 0.9f, 0.1f, 0.1f}, MaskMode::Pixelate},  // not yet
      BlurMask{3, 0.0, 5.0, {0.2f, 0.2f, 0.1f, 0.1f}, MaskMode::Pixelate},
      BlurMask{4, 1.0, 2.0, {0.3f, 0.3f, 0.1f, 0.1f}, MaskMode::Blur},  // starts exactly now
      BlurMask{5, 0.0, 5.0, {0.4f, 0.4f, 0.1f, 0.1f}, MaskMode::Pixelate},
      BlurMask{6, 0.0, 5.0, {0.5f, 0.5f, 0.1f, 0.1f}, MaskMode::Blur},  // the fifth active one
  };
  CompositorUniforms u = at(1.0);
  expect_vec(u.mask0, {0.1f, 0.1f, 0.1f, 0.1f});
  expect_vec(u.mask1, {0.2f, 0.2f, 0.1f, 0.1f});
  expect_vec(u.mask2, {0.3f, 0.3f, 0.1f, 0.1f});
  expect_vec(u.mask3, {0.4f, 0.4f, 0.1f, 0.1f});
  expect_vec(u.maskp, {1, 2, 1, 2});
  // A mask ends before its end time.
  u = at(2.0);
  expect_vec(u.mask2, {0.4f, 0.4f, 0.1f, 0.1f});
  expect_vec(u.mask3, {0.5f, 0.5f, 0.1f, 0.1f});
  expect_vec(u.maskp, {1, 2, 2, 1});
  project.masks.clear();
  expect_vec(at(1.0).maskp, {0, 0, 0, 0});
}

// A plan whose view pans across the whole picture in 10 s at zoom 2.
MotionPlan panning_plan() {
  MotionPlan plan = steady_plan();
  for (std::size_t i = 0; i < plan.view.size(); ++i) {
    plan.view[i] = {2.0f, static_cast<float>(i) / 1201.0f, 0.5f};
  }
  return plan;
}

TEST_F(FrameUniformsTest, ViewMotionBlurTakesTheViewAMomentEarlierWhenItMoves) {
  project.effects.motion_blur = 0.5f;
  expect_vec(at(5.0).vprev, {0, 0, 0, 0});  // a still view

  plan = panning_plan();
  const CompositorUniforms u = at(5.0);
  const Vec4 earlier = at(5.0 - 0.0165).view;
  expect_vec(u.vprev, {earlier[0], earlier[1], earlier[2], 1}, 1e-6f);
  EXPECT_LT(u.vprev[1], u.view[1]);

  // An amount above 1 counts as 1: 33 ms earlier.
  project.effects.motion_blur = 3.0f;
  EXPECT_NEAR(at(5.0).vprev[1], at(5.0 - 0.033).view[1], 1e-6f);

  project.effects.motion_blur = 0.01f;
  expect_vec(at(5.0).vprev, {0, 0, 0, 0});
  project.effects.motion_blur = 0.5f;
  FrameInputs in = inputs();
  in.unzoomed = true;
  expect_vec(frame_uniforms(in, 1920, 1080, 5.0).vprev, {0, 0, 0, 0});
}

// ---------------------------------------------------------------------------------------------------------
// Cursor, press pulse, ripple and trail.

TEST_F(FrameUniformsTest, CursorSitsInTheContentWithItsSizeCellAndHotSpot) {
  plan = steady_plan({}, {0.25f, 0.75f}, 0.8f);
  project.cursor.size = 1.5f;
  CompositorUniforms u = at(1.0);
  const float size = 0.046f * 907.2f * 1.5f;
  expect_vec(u.cursor, {(234.24f + 1451.52f * 0.25f) / 1920, (86.4f + 907.2f * 0.75f) / 1080, size, 0.8f});
  expect_vec(u.catlas, {0, 0, 1 / 12.0f, 1});
  expect_vec(u.chot, {0.25f, 0.125f, 0, 0});

  struct Case {
    CursorTheme theme;
    CursorKind kind;
    int cell;
    float hot_x, hot_y;
  };
  const Case cases[] = {{CursorTheme::Mac, CursorKind::IBeam, 1, 0.5f, 0.5f},
                        {CursorTheme::Light, CursorKind::Hand, 5, 0.46875f, 0.125f},
                        {CursorTheme::Dot, CursorKind::Hand, 6, 0.5f, 0.5f},
                        {CursorTheme::Halo, CursorKind::IBeam, 9, 0.5f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    plan = steady_plan({}, {0.5f, 0.5f}, 1.0f, c.kind);
    project.cursor.theme = c.theme;
    u = at(1.0);
    expect_vec(u.catlas, {static_cast<float>(c.cell) / 12.0f, 0, 1 / 12.0f, 1}, 1e-6f);
    expect_vec(u.chot, {c.hot_x, c.hot_y, 0, 0}, 1e-6f);
  }
}

TEST_F(FrameUniformsTest, CursorIsLeftOutWhenHiddenInvisibleOrOffScreen) {
  project.cursor.show = false;
  expect_vec(at(1.0).cursor, {0, 0, 0, 0});
  project.cursor.show = true;
  plan = steady_plan({}, {0.5f, 0.5f}, 0.0f);
  expect_vec(at(1.0).cursor, {0, 0, 0, 0});
  plan = MotionPlan{};
  expect_vec(at(1.0).cursor, {0, 0, 0, 0});
  // Camera only: the screen is not shown, nor the cursor.
  plan = steady_plan();
  camera = {1280, 720};
  project.camera.layout = CameraLayout::CameraOnly;
  expect_vec(at(1.0).cursor, {0, 0, 0, 0});
}

TEST_F(FrameUniformsTest, ClicksPulseTheCursorAndRaiseARipple) {
  plan.clicks = {Click{0.5, 0.1f, 0.2f, false}, Click{2.0, 0.6f, 0.4f, false}, Click{9.0, 0.0f, 0.0f, false}};
  const float size = 0.046f * 907.2f * 1.5f;
  struct Case {
    double t;
    float size_factor;
    float ripple_radius;   // in cursor sizes, 0 for none
    float ripple_opacity;  // 0 for none
  };
  const Case cases[] = {
      {2.0, 1.0f, 0.18f, 0.5f},         // the moment of the click
      {2.11, 0.84f, 0.0f, 0.0f},        // smallest at 0.11 s (ripple checked below)
      {2.3, 1.0f, 0.85956f, 0.22727f},  // 0.18 + 0.75 x 0.906; 0.5 x (1 - 0.3 / 0.55)
      {2.6, 1.0f, 0.0f, 0.0f},          // the ripple is over
      {1.1, 1.0f, 0.0f, 0.0f},          // 0.6 s after the first click
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const CompositorUniforms u = at(c.t);
    EXPECT_NEAR(u.cursor[2], size * c.size_factor, 0.01f);
    if (c.ripple_opacity > 0) {
      EXPECT_NEAR(u.ripple[0], (234.24f + 1451.52f * 0.6f) / 1920, 1e-5f);
      EXPECT_NEAR(u.ripple[1], (86.4f + 907.2f * 0.4f) / 1080, 1e-5f);
      EXPECT_NEAR(u.ripple[2], c.ripple_radius * u.cursor[2], 0.01f);
      EXPECT_NEAR(u.ripple[3], c.ripple_opacity, 1e-4f);
    } else if (c.t != 2.11) {
      expect_vec(u.ripple, {0, 0, 0, 0});
    }
  }
  // Without the effect, no ripple; the pulse stays.
  project.cursor.click_effect = ClickEffect::None;
  const CompositorUniforms u = at(2.11);
  expect_vec(u.ripple, {0, 0, 0, 0});
  EXPECT_NEAR(u.cursor[2], size * 0.84f, 0.01f);
}

TEST_F(FrameUniformsTest, CursorTrailFollowsAMovingCursorWithMotionBlur) {
  project.effects.motion_blur = 0.5f;
  MotionPlan moving = steady_plan();
  for (std::size_t i = 0; i < moving.cursor_pos.size(); ++i) {
    moving.cursor_pos[i] = {static_cast<float>(i) / 1201.0f, 0.5f};  // the width in 10 s
  }
  plan = moving;
  const CompositorUniforms u = at(5.0);
  // 22.5 ms earlier: x lower by 0.00225 of 1451.52 px (3.3 px).
  const float earlier_x = (234.24f + 1451.52f * (5.0f - 0.0225f) * 120 / 1201.0f) / 1920;
  expect_vec(u.cprev, {earlier_x, u.cursor[1], 1, 0}, 1e-5f);
  // A slower cursor moves less than 3 px: no trail.
  for (std::size_t i = 0; i < moving.cursor_pos.size(); ++i) moving.cursor_pos[i][0] /= 2;
  plan = moving;
  expect_vec(at(5.0).cprev, {0, 0, 0, 0});
  project.effects.motion_blur = 0.0f;
  plan = steady_plan();
  expect_vec(at(5.0).cprev, {0, 0, 0, 0});
}

// ---------------------------------------------------------------------------------------------------------
// Logo.

TEST_F(FrameUniformsTest, LogoSitsInItsCornerWhenLoaded) {
  project.style.padding = 0.07f;
  project.style.overlay = Overlay{"/logo.png", Corner::TopRight, 0.12f, 0.8f};
  FrameInputs in = inputs();
  in.logo_aspect = 2.0f;
  expect_vec(frame_uniforms(in, 1920, 1080, 1.0).ovp, {0, 0, 0, 0});  // not loaded
  in.logo_loaded = true;
  // lw 230.4, lh 115.2, margin max(37.8, 32.4).
  CompositorUniforms u = frame_uniforms(in, 1920, 1080, 1.0);
  expect_vec(u.ovrect, uv({1920 - 230.4f - 37.8f, 37.8f, 230.4f, 115.2f}));
  expect_vec(u.ovp, {0.8f, 0, 0, 0});

  project.style.overlay = Overlay{"/logo.png", Corner::BottomLeft, 0.9f, 1.5f};  // size and opacity limited
  in.logo_aspect = 0.0f;                                                         // aspect at least 0.05
  u = frame_uniforms(in, 1920, 1080, 1.0);
  expect_vec(u.ovrect, uv({37.8f, 1080 - 1152 / 0.05f - 37.8f, 1152, 1152 / 0.05f}), 0.01f);
  expect_vec(u.ovp, {1, 0, 0, 0});
}

TEST_F(FrameUniformsTest, OverlayMembersAreLeftAtZero) {
  const CompositorUniforms u = at(1.0);
  expect_vec(u.keysrect, {0, 0, 0, 0});
  expect_vec(u.caprect, {0, 0, 0, 0});
  expect_vec(u.txtp, {0, 0, 0, 0});
}

}  // namespace
}  // namespace vorlami
