// The preview panel's arithmetic: the picture's fit, the zoom box and its corner drag, the hidden area's
// drags, and the transport's texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "i18n/language.hpp"
#include "ui/editor/export_dialog.hpp"
#include "ui/editor/preview_panel.hpp"

namespace vorlami {
namespace {

TEST(PreviewPanel, PictureFitsTheOutputAspectCentred) {
  struct Case {
    UiRect area;
    float aspect;
    UiRect want;
  };
  const Case cases[] = {
      {{0, 0, 1600, 900}, 16.0f / 9.0f, {0, 0, 1600, 900}},
      {{0, 0, 1000, 900}, 16.0f / 9.0f, {0, 168.75f, 1000, 731.25f}},  // wider than the area: width-bound
      {{0, 0, 1000, 900}, 0.5625f, {246.875f, 0, 753.125f, 900}},      // taller: height-bound
      {{100, 50, 300, 250}, 1.0f, {100, 50, 300, 250}},
  };
  for (const Case& c : cases) {
    const UiRect r = fit_picture(c.area, c.aspect);
    EXPECT_NEAR(r.min_x, c.want.min_x, 1e-3);
    EXPECT_NEAR(r.min_y, c.want.min_y, 1e-3);
    EXPECT_NEAR(r.max_x, c.want.max_x, 1e-3);
    EXPECT_NEAR(r.max_y, c.want.max_y, 1e-3);
  }
  const UiRect area = picture_area({0, 48, 876, 500});
  EXPECT_EQ(area.min_x, 36);
  EXPECT_EQ(area.min_y, 74);
  EXPECT_EQ(area.max_x, 840);
  EXPECT_EQ(area.max_y, 448);
}

TEST(PreviewPanel, EachOutputAspectHasItsRatioAndLabel) {
  struct Case {
    Aspect aspect;
    float ratio;
    const char* label;
  };
  const Case cases[] = {
      {Aspect::Wide, 16.0f / 9.0f, "16:9"},
      {Aspect::Vertical, 0.5625f, "9:16"},
      {Aspect::Square, 1.0f, "1:1"},
      {Aspect::Portrait, 0.8f, "4:5"},
      {static_cast<Aspect>(7), 16.0f / 9.0f, "16:9"},  // a value no aspect has reads as 16:9
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(output_aspect(c.aspect), c.ratio) << c.label;
    EXPECT_EQ(aspect_label(c.aspect), c.label);
  }
}

TEST(PreviewPanel, ANewEditorHasNoPictureOrTourTargetYet) {
  // Empty rectangles hold no point, not even the origin that a zero rectangle would hold.
  const auto state = std::make_unique<EditorState>();
  EXPECT_FALSE(state->preview_rect.contains({0, 0}));
  for (const UiRect& target : state->tour_targets) EXPECT_FALSE(target.contains({0, 0}));
  EXPECT_TRUE(UiRect{}.contains({0, 0}));
}

TEST(PreviewPanel, FillFactorOfARecordingInANarrowerOutput) {
  EXPECT_NEAR(zoom_fill_factor(16.0f / 9.0f, 0.5625f), std::sqrt(1.7777778f / 0.5625f), 1e-4);
  EXPECT_NEAR(zoom_fill_factor(16.0f / 9.0f, 0.5625f), 1.78f, 0.01);
  EXPECT_EQ(zoom_fill_factor(16.0f / 9.0f, 16.0f / 9.0f), 1.0f);
  EXPECT_EQ(zoom_fill_factor(10.0f, 0.5625f), 2.4f);  // capped
  Recording r;
  r.capture_w = 1920;
  r.capture_h = 1080;
  EXPECT_NEAR(source_aspect(r), 1.7777778f, 1e-5);
  r.crop = CropRect{0, 0, 1000, 1000};
  EXPECT_EQ(source_aspect(r), 1.0f);
  r.crop = CropRect{0, 0, 0, 0};
  EXPECT_EQ(source_aspect(r), 1.0f);  // sides raised to 2
}

TEST(PreviewPanel, ZoomBoxAndCornerLevel) {
  ZoomSegment z;
  z.level = 2;
  z.focus = {0.5f, 0.5f};
  const FrameMapping whole = frame_mapping({0, 0, 1, 1});
  ZoomBox box = zoom_box(z, 1, whole);
  EXPECT_FLOAT_EQ(box.half, 0.25f);
  EXPECT_FLOAT_EQ(box.centre[0], 0.5f);
  // A focus at the edge keeps the box inside the frame.
  z.focus = {0.0f, 1.0f};
  box = zoom_box(z, 1, whole);
  EXPECT_FLOAT_EQ(box.centre[0], 0.25f);
  EXPECT_FLOAT_EQ(box.centre[1], 0.75f);
  // A 16:9 recording in a 9:16 output: at level 1 the box spans 1 / 1.78 of the frame.
  z.level = 1;
  const float fill = zoom_fill_factor(16.0f / 9.0f, 0.5625f);
  EXPECT_NEAR(2 * zoom_box(z, fill, whole).half, 1 / 1.7777778f * 1.7777778f / fill / 1.0f, 1e-3);
  EXPECT_NEAR(2 * zoom_box(z, fill, whole).half, 0.5625f, 1e-3);

  // Corner drags: near the centre the level is capped at 5, at the edge it is 1.1.
  EXPECT_FLOAT_EQ(zoom_level_from_corner({0.52f, 0.5f}, {0.5f, 0.5f}, 1), 5.0f);
  EXPECT_FLOAT_EQ(zoom_level_from_corner({0.55f, 0.45f}, {0.5f, 0.5f}, 4), 0.5f / 0.08f / 4);
  EXPECT_FLOAT_EQ(zoom_level_from_corner({1.0f, 0.5f}, {0.5f, 0.5f}, 1), 1.1f);
  EXPECT_FLOAT_EQ(zoom_level_from_corner({0.75f, 0.5f}, {0.5f, 0.5f}, 1), 2.0f);

  // The focus follows the frame's place in the output and stays within the frame.
  const FrameMapping inset = frame_mapping({0.1f, 0.2f, 0.8f, 0.6f});
  const auto focus = focus_from_output({0.5f, 0.5f}, inset);
  EXPECT_FLOAT_EQ(focus[0], 0.5f);
  EXPECT_FLOAT_EQ(focus[1], 0.5f);
  const auto outside = focus_from_output({0.0f, 0.95f}, inset);
  EXPECT_FLOAT_EQ(outside[0], 0.0f);
  EXPECT_FLOAT_EQ(outside[1], 1.0f);
}

TEST(PreviewPanel, MaskDrags) {
  const std::array<float, 4> r{0.2f, 0.2f, 0.4f, 0.3f};
  struct Case {
    std::uint8_t mode;
    std::array<float, 2> p, q;
    std::array<float, 4> want;
  };
  const Case cases[] = {
      // Drawing from right to left gives the rectangle drawn from left to right.
      {5, {0.7f, 0.6f}, {0.3f, 0.1f}, {0.3f, 0.1f, 0.4f, 0.5f}},
      {5, {0.3f, 0.1f}, {0.7f, 0.6f}, {0.3f, 0.1f, 0.4f, 0.5f}},
      // A very short draw gives 0.01 on each side.
      {5, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f, 0.01f, 0.01f}},
      // Moving against the frame's edge stops there without shrinking.
      {0, {0.5f, 0.5f}, {1.5f, -0.5f}, {0.6f, 0.0f, 0.4f, 0.3f}},
      {0, {0.5f, 0.5f}, {0.6f, 0.55f}, {0.3f, 0.25f, 0.4f, 0.3f}},
      // Corners; crossing corners swap sides.
      {1, {0.2f, 0.2f}, {0.1f, 0.1f}, {0.1f, 0.1f, 0.5f, 0.4f}},
      {4, {0.6f, 0.5f}, {0.9f, 2.0f}, {0.2f, 0.2f, 0.7f, 0.8f}},
      {2, {0.6f, 0.2f}, {0.1f, 0.3f}, {0.1f, 0.3f, 0.1f, 0.2f}},
      {3, {0.2f, 0.5f}, {0.0f, 0.9f}, {0.0f, 0.2f, 0.6f, 0.7f}},
  };
  for (const Case& c : cases) {
    const auto got = mask_drag_rect(c.mode, r, c.p, c.q);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5) << int{c.mode} << " " << i;
  }
  // A hand-edited area wider than the frame does not move sideways (and no clamp with low above high).
  const auto wide = mask_drag_rect(0, {-0.2f, 0.1f, 1.5f, 0.2f}, {0.5f, 0.5f}, {0.7f, 0.6f});
  EXPECT_NEAR(wide[0], -0.2f, 1e-6);
  EXPECT_NEAR(wide[1], 0.2f, 1e-6);
}

