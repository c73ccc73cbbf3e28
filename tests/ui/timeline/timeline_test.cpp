#include "ui/timeline/timeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

// A rectangle whose track area is exactly 1000 points wide from X0 = 118: with a 10 s edit, 100 points per
// second at zoom 1, and time t sits at x = 118 + 100 t.
constexpr UiRect kRect{0, 0, 1132, 500};
constexpr double kScreenY = 44;  // middle of the Screen lane's bar band (30..58)
constexpr double kZoomY = 84;    // Zoom lane
constexpr double kSpeedY = 124;  // Speed lane (first generic lane)

double x_at(double t) {
  return 118 + 100 * t;
}

Recording recording(double duration = 10) {
  Recording r;
  r.capture_w = 1920;
  r.capture_h = 1080;
  r.duration = duration;
  return r;
}

Project one_clip(double end = 10) {
  Project p;
  p.clips = {{0, end, 1.0f}};
  p.next_id = 1;
  return p;
}

ZoomSegment zoom(std::uint64_t id, double start, double end, bool automatic = false) {
  ZoomSegment z;
  z.id = id;
  z.start = start;
  z.end = end;
  z.auto_ = automatic;
  return z;
}

struct Fixture {
  Project project = one_clip();
  Recording rec = recording();
  TimelineView view;
  Selection selection;

  TimelineLayout layout() const { return build_timeline_layout(kRect, view, {&project, &rec, false, true}); }
  void press(double x, double y) { timeline_press(view, layout(), project, x, y, selection); }
  TimelineResult move(double x) { return timeline_drag_update(view, layout(), project, rec, x); }
};

TEST(TimelineGeometry, ScalesClampAndMinimums) {
  const auto g = timeline_geometry(kRect, 10, 1.0f, 0);
  EXPECT_DOUBLE_EQ(g.origin_x, 118);
  EXPECT_DOUBLE_EQ(g.width, 1000);
  EXPECT_DOUBLE_EQ(g.scale, 100);
  EXPECT_DOUBLE_EQ(g.x_of(2.5), 368);
  // An empty edit is laid out as 0.1 s; a narrow area still uses 50 points.
  EXPECT_DOUBLE_EQ(timeline_geometry(kRect, 0, 1.0f, 0).duration, 0.1);
  EXPECT_DOUBLE_EQ(timeline_geometry({0, 0, 150, 100}, 10, 1.0f, 0).width, 50);
  // The scroll stays within 0..D - V.
  EXPECT_DOUBLE_EQ(timeline_geometry(kRect, 10, 2.0f, 99).scroll, 5);
  EXPECT_DOUBLE_EQ(timeline_geometry(kRect, 10, 2.0f, -3).scroll, 0);
}

TEST(TimelineGeometry, CtrlWheelZoomKeepsTheTimeUnderThePointer) {
  TimelineView view;
  view.zoom = 2.0f;
  view.scroll = 2;
  auto g = timeline_geometry(kRect, 10, view.zoom, view.scroll);
  const double pointer = 518;  // 2 + 400/200 = 4 s
  const double before = g.time_at(pointer);
  timeline_zoom_and_scroll(view, g, {0, 100, 1, true, pointer}, true, 0);
  EXPECT_FLOAT_EQ(view.zoom, 2.6f);
  EXPECT_NEAR(g.time_at(pointer), before, 1e-4);

  // Limits: never below 1 nor above 400; at zoom 1 plain scrolling does nothing.
  for (int i = 0; i < 40; ++i) timeline_zoom_and_scroll(view, g, {0, 1000, 1, true, pointer}, true, 0);
  EXPECT_FLOAT_EQ(view.zoom, 400.0f);
  for (int i = 0; i < 40; ++i) timeline_zoom_and_scroll(view, g, {0, -1000, 1, true, pointer}, true, 0);
  EXPECT_FLOAT_EQ(view.zoom, 1.0f);
  timeline_zoom_and_scroll(view, g, {0, -300, 1, false, pointer}, true, 0);
  EXPECT_DOUBLE_EQ(view.scroll, 0);
  // Not hovered: nothing.
  timeline_zoom_and_scroll(view, g, {0, 100, 1, true, pointer}, false, 0);
  EXPECT_FLOAT_EQ(view.zoom, 1.0f);
}

