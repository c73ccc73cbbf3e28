#pragma once
// The screen encoder: a thread that reads the NV12 frames of a screen recording and pipes them into an
// ffmpeg child writing H.264 in fragmented MP4 ("screen_0000.mp4"), so that a session cut short by a crash
// still leaves a playable video. The video runs at the capture's constant rate F: its frame n is the picture
// of the capture's tick n after the first one (a tick without a picture of its own repeats the previous
// one), and the segment starts at the first tick's time.

#include <array>
#include <atomic>
#include <chrono>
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

// Durations spread over fixed buckets (0.1 ms apart below 10 ms, then 1 ms apart up to 2 s, longer ones in
// the last): cheap enough to record on every frame, and read back as percentiles.
class DurationSpread {
 public:
  void add(std::chrono::nanoseconds d);
  std::uint64_t count() const { return count_; }
  // The upper end of the bucket that holds the fraction p (0..1) of the values; 0 without values.
  double percentile_ms(double p) const;
  double max_ms() const { return max_ms_; }

 private:
  static constexpr std::size_t kFine = 100, kCoarse = 1990;
  std::array<std::uint32_t, kFine + kCoarse + 1> buckets_{};
  std::uint64_t count_ = 0;
  double max_ms_ = 0;
};

// What the encoder saw of its frames. Each spread is written by one thread of the encoder and read once the
// encoder has been joined.
struct EncoderStats {
  DurationSpread arrival;  // from a frame's tick to the moment the encoder thread received it
  DurationSpread backlog;  // slots waiting for ffmpeg when a frame arrived, as time at the frame rate
  DurationSpread written;  // from a slot's tick to the moment ffmpeg's input took its picture
  std::uint64_t late_pictures = 0;  // pictures left out because ffmpeg was too far behind
  std::uint64_t repeated = 0;       // slots that show the previous picture
};

// Where the encoder puts the picture of tick `tick`, given the last tick it placed (none before the first
// picture), the tick of the picture that slot shows (`taken_tick`) and the slots already waiting for
// ffmpeg. Slots are never shifted: the ticks between the last one and this one repeat the previous picture.
// A picture that would reach ffmpeg more than `max_backlog` slots late is left out (its slot repeats the
// previous picture, which costs ffmpeg less) unless the previous picture is already as old as the backlog
// is long in units of `max_backlog`: a starved encoder gets fewer pictures the further behind it is, every
// hold stays short, and the video never falls further behind than the encoder's own pace makes it.
struct FramePlan {
  bool skip = false;          // the tick already has its slot (a frame that came too late): left out
  std::uint64_t repeats = 0;  // slots before this tick that repeat the previous picture
  bool take = false;          // this tick shows the new picture; false: the previous one
  friend bool operator==(const FramePlan&, const FramePlan&) = default;
};
FramePlan plan_frame(std::optional<std::uint64_t> last_tick, std::uint64_t taken_tick, std::uint64_t tick,
                     std::uint64_t backlog, std::uint64_t max_backlog);

struct EncoderOptions {
  // Descriptors the ffmpeg child keeps: the session folder's lock, so that recovery waits for an encoder
  // that outlives a crashed recorder.
  std::vector<int> inherit_fds;
  // The ffmpeg program; empty: the shared ffmpeg path.
  std::string program;
  // Hardware H.264 when the probe found it usable (never on Linux so far).
  bool videotoolbox = false;
  // Filled with the encoder's timings when given (benchmarks); read after the thread was joined.
  std::shared_ptr<EncoderStats> stats;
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
