#include "project/time_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <random>
#include <vector>

namespace vorlami {
namespace {

Project make_project(std::vector<Clip> clips, std::vector<SpeedSegment> speedups = {}) {
  Project p;
  p.clips = std::move(clips);
  p.speedups = std::move(speedups);
  return p;
}

SpeedSegment speedup(double start, double end, float speed) {
  SpeedSegment s;
  s.start = start;
  s.end = end;
  s.speed = speed;
  return s;
}

using Intervals = std::vector<std::pair<double, double>>;

void expect_intervals(const Intervals& got, const Intervals& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << i;
  }
}

TEST(TimeModel, ProjectWithoutClipsHasNothing) {
  Project p = make_project({}, {speedup(1, 2, 3)});
  EXPECT_TRUE(edit_segments(p).empty());
  EXPECT_EQ(edited_duration(p), 0.0);
  EXPECT_FALSE(output_to_source(p, 0.0).has_value());
  EXPECT_TRUE(map_source_range(p, 0, 10).empty());
  EXPECT_FALSE(split_clip_at(p, 0.0));
}

struct SegmentCase {
  const char* name;
  std::vector<Clip> clips;
  std::vector<SpeedSegment> speedups;
  std::vector<EditSegment> segments;
  double duration;
};

TEST(TimeModel, EditSegmentsAndDuration) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<SegmentCase> cases = {
      {"two clips, no speed-up", {{0, 10, 1}, {20, 30, 1}}, {}, {{0, 0, 10, 1}, {1, 20, 30, 1}}, 20.0},
      {"speed-up inside a clip",
       {{0, 10, 1}},
       {speedup(2, 4, 4)},
       {{0, 0, 2, 1}, {0, 2, 4, 4}, {0, 4, 10, 1}},
       8.5},
      {"factor 1.005 ignored", {{0, 10, 1}}, {speedup(2, 4, 1.005f)}, {{0, 0, 10, 1}}, 10.0},
      {"start not before end ignored", {{0, 10, 1}}, {speedup(4, 4, 3)}, {{0, 0, 10, 1}}, 10.0},
      {"speed-up covering the clip", {{2, 4, 1}}, {speedup(0, 10, 2)}, {{0, 2, 4, 2}}, 1.0},
      {"clip speed 0 plays at 0.05", {{0, 1, 0}}, {}, {{0, 0, 1, static_cast<double>(0.05f)}}, 1.0 / 0.05f},
      {"reversed clip gives a zero-length segment", {{5, 3, 1}}, {}, {{0, 5, 5, 1}}, 0.0},
      {"reversed clip with a speed-up", {{5, 3, 1}}, {speedup(0, 1, 2)}, {{0, 5, 5, 1}}, 0.0},
      {"clip speed times speed-up factor",
       {{0, 10, 2}},
       {speedup(4, 6, 3)},
       {{0, 0, 4, 2}, {0, 4, 6, 6}, {0, 6, 10, 2}},
       2 + 2.0 / 6 + 2},
      {"overlapping speed-ups: the earlier one keeps the overlap",
       {{0, 10, 1}},
       {speedup(3, 6, 2), speedup(1, 4, 4)},
       {{0, 0, 1, 1}, {0, 1, 4, 4}, {0, 4, 6, 2}, {0, 6, 10, 1}},
       1 + 0.75 + 1 + 4},
      {"tiny normal pieces dropped",
       {{0, 4.0000005, 1}},
       {speedup(0.0000005, 4, 2)},
       {{0, 0.0000005, 4, 2}},
       (4 - 0.0000005) / 2},
      // Such factors would give infinite or undefined times.
      {"zero, negative and non-finite factors ignored",
       {{0, 10, 1}},
       {speedup(1, 2, 0), speedup(3, 4, -2), speedup(5, 6, inf), speedup(7, 8, static_cast<float>(nan))},
       {{0, 0, 10, 1}},
       10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p = make_project(c.clips, c.speedups);
    EXPECT_EQ(edit_segments(p), c.segments);
    EXPECT_NEAR(edited_duration(p), c.duration, 1e-9);
  }
}

TEST(TimeModel, OutputToSource) {
  const Project cut = make_project({{0, 10, 1}, {20, 30, 1}});
  const Project sped = make_project({{0, 10, 1}}, {speedup(2, 4, 4)});
  struct Case {
    const Project* project;
    double t;
    std::size_t clip;
    double seg_start;
    double source;
  };
  const std::vector<Case> cases = {
      {&cut, -3.0, 0, 0, 0.0},    // before 0: the first segment's start
      {&cut, 4.5, 0, 0, 4.5},     //
      {&cut, 10.0, 1, 20, 20.0},  // a boundary: the start of the following segment
      {&cut, 15.0, 1, 20, 25.0},  //
      {&cut, 25.0, 1, 20, 30.0},  // past the end: the end of the last segment
      {&sped, 2.25, 0, 2, 3.0},   // inside the sped piece, with its own rate
      {&sped, 2.5, 0, 4, 4.0},    //
      {&sped, 8.5, 0, 4, 10.0},   //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    auto pos = output_to_source(*c.project, c.t);
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(pos->segment.clip, c.clip);
    EXPECT_EQ(pos->segment.start, c.seg_start);
    EXPECT_NEAR(pos->source, c.source, 1e-9);
  }
}

TEST(TimeModel, MapSourceRange) {
  const Project cut = make_project({{0, 10, 1}, {20, 30, 1}});
  const Project sped = make_project({{0, 10, 1}}, {speedup(2, 4, 4)});
  const Project twice = make_project({{0, 10, 1}, {5, 15, 1}});
  const Project split = make_project({{0, 5, 1}, {5, 10, 1}});
  // Split by a cut and continuous in output time, but not in source time: not joined.
  expect_intervals(map_source_range(cut, 5, 25), {{5, 10}, {10, 15}});
  // Crossing a speed-up inside one clip: one interval.
  expect_intervals(map_source_range(sped, 1, 5), {{1, 3.5}});
  // The same source shown twice.
  expect_intervals(map_source_range(twice, 6, 8), {{6, 8}, {11, 13}});
  // Continuous in both times across two clips: joined.
  expect_intervals(map_source_range(split, 4, 6), {{4, 6}});
  // Entirely in the cut part, or empty.
  EXPECT_TRUE(map_source_range(cut, 12, 18).empty());
  EXPECT_TRUE(map_source_range(cut, 5, 5).empty());
}

TEST(TimeModel, MapSourceRangeStaysFiniteWithZeroSpeedup) {
  const Project p = make_project({{0, 10, 1}}, {speedup(2, 4, 0)});
  for (const auto& [a, b] : map_source_range(p, 0, 10)) {
    EXPECT_TRUE(std::isfinite(a));
    EXPECT_TRUE(std::isfinite(b));
  }
  EXPECT_TRUE(std::isfinite(edited_duration(p)));
}

// The segment rules applied literally: every clip against every active speed-up.
std::vector<EditSegment> segments_by_the_rules(const Project& p) {
  std::vector<SpeedSegment> active;
  for (const auto& s : p.speedups)
    if (s.start < s.end && std::isfinite(s.speed) && s.speed > 0.0f && std::fabs(s.speed - 1.0f) > 0.01f)
      active.push_back(s);
  std::stable_sort(active.begin(), active.end(), [](const SpeedSegment& a, const SpeedSegment& b) {
    return std::strong_order(a.start, b.start) < 0;
  });
  std::vector<EditSegment> out;
  for (std::size_t i = 0; i < p.clips.size(); ++i) {
    const Clip& c = p.clips[i];
    const double r = static_cast<double>(c.speed >= 0.05f ? c.speed : 0.05f);
    double g = c.start;
    bool gave = false;
    for (const auto& s : active) {
      if (!(s.end > g && s.start < c.end)) continue;
      const double a = std::max(s.start, g);
      if (a > g + 0.000001) out.push_back({i, g, a, r});
      g = std::min(s.end, c.end);
      out.push_back({i, a, g, r * static_cast<double>(s.speed)});
      gave = true;
    }
    if (c.end > g + 0.000001 || !gave) out.push_back({i, g, std::max(c.end, g), r});
  }
  return out;
}

// Edits with overlapping clips (some reversed) and overlapping speed-ups (some inactive), on a coarse grid
// so that boundaries coincide often.
Project random_edit(std::mt19937& rng, int clips, int speedups) {
  std::uniform_int_distribution<int> at(0, 400);
  std::uniform_int_distribution<int> len(-5, 60);
  const std::vector<float> speeds = {0.5f, 1.0f, 1.005f, 2.0f, 4.0f, 0.0f, 1.5f, 0.01f};
  std::uniform_int_distribution<std::size_t> pick(0, speeds.size() - 1);
  Project p;
  for (int i = 0; i < clips; ++i) {
    const double start = at(rng) / 4.0;
    p.clips.push_back({start, start + len(rng) / 4.0, speeds[pick(rng)]});
  }
  for (int i = 0; i < speedups; ++i) {
    const double start = at(rng) / 4.0;
    p.speedups.push_back(speedup(start, start + len(rng) / 4.0, speeds[pick(rng)]));
  }
  return p;
}

TEST(TimeModel, TimelineBuiltOnceAnswersLikeTheRules) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const Project p = random_edit(rng, 1 + round % 9, round % 13);
    const auto want = segments_by_the_rules(p);
    ASSERT_EQ(edit_segments(p), want) << round;
    const EditTimeline timeline = edit_timeline(p);
    ASSERT_EQ(timeline.segments, want);

