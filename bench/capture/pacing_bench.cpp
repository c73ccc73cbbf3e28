// Frame pacing under load: a window shows the monotonic clock's milliseconds as black and white columns; the
// display is recorded for a few seconds by our capture (composed grab and screen encoder, as a take records
// it) and by ffmpeg's own x11grab into the same encoder arguments, one after the other in the same run, at
// 30 and 60 fps, while busy processes of the benchmark's own (one per core) keep every core loaded.
//
// Both videos are measured the same way, from what ends up in them: each decoded frame's time stamp in the
// file and the clock value it shows. Each file holds only the pictures its recorder read, at their times (a
// tick it missed leaves no frame, just a longer gap), so a figure over the frames of a file would never see
// its gaps; the figures are instead those of the video as it plays:
// - lateness on screen: at every moment of the video (every 0.25 ms), how much older than that moment the
//   picture on screen is, beyond the video's typical placement (the median, over its distinct pictures, of
//   how much older than its time in the video a picture is when it first appears, which a viewer never
//   sees: it is what the take's anchor makes up for). A video without a hold has its picture on screen
//   0 to 1/F old, p50 1/(2F), p99 about 1/F; every hold, ours or x11grab's, adds to it for as long as it
//   lasts. p50 and p99, with the ratios of ours to x11grab's.
// - placement: the same age at each distinct picture's first appearance, p99 (how late a picture comes in
//   beside its moment, whether or not a hold came before it).
// - distinct pictures per second (once per slot of 1/F: x11grab, late, reads several in a burst, of which a
//   viewer sees one) and the longest time one picture stayed on screen.
// Beside them, our stream's own counts: ticks missed because a grab came too late (the capture thread's or
// the X server's turn on the processor) and frames dropped on a full queue (the encoder thread's); the
// encoder's log line says how many ticks held the previous picture and how many pictures were left out
// because ffmpeg fell behind.
//
// A single recording of a few seconds holds a few hundred pictures, and the load grows while the busy
// processes start: each rate is recorded in several rounds, ours and x11grab's taking turns at going
// first, and the figures are those of all rounds together (each round's ages counted from its own
// placement), with each round's ratios printed as well.
//
// Each rate's table is headed by the machine's load average, which counts the busy processes too.
//
//   pacing_bench [seconds] [busy processes per core] [rounds]   starts its own Xvfb, clock window and load
//                                                                (one busy process per core unless told,
//                                                                three rounds); needs ffmpeg, ffprobe

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "capture/displays.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_encoder.hpp"
#include "media/ffmpeg.hpp"
#include "util/process.hpp"

