// The recording pill's two faces in a real 252 x 48 window: their colours read back from screenshots,
// Escape and the cancel button, the keyboard focus kept on Pause/Resume through its change of glyph, and
// dragging the window by its background (and not by a button) with XTest.
#include <gtest/gtest.h>

#include <numbers>

#include "faces_fixture.hpp"
#include "i18n/language.hpp"
#include "support/test_support.hpp"
#include "ui/app/faces.hpp"

namespace vorlami {
namespace {

using test::Colour;
using test::expect_pixel;
using test::over;

const Colour pill_bg{23, 24, 27};
const Colour red{255, 77, 66};
const Colour text_colour{237, 238, 240};
const Colour paused_timer{162, 165, 172};

// The brightest pixel (by its first channel) of a rectangle: a fully covered pixel of the text in it.
std::array<std::uint8_t, 4> brightest(const Image& img, int x0, int y0, int x1, int y1) {
  std::array<std::uint8_t, 4> best{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const auto p = img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (p[0] > best[0]) best = p;
    }
  }
  return best;
}

class Pill : public test::FaceWindow {
 protected:
  void SetUp() override {
    open(252, 48, 200, 150);
    input_.move(5, 5);
  }

  void show_countdown(float left, bool start_running) {
    draw_ = [this, left, start_running](Gui& gui, ImVec2 min, ImVec2 max) {
      if (countdown_face(gui, min, max, left, start_running, drag_, host_->window())) ++cancels_;
    };
  }
  void show_recording(RecordingFaceView view) {
    draw_ = [this, view](Gui& gui, ImVec2 min, ImVec2 max) {
      const PillAction a = recording_face(gui, min, max, view, drag_, host_->window());
      if (a != PillAction::None) last_action_ = a;
    };
  }
  ImVec2 window_pos() const {
    int x = 0, y = 0;
    glfwGetWindowPos(host_->window(), &x, &y);
    return ImVec2(static_cast<float>(x), static_cast<float>(y));
  }

