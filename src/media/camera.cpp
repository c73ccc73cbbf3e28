#include "media/camera.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>

#include "i18n/language.hpp"
#include "media/ffmpeg.hpp"
#include "media/text.hpp"
#include "util/clock.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;

constexpr auto probe_time_limit = 10s;

struct ArgsCache {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;
};

ArgsCache& camera_input_args_cache() {
  static ArgsCache cache;
  return cache;
}

const char* camera_start_failed() {
  return tr("Impossible de lancer la caméra.", "Couldn't start the camera.");
}

void write_q_and_close(UniqueFd& stdin_pipe) {
  if (!stdin_pipe) return;
  ssize_t n;
  do {
    n = ::write(stdin_pipe.get(), "q", 1);
  } while (n < 0 && errno == EINTR);
  stdin_pipe.reset();
}

// The child has ended (or was never started): its pipes are closed, so the readers finish what they read
// and end; wait for them.
void join_readers(CameraRecorder& r) {
  if (r.preview_reader.joinable()) r.preview_reader.join();
  if (r.log_reader.joinable()) r.log_reader.join();
}

// What dropping a recorder that may still run does: a short grace period, then the child is killed.
void stop_ffmpeg_child(CameraRecorder& r) {
  if (r.stop) r.stop->store(true);
  if (r.child) {
    auto state = r.child.try_wait();
    if (!state || !state->has_value()) {
      // Still running, or unknown: the readers can only be joined once the child is gone for sure.
      write_q_and_close(r.stdin_pipe);
      if (state) std::this_thread::sleep_for(200ms);
      // A recorder being dropped has nobody to tell how its child ended.
      (void)r.child.kill();
      (void)r.child.wait();
    }
  }
  join_readers(r);
}

// Starts one reader thread; the system's refusal becomes the camera's start error.
template <class F>
Result<std::jthread> start_reader(F&& body) {
  try {
    return std::jthread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    return std::unexpected(Error(e.code().message()).context(camera_start_failed()));
  }
}

}  // namespace

CameraRecorder& CameraRecorder::operator=(CameraRecorder&& other) noexcept {
  if (this != &other) {
    CameraRecorder old(std::move(*this));  // the previous camera ends with `old`
    child = std::move(other.child);
    latest_frame = std::move(other.latest_frame);
    first_frame_100ns = std::move(other.first_frame_100ns);
    stream_start_unix = std::move(other.stream_start_unix);
    stop = std::move(other.stop);
    stdin_pipe = std::move(other.stdin_pipe);
    preview_reader = std::move(other.preview_reader);
    log_reader = std::move(other.log_reader);
  }
  return *this;
}

CameraRecorder::~CameraRecorder() {
  stop_ffmpeg_child(*this);
}

std::vector<std::string> camera_mode_args(double rate, std::string_view size_text) {
  const double limited = std::round(std::fmin(rate, 30.0));  // fmin keeps 30 when the rate is not a number
  return {"-framerate", fmt::format("{}", static_cast<long long>(limited)), "-video_size",
          std::string(size_text)};
}

std::optional<std::vector<std::string>> camera_mode_from_lines(std::string_view text) {
  for (auto line : media_text::lines(text)) {
    const std::size_t at = line.find('@');
    if (at == std::string_view::npos) continue;
    auto before = split_words(line.substr(0, at));
    if (before.empty()) continue;
    const std::string_view size_text = trim_white_space(before.back());

    std::string_view after = line.substr(at + 1);
    const std::size_t open = after.find('[');
    if (open == std::string_view::npos) continue;
    after = after.substr(open + 1);
    const std::size_t close = after.find(']');
    if (close == std::string_view::npos) continue;
    auto range = split_words(after.substr(0, close));
    if (range.empty()) continue;
    auto rate = media_text::parse_f64(range.back());
    if (!rate) continue;

    const std::size_t x = size_text.find('x');
    if (x == std::string_view::npos || x == 0) continue;
    if (!media_text::parse_u32(size_text.substr(0, x)) || !media_text::parse_u32(size_text.substr(x + 1)))
      continue;
    return camera_mode_args(*rate, size_text);
  }
  return std::nullopt;
}

