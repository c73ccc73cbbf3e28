// The widget gallery in a real GLFW window on a private Xvfb, driven by XTest clicks, and its screenshot
// probed at points computed from where each control landed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "ui/gallery.hpp"
#include "ui/window_fixture.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

class GalleryWindow : public test::WindowTest {
 protected:
  void SetUp() override { open_window("gallery", 900, 620, 5, "us"); }

  void draw(Gui& gui) override {
    draw_gallery(gui, state_, layout_);
    if (state_.choice_changed_this_frame) ++choice_true_frames_;
    if (overlay_) overlay_();
  }
  static ImVec2 mid(const Response& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); }

  test::GalleryState state_;
  test::GalleryLayout layout_;
  int choice_true_frames_ = 0;
  // Drawn over the gallery on every frame.
  std::function<void()> overlay_;
};

TEST_F(GalleryWindow, ClicksReachTheControls) {
  input_.move(sx(850), sy(600));
  run(3);

  click_at(mid(layout_.primary));
  EXPECT_TRUE(run_until([&] { return state_.primary_clicks == 1; }));

  click_at(mid(layout_.toggle));
  EXPECT_TRUE(run_until([&] { return state_.toggle; }));
  run(5);
  EXPECT_EQ(state_.toggle_changes, 1);

  // The slider takes the value from the click point: f = (x - left - 7) / (width - 14).
  const int px = sx(layout_.slider_min.x + 7 + 0.25f * (layout_.slider_width - 14));
  const int py = sy((layout_.slider_min.y + layout_.slider_max.y) / 2);
  input_.click(px, py);
  EXPECT_TRUE(run_until([&] { return state_.slider_changes > 0; }));
  // ImGui 1.86 sees the release one frame after the press.
  run(3);
  const float f = (static_cast<float>(px - ox_) - layout_.slider_min.x - 7) / (layout_.slider_width - 14);
  EXPECT_NEAR(state_.slider, 100 * f, 1e-3);

  // The segmented control writes the third option and reports it for exactly one frame.
  const SegmentGeometry geo = segment_geometry(layout_.segment_min, layout_.segment_width, 3, false);
  click_at(ImVec2(geo.cell_left(2) + geo.cell_width / 2, (geo.inner_top + geo.inner_bottom) / 2));
  EXPECT_TRUE(run_until([&] { return state_.choice == 120; }));
  run(5);
  EXPECT_EQ(choice_true_frames_, 1);
  // The chosen cell again: nothing changes.
  click_at(ImVec2(geo.cell_left(2) + geo.cell_width / 2, (geo.inner_top + geo.inner_bottom) / 2));
  run(5);
  EXPECT_EQ(choice_true_frames_, 1);
  // The 2-point gap between two cells chooses nothing.
  click_at(ImVec2(geo.cell_left(1) - 1, (geo.inner_top + geo.inner_bottom) / 2));
  run(5);
  EXPECT_EQ(state_.choice, 120u);

  // A disabled button is inert: no click, no pointing hand.
  input_.move(sx(mid(layout_.disabled).x), sy(mid(layout_.disabled).y));
  run(4);
  EXPECT_EQ(host_->gui().cursor(), CursorShape::Arrow);
  click_at(mid(layout_.disabled));
  run(5);
  EXPECT_EQ(state_.disabled_clicks, 0);
  input_.move(sx(mid(layout_.primary).x), sy(mid(layout_.primary).y));
  run(4);
  EXPECT_EQ(host_->gui().cursor(), CursorShape::PointingHand);
}

