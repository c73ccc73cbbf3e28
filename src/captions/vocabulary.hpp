#pragma once
// The user's vocabulary: names and terms the transcriber tends to misspell, typed as one text separated by
// commas, semicolons or line breaks. Every item goes into the transcriber's prompt; single words also correct
// the finished captions, where a word close enough to a term (case and French accents aside) is rewritten
// with the term as the user typed it. Only caption texts change, never their word times.

#include <string>
#include <string_view>
#include <vector>

namespace vorlami {

// The vocabulary items in order: the text split at ',', ';' and line feeds, each trimmed, empty ones left
// out.
std::vector<std::string> prompt_terms(std::string_view vocabulary);

struct VocabularyTerm {
  std::string spelling;  // as typed, trimmed: what replaces a matching word
  std::u32string key;    // fold_key of the lower-cased spelling, at least 4 characters
  friend bool operator==(const VocabularyTerm&, const VocabularyTerm&) = default;
};

// The single-word items whose key has at least 4 characters, in the order of the text.
std::vector<VocabularyTerm> vocabulary_terms(std::string_view vocabulary);

// The comparison key of a lower-case text: French accented vowels and ç fold to their plain letter, other
// letters and digits stay, everything else (spaces, punctuation, apostrophes, combining marks) is dropped.
std::u32string fold_key(std::string_view lower_case);

// Unicode lower case (ill-formed UTF-8 is first made well-formed).
std::string lower_case(std::string_view text);

// Levenshtein distance over characters (code points).
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

// The caption text with every word close to a term rewritten; the spaces between words stay exactly as they
// were. Punctuation around a word is kept; the term replaces the word's core, from its first to its last
// letter or digit.
std::string correct_caption_text(std::string_view text, const std::vector<VocabularyTerm>& terms);

}  // namespace vorlami
