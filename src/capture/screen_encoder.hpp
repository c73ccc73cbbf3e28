#pragma once
// The screen encoder: a thread that reads the NV12 frames of a screen recording and pipes them into an
// ffmpeg child writing H.264 in fragmented MP4 ("screen_0000.mp4"), so that a session cut short by a crash
// still leaves a playable video. The video runs at the capture's constant rate F: its frame n is the picture
// of the capture's tick n after the first one (a tick without a picture of its own repeats the previous
// one), and the segment starts at the first tick's time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/session_folder.hpp"
#include "capture/stream_output.hpp"
#include "util/channel.hpp"

namespace vorlami {

// Filled by the encoder, read by the recording session.
struct SharedCaptureState {
  std::mutex mutex;
  std::vector<SegmentInfo> segments;
  std::optional<std::string> error;
};

inline constexpr std::string_view screen_segment_name = "screen_0000.mp4";

struct EncoderOptions {
  // Descriptors the ffmpeg child keeps: the session folder's lock, so that recovery waits for an encoder
  // that outlives a crashed recorder.
  std::vector<int> inherit_fds;
  // The ffmpeg program; empty: the shared ffmpeg path.
  std::string program;
  // Hardware H.264 when the probe found it usable (never on Linux so far).
  bool videotoolbox = false;
};

// B = F x W x H x 0.11 bit/s, limited to 8 000 000 .. 60 000 000.
std::int64_t screen_bit_rate(std::uint32_t width, std::uint32_t height, int frame_rate);

// ffmpeg's arguments (without the program) for W x H NV12 frames at F per second into `output`.
std::vector<std::string> screen_encoder_args(std::uint32_t width, std::uint32_t height, int frame_rate,
                                             bool videotoolbox, const std::filesystem::path& output);

// The thread body. Ends when `encoder_stop` is seen on a 100 ms time-out, when the channel has no sender
// left, or on an encoder failure (recorded in `shared->error`).
void screen_encoder_thread(Receiver<CaptureFrame> frames, std::filesystem::path folder,
                           std::shared_ptr<SharedCaptureState> shared,
                           std::shared_ptr<std::atomic<bool>> encoder_stop, int frame_rate,
                           EncoderOptions options);

}  // namespace vorlami