    // Output times on and around every boundary, before 0 and past the end.
    double at = 0.0;
    std::vector<double> times = {-1.0, 0.0, std::numeric_limits<double>::quiet_NaN()};
    for (const auto& seg : want) {
      times.insert(times.end(), {at, at + 0.001, at - 0.001});
      at += segment_output_length(seg);
    }
    times.insert(times.end(), {at, at + 5.0});
    EXPECT_EQ(edited_duration(timeline), at);
    EXPECT_EQ(edited_duration(p), at);
    for (double t : times) {
      // The reference walk: the first segment ending after t, else the last one.
      std::size_t chosen = want.size() - 1;
      double out = 0.0, chosen_out = 0.0;
      bool found = false;
      for (std::size_t k = 0; k < want.size() && !found; ++k) {
        const double l = segment_output_length(want[k]);
        if (t < out + l) {
          chosen = k;
          chosen_out = out;
          found = true;
        }
        out += l;
      }
      if (!found) chosen_out = out - segment_output_length(want[chosen]);
      double local = t - chosen_out;
      if (!(local > 0.0)) local = 0.0;
      local = std::min(local, segment_output_length(want[chosen]));
      const double source = local > 0.0 ? want[chosen].start + want[chosen].rate * local : want[chosen].start;

      const auto by_timeline = output_to_source(timeline, t);
      const auto by_project = output_to_source(p, t);
      ASSERT_TRUE(by_timeline && by_project);
      EXPECT_EQ(by_timeline->segment, want[chosen]) << round << " t=" << t;
      EXPECT_EQ(by_timeline->source, source) << round << " t=" << t;
      EXPECT_EQ(by_project->segment, by_timeline->segment);
      EXPECT_EQ(by_project->source, by_timeline->source);
    }
    for (double a = -2.0; a < 110.0; a += 13.25) {
      const auto ranged = map_source_range(timeline, a, a + 20.5);
      EXPECT_EQ(ranged, map_source_range(p, a, a + 20.5));
    }
  }
}

