#pragma once
// Video files become frames through an ffmpeg child that writes raw pictures, already cropped and scaled, to
// its standard output. A reader thread owned by the decoder cuts the stream into frames, stamps each with its
// time and hands them over a bounded channel of 6: a slow consumer throttles the decoding without dropping
// frames. A 4:2:0 video (the recordings are) comes through the pipe in its own YUV and the reader converts it
// to RGBA, which spares ffmpeg's scaler its slowest work; other videos come as RGBA made by ffmpeg. Frame
// buffers handed back through `FrameDecoder::recycle` are filled again instead of new ones.
//
// Frame n of a decoder started at `start` with rate r is the last picture of the video whose time is at or
// before start + n / r (the picture on screen at that moment), whatever the video's own frame timing
// (variable rate, B-frames, a first time stamp above zero). The colours are converted with the matrix and
// range that the video declares (BT.601 when it declares none).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/ffmpeg.hpp"
#include "media/yuv.hpp"
#include "project/model.hpp"  // CropRect: a recording's crop, applied before scaling
#include "util/channel.hpp"
#include "util/error.hpp"
#include "util/even_side.hpp"
#include "util/process.hpp"

namespace vorlami {

struct DecodedFrame {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom, no padding
  double time = 0;                 // seconds on the video's own time line
};

inline constexpr std::size_t frame_decoder_capacity = 6;

// How far before the asked start a decoder seeks, so that the picture on screen at the start (an earlier
// frame of a variable-rate video) is still read.
inline constexpr double frame_decoder_seek_margin = 1.0;

// How a decoder starts. Exact reads from frame_decoder_seek_margin before the start and decodes with frame
// threads (the throughput playback needs). Fast is for a playhead being dragged, where the first picture
// matters more than anything after it: it seeks to frame_decoder_fast_margin before the start (exact for a
// video whose frames are never further apart than that, as the preview proxy's are) and decodes with slice
// threads only, whose first picture does not wait for a frame thread per core to fill. Keyframes seeks to the
// start itself and decodes the video's keyframes only, each sent once with its own time (reported by
// ffmpeg as the frame passes its filters) instead of one per step of the rate, on one thread: a whole video
// skimmed for a few times the cost of reading it.
enum class DecoderStart { Exact, Fast, Keyframes };
inline constexpr double frame_decoder_fast_margin = 0.1;

// The ffmpeg of a decoder whose reader thread starts it (start_preview_frame_decoder): there once started, or
// the error that kept it from starting. A child started after its decoder was dropped is killed at once.
struct LateChild {
  std::mutex mutex;
  Child child;
  std::optional<Error> failed;
  bool dropped = false;
};

// A running decoder. Dropping it sets `stop`, kills the child and waits for it, then releases `frames`, which
// makes a reader blocked on a full channel give up, and joins its threads. A disconnected `frames` means: no
// more frames; `frame_decoder_end` then tells a clean end from a failure.
struct FrameDecoder {
  Receiver<DecodedFrame> frames;
  Sender<std::vector<std::uint8_t>> spares;  // emptied frame buffers back to the reader
  Child child;
  std::shared_ptr<LateChild> late_child;  // instead of `child`, when the reader starts it
  std::shared_ptr<std::atomic<bool>> stop;
  double start = 0;
  std::shared_ptr<StderrText> stderr_text;  // ffmpeg's error output, quoted when it fails
  std::jthread reader;                      // the frame reader
  std::jthread stderr_reader;               // the error-output collector

  FrameDecoder() = default;
  FrameDecoder(FrameDecoder&&) noexcept = default;
  FrameDecoder& operator=(FrameDecoder&& other) noexcept;
  ~FrameDecoder();

