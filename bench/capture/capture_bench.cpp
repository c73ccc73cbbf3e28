// Recording benchmark: 10 s of a busy 1920 x 1080 screen with 10 windows open at 30 fps, recorded by our
// capture and screen encoder through both of its display grabs (composed from the windows' pixmaps with our
// own window left out, and the plain grab of the screen), and by ffmpeg's own x11grab into the same encoder
// arguments, in the same run, on all cores and pinned to 2 cores. Prints CPU seconds of the whole process
// tree (the encoder child included), the X server's CPU seconds meanwhile (the composition happens there),
// peak memory and dropped frames of each, and ratios to the plain grab and to ffmpeg.
//
//   capture_bench [seconds]                     the benchmark (starts its own Xvfb and windows)
//   capture_bench --record S FOLDER composed|plain
//                                               one recording of ours (run by the benchmark as a child)

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "capture/displays.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_encoder.hpp"
#include "media/ffmpeg.hpp"
#include "platform/x11_capture.hpp"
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

// A small window of the recording process itself, as the recording pill is: the composed grab leaves it
// out. The server paints its background; it needs no drawing.
struct OwnWindow {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  OwnWindow() {
    if (xcb_connection_has_error(conn) != 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const std::uint32_t w = xcb_generate_id(conn);
    const std::uint32_t values[] = {0xe04040, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, 800, 20, 320, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    auto* a = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 11, "_NET_WM_PID"), nullptr);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    if (a != nullptr)
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, a->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(a);
    xcb_map_window(conn, w);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  }
  ~OwnWindow() { xcb_disconnect(conn); }
};

