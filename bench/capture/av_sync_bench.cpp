// Picture and sound agreement benchmark. A window covering the screen turns white and a click plays into the
// default sink at the same instant, at irregular intervals; the same run is recorded by our recording
// session (screen, microphone and computer sound; the microphone is a remapped monitor of the sink, so it
// hears the click as a microphone beside the speaker would) and by two ffmpeg processes of its own (x11grab
// and pulse, both stamped with the wall clock at reading, -copyts). For each track it prints the
// sound-minus-picture offset of every flash, their mean before and after a stall, and the difference between
// our computer sound and ffmpeg's. The stall stops, halfway, either the video encoders (ours and ffmpeg's
// x11grab) for 1.5 s, or our whole recording process (a machine that swaps, a debugger) for the given
// time; our recording runs in a process of its own (this program with --record) so that it can be stopped.
// The click is played by a stream of this program's own, and its flash waits for the moment the sound server
// says the click will sound (the stream's latency, asked after the click is written), drawn by a thread at a
// real-time priority where allowed: flash and click then leave together within a few milliseconds, also on a
// loaded machine, and what is measured is the recorders' error rather than the fixture's. So that an error of
// the picture is told from one of the sound, each of our tracks and our picture is also measured against the
// instant this program flashed (on our recorder's clock).
//
//   av_sync_bench [seconds] [fps] [encoder | process SECONDS]   runs against DISPLAY and PULSE_SERVER, which
//                                   must be private servers whose default sink is a null sink
//                                   (scripts/test-services.sh); default: 16 s, 30 fps, process 1 s

#include <poll.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/displays.hpp"
#include "capture/recording_session.hpp"
#include "capture/session_folder.hpp"
#include "media/ffmpeg.hpp"
#include "util/atomic_file.hpp"
#include "util/clock.hpp"
#include "util/process.hpp"

namespace {

using namespace vorlami;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAudioRate = 48000;
constexpr int kBlock = 480;  // 10 ms of the click stream

// A window over the whole screen, black except while it flashes.
class FlashWindow {
 public:
  FlashWindow() {
    c_ = xcb_connect(nullptr, nullptr);
    if (c_ == nullptr || xcb_connection_has_error(c_)) return;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    width_ = s->width_in_pixels;
    height_ = s->height_in_pixels;
    w_ = xcb_generate_id(c_);
    std::uint32_t values[] = {0, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, s->root, 0, 0, width_, height_, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, w_, 0, nullptr);
    xcb_map_window(c_, w_);
    fill(0x000000);
  }
  ~FlashWindow() {
    if (c_ != nullptr) xcb_disconnect(c_);
  }
  bool ok() const { return c_ != nullptr && !xcb_connection_has_error(c_); }
  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }
  void fill(std::uint32_t colour) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
    xcb_rectangle_t all{0, 0, width_, height_};
    xcb_poly_fill_rectangle(c_, w_, gc_, 1, &all);
    // Waits for the server to have drawn it, so that the flash and the click leave together.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t w_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::uint16_t width_ = 0, height_ = 0;
};

// A playback stream of this program's own into the default sink, a few blocks ahead of the sink. Its latency,
// asked of the server after a block is written, says when that block will have sounded.
class ClickPlayer {
 public:
  ClickPlayer() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kAudioRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(kBlock * sizeof(float) * 4);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    s_ = pa_simple_new(nullptr, "av_sync_bench", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec, nullptr, &attr,
                       &error);
    if (s_ == nullptr) std::fprintf(stderr, "no click player: %s\n", pa_strerror(error));
  }
  ~ClickPlayer() {
    if (s_ == nullptr) return;
    (void)pa_simple_drain(s_, nullptr);
    pa_simple_free(s_);
  }
  ClickPlayer(const ClickPlayer&) = delete;
  ClickPlayer& operator=(const ClickPlayer&) = delete;
  bool ok() const { return s_ != nullptr; }
  bool write(const std::vector<float>& block) {
    int error = 0;
    return pa_simple_write(s_, block.data(), block.size() * sizeof(float), &error) == 0;
  }
  // The time until the last sample written sounds.
  std::chrono::microseconds latency() {
    int error = 0;
    return std::chrono::microseconds(static_cast<std::int64_t>(pa_simple_get_latency(s_, &error)));
  }

 private:
  pa_simple* s_ = nullptr;
};