  // Hands a frame's buffer back for a later frame (dropped when enough are waiting).
  void recycle(std::vector<std::uint8_t>&& rgba);
  // Sets `stop` and kills the child without waiting for it; dropping the decoder still waits. From any
  // thread, once.
  void kill();
};

// What a decoder's pipe carries: RGBA made by ffmpeg, or the video's own 4:2:0 YUV (`pix_fmt` "yuv420p" or
// "yuvj420p", the same layout) with the colours that the video declares.
struct DecoderPipe {
  std::string pix_fmt = "rgba";
  std::optional<YuvColour> yuv;
  friend bool operator==(const DecoderPipe&, const DecoderPipe&) = default;
};

// The pipe for a video described by ffmpeg ("ffmpeg -i" output): YUV when its first video stream is yuv420p
// or yuvj420p with the BT.601 or BT.709 matrix or none; the matrix defaults to BT.601 and the range to the
// format's (full for yuvj420p), as ffmpeg's scaler takes them. RGBA for anything else.
DecoderPipe parse_decoder_pipe(std::string_view describe);

// The pipe for a video file, probed once per file version (path, size and modification time) in a process
// (ffmpeg_describe's). A probe stopped through `stop` or past `time_limit` gives RGBA.
DecoderPipe decoder_pipe_for(const std::filesystem::path& video, std::stop_token stop = {},
                             std::chrono::milliseconds time_limit = describe_time_limit);
// The pipe for an H.264 video in an MP4 file, read from the file's header (mp4_header_avc_colours): the
// limited-range YUV of the BT.601 or BT.709 matrix (or none), as a probe would choose it. None for anything
// else, which only a probe can tell.
std::optional<DecoderPipe> header_decoder_pipe(const std::filesystem::path& video);
// The pipe for a video from what is already known of it (an earlier probe of this version of the file), else
// from its header (header_decoder_pipe): never starts a child, so it can be asked on the GUI thread. RGBA
// when neither tells.
DecoderPipe known_decoder_pipe(const std::filesystem::path& video);
// The ffmpeg command of a decoder. It seeks (before the input, only past 1 ms) to the margin of `how` before
// `start`, and its fps filter takes, for each output frame, the last source frame at or before that
// frame's time (rounding up), counting from `start`. The pipe carries `pix_fmt` (ffmpeg's name). A Batch
// decoder (pictures made ahead of need) runs at that priority and decodes on one thread.
Command frame_decoder_command(const std::filesystem::path& video, std::uint32_t width, std::uint32_t height,
                              const std::optional<CropRect>& crop, std::optional<std::uint32_t> frame_count,
                              double start, double frame_rate, std::string_view pix_fmt = "rgba",
                              DecoderStart how = DecoderStart::Exact,
                              ChildPriority priority = ChildPriority::Normal);

// Starts a decoder of frames of width x height from `start` at `frame_rate`; frame n has the time
// start + n / frame_rate (a Keyframes decoder's frames have their own). Errors: "Couldn't start the video
// module (ffmpeg)." over the system's error, or "The video decoder couldn't start." (also for an empty frame
// size), or read_file's error naming the video when it is not a regular file. The probe of the video's pixel
// format before the start honours `stop` and `probe_limit`. A Batch decoder is for pictures made ahead of
// need (ChildPriority).
Result<FrameDecoder> spawn_frame_decoder(const std::filesystem::path& video, std::uint32_t width,
                                         std::uint32_t height, const std::optional<CropRect>& crop,
                                         std::optional<std::uint32_t> frame_count, double start,
                                         double frame_rate, std::stop_token stop = {},
                                         std::chrono::milliseconds probe_limit = describe_time_limit,
                                         ChildPriority priority = ChildPriority::Normal);

// A decoder for the editor's preview, which cannot wait for a probe: the pipe is known_decoder_pipe's (RGBA,
// always right if slower, for a file neither probed yet nor told by its header), and each frame sent calls
// `wake` (the GUI's wake-up, so that a sleeping GUI shows the first picture as soon as it is read). Errors as
// spawn_frame_decoder's.
Result<FrameDecoder> spawn_preview_frame_decoder(const std::filesystem::path& video, std::uint32_t width,
                                                 std::uint32_t height, const std::optional<CropRect>& crop,
                                                 double start, double frame_rate, ChannelWake wake = nullptr,
                                                 DecoderStart how = DecoderStart::Exact,
                                                 ChildPriority priority = ChildPriority::Normal);

// As spawn_preview_frame_decoder, but ffmpeg is started by the decoder's reader thread: the caller (the GUI
// thread) never waits for a process to start, a few milliseconds on a busy machine and more when its
// processors are taken. Only the decoder's threads can fail to start here; an ffmpeg that does not start
// ends `frames` without a frame, and frame_decoder_end gives its error.
Result<FrameDecoder> start_preview_frame_decoder(const std::filesystem::path& video, std::uint32_t width,
                                                 std::uint32_t height, const std::optional<CropRect>& crop,
                                                 double start, double frame_rate, ChannelWake wake = nullptr,
                                                 DecoderStart how = DecoderStart::Exact);

// Once `frames` has disconnected: nothing when ffmpeg ended well (at the end of the video or of the frame
// count), else the error, whose message is ffmpeg's last line ("unknown error" when it printed nothing,
// "stopped by signal {}" when it was killed). Waits for the child, which has closed its output by then.
Result<void> frame_decoder_end(FrameDecoder& decoder);

// The reader thread's body: whole frames only (a partial last frame is dropped), of width x height carried
// as `yuv` says (RGBA when none); ends when the pipe ends, `stop` is set or the receiving end is gone. With
// `times`, each frame takes the next time received there (seconds from `start`; a frame whose time is not a
// number is left out), and the frames end with the times.
struct DecoderFrames {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<YuvColour> yuv;
  double start = 0;
  double frame_rate = 0;
  Receiver<double> times;
};
void decoder_pipe_thread(UniqueFd pipe, Sender<DecodedFrame> frames,
                         Receiver<std::vector<std::uint8_t>> spares, std::shared_ptr<std::atomic<bool>> stop,
                         DecoderFrames shape);

// The time of a frame from a line of ffmpeg's error output, when the line is the report of the showinfo
// filter's first line for a frame ("[Parsed_showinfo_N @ 0x...] n: 3 pts: 61440 pts_time:4 ..."): its
// pts_time, or NaN for a frame without a time ("pts_time:NOPTS"). None for any other line.
std::optional<double> showinfo_frame_time(std::string_view line);

// One frame at `time`, or none (no decoder, nothing within 5 s from the call, the probe included, a stop
// requested through `stop`, or past the end, which answers at once). A stop ends the wait and the child at
// once.
std::optional<std::vector<std::uint8_t>> decode_frame_at(const std::filesystem::path& video,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const std::optional<CropRect>& crop, double time,
                                                         std::stop_token stop = {});

struct TimelineThumbnail {
  double time = 0;  // seconds of the recording
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The rate of the timeline's thumbnails: about 40 over the duration, never closer than 0.25 s nor further
// apart than 50 s.
double timeline_thumbnail_rate(double duration);

// How long background work waits for its decoder's next picture before it takes the decoder for stuck: its
// ffmpeg runs at the lowest priority, so a busy machine (a drag, a playback) may hold it back for a while.
inline constexpr std::chrono::seconds background_frame_wait{60};

// Thread body: sends up to 48 thumbnails of the video, each with its time plus `offset`; stops at the end of
// the video, after background_frame_wait without a frame, when the receiving end is gone or when a stop is
// requested. Its decoder is background work (ChildPriority).
void timeline_thumbnails_thread(std::filesystem::path video, double duration, double offset,
                                std::optional<CropRect> crop, std::uint32_t width, std::uint32_t height,
                                Sender<TimelineThumbnail> thumbnails, std::stop_token stop = {});

// A picture side handed to the scaler: truncated, rounded down to an even number, at least 2.

// The timeline thumbnail size for a source of that size (the crop's, or the capture's): 54 pixels high.
VideoSize timeline_thumbnail_size(std::uint32_t source_width, std::uint32_t source_height);

}  // namespace vorlami
