#pragma once
// The screen encoder: a thread that reads the NV12 frames of a screen recording and pipes them into an
// ffmpeg child writing H.264 in fragmented MP4 ("screen_0000.mp4"), so that a session cut short by a crash
// still leaves a playable video. Its times follow the capture's ticks at rate F: each picture keeps the time
// of its own tick after the first one, counted in 1/F, so a tick without a picture of its own (missed by a
// busy capture, or left out for an encoder that fell behind) leaves the previous picture on show for one
// more slot and costs nothing on the way or in the encoder. The segment starts at the first tick's time, and
// what waits for ffmpeg is bounded in time.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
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
  DurationSpread arrival;           // from a frame's tick to the moment the encoder thread received it
  DurationSpread backlog;           // the span of the pictures waiting for ffmpeg when a frame arrived
  DurationSpread written;           // from a picture's tick to the moment ffmpeg's input took it
  std::uint64_t late_pictures = 0;  // pictures left out because ffmpeg was too far behind
  std::uint64_t held = 0;           // ticks that hold the previous picture
};

// The pictures that wait for ffmpeg, oldest first: what a killed recorder takes with it, so their span is
// bounded in time. A picture's slots run from its tick to the next picture's (the ticks between repeat it),
// so the span of the waiting pictures is the video time from the oldest one's tick to the new one's slot,
// repeats included.
struct WaitingPicture {
  std::uint64_t tick = 0;
  std::size_t bytes = 0;
};
// How many of the oldest waiting pictures to leave out before a new picture of `bytes` at `tick` joins them,
// so that from the oldest picture still to reach ffmpeg to the new one's slot they span at most `max_ticks`
// slots and hold at most `max_bytes` (the new picture always joins). `writing` is the picture ffmpeg's input
// is taking now: it cannot be left out, and a picture is a few megabytes against a pipe of one, so a
// starting or starved ffmpeg keeps it there for as long as it reads nothing; it counts as the oldest one.
// With `keep_first` the oldest waiting one stays whatever it costs: the video's first picture, which sets
// its time 0. A picture that cannot be left out and is already too old for the bound makes every other
// one go: the new picture is then the next one ffmpeg gets. Leaving out the oldest rather than the new one
// means a picture taken after a stall is queued at once, never behind what waited when the process stopped.
std::size_t pictures_to_leave_out(const std::deque<WaitingPicture>& waiting,
                                  const std::optional<WaitingPicture>& writing, std::uint64_t tick,
                                  std::size_t bytes, std::uint64_t max_ticks, std::size_t max_bytes,
                                  bool keep_first);

// Slots that wait for ffmpeg at most at F per second, the picture being written included: a second less the
// capture's queue of four and the frame being grabbed, so that everything a killed recorder holds spans at
// most a second.
std::uint64_t waiting_slots_limit(int frame_rate);

// The time of slot `tick` in the video, from its first slot `first_tick`, in 100 ns units.
std::int64_t slot_time_100ns(std::uint64_t first_tick, std::uint64_t tick, int frame_rate);

// The stream of NV12 pictures into ffmpeg: Matroska with uncompressed video, each picture stamped with its
// slot's time, so that a tick without a picture of its own costs no bytes. The header opens the stream; each
// picture follows its own header.
std::vector<std::uint8_t> nv12_stream_header(std::uint32_t width, std::uint32_t height, int frame_rate);
std::vector<std::uint8_t> nv12_picture_header(std::int64_t time_100ns, std::size_t bytes);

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
  // The frames' size when the stream fixes it before its first frame: ffmpeg is then handed the stream's
  // head at once, and `ready` runs (on the encoder's thread) once ffmpeg has read it, has failed, or has
  // not read it within two seconds. Without a size, `ready` runs as soon as ffmpeg was started.
  std::optional<std::array<std::uint32_t, 2>> frame_size;
  std::function<void()> ready;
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
