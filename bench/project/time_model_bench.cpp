// Figures of the time model on a long edit (2 000 clips, 2 000 speed-ups): mapping through the functions that
// rebuild the segment list on every call, beside the same queries on an edit timeline built once.

#include <chrono>
#include <cstdio>

#include "bench_support.hpp"
#include "project/time_model.hpp"

using namespace vorlami;
using bench::micros_per_run;

int main() {
  // Clips of 3 s every 4 s of source, each holding a typing speed-up.
  Project p;
  for (int i = 0; i < 2000; ++i) {
    const double t = 4.0 * i;
    p.clips.push_back({t, t + 3.0, 1.0f});
    p.speedups.push_back({static_cast<std::uint64_t>(i), t + 1.0, t + 2.0, 3.0f, true});
  }
  const double length = edited_duration(p);
  double sink = 0.0;
  int k = 0;
  auto next_time = [&] { return length * static_cast<double>((k++ * 7919) % 2000) / 2000.0; };

  const double build =
      micros_per_run(20, [&] { sink += static_cast<double>(edit_timeline(p).segments.size()); });
  const double rebuilt = micros_per_run(50, [&] { sink += output_to_source(p, next_time())->source; });
  const EditTimeline timeline = edit_timeline(p);
  const double once =
      micros_per_run(200000, [&] { sink += output_to_source(timeline, next_time())->source; });
  std::printf("2000 clips, 2000 speed-ups (%zu segments): timeline built in %.1f us\n",
              timeline.segments.size(), build);
  std::printf("output_to_source: %.2f us a call rebuilding, %.3f us on the timeline (x%.0f)\n", rebuilt, once,
              rebuilt / once);

  const double range_rebuilt = micros_per_run(50, [&] {
    const double a = 4.0 * (k++ % 2000);
    sink += static_cast<double>(map_source_range(p, a, a + 3.0).size());
  });
  const double range_once = micros_per_run(2000, [&] {
    const double a = 4.0 * (k++ % 2000);
    sink += static_cast<double>(map_source_range(timeline, a, a + 3.0).size());
  });
  std::printf("map_source_range: %.2f us a call rebuilding, %.2f us on the timeline (x%.1f)\n", range_rebuilt,
              range_once, range_rebuilt / range_once);
  std::printf("one output_to_source per clip: %.1f ms rebuilding, %.3f ms on one timeline\n",
              rebuilt * 2000 / 1000, (build + once * 2000) / 1000);
  return sink == 0.0;
}
