// GUI-thread costs of the editor's rules on a ten-minute project (300 subtitles, 60 zooms, 60 speed-ups,
// 20 cuts, 3 added tracks): what a frame pays while idle (the history comparison, the change keys), the
// timeline rebuilt from the project, a motion plan rebuild (each frame of a cursor-size drag) and a save.
// Each figure is printed beside a deep copy of the project measured in the same run, as a ratio.

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench_support.hpp"
#include "motion/motion_plan.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "ui/timeline/timeline.hpp"

using namespace vorlami;
using bench::micros_per_run;

int main() {
  Recording rec;
  rec.capture_w = 1920;
  rec.capture_h = 1080;
  rec.duration = 600;
  rec.mic = AudioTrack{"mic.wav"};
  Project p = project_from_recording("bench", rec);
  p.clips.clear();
  for (int i = 0; i < 21; ++i) p.clips.push_back({i * 28.5, i * 28.5 + 27.0, 1.0f});
  std::uint64_t id = 1;
  for (int i = 0; i < 60; ++i) {
    const double t = i * 10.0;
    p.zooms.push_back({++id, t + 1, t + 4, 1.8f, true, false, {0.3f, 0.6f}});
    p.speedups.push_back({++id, t + 5, t + 8, 2.0f, true});
  }
  for (int i = 0; i < 300; ++i) {
    const double t = i * 2.0;
    p.captions.push_back(
        {++id, t, t + 1.8, "quelques mots de sous-titre ici", {t, t + 0.4, t + 0.8, t + 1.2, t + 1.5}});
  }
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
  return sink == 0 ? 1 : 0;
}
