#pragma once
// Picture sides handed to ffmpeg's scaler and to H.264 must be even: 4:2:0 video stores the colour at half
// the size in both directions. Every size the program computes for a decoder, an encoder or a crop goes
// through here, so that they agree to the pixel.

#include <algorithm>
#include <cstdint>

namespace vorlami {

// `side` rounded down to an even number, and at least `at_least` (itself even).
constexpr std::uint32_t round_down_to_even(std::uint32_t side, std::uint32_t at_least = 2) {
  return std::max<std::uint32_t>(side & ~std::uint32_t{1}, at_least);
}

// A side computed in 32-bit floats: truncated toward zero (a negative or undefined value counts as 0, a
// huge one stops at 4 000 000 000), then rounded down to even and at least `at_least`.
inline std::uint32_t even_side_from(float value, std::uint32_t at_least = 2) {
  if (!(value > 0.0f)) value = 0.0f;
  value = std::min(value, 4.0e9f);
  return round_down_to_even(static_cast<std::uint32_t>(value), at_least);
}

}  // namespace vorlami
