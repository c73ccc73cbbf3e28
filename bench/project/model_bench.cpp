// Figures of the JSON mapping: the two change keys the editor builds every frame, and the largest documents.

#include <chrono>
#include <cstdio>

#include "project/json.hpp"

using namespace vorlami;

namespace {

template <class F>
double micros_per_run(int runs, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / runs;
}

}  // namespace

int main() {
  Project p;
  p.name = "bench";
  for (std::uint64_t i = 0; i < 40; ++i) {
    const double t = static_cast<double>(i);
    p.zooms.push_back({i, t, t + 0.5, 1.8f, true, false, {0.3f, 0.6f}});
    p.clips.push_back({t, t + 0.9, 1.0f});
    p.captions.push_back(
        {i + 100, t, t + 0.8, "quelques mots de sous-titre", {t, t + 0.2, t + 0.4, t + 0.6}});
  }
  for (std::uint64_t i = 0; i < 5; ++i) {
    const double t = static_cast<double>(i);
    p.layouts.push_back({i, t, t + 0.5, CameraLayout::Split});
    p.speedups.push_back({i, t, t + 0.5, 3.0f, true});
  }
  std::size_t sink = 0;
  const double keys =
      micros_per_run(20000, [&] { sink += motion_plan_key(p, true).size() + audio_key(p).size(); });
  std::printf("change keys (40 zooms, 40 clips, 5 layouts, 5 speed-ups): %.2f us per frame for both\n", keys);

  std::string project_text;
  const double write_project = micros_per_run(1000, [&] {
    project_text.clear();
    serialize_project_pretty(project_text, p);
  });
  const double read_project =
      micros_per_run(1000, [&] { sink += deserialize_project(project_text)->zooms.size(); });
  std::printf("project.json (%zu bytes): write %.1f us, read %.1f us\n", project_text.size(), write_project,
              read_project);

  // Ten minutes of cursor samples every 7 ms.
  Events events;
  for (int i = 0; i < 85000; ++i)
    events.cursor.push_back(
        {i * 0.007, 0.5f + static_cast<float>(i) * 1e-6f, 0.25f, CursorKind::Arrow, true});
  for (int i = 0; i < 2000; ++i) events.clicks.push_back({i * 0.3, 0.1f, 0.2f, false});
  std::string events_text;
  const double write_events = micros_per_run(3, [&] {
    events_text.clear();
    serialize_events_compact(events_text, events);
  });
  const double read_events =
      micros_per_run(3, [&] { sink += deserialize_events(events_text)->cursor.size(); });
  std::printf("events.json (%zu bytes, 85000 samples): write %.1f ms, read %.1f ms\n", events_text.size(),
              write_events / 1000, read_events / 1000);
  return sink == 0;
}
