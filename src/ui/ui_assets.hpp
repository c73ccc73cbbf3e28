#pragma once
// Font files carried inside the program for the interface, beside Inter (render/overlay_assets.hpp): the
// Phosphor icon font in its regular and fill styles (fetched by scripts/fetch-assets.sh, pinned by SHA-256)
// and Symbola, the packaged symbol font that has the arrow symbols Inter lacks (U+23F4-23F7).

#include <cstdint>
#include <span>

namespace vorlami {

std::span<const std::uint8_t> phosphor_regular_data();
std::span<const std::uint8_t> phosphor_fill_data();
std::span<const std::uint8_t> symbol_font_data();

}  // namespace vorlami
