// Shortcut rules: key names, texts, matching, consuming, virtual-key codes and hot-key requests.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "support/test_support.hpp"
#include "ui/gui.hpp"
#include "ui/shortcuts.hpp"

namespace vorlami {
namespace {

TEST(KeyNames, TableAndExactLookup) {
  EXPECT_EQ(key_names.size(), 117u);
  EXPECT_EQ(key_name(Key::ArrowDown), "ArrowDown");
  EXPECT_EQ(key_name(Key::Quote), "Quote");
  EXPECT_EQ(key_name(Key::Num0), "Num0");
  EXPECT_EQ(key_name(Key::F35), "F35");
  EXPECT_EQ(key_name(Key::IntlBackslash), "IntlBackslash");
  for (std::size_t i = 0; i < key_count; ++i) EXPECT_EQ(find_key(key_names[i]), static_cast<Key>(i));
  EXPECT_FALSE(find_key("r"));
  EXPECT_FALSE(find_key("Return"));
  EXPECT_FALSE(find_key(" R"));
}

TEST(FormatShortcut, PiecesInBothLanguages) {
  // The shortcut is made in the loop: an array of Shortcut strings trips a false -Wmaybe-uninitialized in
  // GCC 12 at -O3.
  struct Case {
    bool ctrl, shift, alt;
    const char* key;
    std::vector<std::string> fr, en;
  };
  const Case cases[]{
      {true, true, false, "R", {"Ctrl", "⇧", "R"}, {"Ctrl", "⇧", "R"}},
      {true, true, true, "Delete", {"Ctrl", "Alt", "⇧", "Suppr"}, {"Ctrl", "Alt", "⇧", "Delete"}},
      {false, false, false, "Space", {"Espace"}, {"Space"}},
      {false, false, false, "Escape", {"Échap"}, {"Esc"}},
      {false, false, false, "Backspace", {"Retour"}, {"Backspace"}},
      {false, false, false, "Enter", {"Entrée"}, {"Enter"}},
      {false, false, false, "Num5", {"5"}, {"5"}},
      {false, false, false, "Minus", {"\u2212"}, {"\u2212"}},
      {false, false, false, "ArrowLeft", {"\u23F4"}, {"\u23F4"}},
      {false, false, false, "ArrowDown", {"\u23F7"}, {"\u23F7"}},
      {false, false, false, "Quote", {"Quote"}, {"Quote"}},
      {false, false, false, "Questionmark", {"?"}, {"?"}},
      {false, false, false, "F13", {"F13"}, {"F13"}},
      {false, true, true, "r", {"Alt", "⇧", "?"}, {"Alt", "⇧", "?"}},
      {true, false, false, "Return", {"Ctrl", "?"}, {"Ctrl", "?"}},
  };
  for (const Case& c : cases) {
    const Shortcut s{c.ctrl, c.shift, c.alt, c.key};
    {
      test::UiLanguage fr(false);
      EXPECT_EQ(format_shortcut(s), c.fr) << c.key;
    }
    test::UiLanguage en(true);
    EXPECT_EQ(format_shortcut(s), c.en) << c.key;
  }
}

TEST(FormatShortcut, TextsAndTooltipKeys) {
  test::UiLanguage en(true);
  EXPECT_EQ(shortcut_text(Shortcut{true, true, false, "R"}), "Ctrl + ⇧ + R");
  EXPECT_EQ(shortcut_text(Shortcut{false, false, false, "X"}), "X");
  EXPECT_EQ(shortcut_keys(Shortcut{true, true, false, "Z"}), "Ctrl+⇧+Z");
  EXPECT_EQ(shortcut_keys(Shortcut{false, false, false, "Delete"}), "Delete");
  test::UiLanguage fr(false);
  EXPECT_EQ(shortcut_text(Shortcut{false, false, true, "Space"}), "Alt + Espace");
  EXPECT_EQ(shortcut_keys(Shortcut{false, false, false, "Delete"}), "Suppr");
}

TEST(ShortcutMatches, ExactOnCommandShiftAlt) {
  const Shortcuts d;
  Modifiers none, shift{.shift = true}, cmd{.command = true}, cmd_shift{.shift = true, .command = true},
      control{.control = true};
  EXPECT_TRUE(shortcut_matches(d.zoom, Key::Z, none));
  EXPECT_FALSE(shortcut_matches(d.zoom, Key::Z, shift));
  EXPECT_TRUE(shortcut_matches(d.undo, Key::Z, cmd));
  EXPECT_FALSE(shortcut_matches(d.redo, Key::Z, cmd));
  EXPECT_TRUE(shortcut_matches(d.redo, Key::Z, cmd_shift));
  EXPECT_FALSE(shortcut_matches(d.undo, Key::Z, cmd_shift));
  // Control (Super here) is never compared.
  EXPECT_TRUE(shortcut_matches(d.zoom, Key::Z, control));
  EXPECT_FALSE(shortcut_matches(d.zoom, Key::S, none));
  EXPECT_FALSE(shortcut_matches(Shortcut{false, false, false, "z"}, Key::Z, none));
}

TEST(ConsumeShortcut, FirstMatchingPressOnly) {
  const Shortcut zoom{false, false, false, "Z"};
  std::vector<InputEvent> events{
      KeyEvent{Key::Z, false, false, {}},  // a release never matches
      TextEvent{"z"},
      KeyEvent{Key::Z, true, true, {}},  // an auto-repeat counts
      KeyEvent{Key::Z, true, false, {}},
  };
  bool consumed = false;
  consume_shortcut_events(events, consumed, zoom);
  EXPECT_TRUE(consumed);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(std::get<KeyEvent>(events[0]).pressed);
  EXPECT_TRUE(std::holds_alternative<TextEvent>(events[1]));
  EXPECT_FALSE(std::get<KeyEvent>(events[2]).repeat);
  // A flag already set consumes nothing more.
  consume_shortcut_events(events, consumed, zoom);
  EXPECT_EQ(events.size(), 3u);
  bool fresh = false;
  consume_shortcut_events(events, fresh, zoom);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(events.size(), 2u);
}

TEST(ContextHelpers, KeyPressScreenshotsAndDrops) {
  Gui gui;
  auto first = std::make_shared<Image>(Image{1, 1, {1, 2, 3, 255}});
  auto second = std::make_shared<Image>(Image{1, 1, {9, 9, 9, 255}});
  gui.input.events = {KeyEvent{Key::A, false, false, {}}, ScreenshotEvent{first},
                      KeyEvent{Key::B, true, false, {.shift = true}}, ScreenshotEvent{second}};
  gui.input.dropped = {"/tmp/a.wav", "", "/tmp/b.mp3"};
  const auto press = last_key_press(gui);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->first, Key::B);
  EXPECT_TRUE(press->second.shift);
  EXPECT_EQ(screenshot_event(gui), first);
  EXPECT_EQ(ctx_file_list(gui), (std::vector<std::filesystem::path>{"/tmp/a.wav", "/tmp/b.mp3"}));
  EXPECT_FALSE(enter_or_escape_pressed(gui));
  gui.input.events.emplace_back(KeyEvent{Key::Escape, true, false, {}});
  EXPECT_TRUE(enter_or_escape_pressed(gui));
  EXPECT_TRUE(consume_shortcut_press(gui, Shortcut{false, true, false, "B"}));
  EXPECT_FALSE(consume_shortcut_press(gui, Shortcut{false, true, false, "B"}));
}

TEST(VirtualKeyCodes, TableAndBindings) {
  struct Case {
    const char* key;
    std::optional<std::uint32_t> code;
  };
  for (const Case& c : std::vector<Case>{{"A", 65},
                                         {"Z", 90},
                                         {"Num0", 48},
                                         {"Num9", 57},
                                         {"F1", 112},
                                         {"F24", 135},
                                         {"F25", std::nullopt},
                                         {"ArrowDown", 40},
                                         {"ArrowLeft", 37},
                                         {"ArrowRight", 39},
                                         {"ArrowUp", 38},
                                         {"Escape", 27},
                                         {"Tab", 9},
                                         {"Backspace", 8},
                                         {"Enter", 13},
                                         {"Space", 32},
                                         {"Insert", 45},
                                         {"Delete", 46},
                                         {"Home", 36},
                                         {"End", 35},
                                         {"PageUp", 33},
                                         {"PageDown", 34},
                                         {"Comma", std::nullopt},
                                         {"Quote", std::nullopt},
                                         {"Copy", std::nullopt}}) {
    EXPECT_EQ(key_virtual_code(*find_key(c.key)), c.code) << c.key;
  }
  Shortcuts s;
  EXPECT_EQ(shortcut_bindings(s), (std::vector<KeyBinding>{{1, 6, 82}, {2, 6, 80}}));
  s.record = {false, false, true, "Comma"};  // no code: neither registered nor reported
  s.pause = {true, false, false, "F21"};     // a code that registration will refuse
  EXPECT_EQ(shortcut_bindings(s), (std::vector<KeyBinding>{{2, 2, 132}}));
  s.record = {true, false, false, "r"};
  s.pause = {false, true, true, "Insert"};
  EXPECT_EQ(shortcut_bindings(s), (std::vector<KeyBinding>{{2, 5, 45}}));
}

TEST(KeyFromGlfw, LayoutCharacterFirstThenPhysicalKey) {
  struct Case {
    int glfw_key;
    std::optional<char32_t> base;
    std::optional<Key> want;
  };
  const std::vector<Case> cases{
      {GLFW_KEY_Q, U'a', Key::A},  // AZERTY: the key labelled A
      {GLFW_KEY_A, U'q', Key::Q},
      {GLFW_KEY_M, U',', Key::Comma},
      {GLFW_KEY_SEMICOLON, U'm', Key::M},
      {GLFW_KEY_1, U'&', Key::Num1},  // the number row keeps its digits
      {GLFW_KEY_4, U'\'', Key::Num4},
      {GLFW_KEY_6, U'-', Key::Num6},
      {GLFW_KEY_Q, U'\u0439', Key::Q},                          // Cyrillic: the physical key
      {GLFW_KEY_LEFT_BRACKET, std::nullopt, Key::OpenBracket},  // a dead key has no character
      {GLFW_KEY_SLASH, U'!', Key::Exclamationmark},
      {GLFW_KEY_KP_ENTER, std::nullopt, Key::Enter},
      {GLFW_KEY_KP_3, std::nullopt, Key::Num3},
      {GLFW_KEY_F25, std::nullopt, Key::F25},
      {GLFW_KEY_WORLD_1, U'<', Key::IntlBackslash},
      {GLFW_KEY_LEFT_SUPER, std::nullopt, Key::SuperLeft},
      {GLFW_KEY_PRINT_SCREEN, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(key_from_glfw(c.glfw_key, c.base), c.want) << c.glfw_key;
}

}  // namespace
}  // namespace vorlami
