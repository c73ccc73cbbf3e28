#include "ui/shortcuts.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "i18n/language.hpp"

namespace vorlami {

const std::array<std::string_view, key_count> key_names{"ArrowDown",
                                                        "ArrowLeft",
                                                        "ArrowRight",
                                                        "ArrowUp",
                                                        "Escape",
                                                        "Tab",
                                                        "Backspace",
                                                        "Enter",
                                                        "Space",
                                                        "Insert",
                                                        "Delete",
                                                        "Home",
                                                        "End",
                                                        "PageUp",
                                                        "PageDown",
                                                        "Copy",
                                                        "Cut",
                                                        "Paste",
                                                        "Colon",
                                                        "Comma",
                                                        "Backslash",
                                                        "Slash",
                                                        "Pipe",
                                                        "Questionmark",
                                                        "Exclamationmark",
                                                        "OpenBracket",
                                                        "CloseBracket",
                                                        "OpenCurlyBracket",
                                                        "CloseCurlyBracket",
                                                        "Backtick",
                                                        "Minus",
                                                        "Period",
                                                        "Plus",
                                                        "Equals",
                                                        "Semicolon",
                                                        "Quote",
                                                        "Num0",
                                                        "Num1",
                                                        "Num2",
                                                        "Num3",
                                                        "Num4",
                                                        "Num5",
                                                        "Num6",
                                                        "Num7",
                                                        "Num8",
                                                        "Num9",
                                                        "A",
                                                        "B",
                                                        "C",
                                                        "D",
                                                        "E",
                                                        "F",
                                                        "G",
                                                        "H",
                                                        "I",
                                                        "J",
                                                        "K",
                                                        "L",
                                                        "M",
                                                        "N",
                                                        "O",
                                                        "P",
                                                        "Q",
                                                        "R",
                                                        "S",
                                                        "T",
                                                        "U",
                                                        "V",
                                                        "W",
                                                        "X",
                                                        "Y",
                                                        "Z",
                                                        "F1",
                                                        "F2",
                                                        "F3",
                                                        "F4",
                                                        "F5",
                                                        "F6",
                                                        "F7",
                                                        "F8",
                                                        "F9",
                                                        "F10",
                                                        "F11",
                                                        "F12",
                                                        "F13",
                                                        "F14",
                                                        "F15",
                                                        "F16",
                                                        "F17",
                                                        "F18",
                                                        "F19",
                                                        "F20",
                                                        "F21",
                                                        "F22",
                                                        "F23",
                                                        "F24",
                                                        "F25",
                                                        "F26",
                                                        "F27",
                                                        "F28",
                                                        "F29",
                                                        "F30",
                                                        "F31",
                                                        "F32",
                                                        "F33",
                                                        "F34",
                                                        "F35",
                                                        "BrowserBack",
                                                        "ShiftLeft",
                                                        "ShiftRight",
                                                        "ControlLeft",
                                                        "ControlRight",
                                                        "AltLeft",
                                                        "AltRight",
                                                        "SuperLeft",
                                                        "SuperRight",
                                                        "IntlBackslash"};

namespace {

Key offset(Key first, int n) {
  return static_cast<Key>(static_cast<int>(first) + n);
}
int index_of(Key key) {
  return static_cast<int>(key);
}
bool in_range(Key key, Key first, Key last) {
  return index_of(key) >= index_of(first) && index_of(key) <= index_of(last);
}

// Punctuation keys and the character each stands for, from Colon to Semicolon plus Quote.
struct Punctuation {
  Key key;
  char32_t ch;
  std::string_view symbol;
};
constexpr std::array<Punctuation, 18> punctuation{{
    {Key::Colon, U':', ":"},
    {Key::Comma, U',', ","},
    {Key::Backslash, U'\\', "\\"},
    {Key::Slash, U'/', "/"},
    {Key::Pipe, U'|', "|"},
    {Key::Questionmark, U'?', "?"},
    {Key::Exclamationmark, U'!', "!"},
    {Key::OpenBracket, U'[', "["},
    {Key::CloseBracket, U']', "]"},
    {Key::OpenCurlyBracket, U'{', "{"},
    {Key::CloseCurlyBracket, U'}', "}"},
    {Key::Backtick, U'`', "`"},
    {Key::Minus, U'-', "\u2212"},
    {Key::Period, U'.', "."},
    {Key::Plus, U'+', "+"},
    {Key::Equals, U'=', "="},
    {Key::Semicolon, U';', ";"},
    {Key::Quote, U'\'', "Quote"},
}};

std::optional<Key> key_of_char(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return offset(Key::A, static_cast<int>(ch - U'a'));
  if (ch >= U'A' && ch <= U'Z') return offset(Key::A, static_cast<int>(ch - U'A'));
  if (ch >= U'0' && ch <= U'9') return offset(Key::Num0, static_cast<int>(ch - U'0'));
  for (const Punctuation& p : punctuation)
    if (p.ch == ch) return p.key;
  return std::nullopt;
}

}  // namespace

std::string_view key_name(Key key) {
  return key_names[static_cast<std::size_t>(key)];
}

std::optional<Key> find_key(std::string_view name) {
  auto it = std::find(key_names.begin(), key_names.end(), name);
  if (it == key_names.end()) return std::nullopt;
  return static_cast<Key>(it - key_names.begin());
}

std::vector<std::string> format_shortcut(const Shortcut& shortcut) {
  std::vector<std::string> pieces;
  if (shortcut.ctrl) pieces.emplace_back("Ctrl");
  if (shortcut.alt) pieces.emplace_back("Alt");
  if (shortcut.shift) pieces.emplace_back("\u21E7");
  const std::optional<Key> key = find_key(shortcut.key);
  if (!key) {
    pieces.emplace_back("?");
    return pieces;
  }
  switch (*key) {
    case Key::Escape:
      pieces.emplace_back(tr("Échap", "Esc"));
      return pieces;
    case Key::Backspace:
      pieces.emplace_back(tr("Retour", "Backspace"));
      return pieces;
    case Key::Enter:
      pieces.emplace_back(tr("Entrée", "Enter"));
      return pieces;
    case Key::Space:
      pieces.emplace_back(tr("Espace", "Space"));
      return pieces;
    case Key::Delete:
      pieces.emplace_back(tr("Suppr", "Delete"));
      return pieces;
    case Key::ArrowDown:
      pieces.emplace_back("\u23F7");
      return pieces;
    case Key::ArrowLeft:
      pieces.emplace_back("\u23F4");
      return pieces;
    case Key::ArrowRight:
      pieces.emplace_back("\u23F5");
      return pieces;
    case Key::ArrowUp:
      pieces.emplace_back("\u23F6");
      return pieces;
    default:
      break;
  }
  for (const Punctuation& p : punctuation) {
    if (p.key == *key) {
      pieces.emplace_back(p.symbol);
      return pieces;
    }
  }
  if (in_range(*key, Key::Num0, Key::Num9)) {
    pieces.emplace_back(1, static_cast<char>('0' + (index_of(*key) - index_of(Key::Num0))));
    return pieces;
  }
  pieces.emplace_back(key_name(*key));
  return pieces;
}

namespace {
std::string joined_pieces(const Shortcut& shortcut, std::string_view separator) {
  std::string out;
  for (const std::string& piece : format_shortcut(shortcut)) {
    if (!out.empty()) out += separator;
    out += piece;
  }
  return out;
}
}  // namespace

std::string shortcut_text(const Shortcut& shortcut) {
  return joined_pieces(shortcut, " + ");
}

std::string shortcut_keys(const Shortcut& shortcut) {
  return joined_pieces(shortcut, "+");
}

bool shortcut_matches(const Shortcut& shortcut, Key key, Modifiers modifiers) {
  const std::optional<Key> wanted = find_key(shortcut.key);
  if (!wanted || *wanted != key) return false;
  return modifiers.command == shortcut.ctrl && modifiers.shift == shortcut.shift &&
         modifiers.alt == shortcut.alt;
}

std::optional<std::uint32_t> key_virtual_code(Key key) {
  if (in_range(key, Key::A, Key::Z))
    return 65u + static_cast<std::uint32_t>(index_of(key) - index_of(Key::A));
  if (in_range(key, Key::Num0, Key::Num9))
    return 48u + static_cast<std::uint32_t>(index_of(key) - index_of(Key::Num0));
  if (in_range(key, Key::F1, Key::F24))
    return 112u + static_cast<std::uint32_t>(index_of(key) - index_of(Key::F1));
  switch (key) {
    case Key::ArrowDown:
      return 40;
    case Key::ArrowLeft:
      return 37;
    case Key::ArrowRight:
      return 39;
    case Key::ArrowUp:
      return 38;
    case Key::Escape:
      return 27;
    case Key::Tab:
      return 9;
    case Key::Backspace:
      return 8;
    case Key::Enter:
      return 13;
    case Key::Space:
      return 32;
    case Key::Insert:
      return 45;
    case Key::Delete:
      return 46;
    case Key::Home:
      return 36;
    case Key::End:
      return 35;
    case Key::PageUp:
      return 33;
    case Key::PageDown:
      return 34;
    default:
      return std::nullopt;
  }
}

std::vector<KeyBinding> shortcut_bindings(const Shortcuts& shortcuts) {
  std::vector<KeyBinding> bindings;
  auto add = [&](const Shortcut& s, std::uint32_t action) {
    const std::optional<Key> key = find_key(s.key);
    if (!key) return;
    const std::optional<std::uint32_t> code = key_virtual_code(*key);
    if (!code) return;
    const std::uint32_t mods = (s.alt ? 1u : 0u) + (s.ctrl ? 2u : 0u) + (s.shift ? 4u : 0u);
    bindings.push_back({action, mods, *code});
  };
  add(shortcuts.record, 1);
  add(shortcuts.pause, 2);
  return bindings;
}

void rebuild_shortcut_bindings(GlobalShortcuts& global, const Shortcuts& shortcuts) {
  register_global_shortcuts(global, shortcut_bindings(shortcuts));
}

std::optional<Key> key_from_glfw(int glfw_key, std::optional<char32_t> base_char) {
  if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9) return offset(Key::Num0, glfw_key - GLFW_KEY_0);
  if (base_char) {
    if (std::optional<Key> k = key_of_char(*base_char)) return k;
  }
  if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z) return offset(Key::A, glfw_key - GLFW_KEY_A);
  if (glfw_key >= GLFW_KEY_F1 && glfw_key <= GLFW_KEY_F25) return offset(Key::F1, glfw_key - GLFW_KEY_F1);
  if (glfw_key >= GLFW_KEY_KP_0 && glfw_key <= GLFW_KEY_KP_9)
    return offset(Key::Num0, glfw_key - GLFW_KEY_KP_0);
  switch (glfw_key) {
    case GLFW_KEY_DOWN:
      return Key::ArrowDown;
    case GLFW_KEY_LEFT:
      return Key::ArrowLeft;
    case GLFW_KEY_RIGHT:
      return Key::ArrowRight;
    case GLFW_KEY_UP:
      return Key::ArrowUp;
    case GLFW_KEY_ESCAPE:
      return Key::Escape;
    case GLFW_KEY_TAB:
      return Key::Tab;
    case GLFW_KEY_BACKSPACE:
      return Key::Backspace;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
      return Key::Enter;
    case GLFW_KEY_SPACE:
      return Key::Space;
    case GLFW_KEY_INSERT:
      return Key::Insert;
    case GLFW_KEY_DELETE:
      return Key::Delete;
    case GLFW_KEY_HOME:
      return Key::Home;
    case GLFW_KEY_END:
      return Key::End;
    case GLFW_KEY_PAGE_UP:
      return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN:
      return Key::PageDown;
    case GLFW_KEY_APOSTROPHE:
      return Key::Quote;
    case GLFW_KEY_COMMA:
      return Key::Comma;
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT:
      return Key::Minus;
    case GLFW_KEY_PERIOD:
    case GLFW_KEY_KP_DECIMAL:
      return Key::Period;
    case GLFW_KEY_SLASH:
    case GLFW_KEY_KP_DIVIDE:
      return Key::Slash;
    case GLFW_KEY_SEMICOLON:
      return Key::Semicolon;
    case GLFW_KEY_EQUAL:
    case GLFW_KEY_KP_EQUAL:
      return Key::Equals;
    case GLFW_KEY_KP_ADD:
      return Key::Plus;
    case GLFW_KEY_LEFT_BRACKET:
      return Key::OpenBracket;
    case GLFW_KEY_RIGHT_BRACKET:
      return Key::CloseBracket;
    case GLFW_KEY_BACKSLASH:
      return Key::Backslash;
    case GLFW_KEY_GRAVE_ACCENT:
      return Key::Backtick;
    case GLFW_KEY_WORLD_1:
      return Key::IntlBackslash;
    case GLFW_KEY_LEFT_SHIFT:
      return Key::ShiftLeft;
    case GLFW_KEY_RIGHT_SHIFT:
      return Key::ShiftRight;
    case GLFW_KEY_LEFT_CONTROL:
      return Key::ControlLeft;
    case GLFW_KEY_RIGHT_CONTROL:
      return Key::ControlRight;
    case GLFW_KEY_LEFT_ALT:
      return Key::AltLeft;
    case GLFW_KEY_RIGHT_ALT:
      return Key::AltRight;
    case GLFW_KEY_LEFT_SUPER:
      return Key::SuperLeft;
    case GLFW_KEY_RIGHT_SUPER:
      return Key::SuperRight;
    default:
      return std::nullopt;
  }
}

}  // namespace vorlami
