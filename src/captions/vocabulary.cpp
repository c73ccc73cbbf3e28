#include "captions/vocabulary.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "util/utf8.hpp"

namespace vorlami {
namespace {

// Splits at ',', ';' and line feeds, trims each piece and leaves out the empty ones.
template <typename F>
void for_each_item(std::string_view text, F&& f) {
  while (true) {
    const auto cut = text.find_first_of(",;\n");
    const std::string_view item = trim_white_space(text.substr(0, cut));
    if (!item.empty()) f(item);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
}

bool is_alnum(char32_t c) {
  return g_unichar_isalnum(static_cast<gunichar>(c)) != FALSE;
}

char32_t fold(char32_t c) {
  switch (c) {
    case U'à':
    case U'â':
    case U'ä':
      return U'a';
    case U'ç':
      return U'c';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
      return U'e';
    case U'î':
    case U'ï':
      return U'i';
    case U'ô':
    case U'ö':
      return U'o';
    case U'ù':
    case U'û':
    case U'ü':
      return U'u';
    default:
      return c;
  }
}

bool has_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (is_white_space(utf8_next(text, i))) return true;
  }
  return false;
}

// The best term for a key: the smallest distance within the term's allowance, the earliest on a tie.
const VocabularyTerm* closest_term(const std::u32string& key, const std::vector<VocabularyTerm>& terms) {
  const VocabularyTerm* best = nullptr;
  std::size_t best_distance = 0;
  for (const VocabularyTerm& term : terms) {
    const std::size_t allowed = term.key.size() > 6 ? 2 : 1;
    const std::size_t d = edit_distance(key, term.key);
    if (d > allowed) continue;
    if (best == nullptr || d < best_distance) {
      best = &term;
      best_distance = d;
    }
  }
  return best;
}

std::string correct_token(std::string_view token, const std::vector<VocabularyTerm>& terms) {
  // Byte range of the core: from the first to the last letter or digit.
  std::optional<std::size_t> core_begin;
  std::size_t core_end = 0;
  for (std::size_t i = 0; i < token.size();) {
    const std::size_t at = i;
    if (is_alnum(utf8_next(token, i))) {
      if (!core_begin) core_begin = at;
      core_end = i;
    }
  }
  if (!core_begin) return std::string(token);
  const std::string_view core = token.substr(*core_begin, core_end - *core_begin);
  const std::u32string key = fold_key(lower_case(core));
  if (key.size() < 3) return std::string(token);
  const VocabularyTerm* term = closest_term(key, terms);
  if (term == nullptr) return std::string(token);
  std::string out(token.substr(0, *core_begin));
  out += term->spelling;
  out += token.substr(core_end);
  return out;
}

}  // namespace

std::vector<std::string> prompt_terms(std::string_view vocabulary) {
  std::vector<std::string> items;
  for_each_item(vocabulary, [&](std::string_view item) { items.emplace_back(item); });
  return items;
}

std::vector<VocabularyTerm> vocabulary_terms(std::string_view vocabulary) {
  std::vector<VocabularyTerm> terms;
  for_each_item(vocabulary, [&](std::string_view item) {
    if (has_white_space(item)) return;
    std::u32string key = fold_key(lower_case(item));
    if (key.size() < 4) return;
    terms.push_back(VocabularyTerm{std::string(item), std::move(key)});
  });
  return terms;
}

std::u32string fold_key(std::string_view lower) {
  std::u32string key;
  for (std::size_t i = 0; i < lower.size();) {
    const char32_t c = fold(utf8_next(lower, i));
    if (is_alnum(c)) key.push_back(c);
  }
  return key;
}

std::string lower_case(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  const std::unique_ptr<gchar, decltype(&g_free)> lower(
      g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), &g_free);
  return lower ? std::string(lower.get()) : valid;
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::string correct_caption_text(std::string_view text, const std::vector<VocabularyTerm>& terms) {
  if (terms.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (true) {
    const auto space = text.find(' ');
    out += correct_token(text.substr(0, space), terms);
    if (space == std::string_view::npos) break;
    out += ' ';
    text.remove_prefix(space + 1);
  }
  return out;
}

}  // namespace vorlami
