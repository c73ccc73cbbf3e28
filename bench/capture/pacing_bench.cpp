// Frame pacing under load: a window shows the monotonic clock's milliseconds as black and white columns; the
// display is recorded for a few seconds by our capture (composed grab and screen encoder, as a take records
// it) and by ffmpeg's own x11grab into the same encoder arguments, one after the other in the same run, at
// 30 and 60 fps, while busy processes of the benchmark's own (one per core) keep every core loaded. For each
// video: distinct pictures per second, the 99th-percentile lateness of the pictures (how much older than its
// moment a picture is, beyond the median of the video) and the longest time one picture was held, with the
// ratios of ours to x11grab's; and the lateness as a viewer sees it, every 1/F, which counts a hold in
// x11grab's video as it counts the repeated pictures in ours. Beside them, our stream's own counts: ticks
// missed because a grab came too late (the capture thread's or the X server's turn on the processor) and
// frames dropped on a full queue (the encoder thread's); the encoder's log line says how many ticks repeated
// a picture because ffmpeg fell behind.
//
// A single recording of a few seconds holds a few hundred pictures, so that its 99th percentile is the third
// or fourth worst picture, and the load grows while the busy processes start: each rate is recorded in
// several rounds, ours and x11grab's taking turns at going first, and the figures are those of all rounds
// together (each round's lateness counted from its own median), with each round's ratios printed as well.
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
#include "util/clock.hpp"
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
  std::vector<double> late;  // each picture's lateness beyond the recording's median, ms
  std::vector<double> seen;  // the same, every 1/F as a viewer sees the video
  double longest_hold_ms = 0;
  std::size_t distinct = 0;
  double span_s = 0;
};

struct Figures {
  double distinct_per_s = 0;
  double p99_late_ms = 0;
  double p99_seen_late_ms = 0;
  double longest_hold_ms = 0;
  std::size_t frames = 0;
};

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The figures of one or several recordings taken together.
Figures figures_of(const std::vector<Round>& rounds) {
  Figures f;
  std::vector<double> late, seen;
  std::size_t distinct = 0;
  double span_s = 0;
  for (const Round& r : rounds) {
    late.insert(late.end(), r.late.begin(), r.late.end());
    seen.insert(seen.end(), r.seen.begin(), r.seen.end());
    f.longest_hold_ms = std::max(f.longest_hold_ms, r.longest_hold_ms);
    distinct += r.distinct;
    span_s += r.span_s;
  }
  f.frames = late.size();
  f.p99_late_ms = p99(std::move(late));
  f.p99_seen_late_ms = p99(std::move(seen));
  f.distinct_per_s = span_s > 0 ? static_cast<double>(distinct) / span_s : 0;
  return f;
}

// Skips the first second (the encoder's start) of the pictures. Distinct pictures are counted once per
// frame slot of 1/F: x11grab, late, reads several pictures in a burst, of which a viewer sees one.
Round round_of(std::vector<Picture> p, int rate) {
  Round f;
  if (p.size() < 2) return f;
  const double from = p.front().at_ms + 1000.0;
  std::erase_if(p, [&](const Picture& x) { return x.at_ms < from; });
  if (p.size() < 2) return f;
  for (const Picture& x : p) f.late.push_back(std::remainder(x.at_ms - x.shown, 65536.0));
  std::vector<double> sorted = f.late;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (double& l : f.late) l -= median;
  const double period = 1000.0 / rate;
  // As a viewer sees the video: every 1/F the picture on screen is the last one whose time has come. A
  // video with fewer pictures (x11grab's, when it reads late) shows each longer, and so an older one.
  // Slot k is reckoned from the first picture, not summed up, and a picture counts for the slot it falls on
  // to within a microsecond: ours sit exactly on the slots, and rounding must not hand each slot its
  // predecessor.
  std::size_t on = 0;
  for (long k = 0;; ++k) {
    const double t = p.front().at_ms + static_cast<double>(k) * period;
    if (t > p.back().at_ms + 1e-3) break;
    while (on + 1 < p.size() && p[on + 1].at_ms <= t + 1e-3) ++on;
    f.seen.push_back(std::remainder(t - p[on].shown, 65536.0) - median);
  }
  std::size_t distinct = 1;
  double since = p.front().at_ms;
  auto slot = [&](const Picture& x) { return std::floor((x.at_ms - p.front().at_ms) / period + 0.5); };
  double last_slot = slot(p.front());
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].shown == p[i - 1].shown) continue;
    if (slot(p[i]) != last_slot) ++distinct;
    last_slot = slot(p[i]);
    f.longest_hold_ms = std::max(f.longest_hold_ms, p[i].at_ms - since);
    since = p[i].at_ms;
  }
  f.longest_hold_ms = std::max(f.longest_hold_ms, p.back().at_ms - since);
  f.span_s = (p.back().at_ms - p.front().at_ms) / 1000.0;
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
  std::printf("    %llu slots repeated, %llu pictures left out because ffmpeg was behind\n",
              static_cast<unsigned long long>(options.stats->repeated),
              static_cast<unsigned long long>(options.stats->late_pictures));
  if (shared->error || shared->segments.empty()) return std::nullopt;
  // Frame n is the picture of tick n: its moment is the segment's start plus n / F on the monotonic clock.
  auto pictures = read_pictures(folder / "screen_0000.mp4");
  const double origin_ms =
      std::chrono::duration<double, std::milli>(app_start_instant().time_since_epoch()).count() +
      static_cast<double>(shared->segments[0].start_100ns) / 1e4;
  for (std::size_t n = 0; n < pictures.size(); ++n)
    pictures[n].at_ms = origin_ms + static_cast<double>(n) * 1000.0 / rate;
  return round_of(std::move(pictures), rate);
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
  // x11grab stamps each picture with the time it read it: the lateness is read against the median, as ours.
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
          "distinct/s {:.2f}x, p99 lateness {:.2f}x, longest hold {:.2f}x, p99 lateness as seen {:.2f}x",
          ratio(o.distinct_per_s, f.distinct_per_s), ratio(o.p99_late_ms, f.p99_late_ms),
          ratio(o.longest_hold_ms, f.longest_hold_ms), ratio(o.p99_seen_late_ms, f.p99_seen_late_ms));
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
          "                         distinct/s   p99 late ms   longest hold ms   frames   p99 late as seen "
          "ms\n");
      auto row = [](const char* name, const Figures& f) {
        std::printf("  %-18s %12.1f %13.1f %17.1f %8zu %21.1f\n", name, f.distinct_per_s, f.p99_late_ms,
                    f.longest_hold_ms, f.frames, f.p99_seen_late_ms);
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
