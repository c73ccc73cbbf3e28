// Costs of the home screen with many recent projects: 500 project folders (one 2 s video hard-linked into
// each) beside 5 in the same run. For each: the time from building the home state to the end of the first
// frame, the frame times (median and 99th percentile) while the thumbnails load from the videos (cold) and
// then from "thumb.png" (cached), how long all thumbnails take, reload_home_lists, the peak of the process's
// memory and threads. Thumbnails are decoded on the home screen's pool of four workers only: the frame times
// stay those of drawing and of at most six texture uploads per frame.
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "project/folders.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "ui/frame_host.hpp"
#include "ui/home/home.hpp"
#include "ui/x_session.hpp"
#include "util/atomic_file.hpp"
#include "util/process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vorlami;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::size_t threads_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Stats {
  double median = 0, p99 = 0;
};
Stats stats(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

void make_projects(const fs::path& dir, std::size_t count, const fs::path& video) {
  fs::create_directories(dir);
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path p = dir / fmt::format("project-{:03}", i);
    fs::create_directories(p);
    Recording rec;
    rec.source_name = fmt::format("Project {}", i);
    rec.capture_w = 1920;
    rec.capture_h = 1080;
    rec.duration = 2;
    rec.created = 1'700'000'000 + i;
    std::string text;
    serialize_recording_pretty(text, rec);
    (void)write_file_atomic(p / "recording.json", text);
    LoadedProject loaded{p, rec, {}, project_from_recording(rec.source_name, rec)};
    (void)save_project(loaded);
    fs::create_hard_link(video, p / "screen.mp4");
  }
}

struct Pass {
  double first_frame_ms = 0;
  Stats frames;
  double all_thumbnails_ms = 0;
  std::size_t frames_drawn = 0;
  std::size_t peak_threads = 0;
  std::size_t loaded = 0;
  bool complete = false;
};

Pass run_pass(FrameHost& host, std::size_t count) {
  Pass pass;
  Config config;
  HomeServices services = HomeServices::real();
  services.list_devices = [] { return DevicesMessage{}; };
  const auto start = Clock::now();
  auto home = std::make_unique<HomeState>(services);
  std::vector<double> frame_ms;
  bool first = true;
  while (ms_since(start) < 600'000) {
    // Frames are drawn when one is due, as in the program: a worker's delivery wakes the loop.
    host.wait_for_frame(0.25);
    const auto t0 = Clock::now();
    host.run_frame([&](Gui& gui) {
      const ImGuiIO& io = ImGui::GetIO();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      home_ui(gui, *home, config, ImVec2(0, 0), io.DisplaySize, false);
      ImGui::End();
    });
    const double ms = ms_since(t0);
    if (first) {
      pass.first_frame_ms = ms_since(start);
      first = false;
    } else {
      frame_ms.push_back(ms);
    }
    pass.peak_threads = std::max(pass.peak_threads, threads_now());
    std::size_t loaded = 0;
    for (const auto& r : home->recents)
      loaded += home->thumbnails.contains(fmt::format("p{}", r.dir.string())) ? 1 : 0;
    pass.loaded = loaded;
    // Done when every thumbnail is shown, or when nothing is left to come (a decode that took longer than
    // its 5 s leaves its card with the placeholder).
    const bool idle =
        home->workers_running() == 0 && home->thumbnails_queued() == 0 && home->pending_uploads.empty();
    if (loaded == count || (idle && !home->thumbs_requested.empty())) {
      pass.complete = loaded == count;
      break;
    }
  }
  pass.all_thumbnails_ms = ms_since(start);
  pass.frames = stats(frame_ms);
  pass.frames_drawn = frame_ms.size() + 1;
  home.reset();
  return pass;
}

void report(const char* name, const Pass& p) {
  fmt::print(
      "  {:<7} first frame {:7.1f} ms | frames p50 {:6.2f} ms p99 {:6.2f} ms over {:5} frames | all "
      "thumbnails "
      "{:8.0f} ms{} | peak threads {}\n",
      name, p.first_frame_ms, p.frames.median, p.frames.p99, p.frames_drawn, p.all_thumbnails_ms,
      p.complete ? "" : fmt::format(" ({} shown)", p.loaded), p.peak_threads);
  std::fflush(stdout);
}

}  // namespace

int main() {
  char templ[] = "/tmp/vorlami-home-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  const fs::path root = templ;
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  test::private_display();

  const fs::path video = root / "video.mp4";
  Command cmd("ffmpeg");
  cmd.add({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:d=2:r=30", "-pix_fmt", "yuv420p",
           "-c:v", "libx264", "-preset", "ultrafast", video.string()});
  if (auto st = run_and_wait(cmd); !st || !st->success()) {
    fmt::print(stderr, "ffmpeg failed\n");
    return 1;
  }

  auto host = FrameHost::create(WindowOptions{"home bench", 1180, 770, true, std::nullopt});
  if (!host) {
    fmt::print(stderr, "no window: {}\n", host.error().message());
    return 1;
  }

  fmt::print("home screen, {} threads before any home state\n", threads_now());
  std::vector<Pass> colds, cacheds;
  std::vector<double> reloads;
  for (std::size_t count : {std::size_t{5}, std::size_t{500}}) {
    const fs::path projects = root / fmt::format("projects-{}", count);
    make_projects(projects, count, video);
    set_folder_overrides(projects, root / "exports");
    fmt::print("{} projects:\n", count);
    std::fflush(stdout);
    const Pass cold = run_pass(**host, count);
    report("cold", cold);
    colds.push_back(cold);
    const Pass cached = run_pass(**host, count);
    report("cached", cached);
    cacheds.push_back(cached);
    {
      HomeServices services = HomeServices::real();
      services.list_devices = [] { return DevicesMessage{}; };
      HomeState home(services);
      const auto t0 = Clock::now();
      constexpr int runs = 10;
      for (int i = 0; i < runs; ++i) reload_home_lists(home);
      reloads.push_back(ms_since(t0) / runs);
      fmt::print("  reload_home_lists {:7.2f} ms\n", reloads.back());
    }
    fmt::print("  peak memory of the process so far {:7.1f} MiB\n", peak_mib());
  }
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  fmt::print(
      "500 projects against 5: first frame x{:.2f}, frame p50 cold x{:.2f}, p99 cold x{:.2f}, p50 cached "
      "x{:.2f}, reload_home_lists x{:.1f}\n",
      ratio(colds[1].first_frame_ms, colds[0].first_frame_ms),
      ratio(colds[1].frames.median, colds[0].frames.median), ratio(colds[1].frames.p99, colds[0].frames.p99),
      ratio(cacheds[1].frames.median, cacheds[0].frames.median), ratio(reloads[1], reloads[0]));
  host->reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
