#include "media/ffmpeg.hpp"
#include "media/mp4_header.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <map>

#include "i18n/language.hpp"
#include "media/text.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

std::optional<std::filesystem::path> executable_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

namespace {

// What a file version is known by: a file rewritten in place gets a new size or modification time.
struct FileVersion {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

std::optional<FileVersion> file_version(const std::filesystem::path& path) {
  std::error_code size_error, time_error;
  FileVersion v{std::filesystem::file_size(path, size_error),
                std::filesystem::last_write_time(path, time_error)};
  if (size_error || time_error) return std::nullopt;
  return v;
}

// Descriptions already read, by path and version: the export, the editor and the decoders of one file ask
// for the same description, and each probe costs an ffmpeg start.
class DescribeCache {
 public:
  std::optional<std::string> find(const std::string& key, const FileVersion& version) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(key);
    if (it == known_.end() || it->second.first != version) return std::nullopt;
    return it->second.second;
  }
  void keep(const std::string& key, const FileVersion& version, std::string text) {
    std::lock_guard lock(mutex_);
    if (known_.size() >= kMaxEntries) known_.clear();  // a few kilobytes each; rarely more than a few
    known_[key] = {version, std::move(text)};
  }

 private:
  static constexpr std::size_t kMaxEntries = 256;
  std::mutex mutex_;
  std::map<std::string, std::pair<FileVersion, std::string>> known_;
};

DescribeCache& describe_cache() {
  static DescribeCache cache;
  return cache;
}

}  // namespace

std::string ffmpeg_describe(const std::filesystem::path& path, std::stop_token stop,
                            std::chrono::milliseconds time_limit) {
  if (auto regular = refuse_special_file(path); !regular) {
    kMediaLog.warn("{}", regular.error().message());
    return {};
  }
  const std::string key = ffmpeg_file_arg(path);
  const auto version = file_version(path);
  if (version) {
    if (auto known = describe_cache().find(key, *version)) return std::move(*known);
  }
  auto r = run_ffmpeg_stoppable(Command(ffmpeg_path()).add({"-hide_banner", "-i"}).arg(key), std::move(stop),
                                time_limit);
  if (!r || r->stopped) return {};
  std::string text = utf8_lossy(r->err);
  // Kept only when the file did not change while it was read.
  if (version && file_version(path) == version) describe_cache().keep(key, *version, text);
  return text;
}

const std::string& ffmpeg_path() {
  static const std::string path = [] {
    if (auto dir = executable_folder()) {
      auto beside = *dir / "ffmpeg";
      struct stat st;
      if (::stat(beside.c_str(), &st) == 0) return beside.string();
    }
    return std::string("ffmpeg");
  }();
  return path;
}

bool ffmpeg_available() {
  static const bool available = [] {
    // A program that never answers is no working ffmpeg.
    auto status =
        run_and_wait(std::move(Command(ffmpeg_path()).add({"-version"})), std::chrono::milliseconds(15000));
    return status && status->success();
  }();
  return available;
}

Command ffmpeg_base_command() {
  Command c(ffmpeg_path());
  c.add({"-hide_banner", "-nostdin", "-loglevel", "error"});
  return c;
}

std::string ffmpeg_file_arg(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec || abs.empty()) return "file:" + path.string();
  return abs.string();
}

void append_stderr_text(std::string& text, std::string_view chunk) {
  text += utf8_lossy(chunk);
  if (text.size() > stderr_text_limit) text = std::string(utf8_cut_front(text, stderr_text_keep));
}

void ffmpeg_pipe_reader(UniqueFd pipe, std::shared_ptr<StderrText> text, StderrReport report) {
  std::array<char, 2048> buf;
  std::string line;  // with a report: the line read so far
  const auto keep = [&text](std::string_view chunk) {
    std::lock_guard lock(text->mutex);
    append_stderr_text(text->text, chunk);
  };
  const auto take_line = [&] {
    if (!report(line)) keep(line + '\n');
    line.clear();
  };
  for (;;) {
    long n = read_some(pipe.get(), buf);
    if (n <= 0) break;
    const std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    if (!report) {
      keep(chunk);
      continue;
    }
    for (const char c : chunk) {
      if (c == '\n') {
        take_line();
      } else {
        line += c;
      }
    }
  }
  if (report && !line.empty()) take_line();
  report = {};  // whatever it holds (a channel's sender) ends with the stream
  {
    std::lock_guard lock(text->mutex);
    text->finished = true;
  }
  text->finished_cv.notify_all();
}

void whole_pipe_reader(UniqueFd pipe, std::shared_ptr<StderrBytes> bytes) {
  std::string all = read_to_end(pipe.get());
  std::lock_guard lock(bytes->mutex);
  bytes->bytes = std::move(all);
}

std::optional<std::jthread> start_stderr_collector(UniqueFd pipe, std::shared_ptr<StderrText> text,
                                                   StderrReport report) {
  // The pipe moves into the thread only once the thread exists; if it cannot start, the pipe closes here.
  auto shared_pipe = std::make_shared<UniqueFd>(std::move(pipe));
  return start_media_thread("ffmpeg error output",
                            [shared_pipe, text = std::move(text), report = std::move(report)]() mutable {
                              ffmpeg_pipe_reader(std::move(*shared_pipe), std::move(text), std::move(report));
                            });
}

Result<FfmpegChild> spawn_ffmpeg_child(Command command, std::shared_ptr<StderrText> text,
                                       StderrReport report) {
  const auto start_error = [] {
    return tr("Impossible de lancer le module vidéo (ffmpeg).", "Couldn't start the video module (ffmpeg).");
  };
  command.stderr_mode = Stdio::Pipe;
  auto child = spawn(command);
  if (!child) return std::unexpected(std::move(child.error()).context(start_error()));
  auto collector = start_stderr_collector(std::move(child->stderr_pipe), std::move(text), std::move(report));
  if (!collector) {
    // Without a collector ffmpeg could block on a full error pipe; the child ends with its handle here.
    return std::unexpected(Error(errno_text(EAGAIN)).context(start_error()));
  }
  return FfmpegChild{std::move(*collector), std::move(*child)};
}

