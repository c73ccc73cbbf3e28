#pragma once
// Data carried inside the program: the three Inter font files of the overlays and the nine built-in wallpaper
// pictures. Both are put into the binary at build time (the fonts from the fonts-inter package, the
// wallpapers from our own generator in assets/wallpapers), so nothing is looked up on disk at run time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlami {

struct EmbeddedFont {
  std::string_view file_name;  // e.g. "Inter-SemiBold.otf"
  std::span<const std::uint8_t> data;
};

// Inter Regular (400), Medium (500) and SemiBold (600), in that order.
std::span<const EmbeddedFont> embedded_inter_fonts();

// Number of built-in wallpapers (indexes 0 to 8).
inline constexpr std::size_t wallpaper_count = 9;

// The JPEG data of built-in wallpaper `index` (2560 x 1440); empty for an index above 8.
std::span<const std::uint8_t> wallpaper_jpeg(std::uint64_t index);

}  // namespace vorlami