namespace {

using namespace vorlami;
namespace fs = std::filesystem;

constexpr int kScreenW = 1280, kScreenH = 720;
constexpr int kClockW = 512, kClockH = 32;  // the clock window, at the screen's top-left corner

// Busy processes, one per core, stopped and reaped when dropped.
class Load {
 public:
  explicit Load(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile std::uint64_t n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t p : pids_) ::kill(p, SIGKILL);
    for (pid_t p : pids_) ::waitpid(p, nullptr, 0);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// One decoded picture: its time in the video (ms) and the clock value it shows (ms modulo 65536).
struct Picture {
  double at_ms = 0;
  int shown = 0;
};

std::vector<Picture> read_pictures(const fs::path& video) {
  std::vector<Picture> out;
  auto times = run_capture(std::move(
      Command("ffprobe").add({"-v", "error", "-select_streams", "v:0", "-show_entries",
                              "frame=best_effort_timestamp_time", "-of", "csv=p=0", video.string()})));
  auto pixels = run_capture(std::move(
      Command(ffmpeg_path())
          .add({"-v", "error", "-i", video.string(), "-fps_mode", "passthrough", "-vf",
                "crop=" + std::to_string(kClockW) + ":" + std::to_string(kClockH) + ":0:0,format=gray", "-f",
                "rawvideo", "-"})));
  if (!times || !pixels) return out;
  std::vector<double> at;
  for (std::size_t pos = 0; pos < times->out.size();) {
    const std::size_t nl = times->out.find('\n', pos);
    const std::string line = times->out.substr(pos, nl - pos);
    if (!line.empty()) at.push_back(std::atof(line.c_str()) * 1000.0);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  const std::size_t bytes = static_cast<std::size_t>(kClockW) * kClockH;
  const std::size_t frames = std::min(at.size(), pixels->out.size() / bytes);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto* luma = reinterpret_cast<const std::uint8_t*>(pixels->out.data() + f * bytes);
    int v = 0;
    for (int bit = 0; bit < 16; ++bit) {
      const int x = bit * kClockW / 16 + kClockW / 32;
      v = (v << 1) | (luma[(kClockH / 2) * kClockW + x] > 128 ? 1 : 0);
    }
    out.push_back({at[f], v});
  }
  return out;
}

// One recording's pictures, reduced to what the figures are made of.
struct Round {
  std::vector<double> on_screen;  // the age of the picture on screen, every 0.25 ms of the video, ms
  std::vector<double> placed;     // the same at each distinct picture's first appearance
  double longest_hold_ms = 0;
  std::size_t distinct = 0;
  double span_s = 0;
};

struct Figures {
  double distinct_per_s = 0;
  double p50_late_ms = 0;
  double p99_late_ms = 0;
  double p99_placed_ms = 0;
  double longest_hold_ms = 0;
  std::size_t pictures = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// The figures of one or several recordings taken together.
Figures figures_of(const std::vector<Round>& rounds) {
  Figures f;
  std::vector<double> on_screen, placed;
  std::size_t distinct = 0;
  double span_s = 0;
  for (const Round& r : rounds) {
    on_screen.insert(on_screen.end(), r.on_screen.begin(), r.on_screen.end());
    placed.insert(placed.end(), r.placed.begin(), r.placed.end());
    f.longest_hold_ms = std::max(f.longest_hold_ms, r.longest_hold_ms);
    distinct += r.distinct;
    span_s += r.span_s;
  }
  f.pictures = placed.size();
  f.p50_late_ms = percentile(on_screen, 0.5);
  f.p99_late_ms = percentile(std::move(on_screen), 0.99);
  f.p99_placed_ms = percentile(std::move(placed), 0.99);
  f.distinct_per_s = span_s > 0 ? static_cast<double>(distinct) / span_s : 0;
  return f;
}

// The pictures of one video, each at its time stamp in the file, both kinds of file alike. Leaves out the
// first second (the encoder's start): a picture that came before it and is still on screen counts with its
// age from then on.
Round round_of(const std::vector<Picture>& p, int rate) {
  Round f;
  if (p.size() < 2) return f;
  const double from = p.front().at_ms + 1000.0;
  if (p.back().at_ms <= from) return f;
  auto age = [](double at_ms, const Picture& x) { return std::remainder(at_ms - x.shown, 65536.0); };
  // The distinct pictures where each first appears: two grabs of an unchanged clock are the same picture
  // still on screen.
  std::vector<std::size_t> firsts = {0};
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].shown != p[i - 1].shown) firsts.push_back(i);
  }
  for (std::size_t i : firsts) {
    if (p[i].at_ms >= from) f.placed.push_back(age(p[i].at_ms, p[i]));
  }
  if (f.placed.empty()) return f;
  std::vector<double> sorted = f.placed;
  std::sort(sorted.begin(), sorted.end());
  const double typical = sorted[sorted.size() / 2];
  for (double& l : f.placed) l -= typical;
  // As the video plays: at each moment the picture on screen is the last one whose time has come.
  std::size_t on = 0;
  for (double t = from; t <= p.back().at_ms; t += 0.25) {
    while (on + 1 < p.size() && p[on + 1].at_ms <= t) ++on;
    f.on_screen.push_back(age(t, p[on]) - typical);
  }
  const double period = 1000.0 / rate;
  auto slot = [&](const Picture& x) { return std::floor((x.at_ms - from) / period + 0.5); };
  std::size_t distinct = 0;
  double last_slot = -1;
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    const Picture& x = p[firsts[k]];
    const double until = k + 1 < firsts.size() ? p[firsts[k + 1]].at_ms : p.back().at_ms;
    if (until > from) f.longest_hold_ms = std::max(f.longest_hold_ms, until - std::max(x.at_ms, from));
    if (x.at_ms < from) continue;
    if (slot(x) != last_slot) ++distinct;
    last_slot = slot(x);
  }
  f.span_s = (p.back().at_ms - from) / 1000.0;
  f.distinct = distinct;
  return f;
}

