#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <string>

#include "platform/keyboard.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

TEST(KeyLabels, FixedTables) {
  test::UiLanguage lang(false);
  struct Case {
    std::uint16_t code;
    KeyLabel fr, en;
  };
  const Case cases[] = {
      {36, "↩", "↩"},
      {76, "↩", "↩"},
      {48, "⇥", "⇥"},
      {49, "Espace", "Space"},
      {51, "⌫", "⌫"},
      {53, "Échap", "Esc"},
      {115, "Début", "Home"},
      {116, "Pg préc", "Page Up"},
      {117, "⌦", "⌦"},
      {119, "Fin", "End"},
      {121, "Pg suiv", "Page Down"},
      {123, "←", "←"},
      {126, "↑", "↑"},
      {122, "F1", "F1"},
      {96, "F5", "F5"},
      {64, "F17", "F17"},
      {90, "F20", "F20"},
      {0, "A", "A"},
      {12, "Q", "Q"},
      {42, "\\", "\\"},
      {50, "`", "`"},
      {67, "*", "*"},
      {10, std::nullopt, std::nullopt},
      {52, std::nullopt, std::nullopt},
      {127, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ui_english = false;
    EXPECT_EQ(key_label(c.code), c.fr) << c.code;
    ui_english = true;
    EXPECT_EQ(key_label(c.code), c.en) << c.code;
  }
  EXPECT_EQ(function_key_number(105), 13);
  EXPECT_EQ(function_key_number(0), std::nullopt);
  EXPECT_TRUE(collect_key_labels(5, 5).empty());
  EXPECT_TRUE(collect_key_labels(6, 5).empty());
  EXPECT_EQ(collect_key_labels(0, 128).size(), 128u);
}

TEST(KeyLabels, KeysymTexts) {
  struct Case {
    std::uint32_t keysym;
    KeyLabel want;
  };
  const Case cases[] = {
      {XKB_KEY_a, "A"},
      {XKB_KEY_ssharp, "SS"},
      {XKB_KEY_eacute, "É"},
      {XKB_KEY_less, "<"},
      {XKB_KEY_dead_circumflex, "^"},
      {XKB_KEY_dead_acute, "´"},
      {XKB_KEY_dead_diaeresis, "¨"},
      {XKB_KEY_space, std::nullopt},
      {XKB_KEY_Return, std::nullopt},
      {XKB_KEY_Escape, std::nullopt},
      {XKB_KEY_Shift_L, std::nullopt},
      {XKB_KEY_F1, std::nullopt},
      {XKB_KEY_1, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(label_from_keysym(c.keysym), c.want) << c.keysym;
}

TEST(KeyLabels, XKeyCodesAndModifiers) {
  EXPECT_EQ(key_code_from_x(38), 0);   // a
  EXPECT_EQ(key_code_from_x(9), 53);   // Escape
  EXPECT_EQ(key_code_from_x(23), 48);  // Tab
  EXPECT_EQ(key_code_from_x(22), 51);  // BackSpace
  EXPECT_EQ(key_code_from_x(65), 49);  // space
  EXPECT_EQ(key_code_from_x(71), 96);  // F5
  EXPECT_EQ(key_code_from_x(94), 10);  // the ISO key
  EXPECT_EQ(key_code_from_x(8), std::nullopt);
  // Modifier keys land among the codes that give nothing in the journal.
  for (int x : {37, 50, 62, 64, 66, 105, 108, 133, 134}) {
    const auto code = key_code_from_x(static_cast<std::uint8_t>(x));
    EXPECT_TRUE(code && *code >= 54 && *code <= 63) << x;
  }
  for (std::uint16_t code = 0; code < 128; ++code) {
    if (auto x = x_keycode_from_key_code(code)) {
      EXPECT_EQ(key_code_from_x(*x), code);
    }
  }
  EXPECT_EQ(key_flags_from_x_mask(1 | 4 | 8 | 64),
            key_flag_shift | key_flag_command | key_flag_option | key_flag_control);
  EXPECT_EQ(key_flags_from_x_mask(2 | 16), 0u);  // Caps Lock and Num Lock are not modifiers of a shortcut
}

TEST(KeyLabels, TablesOfLayouts) {
  test::UiLanguage lang(true);
  const auto fallback = collect_key_labels(0, 128);
  const auto us = keyboard_layout_table_from_names("us");
  ASSERT_EQ(us.size(), 128u);
  for (std::uint16_t code = 0; code < 128; ++code) {
    if (fallback[code]) {
      EXPECT_EQ(us[code], fallback[code]) << code;
    }
  }
  EXPECT_EQ(us[75], "/");  // the keypad keys that have no fallback get the layout's character

  const auto fr = keyboard_layout_table_from_names("fr");
  EXPECT_EQ(fr[12], "A");
  EXPECT_EQ(fr[0], "Q");
  EXPECT_EQ(fr[6], "W");
  EXPECT_EQ(fr[33], "^");  // a dead key gives its accent
  EXPECT_EQ(fr[18], "&");  // the unshifted character of the digit row
  EXPECT_EQ(fr[19], "É");
  EXPECT_EQ(fr[10], "<");  // the ISO key has a character here
  EXPECT_EQ(fr[36], "↩");  // special keys keep their names
  EXPECT_EQ(fr[96], "F5");

  const auto de = keyboard_layout_table_from_names("de");
  EXPECT_EQ(de[27], "SS");
  EXPECT_EQ(de[16], "Z");
  EXPECT_EQ(de[24], "´");  // dead acute
}

TEST(KeyLabels, TableOfTheXServer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/test-services.sh)";
  test::UiLanguage lang(true);
  // The test server runs a US layout.
  EXPECT_EQ(build_keyboard_layout_table(), keyboard_layout_table_from_names("us"));
}

TEST(KeyLabels, TheProcessTableIsBuiltOnce) {
  test::UiLanguage lang(true);
  EXPECT_EQ(keyboard_layout_table_if_built(), nullptr);
  const auto& table = keyboard_layout_table();
  EXPECT_EQ(keyboard_layout_table_if_built(), &table);
  EXPECT_EQ(table[0], "A");
  // Named keys are named when read, in the language of the moment: the table does not keep a language.
  EXPECT_EQ(table[53], std::nullopt);
  EXPECT_EQ(table[49], std::nullopt);
  ui_english = false;
  EXPECT_EQ(key_label(53), "Échap");
  EXPECT_EQ(&keyboard_layout_table(), &table);  // not rebuilt
}

}  // namespace
}  // namespace vorlami
