#pragma once
// Keyboard shortcuts: the key names a `Shortcut.key` may hold, their display texts, matching a key event of
// the frame against a shortcut, and the record and pause shortcuts turned into system-wide hot-key requests.
//
// `Shortcut.ctrl` is the command modifier, which is the Ctrl key here; Super plays the Control key that never
// takes part in a shortcut. Shortcut texts therefore read "Ctrl", "Alt" and "⇧".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotkeys.hpp"
#include "project/model.hpp"

namespace vorlami {

// The 117 logical keys, in the order of their names in key_names.
enum class Key : std::uint8_t {
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Escape,
  Tab,
  Backspace,
  Enter,
  Space,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Copy,
  Cut,
  Paste,
  Colon,
  Comma,
  Backslash,
  Slash,
  Pipe,
  Questionmark,
  Exclamationmark,
  OpenBracket,
  CloseBracket,
  OpenCurlyBracket,
  CloseCurlyBracket,
  Backtick,
  Minus,
  Period,
  Plus,
  Equals,
  Semicolon,
  Quote,
  Num0,
  Num1,
  Num2,
  Num3,
  Num4,
  Num5,
  Num6,
  Num7,
  Num8,
  Num9,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  F19,
  F20,
  F21,
  F22,
  F23,
  F24,
  F25,
  F26,
  F27,
  F28,
  F29,
  F30,
  F31,
  F32,
  F33,
  F34,
  F35,
  BrowserBack,
  ShiftLeft,
  ShiftRight,
  ControlLeft,
  ControlRight,
  AltLeft,
  AltRight,
  SuperLeft,
  SuperRight,
  IntlBackslash
};
inline constexpr std::size_t key_count = 117;

// The case-sensitive names that config.json stores, indexed by Key.
extern const std::array<std::string_view, key_count> key_names;

std::string_view key_name(Key key);
// Exact, case-sensitive lookup: "r" and "Return" find nothing.
std::optional<Key> find_key(std::string_view name);

// Modifier flags of a key event. `command` is the Ctrl key; `control` is Super, never compared.
struct Modifiers {
  bool alt = false;
  bool shift = false;
  bool command = false;
  bool control = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The pieces of a shortcut's text, modifiers first ("Ctrl", "Alt", "⇧" in that order), the key last: a word
// in the interface language for Escape, Backspace, Enter, Space and Delete, a symbol for arrows, punctuation
// and digits, the key name otherwise, "?" for a key name outside the table.
std::vector<std::string> format_shortcut(const Shortcut& shortcut);
// The shortcut as a text names it: the pieces of format_shortcut joined with " + " ("Ctrl + ⇧ + R").
std::string shortcut_text(const Shortcut& shortcut);
// The shortcut as a tooltip's keys: the pieces joined with "+", each one a key cap ("Ctrl+⇧+Z").
std::string shortcut_keys(const Shortcut& shortcut);

// Whether a key event with this key and these modifiers triggers the shortcut: same key, and the same
// command, shift and alt flags (an extra one prevents the match).
bool shortcut_matches(const Shortcut& shortcut, Key key, Modifiers modifiers);

// Windows-style virtual-key code of a key: letters 65-90, digits 48-57, F1-F24 112-135 and fifteen named
// keys; none for the rest (F25 and above, punctuation, Copy ...).
std::optional<std::uint32_t> key_virtual_code(Key key);

// The hot-key requests for the record (action 1) and pause (action 2) shortcuts, record first; a shortcut
// whose key is unknown or has no virtual-key code gives none.
std::vector<KeyBinding> shortcut_bindings(const Shortcuts& shortcuts);

// Registers the record and pause shortcuts as system-wide hot keys, replacing earlier registrations.
void rebuild_shortcut_bindings(GlobalShortcuts& global, const Shortcuts& shortcuts);

// The logical key of a GLFW key event. `base_char` is the character the key gives without modifiers in the
// current layout (glfwGetKeyName), none for keys without one. A base character that names a table key wins
// (the key labelled A on a French keyboard gives A), except on the number row, which keeps Num0-Num9 under
// every layout; otherwise the GLFW key (the physical position) gives the name, so Cyrillic layouts still have
// letters. None for keys outside the table.
std::optional<Key> key_from_glfw(int glfw_key, std::optional<char32_t> base_char);

}  // namespace vorlami
