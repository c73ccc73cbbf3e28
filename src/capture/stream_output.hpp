#pragma once
// What a capture thread hands on: every grabbed screen image and every chunk of computer sound becomes one
// CaptureFrame, converted on the capture thread and passed on with a non-blocking attempt, so that a slow
// reader (the screen encoder, a one-frame capture, the system-sound recorder) loses frames instead of holding
// up the capture.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "util/channel.hpp"

namespace vorlami {

// When a screen image was due: the stream's tick, counted from 0 at its start and 1/F apart, and that
// tick's time on the process clock. The encoder places every picture at its tick, whenever it arrives.
struct FrameStamp {
  std::uint64_t tick = 0;
  std::int64_t time_100ns = 0;
  friend bool operator==(const FrameStamp&, const FrameStamp&) = default;
};

namespace capture_frame {
// width x height luma bytes without padding, then height / 2 rows of width bytes of interleaved Cb, Cr.
struct Nv12 {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> data;
  FrameStamp stamp;
};
// Rows of width x 4 bytes, R, G, B, A with A always 255.
struct Rgba {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> data;
};
// Interleaved stereo at 48000 Hz.
struct Audio {
  std::vector<float> samples;
};
}  // namespace capture_frame

using CaptureFrame = std::variant<capture_frame::Nv12, capture_frame::Rgba, capture_frame::Audio>;

enum class OutputMode : std::uint8_t {
  ScreenNv12 = 0,  // the screen recording
  ScreenRgba = 1,  // one-frame captures
  AudioOnly = 2,   // the system-sound stream; screen images are ignored
};

// A grabbed screen image as the X server delivers it: 32-bit pixels B, G, R, X, rows `stride` bytes apart.
struct BgrxImage {
  const std::uint8_t* pixels = nullptr;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t stride = 0;  // bytes from one row to the next, at least width x 4
  // Bytes readable from `pixels`: the image is refused when its rows would run past them.
  std::size_t size = 0;
};

// BT.709 limited range, as the screen video is tagged. Width and height must be even; `out` holds
// width x height x 3 / 2 bytes. Chroma is the average of each 2 x 2 block.
void bgrx_to_nv12(const BgrxImage& image, std::uint8_t* out);

// R, G, B, 255 per pixel; `out` holds width x height x 4 bytes.
void bgrx_to_rgba(const BgrxImage& image, std::uint8_t* out);

// What the capture thread of a stream calls: the counterpart of the stream's delegate and sample handler.
class StreamOutput {
 public:
  StreamOutput(Sender<CaptureFrame> frames, std::shared_ptr<std::atomic<bool>> stopped, OutputMode mode)
      : frames_(std::move(frames)), stopped_(std::move(stopped)), mode_(mode) {}

  // Converts a screen image by the mode and tries to send it. Images whose rows would run past their
  // buffer, or of odd size for NV12, are dropped. True when the frame was queued. An NV12 frame carries
  // `stamp`.
  bool on_screen_image(const BgrxImage& image, FrameStamp stamp = {});

  // Makes interleaved samples of `channels` channels stereo (mono doubled, further channels dropped, a
  // partial last frame ignored) and sends them, even when there are none. True when queued.
  bool on_audio(std::span<const float> samples, std::size_t channels);

  // The source went away by itself.
  void on_stream_stopped() { stopped_->store(true); }

  OutputMode mode() const { return mode_; }
  // Frames dropped because the channel was full or had no reader any more.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  bool send(CaptureFrame&& frame);

  Sender<CaptureFrame> frames_;
  std::shared_ptr<std::atomic<bool>> stopped_;
  OutputMode mode_;
  std::atomic<std::uint64_t> dropped_{0};
};

// Appends the first two channels of every whole frame (a mono frame twice) to `out`, which is cleared first.
void expand_frames_to_stereo(std::span<const float> samples, std::size_t channels, std::vector<float>& out);

}  // namespace vorlami