TEST(TimelineGeometry, PlaybackBringsTheViewBack) {
  TimelineView view;
  view.zoom = 4.0f;  // 2.5 s visible
  auto g = timeline_geometry(kRect, 10, view.zoom, 0);
  timeline_follow_playback(view, g, 2.0, true);
  EXPECT_DOUBLE_EQ(view.scroll, 0);              // still in view
  timeline_follow_playback(view, g, 2.6, true);  // past the right edge
  EXPECT_DOUBLE_EQ(view.scroll, 2.6 - 0.25);
  timeline_follow_playback(view, g, 9.0, false);
  EXPECT_DOUBLE_EQ(view.scroll, 2.35);
}

TEST(TimelineRuler, StepsAndLabels) {
  EXPECT_DOUBLE_EQ(ruler_step(100), 1);
  EXPECT_DOUBLE_EQ(ruler_step(160), 0.5);
  EXPECT_DOUBLE_EQ(ruler_step(16), 5);
  EXPECT_DOUBLE_EQ(ruler_step(0.001), 1200);
  EXPECT_EQ(ruler_label(0, 0.5), "0:00.0");
  EXPECT_EQ(ruler_label(0.5, 0.5), "0:00.5");
  EXPECT_EQ(ruler_label(5.5, 0.5), "0:05.5");
  EXPECT_EQ(ruler_label(65.0, 0.5), "1:05.0");
  EXPECT_EQ(ruler_label(10, 5), "0:10");
  EXPECT_EQ(ruler_label(65, 5), "1:05");
  const auto ticks = ruler_ticks(timeline_geometry(kRect, 10, 1.0f, 0), 1);
  ASSERT_EQ(ticks.size(), 12u);
  EXPECT_DOUBLE_EQ(ticks.front(), 0);
  EXPECT_DOUBLE_EQ(ticks.back(), 11);
}

TEST(TimelineLanes, OrderAndTitles) {
  Project p = one_clip();
  using L = LaneKind;
  EXPECT_EQ(timeline_lane_kinds(p, false, false), (std::vector<L>{L::Screen, L::Zoom, L::Speed}));
  p.masks.push_back({});
  p.captions.push_back({});
  p.extra_audio.resize(2);
  EXPECT_EQ(timeline_lane_kinds(p, true, true),
            (std::vector<L>{L::Screen, L::Zoom, L::Speed, L::Masks, L::Subtitles, L::Camera, L::Audio,
                            L::Track, L::Track}));
  EXPECT_EQ(track_lane_title("Musique de fond"), "Musique d");
  EXPECT_EQ(track_lane_title("ÉÉÉÉÉÉÉÉÉÉÉ"), "ÉÉÉÉÉÉÉÉÉ");  // characters, not bytes
}

TEST(TimelineLanes, ItemRowsAndLabels) {
  auto items = [](std::vector<std::pair<double, double>> spans) {
    std::vector<TimelineItem> out;
    for (auto [a, b] : spans) out.push_back({"", 0, a, b, ""});
    return out;
  };
  const auto two = pack_item_rows(items({{0, 2}, {1, 3}}));
  EXPECT_EQ(two.rows, 2u);
  EXPECT_DOUBLE_EQ(item_row_height(two.rows), 14);
  const auto touching = pack_item_rows(items({{0, 2}, {2, 3}}));
  EXPECT_EQ(touching.rows, 1u);
  EXPECT_EQ(pack_item_rows(items({{0, 3}, {1, 3}, {2, 3}})).rows, 3u);
  EXPECT_EQ(pack_item_rows(items({{1, 3}, {0, 2}})).row_of, (std::vector<std::size_t>{1, 0}));

  test::UiLanguage french(false);
  std::vector<SpeedSegment> speedups{{1, 0, 1, 1.5f, true}};
  EXPECT_EQ(speed_items(speedups)[0].label, "1,5×");
  EXPECT_EQ(speed_items(speedups)[0].tag, "Frappe");
}

