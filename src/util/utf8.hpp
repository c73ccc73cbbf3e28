#pragma once
// UTF-8 helpers for text that comes from outside (window titles, paths, device names, child output).

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace vorlami
