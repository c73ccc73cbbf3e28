// A hand-edited project of 200,000 clips on a 12 s recording: what each editor frame pays for them on the GUI
// thread. Two projects: 200,000 one-second clips [2i, 2i + 1] bounded by the media (7 keep their time, the
// others are empty at [13, 13]), and 200,000 clips that all last, laid end to end inside the recording.
//
// First the rules a frame runs, each beside a deep copy of the project measured in the same run, as a ratio:
// the edit built from the clips, the timeline's layout and its keyboard stops, the history comparison and the
// sound mix's change check (the key written out as text, and the comparison that now spares it on a frame
// where nothing changed).
//
// Then the drawn editor in a window on a private Xvfb (Mesa llvmpipe) over each project with a real 12 s
// screen video: the time from the open request to the end of the first frame, and frame times (p50, p95,
// longest) while idle and while scrubbing, beside an empty frame of the same window and beside the same
// editor over the project's one clip as recorded.

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "i18n/language.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "project/time_model.hpp"
#include "ui/editor/editor_config.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_ui.hpp"
#include "ui/frame_host.hpp"
#include "ui/timeline/timeline.hpp"
#include "ui/x_session.hpp"

using namespace vorlami;
using bench::micros_per_run;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Times {
  double p50 = 0, p95 = 0, longest = 0;
};

Times times_of(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return {};
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  };
  return {at(0.5), at(0.95), ms.back()};
}

Recording demo_recording() {
  Recording rec;
  rec.capture_w = 640;
  rec.capture_h = 360;
  rec.duration = 12;
  return rec;
}

// 200,000 one-second clips [2i, 2i + 1], bounded as the editor bounds an opened project.
Project bounded_clips(const Recording& rec) {
  Project p = project_from_recording("bench", rec);
  p.clips.clear();
  for (int i = 0; i < 200000; ++i) p.clips.push_back({2.0 * i, 2.0 * i + 1.0, 1.0f});
  Recording bounded = rec;
  bound_to_media(bounded, p, rec.duration + kMediaEndSlack);
  return p;
}

// 200,000 clips that all last, end to end inside the recording.
Project lasting_clips(const Recording& rec) {
  Project p = project_from_recording("bench", rec);
  p.clips.clear();
  const double length = rec.duration / 200000.0;
  for (int i = 0; i < 200000; ++i) p.clips.push_back({i * length, (i + 1) * length, 1.0f});
  return p;
}

void rule_figures(const char* name, const Project& p, const Recording& rec) {
  std::size_t sink = 0;
  const double copy = micros_per_run(20, [&] {
    Project c = p;
    sink += c.clips.size();
  });
  const double edit = micros_per_run(20, [&] { sink += edit_timeline(p).segments.size(); });
  TimelineView view;
  const double layout = micros_per_run(20, [&] {
    const TimelineLayout l = build_timeline_layout({0, 0, 1126, 260}, view, {&p, &rec, false, true});
    sink += timeline_focus_stops(l).size();
  });
  view.zoom = kTimelineMaxZoom;
  view.scroll = 3;
  const double layout_zoomed = micros_per_run(20, [&] {
    const TimelineLayout l = build_timeline_layout({0, 0, 1126, 260}, view, {&p, &rec, false, true});
    sink += timeline_focus_stops(l).size();
  });
  const Project snapshot = p;
  const double compare = micros_per_run(20, [&] {
    asm volatile("" : : "g"(&p) : "memory");
    sink += snapshot == p ? 1 : 0;
  });
  const double key = micros_per_run(5, [&] { sink += audio_key(p).size(); });
  const double check = micros_per_run(20, [&] {
    asm volatile("" : : "g"(&p) : "memory");
    sink += snapshot.clips == p.clips && snapshot.audio == p.audio && snapshot.extra_audio == p.extra_audio &&
                    snapshot.speedups == p.speedups
                ? 1
                : 0;
  });

  std::printf("\n%s (%zu clips)\n", name, p.clips.size());
  std::printf("reference: deep copy of the project %.1f us\n", copy);
  auto line = [&](const char* what, double us) {
    std::printf("%-52s %10.1f us  %7.2f x copy\n", what, us, us / copy);
  };
  line("the edit built from the clips", edit);
  line("timeline layout and keyboard stops, whole project", layout);
  line("timeline layout and keyboard stops, zoomed 400x", layout_zoomed);
  line("history comparison (each frame)", compare);
  line("sound change key written out", key);
  line("sound inputs compared (each frame)", check);
  if (sink == 0) std::printf("(nothing measured)\n");
}

