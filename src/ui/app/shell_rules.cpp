#include "ui/app/shell_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "i18n/language.hpp"

namespace vorlami {

void set_window_mode(WindowState& state, WindowControl& window, WindowMode mode,
                     std::optional<WindowRect> frame) {
  if (!state.window_number) return;
  if (mode == WindowMode::Pill || mode == WindowMode::Overlay) {
    if (state.mode == WindowMode::Normal) state.saved_frame = window.window_bounds();
    window.set_decorated(false);
    window.set_floating(true);
    window.set_resizable(false);
    window.set_capture_excluded(true);
    if (frame) {
      state.pending_frame = PendingFrame{*frame, true, 2};
      state.floating_frame = frame;
    }
    if (mode == WindowMode::Overlay) window.focus();
    state.mode = mode;
    return;
  }
  window.set_decorated(true);
  window.set_floating(false);
  window.set_resizable(state.layout_applied == LayoutKind::Editor);
  window.set_capture_excluded(false);
  if (state.saved_frame) {
    state.pending_frame = PendingFrame{*state.saved_frame, false, 2};
    state.saved_frame.reset();
  }
  state.floating_frame.reset();
  window.focus();
  state.mode = WindowMode::Normal;
}

void reapply_window_state(WindowState& state, WindowControl& window) {
  if (!state.window_number) return;
  if (state.mode == WindowMode::Normal) {
    window.set_decorated(true);
    window.set_floating(false);
    window.set_resizable(state.layout_applied == LayoutKind::Editor);
    // A frame still to come is applied as planned; else the layout's own size and place.
    if (!state.pending_frame && state.layout_applied) window.apply_layout(*state.layout_applied);
    return;
  }
  window.set_decorated(false);
  window.set_resizable(false);
  std::optional<WindowRect> frame = state.floating_frame;
  if (state.mode == WindowMode::Pill) {
    if (auto now = window.window_bounds()) frame = now;
  }
  if (frame && !state.pending_frame) {
    window.set_level_and_frame(*frame, true);
  } else {
    window.set_floating(true);
  }
  if (state.mode == WindowMode::Overlay) window.focus();
}

bool step_pending_frame(WindowState& state, WindowControl& window) {
  if (!state.pending_frame) return false;
  PendingFrame pending = *state.pending_frame;
  state.pending_frame.reset();
  if (pending.delay == 0) {
    if (state.window_number) window.set_level_and_frame(pending.rect, pending.floating);
    return false;
  }
  --pending.delay;
  state.pending_frame = pending;
  return true;
}

void apply_screen_layout(WindowState& state, WindowControl& window, std::optional<LayoutKind> screen_layout,
                         ShellClock::time_point now) {
  if (!state.window_number || state.mode != WindowMode::Normal || !screen_layout) return;
  if (state.layout_applied == screen_layout) return;
  state.layout_applied = screen_layout;
  state.pending_frame.reset();
  state.awaited_size.reset();
  const std::optional<WindowRect> before = window.window_bounds();
  const std::optional<WindowRect> asked = window.apply_layout(*screen_layout);
  if (before && asked && (before->width != asked->width || before->height != asked->height)) {
    state.awaited_size = WindowState::AwaitedSize{before->width, before->height, now + layout_answer_limit};
  }
}

bool layout_size_awaited(WindowState& state, const std::optional<WindowRect>& bounds,
                         ShellClock::time_point now) {
  if (!state.awaited_size) return false;
  const WindowState::AwaitedSize& awaited = *state.awaited_size;
  const bool unanswered = bounds && bounds->width == awaited.width && bounds->height == awaited.height;
  if (unanswered && now < awaited.until) return true;
  state.awaited_size.reset();
  return false;
}

CloseAction close_action(bool close_to_taskbar, WindowMode mode, bool quit_signal) {
  if (quit_signal) return CloseAction::Close;
  return close_to_taskbar && mode == WindowMode::Normal ? CloseAction::Minimise : CloseAction::Close;
}

Toast make_toast(std::string message, bool is_error, ShellClock::time_point now) {
  return Toast{std::move(message), now + std::chrono::seconds(is_error ? 6 : 3), is_error};
}

void expire_toast(std::optional<Toast>& toast, ShellClock::time_point now) {
  if (toast && toast->until < now) toast.reset();
}

std::optional<std::pair<std::string, bool>> recovery_toast(std::size_t assembled, std::size_t total) {
  if (assembled == 1) {
    return std::pair{std::string(tr("Un enregistrement interrompu a été récupéré. Il est dans les récents.",
                                    "An interrupted recording was recovered. You'll find it in Recents.")),
                     false};
  }
  if (assembled > 1) {
    return std::pair{trf("{} enregistrements interrompus ont été récupérés. Ils sont dans les récents.",
                         "{} interrupted recordings were recovered. You'll find them in Recents.", assembled),
                     false};
  }
  if (total > 0) {
    return std::pair{std::string(tr("Un enregistrement interrompu n'a pas pu être récupéré (aucune image).",
                                    "An interrupted recording couldn't be recovered (no frames).")),
                     true};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint32_t shot_frames_target(std::optional<std::string_view> value) {
  if (!value) return 90;
  const auto n = parse_unsigned(*value, std::numeric_limits<std::uint32_t>::max());
  return n ? static_cast<std::uint32_t>(*n) : 90;
}

std::optional<std::size_t> onboarding_page_at_start(bool onboarded, bool shot, bool open,
                                                    std::optional<std::string_view> debug_page) {
  std::optional<std::size_t> page;
  if (!onboarded && !shot && !open) page = 0;
  if (debug_page) {
    const auto n = parse_unsigned(*debug_page, std::numeric_limits<std::uint64_t>::max());
    // Pages past the last one would let Next walk on for ever.
    page = static_cast<std::size_t>(std::min<std::uint64_t>(n.value_or(0), 2));
  }
  return page;
}

std::optional<SettingsTab> settings_at_start(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  if (*value == "editing") return SettingsTab::EditingTab;
  if (*value == "shortcuts") return SettingsTab::ShortcutsTab;
  return SettingsTab::GeneralTab;
}

WindowRect pill_frame(const std::optional<WindowRect>& display_bounds) {
  if (!display_bounds) return WindowRect{834, 20, pill_width, pill_height};
  return WindowRect{display_bounds->x + (display_bounds->width - pill_width) / 2, display_bounds->y + 20,
                    pill_width, pill_height};
}

std::optional<double> spare_preview_wait(bool home_shown, bool ready, bool failed, double since_input) {
  if (!home_shown || ready || failed) return std::nullopt;
  return std::max(spare_preview_quiet_seconds - since_input, 0.0);
}

float countdown_seconds(const Config& config) {
  if (!config.countdown) return 0.0f;
  return static_cast<float>(std::clamp<std::uint32_t>(config.countdown_secs, 1, 30));
}

std::optional<int> countdown_number(float left) {
  if (!(left > 0.0f)) return std::nullopt;
  return std::max(static_cast<int>(std::ceil(left)), 1);
}

float countdown_number_size(float left) {
  return 22.0f * (1.0f + 0.12f * (left - std::floor(left)));
}

std::uint64_t pill_elapsed_seconds(const SessionMeta& meta, std::int64_t now_100ns) {
  const double now = static_cast<double>(now_100ns - meta.t0_100ns) / 10'000'000.0;
  double paused = 0.0;
  for (const auto& p : meta.pauses) paused += p[1] - std::max(p[0], 0.0);
  const double current = meta.paused_since ? now - *meta.paused_since : 0.0;
  const double elapsed = std::max(now - paused - current, 0.0);
  return static_cast<std::uint64_t>(elapsed);
}

std::string elapsed_text(std::uint64_t seconds) {
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

int pill_meter_bars_lit(float level) {
  const float v = 4.0f * std::sqrt(std::max(level, 0.0f));
  int lit = 0;
  for (int i = 0; i < 4; ++i) {
    if (v > static_cast<float>(i)) ++lit;
  }
  return lit;
}

}  // namespace vorlami
