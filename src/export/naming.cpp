// File names of exports.

#include <fmt/format.h>
#include <glib.h>
#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "export/export.hpp"
#include "project/folders.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

// The C.UTF-8 character classes of glibc follow the Unicode Alphabetic property (combining vowel signs of
// Indic scripts included); GLib's general categories add the numbers that glibc leaves out (such as "²").
// Both are read-only after creation, so any thread may classify.
locale_t utf8_ctype_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

bool is_alphanumeric(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      break;
  }
  const locale_t loc = utf8_ctype_locale();
  return loc != static_cast<locale_t>(nullptr) && iswalpha_l(static_cast<wint_t>(c), loc) != 0;
}

}  // namespace

std::string clean_export_title(std::string_view title) {
  // Ill-formed bytes become U+FFFD first, which is then replaced like any other symbol.
  const std::string text = utf8_lossy(title);
  std::string out;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t begin = i;
    const char32_t c = utf8_next(text, i);
    const bool keep = c == U'-' || c == U'_' || (c != U' ' && is_alphanumeric(c));
    if (!keep) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    out.append(text, begin, i - begin);
  }
  out = std::string(utf8_cut(out, export_title_max_bytes));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = "Vorlami";
  return out;
}

std::filesystem::path export_output_path_in(const std::filesystem::path& folder, std::string_view title,
                                            bool gif) {
  const std::string name = clean_export_title(title);
  const char* ext = gif ? "gif" : "mp4";
  // Anything at the path counts as taken (a folder too, or a dangling link); a path whose metadata cannot be
  // read counts as free.
  auto taken = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
  };
  std::filesystem::path candidate = folder / fmt::format("{}.{}", name, ext);
  for (std::uint64_t n = 2; taken(candidate); ++n) candidate = folder / fmt::format("{} {}.{}", name, n, ext);
  return candidate;
}

std::filesystem::path export_output_path(std::string_view title, bool gif) {
  return export_output_path_in(exports_dir(), title, gif);
}

}  // namespace vorlami
