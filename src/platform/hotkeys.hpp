#pragma once
// System-wide hot keys: the record and pause shortcuts keep working while another program has the keyboard.
//
// X11 key grabs on the root window, made and served by a thread of ours with its own XCB connection (grabs
// belong to the connection that made them, and their key events arrive on it). The thread waits in poll on
// that connection and on a wake pipe, so that a registration or the end reaches it at once. A fired
// combination sends its action on a channel and calls the wake function (the GUI passes
// glfwPostEmptyEvent), so that the main window runs a frame and drains the channel.
//
// Three things the plain grab gets wrong are handled here:
// - each grab is checked: an unchecked request looks successful while another client owns the combination,
//   which then never fires; BadAccess means refused and the action is reported failed;
// - each combination is grabbed also with CapsLock, with NumLock (its modifier read from the modifier map)
//   and with both, or the hot keys die whenever one of them is on;
// - XKB detectable auto-repeat and a set of held keys make a held combination fire once, not once per
//   repeat (a held Ctrl+Shift+R would otherwise start and stop recordings in turn).
// Letters are resolved through the current layout to the key that produces them, as in the window, and the
// grabs are made again when the keyboard mapping changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "util/channel.hpp"

namespace vorlami {

// One hot-key request: action (1 record, 2 pause), modifier bits (1 Alt, 2 command = Ctrl, 4 Shift) and a
// Windows-style virtual-key code.
struct KeyBinding {
  std::uint32_t action = 0;
  std::uint32_t modifiers = 0;
  std::uint32_t key_code = 0;
  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

class HotkeyThread;

struct GlobalShortcuts {
  GlobalShortcuts();
  ~GlobalShortcuts();
  GlobalShortcuts(GlobalShortcuts&&) noexcept;
  GlobalShortcuts& operator=(GlobalShortcuts&&) noexcept;

  // Fired actions, drained by the main window each frame without waiting.
  Receiver<std::uint32_t> receiver;
  // Actions whose last registration did not succeed, in binding order.
  std::shared_ptr<std::mutex> failed_mutex;
  std::shared_ptr<std::vector<std::uint32_t>> failed;
  // The grabbing thread with its X connection; absent when no X server could be reached.
  std::unique_ptr<HotkeyThread> manager;

  std::vector<std::uint32_t> failed_actions() const;
};

// Connects to the X server named by DISPLAY on a new thread; without one (or when the connection fails) the
// manager stays absent and every later registration reports its actions failed. `wake` is called from the
// hot-key thread after each fired action.
GlobalShortcuts create_global_shortcuts(std::function<void()> wake);

// Replaces every registration by the list's, in order. Returns once the X server has answered every grab,
// with the failed list up to date.
void register_global_shortcuts(GlobalShortcuts& shortcuts, std::vector<KeyBinding> bindings);

// Grabs Escape alone (with the CapsLock and NumLock variants) so that it sends `action` while another program
// has the keyboard, or lets it go again (none). The grab takes Escape from every window, ours included, so it
// is held only while Escape has one meaning for the whole screen (the countdown before a recording). Returns
// once the X server has answered; a refused grab is logged and leaves Escape to whoever holds it.
void grab_escape(GlobalShortcuts& shortcuts, std::optional<std::uint32_t> action);

}  // namespace vorlami
