// GUI-thread costs of the editor's rules on a ten-minute project (300 subtitles, 60 zooms, 60 speed-ups,
// 20 cuts, 3 added tracks): what a frame pays while idle (the history comparison, the change keys), the
// timeline rebuilt from the project, a motion plan rebuild (each frame of a cursor-size drag) and a save.
// Each figure is printed beside a deep copy of the project measured in the same run, as a ratio.
//
// Then the drawn editor in a window on a private Xvfb (Mesa llvmpipe) over the same project with a real
// ten-minute screen video: frame times (p50, p95) while idle, while scrubbing and while playing, each beside
// an empty frame of the same window as the reference.
//
// And opening: the time from the open request (the folder read and locked, the editor built, as the shell
// does it) to the first frame whose preview shows the video on the screen, read back from the window, beside
// one bare ffmpeg decode of the first frame of the same video, measured in the same run: opened from Home,
// whose idle time the shell spends making the preview's compositor, and opened at start, without it.

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "busy_project.hpp"
#include "i18n/language.hpp"
#include "motion/motion_plan.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "project/time_model.hpp"
#include "ui/editor/editor_config.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_ui.hpp"
#include "ui/editor/preview_gpu.hpp"
#include "ui/editor/preview_panel.hpp"
#include "ui/frame_host.hpp"
#include "ui/timeline/timeline.hpp"
#include "ui/x_session.hpp"
#include "util/process.hpp"

// glfw3native.h's X11 part pulls in Xrandr's headers; the one function needed is declared here.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

using namespace vorlami;
using bench::micros_per_run;

namespace {

struct Percentiles {
  double p50 = 0, p95 = 0;
  double cpu = 0;  // the process's CPU time per frame, all threads (the decoders' readers, llvmpipe), ms
};

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Percentiles percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return {};
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  return {at(0.5), at(0.95)};
}

