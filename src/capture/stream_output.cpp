#include "capture/stream_output.hpp"

#include <utility>

namespace vorlami {
namespace {

// BT.709 with the limited-range scale folded in (219 / 255 for luma, 224 / 255 for chroma), in 16-bit fixed
// point. Chroma coefficients of each row sum to zero, so grey stays at 128.
constexpr std::int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr std::int32_t kUr = 6596, kUg = 22189, kUb = 28784;
constexpr std::int32_t kVr = 28784, kVg = 26145, kVb = 2639;
constexpr std::int32_t kHalf = 1 << 15;

bool fits(const BgrxImage& image) {
  if (image.pixels == nullptr || image.width == 0 || image.height == 0) return false;
  if (image.stride < image.width * 4) return false;
  return (image.height - 1) * image.stride + image.width * 4 <= image.size;
}

// One row of luma. Written as a plain loop over whole pixels, without branches, so that the compiler
// vectorises it.
void luma_row(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::int32_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
    dst[x] = static_cast<std::uint8_t>(((kYr * r + kYg * g + kYb * b + kHalf) >> 16) + 16);
  }
}

// Cb, Cr of one pair of rows: each 2 x 2 block is averaged first (sums of four, so the factor 4 is folded
// into the shift).
void chroma_row(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
                std::uint8_t* __restrict dst, std::size_t width) {
  constexpr std::int32_t kBias = (128 << 18) + (1 << 17);
  for (std::size_t x = 0; x < width / 2; ++x) {
    const std::uint8_t* t = top + 8 * x;
    const std::uint8_t* u = bottom + 8 * x;
    const std::int32_t b = t[0] + t[4] + u[0] + u[4];
    const std::int32_t g = t[1] + t[5] + u[1] + u[5];
    const std::int32_t r = t[2] + t[6] + u[2] + u[6];
    dst[2 * x] = static_cast<std::uint8_t>((kBias - kUr * r - kUg * g + kUb * b) >> 18);
    dst[2 * x + 1] = static_cast<std::uint8_t>((kBias + kVr * r - kVg * g - kVb * b) >> 18);
  }
}

}  // namespace

void bgrx_to_nv12(const BgrxImage& image, std::uint8_t* out) {
  const std::size_t w = image.width, h = image.height;
  std::uint8_t* chroma = out + w * h;
  for (std::size_t y = 0; y < h; y += 2) {
    const std::uint8_t* top = image.pixels + y * image.stride;
    const std::uint8_t* bottom = top + image.stride;
    luma_row(top, out + y * w, w);
    luma_row(bottom, out + (y + 1) * w, w);
    chroma_row(top, bottom, chroma + (y / 2) * w, w);
  }
}

void bgrx_to_rgba(const BgrxImage& image, std::uint8_t* out) {
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t* __restrict src = image.pixels + y * image.stride;
    std::uint8_t* __restrict dst = out + y * image.width * 4;
    for (std::size_t x = 0; x < image.width; ++x) {
      dst[4 * x] = src[4 * x + 2];
      dst[4 * x + 1] = src[4 * x + 1];
      dst[4 * x + 2] = src[4 * x];
      dst[4 * x + 3] = 255;
    }
  }
}

void expand_frames_to_stereo(std::span<const float> samples, std::size_t channels, std::vector<float>& out) {
  out.clear();
  if (channels == 0) return;
  if (channels == 1) {
    out.reserve(samples.size() * 2);
    for (float s : samples) {
      out.push_back(s);
      out.push_back(s);
    }
    return;
  }
  const std::size_t frames = samples.size() / channels;
  out.reserve(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    out.push_back(samples[f * channels]);
    out.push_back(samples[f * channels + 1]);
  }
}

bool StreamOutput::send(CaptureFrame&& frame) {
  if (frames_.try_send(std::move(frame)) == ChannelStatus::Ok) return true;
  dropped_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

bool StreamOutput::on_screen_image(const BgrxImage& image, FrameStamp stamp) {
  if (mode_ == OutputMode::AudioOnly || !fits(image)) return false;
  if (mode_ == OutputMode::ScreenNv12) {
    if (image.width % 2 != 0 || image.height % 2 != 0) return false;
    capture_frame::Nv12 f{image.width, image.height, {}, stamp};
    f.data.resize(image.width * image.height * 3 / 2);
    bgrx_to_nv12(image, f.data.data());
    return send(std::move(f));
  }
  capture_frame::Rgba f{image.width, image.height, {}};
  f.data.resize(image.width * image.height * 4);
  bgrx_to_rgba(image, f.data.data());
  return send(std::move(f));
}

bool StreamOutput::on_audio(std::span<const float> samples, std::size_t channels) {
  capture_frame::Audio a;
  expand_frames_to_stereo(samples, channels, a.samples);
  return send(std::move(a));
}

}  // namespace vorlami
