#include "motion/auto_zoom.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vorlami {
namespace {

Recording recording_of(double duration) {
  Recording r;
  r.capture_w = 1920;
  r.capture_h = 1080;
  r.duration = duration;
  return r;
}

Project project_over(double start, double end) {
  Project p;
  p.clips = {Clip{start, end, 1.0f}};
  p.next_id = 1;
  p.zoom.default_level = 2.25f;
  p.typing.speed = 2.5f;
  return p;
}

Click left(double t, float x, float y) {
  return Click{t, x, y, false};
}

struct Span {
  double start;
  double end;
  float x;
  float y;
};

struct ClickCase {
  std::string name;
  std::vector<Click> clicks;
  std::vector<Span> zooms;
  friend void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }
};

class ClusterClicks : public testing::TestWithParam<ClickCase> {};

TEST_P(ClusterClicks, MakesZoomsFromClickClusters) {
  const ClickCase& c = GetParam();
  Events events;
  events.clicks = c.clicks;
  Project project = project_over(0.0, 60.0);
  const auto zooms = cluster_clicks(recording_of(60.0), events, project);
  ASSERT_EQ(zooms.size(), c.zooms.size());
  for (std::size_t i = 0; i < zooms.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(zooms[i].start, c.zooms[i].start, 1e-9);
    EXPECT_NEAR(zooms[i].end, c.zooms[i].end, 1e-9);
    EXPECT_NEAR(zooms[i].focus[0], c.zooms[i].x, 1e-6);
    EXPECT_NEAR(zooms[i].focus[1], c.zooms[i].y, 1e-6);
    EXPECT_EQ(zooms[i].level, 2.25f);
    EXPECT_TRUE(zooms[i].auto_);
    EXPECT_FALSE(zooms[i].follow);
    EXPECT_EQ(zooms[i].id, 2 + i);
  }
  EXPECT_EQ(project.next_id, 1 + zooms.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterClicks,
    testing::Values(
        ClickCase{"ThreeClicksOneZoom",
                  {left(10.0, 0.3f, 0.4f), left(10.8, 0.3f, 0.4f), left(11.5, 0.3f, 0.4f)},
                  {{9.5, 13.0, 0.3f, 0.4f}}},
        ClickCase{"StoredOutOfOrder",
                  {left(11.5, 0.3f, 0.4f), left(10.0, 0.3f, 0.4f), left(10.8, 0.3f, 0.4f)},
                  {{9.5, 13.0, 0.3f, 0.4f}}},
        // 1.5 s and 0.2 apart: one cluster, centred between the two clicks.
        ClickCase{
            "CloseClicksJoin", {left(10.0, 0.2f, 0.5f), left(11.5, 0.4f, 0.5f)}, {{9.5, 13.0, 0.3f, 0.5f}}},
        // 1.7 s apart: two clusters; their zooms then merge, keeping the first centre.
        ClickCase{"LateClickStartsCluster",
                  {left(10.0, 0.2f, 0.5f), left(11.7, 0.4f, 0.5f)},
                  {{9.5, 13.2, 0.2f, 0.5f}}},
        // 0.25 apart: two clusters whose zooms overlap and meet in the middle of the overlap.
        ClickCase{"FarClickStartsCluster",
                  {left(10.0, 0.2f, 0.5f), left(11.0, 0.45f, 0.5f)},
                  {{9.5, 11.0, 0.2f, 0.5f}, {11.0, 12.5, 0.45f, 0.5f}}},
        ClickCase{"EarlyClickStartsAtZero", {left(0.2, 0.5f, 0.5f)}, {{0.0, 1.7, 0.5f, 0.5f}}},
        ClickCase{"LateClickEndsAtRecordingEnd", {left(59.0, 0.5f, 0.5f)}, {{58.5, 60.0, 0.5f, 0.5f}}},
        ClickCase{"ClickInLastMomentsIgnored", {left(59.5, 0.5f, 0.5f)}, {}},
        ClickCase{"RightClickIgnored", {Click{10.0, 0.5f, 0.5f, true}}, {}},
        ClickCase{"ClickOffFrameIgnored", {left(10.0, 1.2f, 0.5f)}, {}},
        ClickCase{"ZoomsCloseInTimeAndPlaceMerge",
                  {left(10.0, 0.3f, 0.5f), left(12.3, 0.4f, 0.5f)},
                  {{9.5, 13.8, 0.3f, 0.5f}}},
        ClickCase{"ZoomsFarApartStaySeparate",
                  {left(10.0, 0.3f, 0.5f), left(12.3, 0.8f, 0.5f)},
                  {{9.5, 11.5, 0.3f, 0.5f}, {11.8, 13.8, 0.8f, 0.5f}}},
        // Cut at the middle of the overlap (0.775 s): the first piece is too short and is dropped, the second
        // keeps its cut start.
        ClickCase{"ShortCutPieceDropped",
                  {left(0.05, 0.2f, 0.5f), left(0.1, 0.8f, 0.5f)},
                  {{0.775, 1.6, 0.8f, 0.5f}}}),
    [](const testing::TestParamInfo<ClickCase>& case_info) { return case_info.param.name; });

TEST(ClusterClicksTest, IgnoresClicksOutsideTheClips) {
  Events events;
  events.clicks = {left(15.0, 0.5f, 0.5f), left(25.0, 0.5f, 0.5f)};
  Project project = project_over(0.0, 10.0);
  project.clips.push_back(Clip{20.0, 60.0, 1.0f});
  const auto zooms = cluster_clicks(recording_of(60.0), events, project);
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_NEAR(zooms[0].start, 24.5, 1e-9);
}

TEST(ClusterClicksTest, MapsClicksIntoTheCrop) {
  Recording recording = recording_of(60.0);
  recording.crop = CropRect{480, 270, 960, 540};
  Events events;
  // Outside the crop; at its centre; on its top-left corner (bounds included).
  events.clicks = {left(10.0, 0.1f, 0.1f), left(20.0, 0.5f, 0.5f), left(30.0, 0.25f, 0.25f)};
  Project project = project_over(0.0, 60.0);
  const auto zooms = cluster_clicks(recording, events, project);
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_NEAR(zooms[0].start, 19.5, 1e-9);
  EXPECT_FLOAT_EQ(zooms[0].focus[0], 0.5f);
  EXPECT_FLOAT_EQ(zooms[0].focus[1], 0.5f);
  EXPECT_FLOAT_EQ(zooms[1].focus[0], 0.0f);
  EXPECT_FLOAT_EQ(zooms[1].focus[1], 0.0f);
}

TEST(ClusterClicksTest, TakesConsecutiveIdsFromNextId) {
  Events events;
  events.clicks = {left(10.0, 0.5f, 0.5f), left(20.0, 0.5f, 0.5f), left(30.0, 0.5f, 0.5f)};
  Project project = project_over(0.0, 60.0);
  project.next_id = 5;
  const auto zooms = cluster_clicks(recording_of(60.0), events, project);
  ASSERT_EQ(zooms.size(), 3u);
  EXPECT_EQ(zooms[0].id, 6u);
  EXPECT_EQ(zooms[1].id, 7u);
  EXPECT_EQ(zooms[2].id, 8u);
  EXPECT_EQ(project.next_id, 8u);

  Project untouched = project_over(0.0, 60.0);
  untouched.next_id = 5;
  EXPECT_TRUE(cluster_clicks(recording_of(60.0), Events{}, untouched).empty());
  EXPECT_EQ(untouched.next_id, 5u);
}

std::vector<double> keys_every(double first, double step, int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(first + step * i);
  return out;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TypingCase {
  std::string name;
  std::vector<double> typing;
  std::vector<std::pair<double, double>> sections;
  friend void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }
};

class TypingBursts : public testing::TestWithParam<TypingCase> {};

TEST_P(TypingBursts, MakesSpeedSegments) {
  const TypingCase& c = GetParam();
  Events events;
  events.typing = c.typing;
  Project project = project_over(0.0, 60.0);
  const auto speedups = detect_typing_bursts(recording_of(60.0), events, project);
  ASSERT_EQ(speedups.size(), c.sections.size());
  for (std::size_t i = 0; i < speedups.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(speedups[i].start, c.sections[i].first, 1e-9);
    EXPECT_NEAR(speedups[i].end, c.sections[i].second, 1e-9);
    EXPECT_EQ(speedups[i].speed, 2.5f);
    EXPECT_TRUE(speedups[i].auto_);
    EXPECT_EQ(speedups[i].id, 2 + i);
  }
  EXPECT_EQ(project.next_id, 1 + speedups.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingBursts,
    testing::Values(TypingCase{"EightKeys", keys_every(20.0, 0.5, 8), {{20.4, 23.4}}},
                    TypingCase{"SevenKeys", keys_every(20.0, 0.5, 7), {}},
                    TypingCase{
                        "StoredOutOfOrder", joined({23.5, 20.0}, keys_every(20.5, 0.5, 6)), {{20.4, 23.4}}},
                    TypingCase{"PauseSplitsBurst",
                               joined(keys_every(20.0, 0.5, 8), keys_every(24.9, 0.5, 8)),
                               {{20.4, 23.4}, {25.3, 28.3}}},
                    TypingCase{"ShortPauseKeepsBurst",
                               joined(keys_every(20.0, 0.5, 8), keys_every(24.7, 0.5, 8)),
                               {{20.4, 28.1}}},
                    // first 20.0, last 22.4: a section of 1.9 s.
                    TypingCase{"ShortSection", keys_every(20.0, 0.3, 9), {}},
                    // A key at 0 or at the recording's end does not count, leaving seven.
                    TypingCase{"KeyAtZeroIgnored", joined({0.0}, keys_every(0.5, 0.5, 7)), {}},
                    TypingCase{"KeyAtEndIgnored", joined(keys_every(56.5, 0.5, 7), {60.0}), {}},
                    TypingCase{"KeysJustInsideCount", keys_every(0.1, 0.5, 8), {{0.5, 3.5}}}),
    [](const testing::TestParamInfo<TypingCase>& case_info) { return case_info.param.name; });

TEST(TypingBurstsTest, KeepsOnlySectionsOverlappingAClip) {
  Events events;
  events.typing = joined(keys_every(20.0, 0.5, 8), keys_every(40.0, 0.5, 8));
  // The first section [20.4, 23.4] lies in a cut; the second [40.4, 43.4] overlaps a clip that starts inside
  // it and is kept whole.
  Project project = project_over(0.0, 20.0);
  project.clips.push_back(Clip{42.0, 60.0, 1.0f});
  project.next_id = 9;
  const auto speedups = detect_typing_bursts(recording_of(60.0), events, project);
  ASSERT_EQ(speedups.size(), 1u);
  EXPECT_NEAR(speedups[0].start, 40.4, 1e-9);
  EXPECT_NEAR(speedups[0].end, 43.4, 1e-9);
  EXPECT_EQ(speedups[0].id, 10u);
  EXPECT_EQ(project.next_id, 10u);
}

}  // namespace
}  // namespace vorlami