// Turns the window white at given instants and black again, on a thread of its own at a real-time priority
// where allowed, so that a busy machine neither delays a flash nor the reading of its instant. Joined when
// dropped.
class Flasher {
 public:
  explicit Flasher(FlashWindow& window) : window_(window), thread_([this] { run(); }) {}
  ~Flasher() { finish(); }
  Flasher(const Flasher&) = delete;
  Flasher& operator=(const Flasher&) = delete;
  void flash(Clock::time_point on, Clock::time_point off) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({on, off});
    }
    wake_.notify_one();
  }
  // Waits for the flashes asked for, then gives when the server had drawn each one.
  std::vector<Clock::time_point> finish() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    return flashed_;
  }
  bool real_time() const { return real_time_; }
  // The longest a flash took from being asked of the server to its answer: how far a flash may lie after its
  // click through no fault of the recorders.
  double longest_draw_ms() const { return std::chrono::duration<double, std::milli>(longest_draw_).count(); }

 private:
  void run() {
    sched_param param{};
    param.sched_priority = 10;
    real_time_ = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
    for (;;) {
      std::pair<Clock::time_point, Clock::time_point> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        next = queue_.front();
        queue_.pop_front();
      }
      std::this_thread::sleep_until(next.first);
      const auto asked = Clock::now();
      window_.fill(0xffffff);
      flashed_.push_back(Clock::now());
      longest_draw_ = std::max(longest_draw_, flashed_.back() - asked);
      std::this_thread::sleep_until(next.second);
      window_.fill(0x000000);
    }
  }

  FlashWindow& window_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<Clock::time_point, Clock::time_point>> queue_;
  bool stop_ = false;
  std::atomic<bool> real_time_{false};
  std::vector<Clock::time_point> flashed_;
  Clock::duration longest_draw_{};
  std::thread thread_;
};

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Decoded mono samples of a file's first audio stream at 48000 Hz.
std::vector<float> decode_audio(const fs::path& file) {
  auto r = run_capture(std::move(
      Command(ffmpeg_path())
          .add({"-v", "error", "-i", file.string(), "-ac", "1", "-ar", "48000", "-f", "f32le", "-"})));
  std::vector<float> out;
  if (!r) return out;
  out.resize(r->out.size() / sizeof(float));
  std::memcpy(out.data(), r->out.data(), out.size() * sizeof(float));
  return out;
}