TEST(TimelineLanes, PiecesFollowTheEdit) {
  Fixture f;
  f.project.clips = {{0, 4, 1.0f}, {6, 10, 1.0f}};
  f.project.zooms = {zoom(2, 3, 7)};
  const auto layout = f.layout();
  ASSERT_EQ(layout.zooms.size(), 2u);  // a cut crosses it
  // An 8 s edit: 125 points per second.
  EXPECT_DOUBLE_EQ(layout.zooms[0].xl, 118 + 125 * 3 + 1);
  EXPECT_DOUBLE_EQ(layout.zooms[0].xr, 118 + 125 * 4 - 1);
  EXPECT_DOUBLE_EQ(layout.zooms[1].xl, 118 + 125 * 4 + 1);
  EXPECT_DOUBLE_EQ(layout.zooms[1].xr, 118 + 125 * 5 - 1);

  AudioClip track;
  track.offset = -2;
  track.duration = 5;
  EXPECT_EQ(track_pieces(f.project, track, 8), (std::vector<std::pair<double, double>>{{0, 3}}));
  track.offset = 9;
  EXPECT_TRUE(track_pieces(f.project, track, 8).empty());
}

// The bars as keyboard stops: lane after lane from the top, each lane from the left whatever the order of the
// project's lists, overlapping rows from the top, an item cut by the edit once, and only bars in view.
TEST(TimelineLanes, FocusStopsFollowTheLanesThenTheLeftEdges) {
  Fixture f;
  f.project.clips = {{0, 4, 1.0f}, {6, 10, 1.0f}};  // an 8 s edit: 125 points per second
  f.project.zooms = {zoom(2, 3, 7), zoom(5, 0.5, 2)};
  // At speed 1 the sped-up sections leave the edit 8 s long.
  f.project.speedups = {{7, 1, 3, 1.0f, false}, {8, 1, 2, 1.0f, false}, {6, 0, 0.8, 1.0f, false}};
  f.project.masks = {BlurMask{9, 2.5, 3, {}, MaskMode::Blur}};
  f.project.layouts = {LayoutSegment{10, 1, 2, CameraLayout::Split}};
  AudioClip track;
  track.id = 11;
  track.duration = 2;
  track.offset = 1;
  f.project.extra_audio = {track};
  const TimelineLayout layout = build_timeline_layout(kRect, f.view, {&f.project, &f.rec, true, true});
  std::vector<Selection> order;
  for (const TimelineStop& stop : timeline_focus_stops(layout)) order.push_back(stop.selection);
  const std::vector<Selection> want{Selection::clip(0),       Selection::clip(1),  Selection::zoom(5),
                                    Selection::zoom(2),       Selection::speed(6), Selection::speed(7),
                                    Selection::speed(8),      Selection::mask(9),  Selection::layout(10),
                                    Selection::audio_clip(11)};
  EXPECT_EQ(order, want);

  // The cut zoom's stop is its first piece; the second clip's bar sits in the Screen lane's band.
  const std::vector<TimelineStop> stops = timeline_focus_stops(layout);
  EXPECT_FLOAT_EQ(stops[3].rect.min_x, 118 + 125 * 3 + 1);
  EXPECT_FLOAT_EQ(stops[3].rect.max_x, 118 + 125 * 4 - 1);
  EXPECT_FLOAT_EQ(stops[1].rect.min_x, 118 + 125 * 4 + 1);
  EXPECT_FLOAT_EQ(stops[1].rect.min_y, 30);
  EXPECT_FLOAT_EQ(stops[1].rect.max_y, 58);

  // Zoomed in on the first 2 s: what lies beyond is no stop.
  f.view.zoom = 4;
  order.clear();
  for (const TimelineStop& stop :
       timeline_focus_stops(build_timeline_layout(kRect, f.view, {&f.project, &f.rec, true, true}))) {
    order.push_back(stop.selection);
  }
  EXPECT_EQ(order, (std::vector<Selection>{Selection::clip(0), Selection::zoom(5), Selection::speed(6),
                                           Selection::speed(7), Selection::speed(8), Selection::layout(10),
                                           Selection::audio_clip(11)}));
}

