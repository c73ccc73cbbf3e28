#pragma once
// The main window's rules that need no window: its arrangements (normal, recording pill, area overlay) and
// the frame changes they send, the toast, the start-up switches read from the environment, the close
// button, the recovery messages and where the pill goes. The GUI runs them against its GLFW window; tests
// run them against a fake that logs the commands.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "capture/session_folder.hpp"
#include "platform/x11_services.hpp"
#include "project/model.hpp"
#include "ui/home/settings_ui.hpp"

namespace vorlami {

using ShellClock = std::chrono::steady_clock;

// How the main window sits on the screen.
enum class WindowMode : std::uint8_t {
  Normal = 0,   // the ordinary window with its title bar
  Pill = 1,     // the 252 x 48 floating recording pill, undecorated, above other windows
  Overlay = 2,  // the area picker covering one display, undecorated, above other windows
};

// The window layout last applied for a screen: Home is the fixed-size window, Editor the resizable one.
enum class LayoutKind : std::uint8_t { Home, Editor };

// A frame to apply a few frames later, once the window manager has handled the decoration and size changes
// sent with it.
struct PendingFrame {
  WindowRect rect;
  bool floating = false;
  std::uint8_t delay = 0;
  friend bool operator==(const PendingFrame&, const PendingFrame&) = default;
};

// The native window commands of the shell. The GUI's implementation talks to GLFW; every call is made on
// the GUI thread.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void set_decorated(bool decorated) = 0;
  virtual void set_floating(bool floating) = 0;  // above other windows
  virtual void set_resizable(bool resizable) = 0;
  virtual void focus() = 0;  // un-minimise and take the keyboard focus
  virtual void minimise() = 0;
  virtual std::optional<WindowRect> window_bounds() = 0;
  virtual void set_capture_excluded(bool excluded) = 0;
  virtual void set_level_and_frame(const WindowRect& rect, bool floating) = 0;
  // Size limits, buttons and size of a screen's layout (Home: fixed 1180 x 770; Editor: resizable, fitted).
  // The frame asked for; none when the monitor's work area is unknown and the size was left alone.
  virtual std::optional<WindowRect> apply_layout(LayoutKind layout) = 0;
};

// The window's arrangement as the shell keeps it between frames.
struct WindowState {
  std::optional<std::int64_t> window_number;  // the X window id, once known
  WindowMode mode = WindowMode::Normal;
  std::optional<WindowRect> saved_frame;     // the normal window's frame while it is a pill or an overlay
  std::optional<WindowRect> floating_frame;  // the frame asked for the pill or the overlay
  std::optional<PendingFrame> pending_frame;
  std::optional<LayoutKind> layout_applied;
  // A layout's size asked of the window manager and not answered yet (see layout_size_awaited).
  struct AwaitedSize {
    std::int32_t width = 0;  // the window's size when it was asked
    std::int32_t height = 0;
    ShellClock::time_point until;
  };
  std::optional<AwaitedSize> awaited_size;
};

// How long a screen waits for the window manager's answer to its layout's size before it is drawn anyway.
inline constexpr std::chrono::milliseconds layout_answer_limit{1000};

// Changes the arrangement. Nothing at all happens before the window number is known. Leaving Normal keeps
// the normal frame to come back to; Pill and Overlay become undecorated, floating, fixed-size and left out
// of captures, with `frame` applied on the third frame; Overlay takes the focus. Normal undoes all that and
// restores the kept frame.
void set_window_mode(WindowState& state, WindowControl& window, WindowMode mode,
                     std::optional<WindowRect> frame);

// Once a frame: applies the pending frame when its delay has run out (dropped while the window number is
// unknown), else counts the delay down. True when another frame is needed right away.
bool step_pending_frame(WindowState& state, WindowControl& window);

// Once a frame before and after the screen ran: when the window is Normal, its number known, and the screen
// shown is Home or Editor while the other layout (or none) was applied, applies that screen's layout and
// drops the pending frame. When the layout asked for another size than the window has, that size is awaited
// from `now`.
void apply_screen_layout(WindowState& state, WindowControl& window, std::optional<LayoutKind> screen_layout,
                         ShellClock::time_point now);

// Whether the screen waits for the window manager before it is drawn: a screen drawn before the size its
// layout asked for has come would be laid out for the old size, shown so, and then jump. True while the
// window (`bounds`, its size now) still has the size it had when the layout was applied, for at most
// layout_answer_limit; any other size is the manager's answer (it may give less than asked). The wait ends
// for good once answered, timed out, or when the size cannot be read.
bool layout_size_awaited(WindowState& state, const std::optional<WindowRect>& bounds,
                         ShellClock::time_point now);

