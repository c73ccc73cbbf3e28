// Figures of the JSON mapping: the two change keys the editor builds every frame, and the largest documents:
// a long cursor track read from its file (time and peak memory against the file's size, beside a tree parse
// of the same text), and documents whose objects all repeat a key (time as the document doubles).

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "project/json.hpp"
#include "util/atomic_file.hpp"

using namespace vorlami;
using bench::micros_per_run;

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  return 0;
}

struct Measure {
  double seconds = 0.0;
  double peak_bytes = 0.0;  // highest resident size during the work, above the size before it
};

// Runs the work in a child process of its own, so that the peak resident size belongs to the work alone.
template <class F>
Measure in_child(F&& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const long before = status_kb("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    work();
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.peak_bytes = static_cast<double>(status_kb("VmHWM") - before) * 1024.0;
    (void)!::write(pipe_fds[1], &m, sizeof m);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Measure m;
  (void)!::read(pipe_fds[0], &m, sizeof m);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return m;
}

std::string cursor_track_text(int samples, bool repeated_key) {
  Events events;
  events.cursor.reserve(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i)
    events.cursor.push_back(
        {i * 0.007, 0.5f + static_cast<float>(i % 1000) * 1e-4f, 0.25f, CursorKind::Arrow, true});
  std::string text;
  serialize_events_compact(text, events);
  if (repeated_key) {
    // Every sample repeats a member the record does not have: allowed, and checked in every object.
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(samples) * 14);
    for (char c : text) {
      if (c == '}' && out.size() > 1) out += ",\"q\":1,\"q\":2";
      out += c;
    }
    text = std::move(out);
  }
  return text;
}

void long_documents(std::size_t& sink) {
  const auto dir = std::filesystem::temp_directory_path() / ("vorlami-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf(
      "\nevents.json read from its file: peak memory and time against the file (x = times the file)\n");
  for (int samples : {250000, 500000, 1000000}) {
    const auto path = dir / "events.json";
    {
      const std::string text = cursor_track_text(samples, false);
      std::ofstream(path, std::ios::binary) << text;
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    const Measure ours = in_child([&] {
      auto text = read_file(path);
      auto events = deserialize_events(*text);
      sink += events->cursor.size();
    });
    // Reference in the same run: the same text parsed into a tree of JSON values (what reading used to do
    // before mapping it).
    const Measure tree = in_child([&] {
      auto text = read_file(path);
      auto j = nlohmann::json::parse(*text);
      sink += j.size();
    });
    std::printf(
        "  %8d samples, %6.1f MB: read %.2f s, peak %.2fx | tree parse alone %.2f s, peak %.2fx | "
        "time ratio %.2f\n",
        samples, bytes / 1e6, ours.seconds, ours.peak_bytes / bytes, tree.seconds, tree.peak_bytes / bytes,
        ours.seconds / tree.seconds);
  }
  std::filesystem::remove_all(dir);

  std::printf(
      "\nobjects that each repeat a key: time as the document doubles (linear gives a ratio near 2)\n");
  double previous = 0.0;
  for (int samples : {25000, 50000, 100000, 200000}) {
    const std::string text = cursor_track_text(samples, true);
    const double micros = micros_per_run(3, [&] { sink += deserialize_events(text)->cursor.size(); });
    std::printf("  %7d objects, %5.1f MB: %8.1f ms", samples, static_cast<double>(text.size()) / 1e6,
                micros / 1000);
    if (previous > 0.0) std::printf("  (x%.2f for twice the objects)", micros / previous);
    std::printf("\n");
    previous = micros;
  }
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
  long_documents(sink);
  return sink == 0;
}