  PillDrag drag_;
  int cancels_ = 0;
  PillAction last_action_ = PillAction::None;
};

TEST_F(Pill, CountdownShowsTheNumberThenThePulsingDot) {
  show_countdown(2.4f, true);
  run(5);
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  test::keep_picture(*shot, "countdown");
  expect_pixel(*shot, ImVec2(120, 3), pill_bg, "background above the text");
  expect_pixel(*shot, ImVec2(245, 24), pill_bg, "background right of the cancel button");
  // The border: white at 10 % over the background, on the outermost row.
  expect_pixel(*shot, ImVec2(120, 0), over({255, 255, 255}, 26, pill_bg), "border");
  // The number 3 in the text colour around (34, 24); no red dot there.
  const auto digit = brightest(*shot, 24, 10, 45, 38);
  EXPECT_NEAR(digit[1], 238, 3) << "digit";

  // No time left while the capture starts: the red dot, at full alpha when |sin 6t| = 1.
  freeze_clock(std::numbers::pi / 12);
  show_countdown(0, true);
  run(5);
  shot = screenshot();
  ASSERT_TRUE(shot);
  expect_pixel(*shot, ImVec2(34, 24), red, "waiting dot");
  // At t = 0 the dot is at half alpha.
  freeze_clock(0);
  run(5);
  shot = screenshot();
  ASSERT_TRUE(shot);
  expect_pixel(*shot, ImVec2(34, 24), over(red, 127, pill_bg), "waiting dot at half alpha");
}

TEST_F(Pill, RecordingFaceColours) {
  RecordingFaceView view;
  view.now_100ns = 65 * 10'000'000LL;
  view.mic_level = 0.3f;  // 4 x sqrt(0.3) = 2.19: three bars lit
  freeze_clock(std::numbers::pi / 2 / 3.2);
  show_recording(view);
  run(5);
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  test::keep_picture(*shot, "recording");
  expect_pixel(*shot, ImVec2(18, 24), red, "recording dot");
  expect_pixel(*shot, ImVec2(80, 24), {61, 214, 140}, "first meter bar lit");
  expect_pixel(*shot, ImVec2(90, 24), {61, 214, 140}, "third meter bar lit");
  expect_pixel(*shot, ImVec2(95, 24), {47, 49, 54}, "fourth meter bar unlit");
  // The tallest bar is 14 points high: nothing of it 8 points above the centre.
  expect_pixel(*shot, ImVec2(95, 16), pill_bg, "above the fourth bar");
  const float finish_left = 252 - 108 + 28 + 4 + 28 + 4;
  expect_pixel(*shot, ImVec2(finish_left + 3, 24), {229, 57, 47}, "finish button");
  expect_pixel(*shot, ImVec2(finish_left + 16, 24), {255, 255, 255}, "finish square");
  const auto timer = brightest(*shot, 30, 14, 70, 34);
  EXPECT_NEAR(timer[0], text_colour[0], 3) << "timer while recording";

  // Paused: the grey dot at alpha 89, the timer in the secondary grey, no microphone meter.
  view.meta.paused_since = 20.0;
  view.mic_level.reset();
  show_recording(view);
  run(5);
  shot = screenshot();
  ASSERT_TRUE(shot);
  test::keep_picture(*shot, "paused");
  expect_pixel(*shot, ImVec2(18, 24), over({107, 111, 119}, 89, pill_bg), "paused dot");
  const auto paused = brightest(*shot, 30, 14, 70, 34);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(paused[i], paused_timer[i], 3) << "paused timer " << i;
  expect_pixel(*shot, ImVec2(80, 24), pill_bg, "no meter without a microphone");
}

TEST_F(Pill, EscapeAndTheCancelButtonCancel) {
  show_countdown(2, true);
  run(3);
  take_keyboard(ImVec2(120, 40));
  input_.tap(test::keycode::escape);
  EXPECT_TRUE(run_until([&] { return cancels_ > 0; }, 50));

  cancels_ = 0;
  click_at(ImVec2(252 - 24, 24));
  EXPECT_TRUE(run_until([&] { return cancels_ > 0; }, 50));
  EXPECT_EQ(cancels_, 1);
}

TEST_F(Pill, RecordingButtonsReportTheirAction) {
  show_recording(RecordingFaceView{});
  run(3);
  const float left = 252 - 108;
  const struct {
    float x;
    PillAction want;
  } cases[] = {{left + 14, PillAction::PauseResume},
               {left + 32 + 14, PillAction::Delete},
               {left + 64 + 16, PillAction::Finish}};
  for (const auto& c : cases) {
    last_action_ = PillAction::None;
    click_at(ImVec2(c.x, 24));
    EXPECT_TRUE(run_until([&] { return last_action_ == c.want; }, 50)) << static_cast<int>(c.want);
  }
  // The window stayed where it was.
  EXPECT_EQ(window_pos().x, static_cast<float>(ox_));
}

// Tab walks the recording face's buttons from left to right, each with its ring; Enter or Space acts as a
// click.
TEST_F(Pill, TabReachesEachButtonWithItsRingAndTheKeysAct) {
  show_recording(RecordingFaceView{});
  run(3);
  take_keyboard(ImVec2(120, 40));
  const float left = 252 - 108;
  const struct {
    UiRect rect;
    std::uint8_t key;
    PillAction want;
  } cases[] = {{{left, 10, left + 28, 38}, test::keycode::enter, PillAction::PauseResume},
               {{left + 32, 10, left + 60, 38}, test::keycode::space, PillAction::Delete},
               {{left + 64, 8, left + 96, 40}, test::keycode::enter, PillAction::Finish}};
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  for (const auto& c : cases) EXPECT_FALSE(test::ring_shown(*shot, c.rect)) << "no ring before the focus";
  for (const auto& c : cases) {
    // Each stop is the very next one.
    ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, c.rect); }, false, 1))
        << static_cast<int>(c.want);
    shot = screenshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(test::ring_shown(*shot, c.rect)) << static_cast<int>(c.want);
    last_action_ = PillAction::None;
    press_key(c.key);
    EXPECT_TRUE(run_until([&] { return last_action_ == c.want; }, 50)) << static_cast<int>(c.want);
  }
}