// The child mode: one recording of ours, then its figures on standard output.
int record(double secs, const fs::path& folder, bool compose) {
  OwnWindow pill;
  auto displays = list_displays();
  if (displays.empty()) return 3;
  auto conn = x11::Connection::open();
  if (!conn) return 3;
  auto source = content_filter_for_target(capture_target::Display{displays[0]}, *conn);
  if (!source) return 3;
  source->compose = compose;
  auto shared = std::make_shared<SharedCaptureState>();
  auto session = start_source_capture(*source, folder, shared, kRate);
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

// CPU seconds a process has used so far, from /proc (user + system).
double process_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Row {
  double cpu = 0.0;
  double server_cpu = 0.0;  // the X server's, meanwhile
  double peak_mib = 0.0;
  long dropped = 0;           // after the encoder's first second
  long dropped_at_start = 0;  // while the encoder started
  std::size_t frames = 0;
};

Row run_ours(const std::vector<std::string>& prefix, const std::string& self, double secs,
             const fs::path& dir, bool compose, pid_t server) {
  const fs::path folder = dir / (compose ? "composed" : "plain");
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto argv = prefix;
  argv.insert(argv.end(),
              {self, "--record", std::to_string(secs), folder.string(), compose ? "composed" : "plain"});
  const double server_before = process_cpu(server);
  Measured m = run_measured(argv);
  const double server_after = process_cpu(server);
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
  r.server_cpu = server_after - server_before;
  r.peak_mib = static_cast<double>(rss_self + rss_child) / 1024.0;  // the recorder and its encoder, together
  r.frames = packet_count(folder / "screen_0000.mp4");
  r.dropped = static_cast<long>(full + missed - early);
  r.dropped_at_start = static_cast<long>(early);
  std::printf(
      "    %s: recorder %.2f s CPU, %.0f MiB; encoder %.2f s CPU, %.0f MiB; %llu sent, %llu dropped on a "
      "full queue, %llu ticks missed\n",
      compose ? "composed" : "plain", cpu_self, static_cast<double>(rss_self) / 1024.0, cpu_child,
      static_cast<double>(rss_child) / 1024.0, sent, full, missed);
  return r;
}

Row run_ffmpeg(const std::vector<std::string>& prefix, const std::string& display, double secs,
               const fs::path& dir, pid_t server) {
  const fs::path out = dir / "x11grab.mp4";
  auto argv = prefix;
  argv.insert(argv.end(), {ffmpeg_path(), "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "x11grab",
                           "-draw_mouse", "0", "-framerate", std::to_string(kRate), "-video_size",
                           "1920x1080", "-i", display + "+0,0", "-t", std::to_string(secs)});
  auto rest = output_args(out);
  argv.insert(argv.end(), rest.begin(), rest.end());
  const auto start = std::chrono::steady_clock::now();
  const double server_before = process_cpu(server);
  Measured m = run_measured(argv);
  const double server_after = process_cpu(server);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // x11grab never skips a frame: when it falls behind, its frames come late and its run takes longer.
  std::printf("    ffmpeg x11grab: %.2f s of wall time for %.0f s of video\n", wall, secs);
  Row r;
  if (!m.ok) {
    std::fprintf(stderr, "ffmpeg x11grab failed\n");
    return r;
  }
  r.cpu = m.cpu;
  r.server_cpu = server_after - server_before;
  r.peak_mib = static_cast<double>(m.max_rss_kib) / 1024.0;
  r.frames = packet_count(out);
  const long expected = static_cast<long>(secs * kRate);
  r.dropped = std::max(0L, expected - static_cast<long>(r.frames));
  return r;
}

void report(const char* title, const Row& composed, const Row& plain, const Row& ff) {
  std::printf("%s\n", title);
  std::printf("  %-16s %10s %10s %10s %10s %10s %10s %10s\n", "", "CPU s", "X srv s", "total s", "peak MiB",
              "dropped", "at start", "frames");
  auto row = [](const char* name, const Row& r, const char* at_start) {
    std::printf("  %-16s %10.2f %10.2f %10.2f %10.1f %10ld %10s %10zu\n", name, r.cpu, r.server_cpu,
                r.cpu + r.server_cpu, r.peak_mib, r.dropped, at_start, r.frames);
  };
  row("ours, composed", composed, std::to_string(composed.dropped_at_start).c_str());
  row("ours, plain", plain, std::to_string(plain.dropped_at_start).c_str());
  row("ffmpeg x11grab", ff, "-");
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("  composed/plain: CPU %.2fx, with the X server %.2fx\n", ratio(composed.cpu, plain.cpu),
              ratio(composed.cpu + composed.server_cpu, plain.cpu + plain.server_cpu));
  std::printf("  plain/ffmpeg: CPU %.2fx, peak memory %.2fx\n", ratio(plain.cpu, ff.cpu),
              ratio(plain.peak_mib, ff.peak_mib));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--record")
    return record(std::atof(argv[2]), argv[3], std::string(argv[4]) == "composed");
  const double secs = argc >= 2 ? std::atof(argv[1]) : 10.0;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path window_program = fs::path(self).parent_path() / "vorlami_bench_window";

  Command x("Xvfb");
  x.add({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "+extension", "Composite"});
  x.stdout_mode = Stdio::Pipe;
  auto server = spawn(x);
  if (!server) return 1;
  auto number = bench::read_line(server->stdout_pipe.get());
  if (!number) return 1;
  const std::string display = ":" + *number;
  ::setenv("DISPLAY", display.c_str(), 1);
  // Ten windows of other programs: a busy one over most of the screen, nine smaller ones partly over it and
  // over each other, changing colour twice a second.
  std::vector<Child> windows;
  auto open_window = [&](std::vector<std::string> args) {
    Command w(window_program.string());
    w.add(args);
    w.stdout_mode = Stdio::Pipe;
    auto child = spawn(w);
    if (!child || !bench::read_line(child->stdout_pipe.get())) return false;
    windows.push_back(std::move(*child));
    return true;
  };
  if (!open_window({"--busy", "--size", "1600x900", "--pos", "0,0"})) return 1;
  for (int i = 0; i < 9; ++i) {
    const int px = 150 + (i % 3) * 560, py = 120 + (i / 3) * 300;
    if (!open_window({"--size", "480x320", "--pos", std::to_string(px) + "," + std::to_string(py),
                      "--colours", "3060a0,a06030,30a060"}))
      return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  char tmpl[] = "/tmp/vorlami-capture-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  std::printf(
      "capture benchmark: %.0f s of a busy 1920x1080 screen, 10 windows, at %d fps (Xvfb %s, %u cores)\n",
      secs, kRate, display.c_str(), std::thread::hardware_concurrency());
  for (const auto& [title, prefix] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"all cores", {}}, {"pinned to 2 cores", {"taskset", "-c", "0,1"}}}) {
    Row ff = run_ffmpeg(prefix, display, secs, dir, server->pid());
    Row plain = run_ours(prefix, self, secs, dir, false, server->pid());
    Row composed = run_ours(prefix, self, secs, dir, true, server->pid());
    report(title, composed, plain, ff);
  }
  fs::remove_all(dir);
  return 0;
}
