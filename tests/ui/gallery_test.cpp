// The widget gallery in a real GLFW window on a private Xvfb, driven by XTest clicks, and its screenshot
// probed at points computed from where each control landed.
#include <gtest/gtest.h>

#include <chrono>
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

// Names in other scripts drawn one character per cell, white on black over the gallery, each row beside a
// cell of "?" and one of U+0378, which no font has: once the frames have asked for the glyphs and the atlas
// built meanwhile is swapped in, no character of a name draws as the fall-back "?" (its cell differs from the
// "?" cell), while U+0378 still does (its cell equals the "?" cell to the pixel, so the probe does tell the
// fall-back apart). Inter gives Cyrillic, Greek, Romanian and Vietnamese, system fonts the rest.
TEST_F(GalleryWindow, NamesInOtherScriptsShowNoQuestionMark) {
  struct Name {
    const char* script;
    std::string text;
  };
  const Name names[] = {
      {"four scripts", "Отчёт Ωmega ș ạ 報告"},
      {"Thai", "ภาษาไทย"},
      {"Devanagari", "कमल"},
      {"Hangul", "한국어"},
      {"kana", "ひらがな カタカナ"},
  };
  // One row of cells per name; a cell holds one code point.
  std::vector<std::vector<std::string>> rows;
  for (const Name& n : names) {
    std::vector<std::string>& cells = rows.emplace_back(std::vector<std::string>{"?", "\u0378"});
    for (std::size_t i = 0; i < n.text.size();) {
      const std::size_t start = i;
      if (utf8_next(n.text, i) != U' ') cells.push_back(n.text.substr(start, i - start));
    }
  }
  constexpr float cell = 30, left = 20, top = 400, row_gap = 40;
  overlay_ = [&] {
    ImDrawList* p = ImGui::GetForegroundDrawList();
    p->AddRectFilled(ImVec2(left - 4, top - 4), ImVec2(left + cell * 20 + 4, top + row_gap * 5 + 4),
                     IM_COL32_BLACK);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t k = 0; k < rows[r].size(); ++k)
        draw_text(p, font_id(0, 20),
                  ImVec2(left + cell * static_cast<float>(k), top + row_gap * static_cast<float>(r)),
                  IM_COL32_WHITE, rows[r][k]);
    }
  };
  auto all_baked = [&] {
    for (const auto& cells : rows) {
      for (std::size_t k = 2; k < cells.size(); ++k) {
        std::size_t i = 0;
        const auto c = static_cast<ImWchar>(utf8_next(cells[k], i));
        if (font_id(0, 20).font->FindGlyphNoFallback(c) == nullptr) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(wait_until(all_baked, 120));
  run(3);
  const auto shot = screenshot();
  ASSERT_TRUE(shot);

  // The red channel of cell k of row r, from its top-left corner on the screen.
  auto ink = [&](std::size_t r, std::size_t k) {
    std::vector<int> v;
    const auto x0 = static_cast<std::uint32_t>(left + cell * static_cast<float>(k));
    const auto y0 = static_cast<std::uint32_t>(top + row_gap * static_cast<float>(r));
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
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(names[r].script);
    const std::vector<int> question = ink(r, 0);
    long question_ink = 0;
    for (int v : question) question_ink += v;
    ASSERT_GT(question_ink, 255 * 10) << "the \"?\" cell shows no ink";
    EXPECT_EQ(difference(ink(r, 1), question), 0) << "U+0378 draws as the fall-back";
    for (std::size_t k = 2; k < rows[r].size(); ++k) {
      long cell_ink = 0;
      for (int v : ink(r, k)) cell_ink += v;
      EXPECT_GT(cell_ink, 255 * 5) << rows[r][k] << " shows no ink";
      EXPECT_GT(difference(ink(r, k), question), question_ink / 4) << rows[r][k] << " draws as \"?\"";
    }
  }
}

// While the atlas with new letters is built, frames go on, drawn with the atlas in use (the new letters as
// "?"), until a frame swaps the new atlas in.
TEST_F(GalleryWindow, FramesGoOnWhileNewLettersAreBuilt) {
  const std::string name = "Ελληνικά 中文";
  overlay_ = [&] {
    draw_text(ImGui::GetForegroundDrawList(), font_id(1, 16), ImVec2(20, 560), IM_COL32_WHITE, name);
  };
  const ImFontAtlas* const before = ImGui::GetIO().Fonts;
  draw_frame();
  ASSERT_TRUE(glyphs_pending());
  int frames_while_building = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (glyphs_pending() && ImGui::GetIO().Fonts == before && std::chrono::steady_clock::now() < end) {
    frame();
    if (ImGui::GetIO().Fonts == before) ++frames_while_building;
  }
  EXPECT_GE(frames_while_building, 3);
  ASSERT_NE(ImGui::GetIO().Fonts, before) << "no atlas swapped in";
  EXPECT_FALSE(glyphs_pending());
  for (ImWchar c : {ImWchar(0x0395), ImWchar(0x4E2D), ImWchar(0x6587)})
    EXPECT_TRUE(font_id(1, 16).font->FindGlyphNoFallback(c)) << std::hex << c;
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