// Frame times of the drawn editor over the project with a screen video of width x height; false when no
// window could be made.
bool frame_times(const Recording& rec, const Project& project, const Events& events, int width, int height) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("vorlami-editor-bench-frames-" + std::to_string(height) + "p");
  std::filesystem::create_directories(folder);
  const std::string video = (folder / "screen.mp4").string();
  if (!std::filesystem::exists(video)) {
    // A low quality keeps the ten minutes of 1080p small on disk; the decoder's work per frame stays.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=" + std::to_string(width) +
        "x" + std::to_string(height) +
        ":r=30:d=600 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -crf 38 -g 30 -f mp4 '" + video +
        ".part' && mv '" + video + ".part' '" + video + "'";
    if (std::system(command.c_str()) != 0) {
      std::printf("frame times: ffmpeg could not make the screen video\n");
      return false;
    }
  }
  // The proxy the editor would make in the background is the same video at these sizes: made here, it does
  // not compete with the frames measured.
  const std::filesystem::path proxy = folder / "proxy.mp4";
  std::error_code ec;
  if (!std::filesystem::exists(proxy)) std::filesystem::create_hard_link(video, proxy, ec);
  test::private_display();
  set_ui_language(2);
  Config config = config_default();
  editor_use_config(config);
  auto host = FrameHost::create(WindowOptions{"editor bench", 1440, 900, true, std::nullopt});
  if (!host) {
    std::printf("frame times: no window: %s\n", host.error().message().c_str());
    return false;
  }
  LoadedProject loaded;
  loaded.folder = folder;
  loaded.recording = rec;
  loaded.recording.capture_w = static_cast<std::uint32_t>(width);
  loaded.recording.capture_h = static_cast<std::uint32_t>(height);
  loaded.recording.mic.reset();
  loaded.events = events;
  loaded.project = project;
  EditorServices services = default_editor_services();
  services.sound_output = false;
  // No sound files here: the mix answers nothing and the levels are made up below.
  services.mix_worker = [](Receiver<Project>, Sender<AudioMixResult>) {};
  auto state = open_editor(std::move(loaded), FileLock{}, std::move(services));
  state->project.recording.mic = AudioTrack{"mic.wav"};
  state->waveform.assign(600 * 50, 0.2f);
  for (const AudioClip& c : state->project.project.extra_audio)
    state->track_peaks[c.id].assign(300 * 50, 0.3f);

  FrameHost& h = **host;
  auto editor_frame = [&] {
    h.run_frame([&](Gui& gui) {
      const ImGuiIO& io = ImGui::GetIO();
      editor_ui(gui, *state, ImVec2(0, 0), io.DisplaySize);
    });
  };
  auto timed = [&](int frames, const std::function<void(int)>& before, const std::function<void()>& draw) {
    std::vector<double> ms;
    const double cpu0 = process_cpu_ms();
    for (int i = 0; i < frames; ++i) {
      glfwPollEvents();
      if (before) before(i);
      const auto t0 = std::chrono::steady_clock::now();
      draw();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    Percentiles p = percentiles(std::move(ms));
    p.cpu = (process_cpu_ms() - cpu0) / frames;
    return p;
  };
  // Settle: fonts, thumbnails, the first decoded frames.
  for (int i = 0; i < 120; ++i) {
    editor_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  state->playhead = 100;
  for (int i = 0; i < 60; ++i) {
    editor_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const Percentiles empty = timed(200, nullptr, [&] { h.run_frame([](Gui&) {}); });
  const Percentiles idle = timed(200, nullptr, editor_frame);
  const double d = editor_duration(*state);
  const Percentiles scrub = timed(
      200, [&](int i) { seek_to(*state, std::fmod(100.0 + i * 0.7, d), EditorClock::now()); }, editor_frame);
  // The same idle frame with the preview's compositor turned off: what the drawing costs apart from it.
  auto gpu = std::move(state->gpu);
  state->gpu = std::make_shared<PreviewGpu>();
  state->gpu->compositor_failed = true;
  const Percentiles idle_no_gpu = timed(200, nullptr, editor_frame);
  state->gpu = std::move(gpu);
  toggle_playback(*state, EditorClock::now());
  const Percentiles playing = timed(300, nullptr, editor_frame);
  stop_playback(*state);

  std::printf("\nscreen video %d x %d\n", width, height);
  std::printf("reference: empty frame of the same window p50 %.2f ms, p95 %.2f ms\n", empty.p50, empty.p95);
  auto line = [&](const char* what, Percentiles p) {
    std::printf("%-44s p50 %7.2f ms  p95 %7.2f ms  %6.2f x empty (p50)  CPU %6.2f ms/frame\n", what, p.p50,
                p.p95, p.p50 / empty.p50, p.cpu);
  };
  line("editor frame, idle", idle);
  line("editor frame, idle, no GPU preview", idle_no_gpu);
  line("editor frame, scrubbing", scrub);
  line("editor frame, playing", playing);
  glfwMakeContextCurrent(h.window());
  state.reset();
  host->reset();
  return true;
}

// A screen video whose middle is one flat colour: the preview shows the video once that colour is there.
constexpr std::uint8_t kMark[3] = {224, 16, 112};

bool make_marked_video(const std::filesystem::path& video, int seconds) {
  if (std::filesystem::exists(video)) return true;
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=" +
      std::to_string(seconds) +
      " -vf drawbox=x=iw/4:y=ih/4:w=iw/2:h=ih/2:color=0xE01070@1:t=fill -pix_fmt yuv420p -c:v libx264 "
      "-preset ultrafast -crf 30 -g 30 -f mp4 '" +
      video.string() + ".part' && mv '" + video.string() + ".part' '" + video.string() + "'";
  return std::system(command.c_str()) == 0;
}

// One bare ffmpeg decode of the video's first frame, start to end of the child, ms.
double bare_first_frame_ms(const std::filesystem::path& video) {
  Command command("ffmpeg");
  command.add({"-hide_banner", "-nostdin", "-loglevel", "error", "-i"}).arg(video.string());
  command.add({"-frames:v", "1", "-f", "null", "-"});
  const auto t0 = std::chrono::steady_clock::now();
  auto status = run_and_wait(std::move(command), std::chrono::milliseconds(60000));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return status && status->success() ? ms : -1.0;
}

// The colour of the window's pixel (x, y) as the X server has it; none when it cannot be read.
std::optional<std::array<std::uint8_t, 3>> window_pixel(xcb_connection_t* c, xcb_window_t w, int x, int y) {
  auto* reply =
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(x),
                                        static_cast<std::int16_t>(y), 1, 1, ~0u),
                          nullptr);
  if (!reply) return std::nullopt;
  std::optional<std::array<std::uint8_t, 3>> rgb;
  if (xcb_get_image_data_length(reply) >= 4) {
    const std::uint8_t* d = xcb_get_image_data(reply);
    rgb = std::array<std::uint8_t, 3>{d[2], d[1], d[0]};
  }
  std::free(reply);
  return rgb;
}

