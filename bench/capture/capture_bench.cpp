// Recording benchmark: 10 s of a busy 1920 x 1080 screen at 30 fps, recorded by our capture and screen
// encoder, and by ffmpeg's own x11grab into the same encoder arguments, in the same run, on all cores and
// pinned to 2 cores. Prints CPU seconds of the whole process tree (the encoder child included), peak memory
// and dropped frames of each, and our figures as ratios of ffmpeg's.
//
//   capture_bench [seconds]            the benchmark (starts its own Xvfb and busy window)
//   capture_bench --record S FOLDER    one recording of ours (run by the benchmark as a child)

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/displays.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_encoder.hpp"
#include "media/ffmpeg.hpp"
#include "util/process.hpp"

extern char** environ;

namespace {

using namespace vorlami;
namespace fs = std::filesystem;

constexpr int kRate = 30;

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct Measured {
  double cpu = 0.0;      // user + system of the child and its waited-for descendants
  long max_rss_kib = 0;  // the largest resident set among them
  std::string out;       // what the child printed
  bool ok = false;
};

// Runs argv to its end; wait4 gives the CPU time and peak memory of this child and its own reaped children.
Measured run_measured(const std::vector<std::string>& argv) {
  Measured m;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return m;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (err != 0) {
    ::close(pipe_fds[0]);
    return m;
  }
  m.out = read_to_end(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid) return m;
  m.cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
  m.max_rss_kib = ru.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

std::size_t packet_count(const fs::path& file) {
  auto r = run_capture(std::move(
      Command("ffprobe").add({"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                              "stream=nb_read_packets", "-of", "csv=p=0", file.string()})));
  if (!r) return 0;
  return static_cast<std::size_t>(std::strtoul(r->out.c_str(), nullptr, 10));
}

std::vector<std::string> output_args(const fs::path& out) {
  // Everything of our encoder line after its input.
  auto all = screen_encoder_args(1920, 1080, kRate, false, out);
  auto it = std::find(all.begin(), all.end(), "pipe:0");
  return std::vector<std::string>(it + 1, all.end());
}

// The child mode: one recording of ours, then its figures on standard output.
int record(double secs, const fs::path& folder) {
  auto displays = list_displays();
  if (displays.empty()) return 3;
  auto shared = std::make_shared<SharedCaptureState>();
  auto session = start_screen_capture(capture_target::Display{displays[0]}, folder, shared, kRate);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().full().c_str());
    return 4;
  }
  // Frames lost while ffmpeg starts (it reads nothing for its first moments) are counted apart from those
  // lost while it records.
  auto stats = session->stream.stats;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto early = stats->dropped_full.load() + stats->missed_ticks.load();
  std::this_thread::sleep_for(std::chrono::duration<double>(secs - 1.0));
  session->drop_capture_session();
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("%llu %llu %llu %llu %ld %ld %.3f %.3f\n", static_cast<unsigned long long>(early),
              static_cast<unsigned long long>(stats->sent.load()),
              static_cast<unsigned long long>(stats->dropped_full.load()),
              static_cast<unsigned long long>(stats->missed_ticks.load()), self.ru_maxrss, children.ru_maxrss,
              seconds(self.ru_utime) + seconds(self.ru_stime),
              seconds(children.ru_utime) + seconds(children.ru_stime));
  return shared->error ? 5 : 0;
}

struct Row {
  double cpu = 0.0;
  double peak_mib = 0.0;
  long dropped = 0;           // after the encoder's first second
  long dropped_at_start = 0;  // while the encoder started
  std::size_t frames = 0;
};

Row run_ours(const std::vector<std::string>& prefix, const std::string& self, double secs,
             const fs::path& dir) {
  const fs::path folder = dir / "ours";
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto argv = prefix;
  argv.insert(argv.end(), {self, "--record", std::to_string(secs), folder.string()});
  Measured m = run_measured(argv);
  Row r;
  unsigned long long early = 0, sent = 0, full = 0, missed = 0;
  long rss_self = 0, rss_child = 0;
  double cpu_self = 0, cpu_child = 0;
  if (!m.ok || std::sscanf(m.out.c_str(), "%llu %llu %llu %llu %ld %ld %lf %lf", &early, &sent, &full,
                           &missed, &rss_self, &rss_child, &cpu_self, &cpu_child) != 8) {
    std::fprintf(stderr, "our recording failed\n");
    return r;
  }
  r.cpu = m.cpu;
  r.peak_mib = static_cast<double>(rss_self + rss_child) / 1024.0;  // the recorder and its encoder, together
  r.frames = packet_count(folder / "screen_0000.mp4");
  r.dropped = static_cast<long>(full + missed - early);
  r.dropped_at_start = static_cast<long>(early);
  std::printf(
      "    ours: recorder %.2f s CPU, %.0f MiB; encoder %.2f s CPU, %.0f MiB; %llu sent, %llu dropped on a "
      "full queue, %llu ticks missed\n",
      cpu_self, static_cast<double>(rss_self) / 1024.0, cpu_child, static_cast<double>(rss_child) / 1024.0,
      sent, full, missed);
  return r;
}

Row run_ffmpeg(const std::vector<std::string>& prefix, const std::string& display, double secs,
               const fs::path& dir) {
  const fs::path out = dir / "x11grab.mp4";
  auto argv = prefix;
  argv.insert(argv.end(), {ffmpeg_path(), "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "x11grab",
                           "-draw_mouse", "0", "-framerate", std::to_string(kRate), "-video_size",
                           "1920x1080", "-i", display + "+0,0", "-t", std::to_string(secs)});
  auto rest = output_args(out);
  argv.insert(argv.end(), rest.begin(), rest.end());
  const auto start = std::chrono::steady_clock::now();
  Measured m = run_measured(argv);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // x11grab never skips a frame: when it falls behind, its frames come late and its run takes longer.
  std::printf("    ffmpeg x11grab: %.2f s of wall time for %.0f s of video\n", wall, secs);
  Row r;
  if (!m.ok) {
    std::fprintf(stderr, "ffmpeg x11grab failed\n");
    return r;
  }
  r.cpu = m.cpu;
  r.peak_mib = static_cast<double>(m.max_rss_kib) / 1024.0;
  r.frames = packet_count(out);
  const long expected = static_cast<long>(secs * kRate);
  r.dropped = std::max(0L, expected - static_cast<long>(r.frames));
  return r;
}

void report(const char* title, const Row& ours, const Row& ff) {
  std::printf("%s\n", title);
  std::printf("  %-16s %10s %12s %10s %10s %10s\n", "", "CPU s", "peak MiB", "dropped", "at start", "frames");
  std::printf("  %-16s %10.2f %12.1f %10ld %10ld %10zu\n", "ours", ours.cpu, ours.peak_mib, ours.dropped,
              ours.dropped_at_start, ours.frames);
  std::printf("  %-16s %10.2f %12.1f %10ld %10s %10zu\n", "ffmpeg x11grab", ff.cpu, ff.peak_mib, ff.dropped,
              "-", ff.frames);
  std::printf("  ratio ours/ffmpeg: CPU %.2fx, peak memory %.2fx\n", ff.cpu > 0 ? ours.cpu / ff.cpu : 0.0,
              ff.peak_mib > 0 ? ours.peak_mib / ff.peak_mib : 0.0);
  std::fflush(stdout);
}

// Reads one line from a pipe, waiting at most 10 s.
std::optional<std::string> read_line(int fd) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
    char ch = 0;
    if (::read(fd, &ch, 1) != 1) return std::nullopt;
    if (ch == '\n') return line;
    line += ch;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--record") return record(std::atof(argv[2]), argv[3]);
  const double secs = argc >= 2 ? std::atof(argv[1]) : 10.0;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path window_program = fs::path(self).parent_path() / "vorlami_bench_window";

  Command x("Xvfb");
  x.add({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
  x.stdout_mode = Stdio::Pipe;
  auto server = spawn(x);
  if (!server) return 1;
  auto number = read_line(server->stdout_pipe.get());
  if (!number) return 1;
  const std::string display = ":" + *number;
  ::setenv("DISPLAY", display.c_str(), 1);
  Command w(window_program.string());
  w.add({"--busy", "--size", "1920x1080"});
  w.stdout_mode = Stdio::Pipe;
  auto window = spawn(w);
  if (!window || !read_line(window->stdout_pipe.get())) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  char tmpl[] = "/tmp/vorlami-capture-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  std::printf("capture benchmark: %.0f s of a busy 1920x1080 screen at %d fps (Xvfb %s, %u cores)\n", secs,
              kRate, display.c_str(), std::thread::hardware_concurrency());
  for (const auto& [title, prefix] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"all cores", {}}, {"pinned to 2 cores", {"taskset", "-c", "0,1"}}}) {
    Row ff = run_ffmpeg(prefix, display, secs, dir);
    Row ours = run_ours(prefix, self, secs, dir);
    report(title, ours, ff);
  }
  fs::remove_all(dir);
  return 0;
}
