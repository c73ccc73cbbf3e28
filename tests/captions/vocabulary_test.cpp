#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captions/vocabulary.hpp"

namespace vorlami {
namespace {

std::vector<std::string> spellings(const std::vector<VocabularyTerm>& terms) {
  std::vector<std::string> out;
  for (const auto& t : terms) out.push_back(t.spelling);
  return out;
}

TEST(Vocabulary, TermsAndPromptItems) {
  // "my app" holds a space and "API" folds to 3 characters: both reach the prompt, neither corrects.
  EXPECT_EQ(spellings(vocabulary_terms("Kubernetes, my app; API")), (std::vector<std::string>{"Kubernetes"}));
  EXPECT_EQ(prompt_terms("Kubernetes, my app; API"),
            (std::vector<std::string>{"Kubernetes", "my app", "API"}));
  EXPECT_EQ(prompt_terms(" a ,,;\n b\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(prompt_terms("").empty());
  EXPECT_EQ(spellings(vocabulary_terms("  Réseau \n tab\tbed ; a-b-c-d ; l'API")),
            (std::vector<std::string>{"Réseau", "a-b-c-d", "l'API"}));
  EXPECT_EQ(vocabulary_terms("Réseau")[0].key, U"reseau");
}

TEST(Vocabulary, FoldKey) {
  EXPECT_EQ(fold_key("àâäçèéêëîïôöùûü"), U"aaaceeeeiioouuu");
  EXPECT_EQ(fold_key("l'équipe-2 ñœá!"), U"lequipe2ñœá");
  EXPECT_EQ(fold_key("e\u0301"), U"e");  // a combining accent is no letter
  EXPECT_EQ(fold_key(lower_case("ÉCOLE")), U"ecole");
  EXPECT_EQ(fold_key("\xff"
                     "ab"),
            U"ab");  // broken UTF-8 byte dropped
}

TEST(Vocabulary, EditDistanceOverCharacters) {
  EXPECT_EQ(edit_distance(U"", U""), 0u);
  EXPECT_EQ(edit_distance(U"abc", U""), 3u);
  EXPECT_EQ(edit_distance(U"kitten", U"sitting"), 3u);
  EXPECT_EQ(edit_distance(U"réseau", U"reseau"), 1u);  // one character, though two bytes in UTF-8
  EXPECT_EQ(edit_distance(U"flaw", U"lawn"), 2u);
}

TEST(Vocabulary, CorrectionTable) {
  struct Case {
    const char* vocabulary;
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Kubernetes, my app; API", "on déploie kubernetis, puis", "on déploie Kubernetes, puis"},
      {"Kubernetes", "Kubernetes.", "Kubernetes."},
      {"Reseau", "le réseau!", "le Reseau!"},
      {"Kubernetes", "l'kubernetis", "Kubernetes"},  // the elision belongs to the core and is replaced too
      {"Kubernetes", "«kubernetis»", "«Kubernetes»"},
      // A 5-character key allows one edit, a key of 7 or more two.
      {"Vorla", "vorlo vxrlo", "Vorla vxrlo"},
      {"Vorlami", "varlamo", "Vorlami"},
      {"Vorlami", "varlxmo", "varlxmo"},
      // Equal distances: the term written first wins; a closer later term still wins.
      {"Maxon, Maxim", "maxin", "Maxon"},
      {"Maxon, Maxin", "maxin", "Maxin"},
      // Spacing kept exactly, including doubled and edge spaces.
      {"Kubernetes", "  kubernetis  et  ok ", "  Kubernetes  et  ok "},
      // Keys shorter than 3 characters are never compared.
      {"Abcd", "ab", "ab"},
      {"Abcd", "...", "..."},
      {"", "kubernetis", "kubernetis"},
      {"my app; API", "api apps", "api apps"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(correct_caption_text(c.text, vocabulary_terms(c.vocabulary)), c.expected)
        << c.vocabulary << " / " << c.text;
  }
}

}  // namespace
}  // namespace vorlami
