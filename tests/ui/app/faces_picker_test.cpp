// The area picker in a real window over a known four-colour picture: the dimming and the undimmed area read
// back from screenshots, areas drawn with XTest drags, the cursors, and Enter, Escape and the buttons.
#include <gtest/gtest.h>

#include "faces_fixture.hpp"
#include "i18n/language.hpp"
#include "support/test_support.hpp"
#include "ui/app/faces.hpp"

namespace vorlami {
namespace {

using test::Colour;
using test::expect_pixel;
using test::over;

constexpr int width = 640;
constexpr int height = 480;

// Quadrants of the picture, so that a stretched, shifted or flipped picture shows.
const Colour top_left_colour{200, 120, 40};
const Colour top_right_colour{40, 160, 220};
const Colour bottom_left_colour{90, 200, 90};
const Colour bottom_right_colour{230, 230, 230};

Image quadrants() {
  Image img{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Colour& c = y < height / 2 ? (x < width / 2 ? top_left_colour : top_right_colour)
                                       : (x < width / 2 ? bottom_left_colour : bottom_right_colour);
      std::uint8_t* p = &img.rgba[(std::size_t{y} * width + x) * 4];
      for (std::size_t i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(c[i]);
      p[3] = 255;
    }
  }
  return img;
}

Colour dimmed(Colour c) {
  return over({0, 0, 0}, 115, c);
}

class Picker : public test::FaceWindow {
 protected:
  void SetUp() override {
    open(width, height);
    picture_ = upload_texture(quadrants());
    draw_ = [this](Gui& gui, ImVec2 min, ImVec2 max) {
      const PickerOutcome o = area_picker_frame(gui, min, max, state_, picture_.get());
      if (o != PickerOutcome::Stay) outcomes_.push_back(o);
    };
    input_.move(sx(320), sy(120));
    run(3);
  }
  void TearDown() override { picture_.reset(); }

  void press_enter() {
    input_.tap(test::keycode_return);
    run(4);
  }

  // The toolbar as the frame lays it out for the hint of the current state.
  UiRect toolbar() const {
    const char* hint =
        state_.area
            ? tr("Déplace la zone ou redessine-la, puis valide", "Move or redraw the area, then confirm")
            : tr("Glisse pour choisir la zone à enregistrer", "Drag to choose the area to record");
    return toolbar_rect(UiRect{0, 0, width, height},
                        measure_text(hint, font_of(FontFamily::Medium, 13)).size.x);
  }

  test::UiLanguage english_{true};
  std::shared_ptr<GlTexture> picture_;
  screen::AreaSelect state_;
  std::vector<PickerOutcome> outcomes_;
};

TEST_F(Picker, DimsThePictureAndLeavesTheAreaClear) {
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  expect_pixel(*shot, ImVec2(50, 50), dimmed(top_left_colour), "dimmed top left");
  expect_pixel(*shot, ImVec2(600, 50), dimmed(top_right_colour), "dimmed top right");
  expect_pixel(*shot, ImVec2(50, 300), dimmed(bottom_left_colour), "dimmed bottom left");
  const UiRect t = toolbar();
  expect_pixel(*shot, ImVec2(t.min_x + 8, (t.min_y + t.max_y) / 2), {23, 24, 27}, "toolbar");

  drag(ImVec2(100, 80), ImVec2(420, 330));
  ASSERT_TRUE(state_.area);
  EXPECT_EQ(*state_.area, (UiRect{100, 80, 420, 330}));
  EXPECT_TRUE(outcomes_.empty());
  input_.move(sx(5), sy(5));
  run(3);
  shot = screenshot();
  ASSERT_TRUE(shot);
  test::keep_picture(*shot, "picker");
  // Inside: the picture as it is, in all four quadrants the area covers.
  expect_pixel(*shot, ImVec2(150, 120), top_left_colour, "area, top left");
  expect_pixel(*shot, ImVec2(380, 120), top_right_colour, "area, top right");
  expect_pixel(*shot, ImVec2(150, 300), bottom_left_colour, "area, bottom left");
  expect_pixel(*shot, ImVec2(380, 300), bottom_right_colour, "area, bottom right");
  // Outside, on every side of it: dimmed.
  expect_pixel(*shot, ImVec2(200, 40), dimmed(top_left_colour), "above");
  expect_pixel(*shot, ImVec2(200, 360), dimmed(bottom_left_colour), "below");
  expect_pixel(*shot, ImVec2(60, 200), dimmed(top_left_colour), "left");
  expect_pixel(*shot, ImVec2(500, 200), dimmed(top_right_colour), "right");
  // A handle: a white disc on the top-left corner.
  expect_pixel(*shot, ImVec2(100, 80), {255, 255, 255}, "handle");
  // The size badge: black at 180 over the picture, around the centre (260, 205) and its text "320 × 250".
  const float badge_w = measure_text("320 × 250", font_of(FontFamily::Medium, 12)).size.x + 20;
  expect_pixel(*shot, ImVec2(260 - badge_w / 2 + 3, 205), over({0, 0, 0}, 180, top_left_colour), "badge");

  // Without a picture (the capture failed) the picker works over black.
  picture_.reset();
  shot = screenshot();
  ASSERT_TRUE(shot);
  expect_pixel(*shot, ImVec2(150, 120), {0, 0, 0}, "no picture, inside the area");
  expect_pixel(*shot, ImVec2(50, 50), {0, 0, 0}, "no picture, dimmed");
}

TEST_F(Picker, EnterConfirmsOnlyAboveFortyPoints) {
  take_keyboard(ImVec2(320, 120));
  press_enter();
  EXPECT_TRUE(outcomes_.empty()) << "no area";

  drag(ImVec2(200, 100), ImVec2(240, 140));
  ASSERT_TRUE(state_.area);
  EXPECT_EQ(state_.area->width(), 40);
  press_enter();
  EXPECT_TRUE(outcomes_.empty()) << "40 x 40";

  // A press outside the area draws a new one.
  drag(ImVec2(300, 100), ImVec2(341, 141));
  ASSERT_TRUE(state_.area);
  EXPECT_EQ(*state_.area, (UiRect{300, 100, 341, 141}));
  input_.move(sx(320), sy(20));
  run(2);
  press_enter();
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0], PickerOutcome::Confirm);
}

