#pragma once
// The application's logo, drawn from SVG text carried in the program: the window icon, the exported icon
// files and the texture shown by the welcome pages and the settings.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/gui.hpp"

namespace vorlami {

// The logo picture (view box 0 0 128 128).
std::string_view logo_svg();

// The logo at size x size pixels: RGBA, straight alpha, rows top to bottom; empty for size 0.
std::vector<std::uint8_t> rasterize_logo(std::uint32_t size);

// One premultiplied channel back to straight alpha: channel / (alpha / 255) + 0.5, truncated, capped at 255;
// 0 where alpha is 0.
std::uint8_t unpremultiply(std::uint8_t channel, std::uint8_t alpha);

// The 256 x 256 logo texture "vorlami-logo", made once and then kept in the Gui's texture store.
std::shared_ptr<GlTexture> app_logo_texture(Gui& gui);

}  // namespace vorlami
