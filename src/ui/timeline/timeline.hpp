#pragma once
// The editor's multi-lane timeline without its drawing: the view (scroll, zoom, gesture), the geometry that
// maps edited time to points, the lanes and the bars each lane shows, the ruler, and the pointer gestures
// (hit testing, what a press selects and starts, how a drag moves or trims items, scrubbing, cursor shapes).
//
// The timeline shows edited (output) time; the project keeps its items in source (recording) time, so every
// item is mapped through the edit before it becomes bars, and a drag scales the pointer's movement by the
// playback rate under the press point. Everything is rebuilt from the project each frame: nothing here is
// cached between frames except the view.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "project/model.hpp"
#include "project/time_model.hpp"
#include "ui/timeline/selection.hpp"
#include "ui/ui_rect.hpp"

namespace vorlami {

// ---------------------------------------------------------------------------------------------------------
// Gestures and view

enum class ItemLane : std::uint8_t { Speed, Masks, Subtitles };
enum class ClipEdge : std::uint8_t { Start, End };

struct DragIdle {
  friend bool operator==(const DragIdle&, const DragIdle&) = default;
};
struct DragScrub {
  friend bool operator==(const DragScrub&, const DragScrub&) = default;
};
struct DragTrimClip {
  ClipEdge edge = ClipEdge::Start;
  double press_x = 0;
  std::size_t index = 0;
  Clip initial;
  // The clip list as this gesture last left it: a cut, a delete or an undo in the middle of the drag changes
  // it, and the gesture then ends instead of trimming whatever clip now sits at `index`.
  std::vector<Clip> clips_seen;
  friend bool operator==(const DragTrimClip&, const DragTrimClip&) = default;
};
struct DragMoveZoom {
  int mode = 0;  // 0 body, 1 start edge, 2 end edge
  double press_x = 0;
  std::uint64_t id = 0;
  ZoomSegment initial;
  friend bool operator==(const DragMoveZoom&, const DragMoveZoom&) = default;
};
struct DragMoveItem {
  ItemLane lane = ItemLane::Speed;
  int mode = 0;
  double press_x = 0;
  std::uint64_t id = 0;
  double start = 0;  // source seconds when the press happened
  double end = 0;
  friend bool operator==(const DragMoveItem&, const DragMoveItem&) = default;
};
struct DragMoveAudioClip {
  bool sync = false;
  double press_x = 0;
  std::uint64_t id = 0;
  double offset = 0;
  friend bool operator==(const DragMoveAudioClip&, const DragMoveAudioClip&) = default;
};
struct DragMoveLayout {
  int mode = 0;
  double press_x = 0;
  std::uint64_t id = 0;
  LayoutSegment initial;
  friend bool operator==(const DragMoveLayout&, const DragMoveLayout&) = default;
};
using TimelineDrag = std::variant<DragIdle, DragScrub, DragTrimClip, DragMoveZoom, DragMoveItem,
                                  DragMoveAudioClip, DragMoveLayout>;

inline bool drag_is_idle(const TimelineDrag& drag) {
  return std::holds_alternative<DragIdle>(drag);
}

struct TimelineView {
  double scroll = 0.0;  // edited seconds at the left edge of the track area
  float zoom = 1.0f;    // 1 (fit to width) to 400
  TimelineDrag drag;
};

inline constexpr float kTimelineMaxZoom = 400.0f;

// ---------------------------------------------------------------------------------------------------------
// Geometry (points; x grows to the right, y downwards)

inline constexpr double kLabelColumn = 104;
inline constexpr double kRulerHeight = 24;
inline constexpr double kLaneHeight = 40;
inline constexpr double kBarInset = 6;

struct TimelineGeometry {
  UiRect rect;
  double duration = 0.1;  // edited length, at least 0.1 s
  double origin_x = 0;    // X0: where the scroll time is drawn
  double width = 50;      // W: usable width of the track area
  double fit_scale = 0;   // F: points per second at zoom 1
  double scale = 0;       // P: points per second
  double span = 0;        // V: seconds visible
  double scroll = 0;      // the view's scroll, clamped

