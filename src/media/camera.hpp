#pragma once
// The camera, read by an ffmpeg child. One recorder serves two users: started without an output file it is
// the home screen's small preview; started with the session's "camera.mp4" the same child also records the
// camera to that file (fragmented MP4, readable even if the process dies) and notes when the first frame
// arrived on the process clock and when ffmpeg says the stream started (Unix time), so that the camera can be
// placed on the recording's time line later.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/v4l2.hpp"
#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

// A value shared with a reader thread; the mutex is held only for one check-and-set or one exchange.
template <class T>
struct SharedSlot {
  std::mutex mutex;
  std::optional<T> value;

  std::optional<T> get() {
    std::lock_guard lock(mutex);
    return value;
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex);
    return std::exchange(value, std::nullopt);
  }
};

inline constexpr std::uint32_t camera_preview_width = 320;
inline constexpr std::uint32_t camera_preview_height = 180;
inline constexpr std::size_t camera_preview_bytes =
    std::size_t{camera_preview_width} * camera_preview_height * 4;

// A running camera child and the two threads that read its pipes. Dropping one that still runs sends "q",
// waits 200 ms and kills it; the explicit `stop_camera_recorder` gives ffmpeg up to 6 s to finish its file.
// Either way the child's end closes both pipes, and the reader threads are then joined: none outlives the
// recorder.
struct CameraRecorder {
  Child child;
  std::shared_ptr<SharedSlot<std::vector<std::uint8_t>>> latest_frame;  // newest 320 x 180 RGBA frame
  std::shared_ptr<SharedSlot<std::int64_t>> first_frame_100ns;          // process clock, first preview frame
  std::shared_ptr<SharedSlot<double>> stream_start_unix;                // ffmpeg's "start:" as Unix seconds
  std::shared_ptr<std::atomic<bool>> stop;
  UniqueFd stdin_pipe;          // where "q" goes; empty once closed
  std::jthread preview_reader;  // camera_preview_reader on the standard output
  std::jthread log_reader;      // ffmpeg_stderr_thread on the standard error

  CameraRecorder() = default;
  CameraRecorder(CameraRecorder&&) noexcept = default;
  CameraRecorder& operator=(CameraRecorder&& other) noexcept;
  ~CameraRecorder();
};

// Where the camera's pictures come from: ffmpeg's input format and mode arguments, and the input's name.
// For a V4L2 device: {"-f", "v4l2", mode arguments...} and "/dev/videoN".
struct CameraInput {
  std::vector<std::string> args;
  std::string input;
};

// Starts the camera with that name (as `list_camera_devices` gives it), optionally recording to `output`.
// Errors: "Couldn't start the camera." over the reason, "The camera isn't sending any video.".
Result<CameraRecorder> start_camera_recorder(std::string_view device_name,
                                             const std::optional<std::filesystem::path>& output);

// The same from a given input (tests stand a generated picture in for a device).
Result<CameraRecorder> start_camera_recorder_from(const CameraInput& input,
                                                  const std::optional<std::filesystem::path>& output);

Command camera_recorder_command(const CameraInput& input, const std::optional<std::filesystem::path>& output);

// Sends "q" (ffmpeg's request to finish), then polls every 30 ms for up to 6 s before killing the child.
void stop_camera_recorder(CameraRecorder&& recorder);

// "-framerate" with the rate limited to 30 and rounded, then "-video_size" and the size text.
std::vector<std::string> camera_mode_args(double rate, std::string_view size_text);

// The mode arguments of the first line of the form "... WIDTHxHEIGHT@[... MAX]..." (MAX: the top of its
// frame-rate range); none when no line passes.
std::optional<std::vector<std::string>> camera_mode_from_lines(std::string_view text);

// The mode arguments of a device name, probed once per process and then taken from a cache. `probe` runs
// only when the name is not cached yet.
std::vector<std::string> camera_input_args(std::string_view device_name,
                                           const std::function<std::vector<std::string>()>& probe);

// The probe of a V4L2 device: 30 fps at 1280x720 when ffmpeg reads a frame that way within 10 s, else the
// first mode the device lists, else "-framerate" "30".
std::vector<std::string> probe_v4l2_mode_args(const std::string& device_path);

// Thread bodies: preview frames into `latest_frame`; ffmpeg's log scanned for the first plausible "start:".
void camera_preview_reader(UniqueFd pipe, std::shared_ptr<std::atomic<bool>> stop,
                           std::shared_ptr<SharedSlot<std::int64_t>> first_frame_100ns,
                           std::shared_ptr<SharedSlot<std::vector<std::uint8_t>>> latest_frame);
void ffmpeg_stderr_thread(UniqueFd pipe, std::shared_ptr<SharedSlot<double>> stream_start_unix);

// The "start:" value of one log line when it is a plausible Unix time (above 1e9).
std::optional<double> parse_stream_start(std::string_view line);

// The camera names, in device order: trimmed, without empty names, screens offered as cameras ("Capture
// screen...") or repeats.
std::vector<std::string> camera_names(std::span<const V4l2Device> devices);
std::vector<std::string> list_camera_devices();

}  // namespace vorlami
