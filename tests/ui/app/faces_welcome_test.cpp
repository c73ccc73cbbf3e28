// The welcome pages over a stand-in home screen in a real window: card, backdrop and page dots read back,
// the title's width in French and English, Enter, Next, Back, Skip and Get started, the login switch, the
// clamp of a page above the last, and the home screen beneath staying out of reach.
#include <gtest/gtest.h>

#include <filesystem>

#include "faces_fixture.hpp"
#include "i18n/language.hpp"
#include "project/settings.hpp"
#include "support/test_support.hpp"
#include "ui/app/faces.hpp"

namespace vorlami {
namespace {

using test::Colour;
using test::expect_pixel;
using test::over;

constexpr int width = 800;
constexpr int height = 560;
// The card, 560 x 476 centred on the window; its content column and button row.
constexpr float card_left = 120, card_top = 42, card_right = 680, card_bottom = 518;
constexpr float column_left = card_left + 40, column_top = card_top + 36;
constexpr float dots_y = card_bottom - 44;
constexpr float buttons_cy = card_bottom - 44;
const Colour card{23, 24, 27};
const Colour home_panel{200, 200, 200};

TEST(WelcomeNextPage, ActionsInTheirOrder) {
  const struct {
    std::size_t page;
    bool primary, enter, back, skip;
    std::optional<std::size_t> want;
  } cases[] = {
      {0, false, false, false, false, 0},
      {0, true, false, false, false, 1},
      {1, true, false, false, false, 2},
      {2, true, false, false, false, std::nullopt},
      {0, false, true, false, false, 1},
      {1, false, true, false, false, 2},
      {2, false, true, false, false, 2},  // only the button itself finishes the pages
      {1, false, false, true, false, 0},
      {2, false, false, true, false, 1},
      {0, false, false, false, true, std::nullopt},
      {1, true, false, true, false, 2},  // the primary button first
      {7, false, false, false, false, 2},
      {7, true, false, false, false, std::nullopt},
      {7, false, true, false, false, 2},
      {7, false, false, true, false, 1},
      {2, false, false, false, true, std::nullopt},  // Escape skips on any page
  };
  for (const auto& c : cases) {
    EXPECT_EQ(welcome_next_page(c.page, c.primary, c.enter, c.back, c.skip), c.want)
        << c.page << c.primary << c.enter << c.back << c.skip;
  }
}

TEST(WelcomeShortcutText, PiecesJoinedWithPlus) {
  test::UiLanguage en(true);
  EXPECT_EQ(shortcut_text(Shortcut{true, true, false, "R"}), "Ctrl + ⇧ + R");
  EXPECT_EQ(shortcut_text(Shortcut{false, false, true, "F5"}), "Alt + F5");
  test::UiLanguage fr(false);
  EXPECT_EQ(shortcut_text(Shortcut{false, false, false, "Space"}), "Espace");
}

class Welcome : public test::FaceWindow {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove(config_path(), ec);
    panel_colour_ = Rgb{200, 200, 200};
    open(width, height);
    draw_ = [this](Gui& gui, ImVec2 min, ImVec2 max) {
      // The home screen beneath: one button under the backdrop.
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      if (button(gui, ButtonKind::Secondary, 1, std::nullopt, "Home").clicked) ++home_clicks_;
      welcome_pages_frame(gui, min, max, page_, config_, [this](bool on) { launches_.push_back(on); });
    };
    input_.move(sx(60), sy(280));
    run(3);
  }

  void show(std::size_t page) {
    page_ = page;
    run(5);
  }
  void press_enter() {
    input_.tap(test::keycode_return);
    run(4);
  }
  // The centre of the primary button and of the one left of it, for this language and page.
  float primary_cx(const char* label) const {
    return card_right - 40 - button_width(ButtonKind::Primary, 1, std::nullopt, label) / 2;
  }
  float second_cx(const char* primary, const char* second) const {
    return card_right - 40 - button_width(ButtonKind::Primary, 1, std::nullopt, primary) - 8 -
           button_width(ButtonKind::Ghost, 1, std::nullopt, second) / 2;
  }