// A window manager appeared (started after us, or restarted) or framed the window: it knows nothing of the
// arrangement asked for before, so everything is asked again. Normal: decorated, not floating, the applied
// layout's size and place; Pill: undecorated and floating where the pill is now (the user may have dragged
// it); Overlay: undecorated, floating over its display, with the focus. Nothing before the window number is
// known.
void reapply_window_state(WindowState& state, WindowControl& window);

// What the close button does this frame: minimise instead when the setting asks for it and the window is
// Normal; a quit signal (logout, Ctrl+C, SIGTERM) always closes.
enum class CloseAction : std::uint8_t { Close, Minimise };
CloseAction close_action(bool close_to_taskbar, WindowMode mode, bool quit_signal);

// The one status message.
struct Toast {
  std::string message;
  ShellClock::time_point until;  // the call's time plus 6 s for an error, 3 s otherwise
  bool is_error = false;
};
Toast make_toast(std::string message, bool is_error, ShellClock::time_point now);
// Removes the toast once its time is over.
void expire_toast(std::optional<Toast>& toast, ShellClock::time_point now);

// The message of the start-up recovery, from (assembled, total): none when nothing was found. Second: an
// error.
std::optional<std::pair<std::string, bool>> recovery_toast(std::size_t assembled, std::size_t total);

// A whole unsigned decimal number with an optional leading "+", nothing else; none on anything else or
// overflow of `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// The frame that screenshot mode captures: VORLAMI_SHOT_FRAMES, or 90 when it is unset or not such a number
// of 32 bits. 0 never captures.
std::uint32_t shot_frames_target(std::optional<std::string_view> value);

// The welcome page shown at start: 0 on a first start that is neither a screenshot run nor opens a project;
// VORLAMI_DEBUG_ONBOARDING forces a page (0 when it does not read as a number), limited to the last page, 2.
std::optional<std::size_t> onboarding_page_at_start(bool onboarded, bool shot, bool open,
                                                    std::optional<std::string_view> debug_page);

// The settings window's tab the shell opens at start.
// VORLAMI_DEBUG_SETTINGS: none when unset; "editing" and "shortcuts" pick their tab, anything else General.
std::optional<SettingsTab> settings_at_start(std::optional<std::string_view> value);

// The pill's frame, 252 x 48, centred 20 points below the top of the recorded display; (834, 20) when its
// bounds are unknown.
inline constexpr std::int32_t pill_width = 252;
inline constexpr std::int32_t pill_height = 48;
WindowRect pill_frame(const std::optional<WindowRect>& display_bounds);

// When the shell makes the next editor's preview compositor (prepare_preview_gpu), or draws it again for
// another forecast take, which holds the frame it is made in: while Home shows in the normal window, none
// drawn for the take it forecasts is ready and making one has not failed, once the last input is half a
// second old. The seconds left until then (0: now); none while it is not wanted.
inline constexpr double spare_preview_quiet_seconds = 0.5;
std::optional<double> spare_preview_wait(bool home_shown, bool ready, bool failed, double since_input);

// The countdown's length: Config.countdown_secs limited to 1..30 when the countdown is on, else 0.
float countdown_seconds(const Config& config);

// The countdown face: the number shown with `left` seconds to go (max(ceil(left), 1)), none once no time is
// left; and its size, shrinking from 24.64 to 22 points over each second.
std::optional<int> countdown_number(float left);
float countdown_number_size(float left);

// The recording face's timer: whole seconds recorded at `now_100ns`, pauses left out (the countdown's cut
// [-1, t] counts t), frozen during an open pause; and its text "m:ss".
std::uint64_t pill_elapsed_seconds(const SessionMeta& meta, std::int64_t now_100ns);
std::string elapsed_text(std::uint64_t seconds);

// Meter bars lit for a microphone level: v = 4 x sqrt(level), bar i lit when v > i.
int pill_meter_bars_lit(float level);

// The hot-key actions: 1 record, 2 pause; 3 is Escape, taken from every program during the countdown.
inline constexpr std::uint32_t hotkey_record = 1;
inline constexpr std::uint32_t hotkey_pause = 2;
inline constexpr std::uint32_t hotkey_escape = 3;

}  // namespace vorlami