// Pause and Resume are one control whose glyph changes: Space on it pauses, the ring stays on it, and a
// second Space resumes.
TEST_F(Pill, PauseKeepsTheFocusWhenItsGlyphChanges) {
  bool paused = false;
  int presses = 0;
  draw_ = [&](Gui& gui, ImVec2 min, ImVec2 max) {
    RecordingFaceView view;
    if (paused) view.meta.paused_since = 0.0;
    if (recording_face(gui, min, max, view, drag_, host_->window()) == PillAction::PauseResume) {
      paused = !paused;
      ++presses;
    }
  };
  run(3);
  take_keyboard(ImVec2(120, 40));
  const float left = 252 - 108;
  const UiRect button{left, 10, left + 28, 38};
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, button); }, false, 1));
  for (int press = 1; press <= 2; ++press) {
    press_key(test::keycode::space);
    ASSERT_TRUE(run_until([&] { return presses == press; }, 50)) << "press " << press;
    EXPECT_EQ(paused, press == 1);
    run(3);
    const auto shot = screenshot();
    ASSERT_TRUE(shot);
    test::keep_picture(*shot, "pause-focus-" + std::to_string(press));
    EXPECT_TRUE(test::ring_shown(*shot, button)) << "after press " << press;
    const std::optional<UiRect> focused = host_->gui().keyboard.focused_rect();
    ASSERT_TRUE(focused) << "after press " << press;
    EXPECT_TRUE(test::same_rect(*focused, button));
  }
}

// A pointer resting on Resume (well past a tooltip's delay) leaves Delete and Finish as they were: nothing
// is drawn over the pill's other controls.
TEST_F(Pill, RestingOnAButtonHidesNoOtherControl) {
  RecordingFaceView view;
  view.meta.paused_since = 20.0;
  show_recording(view);
  run(5);
  const auto before = screenshot();
  ASSERT_TRUE(before);
  const float left = 252 - 108;
  input_.move(sx(left + 14), sy(24));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  while (std::chrono::steady_clock::now() < until) frame();
  const auto after = screenshot();
  ASSERT_TRUE(after);
  test::keep_picture(*after, "resting-on-resume");
  int changed = 0;
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (auto x = static_cast<std::uint32_t>(left + 30); x < 252; ++x)
      changed += before->pixel(x, y) != after->pixel(x, y);
  }
  EXPECT_EQ(changed, 0) << "pixels of Delete and Finish changed";
}

TEST_F(Pill, DraggingTheBackgroundMovesTheWindowAndAButtonDoesNot) {
  show_countdown(2, true);
  run(3);
  const ImVec2 start = window_pos();
  drag(ImVec2(120, 40), ImVec2(120 + 90, 40 + 130));
  const ImVec2 moved = window_pos();
  EXPECT_EQ(moved.x, start.x + 90);
  EXPECT_EQ(moved.y, start.y + 130);
  EXPECT_EQ(cancels_, 0);

  // The window is now elsewhere: press on its cancel button and move away.
  ox_ = static_cast<int>(moved.x);
  oy_ = static_cast<int>(moved.y);
  input_.move(sx(120), sy(60));
  run(3);
  drag(ImVec2(252 - 24, 24), ImVec2(252 - 24 + 70, 24 + 90));
  EXPECT_EQ(window_pos().x, moved.x);
  EXPECT_EQ(window_pos().y, moved.y);
  // Released away from the button: no click either.
  EXPECT_EQ(cancels_, 0);
  // The same when the pointer arrives on the button and presses within one frame, before anything under
  // it was hovered.
  input_.move(sx(120), sy(60));
  run(3);
  drag(ImVec2(252 - 24, 24), ImVec2(252 - 24 - 70, 24 + 90), 6, false);
  EXPECT_EQ(window_pos().x, moved.x);
  EXPECT_EQ(window_pos().y, moved.y);
  EXPECT_EQ(cancels_, 0);

  // The recording face's background drags as well.
  show_recording(RecordingFaceView{});
  run(3);
  drag(ImVec2(60, 6), ImVec2(60 - 40, 6 + 25));
  EXPECT_EQ(window_pos().x, moved.x - 40);
  EXPECT_EQ(window_pos().y, moved.y + 25);
  EXPECT_EQ(last_action_, PillAction::None);
}

TEST_F(Pill, TextsFollowTheLanguage) {
  // The first line's width differs between French and English: the text ends elsewhere.
  auto last_text_column = [&](bool english) {
    test::UiLanguage lang(english);
    show_countdown(2, true);
    run(3);
    auto shot = screenshot();
    int last = -1;
    for (int x = 62; x < 205; ++x) {
      for (int y = 11; y < 22; ++y) {
        if (shot->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[0] > 120) last = x;
      }
    }
    return last;
  };
  const int fr = last_text_column(false);
  const int en = last_text_column(true);
  EXPECT_GT(fr, 62);
  EXPECT_GT(en, 62);
  EXPECT_NE(fr, en);
}

}  // namespace
}  // namespace vorlami