  double x_of(double t) const { return origin_x + (t - scroll) * scale; }
  double time_at(double x) const { return scroll + (x - origin_x) / scale; }
  double track_left() const { return rect.min_x + kLabelColumn; }
};

// The geometry for a rectangle, an edited length and the view's zoom and scroll; the scroll is clamped to
// 0..max(D - V, 0) in the result (not in the view).
TimelineGeometry timeline_geometry(const UiRect& rect, double edited_length, float zoom, double scroll);

// The scroll and pinch input of one frame while the pointer is over the track area.
struct TimelineScrollInput {
  double dx = 0, dy = 0;  // scroll delta in points
  double pinch = 1;       // two-finger zoom factor, 1 on X11
  bool command = false;   // Ctrl held
  std::optional<double> pointer_x;
};

// Zoom (Ctrl + wheel or a pinch, anchored under the pointer, else at the playhead) or scroll (when zoomed in)
// while hovered, then the scroll clamp; `geometry` is rebuilt for the new view.
void timeline_zoom_and_scroll(TimelineView& view, TimelineGeometry& geometry,
                              const TimelineScrollInput& input, bool hovered, double playhead);

// While playing zoomed in, a playhead that leaves the view brings it back a tenth of the view from the left.
void timeline_follow_playback(TimelineView& view, TimelineGeometry& geometry, double playhead, bool playing);

// The ruler's step: the first of 0.1 ... 1200 s that puts major ticks at least 80 points apart.
double ruler_step(double points_per_second);
// The label of a major tick: "m:ss.s" (seconds to one decimal) below a 1 s step, "m:ss" otherwise.
std::string ruler_label(double t, double step);
// The times of the major ticks drawn for the geometry and step.
std::vector<double> ruler_ticks(const TimelineGeometry& geometry, double step);

// A whole number of seconds, rounded, as "m:ss".
std::string format_minutes_seconds(double seconds);

// ---------------------------------------------------------------------------------------------------------
// Lanes and bars

enum class LaneKind : std::uint8_t { Screen, Zoom, Speed, Masks, Subtitles, Camera, Audio, Track };

struct TimelineLane {
  LaneKind kind = LaneKind::Screen;
  std::size_t track = 0;  // index in extra_audio for a Track lane
  double top = 0;         // y of the lane's top
};

// The lanes from top to bottom: Screen, Zoom, Speed, Masks (with masks), Subtitles (with captions), Camera
// (with a camera), Audio (with recorded sound), one per added track.
std::vector<LaneKind> timeline_lane_kinds(const Project& project, bool has_camera, bool has_audio);

// The first nine characters of a track name, the title of its lane.
std::string track_lane_title(const std::string& name);

// One bar of a generic lane.
struct TimelineItem {
  std::string label;
  std::uint64_t id = 0;
  double start = 0;  // source seconds
  double end = 0;
  std::string tag;
};
std::vector<TimelineItem> speed_items(const std::vector<SpeedSegment>& speedups);
std::vector<TimelineItem> mask_items(const std::vector<BlurMask>& masks);
std::vector<TimelineItem> caption_items(const std::vector<Caption>& captions);

// The row of each item (by its index) in a generic lane and the number of rows: sorted by start, each item
// goes to the first row whose last end is at or before its start (1e-6 s tolerance).
struct ItemRows {
  std::vector<std::size_t> row_of;
  std::size_t rows = 0;
};
ItemRows pack_item_rows(const std::vector<TimelineItem>& items);

// Row height of a generic lane: 28 with fewer than 2 rows, else 28 / n (each row drawn 1 point shorter).
double item_row_height(std::size_t rows);

// Edited length of each clip.
std::vector<double> clip_output_durations(const Project& project);
std::vector<double> clip_output_durations(const EditTimeline& edit, std::size_t clips);

struct ClipBar {
  std::size_t index = 0;
  double xl = 0, xr = 0;              // drawn from xl to xr
  double out_start = 0, out_end = 0;  // edited seconds
};
struct SegmentBar {
  LaneKind lane = LaneKind::Zoom;  // Zoom, Speed, Masks, Subtitles or Camera
  std::uint64_t id = 0;
  std::size_t item = 0;  // index in its list (or in the lane's items)
  double xl = 0, xr = 0, top = 0, bottom = 0;
  std::size_t row = 0;
};
struct TrackBar {
  std::size_t track = 0;  // index in extra_audio
  std::uint64_t id = 0;
  double xl = 0, xr = 0, top = 0, bottom = 0;
  bool sync = false;
  double offset = 0;
};

// Everything the timeline shows for one frame, and what the pointer can hit.
struct TimelineLayout {
  TimelineGeometry geometry;
  std::vector<TimelineLane> lanes;
  std::vector<ClipBar> clips;
  std::vector<SegmentBar> zooms;
  std::vector<SegmentBar> items;  // Speed, then Masks, then Subtitles
  std::map<LaneKind, std::size_t> item_rows;
  std::vector<SegmentBar> layouts;
  std::vector<TrackBar> tracks;