bool marked(const std::array<std::uint8_t, 3>& rgb) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(int{rgb[static_cast<std::size_t>(i)]} - int{kMark[i]}) > 40) return false;
  }
  return true;
}

struct OpenFigure {
  double open_ms = -1;         // open request to the first frame showing the video
  double bare_ms = -1;         // the bare decode of the same video's first frame
  int frames = 0;              // frames drawn meanwhile
  double first_frame_ms = -1;  // open request to the end of the first frame (the editor drawn)
  double built_ms = -1;        // open request to the editor's state built (folder read, decoder started)
  // Each frame: its start and end (ms from the open request), and what the preview had at its end:
  // c a compositor, d a decoded frame.
  std::string trace;
};

// Opens the project in `folder` in the window and waits for the preview's first picture. The loop sleeps as
// the program's does: only a wake from a job, a timed repaint or input draws a frame.
// `ahead`: the preview's compositor is made before the request, as the shell makes it while Home is idle;
// otherwise the editor makes it (a project opened at start).
OpenFigure open_to_first_picture(FrameHost& h, const std::filesystem::path& folder,
                                 const std::filesystem::path& decoded, bool ahead, const Config& config) {
  OpenFigure figure;
  figure.bare_ms = bare_first_frame_ms(decoded);
  xcb_connection_t* c = xcb_connect(test::private_display().c_str(), nullptr);
  const auto window = static_cast<xcb_window_t>(glfwGetX11Window(h.window()));
  std::shared_ptr<PreviewGpu> spare;
  if (ahead) {
    glfwMakeContextCurrent(h.window());
    // As the shell forecasts the next take, for this window: the takes here have neither sound nor camera,
    // as those of a user who records none.
    auto prepared =
        prepare_preview_gpu(likely_preview(config, TakeSources{}, likely_screen_frames(),
                                           ImGui::GetIO().DisplaySize, h.gui().pixels_per_point()));
    if (!prepared) {
      std::printf("open: no compositor: %s\n", prepared.error().full().c_str());
      xcb_disconnect(c);
      return figure;
    }
    spare = std::move(*prepared);
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto opened = open_project_folder_locked(folder);
  if (!opened) {
    std::printf("open: %s\n", opened.error().full().c_str());
    xcb_disconnect(c);
    return figure;
  }
  EditorServices services = default_editor_services();
  services.sound_output = false;
  auto state = open_editor(std::move(opened->project), std::move(opened->lock), std::move(services));
  state->gpu = std::move(spare);
  auto since = [&](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
  };
  figure.built_ms = since(std::chrono::steady_clock::now());
  const auto deadline = t0 + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (figure.frames > 0) h.wait_for_frame(2.0);
    const auto start = std::chrono::steady_clock::now();
    h.run_frame([&](Gui& gui) { editor_ui(gui, *state, ImVec2(0, 0), ImGui::GetIO().DisplaySize); });
    const auto drawn = std::chrono::steady_clock::now();
    const bool has_compositor = state->gpu && state->gpu->compositor;
    const bool has_frame = state->decoder && (state->decoder->current || state->decoder->next);
    figure.trace += fmt::format(" {:.0f}-{:.0f}{}{}", since(start), since(drawn), has_compositor ? "c" : "",
                                has_frame ? "d" : "");
    if (++figure.frames == 1)
      figure.first_frame_ms = std::chrono::duration<double, std::milli>(drawn - t0).count();
    const UiRect r = state->preview_rect;
    if (r.width() <= 0) continue;
    // Off the middle, where the pointer may rest, and inside the marked middle of the video.
    const auto rgb = window_pixel(c, window, static_cast<int>(r.min_x + r.width() * 0.6f),
                                  static_cast<int>(r.min_y + r.height() * 0.6f));
    if (rgb && marked(*rgb)) {
      figure.open_ms = std::chrono::duration<double, std::milli>(drawn - t0).count();
      break;
    }
  }
  xcb_disconnect(c);
  glfwMakeContextCurrent(h.window());
  state.reset();
  return figure;
}