  test::UiLanguage english_{true};
  std::optional<std::size_t> page_;
  Config config_;
  std::vector<bool> launches_;
  int home_clicks_ = 0;
};

TEST_F(Welcome, CardBackdropAndCurrentDot) {
  const Colour other_dot{74, 77, 83};
  const Colour current_dot{237, 238, 240};
  for (std::size_t page = 0; page < 3; ++page) {
    show(page);
    auto shot = screenshot();
    ASSERT_TRUE(shot);
    test::keep_picture(*shot, "welcome-" + std::to_string(page));
    expect_pixel(*shot, ImVec2(card_left + 10, 280), card, "card");
    expect_pixel(*shot, ImVec2(card_right - 10, card_top + 20), card, "card, top right");
    expect_pixel(*shot, ImVec2(60, 280), over({0, 0, 0}, 170, home_panel), "backdrop");
    expect_pixel(*shot, ImVec2(card_left - 2, 280), over({0, 0, 0}, 170, home_panel), "left of the card");
    for (std::size_t dot = 0; dot < 3; ++dot) {
      const float cx = card_left + 45 + 16 * static_cast<float>(dot);
      expect_pixel(*shot, ImVec2(cx, dots_y), dot == page ? current_dot : other_dot,
                   dot == page ? "current dot" : "other dot");
      // The current dot is the larger one, 4 points against 3: the pixel 3.5 points right of the centre is
      // inside it and outside the others.
      const auto rim = shot->pixel(static_cast<std::uint32_t>(cx + 3), static_cast<std::uint32_t>(dots_y));
      if (dot == page) {
        EXPECT_GT(rim[0], 180) << "current dot's rim";
      } else {
        EXPECT_LT(rim[0], 60) << "beside another dot";
      }
    }
  }
}

TEST_F(Welcome, TitleWidthFollowsTheLanguage) {
  // The title of page 0 sits under the 64-point logo and 18 points of space, in semibold 26.
  auto title_extent = [&](bool english) {
    test::UiLanguage lang(english);
    show(0);
    auto shot = screenshot();
    test::keep_picture(*shot, english ? "welcome-0-en" : "welcome-0-fr");
    int first = -1, last = -1;
    for (int x = static_cast<int>(column_left) - 4; x < static_cast<int>(card_right); ++x) {
      for (int y = static_cast<int>(column_top) + 64 + 18; y < static_cast<int>(column_top) + 64 + 18 + 30;
           ++y) {
        if (shot->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[0] > 150) {
          if (first < 0) first = x;
          last = x;
        }
      }
    }
    return std::pair{first, last};
  };
  const FontId title_font = font_of(FontFamily::Semibold, 26);
  const auto [fr_first, fr_last] = title_extent(false);
  const auto [en_first, en_last] = title_extent(true);
  EXPECT_NEAR(fr_first, column_left, 3);
  EXPECT_NEAR(en_first, column_left, 3);
  EXPECT_NEAR(static_cast<float>(fr_last) - column_left,
              measure_text("Bienvenue dans Vorlami", title_font).size.x, 4);
  EXPECT_NEAR(static_cast<float>(en_last) - column_left,
              measure_text("Welcome to Vorlami", title_font).size.x, 4);
  EXPECT_GT(fr_last - en_last, 20);
}

TEST_F(Welcome, EnterThreeTimesStopsAtTheLastPage) {
  show(0);
  take_keyboard(ImVec2(60, 280));
  for (int i = 0; i < 3; ++i) press_enter();
  ASSERT_TRUE(page_);
  EXPECT_EQ(*page_, 2u);
  EXPECT_FALSE(config_.onboarded);
  EXPECT_FALSE(std::filesystem::exists(config_path()));
}

// The pages hold the keyboard while they show: Tab walks their own controls only, never the home screen
// beneath (Tab Tab Enter once pressed a button under the backdrop).
TEST_F(Welcome, TabWalksOnlyThePagesControls) {
  show(0);
  take_keyboard(ImVec2(60, 280));
  const UiRect skip{card_right - 40 - button_width(ButtonKind::Primary, 1, std::nullopt, "Next") - 8 -
                        button_width(ButtonKind::Ghost, 1, std::nullopt, "Skip"),
                    0, 0, 0};
  std::vector<float> lefts;
  for (int i = 0; i < 4; ++i) {
    const auto was = host_->gui().keyboard.focused();
    input_.tap(test::keycode::tab);
    input_.sync();
    ASSERT_TRUE(run_until([&] { return host_->gui().keyboard.focused() != was; }, 200)) << i;
    run(2);
    const auto rect = host_->gui().keyboard.focused_rect();
    ASSERT_TRUE(rect);
    lefts.push_back(rect->min_x);
    EXPECT_GT(rect->min_x, card_left) << "a control of the card, not of the screen beneath";
  }
  // Skip, then Next (as they read), and round again.
  EXPECT_NEAR(lefts[0], skip.min_x, 1);
  EXPECT_GT(lefts[1], lefts[0]);
  EXPECT_EQ(lefts[2], lefts[0]);
  EXPECT_EQ(lefts[3], lefts[1]);
  // Next has the focus: Enter presses it, and the button beneath stays untouched.
  press_enter();
  EXPECT_EQ(page_, 1u);
  EXPECT_EQ(home_clicks_, 0);
}

// Escape does what Skip does, on every page, also while a control of the page has the focus.
TEST_F(Welcome, EscapeSkipsThePages) {
  for (const bool focused : {false, true}) {
    std::filesystem::remove(config_path());
    config_.onboarded = false;
    show(1);
    take_keyboard(ImVec2(60, 280));
    if (focused) {
      input_.tap(test::keycode::tab);
      input_.sync();
      ASSERT_TRUE(run_until([&] { return host_->gui().keyboard.has_focus(); }, 200));
    }
    input_.tap(test::keycode::escape);
    input_.sync();
    ASSERT_TRUE(run_until([&] { return !page_.has_value(); }, 200)) << focused;
    EXPECT_TRUE(config_.onboarded);
    EXPECT_TRUE(load_config().onboarded);
    EXPECT_EQ(home_clicks_, 0);
  }
}

TEST_F(Welcome, SkipSetsOnboardedAndSaves) {
  show(0);
  click_at(ImVec2(second_cx("Next", "Skip"), buttons_cy));
  EXPECT_FALSE(page_);
  EXPECT_TRUE(config_.onboarded);
  EXPECT_TRUE(load_config().onboarded);
  // The pages are gone: the home screen takes clicks again.
  click_at(ImVec2(40, 34));
  EXPECT_EQ(home_clicks_, 1);
}

TEST_F(Welcome, NextBackAndGetStarted) {
  show(0);
  click_at(ImVec2(primary_cx("Next"), buttons_cy));
  EXPECT_EQ(page_, 1u);
  click_at(ImVec2(second_cx("Next", "Back"), buttons_cy));
  EXPECT_EQ(page_, 0u);
  show(2);
  click_at(ImVec2(second_cx("Get started", "Back"), buttons_cy));
  EXPECT_EQ(page_, 1u);
  EXPECT_FALSE(config_.onboarded);
  show(2);
  click_at(ImVec2(primary_cx("Get started"), buttons_cy));
  EXPECT_FALSE(page_);
  EXPECT_TRUE(load_config().onboarded);
}

TEST_F(Welcome, TheHomeScreenBeneathTakesNoClick) {
  show(0);
  click_at(ImVec2(40, 34));
  run(3);
  EXPECT_EQ(home_clicks_, 0);
  EXPECT_EQ(page_, 0u);
}

TEST_F(Welcome, LoginSwitchActsAtOnce) {
  show(2);
  input_.move(sx(60), sy(280));
  run(3);
  // Find the switch at the right end of the content column by its track colour.
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  const float x = card_right - 40 - 4;
  // A run of track pixels down the column: the edge of anti-aliased text may match one pixel, never eight.
  std::optional<float> switch_y;
  int run_length = 0;
  for (float y = column_top; y < card_bottom - 64 && !switch_y; y += 1) {
    const auto p = shot->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    const bool track = std::abs(p[0] - 47) <= 2 && std::abs(p[1] - 49) <= 2 && std::abs(p[2] - 54) <= 2;
    run_length = track ? run_length + 1 : 0;
    if (run_length == 8) switch_y = y - 4;
  }
  ASSERT_TRUE(switch_y) << "no switch track found";
  click_at(ImVec2(x, *switch_y + 4));
  run(3);
  ASSERT_EQ(launches_, std::vector<bool>{true});
  EXPECT_TRUE(config_.launch_at_startup);
  // Only the switch changed: the pages stay, nothing is saved yet.
  EXPECT_EQ(page_, 2u);
  EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST_F(Welcome, APageAboveTheLastIsTheLast) {
  show(5);
  ASSERT_TRUE(page_);
  EXPECT_EQ(*page_, 2u);
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  expect_pixel(*shot, ImVec2(card_left + 45 + 32, dots_y), {237, 238, 240}, "last dot current");
  // Next on it is Get started: the pages end.
  page_ = 5;
  click_at(ImVec2(primary_cx("Get started"), buttons_cy));
  EXPECT_FALSE(page_);
  EXPECT_TRUE(config_.onboarded);
}

}  // namespace
}  // namespace vorlami
