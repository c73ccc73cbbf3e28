#pragma once
// Pictures of the compositor that come from files or from the program itself: the background picture (slot 3:
// a user's image or a built-in wallpaper) and the logo (slot 4), decoded into RGBA of a bounded size, and the
// small wallpaper thumbnails of the editor's background picker. Nothing here reports an error: a picture that
// cannot be had is simply absent, and the compositor shows the fallback colour or no logo.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "project/model.hpp"
#include "util/channel.hpp"

namespace vorlami {

// Largest sides of the decoded pictures: a 4K-wide export, the editor's preview, a logo.
inline constexpr std::uint32_t export_background_max_side = 3840;
inline constexpr std::uint32_t preview_background_max_side = 2560;
inline constexpr std::uint32_t logo_max_side = 1024;

// Size of the picker's wallpaper thumbnails (the most they take; a 16:9 wallpaper fills it exactly).
inline constexpr std::uint32_t wallpaper_thumbnail_width = 240;
inline constexpr std::uint32_t wallpaper_thumbnail_height = 135;

// A decoded picture: RGBA, 8 bits per channel, straight alpha, rows top to bottom, tightly packed.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  // width / height, as FrameInputs takes it.
  float aspect() const { return static_cast<float>(width) / static_cast<float>(height); }
};

// The largest side of a picture file that is decoded at all (a bigger one would take gigabytes).
inline constexpr std::uint32_t max_picture_side = 16384;

// Width and height read from a picture file's header (no pixels decoded); none when it is no picture.
std::optional<std::array<std::uint32_t, 2>> image_file_size(const std::filesystem::path& path);
// Whether the header gives a side above max_picture_side.
bool picture_too_large(const std::filesystem::path& path);

// Decodes a picture file. A picture whose header gives a side above max_picture_side is refused unread. Its
// format comes from the file name's extension alone (png; jpg, jpeg; tif, tiff; gif, first frame; webp; any
// case), never from the content, so that an .svg, a file without extension or a picture file holding another
// format loads nothing. A longer side above `max_side` is scaled down by f = max_side / longer side (32-bit
// float), both sides truncated, with a bilinear filter. Nothing on any failure.
std::optional<DecodedImage> load_image_rgba(const std::filesystem::path& path, std::uint32_t max_side);

// Writes straight RGBA (rows top to bottom, tightly packed) as the picture format the file name's extension
// names (png; jpg, jpeg; tif, tiff; bmp; ico; any case). False when the buffer holds fewer than width x
// height x 4 bytes, the extension names no writable format or the file cannot be written.
bool save_image_rgba(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgba);

// The picture of a `BackgroundImage` (its file) or a `BackgroundWallpaper` (the built-in picture of its row),
// decoded as load_image_rgba does; nothing for the other variants, for a wallpaper index above 8 and on any
// failure.
std::optional<DecodedImage> load_background_image(const Background& background, std::uint32_t max_side);

// `image` scaled down to fit within max_width x max_height with its aspect ratio kept: a box average in which
// each source pixel counts for exactly one thumbnail pixel. A picture already within the box is kept.
DecodedImage box_downscale(const DecodedImage& image, std::uint32_t max_width, std::uint32_t max_height);

// One message of the thumbnail thread.
struct WallpaperThumbnail {
  std::uint64_t index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight RGBA
};

// The body of the thread the editor starts when a project opens: one message per built-in wallpaper, indexes
// 0 to 8 in order (a picture that fails to decode is skipped), each fitting within 240 x 135. Stops at once
// when the editor's receiving end is gone.
void wallpaper_thumbnails_thread(Sender<WallpaperThumbnail> sender);

}  // namespace vorlami
