// The main window's rules without a window: arrangements against a command-logging fake, the pending frame,
// screen layouts, the close button, toasts, recovery messages, start-up switches, the pill's place and face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "ui/app/shell_rules.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

class LoggingWindow : public WindowControl {
 public:
  std::vector<std::string> log;
  std::optional<WindowRect> bounds = WindowRect{100, 80, 1180, 770};

  void set_decorated(bool b) override { log.push_back(b ? "decorated" : "undecorated"); }
  void set_floating(bool b) override { log.push_back(b ? "floating" : "normal-level"); }
  void set_resizable(bool b) override { log.push_back(b ? "resizable" : "fixed"); }
  void focus() override { log.push_back("focus"); }
  void minimise() override { log.push_back("minimise"); }
  std::optional<WindowRect> window_bounds() override { return bounds; }
  void set_capture_excluded(bool b) override { log.push_back(b ? "excluded" : "included"); }
  void set_level_and_frame(const WindowRect& r, bool floating) override {
    log.push_back(
        fmt::format("frame {} {} {} {} {}", r.x, r.y, r.width, r.height, floating ? "top" : "normal"));
  }
  // The layout's frame as the fake's work area gives it; none when `layout_frames` is off.
  std::optional<WindowRect> apply_layout(LayoutKind k) override {
    log.push_back(k == LayoutKind::Home ? "layout home" : "layout editor");
    if (!layout_frames) return std::nullopt;
    return k == LayoutKind::Home ? WindowRect{370, 155, 1180, 770} : WindowRect{115, 65, 1690, 950};
  }
  bool layout_frames = true;
};

TEST(SetWindowMode, NothingHappensBeforeTheWindowNumberIsKnown) {
  WindowState state;
  LoggingWindow window;
  set_window_mode(state, window, WindowMode::Pill, WindowRect{1, 2, 252, 48});
  EXPECT_TRUE(window.log.empty());
  EXPECT_EQ(state.mode, WindowMode::Normal);
  EXPECT_FALSE(state.pending_frame);
  EXPECT_FALSE(state.saved_frame);
}

TEST(SetWindowMode, PillThenOverlayThenNormalRestoresThePrePillFrame) {
  WindowState state;
  state.window_number = 42;
  state.layout_applied = LayoutKind::Home;
  LoggingWindow window;
  set_window_mode(state, window, WindowMode::Pill, WindowRect{630, 20, 252, 48});
  EXPECT_EQ(window.log, (std::vector<std::string>{"undecorated", "floating", "fixed", "excluded"}));
  EXPECT_EQ(state.pending_frame, (PendingFrame{{630, 20, 252, 48}, true, 2}));
  EXPECT_EQ(state.saved_frame, (WindowRect{100, 80, 1180, 770}));

  window.log.clear();
  window.bounds = WindowRect{630, 20, 252, 48};
  set_window_mode(state, window, WindowMode::Overlay, WindowRect{0, 0, 1920, 1080});
  EXPECT_EQ(window.log, (std::vector<std::string>{"undecorated", "floating", "fixed", "excluded", "focus"}));
  EXPECT_EQ(state.saved_frame, (WindowRect{100, 80, 1180, 770}));
  EXPECT_EQ(state.mode, WindowMode::Overlay);

  window.log.clear();
  set_window_mode(state, window, WindowMode::Normal, WindowRect{9, 9, 9, 9});
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"decorated", "normal-level", "fixed", "included", "focus"}));
  EXPECT_EQ(state.pending_frame, (PendingFrame{{100, 80, 1180, 770}, false, 2}));
  EXPECT_FALSE(state.saved_frame);
  EXPECT_EQ(state.mode, WindowMode::Normal);
}

TEST(SetWindowMode, NormalWhileNormalSendsTheCommandsAndNoFrame) {
  WindowState state;
  state.window_number = 42;
  state.layout_applied = LayoutKind::Editor;
  LoggingWindow window;
  set_window_mode(state, window, WindowMode::Normal, std::nullopt);
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"decorated", "normal-level", "resizable", "included", "focus"}));
  EXPECT_FALSE(state.pending_frame);
}