TEST(TimeModel, SplitClipAt) {
  struct Case {
    const char* name;
    double t;
    bool split;
    std::vector<Clip> clips;
  };
  const std::vector<Case> cases = {
      {"middle", 4.0, true, {{0, 4, 1}, {4, 10, 1}, {20, 30, 1}}},
      {"second clip keeps its speed", 15.0, true, {{0, 10, 1}, {20, 25, 1}, {25, 30, 1}}},
      {"0.05 s after the start", 10.05, false, {{0, 10, 1}, {20, 30, 1}}},
      {"0.05 s before the end", 9.95, false, {{0, 10, 1}, {20, 30, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p = make_project({{0, 10, 1}, {20, 30, 1}});
    SpeedSegment keep = speedup(40, 50, 2);
    p.speedups = {keep};
    EXPECT_EQ(split_clip_at(p, c.t), c.split);
    ASSERT_EQ(p.clips.size(), c.clips.size());
    for (std::size_t i = 0; i < c.clips.size(); ++i) {
      EXPECT_NEAR(p.clips[i].start, c.clips[i].start, 1e-9) << i;
      EXPECT_NEAR(p.clips[i].end, c.clips[i].end, 1e-9) << i;
      EXPECT_EQ(p.clips[i].speed, c.clips[i].speed) << i;
    }
    EXPECT_EQ(p.speedups, std::vector<SpeedSegment>{keep});
  }
}

TEST(TimeModel, SplitInsideASpedPartCutsAtTheMappedSourceTime) {
  Project p = make_project({{0, 10, 1}}, {speedup(2, 4, 4)});
  ASSERT_TRUE(split_clip_at(p, 2.25));  // shows source 3.0
  ASSERT_EQ(p.clips.size(), 2u);
  EXPECT_DOUBLE_EQ(p.clips[0].end, 3.0);
  EXPECT_DOUBLE_EQ(p.clips[1].start, 3.0);
  EXPECT_DOUBLE_EQ(p.clips[1].end, 10.0);
}

TEST(TimeModel, DragSegmentBounds) {
  struct Case {
    const char* name;
    int mode;
    double s0, e0, d, lo, hi;
    double start, end;  // expected; the outputs start as (-1, -1) and keep -1 where unchanged
  };
  const std::vector<Case> cases = {
      {"move right against the upper limit", 0, 1, 3, 20, 0, 10, 8, 10},
      {"move left against the lower limit", 0, 1, 3, -5, 0, 10, 0, 2},
      {"move inside", 0, 1, 3, 2, 0, 10, 3, 5},
      {"move a segment longer than the room", 0, 1, 13, 4, 0, 10, 0, 12},
      {"start edge stops 0.4 s before the end", 1, 3, 8, 10, 0, 20, 7.6, -1},
      {"start edge stops at the lower limit", 1, 3, 8, -10, 1, 20, 1, -1},
      {"end edge stops 0.4 s after the start", 2, 3, 8, -10, 0, 20, -1, 3.4},
      {"any other mode is the end edge", 7, 3, 8, 20, 0, 10, -1, 10},
      {"start edge without room stays", 1, 3, 3.2, -1, 3, 20, 3, -1},
      {"end edge without room stays", 2, 3, 8, 1, 0, 3.2, -1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double start = -1, end = -1;
    drag_segment_bounds(c.mode, c.s0, c.e0, c.d, c.lo, c.hi, start, end);
    EXPECT_NEAR(start, c.start, 1e-12);
    EXPECT_NEAR(end, c.end, 1e-12);
  }
}

TEST(TimeModel, FormatF32Trimmed) {
  struct Case {
    float value;
    const char* en;
    const char* fr;
  };
  const std::vector<Case> cases = {
      {1.5f, "1.5", "1,5"}, {2.0f, "2", "2"},    {1.25f, "1.25", "1,25"}, {1.999f, "2", "2"},
      {0.0f, "0", "0"},     {10.0f, "10", "10"}, {0.05f, "0.05", "0,05"},
  };
  const bool saved = ui_english.load();
  for (const auto& c : cases) {
    ui_english.store(true);
    EXPECT_EQ(format_f32_trimmed(c.value), c.en);
    ui_english.store(false);
    EXPECT_EQ(format_f32_trimmed(c.value), c.fr);
  }
  ui_english.store(saved);
}

}  // namespace
}  // namespace vorlami
