#pragma once
// Key labels: the text printed on a key, for the shortcuts that the input-event journal records. Keys are
// named by the recorder's key codes 0 to 127 (the numbering of the keyboard's physical keys that the saved
// journals use); X key codes are mapped to them by one table. Special keys have fixed names, F keys "F"n,
// character keys the character of the user's current layout (libxkbcommon-x11), else a US fallback.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace vorlami {

using KeyLabel = std::optional<std::string>;

// Modifier flags of a pass of the journal. On Linux Ctrl plays the Command role (shown "Ctrl"), Alt the
// Option role, and Super the Control role.
inline constexpr std::uint32_t key_flag_shift = 0x20000;
inline constexpr std::uint32_t key_flag_control = 0x40000;   // Super
inline constexpr std::uint32_t key_flag_option = 0x80000;    // Alt
inline constexpr std::uint32_t key_flag_command = 0x100000;  // Ctrl

// The flags of an X modifier mask (Shift, Control, Mod1 = Alt, Mod4 = Super).
std::uint32_t key_flags_from_x_mask(std::uint16_t mask);

namespace x11 {
class Connection;
}
// The flags of the modifiers held down now, as the X server has them, whichever client gets the key events
// (a key grab's owner sees the releases made while it holds the keyboard, the focused window never does);
// none when the server does not answer.
std::optional<std::uint32_t> held_modifier_flags(const x11::Connection& x);

// The key code of an X key code, none for keys outside the table.
std::optional<std::uint16_t> key_code_from_x(std::uint8_t x_keycode);
// The X key code of a key code, none when no X key maps to it.
std::optional<std::uint8_t> x_keycode_from_key_code(std::uint16_t key_code);

// The special keys' names in the interface language of the call ("↩", "Esc" / "Échap", arrows...).
std::optional<std::string_view> key_name(std::uint16_t key_code);
// n of the F key "F"n (1 to 20).
std::optional<std::uint8_t> function_key_number(std::uint16_t key_code);
// key_name, else "F"n, else the US fallback character, else none.
KeyLabel key_label(std::uint16_t key_code);
// key_label of every code from first up to but excluding end; empty when end is not above first.
std::vector<KeyLabel> collect_key_labels(std::uint16_t first, std::uint16_t end);

// The label a layout gives a key from its unshifted keysym: a dead key gives its spacing accent, the text
// is upper-cased in full ("ß" gives "SS"); none for blank or control characters and keysyms without text.
KeyLabel label_from_keysym(std::uint32_t keysym);

// The 128 labels with the X server's current layout (group) for the character keys; the special keys keep
// their names. Without an X server or XKB: collect_key_labels(0, 128).
std::vector<KeyLabel> build_keyboard_layout_table();

// The same table for a layout named as XKB names it ("fr", "de"), compiled from the system's keyboard
// descriptions without an X server: what a layout gives, for tests and diagnostics.
std::vector<KeyLabel> keyboard_layout_table_from_names(const std::string& layout,
                                                       const std::string& variant = "");

// The process-wide table, built once by the first call (the shell calls it at start, on the GUI thread). It
// holds what the layout gives; the keys whose names are words of the interface ("Espace" / "Space") are left
// empty, so that their readers name them with key_label in the language of the moment.
const std::vector<KeyLabel>& keyboard_layout_table();
// The table when it has been built; never builds it (worker threads fall back to collect_key_labels).
const std::vector<KeyLabel>* keyboard_layout_table_if_built();

}  // namespace vorlami