// A window manager appearing late is told the whole arrangement again: the overlay over its display, the
// pill where it is now (dragged since), the normal window with its layout; a frame still counting down is
// left to come as planned.
TEST(ReapplyWindowState, EachArrangementAskedAgain) {
  WindowState state;
  LoggingWindow window;
  reapply_window_state(state, window);
  EXPECT_TRUE(window.log.empty()) << "no window number yet";

  state.window_number = 42;
  state.layout_applied = LayoutKind::Home;
  set_window_mode(state, window, WindowMode::Overlay, WindowRect{0, 0, 1280, 800});
  window.log.clear();
  reapply_window_state(state, window);
  EXPECT_EQ(window.log, (std::vector<std::string>{"undecorated", "fixed", "floating", "focus"}))
      << "the frame is still to come";
  while (step_pending_frame(state, window)) {
  }
  window.log.clear();
  reapply_window_state(state, window);
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"undecorated", "fixed", "frame 0 0 1280 800 top", "focus"}));

  set_window_mode(state, window, WindowMode::Pill, WindowRect{514, 20, 252, 48});
  while (step_pending_frame(state, window)) {
  }
  window.bounds = WindowRect{600, 300, 252, 48};
  window.log.clear();
  reapply_window_state(state, window);
  EXPECT_EQ(window.log, (std::vector<std::string>{"undecorated", "fixed", "frame 600 300 252 48 top"}));

  set_window_mode(state, window, WindowMode::Normal, std::nullopt);
  while (step_pending_frame(state, window)) {
  }
  window.log.clear();
  reapply_window_state(state, window);
  EXPECT_EQ(window.log, (std::vector<std::string>{"decorated", "normal-level", "fixed", "layout home"}));
  state.layout_applied = LayoutKind::Editor;
  window.log.clear();
  reapply_window_state(state, window);
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"decorated", "normal-level", "resizable", "layout editor"}));
}

TEST(PendingFrame, AppliedOnTheThirdFrameAfterTheRequest) {
  WindowState state;
  state.window_number = 42;
  LoggingWindow window;
  set_window_mode(state, window, WindowMode::Pill, WindowRect{630, 20, 252, 48});
  window.log.clear();
  EXPECT_TRUE(step_pending_frame(state, window));
  EXPECT_TRUE(step_pending_frame(state, window));
  EXPECT_TRUE(window.log.empty());
  EXPECT_FALSE(step_pending_frame(state, window));
  EXPECT_EQ(window.log, (std::vector<std::string>{"frame 630 20 252 48 top"}));
  EXPECT_FALSE(state.pending_frame);
  EXPECT_FALSE(step_pending_frame(state, window));
  EXPECT_EQ(window.log.size(), 1u);
}

TEST(ScreenLayout, AppliedOnceOnASwitchBetweenHomeAndEditorInNormalModeOnly) {
  WindowState state;
  LoggingWindow window;
  const auto now = ShellClock::now();
  apply_screen_layout(state, window, LayoutKind::Home, now);
  EXPECT_TRUE(window.log.empty());  // no window number yet
  state.window_number = 7;
  state.pending_frame = PendingFrame{{1, 1, 1, 1}, false, 1};
  apply_screen_layout(state, window, LayoutKind::Home, now);
  apply_screen_layout(state, window, LayoutKind::Home, now);
  apply_screen_layout(state, window, std::nullopt, now);  // countdown, recording, picker, processing
  EXPECT_EQ(window.log, (std::vector<std::string>{"layout home"}));
  EXPECT_FALSE(state.pending_frame);
  state.mode = WindowMode::Pill;
  apply_screen_layout(state, window, LayoutKind::Editor, now);
  EXPECT_EQ(window.log.size(), 1u);
  state.mode = WindowMode::Normal;
  apply_screen_layout(state, window, LayoutKind::Editor, now);
  apply_screen_layout(state, window, LayoutKind::Home, now);
  EXPECT_EQ(window.log, (std::vector<std::string>{"layout home", "layout editor", "layout home"}));
}