// A hand-edited project of 200,000 one-second clips, [2i, 2i + 1], on a 12 s recording: bounded by the media
// (13 s), clips 0..6 keep their time and the 199,993 others become empty at [13, 13]. Only the seven get bars
// and stops, and the layout and its stops come back in one pass (the old stops took a pass over the stops
// found so far for each bar: a frame then took minutes).
TEST(TimelineLanes, TwoHundredThousandClipsBoundedToTheMediaGiveBarsOnlyToThoseThatLast) {
  Fixture f;
  f.rec = recording(12);
  f.project.clips.clear();
  for (std::size_t i = 0; i < 200000; ++i) {
    const double t = 2.0 * static_cast<double>(i);
    f.project.clips.push_back({t, t + 1.0, 1.0f});
  }
  bound_to_media(f.rec, f.project, 13.0);
  ASSERT_EQ(f.project.clips[7], (Clip{13, 13, 1.0f}));

  for (const float zoom : {1.0f, kTimelineMaxZoom}) {
    SCOPED_TRACE(zoom);
    f.view.zoom = zoom;
    f.view.scroll = 0;
    const TimelineLayout layout = f.layout();
    EXPECT_DOUBLE_EQ(layout.geometry.duration, 7.0);
    for (const ClipBar& bar : layout.clips) {
      EXPECT_LT(bar.index, 7u);
      EXPECT_GT(bar.xr, bar.xl);
    }
    std::size_t clip_stops = 0;
    for (const TimelineStop& stop : timeline_focus_stops(layout)) {
      if (stop.selection.kind != SelectionKind::Clip) continue;
      ++clip_stops;
      EXPECT_LT(stop.selection.value, 7u);
    }
    EXPECT_EQ(clip_stops, layout.clips.size());
    EXPECT_EQ(layout.clips.size(), zoom == 1.0f ? 7u : 1u);
  }
  // The end of the edit, zoomed in: the last clip that lasts, and none of the empty ones after it.
  f.view.scroll = 7.0;
  const TimelineLayout end = f.layout();
  ASSERT_EQ(end.clips.size(), 1u);
  EXPECT_EQ(end.clips[0].index, 6u);
  ASSERT_LT(end.clips[0].xl, 1000);
  f.press(1000, kScreenY);  // the right part of the view, inside the last bar
  EXPECT_EQ(f.selection, Selection::clip(6));
}

// 200,000 clips that all last, within a 12 s recording: too thin to be drawn at any zoom, they get neither
// bars nor stops, while one long clip among them is drawn where it lies and is the one stop.
TEST(TimelineLanes, ClipsTooThinToDrawGetNoBarButALongOneAmongThemDoes) {
  Fixture f;
  f.rec = recording(12);
  f.project.clips.clear();
  double t = 0;
  for (std::size_t i = 0; i < 200000; ++i) {
    const double length = i == 100000 ? 2.0 : 0.00004;
    f.project.clips.push_back({t, t + length, 1.0f});
    t += length;
  }
  const double long_start = 100000 * 0.00004;
  for (const float zoom : {1.0f, 4.0f, kTimelineMaxZoom}) {
    SCOPED_TRACE(zoom);
    f.view.zoom = zoom;
    f.view.scroll = long_start - 0.001;
    const TimelineLayout layout = f.layout();
    ASSERT_EQ(layout.clips.size(), 1u);
    EXPECT_EQ(layout.clips[0].index, 100000u);
    EXPECT_NEAR(layout.clips[0].out_start, long_start, 1e-6);
    const std::vector<TimelineStop> stops = timeline_focus_stops(layout);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].selection, Selection::clip(100000));
  }
}