Result<VideoEncoder> spawn_ffmpeg(Command command) {
  command.stdin_mode = Stdio::Pipe;
  command.stdout_mode = Stdio::Null;
  VideoEncoder enc;
  enc.stderr_text = std::make_shared<StderrText>();
  auto started = spawn_ffmpeg_child(std::move(command), enc.stderr_text);
  if (!started) return std::unexpected(std::move(started.error()));
  enc.stdin_pipe = std::move(started->child.stdin_pipe);
  enc.child = std::move(started->child);
  enc.stderr_reader = std::move(started->stderr_reader);
  return enc;
}

void kill_child_and_wait(VideoEncoder&& encoder) {
  VideoEncoder e = std::move(encoder);
  e.stdin_pipe.reset();
  // The encoder is abandoned: how it ended is of no use to anyone.
  (void)e.child.kill();
  (void)e.child.wait();
}

ChildKillSwitch::ChildKillSwitch(const Child& child) {
  // Called through syscall(): Debian 12's <sys/pidfd.h> declares the wrappers without C linkage.
  if (child) pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
  if (!pidfd_) kMediaLog.warn("no pidfd for process {}: a cancel cannot stop it early", child.pid());
  if (child.own_group()) group_ = child.pid();
}

void ChildKillSwitch::kill() const {
  if (!pidfd_) return;
  // Signalling through the pidfd succeeds only while the child is there, reaped or not; it then still holds
  // its group's id, so the group kill cannot reach a stranger.
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0 && group_ > 0) {
    (void)::kill(-group_, SIGKILL);
  }
}

Result<FfmpegRunEnd> run_ffmpeg_stoppable(Command command, std::stop_token stop,
                                          std::chrono::milliseconds time_limit) {
  FfmpegRunEnd end;
  if (stop.stop_requested()) {
    end.stopped = true;
    return end;
  }
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Pipe;
  auto child = spawn(command);
  if (!child) return std::unexpected(std::move(child.error()));
  auto bytes = std::make_shared<StderrBytes>();
  // The pipe moves into the thread only once the thread exists; if it cannot start, the pipe closes here and
  // the child ends with its handle.
  auto pipe = std::make_shared<UniqueFd>(std::move(child->stderr_pipe));
  auto reader = start_media_thread("ffmpeg error output",
                                   [pipe, bytes] { whole_pipe_reader(std::move(*pipe), bytes); });
  if (!reader) return std::unexpected(Error(errno_text(EAGAIN)));
  Result<Child::BoundedEnd> status;
  {
    // The switch holds a pidfd, so a stop arriving after the wait below has reaped the child hits nothing.
    const ChildKillSwitch kill_switch(*child);
    const std::stop_callback kill_on_stop(stop, [&kill_switch] { kill_switch.kill(); });
    status = child->wait_bounded(std::chrono::steady_clock::now() + time_limit, stop);
  }
  // The error output ends with the child's group, which every kill above ends whole.
  reader->join();
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->timed_out)
    kMediaLog.warn("{} did not end within {} ms: killed", command.program, time_limit.count());
  end.status = status->status;
  end.stopped = stop.stop_requested() || status->timed_out;
  std::lock_guard lock(bytes->mutex);
  end.err = std::move(bytes->bytes);
  return end;
}

Error media_cancelled_error() {
  return Error(tr("Annulé.", "Canceled."));
}

std::string ffmpeg_last_words(StderrText& text) {
  // How long a failure waits for ffmpeg's last error lines to be collected.
  constexpr auto last_words_limit = std::chrono::milliseconds(1000);
  return media_text::last_line(text.copy_when_finished(last_words_limit));
}

std::optional<double> parse_probe_duration(std::string_view text) {
  constexpr std::string_view key = "Duration:";
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  rest = rest.substr(0, rest.find(key));
  rest = trim_white_space(rest.substr(0, rest.find(',')));
  auto pieces = media_text::split_any(rest, ":");
  if (pieces.size() < 3) return std::nullopt;
  auto h = media_text::parse_f64(pieces[0]);
  auto m = media_text::parse_f64(pieces[1]);
  auto s = media_text::parse_f64(pieces[2]);
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600.0 + *m * 60.0 + *s;
}

std::optional<VideoSize> parse_probe_video_size(std::string_view text) {
  for (auto line : media_text::lines(text)) {
    if (line.find("Video:") == std::string_view::npos) continue;
    for (auto token : media_text::split_any(line, ", ")) {
      std::size_t x = token.find('x');
      if (x == std::string_view::npos) continue;
      auto w = media_text::parse_u32(token.substr(0, x));
      auto h = media_text::parse_u32(token.substr(x + 1));
      // Codec tags such as "0x31637661" have a zero left side; real sizes are above 16 on both sides.
      if (w && h && *w >= 17 && *h >= 17) return VideoSize{*w, *h};
    }
  }
  return std::nullopt;
}

std::optional<double> probe_duration(const std::filesystem::path& path, std::stop_token stop) {
  // Most files measured are our own MP4s, whose header says it without an ffmpeg process.
  if (auto known = mp4_header_duration(path)) return known;
  return parse_probe_duration(ffmpeg_describe(path, std::move(stop)));
}

std::optional<VideoSize> probe_video_size(const std::filesystem::path& path, std::stop_token stop) {
  return parse_probe_video_size(ffmpeg_describe(path, std::move(stop)));
}

}  // namespace vorlami
