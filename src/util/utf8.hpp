#pragma once
// UTF-8 helpers for text that comes from outside (window titles, paths, device names, child output).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlami {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool utf8_valid(std::string_view bytes);

// Replaces every ill-formed sequence by U+FFFD (one per maximal ill-formed subpart), keeps the rest.
std::string utf8_lossy(std::string_view bytes);

// Number of Unicode scalar values; an ill-formed byte counts as one.
std::size_t utf8_scalar_count(std::string_view text);

// The longest prefix of at most max_bytes bytes that does not end inside a character.
std::string_view utf8_cut(std::string_view text, std::size_t max_bytes);

// The last at most max_bytes bytes, starting on a character boundary.
std::string_view utf8_cut_front(std::string_view text, std::size_t max_bytes);

// Decodes the character at byte i and moves i past it. A byte that starts no well-formed sequence reads as
// U+FFFD and moves i by one, so every byte of ill-formed text still counts as a character of its own.
char32_t utf8_next(std::string_view text, std::size_t& i);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The non-empty runs of characters between Unicode white space, in order.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace vorlami
