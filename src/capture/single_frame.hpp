#pragma once
// Single pictures of a display or a window, for thumbnails and the area picker's backdrop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/capture_types.hpp"

namespace vorlami {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows of width x 4 bytes
};

// The size of a one-frame capture of a w x h source at most `max_width` wide: e = min(max_width / w, 1);
// each side e times the source's, truncated, made even, and 2 when below 3.
std::pair<std::uint32_t, std::uint32_t> single_frame_size(std::uint32_t w, std::uint32_t h, double max_width);

// One RGBA picture of a display or a window (an area: its whole display), at most `max_width` pixels wide.
// None on any failure: no X server, a display or window that is gone, an unmapped window.
std::optional<Picture> capture_single_frame(const CaptureTarget& target, double max_width);

// capture_single_frame of the window, at most 1200 pixels wide.
std::optional<Picture> window_thumbnail(const WindowInfo& window);

// Shrinks a picture to `target_width` with a triangle filter, keeping its aspect (height rounded half away
// from zero, at least 1). Returned unchanged when it is not wider; a buffer shorter than w x h x 4 counts as
// a 1 x 1 transparent picture.
Picture scale_rgba_to_width(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                            std::uint32_t target_width);

// Resizes an RGBA picture to exactly w x h with a triangle filter whose support grows with the reduction.
Picture resize_rgba(const Picture& src, std::uint32_t width, std::uint32_t height);

// The same filter over any 4-byte pixels (RGBA, BGRX) with row strides, for repeated resizes of one size
// into another: the filter weights are kept until either size changes.
class PixelResizer {
 public:
  void resize(const std::uint8_t* src, std::size_t src_width, std::size_t src_height, std::size_t src_stride,
              std::uint8_t* dst, std::size_t dst_width, std::size_t dst_height, std::size_t dst_stride);

  struct Taps {
    std::vector<std::size_t> start;
    std::vector<std::size_t> count;
    std::vector<float> weights;  // `count` per output, concatenated
  };

 private:
  Taps tx_, ty_;
  std::size_t sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<float> mid_;
};

}  // namespace vorlami