TEST(TimelineGestures, PressSelectsAndScrubs) {
  Fixture f;
  f.selection = Selection::zoom(9);
  f.press(x_at(5), 10);  // ruler
  EXPECT_TRUE(std::holds_alternative<DragScrub>(f.view.drag));
  EXPECT_EQ(f.selection, Selection::zoom(9));

  f.press(x_at(5), kZoomY);  // empty lane space
  EXPECT_EQ(f.selection, Selection::none());
  f.press(x_at(5), kScreenY);  // clip body
  EXPECT_EQ(f.selection, Selection::clip(0));
  EXPECT_TRUE(std::holds_alternative<DragScrub>(f.view.drag));

  // Scrubbing stays within 0..D and stops playback.
  auto r = f.move(x_at(12));
  EXPECT_DOUBLE_EQ(*r.seek, 10);
  EXPECT_TRUE(r.stop_playback);
  EXPECT_DOUBLE_EQ(*f.move(0).seek, 0);

  // The label column does nothing.
  f.view.drag = DragIdle{};
  f.press(50, kScreenY);
  EXPECT_TRUE(drag_is_idle(f.view.drag));

  timeline_drag_end(f.view, false, true);
  EXPECT_TRUE(drag_is_idle(f.view.drag));
}

struct SegmentDragCase {
  const char* name;
  double press_t;  // where the press lands (edited seconds)
  double to_t;     // where the pointer goes
  double start, end;
};

TEST(TimelineGestures, ZoomDragsStopAtNeighboursAndLimits) {
  const SegmentDragCase cases[] = {
      {"body left into the neighbour", 4.5, 1.0, 3.0, 5.0},    // stops at the previous zoom's end (3)
      {"body right into the neighbour", 4.5, 9.0, 5.0, 7.0},   // stops at the next zoom's start (7)
      {"start edge past the end", 4.0 + 0.03, 6.0, 5.6, 6.0},  // keeps 0.4 s
      {"end edge before the start", 6.0 - 0.03, 2.0, 4.0, 4.4},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.project.zooms = {zoom(2, 1, 3), zoom(3, 4, 6), zoom(4, 7, 9)};
    f.press(x_at(c.press_t), kZoomY);
    ASSERT_EQ(f.selection, Selection::zoom(3)) << c.name;
    f.move(x_at(c.to_t));
    EXPECT_NEAR(f.project.zooms[1].start, c.start, 1e-9) << c.name;
    EXPECT_NEAR(f.project.zooms[1].end, c.end, 1e-9) << c.name;
  }
  // Against 0 and the recording's end.
  Fixture f;
  f.project.zooms = {zoom(2, 4, 6)};
  f.press(x_at(5), kZoomY);
  f.move(x_at(-3));
  EXPECT_DOUBLE_EQ(f.project.zooms[0].start, 0);
  f.move(x_at(40));
  EXPECT_DOUBLE_EQ(f.project.zooms[0].end, 10);
}

TEST(TimelineGestures, PressingAnAutomaticItemMakesItManual) {
  Fixture f;
  f.project.zooms = {zoom(2, 4, 6, true)};
  f.project.speedups = {{3, 7, 9, 2.0f, true}};
  f.press(x_at(5), kZoomY);
  f.move(x_at(5));
  EXPECT_FALSE(f.project.zooms[0].auto_);
  EXPECT_DOUBLE_EQ(f.project.zooms[0].start, 4);
  f.press(x_at(8), kSpeedY);
  EXPECT_EQ(f.selection, Selection::speed(3));
  f.move(x_at(8));
  EXPECT_FALSE(f.project.speedups[0].auto_);
}

