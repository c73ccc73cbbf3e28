#pragma once
// Conversions between packed 8-bit RGB pictures and the 4:2:0 YUV that the video files and ffmpeg's pipes
// carry. They run on our threads instead of ffmpeg's scaler: each is a loop per row over plain integer
// arithmetic, without branches in the inner loops, so that the compiler vectorises it. Rounding is to the
// nearest level throughout.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlami {

// Where red and blue sit in a packed 4-byte pixel (green is always second, the fourth byte is ignored).
enum class ChannelOrder : std::uint8_t { Rgbx, Bgrx };

// A packed picture of 4-byte pixels, rows `stride` bytes apart (at least width x 4).
struct PackedPicture {
  const std::uint8_t* pixels = nullptr;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t stride = 0;
  ChannelOrder order = ChannelOrder::Rgbx;
};

// NV12 in BT.709 limited range: width x height luma bytes, then height / 2 rows of width bytes of
// interleaved Cb, Cr. Width and height must be even; `out` holds width x height x 3 / 2 bytes. Chroma is the
// average of each 2 x 2 block.
void packed_to_nv12(const PackedPicture& picture, std::uint8_t* out);

// The matrix of a YUV video.
enum class YuvMatrix : std::uint8_t { Bt601, Bt709 };

// How a video's YUV values stand for colours: its matrix, and full range (0..255) or limited range (luma
// 16..235, chroma 16..240).
struct YuvColour {
  YuvMatrix matrix = YuvMatrix::Bt601;
  bool full_range = false;
  friend bool operator==(const YuvColour&, const YuvColour&) = default;
};

// Bytes of one I420 (yuv420p) picture: the luma plane, then the Cb and Cr planes of width / 2 x height / 2.
constexpr std::size_t i420_bytes(std::size_t width, std::size_t height) {
  return width * height + 2 * (width / 2) * (height / 2);
}

// Rows that the I420 to RGBA conversion reuses from one picture to the next: chroma of one output row at
// chroma positions (in quarters of a level) and at luma positions (in eighths of a level), and the row's
// pixels.
struct YuvRows {
  std::vector<std::int16_t> half_cb, half_cr, cb, cr;
  std::vector<std::uint32_t> pixels;
};

// I420 of even width and height to RGBA (alpha 255), `out` holding width x height x 4 bytes. Chroma is
// interpolated at the positions that MPEG-4 and H.264 give it by default: level with the even columns,
// halfway between two rows.
void i420_to_rgba(const std::uint8_t* yuv, std::size_t width, std::size_t height, YuvColour colour,
                  YuvRows& rows, std::uint8_t* out);

}  // namespace vorlami
