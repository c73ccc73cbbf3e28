#include "i18n/language.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.hpp"

namespace vorlami {

TEST(Language, LocaleChoice) {
  struct Case {
    std::optional<std::string_view> locale;
    bool english;
  } cases[] = {{"fr-CA", false},     {"FR_fr", false}, {"fr_FR.UTF-8", false}, {"f", true},
               {std::nullopt, true}, {"", true},       {"en-US", true},        {"C", true}};
  for (const auto& c : cases)
    EXPECT_EQ(locale_is_english(c.locale), c.english) << c.locale.value_or("<none>");
}

TEST(Language, SetAndFormat) {
  test::UiLanguage language(ui_english);  // put back after the test
  test::ScopedEnv locale("LC_ALL", "fr_BE.UTF-8");
  set_ui_language(0);
  EXPECT_FALSE(ui_english);
  EXPECT_STREQ(tr("Bonjour", "Hello"), "Bonjour");
  EXPECT_EQ(format_decimal(2, 3.14159), "3,14");
  EXPECT_EQ(format_decimal(0, 7.0), "7");
  EXPECT_EQ(format_decimal(1, -0.25), "-0,2");
  set_ui_language(7);
  EXPECT_TRUE(ui_english);
  EXPECT_EQ(format_decimal(2, 3.14159), "3.14");
  EXPECT_STREQ(tr("Bonjour", "Hello"), "Hello");
  set_ui_language(1);
  EXPECT_FALSE(ui_english);
}

}  // namespace vorlami
