#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace vorlami {

TEST(Utf8, LossyReplacesEachIllFormedPart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xC3", "\xEF\xBF\xBD"},                  // truncated at the end
      {"\xE2\x82x", "\xEF\xBF\xBDx"},            // truncated three-byte sequence is one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_TRUE(utf8_valid(utf8_lossy(c.in)));
    EXPECT_EQ(utf8_valid(c.in), c.in == c.out);
  }
}

TEST(Utf8, CountAndCutRespectCharacterBoundaries) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀 : 1+2+3+4 bytes
  EXPECT_EQ(utf8_scalar_count(s), 4u);
  EXPECT_EQ(utf8_cut(s, 2), "a");
  EXPECT_EQ(utf8_cut(s, 3), "a\xC3\xA9");
  EXPECT_EQ(utf8_cut(s, 5), "a\xC3\xA9");
  EXPECT_EQ(utf8_cut(s, 100), s);
  EXPECT_EQ(utf8_cut(s, 0), "");
  EXPECT_EQ(utf8_cut_front(s, 5), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_cut_front(s, 7), "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace vorlami

namespace vorlami {

TEST(Utf8, NextTrimAndWords) {
  const std::string s = "\xC3\xA9\xFF\xE2\x82\xAC";  // é, a stray byte, €
  std::size_t i = 0;
  EXPECT_EQ(utf8_next(s, i), U'\u00E9');
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(utf8_next(s, i), U'\uFFFD');  // one byte at a time through ill-formed text
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(utf8_next(s, i), U'\u20AC');
  EXPECT_EQ(i, 6u);

  struct Case {
    std::string in, trimmed;
    std::vector<std::string_view> words;
  } cases[] = {
      {"  a b  ", "a b", {"a", "b"}},
      {"\xC2\xA0x\xE2\x80\x83", "x", {"x"}},  // no-break space and em space count as white space
      {"\xE3\x80\x80", "", {}},               // ideographic space alone
      {"a\xFF", "a\xFF", {"a\xFF"}},          // a stray byte is no white space
      {"", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.trimmed) << c.in;
    EXPECT_EQ(split_words(c.in), c.words) << c.in;
  }
}

}  // namespace vorlami