// A screen is drawn only once the window manager has answered its layout's size (whatever it gave), or a
// second after asking; a layout that keeps the size, or whose size is unknown, waits for nothing.
TEST(ScreenLayout, TheScreenWaitsForTheManagersAnswerToItsSizeForASecondAtMost) {
  const auto t0 = ShellClock::now();
  const WindowRect home{370, 155, 1180, 770};
  struct Case {
    const char* name;
    std::optional<WindowRect> answer;  // the window after the request; none: unreadable
    std::chrono::milliseconds at;      // when it is looked at
    bool awaited;
  } cases[] = {
      {"no answer yet", home, 0ms, true},
      {"moved only, not sized yet", WindowRect{115, 65, 1180, 770}, 400ms, true},
      {"answered as asked", WindowRect{115, 65, 1690, 950}, 5ms, false},
      {"answered with less than asked", WindowRect{0, 0, 1600, 900}, 5ms, false},
      {"no answer for a second", home, 1000ms, false},
      {"size unreadable", std::nullopt, 5ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowState state;
    state.window_number = 7;
    state.layout_applied = LayoutKind::Home;
    LoggingWindow window;
    window.bounds = home;
    apply_screen_layout(state, window, LayoutKind::Editor, t0);
    window.bounds = c.answer;
    EXPECT_EQ(layout_size_awaited(state, window.bounds, t0 + c.at), c.awaited);
    // Once over, the wait does not come back, whatever the size does next.
    if (!c.awaited) {
      window.bounds = home;
      EXPECT_FALSE(layout_size_awaited(state, window.bounds, t0 + c.at));
    }
  }

  WindowState state;
  state.window_number = 7;
  LoggingWindow window;
  window.bounds = WindowRect{115, 65, 1690, 950};
  apply_screen_layout(state, window, LayoutKind::Editor, t0);
  EXPECT_FALSE(layout_size_awaited(state, window.bounds, t0)) << "the size asked is the size it has";
  window.layout_frames = false;
  window.bounds = home;
  apply_screen_layout(state, window, LayoutKind::Home, t0);
  EXPECT_FALSE(layout_size_awaited(state, window.bounds, t0)) << "no work area, no size asked";
}

TEST(CloseButton, MinimisesOnlyInNormalModeWithTheSettingAndNeverForASignal) {
  struct Case {
    bool to_taskbar;
    WindowMode mode;
    bool signal;
    CloseAction expected;
  };
  for (const auto& c : std::vector<Case>{{true, WindowMode::Normal, false, CloseAction::Minimise},
                                         {false, WindowMode::Normal, false, CloseAction::Close},
                                         {true, WindowMode::Pill, false, CloseAction::Close},
                                         {true, WindowMode::Overlay, false, CloseAction::Close},
                                         {true, WindowMode::Normal, true, CloseAction::Close}}) {
    EXPECT_EQ(close_action(c.to_taskbar, c.mode, c.signal), c.expected);
  }
}

TEST(Toasts, ErrorsLastSixSecondsOthersThreeAndANewOneReplacesTheOld) {
  const auto t0 = ShellClock::time_point{} + 100s;
  std::optional<Toast> toast = make_toast("error", true, t0);
  expire_toast(toast, t0 + 1s);
  ASSERT_TRUE(toast);
  toast = make_toast("info", false, t0 + 1s);
  EXPECT_EQ(toast->message, "info");
  expire_toast(toast, t0 + 4s);
  EXPECT_TRUE(toast);  // exactly at its end it still shows
  expire_toast(toast, t0 + 4s + 1ms);
  EXPECT_FALSE(toast);
  toast = make_toast("error", true, t0);
  expire_toast(toast, t0 + 6s);
  EXPECT_TRUE(toast);
  expire_toast(toast, t0 + 6001ms);
  EXPECT_FALSE(toast);
}

TEST(RecoveryToast, MessagesForEachOutcome) {
  test::UiLanguage en(true);
  struct Case {
    std::size_t assembled, total;
    std::optional<std::pair<std::string, bool>> expected;
  };
  const std::vector<Case> cases = {
      {1, 1,
       std::pair{std::string("An interrupted recording was recovered. You'll find it in Recents."), false}},
      {2, 3,
       std::pair{std::string("2 interrupted recordings were recovered. You'll find them in Recents."),
                 false}},
      {0, 2, std::pair{std::string("An interrupted recording couldn't be recovered (no frames)."), true}},
      {0, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(recovery_toast(c.assembled, c.total), c.expected) << c.assembled;
  test::UiLanguage fr(false);
  EXPECT_EQ(recovery_toast(3, 3)->first,
            "3 enregistrements interrompus ont été récupérés. Ils sont dans les récents.");
}

TEST(SparePreview, MadeOnAQuietHomeOnlyOnceAndNeverAfterAFailure) {
  struct Case {
    bool home_shown, ready, failed;
    double since_input;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {true, false, false, 0.0, 0.5},
      {true, false, false, 0.2, 0.3},
      {true, false, false, 0.5, 0.0},
      {true, false, false, 90.0, 0.0},
      {false, false, false, 90.0, std::nullopt},
      {true, true, false, 90.0, std::nullopt},
      {true, false, true, 90.0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto wait = spare_preview_wait(c.home_shown, c.ready, c.failed, c.since_input);
    ASSERT_EQ(wait.has_value(), c.expected.has_value())
        << c.home_shown << c.ready << c.failed << c.since_input;
    if (wait) {
      EXPECT_NEAR(*wait, *c.expected, 1e-9) << c.since_input;
    }
  }
}

TEST(StartSwitches, ShotFrames) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint32_t expected;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 90},
                                         {"+30", 30},
                                         {"30", 30},
                                         {"0", 0},
                                         {"-5", 90},
                                         {"3a", 90},
                                         {"", 90},
                                         {"+", 90},
                                         {" 3", 90},
                                         {"4294967295", 4294967295u},
                                         {"4294967296", 90}}) {
    EXPECT_EQ(shot_frames_target(c.value), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(StartSwitches, OnboardingPage) {
  EXPECT_EQ(onboarding_page_at_start(false, false, false, std::nullopt), 0u);
  EXPECT_EQ(onboarding_page_at_start(true, false, false, std::nullopt), std::nullopt);
  EXPECT_EQ(onboarding_page_at_start(false, true, false, std::nullopt), std::nullopt);
  EXPECT_EQ(onboarding_page_at_start(false, false, true, std::nullopt), std::nullopt);
  EXPECT_EQ(onboarding_page_at_start(true, true, true, "2"), 2u);
  EXPECT_EQ(onboarding_page_at_start(true, false, false, "+1"), 1u);
  EXPECT_EQ(onboarding_page_at_start(true, false, false, "abc"), 0u);
  EXPECT_EQ(onboarding_page_at_start(true, false, false, "7"), 2u);
  EXPECT_EQ(onboarding_page_at_start(true, false, false, "99999999999999999999999"), 0u);
}

TEST(StartSwitches, SettingsTab) {
  EXPECT_EQ(settings_at_start(std::nullopt), std::nullopt);
  EXPECT_EQ(settings_at_start("shortcuts"), SettingsTab::ShortcutsTab);
  EXPECT_EQ(settings_at_start("editing"), SettingsTab::EditingTab);
  EXPECT_EQ(settings_at_start("Shortcuts"), SettingsTab::GeneralTab);
  EXPECT_EQ(settings_at_start(""), SettingsTab::GeneralTab);
}

TEST(Pill, FrameCentredBelowTheTopOfTheDisplay) {
  EXPECT_EQ(pill_frame(WindowRect{0, 0, 1512, 982}), (WindowRect{630, 20, 252, 48}));
  EXPECT_EQ(pill_frame(WindowRect{0, 0, 1513, 982}), (WindowRect{630, 20, 252, 48}));
  EXPECT_EQ(pill_frame(WindowRect{1920, 100, 1280, 720}), (WindowRect{2434, 120, 252, 48}));
  EXPECT_EQ(pill_frame(std::nullopt), (WindowRect{834, 20, 252, 48}));
}

TEST(Pill, CountdownLength) {
  Config c;
  c.countdown = false;
  c.countdown_secs = 5;
  EXPECT_EQ(countdown_seconds(c), 0.0f);
  c.countdown = true;
  for (auto [secs, expected] :
       std::vector<std::pair<std::uint32_t, float>>{{0, 1}, {3, 3}, {30, 30}, {45, 30}}) {
    c.countdown_secs = secs;
    EXPECT_EQ(countdown_seconds(c), expected) << secs;
  }
}

TEST(Pill, CountdownFace) {
  EXPECT_EQ(countdown_number(2.4f), 3);
  EXPECT_EQ(countdown_number(0.3f), 1);
  EXPECT_EQ(countdown_number(3.0f), 3);
  EXPECT_EQ(countdown_number(0.0f), std::nullopt);
  EXPECT_FLOAT_EQ(countdown_number_size(2.0f), 22.0f);
  // 22 x 1.12: the formula's largest size (24.64 points).
  EXPECT_NEAR(countdown_number_size(2.999f), 24.64f, 0.01f);
}

TEST(Pill, TimerLeavesOutPausesAndTheCountdownCut) {
  SessionMeta meta;
  meta.t0_100ns = 5'000'000;
  auto at = [&](double s) { return meta.t0_100ns + static_cast<std::int64_t>(s * 1e7); };
  // A countdown of 3 s (cut [-1, 3]) and one pause of 5 s: 65 s since the start shows 0:57.
  meta.pauses = {{-1.0, 3.0}, {20.0, 25.0}};
  EXPECT_EQ(elapsed_text(pill_elapsed_seconds(meta, at(65))), "0:57");
  // While paused the timer stands still.
  meta.paused_since = 70.0;
  EXPECT_EQ(pill_elapsed_seconds(meta, at(70)), 62u);
  EXPECT_EQ(pill_elapsed_seconds(meta, at(90)), 62u);
  meta = SessionMeta{};
  EXPECT_EQ(elapsed_text(pill_elapsed_seconds(meta, static_cast<std::int64_t>(754.9 * 1e7))), "12:34");
  meta.pauses = {{-1.0, 3.0}};
  EXPECT_EQ(pill_elapsed_seconds(meta, static_cast<std::int64_t>(1e7)), 0u);  // never negative
}

TEST(Pill, MeterBars) {
  EXPECT_EQ(pill_meter_bars_lit(0.0f), 0);
  EXPECT_EQ(pill_meter_bars_lit(0.01f), 1);    // v = 0.4
  EXPECT_EQ(pill_meter_bars_lit(0.0625f), 1);  // v = 1: bar 1 needs more than 1
  EXPECT_EQ(pill_meter_bars_lit(0.25f), 2);
  EXPECT_EQ(pill_meter_bars_lit(1.0f), 4);
}

}  // namespace
}  // namespace vorlami
