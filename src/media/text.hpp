#pragma once
// Small text helpers for reading ffmpeg's output; internal to the media module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.hpp"

namespace vorlami::media_text {

// A decimal float, optionally signed, using the whole text; also "inf" and "nan" forms.
std::optional<double> parse_f64(std::string_view text);

// An unsigned 32-bit decimal integer: an optional "+" then digits only, nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Lines of the text: "\n" ends a line and an "\r" before it is removed; no empty last line after a final
// "\n".
std::vector<std::string_view> lines(std::string_view text);

// The last line of the text after trimming white space at both ends (empty when the trimmed text is).
std::string last_line(std::string_view text);

// Splits at every occurrence of any of the separator characters, keeping empty pieces.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators);

}  // namespace vorlami::media_text