std::vector<std::string> camera_input_args(std::string_view device_name,
                                           const std::function<std::vector<std::string>()>& probe) {
  auto& cache = camera_input_args_cache();
  {
    std::lock_guard lock(cache.mutex);
    for (const auto& [name, args] : cache.entries) {
      if (name == device_name) return args;
    }
  }
  std::vector<std::string> args = probe();  // not under the lock: a probe can take seconds
  std::lock_guard lock(cache.mutex);
  cache.entries.emplace_back(std::string(device_name), args);
  return args;
}

std::vector<std::string> probe_v4l2_mode_args(const std::string& device_path) {
  Command c(ffmpeg_path());
  c.add({"-hide_banner", "-loglevel", "info", "-f", "v4l2", "-framerate", "30", "-video_size", "1280x720",
         "-i"});
  c.arg(device_path);
  c.add({"-frames:v", "1", "-f", "null", "-"});
  // A device that opens but never sends a frame must not hold the caller: the trial has a time limit.
  auto trial = run_capture(std::move(c), probe_time_limit);
  if (trial && !trial->timed_out && trial->status.success()) {
    return {"-framerate", "30", "-video_size", "1280x720"};
  }
  if (auto mode = camera_mode_from_lines(v4l2_mode_lines(device_path))) return *mode;
  return {"-framerate", "30"};
}

