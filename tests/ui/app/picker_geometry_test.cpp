// The area picker's geometry: handles, presses, drags, the confirm rule and the conversion to display points.
#include <gtest/gtest.h>

#include "ui/app/picker_geometry.hpp"

namespace vorlami {
namespace {

const UiRect screen{0, 0, 1920, 1080};
const UiRect area{100, 100, 400, 300};

TEST(PickerHandles, StrictlyWithinElevenPointsInTableOrder) {
  EXPECT_EQ(hit_test_area_handles(area, {100 + 10.99f, 100}), 0u);
  EXPECT_EQ(hit_test_area_handles(area, {100 + 11.0f, 100}), std::nullopt);
  EXPECT_EQ(hit_test_area_handles(area, {400, 300}), 3u);
  EXPECT_EQ(hit_test_area_handles(area, {250, 100}), 4u);
  EXPECT_EQ(hit_test_area_handles(area, {400, 205}), 7u);
  // A tiny area: the corner wins over the edge middles lying just as close.
  const UiRect tiny{0, 0, 4, 4};
  EXPECT_EQ(hit_test_area_handles(tiny, {2, 0}), 0u);
  EXPECT_EQ(handle_cursor(0), HandleCursor::NwSe);
  EXPECT_EQ(handle_cursor(2), HandleCursor::NeSw);
  EXPECT_EQ(handle_cursor(5), HandleCursor::Vertical);
  EXPECT_EQ(handle_cursor(6), HandleCursor::Horizontal);
}

TEST(PickerToolbar, CentredSixtyPointsAboveTheBottom) {
  EXPECT_EQ(toolbar_rect(screen, 200), (UiRect{734, 996, 1186, 1044}));
}

TEST(PickerPress, WhatAPressStarts) {
  const UiRect toolbar = toolbar_rect(screen, 200);
  std::optional<UiRect> a = area;
  EXPECT_EQ(drag_start(a, {740, 992}, toolbar), DragMode{drag_mode::None{}});  // toolbar's margin
  EXPECT_EQ(a, area);
  EXPECT_EQ(drag_start(a, {101, 102}, toolbar), (DragMode{drag_mode::Resizing{0, area}}));
  // On the border, away from the handles: a move.
  EXPECT_EQ(drag_start(a, {400, 150}, toolbar), (DragMode{drag_mode::Moving{{400, 150}, area}}));
  EXPECT_EQ(drag_start(a, {250, 200}, toolbar), (DragMode{drag_mode::Moving{{250, 200}, area}}));
  // Outside: a new area from scratch.
  EXPECT_EQ(drag_start(a, {600, 600}, toolbar), (DragMode{drag_mode::Drawing{{600, 600}}}));
  EXPECT_FALSE(a);
  EXPECT_EQ(drag_start(a, {10, 10}, toolbar), (DragMode{drag_mode::Drawing{{10, 10}}}));
}

TEST(PickerDrag, ResizeFlipsMoveStopsAtTheEdgeDrawStaysInside) {
  // The top-left handle dragged past the bottom-right corner flips the rectangle.
  EXPECT_EQ(drag_update(drag_mode::Resizing{0, area}, {500, 450}, screen), (UiRect{400, 300, 500, 450}));
  EXPECT_EQ(drag_update(drag_mode::Resizing{1, area}, {450, 50}, screen), (UiRect{100, 50, 450, 300}));
  EXPECT_EQ(drag_update(drag_mode::Resizing{2, area}, {50, 350}, screen), (UiRect{50, 100, 400, 350}));
  EXPECT_EQ(drag_update(drag_mode::Resizing{3, area}, {50, 50}, screen), (UiRect{50, 50, 100, 100}));
  EXPECT_EQ(drag_update(drag_mode::Resizing{4, area}, {999, 350}, screen), (UiRect{100, 300, 400, 350}));
  EXPECT_EQ(drag_update(drag_mode::Resizing{5, area}, {999, 150}, screen), (UiRect{100, 100, 400, 150}));
  EXPECT_EQ(drag_update(drag_mode::Resizing{6, area}, {20, 999}, screen), (UiRect{20, 100, 400, 300}));
  EXPECT_EQ(drag_update(drag_mode::Resizing{7, area}, {-50, 999}, screen), (UiRect{0, 100, 100, 300}));
  // Moving against the right and bottom edges keeps the size.
  EXPECT_EQ(drag_update(drag_mode::Moving{{250, 200}, area}, {1900, 1070}, screen),
            (UiRect{1620, 880, 1920, 1080}));
  EXPECT_EQ(drag_update(drag_mode::Moving{{250, 200}, area}, {-500, -500}, screen), (UiRect{0, 0, 300, 200}));
  EXPECT_EQ(drag_update(drag_mode::Drawing{{500, 500}}, {3000, -20}, screen), (UiRect{500, 0, 1920, 500}));
  EXPECT_EQ(drag_update(drag_mode::None{}, {1, 1}, screen), std::nullopt);
}

TEST(PickerConfirm, FortyPointsAreNotEnoughFortyOneAre) {
  EXPECT_FALSE(confirm_enabled(std::nullopt));
  EXPECT_FALSE(confirm_enabled(UiRect{0, 0, 40, 100}));
  EXPECT_FALSE(confirm_enabled(UiRect{0, 0, 100, 40}));
  EXPECT_TRUE(confirm_enabled(UiRect{0, 0, 41, 41}));
  EXPECT_EQ(picker_outcome(false, false, false, true, false), PickerOutcome::Stay);
  EXPECT_EQ(picker_outcome(false, false, false, true, true), PickerOutcome::Confirm);
  EXPECT_EQ(picker_outcome(false, false, true, false, true), PickerOutcome::Confirm);
  EXPECT_EQ(picker_outcome(true, false, true, false, true), PickerOutcome::Cancel);
  EXPECT_EQ(picker_outcome(false, true, false, true, true), PickerOutcome::Cancel);
}

TEST(PickerConversion, DisplayPointsTruncatedAndBadgeInPixels) {
  const DisplayInfo same{"d", 1, 0, 0, 1920, 1080, true};
  EXPECT_EQ(area_in_display_points({100.7f, 50.2f, 300.9f, 250.99f}, screen, same),
            (std::array<std::int32_t, 4>{100, 50, 200, 200}));
  const DisplayInfo half{"d", 1, 0, 0, 960, 540, true};
  EXPECT_EQ(area_in_display_points(area, screen, half), (std::array<std::int32_t, 4>{50, 50, 150, 100}));
  const UiRect offset_screen{1920, 0, 3840, 1080};
  EXPECT_EQ(area_in_display_points({2020, 100, 2320, 300}, offset_screen, same),
            (std::array<std::int32_t, 4>{100, 100, 300, 200}));
  EXPECT_EQ(area_badge_text({0, 0, 300, 200}, 2.0f), "600 × 400");
  EXPECT_EQ(area_badge_text({0, 0, 100.5f, 20.4f}, 1.0f), "101 × 20");
}

}  // namespace
}  // namespace vorlami