std::optional<Round> record_ours(int rate, double secs, const fs::path& folder) {
  fs::create_directories(folder);
  auto displays = list_displays();
  auto conn = x11::Connection::open();
  if (displays.empty() || !conn) return std::nullopt;
  auto source = content_filter_for_target(capture_target::Display{displays[0]}, *conn);
  if (!source) return std::nullopt;
  auto shared = std::make_shared<SharedCaptureState>();
  EncoderOptions options;
  options.stats = std::make_shared<EncoderStats>();
  auto session = start_source_capture(*source, folder, shared, rate, options);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().full().c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  auto stats = session->stream.stats;
  session->drop_capture_session();
  std::printf("  ours at %d fps: %llu frames sent, %llu ticks missed, %llu dropped on a full queue\n", rate,
              static_cast<unsigned long long>(stats->sent.load()),
              static_cast<unsigned long long>(stats->missed_ticks.load()),
              static_cast<unsigned long long>(stats->dropped_full.load()));
  std::printf("    per tick, ms           p50      p99      max\n");
  auto spread = [](const char* name, const DurationSpread& d) {
    std::printf("    %-18s %8.1f %8.1f %8.1f\n", name, d.percentile_ms(0.5), d.percentile_ms(0.99),
                d.max_ms());
  };
  spread("wake-up lateness", stats->wake);
  spread("grab (X server)", stats->grab);
  spread("convert, hand-off", stats->convert);
  spread("encoder arrival", options.stats->arrival);
  spread("encoder backlog", options.stats->backlog);
  spread("into ffmpeg", options.stats->written);
  std::printf("    %llu ticks held the previous picture, %llu pictures left out because ffmpeg was behind\n",
              static_cast<unsigned long long>(options.stats->held),
              static_cast<unsigned long long>(options.stats->late_pictures));
  if (shared->error || shared->segments.empty()) return std::nullopt;
  // Read as x11grab's video is: each frame at its time stamp in the file.
  return round_of(read_pictures(folder / "screen_0000.mp4"), rate);
}

std::optional<Round> record_x11grab(const std::string& display, int rate, double secs, const fs::path& out) {
  std::vector<std::string> argv = {"-hide_banner", "-loglevel",
                                   "error",        "-nostdin",
                                   "-f",           "x11grab",
                                   "-draw_mouse",  "0",
                                   "-framerate",   std::to_string(rate),
                                   "-video_size",  std::to_string(kScreenW) + "x" + std::to_string(kScreenH),
                                   "-i",           display + "+0,0",
                                   "-t",           std::to_string(secs)};
  auto all = screen_encoder_args(kScreenW, kScreenH, rate, false, out);
  // x11grab stamps its pictures itself: they keep their times, into the same encoder.
  argv.insert(argv.end(), {"-fps_mode", "passthrough"});
  argv.insert(argv.end(), std::find(all.begin(), all.end(), "-c:v"), all.end());
  auto run = run_capture(std::move(Command(ffmpeg_path()).add(argv)), std::chrono::seconds(120));
  if (!run || !run->status.success()) return std::nullopt;
  // x11grab stamps each picture with the time it read it.
  return round_of(read_pictures(out), rate);
}

// The first three figures of /proc/loadavg.
std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "?";
  char buf[64] = {};
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  std::fclose(f);
  if (!ok) return "?";
  std::string s(buf);
  std::size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field)
    end = s.find(' ', end + (field ? 1 : 0));
  return s.substr(0, end);
}

}  // namespace