// A project name in four scripts drawn one character per cell, white on black over the gallery, beside a
// cell of "?" and one of U+0378, which no font has: once the frames have asked for the glyphs, no character
// of the name draws as the fall-back "?" (its cell differs from the "?" cell), while U+0378 still does (its
// cell equals the "?" cell to the pixel, so the probe does tell the fall-back apart).
TEST_F(GalleryWindow, ProjectNameInFourScriptsShowsNoQuestionMark) {
  const std::string name = "Отчёт Ωmega ș ạ 報告";
  std::vector<std::string> cells{"?", "\u0378"};
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    if (utf8_next(name, i) != U' ') cells.push_back(name.substr(start, i - start));
  }
  constexpr float cell = 30, left = 20, top = 560;
  overlay_ = [&] {
    ImDrawList* p = ImGui::GetForegroundDrawList();
    p->AddRectFilled(ImVec2(left - 4, top - 4),
                     ImVec2(left + cell * static_cast<float>(cells.size()) + 4, top + cell + 4),
                     IM_COL32_BLACK);
    for (std::size_t k = 0; k < cells.size(); ++k)
      draw_text(p, font_id(0, 20), ImVec2(left + cell * static_cast<float>(k), top), IM_COL32_WHITE,
                cells[k]);
  };
  ASSERT_TRUE(run_until([] { return font_id(0, 20).font->FindGlyphNoFallback(0x5831) != nullptr; }));
  run(3);
  const auto shot = screenshot();
  ASSERT_TRUE(shot);

  // The red channel of each cell, from its top-left corner on the screen.
  auto ink = [&](std::size_t k) {
    std::vector<int> v;
    const auto x0 = static_cast<std::uint32_t>(left + cell * static_cast<float>(k));
    const auto y0 = static_cast<std::uint32_t>(top);
    for (std::uint32_t y = y0; y < y0 + static_cast<std::uint32_t>(cell); ++y)
      for (std::uint32_t x = x0; x < x0 + static_cast<std::uint32_t>(cell); ++x)
        v.push_back(shot->pixel(x, y)[0]);
    return v;
  };
  auto difference = [](const std::vector<int>& a, const std::vector<int>& b) {
    long sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum;
  };
  const std::vector<int> question = ink(0);
  long question_ink = 0;
  for (int v : question) question_ink += v;
  ASSERT_GT(question_ink, 255 * 10) << "the \"?\" cell shows no ink";
  EXPECT_EQ(difference(ink(1), question), 0) << "U+0378 draws as the fall-back";
  for (std::size_t k = 2; k < cells.size(); ++k) {
    long cell_ink = 0;
    for (int v : ink(k)) cell_ink += v;
    EXPECT_GT(cell_ink, 255 * 5) << cells[k] << " shows no ink";
    EXPECT_GT(difference(ink(k), question), question_ink / 4) << cells[k] << " draws as \"?\"";
  }
}

// Straight-alpha colour `c` at alpha a over the background.
std::array<int, 3> over_bg(std::array<int, 3> c, double a) {
  const std::array<int, 3> bg{17, 18, 20};
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(bg[i] + (c[i] - bg[i]) * a));
  return out;
}

void expect_pixel(const Image& img, ImVec2 at, std::array<int, 3> want, const char* what) {
  const auto p = img.pixel(static_cast<std::uint32_t>(at.x), static_cast<std::uint32_t>(at.y));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(p[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 3)
        << what << " channel " << i << " at " << at.x << "," << at.y;
  }
  EXPECT_EQ(p[3], 255) << what;
}

TEST_F(GalleryWindow, ScreenshotShowsThePalette) {
  input_.move(sx(890), sy(610));
  click_at(mid(layout_.toggle));
  // Past every animation (the switch takes 0.14 s).
  run_until([&] { return state_.toggle; });
  for (int i = 0; i < 30; ++i) run(1);
  const auto shot = screenshot();
  ASSERT_TRUE(shot);
  ASSERT_GE(shot->width, 900u);
  if (const char* path = std::getenv("VORLAMI_GALLERY_PNG")) test::save_png(*shot, path);

  auto left_mid = [](const Response& r, float dx) { return ImVec2(r.min.x + dx, (r.min.y + r.max.y) / 2); };
  expect_pixel(*shot, left_mid(layout_.primary, 4), {237, 238, 240}, "primary fill");
  expect_pixel(*shot, left_mid(layout_.solid_danger, 4), {229, 57, 47}, "solid danger fill");
  expect_pixel(*shot, left_mid(layout_.secondary, 4), {30, 32, 35}, "secondary fill");
  expect_pixel(*shot, left_mid(layout_.soft_danger, 4), over_bg({255, 77, 66}, 35.0 / 255),
               "soft danger fill");
  expect_pixel(*shot, left_mid(layout_.disabled, 4), over_bg({237, 238, 240}, 102.0 / 255), "disabled fill");
  expect_pixel(*shot, left_mid(layout_.ghost, 4), {17, 18, 20}, "ghost at rest");
  expect_pixel(*shot, left_mid(layout_.toggle, 3), {79, 155, 255}, "switch on");
  const float cy = (layout_.slider_min.y + layout_.slider_max.y) / 2;
  expect_pixel(*shot, ImVec2(layout_.slider_min.x + 9, cy), {79, 155, 255}, "slider filled part");
  expect_pixel(*shot, ImVec2(layout_.slider_max.x - 9, cy), {47, 49, 54}, "slider track");
  const SegmentGeometry geo = segment_geometry(layout_.segment_min, layout_.segment_width, 3, false);
  expect_pixel(*shot, ImVec2(geo.cell_left(0) + 8, geo.inner_bottom - 5), {47, 49, 54}, "segment highlight");
  expect_pixel(*shot, ImVec2(geo.cell_left(1) + 8, geo.inner_bottom - 5), {30, 32, 35}, "segment track");
  // The screenshot is top row first: the top-left corner is the panel's background.
  expect_pixel(*shot, ImVec2(2, 2), {17, 18, 20}, "panel");
}

}  // namespace
}  // namespace vorlami