  const TimelineLane* lane(LaneKind kind) const;
};

struct TimelineInputs {
  const Project* project = nullptr;
  const Recording* recording = nullptr;
  bool has_camera = false;
  bool has_audio = false;
  // The project's edit when the caller has built it already (it draws with it too); built here otherwise.
  const EditTimeline* edit = nullptr;
};

// Built in one pass over the edit and the items: a clip that lasts no edited time (an empty one, or one that
// the media's end left at zero length) or whose bar would have no width at this zoom gets no bar, so a
// project of many thousand clips costs one pass over them and draws only what can be seen.
TimelineLayout build_timeline_layout(const UiRect& rect, const TimelineView& view,
                                     const TimelineInputs& inputs);

// One keyboard stop of the timeline: a bar that Space or Enter selects, as a press on it does.
struct TimelineStop {
  Selection selection;
  UiRect rect;  // the bar as drawn
  friend bool operator==(const TimelineStop&, const TimelineStop&) = default;
};
// The bars shown that take the keyboard focus, in Tab order: the lanes from the top, the bars of a lane
// from the left (bars that start together, from the upper row). An item that the edit cuts into pieces is one
// stop, at its first piece shown. O(n log n) in the bars.
std::vector<TimelineStop> timeline_focus_stops(const TimelineLayout& layout);

// An added track's pieces in edited time: a synced track through the edit, an unsynced one as one piece from
// max(offset, 0) to min(offset + duration, D) when that is not empty.
std::vector<std::pair<double, double>> track_pieces(const Project& project, const AudioClip& clip,
                                                    double edited_length);
std::vector<std::pair<double, double>> track_pieces(const EditTimeline& edit, const AudioClip& clip,
                                                    double edited_length);

// ---------------------------------------------------------------------------------------------------------
// Hit testing and gestures

struct TimelineHit {
  enum class Target : std::uint8_t { None, ClipStart, ClipEnd, ClipBody, Zoom, Item, Track, Layout };
  Target target = Target::None;
  std::size_t index = 0;  // clip index, or index in the layout's bar list
  int mode = 0;           // 0 body, 1 start edge, 2 end edge
};

// What lies under the pointer, in press precedence: a clip edge, a zoom, a generic item, an added track, a
// camera layout piece, a clip body. `over_edge` tells whether the pointer is within 7 points of an edge.
struct TimelineHits {
  std::optional<TimelineHit> clip;  // edge or body
  std::optional<TimelineHit> zoom, item, track, layout;
  bool over_edge = false;
};
TimelineHits timeline_hit_test(const TimelineLayout& layout, double x, double y);

struct TimelineResult {
  std::optional<double> seek;  // edited seconds
  bool stop_playback = false;
};

// A press of the primary button at (x, y): selects and starts a gesture (only inside the track area).
void timeline_press(TimelineView& view, const TimelineLayout& layout, const Project& project, double x,
                    double y, Selection& selection);

// One frame of the gesture with the pointer at x (the press frame included): scrubbing asks for a seek,
// the other gestures write into the project. Ends a clip trim whose clip list changed under it.
TimelineResult timeline_drag_update(TimelineView& view, const TimelineLayout& layout, Project& project,
                                    const Recording& recording, double x);

// The gesture ends when the button was released this frame or no button is down.
void timeline_drag_end(TimelineView& view, bool released, bool button_down);

enum class TimelineCursor : std::uint8_t { Default, ResizeHorizontal, Grabbing };
TimelineCursor timeline_cursor(const TimelineView& view, bool over_edge);

// `value` limited to lo..hi, or `keep` when the range is empty (lo > hi), where std::clamp is undefined.
double clamp_or_keep(double value, double lo, double hi, double keep);

}  // namespace vorlami
