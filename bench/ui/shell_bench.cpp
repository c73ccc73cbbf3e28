// The main window's costs on a private Xvfb: start to first frame of Home, with and without the font atlas
// cache (against a bare GLFW window's first cleared frame), and the GUI thread's CPU time and frames over 10
// s idle on Home (against a bare window left idle) and over 10 s of recording (the pill's timed repaints,
// against the same idle Home).
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <epoxy/gl.h>
// After epoxy, which declares the GL functions.
#include <GLFW/glfw3.h>

#include "capture/displays.hpp"
#include "ui/app/app.hpp"
#include "ui/frame_host.hpp"
#include "ui/x_session.hpp"

namespace {

using namespace vorlami;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A home screen that asks once for a recording of the main display without sound when told to.
class BenchHome : public HomeScreen {
 public:
  HomeHooks hooks() override {
    HomeHooks h;
    h.quiet_sources = [] {};
    h.refresh_sources = [] {};
    h.reload_home_lists = [] {};
    h.select_area = [](const DisplayInfo&, std::array<std::int32_t, 4>) {};
    return h;
  }
  std::optional<RecordingRequest> current_recording_request(const Config&) override { return std::nullopt; }
  std::vector<HomeRequest> draw(Gui&, Config&, ImVec2, ImVec2, bool) override {
    if (!record) return {};
    record = false;
    const auto displays = list_displays();
    if (displays.empty()) return {};
    RecordingRequest request;
    request.target = capture_target::Display{displays.front()};
    request.frame_rate = 30;
    return {home_request::StartRecording{request}};
  }
  void settings_opened(std::optional<SettingsTab>) override {}
  SettingsOutcome settings(Gui&, Config&, std::span<const std::uint32_t>) override { return {true}; }
  bool record = false;
};

struct Span {
  double cpu = 0;
  std::uint64_t frames = 0;
};

template <class Frame>
Span run_for(FrameHost& host, double seconds, Frame&& frame) {
  const double cpu0 = thread_cpu_seconds();
  const std::uint64_t frames0 = host.frames();
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    host.wait_for_frame(std::chrono::duration<double>(end - Clock::now()).count());
    if (Clock::now() >= end) break;
    host.run_frame(frame);
  }
  return {thread_cpu_seconds() - cpu0, host.frames() - frames0};
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  test::private_display();
  const fs::path home = fs::temp_directory_path() / fmt::format("vorlami-shell-bench-{}", ::getpid());
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("VORLAMI_PROJECTS_DIR", (home / "projects").c_str(), 1);
  unsetenv("VORLAMI_SHOT");

  WindowOptions options;
  // One window opened and closed first, so that neither measured start pays the process's one-off costs
  // (GLFW's and Mesa's set-up, the font files read from disk).
  {
    auto warm = FrameHost::create(options);
    if (!warm) {
      fmt::print(stderr, "no window: {}\n", warm.error().message());
      return 1;
    }
    (*warm)->run_frame([](Gui&) {});
  }
  // The reference: a bare GLFW window with an OpenGL 3.3 context and one cleared frame, no ImGui and no
  // atlas.
  auto start_bare = [&] {
    const auto t0 = Clock::now();
    if (!glfwInit()) return -1.0;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(options.width, options.height, "bare", nullptr, nullptr);
    double ms = -1;
    if (window) {
      glfwMakeContextCurrent(window);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glfwSwapBuffers(window);
      glFinish();
      ms = ms_since(t0);
      glfwDestroyWindow(window);
    }
    glfwTerminate();
    return ms;
  };
  // Start to the first frame of Home.
  auto start_home = [&] {
    const auto t0 = Clock::now();
    auto host = FrameHost::create(options);
    if (!host) return -1.0;
    auto app = std::make_unique<App>(**host, AppEnvironment{}, std::make_unique<BenchHome>());
    (*host)->run_frame([&](Gui& gui) { app->update(gui); });
    const double ms = ms_since(t0);
    app->on_exit();
    return ms;
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // Without the font atlas cache (a first start, or new fonts), then as every later start (the first one
  // wrote the cache); five rounds each, interleaved with the bare window, medians.
  std::vector<double> bare_ms, cold_ms, warm_ms;
  std::error_code cache_ec;
  for (int round = 0; round < 5; ++round) {
    bare_ms.push_back(start_bare());
    fs::remove(home / ".cache" / "vorlami" / "font-atlas.bin", cache_ec);
    cold_ms.push_back(start_home());
    bare_ms.push_back(start_bare());
    warm_ms.push_back(start_home());
  }
  fmt::print("starts (ms), bare / without cache / with cache:\n");
  for (std::size_t i = 0; i < cold_ms.size(); ++i) {
    fmt::print("  {:6.1f} {:6.1f}  {:6.1f}  {:6.1f}\n", bare_ms[2 * i], bare_ms[2 * i + 1], cold_ms[i],
               warm_ms[i]);
  }
  const double bare_first_ms = median(bare_ms);
  const double cold_first_ms = median(cold_ms);
  const double first_ms = median(warm_ms);

  Span bare_idle;
  {
    auto host = FrameHost::create(options);
    if (!host) return 1;
    (*host)->run_frame([](Gui&) {});
    bare_idle = run_for(**host, 10, [](Gui&) {});
  }

  auto host = FrameHost::create(options);
  if (!host) return 1;
  auto owned_home = std::make_unique<BenchHome>();
  BenchHome* bench_home = owned_home.get();
  auto app = std::make_unique<App>(**host, AppEnvironment{}, std::move(owned_home));
  auto frame = [&](Gui& gui) { app->update(gui); };
  (*host)->run_frame(frame);
  // The welcome page and the first layout settle before the idle span.
  run_for(**host, 1, frame);
  const Span idle = run_for(**host, 10, frame);

  app->flow().config.open_editor_after = false;
  app->flow().config.countdown = false;
  bench_home->record = true;
  FrameHost::wake();
  for (int i = 0; i < 2000 && !std::holds_alternative<screen::Recording>(app->flow().screen); ++i) {
    (*host)->wait_for_frame(0.05);
    (*host)->run_frame(frame);
  }
  const bool recording = std::holds_alternative<screen::Recording>(app->flow().screen);
  const Span rec = run_for(**host, 10, frame);
  app->flow().stop_requested = true;
  for (int i = 0; i < 4000 && !std::holds_alternative<screen::Home>(app->flow().screen); ++i) {
    (*host)->wait_for_frame(0.05);
    (*host)->run_frame(frame);
  }
  app->on_exit();
  app.reset();
  host->reset();

  fmt::print(
      "start to first frame:   {:8.1f} ms   (bare GLFW window and cleared frame {:.1f} ms, ratio {:.2f}; "
      "medians of 5)\n",
      first_ms, bare_first_ms, first_ms / bare_first_ms);
  fmt::print("  without atlas cache:  {:8.1f} ms   (ratio {:.2f})\n", cold_first_ms,
             cold_first_ms / bare_first_ms);
  fmt::print(
      "idle Home, 10 s:        {:8.3f} s GUI-thread CPU, {} frames   (bare window {:.3f} s, {} frames)\n",
      idle.cpu, idle.frames, bare_idle.cpu, bare_idle.frames);
  if (recording) {
    fmt::print(
        "recording, 10 s:        {:8.3f} s GUI-thread CPU, {} frames   (ratio to idle Home CPU {:.1f})\n",
        rec.cpu, rec.frames, rec.cpu / std::max(idle.cpu, 1e-6));
  } else {
    fmt::print("recording: did not start\n");
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