// Three openings of a 10 s 1080p take (no proxy) and of a 60 s one previewed from its proxy.
void open_figures() {
  test::private_display();
  set_ui_language(2);
  Config config = config_default();
  config.editor_tour_done = true;
  editor_use_config(config);
  auto host = FrameHost::create(WindowOptions{"editor bench", 1440, 900, true, std::nullopt});
  if (!host) {
    std::printf("open: no window: %s\n", host.error().message().c_str());
    return;
  }
  // The window's own first frames (fonts, the GL state) are not the editor's.
  for (int i = 0; i < 5; ++i) (*host)->run_frame([](Gui&) {});
  std::printf("\nopening a project: open request to the first preview picture on the screen\n");
  for (const int seconds : {10, 60}) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorlami-editor-bench-open-" + std::to_string(seconds));
    std::filesystem::create_directories(folder);
    const std::filesystem::path video = folder / "screen.mp4";
    if (!make_marked_video(video, seconds)) {
      std::printf("open: ffmpeg could not make the screen video\n");
      return;
    }
    std::filesystem::path decoded = video;
    if (seconds > 20) {
      // The proxy a long take is previewed from, as the editor would have made it (same size here).
      decoded = folder / "proxy.mp4";
      std::error_code ec;
      if (!std::filesystem::exists(decoded)) std::filesystem::copy_file(video, decoded, ec);
    }
    Recording rec;
    rec.capture_w = 1920;
    rec.capture_h = 1080;
    rec.duration = seconds;
    LoadedProject loaded;
    loaded.folder = folder;
    loaded.recording = rec;
    loaded.project = project_from_recording("open", rec);
    std::string text;
    serialize_recording_pretty(text, rec);
    {
      std::FILE* f = std::fopen((folder / "recording.json").c_str(), "w");
      if (!f) return;
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    if (!save_project(loaded)) return;
    for (const bool ahead : {true, false}) {
      std::printf("%s\n", ahead ? "from Home, the compositor made while it was idle:"
                                : "at start (a project named on the command line), nothing made ahead:");
      for (int run = 0; run < 3; ++run) {
        const OpenFigure f = open_to_first_picture(**host, folder, decoded, ahead, config);
        std::printf(
            "%2d s take%s, run %d: open to first picture %7.1f ms, bare decode %6.1f ms, %5.2f x bare; "
            "editor built at %5.1f ms, first editor frame at %6.1f ms, %d frames\n",
            seconds, seconds > 20 ? " (proxy)" : "        ", run + 1, f.open_ms, f.bare_ms,
            f.open_ms / f.bare_ms, f.built_ms, f.first_frame_ms, f.frames);
        std::printf("    frames (ms, c compositor, d decoded frame):%s\n", f.trace.c_str());
      }
    }
  }
  glfwMakeContextCurrent((*host)->window());
  host->reset();
}

}  // namespace