TEST(TimelineGestures, MasksCrossEachOtherSpeedUpsDoNot) {
  Fixture f;
  f.project.masks = {{2, 1, 2, {}, MaskMode::Blur}, {3, 4, 5, {}, MaskMode::Blur}};
  // Factor 1 leaves the edit as it is, so lane x positions stay those of a plain 10 s clip.
  f.project.speedups = {{4, 1, 2, 1.0f, false}, {5, 4, 5, 1.0f, false}};
  // Lanes: Screen, Zoom, Speed (104), Masks (144).
  f.press(x_at(4.5), 164);
  ASSERT_EQ(f.selection, Selection::mask(3));
  f.move(x_at(1.0));
  EXPECT_DOUBLE_EQ(f.project.masks[1].start, 0.5);

  f.press(x_at(4.5), kSpeedY);
  ASSERT_EQ(f.selection, Selection::speed(5));
  f.move(x_at(1.0));
  EXPECT_DOUBLE_EQ(f.project.speedups[1].start, 2.0);
}

TEST(TimelineGestures, DragsScaleWithTheRateUnderThePress) {
  Fixture f;
  f.project.clips = {{0, 20, 2.0f}};  // 10 edited seconds, 2 source seconds each
  f.rec = recording(20);
  f.project.zooms = {zoom(2, 6, 8)};  // edited 3..4
  f.press(x_at(3.5), kZoomY);
  f.move(x_at(4.5));  // one edited second
  EXPECT_DOUBLE_EQ(f.project.zooms[0].start, 8);
  EXPECT_DOUBLE_EQ(f.project.zooms[0].end, 10);
}

TEST(TimelineGestures, ClipTrimsKeepTheirMinimumAndNeighbours) {
  Fixture f;
  f.project.clips = {{0, 4, 1.0f}, {4, 10, 1.0f}};
  // At the cut (x = 518) the right-hand clip's start edge wins.
  f.press(x_at(4) + 3, kScreenY);
  ASSERT_EQ(f.selection, Selection::clip(1));
  auto* trim = std::get_if<DragTrimClip>(&f.view.drag);
  ASSERT_NE(trim, nullptr);
  EXPECT_EQ(trim->edge, ClipEdge::Start);
  f.move(x_at(1));  // the neighbouring clip ends at 4
  EXPECT_DOUBLE_EQ(f.project.clips[1].start, 4);
  f.move(x_at(20));  // stops 0.3 s before the end
  EXPECT_NEAR(f.project.clips[1].start, 9.7, 1e-9);

  Fixture g;
  g.press(x_at(10) - 2, kScreenY);
  g.move(x_at(-5));
  EXPECT_NEAR(g.project.clips[0].end, 0.3, 1e-9);
  g.move(x_at(30));
  EXPECT_DOUBLE_EQ(g.project.clips[0].end, 10);  // the recording's end
}

TEST(TimelineGestures, ClipTrimEndsWhenTheClipsChangeUnderIt) {
  Fixture f;
  f.project.clips = {{0, 4, 1.0f}, {4, 10, 1.0f}};
  f.press(x_at(10) - 2, kScreenY);  // end edge of clip 1
  f.move(x_at(9));
  EXPECT_NEAR(f.project.clips[1].end, 9.02, 1e-9);
  // An undo (or a cut, a delete) while the button is held: clip 1 is now another clip, or gone.
  f.project.clips = {{0, 10, 1.0f}};
  f.move(x_at(5));
  EXPECT_TRUE(drag_is_idle(f.view.drag));
  EXPECT_EQ(f.project.clips, (std::vector<Clip>{{0, 10, 1.0f}}));
}

