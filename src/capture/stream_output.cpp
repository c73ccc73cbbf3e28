#include "capture/stream_output.hpp"

#include <utility>

#include "media/yuv.hpp"

namespace vorlami {
namespace {

bool fits(const BgrxImage& image) {
  if (image.pixels == nullptr || image.width == 0 || image.height == 0) return false;
  if (image.stride < image.width * 4) return false;
  return (image.height - 1) * image.stride + image.width * 4 <= image.size;
}

}  // namespace

void bgrx_to_nv12(const BgrxImage& image, std::uint8_t* out) {
  packed_to_nv12(PackedPicture{image.pixels, image.width, image.height, image.stride, ChannelOrder::Bgrx},
                 out);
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