// With an argument (360 or 1080), only the drawn editor's frame times with that screen video, for profiling;
// "open", only the opening figures.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "open") {
    open_figures();
    return 0;
  }
  const int only = argc > 1 ? std::atoi(argv[1]) : 0;
  Recording rec;
  rec.capture_w = 1920;
  rec.capture_h = 1080;
  rec.duration = 600;
  rec.mic = AudioTrack{"mic.wav"};
  Project p = project_from_recording("bench", rec);
  std::uint64_t id = 1;
  bench::add_busy_edit(p, id);
  for (int i = 0; i < 3; ++i) {
    AudioClip c;
    c.id = ++id;
    c.name = "piste";
    c.file = "audio.wav";
    c.duration = 300;
    c.offset = i * 50.0;
    c.sync = i == 1;
    p.extra_audio.push_back(c);
  }
  p.next_id = id;
  Events events;
  for (int i = 0; i < 85000; ++i) events.cursor.push_back({i * 0.007, 0.5f, 0.25f, CursorKind::Arrow, true});
  for (int i = 0; i < 2000; ++i) events.clicks.push_back({i * 0.3, 0.1f, 0.2f, false});

  if (only == 360 || only == 1080) {
    const bool drawn =
        only == 360 ? frame_times(rec, p, events, 640, 360) : frame_times(rec, p, events, 1920, 1080);
    return drawn ? 0 : 1;
  }
  std::size_t sink = 0;
  const double copy = micros_per_run(200, [&] {
    Project c = p;
    sink += c.captions.size();
  });
  const Project snapshot = p;
  const double compare = micros_per_run(200, [&] {
    // Keeps the compiler from hoisting the comparison out of the loop.
    asm volatile("" : : "g"(&p) : "memory");
    sink += snapshot == p ? 1 : 0;
  });
  const double keys =
      micros_per_run(200, [&] { sink += motion_plan_key(p, true).size() + audio_key(p).size(); });
  TimelineView view;
  const double timeline = micros_per_run(100, [&] {
    sink += build_timeline_layout({0, 0, 1600, 400}, view, {&p, &rec, false, true}).items.size();
  });
  view.zoom = 40.0f;
  view.scroll = 300;
  const double timeline_zoomed = micros_per_run(100, [&] {
    sink += build_timeline_layout({0, 0, 1600, 400}, view, {&p, &rec, false, true}).items.size();
  });
  const double plan = micros_per_run(5, [&] { sink += build_motion_plan(rec, events, p).view.size(); });
  LoadedProject loaded;
  loaded.folder = std::filesystem::temp_directory_path() / "vorlami-editor-bench";
  std::filesystem::create_directories(loaded.folder);
  loaded.recording = rec;
  loaded.project = p;
  const double save = micros_per_run(20, [&] { sink += save_project(loaded) ? 1 : 0; });
  std::filesystem::remove_all(loaded.folder);

  std::printf("reference: deep copy of the project %.1f us\n", copy);
  auto line = [&](const char* what, double us) {
    std::printf("%-44s %10.1f us  %7.2f x copy\n", what, us, us / copy);
  };
  line("history comparison (idle frame)", compare);
  line("motion plan and sound change keys", keys);
  line("timeline layout, whole project", timeline);
  line("timeline layout, zoomed 40x", timeline_zoomed);
  line("build_motion_plan (each frame of a drag)", plan);
  line("save project.json", save);
  frame_times(rec, p, events, 640, 360);
  frame_times(rec, p, events, 1920, 1080);
  open_figures();
  return sink == 0 ? 1 : 0;
}