// The drawn editor over `project` with a 12 s screen video; false when no window could be made.
bool frame_figures(const char* name, const Recording& rec, const Project& project) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorlami-clips-bench";
  std::filesystem::create_directories(folder);
  const std::string video = (folder / "screen.mp4").string();
  if (!std::filesystem::exists(video)) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=640x360:r=30:d=12 -pix_fmt "
        "yuv420p -c:v libx264 -preset ultrafast -crf 30 -g 30 -f mp4 '" +
        video + ".part' && mv '" + video + ".part' '" + video + "'";
    if (std::system(command.c_str()) != 0) {
      std::printf("frame times: ffmpeg could not make the screen video\n");
      return false;
    }
  }
  test::private_display();
  set_ui_language(2);
  Config config = config_default();
  editor_use_config(config);
  auto host = FrameHost::create(WindowOptions{"clips bench", 1126, 704, true, std::nullopt});
  if (!host) {
    std::printf("frame times: no window: %s\n", host.error().message().c_str());
    return false;
  }
  FrameHost& h = **host;
  std::vector<double> empty_ms;
  for (int i = 0; i < 100; ++i) {
    glfwPollEvents();
    const auto t0 = Clock::now();
    h.run_frame([](Gui&) {});
    empty_ms.push_back(ms_since(t0));
  }

  LoadedProject loaded;
  loaded.folder = folder;
  loaded.recording = rec;
  loaded.project = project;
  EditorServices services = default_editor_services();
  services.sound_output = false;
  const auto open_start = Clock::now();
  auto state = open_editor(std::move(loaded), FileLock{}, std::move(services));
  auto editor_frame = [&] {
    h.run_frame([&](Gui& gui) { editor_ui(gui, *state, ImVec2(0, 0), ImGui::GetIO().DisplaySize); });
  };
  editor_frame();
  const double first = ms_since(open_start);
  // Settle: fonts, thumbnails, the first decoded frames.
  for (int i = 0; i < 60; ++i) {
    editor_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto timed = [&](int frames, const std::function<void(int)>& before) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      glfwPollEvents();
      if (before) before(i);
      const auto t0 = Clock::now();
      editor_frame();
      ms.push_back(ms_since(t0));
    }
    return times_of(std::move(ms));
  };
  const Times idle = timed(200, nullptr);
  const double d = std::max(editor_duration(*state), 0.1);
  const Times scrub = timed(200, [&](int i) { seek_to(*state, std::fmod(i * 0.37, d), EditorClock::now()); });
  const Times empty = times_of(std::move(empty_ms));

  std::printf("\n%s, drawn editor 1126 x 704\n", name);
  std::printf("reference: empty frame of the same window p50 %.2f ms, p95 %.2f ms\n", empty.p50, empty.p95);
  std::printf("%-44s %8.1f ms\n", "open request to the end of the first frame", first);
  auto line = [&](const char* what, Times t) {
    std::printf("%-44s p50 %7.2f ms  p95 %7.2f ms  longest %7.2f ms  %6.2f x empty (p50)\n", what, t.p50,
                t.p95, t.longest, t.p50 / empty.p50);
  };
  line("editor frame, idle", idle);
  line("editor frame, scrubbing", scrub);
  glfwMakeContextCurrent(h.window());
  state.reset();
  host->reset();
  return true;
}

}  // namespace

// With the argument "rules", only the figures without a window.
int main(int argc, char** argv) {
  const bool rules_only = argc > 1 && std::string(argv[1]) == "rules";
  const Recording rec = demo_recording();
  const Project bounded = bounded_clips(rec);
  const Project lasting = lasting_clips(rec);
  rule_figures("200,000 one-second clips bounded to a 12 s recording", bounded, rec);
  rule_figures("200,000 clips that last, inside a 12 s recording", lasting, rec);
  if (rules_only) return 0;
  bool drawn =
      frame_figures("reference: the recording's one clip", rec, project_from_recording("bench", rec));
  drawn = frame_figures("200,000 one-second clips bounded to a 12 s recording", rec, bounded) && drawn;
  drawn = frame_figures("200,000 clips that last, inside a 12 s recording", rec, lasting) && drawn;
  return drawn ? 0 : 1;
}
