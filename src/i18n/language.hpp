#pragma once
// The interface speaks French or English. Every visible text is a French/English pair chosen when it is made,
// so a change of language shows from the next text without rebuilding anything.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace vorlami {

// True for English, false for French. Written only by set_ui_language.
extern std::atomic<bool> ui_english;

// 0: follow the system locale, 1: French, anything else: English.
void set_ui_language(std::uint8_t choice);

// The language that choice 0 picks for a locale text such as "fr_FR.UTF-8" or "en-US"; none means English.
bool locale_is_english(std::optional<std::string_view> locale);

// The user's preferred locale from LC_ALL, LC_MESSAGES or LANG (the first one set and not empty).
std::optional<std::string> system_locale();

inline const char* tr(const char* fr, const char* en) {
  return ui_english.load(std::memory_order_relaxed) ? en : fr;
}

// The French or English format string, filled in. Both are checked against the arguments when compiled.
template <typename... Args>
std::string trf(fmt::format_string<Args...> fr, fmt::format_string<Args...> en, Args&&... args) {
  return ui_english.load(std::memory_order_relaxed) ? fmt::format(en, std::forward<Args>(args)...)
                                                    : fmt::format(fr, std::forward<Args>(args)...);
}

// Fixed notation with exactly `decimals` digits after the separator; a decimal comma in French.
std::string format_decimal(unsigned decimals, double value);

}  // namespace vorlami