// A damaged project whose speed-up of 3e38 covers -1e300..1e300 opens with that speed-up across the whole
// timeline, where a click selects it (for the editor to remove).
TEST(TimelineGestures, AnAbsurdSpeedUpFromADamagedFileCanBeSelected) {
  test::TempDir dir;
  Fixture f;
  std::string text;
  serialize_recording_pretty(text, f.rec);
  test::write_text(dir / "recording.json", text);
  Project damaged = f.project;
  damaged.speedups = {{5, -1e300, 1e300, 3e38f, false}};
  text.clear();
  serialize_project_pretty(text, damaged);
  test::write_text(dir / "project.json", text);
  auto loaded = load_project_dir(dir.path());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  f.project = loaded->project;
  f.rec = loaded->recording;
  EXPECT_GT(edited_duration(f.project), 1.0);  // 10 s at the fastest speed the editor offers

  const auto layout = f.layout();
  const auto bar = std::find_if(layout.items.begin(), layout.items.end(),
                                [](const SegmentBar& b) { return b.lane == LaneKind::Speed && b.id == 5; });
  ASSERT_NE(bar, layout.items.end());
  EXPECT_NEAR(bar->xl, x_at(0), 1);
  EXPECT_NEAR(bar->xr, x_at(10), 1);
  f.press((bar->xl + bar->xr) / 2, (bar->top + bar->bottom) / 2);
  EXPECT_EQ(f.selection, Selection::speed(5));
}

TEST(TimelineGestures, AnEmptyRangeKeepsTheInitialValue) {
  Fixture f;
  f.project.clips = {{0, 0.2, 1.0f}, {0.2, 10, 1.0f}};  // already shorter than 0.3 s
  f.view.zoom = 20.0f;  // 2000 points per second, so the short clip has room for edges
  f.press(121, kScreenY);
  ASSERT_EQ(f.selection, Selection::clip(0));
  ASSERT_EQ(std::get<DragTrimClip>(f.view.drag).edge, ClipEdge::Start);
  f.move(118 + 2000 * 0.5);
  EXPECT_DOUBLE_EQ(f.project.clips[0].start, 0);
  EXPECT_FALSE(drag_is_idle(f.view.drag));
}

TEST(TimelineGestures, UnsyncedTrackLimits) {
  Fixture f;
  AudioClip track;
  track.id = 7;
  track.duration = 3;
  track.offset = 2;
  f.project.extra_audio = {track};
  // Lanes: Screen, Zoom, Speed, Audio (144), track (184).
  f.press(x_at(3), 204);
  ASSERT_EQ(f.selection, Selection::audio_clip(7));
  EXPECT_EQ(timeline_cursor(f.view, false), TimelineCursor::Grabbing);
  f.move(x_at(-40));
  EXPECT_DOUBLE_EQ(f.project.extra_audio[0].offset, -2.5);
  f.move(x_at(40));
  EXPECT_DOUBLE_EQ(f.project.extra_audio[0].offset, 9.8);
}

TEST(TimelineGestures, CursorShapes) {
  TimelineView view;
  EXPECT_EQ(timeline_cursor(view, false), TimelineCursor::Default);
  EXPECT_EQ(timeline_cursor(view, true), TimelineCursor::ResizeHorizontal);
  view.drag = DragMoveZoom{0, 0, 1, {}};
  EXPECT_EQ(timeline_cursor(view, false), TimelineCursor::Default);
  view.drag = DragMoveItem{ItemLane::Masks, 2, 0, 1, 0, 1};
  EXPECT_EQ(timeline_cursor(view, false), TimelineCursor::ResizeHorizontal);
  EXPECT_DOUBLE_EQ(clamp_or_keep(5, 3, 1, 2), 2);
  EXPECT_DOUBLE_EQ(clamp_or_keep(5, 1, 3, 2), 3);
}

}  // namespace
}  // namespace vorlami
