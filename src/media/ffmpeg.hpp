#pragma once
// Every piece of media work that is not done on the GPU or in the audio code is done by the ffmpeg program,
// run as a child process. This is the common ground: where the program is, the start of its command lines,
// how its children start and end, how their error output is collected, and two probes that read ffmpeg's
// description of a file.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

// The ffmpeg program: the file "ffmpeg" beside the running executable when it exists, otherwise the bare
// name, found on PATH when a child starts. Computed once per process.
const std::string& ffmpeg_path();

// True when "ffmpeg -version" started and exited with success. Computed once per process.
bool ffmpeg_available();

// A new command: the ffmpeg path with "-hide_banner", "-nostdin", "-loglevel", "error".
Command ffmpeg_base_command();

// How a file is named on an ffmpeg command line: as an absolute path, so that no name can be taken for one of
// ffmpeg's protocols ("concat:...", "http:...") or for a standard stream ("-").
std::string ffmpeg_file_arg(const std::filesystem::path& path);

// The collected error output of one child. Only ever quoted in messages, so it keeps the newest part: once
// longer than 8000 bytes, its front is cut at a character boundary so that at most 4000 bytes remain.
struct StderrText {
  std::mutex mutex;
  std::string text;
  bool finished = false;  // the collector has read the end of the stream
  std::condition_variable finished_cv;

  std::string copy() {
    std::lock_guard lock(mutex);
    return text;
  }
  // A child's last words may still be in the pipe when the child is seen to exit: waits (bounded) for the
  // collector to read them before the text is quoted.
  std::string copy_when_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    finished_cv.wait_for(lock, limit, [&] { return finished; });
    return text;
  }
};
inline constexpr std::size_t stderr_text_limit = 8000;
inline constexpr std::size_t stderr_text_keep = 4000;

// One step of the collector: appends the chunk (invalid UTF-8 replaced, each chunk on its own) and applies
// the limit.
void append_stderr_text(std::string& text, std::string_view chunk);

// The whole error output of a child, replaced in one piece when the stream ends.
struct StderrBytes {
  std::mutex mutex;
  std::string bytes;
};

// A started encoder child: the process, its standard input (held apart so that it can be closed alone;
// empty once closed) and the collected error output.
struct VideoEncoder {
  Child child;
  UniqueFd stdin_pipe;
  std::shared_ptr<StderrText> stderr_text;
};

// Starts an ffmpeg child whose standard error is drained into `text` by a detached `ffmpeg_pipe_reader`, so
// that ffmpeg never blocks on a full error pipe; the command's stdin and stdout modes are kept. Failure:
// "Couldn't start the video module (ffmpeg)." over the operating system's error.
Result<Child> spawn_ffmpeg_child(Command command, std::shared_ptr<StderrText> text);

// Starts the command with standard input piped, standard output on the null device and standard error
// collected by a detached `ffmpeg_pipe_reader`. Failure: "Couldn't start the video module (ffmpeg)." over the
// operating system's error.
Result<VideoEncoder> spawn_ffmpeg(Command command);

// Thread bodies; both close the pipe when its stream ends.
void ffmpeg_pipe_reader(UniqueFd pipe, std::shared_ptr<StderrText> text);
void whole_pipe_reader(UniqueFd pipe, std::shared_ptr<StderrBytes> bytes);

// Runs `ffmpeg_pipe_reader` on a detached thread. False when no thread could be started.
bool start_stderr_collector(UniqueFd pipe, std::shared_ptr<StderrText> text);

// Abandons an encoder: closes its input, kills the child and waits for it; errors are ignored.
void kill_child_and_wait(VideoEncoder&& encoder);

struct VideoSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// Probes read "ffmpeg -hide_banner -i <file>"; every failure (no ffmpeg, unreadable file, unknown value) is
// none.
std::optional<double> probe_duration(const std::filesystem::path& path);
std::optional<VideoSize> probe_video_size(const std::filesystem::path& path);

// The parsing halves of the probes, over ffmpeg's error output.
std::optional<double> parse_probe_duration(std::string_view text);
std::optional<VideoSize> parse_probe_video_size(std::string_view text);

// Starts a detached thread running `body`; false when the system refused a thread.
template <class F>
bool start_detached(F&& body);

}  // namespace vorlami

#include <system_error>
#include <thread>

template <class F>
bool vorlami::start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