// The mean brightness of every decoded frame of a file's first video stream, in order.
std::vector<int> frame_brightness(const fs::path& file) {
  auto r =
      run_capture(std::move(Command(ffmpeg_path())
                                .add({"-v", "error", "-i", file.string(), "-fps_mode", "passthrough", "-vf",
                                      "scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "gray", "-"})));
  std::vector<int> out;
  if (r) {
    for (char ch : r->out) out.push_back(static_cast<unsigned char>(ch));
  }
  return out;
}

std::vector<double> probe_times(const fs::path& file, const char* stream, const char* entries) {
  auto r =
      run_capture(std::move(Command("ffprobe").add({"-v", "error", "-select_streams", stream, "-show_entries",
                                                    entries, "-of", "csv=p=0", file.string()})));
  std::vector<double> out;
  if (!r) return out;
  std::istringstream in(r->out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line != "N/A") out.push_back(std::stod(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Frames that turn white: their times.
std::vector<double> flash_onsets(const std::vector<int>& brightness, const std::vector<double>& times) {
  std::vector<double> out;
  for (std::size_t i = 1; i < brightness.size() && i < times.size(); ++i) {
    if (brightness[i] > 128 && brightness[i - 1] <= 128) out.push_back(times[i]);
  }
  return out;
}

// Samples where a click starts after at least 100 ms of quiet: their times.
std::vector<double> click_onsets(const std::vector<float>& samples, double first_sample_time) {
  std::vector<double> out;
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > 0.1f) {
      if (quiet >= kAudioRate / 10) out.push_back(first_sample_time + static_cast<double>(i) / kAudioRate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

struct Offsets {
  std::vector<double> before,
      after;  // sound minus picture, seconds, of the clicks before and after the stall
};

// Pairs each click with the flash nearest to it (within half a second).
Offsets pair_up(const std::vector<double>& clicks, const std::vector<double>& flashes, double stall_end) {
  Offsets o;
  for (double c : clicks) {
    auto best = std::min_element(flashes.begin(), flashes.end(),
                                 [&](double a, double b) { return std::abs(a - c) < std::abs(b - c); });
    if (best == flashes.end() || std::abs(*best - c) > 0.5) continue;
    (c < stall_end ? o.before : o.after).push_back(c - *best);
  }
  return o;
}

double mean(const std::vector<double>& v) {
  if (v.empty()) return std::nan("");
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// The ffmpeg child of this process that writes `file_name`, found by its command line.
std::optional<pid_t> child_writing(const std::string& file_name) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != ::getpid()) continue;
    std::ifstream cmd(entry.path() / "cmdline");
    std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (args.find(file_name) != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

void print_row(const char* who, const Offsets& o) {
  std::printf("  %-22s before stall %+7.1f ms (%zu flashes)   after stall %+7.1f ms (%zu flashes)\n", who,
              mean(o.before) * 1000.0, o.before.size(), mean(o.after) * 1000.0, o.after.size());
}

void print_each(const char* who, const Offsets& o) {
  std::printf("  %s:", who);
  for (double d : o.before) std::printf(" %+.1f", d * 1000.0);
  std::printf(" | stall |");
  for (double d : o.after) std::printf(" %+.1f", d * 1000.0);
  std::printf(" ms\n");
}

// The largest distance from the picture of the flashes after the stall, in ms.
double worst_after(const Offsets& o) {
  double worst = 0.0;
  for (double d : o.after) worst = std::max(worst, std::abs(d) * 1000.0);
  return o.after.empty() ? std::nan("") : worst;
}

std::optional<std::string> read_line(int fd, std::chrono::seconds limit) {
  std::string line;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char ch = 0;
    if (::read(fd, &ch, 1) != 1) return std::nullopt;
    if (ch == '\n') return line;
    line.push_back(ch);
  }
  return std::nullopt;
}

// The recording process: records the first display with the microphone "vmic" and the computer's sound,
// says "ready" with its clock's origin (steady-clock nanoseconds), stops at a line on its input, then prints
// the session folder and the times of its tracks, all in 100 ns ticks of its process clock.
int record(int fps) {
  auto displays = list_displays();
  if (displays.empty()) return 1;
  RecordingRequest req;
  req.target = capture_target::Display{displays[0]};
  req.frame_rate = fps;
  req.system_audio = true;
  req.microphone = "vmic";
  auto session = start_recording_session(req);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().full().c_str());
    return 1;
  }
  mark_recording_start(*session);
  const auto origin =
      std::chrono::duration_cast<std::chrono::nanoseconds>(app_start_instant().time_since_epoch());
  std::printf("ready %lld\n", static_cast<long long>(origin.count()));
  std::fflush(stdout);
  std::string line;
  for (char ch = 0; ::read(STDIN_FILENO, &ch, 1) == 1 && ch != '\n';) line.push_back(ch);
  stop_recording_session(*session);
  if (session->shared->segments.empty()) return 1;
  std::printf("done %s %lld %lld\n", session->folder.c_str(), static_cast<long long>(session->meta.t0_100ns),
              static_cast<long long>(session->shared->segments[0].start_100ns));
  std::fflush(stdout);
  return 0;
}

std::optional<double> track_start(const fs::path& json) {
  auto text = read_file(json);
  if (!text) return std::nullopt;
  auto start = track_start_from_json(*text);
  if (!start || !start->first_100ns) return std::nullopt;
  return static_cast<double>(*start->first_100ns);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--record") return record(std::atoi(argv[2]));
  const double secs = argc >= 2 ? std::atof(argv[1]) : 16.0;
  const int fps = argc >= 3 ? std::atoi(argv[2]) : 30;
  const bool whole_process = argc < 4 || std::string_view(argv[3]) != "encoder";
  const double stall_secs = !whole_process ? 1.5 : (argc >= 5 ? std::atof(argv[4]) : 1.0);
  if (std::getenv("DISPLAY") == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    std::fprintf(stderr, "run under scripts/test-services.sh: DISPLAY and PULSE_SERVER must be private\n");
    return 2;
  }
  char tmpl[] = "/tmp/vorlami-av-sync-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  // The session folder goes to a projects folder of this run.
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // A microphone that hears the sink, on the private server only, gone with this run.
  auto sink = run_capture(std::move(Command("pactl").add({"get-default-sink"})));
  const std::string sink_name = sink ? sink->out.substr(0, sink->out.find('\n')) : std::string();
  auto remap = run_capture(std::move(Command("pactl").add(
      {"load-module", "module-remap-source", "master=" + sink_name + ".monitor", "source_name=vmic"})));
  std::string remap_module;
  if (remap && remap->status.success()) {
    remap_module = remap->out.substr(0, remap->out.find('\n'));
  } else {
    std::fprintf(stderr, "no microphone: the sink's monitor could not be remapped\n");
  }

  FlashWindow flash;
  if (!flash.ok()) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string display = std::getenv("DISPLAY");

  // ffmpeg's own recorders, stopped by "q" on their input.
  const fs::path grab_file = dir / "x11grab.mkv", pulse_file = dir / "pulse.mkv";
  Command grab(ffmpeg_path());
  grab.add({"-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "x11grab",
            "-draw_mouse",
            "0",
            "-framerate",
            std::to_string(fps),
            "-video_size",
            fmt::format("{}x{}", flash.width(), flash.height()),
            "-i",
            display + "+0,0",
            "-copyts",
            "-fps_mode",
            "passthrough",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-crf",
            "20",
            "-y",
            grab_file.string()});
  grab.stdin_mode = Stdio::Pipe;
  // Read in fragments of 10 ms: with the server's default fragment ffmpeg stamps its packets hundreds of
  // milliseconds off.
  Command listen(ffmpeg_path());
  listen.add({"-hide_banner", "-loglevel", "error", "-f", "pulse", "-fragment_size", "1920", "-sample_rate",
              "48000", "-channels", "2", "-i", "@DEFAULT_MONITOR@", "-copyts", "-c:a", "pcm_s16le", "-y",
              pulse_file.string()});
  listen.stdin_mode = Stdio::Pipe;
  auto grabber = spawn(grab);
  auto listener = spawn(listen);
  if (!grabber || !listener) return 1;

  Command rec_cmd("/proc/self/exe");
  rec_cmd.add({"--record", std::to_string(fps)});
  rec_cmd.stdin_mode = Stdio::Pipe;
  rec_cmd.stdout_mode = Stdio::Pipe;
  auto recorder = spawn(rec_cmd);
  if (!recorder) return 1;
  auto ready = read_line(recorder->stdout_pipe.get(), std::chrono::seconds(30));
  if (!ready || !ready->starts_with("ready ")) {
    std::fprintf(stderr, "our recording did not start\n");
    return 1;
  }
  const Clock::time_point rec_origin{std::chrono::nanoseconds(std::stoll(ready->substr(6)))};
  // Our recorder's process clock at a steady-clock instant.
  auto rec_clock = [&](Clock::time_point at) {
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(at - rec_origin).count() / 100);
  };

  ClickPlayer player;
  if (!player.ok()) return 1;
  Flasher flasher(flash);

  // Ten-millisecond blocks paced by the clock: silence, or a click of 5 ms of 1 kHz, and the screen turns
  // white when the click sounds. Flashes come 0.6 to 1.4 s apart; none while something is stopped.
  std::vector<float> silence(kBlock, 0.0f), click(kBlock, 0.0f);
  for (int i = 0; i < kBlock / 2; ++i) click[static_cast<std::size_t>(i)] = i % 48 < 24 ? 0.8f : -0.8f;
  const auto blocks = static_cast<long>(secs * 100);
  const long warm_up = 150, stall_at = blocks / 2, stall_blocks = std::lround(stall_secs * 100);
  std::uint32_t seed = 2024;
  long next_flash = warm_up;
  std::optional<pid_t> stalled_ours;
  Clock::time_point stall_end_clock{};
  // The stream plays once a few blocks are in: these keep it that far ahead of the clock.
  for (int i = 0; i < 4; ++i) (void)player.write(silence);
  const auto start = Clock::now();
  for (long b = 0; b < blocks; ++b) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * b));
    if (b == stall_at) {
      stalled_ours = whole_process ? std::optional<pid_t>(recorder->pid()) : child_writing("screen_0000.mp4");
      if (stalled_ours) ::kill(*stalled_ours, SIGSTOP);
      if (!whole_process) ::kill(grabber->pid(), SIGSTOP);
    }
    if (b == stall_at + stall_blocks) {
      if (stalled_ours) ::kill(*stalled_ours, SIGCONT);
      if (!whole_process) ::kill(grabber->pid(), SIGCONT);
      stall_end_clock = Clock::now();
      next_flash = b + 50;
    }
    // The flash waits for its click to sound, some tens of milliseconds: none just before a stall.
    const bool stalled = b + 10 >= stall_at && b < stall_at + stall_blocks;
    if (b == next_flash && !stalled && b + 60 < blocks) {
      (void)player.write(click);
      const auto sounds = Clock::now() + player.latency() - std::chrono::milliseconds(10);
      flasher.flash(sounds, sounds + std::chrono::milliseconds(120));
      seed = seed * 1664525u + 1013904223u;
      next_flash = b + 60 + static_cast<long>((seed >> 8) % 81);
      continue;
    }
    (void)player.write(silence);
  }
  const std::vector<Clock::time_point> flashed = flasher.finish();  // when the server had drawn each flash
  const double stall_end_unix =
      unix_seconds_f64() - std::chrono::duration<double>(Clock::now() - stall_end_clock).count();

  (void)write_all(recorder->stdin_pipe.get(), "stop\n", 5);
  auto done = read_line(recorder->stdout_pipe.get(), std::chrono::seconds(120));
  (void)recorder->wait();
  for (auto* c : {&*grabber, &*listener}) {
    (void)write_all(c->stdin_pipe.get(), "q", 1);
    c->stdin_pipe.reset();
    (void)c->wait();
  }
  if (!remap_module.empty())
    (void)run_capture(std::move(Command("pactl").add({"unload-module", remap_module})));
  if (!done || !done->starts_with("done ")) {
    std::fprintf(stderr, "our recording is incomplete\n");
    return 1;
  }

  // Ours: seconds since the session's start.
  std::istringstream fields(done->substr(5));
  std::string folder_name;
  long long t0_ll = 0, screen_ll = 0;
  fields >> folder_name >> t0_ll >> screen_ll;
  const fs::path folder = folder_name;
  const auto t0 = static_cast<double>(t0_ll);
  const auto system_first = track_start(folder / "system.json");
  const auto mic_first = track_start(folder / "mic.json");
  if (!system_first) {
    std::fprintf(stderr, "our recording has no computer sound\n");
    return 1;
  }
  const double stall_end = (static_cast<double>(rec_clock(stall_end_clock)) - t0) / 1e7;
  const double screen_at = (static_cast<double>(screen_ll) - t0) / 1e7;
  // Each picture at its own time in the video: a tick without a picture of its own has no frame.
  const auto our_brightness = frame_brightness(folder / "screen_0000.mp4");
  std::vector<double> our_times = probe_times(folder / "screen_0000.mp4", "v:0", "packet=pts_time");
  for (double& t : our_times) t += screen_at;
  const auto our_flashes = flash_onsets(our_brightness, our_times);
  const auto system_clicks = click_onsets(decode_audio(folder / "system.wav"), (*system_first - t0) / 1e7);
  std::printf("  ours: %zu flashes, %zu clicks of the computer sound\n", our_flashes.size(),
              system_clicks.size());
  const Offsets ours = pair_up(system_clicks, our_flashes, stall_end);
  const Offsets mic = mic_first
                          ? pair_up(click_onsets(decode_audio(folder / "mic.wav"), (*mic_first - t0) / 1e7),
                                    our_flashes, stall_end)
                          : Offsets{};

  // ffmpeg's: wall-clock seconds of its stamps.
  const auto audio_times = probe_times(pulse_file, "a:0", "packet=pts_time");
  const Offsets theirs =
      pair_up(click_onsets(decode_audio(pulse_file), audio_times.empty() ? 0.0 : audio_times.front()),
              flash_onsets(frame_brightness(grab_file), probe_times(grab_file, "v:0", "packet=pts_time")),
              stall_end_unix);

  std::vector<double> flash_instants;
  for (auto at : flashed) flash_instants.push_back((static_cast<double>(rec_clock(at)) - t0) / 1e7);
  const Offsets picture_late = pair_up(our_flashes, flash_instants, stall_end);
  const Offsets system_late = pair_up(system_clicks, flash_instants, stall_end);
  const Offsets mic_late =
      mic_first ? pair_up(click_onsets(decode_audio(folder / "mic.wav"), (*mic_first - t0) / 1e7),
                          flash_instants, stall_end)
                : Offsets{};

  std::printf("A/V sync: %.0f s at %d fps on %s, sound minus picture (positive: the sound comes later)\n",
              secs, fps, display.c_str());
  print_each("ours, computer sound", ours);
  print_each("ours, microphone", mic);
  print_each("ffmpeg x11grab + pulse", theirs);
  print_row("ours, computer sound", ours);
  print_row("ours, microphone", mic);
  print_row("ffmpeg x11grab + pulse", theirs);
  std::printf(
      "Each against the instant of its flash (positive: later; the flash is drawn as its click sounds):\n");
  print_each("ours, picture", picture_late);
  print_each("ours, computer sound", system_late);
  print_each("ours, microphone", mic_late);
  print_row("ours, picture", picture_late);
  print_row("ours, computer sound", system_late);
  print_row("ours, microphone", mic_late);
  std::printf("  %-22s before stall %+7.1f ms   after stall %+7.1f ms\n", "computer sound - ffmpeg",
              (mean(ours.before) - mean(theirs.before)) * 1000.0,
              (mean(ours.after) - mean(theirs.after)) * 1000.0);
  std::printf(
      "  worst flash after the stall: computer sound %.1f ms, microphone %.1f ms (one frame: %.1f ms)\n",
      worst_after(ours), worst_after(mic), 1000.0 / fps);
  std::printf("  flashes drawn %s, each within %.1f ms of being asked of the X server\n",
              flasher.real_time() ? "at a real-time priority" : "at the normal priority",
              flasher.longest_draw_ms());
  if (whole_process) {
    std::printf("  stall: our whole recording process stopped %.2f s\n", stall_secs);
  } else {
    std::printf("  stall: %s\n", stalled_ours ? "our encoder and x11grab stopped 1.5 s"
                                              : "x11grab only (our encoder not found)");
  }
  fs::remove_all(dir);
  return 0;
}
