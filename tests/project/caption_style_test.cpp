#include "project/caption_style.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace vorlami {
namespace {

using test::UiLanguage;

TEST(CaptionStyle, DefaultFollowsTheInterfaceLanguage) {
  CaptionStyle fr, en;
  {
    UiLanguage french(false);
    fr = caption_style_default();
  }
  {
    UiLanguage english(true);
    en = caption_style_default();
  }
  EXPECT_EQ(fr.language, "fr");
  EXPECT_EQ(en.language, "en");
  EXPECT_TRUE(fr.show);
  EXPECT_EQ(fr.size, 1.0f);
  EXPECT_EQ(fr.font, CaptionFont::Inter);
  EXPECT_FALSE(fr.bold || fr.uppercase);
  EXPECT_EQ(fr.text_color, (Color{255, 255, 255}));
  EXPECT_EQ(fr.bg, CaptionBackground::Box);
  EXPECT_EQ(fr.bg_color, (Color{14, 15, 17}));
  EXPECT_EQ(fr.bg_opacity, 0.78f);
  EXPECT_EQ(fr.position, CaptionPosition::Bottom);
  EXPECT_EQ(fr.margin, 0.05f);
  EXPECT_EQ(fr.width, 0.72f);
  EXPECT_EQ(fr.animation, CaptionAnimation::Direct);
  EXPECT_EQ(fr.highlight, (Color{255, 214, 10}));
  EXPECT_TRUE(caption_style_eq(fr, en));
}

TEST(CaptionStyle, Presets) {
  std::vector<std::pair<std::string, CaptionStyle>> fr, en;
  {
    UiLanguage french(false);
    fr = default_caption_presets();
  }
  {
    UiLanguage english(true);
    en = default_caption_presets();
  }
  ASSERT_EQ(fr.size(), 6u);
  ASSERT_EQ(en.size(), 6u);
  const char* fr_names[] = {"Classique", "Contraste", "Minimal", "Réseaux", "Télévision", "Clair"};
  const char* en_names[] = {"Classic", "Contrast", "Minimal", "Social", "TV", "Light"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(fr[i].first, fr_names[i]);
    EXPECT_EQ(en[i].first, en_names[i]);
    EXPECT_TRUE(fr[i].second.show);
    EXPECT_EQ(fr[i].second.language, "fr");
    EXPECT_EQ(en[i].second.language, "en");
    EXPECT_EQ(fr[i].second.margin, 0.05f);
    EXPECT_EQ(fr[i].second.highlight, (Color{255, 214, 10}));
  }
  {
    UiLanguage french(false);
    EXPECT_EQ(fr[0].second, caption_style_default());
  }
  const auto& contrast = fr[1].second;
  EXPECT_TRUE(contrast.bold);
  EXPECT_EQ(contrast.text_color, (Color{255, 214, 10}));
  EXPECT_EQ(contrast.bg, CaptionBackground::Outline);
  EXPECT_EQ(contrast.bg_opacity, 1.0f);
  EXPECT_EQ(fr[2].second.bg, CaptionBackground::Shadow);
  EXPECT_EQ(fr[2].second.bg_opacity, 0.8f);
  const auto& social = fr[3].second;
  EXPECT_EQ(social.size, 1.35f);
  EXPECT_EQ(social.font, CaptionFont::Impact);
  EXPECT_TRUE(social.uppercase);
  EXPECT_EQ(social.position, CaptionPosition::Middle);
  EXPECT_EQ(social.width, 0.6f);
  EXPECT_EQ(social.animation, CaptionAnimation::Karaoke);
  EXPECT_EQ(fr[4].second.size, 0.9f);
  EXPECT_EQ(fr[4].second.font, CaptionFont::Arial);
  EXPECT_EQ(fr[4].second.bg_color, (Color{0, 0, 0}));
  const auto& light = fr[5].second;
  EXPECT_EQ(light.text_color, (Color{20, 21, 24}));
  EXPECT_EQ(light.bg_color, (Color{255, 255, 255}));
  EXPECT_EQ(light.bg_opacity, 0.92f);
  EXPECT_TRUE(light.bold);
}

TEST(CaptionStyle, LookComparisonAndCopy) {
  const CaptionStyle base;
  CaptionStyle other = base;
  other.show = false;
  other.language = "auto";
  EXPECT_TRUE(caption_style_eq(base, other));
  other.highlight = {255, 214, 11};
  EXPECT_FALSE(caption_style_eq(base, other));

  UiLanguage english(true);
  CaptionStyle target;
  target.show = false;
  target.language = "en";
  const CaptionStyle social = default_caption_presets()[3].second;
  caption_style_clone_from(target, social);
  EXPECT_FALSE(target.show);
  EXPECT_EQ(target.language, "en");
  EXPECT_EQ(target.size, 1.35f);
  EXPECT_EQ(target.font, CaptionFont::Impact);
  EXPECT_EQ(target.position, CaptionPosition::Middle);
  EXPECT_EQ(target.animation, CaptionAnimation::Karaoke);
  EXPECT_TRUE(caption_style_eq(target, social));
}

TEST(CaptionStyle, WordTimes) {
  // Three words of 7, 1 and 4 characters; the middle one is one character in two bytes.
  const std::string text = "Bonjour \xc3\xa0  tous";
  const double span = 1.7;
  struct Case {
    double start, end;
    std::string text;
    std::vector<double> words;
    std::vector<double> expected;
  } cases[] = {
      {10.0, 12.0, text, {}, {10.0, 10.0 + span * 8 / 15, 10.0 + span * 10 / 15}},
      {10.0, 12.0, text, {9.5, 10.4, 12.6}, {10.0, 10.4, 12.0}},
      {10.0, 12.0, text, {10.1, 10.2}, {10.0, 10.0 + span * 8 / 15, 10.0 + span * 10 / 15}},
      {5.0, 5.0, "a b", {}, {5.0, 5.0 + 0.085 * 2 / 4}},
      {1.0, 2.0, "   ", {1.0}, {}},
      {1.0, 2.0, "", {}, {}},
      // Every Unicode white space separates words: tab, no-break space, ideographic space.
      {0.0,
       1.0,
       "a\tb\xc2\xa0"
       "c\xe3\x80\x80"
       "d",
       {0.1, 0.2, 0.3, 0.4},
       {0.1, 0.2, 0.3, 0.4}},
      // An end before the start still gives one time per word.
      {3.0, 2.0, "a b", {2.5, 3.5}, {3.0, 3.0}},
  };
  for (const auto& c : cases) {
    auto times = caption_words_from_text(c.start, c.end, c.text, c.words);
    ASSERT_EQ(times.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < times.size(); ++i)
      EXPECT_DOUBLE_EQ(times[i], c.expected[i]) << c.text << " " << i;
  }
  auto spread = caption_words_from_text(10.0, 12.0, text, {});
  EXPECT_EQ(spread[1], 10.0 + 1.7 * 8.0 / 15.0);  // multiplied before dividing
}

}  // namespace
}  // namespace vorlami
