#pragma once
// Every piece of media work that is not done on the GPU or in the audio code is done by the ffmpeg program,
// run as a child process. This is the common ground: where the program is, the start of its command lines,
// how its children start and end, how their error output is collected, and two probes that read ffmpeg's
// description of a file. Every reader thread started here belongs to the handle of its child and is joined
// once that child has ended.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "util/error.hpp"
#include "util/log.hpp"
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

// The media module's logger; declared here because the thread starter below is a template.
inline constexpr Logger kMediaLog{"media"};

// Starts `body` on a thread owned by the returned handle, which joins it when dropped. An exception escaping
// the body is logged instead of ending the program. Nothing when the system refused a thread.
template <class F>
std::optional<std::jthread> start_media_thread(std::string_view label, F&& body);

// A started ffmpeg child and the thread that collects its error output. The thread is declared first so that
// it is joined only after the child has ended (its pipe then ends too).
struct FfmpegChild {
  std::jthread stderr_reader;
  Child child;
};

// A started encoder child: the process, its standard input (held apart so that it can be closed alone;
// empty once closed), the collected error output and the thread collecting it (joined after the child has
// ended, for the same reason as in FfmpegChild).
struct VideoEncoder {
  std::jthread stderr_reader;
  Child child;
  UniqueFd stdin_pipe;
  std::shared_ptr<StderrText> stderr_text;
};

// Takes a line of a child's error output that is a report for the caller rather than a message (one filter's
// line per frame, say): true when it took the line, which is then not collected. Called on the collector's
// thread, once per whole line (without its end), and dropped there when the stream ends.
using StderrReport = std::function<bool(std::string_view line)>;

// Starts an ffmpeg child whose standard error is drained into `text` by an `ffmpeg_pipe_reader` thread, so
// that ffmpeg never blocks on a full error pipe; the command's stdin and stdout modes are kept. Failure:
// "Couldn't start the video module (ffmpeg)." over the operating system's error.
Result<FfmpegChild> spawn_ffmpeg_child(Command command, std::shared_ptr<StderrText> text,
                                       StderrReport report = {});

// Starts the command with standard input piped, standard output on the null device and standard error
// collected by an `ffmpeg_pipe_reader` thread. Failure: "Couldn't start the video module (ffmpeg)." over the
// operating system's error.
Result<VideoEncoder> spawn_ffmpeg(Command command);

// Thread bodies; both close the pipe when its stream ends. With a `report`, the error output is cut into
// lines and those it takes are left out of `text`.
void ffmpeg_pipe_reader(UniqueFd pipe, std::shared_ptr<StderrText> text, StderrReport report = {});
void whole_pipe_reader(UniqueFd pipe, std::shared_ptr<StderrBytes> bytes);

// Runs `ffmpeg_pipe_reader` on a thread of the returned handle. Nothing when no thread could be started (the
// pipe is then closed).
std::optional<std::jthread> start_stderr_collector(UniqueFd pipe, std::shared_ptr<StderrText> text,
                                                   StderrReport report = {});

// Abandons an encoder: closes its input, kills the child and waits for it; errors are ignored.
void kill_child_and_wait(VideoEncoder&& encoder);

// Lets another thread kill a child while its owner writes to it or waits for it (a cancel). It holds a
// pidfd, which stays bound to that one process even after it has been reaped, so a late kill can never hit
// a recycled process id. Made while the child has not been waited for.
class ChildKillSwitch {
 public:
  explicit ChildKillSwitch(const Child& child);
  // SIGKILL to the child, then to its process group while the child was still there to hold the group's id;
  // nothing once the process is gone or when no pidfd could be had.
  void kill() const;

 private:
  UniqueFd pidfd_;
  pid_t group_ = -1;
};

// How a stoppable ffmpeg run ended: the exit status, whether a stop was requested (the child was then killed,
// or had just ended on its own: either way its work must not be used), and its whole error output.
struct FfmpegRunEnd {
  ExitStatus status;
  bool stopped = false;
  std::string err;
};

// Runs the command to its end with standard output on the null device and standard error collected whole. A
// stop requested through `stop` kills the child at once (through a ChildKillSwitch); one requested before the
// start starts nothing. A child still running after `time_limit` is killed, and the run counts as stopped.
// Failure: the operating system's error when the child or its collector could not start.
Result<FfmpegRunEnd> run_ffmpeg_stoppable(Command command, std::stop_token stop,
                                          std::chrono::milliseconds time_limit = std::chrono::minutes(10));

// How long a description of a file ("ffmpeg -i") may take: ffmpeg reads only the file's headers, which takes
// a fraction of a second; a file that never answers (a network mount gone away) must not hold its caller.
inline constexpr std::chrono::milliseconds describe_time_limit{15000};

// The error of a job stopped on request (its owner went away): "Annulé." / "Canceled.".
Error media_cancelled_error();

// The last line of a child's error output, for a message (empty when it printed nothing): waits, at most a
// second, for the collector to read the end of the stream.
std::string ffmpeg_last_words(StderrText& text);

struct VideoSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// What "ffmpeg -hide_banner -i <file>" prints about a file (its error output), read once per file version
// (path, size and modification time) in a process and then remembered; empty when it could not run,
// when the path names something else than a regular file (a FIFO or a device would hold ffmpeg for ever), or
// when a stop was requested through `stop` or `time_limit` passed, which kill it.
std::string ffmpeg_describe(const std::filesystem::path& path, std::stop_token stop = {},
                            std::chrono::milliseconds time_limit = describe_time_limit);

// Probes read "ffmpeg -hide_banner -i <file>"; every failure (no ffmpeg, unreadable file or not a regular
// file, unknown value, a stop requested through `stop`, the describe time limit) is none.
std::optional<double> probe_duration(const std::filesystem::path& path, std::stop_token stop = {});
std::optional<VideoSize> probe_video_size(const std::filesystem::path& path, std::stop_token stop = {});

// The parsing halves of the probes, over ffmpeg's error output.
std::optional<double> parse_probe_duration(std::string_view text);
std::optional<VideoSize> parse_probe_video_size(std::string_view text);

}  // namespace vorlami

template <class F>
std::optional<std::jthread> vorlami::start_media_thread(std::string_view label, F&& body) {
  try {
    return std::jthread([label = std::string(label), body = std::forward<F>(body)]() mutable {
      try {
        body();
      } catch (const std::exception& e) {
        kMediaLog.error("{} thread ended by an exception: {}", label, e.what());
      } catch (...) {
        kMediaLog.error("{} thread ended by an unknown exception", label);
      }
    });
  } catch (const std::system_error& e) {
    kMediaLog.error("{} thread could not start: {}", label, e.what());
    return std::nullopt;
  }
}
