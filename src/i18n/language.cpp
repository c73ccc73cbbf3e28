#include "i18n/language.hpp"

#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

namespace vorlami {

std::atomic<bool> ui_english{false};

bool locale_is_english(std::optional<std::string_view> locale) {
  if (!locale || locale->empty()) return true;
  if (locale->size() < 2) return true;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return !(lower((*locale)[0]) == 'f' && lower((*locale)[1]) == 'r');
}

std::optional<std::string> system_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::string(v);
  }
  return std::nullopt;
}

void set_ui_language(std::uint8_t choice) {
  bool english;
  if (choice == 1) {
    english = false;
  } else if (choice != 0) {
    english = true;
  } else {
    auto loc = system_locale();
    english = locale_is_english(loc ? std::optional<std::string_view>(*loc) : std::nullopt);
  }
  ui_english.store(english, std::memory_order_relaxed);
}

std::string format_decimal(unsigned decimals, double value) {
  std::string s = fmt::format("{:.{}f}", value, decimals);
  if (!ui_english.load(std::memory_order_relaxed)) {
    for (char& c : s) {
      if (c == '.') c = ',';
    }
  }
  return s;
}

}  // namespace vorlami