Command camera_recorder_command(const CameraInput& input,
                                const std::optional<std::filesystem::path>& output) {
  const std::string preview =
      fmt::format("scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},fps=20,format=rgba",
                  camera_preview_width, camera_preview_height, camera_preview_width, camera_preview_height);
  Command c(ffmpeg_path());
  c.add({"-hide_banner", "-loglevel", "info", "-nostats"});
  c.add(input.args);
  c.add({"-use_wallclock_as_timestamps", "1", "-i"}).arg(input.input);
  if (output) {
    c.add({"-filter_complex"});
    c.arg("[0:v]split=2[a][b];[a]scale='min(1280,iw)':-2,format=yuv420p[rec];[b]" + preview + "[p]");
    c.add({"-map", "[rec]", "-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-fps_mode", "cfr", "-r",
           "30", "-g", "60", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-y"});
    c.arg(ffmpeg_file_arg(*output));
    c.add({"-map", "[p]"});
  } else {
    c.add({"-vf"}).arg(preview);
  }
  c.add({"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return c;
}

Result<CameraRecorder> start_camera_recorder_from(const CameraInput& input,
                                                  const std::optional<std::filesystem::path>& output) {
  Command command = camera_recorder_command(input, output);
  command.stdin_mode = Stdio::Pipe;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto child = spawn(command);
  if (!child) return std::unexpected(std::move(child.error()).context(camera_start_failed()));

  // From here on `r` owns the child: an early return stops it and joins whatever reader was started.
  CameraRecorder r;
  UniqueFd err_pipe = std::move(child->stderr_pipe);
  UniqueFd out_pipe = std::move(child->stdout_pipe);
  r.stdin_pipe = std::move(child->stdin_pipe);
  r.child = std::move(*child);
  r.stream_start_unix = std::make_shared<SharedSlot<double>>();
  r.latest_frame = std::make_shared<SharedSlot<std::vector<std::uint8_t>>>();
  r.first_frame_100ns = std::make_shared<SharedSlot<std::int64_t>>();
  r.stop = std::make_shared<std::atomic<bool>>(false);

  auto log_reader = start_reader([pipe = std::move(err_pipe), slot = r.stream_start_unix]() mutable {
    ffmpeg_stderr_thread(std::move(pipe), std::move(slot));
  });
  if (!log_reader) return std::unexpected(std::move(log_reader.error()));
  r.log_reader = std::move(*log_reader);
  if (!out_pipe) {
    return make_error(tr("La caméra n'envoie pas d'image.", "The camera isn't sending any video."));
  }
  auto preview_reader = start_reader([pipe = std::move(out_pipe), stop = r.stop, first = r.first_frame_100ns,
                                      latest = r.latest_frame]() mutable {
    camera_preview_reader(std::move(pipe), std::move(stop), std::move(first), std::move(latest));
  });
  if (!preview_reader) return std::unexpected(std::move(preview_reader.error()));
  r.preview_reader = std::move(*preview_reader);
  return r;
}

Result<CameraRecorder> start_camera_recorder(std::string_view device_name,
                                             const std::optional<std::filesystem::path>& output) {
  std::optional<std::string> path;
  for (const auto& device : v4l2_capture_devices()) {
    if (trim_white_space(device.card) == device_name) {
      path = device.path;
      break;
    }
  }
  if (!path) {
    return std::unexpected(Error(trf("Caméra introuvable : {}", "Camera not found: {}", device_name))
                               .context(camera_start_failed()));
  }
  CameraInput input;
  input.args = {"-f", "v4l2"};
  auto mode = camera_input_args(device_name, [&] { return probe_v4l2_mode_args(*path); });
  input.args.insert(input.args.end(), mode.begin(), mode.end());
  input.input = *path;
  return start_camera_recorder_from(input, output);
}

void stop_camera_recorder(CameraRecorder&& recorder) {
  CameraRecorder r = std::move(recorder);
  if (r.stop) r.stop->store(true);
  write_q_and_close(r.stdin_pipe);
  if (!r.child) return;
  const auto deadline = std::chrono::steady_clock::now() + 6s;
  for (;;) {
    auto state = r.child.try_wait();
    if (!state) break;
    if (state->has_value()) {
      join_readers(r);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(30ms);
  }
  // Past the grace period the recording is kept as far as it got; how the child ended adds nothing.
  (void)r.child.kill();
  (void)r.child.wait();
  join_readers(r);
}

void camera_preview_reader(UniqueFd pipe, std::shared_ptr<std::atomic<bool>> stop,
                           std::shared_ptr<SharedSlot<std::int64_t>> first_frame_100ns,
                           std::shared_ptr<SharedSlot<std::vector<std::uint8_t>>> latest_frame) {
  while (!stop->load()) {
    std::vector<std::uint8_t> frame(camera_preview_bytes);
    if (!read_exact(pipe.get(), frame)) break;
    {
      std::lock_guard lock(first_frame_100ns->mutex);
      if (!first_frame_100ns->value) first_frame_100ns->value = process_clock_100ns();
    }
    std::lock_guard lock(latest_frame->mutex);
    latest_frame->value = std::move(frame);
  }
}

std::optional<double> parse_stream_start(std::string_view line) {
  constexpr std::string_view key = "start:";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + key.size());
  rest = rest.substr(0, rest.find(key));
  rest = trim_white_space(rest.substr(0, rest.find(',')));
  auto value = media_text::parse_f64(rest);
  if (!value || !(*value > 1e9)) return std::nullopt;
  return value;
}

void ffmpeg_stderr_thread(UniqueFd pipe, std::shared_ptr<SharedSlot<double>> stream_start_unix) {
  std::string pending;
  char buf[8192];
  // A line that is not valid UTF-8 ends the reading, as a read error does.
  auto handle_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!utf8_valid(line)) return false;
    if (line.find("start:") == std::string_view::npos) return true;
    std::lock_guard lock(stream_start_unix->mutex);
    if (!stream_start_unix->value) stream_start_unix->value = parse_stream_start(line);
    return true;
  };
  for (;;) {
    long n = read_some(pipe.get(), buf);
    if (n <= 0) {
      if (!pending.empty()) handle_line(pending);
      return;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t begin = 0;
    for (std::size_t nl; (nl = pending.find('\n', begin)) != std::string::npos; begin = nl + 1) {
      if (!handle_line(std::string_view(pending).substr(begin, nl - begin))) return;
    }
    pending.erase(0, begin);
  }
}

std::vector<std::string> camera_names(std::span<const V4l2Device> devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) {
    const std::string name(trim_white_space(d.card));
    if (name.empty() || name.starts_with("Capture screen")) continue;
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> list_camera_devices() {
  return camera_names(v4l2_capture_devices());
}

}  // namespace vorlami