int main(int argc, char** argv) {
  const double secs = argc >= 2 ? std::atof(argv[1]) : 8.0;
  const unsigned per_core = argc >= 3 ? static_cast<unsigned>(std::max(0, std::atoi(argv[2]))) : 1u;
  const int rounds = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path window_program = fs::path(self).parent_path() / "vorlami_bench_window";

  Command x("Xvfb");
  x.add({"-displayfd", "1", "-screen", "0", std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24",
         "-nolisten", "tcp", "-noreset", "+extension", "Composite"});
  x.stdout_mode = Stdio::Pipe;
  auto server = spawn(x);
  if (!server) return 1;
  auto number = bench::read_line(server->stdout_pipe.get());
  if (!number) return 1;
  const std::string display = ":" + *number;
  ::setenv("DISPLAY", display.c_str(), 1);
  Command w(window_program.string());
  w.add({"--clock", "--size", std::to_string(kClockW) + "x" + std::to_string(kClockH), "--pos", "0,0"});
  w.stdout_mode = Stdio::Pipe;
  auto clock_window = spawn(w);
  if (!clock_window || !bench::read_line(clock_window->stdout_pipe.get())) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  char tmpl[] = "/tmp/vorlami-pacing-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const unsigned busy = std::max(1u, std::thread::hardware_concurrency()) * per_core;
  std::printf("pacing benchmark: %.0f s of a %dx%d display with a clock window, %u busy processes added\n",
              secs, kScreenW, kScreenH, busy);
  int status = 0;
  {
    Load load(busy);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    auto ratios = [&](const Figures& o, const Figures& f) {
      return fmt::format(
          "lateness on screen p50 {:.2f}x, p99 {:.2f}x; placement p99 {:.2f}x, distinct/s {:.2f}x, longest "
          "hold {:.2f}x",
          ratio(o.p50_late_ms, f.p50_late_ms), ratio(o.p99_late_ms, f.p99_late_ms),
          ratio(o.p99_placed_ms, f.p99_placed_ms), ratio(o.distinct_per_s, f.distinct_per_s),
          ratio(o.longest_hold_ms, f.longest_hold_ms));
    };
    for (int rate : {30, 60}) {
      std::vector<Round> ours_all, ff_all;
      std::vector<std::string> per_round;
      for (int r = 0; r < rounds; ++r) {
        const std::string tag = std::to_string(rate) + "_" + std::to_string(r);
        std::optional<Round> ff, ours;
        // Who goes first takes turns: the load average still grows during the first rounds.
        for (int turn = 0; turn < 2; ++turn) {
          if ((turn == 0) == (r % 2 == 0)) {
            ff = record_x11grab(display, rate, secs, dir / ("x11grab_" + tag + ".mp4"));
          } else {
            ours = record_ours(rate, secs, dir / ("ours_" + tag));
          }
        }
        if (!ff || !ours) {
          std::fprintf(stderr, "%d fps, round %d: a recording failed\n", rate, r + 1);
          status = 1;
          continue;
        }
        per_round.push_back(fmt::format("  round {} ({} first, load average {}): {}", r + 1,
                                        r % 2 == 0 ? "x11grab" : "ours", load_average(),
                                        ratios(figures_of({*ours}), figures_of({*ff}))));
        ours_all.push_back(std::move(*ours));
        ff_all.push_back(std::move(*ff));
      }
      if (ours_all.empty()) continue;
      const Figures ours = figures_of(ours_all), ff = figures_of(ff_all);
      std::printf("%d fps, %zu rounds of %.0f s (load average %s)\n", rate, ours_all.size(), secs,
                  load_average().c_str());
      std::printf(
          "                       late on screen ms   placement ms   distinct/s   longest hold ms   "
          "pictures\n");
      std::printf("                         p50      p99            p99\n");
      auto row = [](const char* name, const Figures& f) {
        std::printf("  %-18s %7.1f %8.1f %14.1f %12.1f %17.1f %10zu\n", name, f.p50_late_ms, f.p99_late_ms,
                    f.p99_placed_ms, f.distinct_per_s, f.longest_hold_ms, f.pictures);
      };
      row("ours (composed)", ours);
      row("ffmpeg x11grab", ff);
      for (const std::string& line : per_round) std::printf("%s\n", line.c_str());
      std::printf("  all rounds, ours/x11grab: %s\n", ratios(ours, ff).c_str());
      std::fflush(stdout);
    }
  }
  fs::remove_all(dir);
  return status;
}