TEST_F(Picker, EscapeAndCancelCancelConfirmClicks) {
  take_keyboard(ImVec2(320, 120));
  input_.tap(test::keycode::escape);
  ASSERT_TRUE(run_until([&] { return !outcomes_.empty(); }, 50));
  EXPECT_EQ(outcomes_[0], PickerOutcome::Cancel);
  outcomes_.clear();

  const UiRect t = toolbar();
  const float cy = (t.min_y + t.max_y) / 2;
  const float confirm_w = button_width(ButtonKind::Primary, 1, std::nullopt, "Confirm");
  const float cancel_w = button_width(ButtonKind::Ghost, 1, std::nullopt, "Cancel");
  // Without an area Confirm is disabled.
  click_at(ImVec2(t.max_x - 8 - confirm_w / 2, cy));
  run(3);
  EXPECT_TRUE(outcomes_.empty());
  // A press on the toolbar draws nothing.
  drag(ImVec2(t.min_x + 20, cy), ImVec2(t.min_x + 20, cy - 200));
  EXPECT_FALSE(state_.area);

  drag(ImVec2(100, 100), ImVec2(300, 250));
  ASSERT_TRUE(state_.area);
  // The hint grew longer with the area: the buttons moved with the toolbar's right edge.
  const UiRect t2 = toolbar();
  click_at(ImVec2(t2.max_x - 8 - confirm_w / 2, cy));
  ASSERT_TRUE(run_until([&] { return !outcomes_.empty(); }, 50));
  EXPECT_EQ(outcomes_[0], PickerOutcome::Confirm);
  outcomes_.clear();
  click_at(ImVec2(t2.max_x - 8 - confirm_w - 8 - cancel_w / 2, cy));
  ASSERT_TRUE(run_until([&] { return !outcomes_.empty(); }, 50));
  EXPECT_EQ(outcomes_[0], PickerOutcome::Cancel);
}

TEST_F(Picker, MovingAndResizingFollowThePointer) {
  drag(ImVec2(100, 100), ImVec2(300, 250));
  ASSERT_TRUE(state_.area);
  // Hovering: a crosshair outside, an open hand inside, a diagonal over the top-left handle.
  const struct {
    ImVec2 at;
    CursorShape want;
  } hovers[] = {{{50, 50}, CursorShape::Crosshair},
                {{200, 150}, CursorShape::OpenHand},
                {{103, 104}, CursorShape::ResizeNwSe},
                {{200, 250}, CursorShape::ResizeVertical},
                {{300, 100}, CursorShape::ResizeNeSw}};
  for (const auto& h : hovers) {
    input_.move(sx(h.at.x), sy(h.at.y));
    run(3);
    EXPECT_EQ(host_->gui().cursor(), h.want) << h.at.x << "," << h.at.y;
  }
  // Moving by the inside keeps the size; against the left edge it stops there.
  drag(ImVec2(200, 150), ImVec2(40, 170));
  EXPECT_EQ(*state_.area, (UiRect{0, 120, 200, 270}));
  // The bottom-right handle dragged across the top-left corner flips the rectangle.
  drag(ImVec2(200, 270), ImVec2(20, 60));
  EXPECT_EQ(*state_.area, (UiRect{0, 60, 20, 120}));
}

}  // namespace
}  // namespace vorlami
