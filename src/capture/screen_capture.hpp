#pragma once
// Capture streams: a thread of ours grabs a display (composed without our own windows, read through MIT-SHM)
// or one window (XComposite) at a fixed rate and hands every image to a StreamOutput, which converts it and
// passes it on through a bounded channel. A screen recording is such a stream plus the screen encoder thread
// reading its channel.
//
// Pacing: ticks of 1/F on the monotonic clock, counted from the stream's start, so there is no drift. A
// thread that wakes, or a grab that returns, after its tick's whole period makes the stream skip the ticks it
// missed (no burst to catch up), and the picture goes to the tick of the moment it was taken; the only other
// loss is the non-blocking send on a full channel. Both are counted and logged when the stream stops. Every
// frame carries its tick and the tick's time, so that the encoder can place it at its own moment.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_types.hpp"
#include "capture/screen_encoder.hpp"
#include "capture/stream_output.hpp"
#include "platform/x11_capture.hpp"
#include "util/channel.hpp"
#include "util/error.hpp"

namespace vorlami {

// Where a stream's pixels come from and the size, in pixels, of the frames it delivers.
struct CaptureSource {
  enum class Kind : std::uint8_t { Display, Window };
  Kind kind = Kind::Display;
  WindowRect display_rect;   // Display: the monitor's rectangle of the root window
  std::uint32_t window = 0;  // Window: the X window
  // Display: composed from the windows' own pixmaps without the program's own windows (falls back to the
  // plain grab where the server cannot); false: the plain grab of the screen as shown.
  bool compose = true;
  std::uint32_t width = 0;  // capture size
  std::uint32_t height = 0;
  friend bool operator==(const CaptureSource&, const CaptureSource&) = default;
};

struct CaptureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const CaptureSize&, const CaptureSize&) = default;
};

// Points times scale; the longer side brought down to 3840; rounded half away from zero; made even; at
// least 2.
CaptureSize capture_pixel_size(double width_points, double height_points, double scale);

// The requested frame rate limited to 24..60.
int clamp_capture_rate(int requested);

// The display that holds a point (x <= px < x + width, likewise for y); none when no display does.
std::optional<DisplayInfo> display_holding(const std::vector<DisplayInfo>& displays, std::int32_t px,
                                           std::int32_t py);

// The source of a target on this connection. Errors: "Cet écran n'est plus disponible." / "This screen is
// no longer available.", "Cette fenêtre n'est plus disponible." / "This window is no longer available.".
// An area is captured as its whole display.
Result<CaptureSource> content_filter_for_target(const CaptureTarget& target, const x11::Connection& conn);

// The tick a grab belongs to: `tick`, the one it was due for, while `now` lies less than `periods` periods
// after that tick's time; otherwise the tick whose period holds `now`, the ticks between skipped (the
// thread was stopped or starved, or the X server answered late): a picture taken after a stall lands on
// the tick of its own moment. Tick n is due at `start` + n/F.
std::uint64_t tick_of_moment(std::uint64_t tick, std::chrono::steady_clock::time_point start, int rate,
                             std::chrono::steady_clock::time_point now, int periods);

// Frames grabbed and lost by one stream.
struct CaptureStats {
  std::atomic<std::uint64_t> sent{0};          // frames queued for the reader
  std::atomic<std::uint64_t> dropped_full{0};  // frames dropped because the channel was full or unread
  std::atomic<std::uint64_t> missed_ticks{0};  // ticks skipped because a grab overran its time
  std::atomic<std::uint64_t> unavailable{0};   // ticks with nothing to grab (an unmapped window)
  // Where the time of a tick goes; written by the capture thread, read once the stream has stopped.
  DurationSpread wake;     // how late the thread woke for its tick
  DurationSpread grab;     // the X server's composition and the shared-memory read
  DurationSpread convert;  // fitting, conversion to NV12 and the hand-off to the reader
};

struct StreamConfig {
  CaptureSource source;
  int frame_rate = 30;
  OutputMode mode = OutputMode::ScreenNv12;
  std::size_t capacity = 4;
};

// A running stream. Dropping it without `stop` stops it too.
class CaptureStream {
 public:
  CaptureStream() = default;
  CaptureStream(CaptureStream&&) noexcept = default;
  CaptureStream& operator=(CaptureStream&&) noexcept = default;
  ~CaptureStream() { stop(); }

  Receiver<CaptureFrame> frames;
  std::shared_ptr<std::atomic<bool>> stopped;  // the source went away by itself
  std::shared_ptr<CaptureStats> stats;

  // Stops grabbing and joins the capture thread; its sender goes with it, so readers drain and then see
  // the channel disconnected. Logs the stream's losses. Idempotent.
  void stop();

 private:
  friend Result<CaptureStream> start_stream(const StreamConfig&, Sender<CaptureFrame>,
                                            Receiver<CaptureFrame>);
  std::jthread thread_;
};

// Errors: the connection's, "La capture n'a pas pu démarrer : {}" / "Capture couldn't start: {}".
Result<CaptureStream> start_stream(const StreamConfig& config);
// The same into a channel made beforehand, so that its reader can be ready before the first frame.
Result<CaptureStream> start_stream(const StreamConfig& config, Sender<CaptureFrame> tx,
                                   Receiver<CaptureFrame> rx);

// A running screen recording: its stream and its encoder. Dropping it stops the stream, then lets the
// encoder finish the frames still queued and close the video (`drop_capture_session`).
class CaptureSession {
 public:
  CaptureSession() = default;
  CaptureSession(CaptureSession&&) noexcept = default;
  CaptureSession& operator=(CaptureSession&&) noexcept = default;
  ~CaptureSession() { drop_capture_session(); }

  CaptureStream stream;
  std::shared_ptr<std::atomic<bool>> encoder_stop;

  void drop_capture_session();
  // Set by the encoder thread as it ends; lets a caller wait for it without joining.
  bool encoder_running() const { return encoder_.joinable(); }

 private:
  friend Result<CaptureSession> start_source_capture(const CaptureSource&, const std::filesystem::path&,
                                                     std::shared_ptr<SharedCaptureState>, int,
                                                     const EncoderOptions&);
  std::jthread encoder_;
};

// Starts the encoder writing into the session folder, then the stream of a target (frame rate limited to
// 24..60, NV12, 4 frames of room): the stream's first tick waits until ffmpeg has started reading (at most
// two seconds), since its start, seconds on a busy machine, would otherwise hold up the take's first
// pictures.
Result<CaptureSession> start_screen_capture(const CaptureTarget& target, const std::filesystem::path& folder,
                                            std::shared_ptr<SharedCaptureState> shared, int frame_rate,
                                            const EncoderOptions& options = {});

// The same for a source already resolved (a benchmark compares the display's two grabs this way).
Result<CaptureSession> start_source_capture(const CaptureSource& source, const std::filesystem::path& folder,
                                            std::shared_ptr<SharedCaptureState> shared, int frame_rate,
                                            const EncoderOptions& options = {});

}  // namespace vorlami