TEST(PreviewPanel, MaskPressModes) {
  const ImVec2 a(100, 100), b(300, 200);
  EXPECT_EQ(mask_press_mode(ImVec2(105, 104), a, b), 1);
  EXPECT_EQ(mask_press_mode(ImVec2(295, 95), a, b), 2);
  EXPECT_EQ(mask_press_mode(ImVec2(100, 210), a, b), 3);
  EXPECT_EQ(mask_press_mode(ImVec2(305, 205), a, b), 4);
  EXPECT_EQ(mask_press_mode(ImVec2(200, 150), a, b), 0);
  EXPECT_EQ(mask_press_mode(ImVec2(50, 150), a, b), 5);
}

TEST(PreviewPanel, TransportTexts) {
  set_ui_language(2);
  EXPECT_EQ(transport_time(67.5), "01:07.50");
  EXPECT_EQ(transport_time(0), "00:00.00");
  EXPECT_EQ(transport_time(-3), "00:00.00");
  Project p;
  p.aspect = Aspect::Wide;
  p.export_ = ExportSettings{ExportFormat::Mp4, 1080, 60};
  EXPECT_EQ(output_size_text(p), "1920 × 1080 · 60 fps");
  p.aspect = Aspect::Portrait;
  p.export_ = ExportSettings{ExportFormat::Gif, 1080, 30};
  EXPECT_EQ(output_size_text(p), "720 × 900 · 30 fps");
  set_ui_language(1);
  EXPECT_EQ(output_size_text(p), "720 × 900 · 30 ips");
  set_ui_language(2);
}

}  // namespace
}  // namespace vorlami

#include "ui/timeline/timeline_ui.hpp"

namespace vorlami {
namespace {

TEST(TimelineFilmstrip, ACellShowsTheLastThumbnailAtOrBeforeItsTime) {
  const auto id = [](int n) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(n)); };
  const std::vector<std::pair<double, ImTextureID>> thumbs{{1.0, id(1)}, {2.0, id(2)}, {4.0, id(3)}};
  EXPECT_EQ(thumbnail_for(thumbs, 0.5), 0u);  // before the first: the first
  EXPECT_EQ(thumbnail_for(thumbs, 1.0), 0u);
  EXPECT_EQ(thumbnail_for(thumbs, 3.9), 1u);
  EXPECT_EQ(thumbnail_for(thumbs, 4.0), 2u);
  EXPECT_EQ(thumbnail_for(thumbs, 100), 2u);
}

}  // namespace
}  // namespace vorlami
