#include "ui/timeline/timeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/time_model.hpp"
#include "util/utf8.hpp"

namespace vorlami {

namespace {

constexpr double kOriginMargin = 14;     // X0 lies this far right of the label column
constexpr double kEdgeZone = 7;          // a press this close to a bar's end grabs the edge
constexpr double kBarMargin = 4;         // bars are hit this far beyond their ends
constexpr double kJoinTolerance = 1e-6;  // seconds
constexpr double kMinClipLength = 0.3;

double segment_rate_at(const Project& project, double output_time) {
  const auto position = output_to_source(project, output_time);
  return position ? position->segment.rate : 1.0;
}

}  // namespace

double clamp_or_keep(double value, double lo, double hi, double keep) {
  if (lo > hi) return keep;
  return std::clamp(value, lo, hi);
}

// ---------------------------------------------------------------------------------------------------------
// Geometry

TimelineGeometry timeline_geometry(const UiRect& rect, double edited_length, float zoom, double scroll) {
  TimelineGeometry g;
  g.rect = rect;
  g.duration = std::max(edited_length, 0.1);
  g.origin_x = rect.min_x + kLabelColumn + kOriginMargin;
  g.width = std::max(rect.max_x - (rect.min_x + kLabelColumn) - 28.0, 50.0);
  g.fit_scale = g.width / g.duration;
  g.scale = g.fit_scale * static_cast<double>(zoom);
  g.span = g.width / g.scale;
  g.scroll = std::clamp(scroll, 0.0, std::max(g.duration - g.span, 0.0));
  return g;
}

void timeline_zoom_and_scroll(TimelineView& view, TimelineGeometry& geometry,
                              const TimelineScrollInput& input, bool hovered, double playhead) {
  view.scroll = geometry.scroll;
  if (hovered) {
    const bool pinching = std::abs(input.pinch - 1.0) > 0.001;
    if (pinching || (input.command && input.dy != 0.0)) {
      const double factor = pinching ? input.pinch : std::clamp(1.0 + 0.003 * input.dy, 0.5, 2.0);
      double anchor_time = playhead;
      double anchor_x = geometry.x_of(playhead);
      if (input.pointer_x) {
        anchor_time = geometry.time_at(*input.pointer_x);
        anchor_x = *input.pointer_x;
      }
      view.zoom = static_cast<float>(
          std::clamp(static_cast<double>(view.zoom) * factor, 1.0, static_cast<double>(kTimelineMaxZoom)));
      const double scale = geometry.fit_scale * static_cast<double>(view.zoom);
      view.scroll = anchor_time - (anchor_x - geometry.origin_x) / scale;
    } else if (view.zoom > 1.0f) {
      const double d = std::abs(input.dx) > std::abs(input.dy) ? input.dx : input.dy;
      if (d != 0.0) view.scroll -= d / geometry.scale;
    }
  }
  geometry = timeline_geometry(geometry.rect, geometry.duration, view.zoom, view.scroll);
  view.scroll = geometry.scroll;
}

void timeline_follow_playback(TimelineView& view, TimelineGeometry& geometry, double playhead, bool playing) {
  if (view.zoom <= 1.0f || !playing) return;
  const double x = geometry.x_of(playhead);
  if (x > geometry.rect.max_x - 14.0 || x < geometry.origin_x) {
    view.scroll = std::max(playhead - 0.1 * geometry.span, 0.0);
    geometry = timeline_geometry(geometry.rect, geometry.duration, view.zoom, view.scroll);
    view.scroll = geometry.scroll;
  }
}

double ruler_step(double points_per_second) {
  static constexpr std::array<double, 14> steps{0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200};
  const double least = 80.0 / points_per_second;
  for (double s : steps) {
    if (s >= least) return s;
  }
  return 1200;
}

std::string ruler_label(double t, double step) {
  if (step < 1.0) {
    return fmt::format("{}:{:04.1f}", static_cast<long long>(std::floor(t / 60.0)), std::fmod(t, 60.0));
  }
  return format_minutes_seconds(t);
}

std::string format_minutes_seconds(double seconds) {
  const auto s = static_cast<long long>(std::round(std::max(seconds, 0.0)));
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::vector<double> ruler_ticks(const TimelineGeometry& geometry, double step) {
  std::vector<double> ticks;
  const double first = std::floor(geometry.scroll / step);
  const double last = geometry.scroll + geometry.span + step;
  for (double k = first;; k += 1.0) {
    const double t = k * step;
    if (t > last) break;
    if (geometry.x_of(t) < geometry.origin_x - 1.0) continue;
    ticks.push_back(t);
  }
  return ticks;
}

// ---------------------------------------------------------------------------------------------------------
// Lanes and bars

std::vector<LaneKind> timeline_lane_kinds(const Project& project, bool has_camera, bool has_audio) {
  std::vector<LaneKind> lanes{LaneKind::Screen, LaneKind::Zoom, LaneKind::Speed};
  if (!project.masks.empty()) lanes.push_back(LaneKind::Masks);
  if (!project.captions.empty()) lanes.push_back(LaneKind::Subtitles);
  if (has_camera) lanes.push_back(LaneKind::Camera);
  if (has_audio) lanes.push_back(LaneKind::Audio);
  for (std::size_t i = 0; i < project.extra_audio.size(); ++i) lanes.push_back(LaneKind::Track);
  return lanes;
}

std::string track_lane_title(const std::string& name) {
  std::size_t i = 0;
  for (int n = 0; n < 9 && i < name.size(); ++n) utf8_next(name, i);
  return name.substr(0, i);
}

std::vector<TimelineItem> speed_items(const std::vector<SpeedSegment>& speedups) {
  std::vector<TimelineItem> items;
  items.reserve(speedups.size());
  for (const auto& s : speedups) {
    items.push_back(
        {format_f32_trimmed(s.speed) + "×", s.id, s.start, s.end, s.auto_ ? tr("Frappe", "Typing") : ""});
  }
  return items;
}

std::vector<TimelineItem> mask_items(const std::vector<BlurMask>& masks) {
  std::vector<TimelineItem> items;
  items.reserve(masks.size());
  for (const auto& m : masks) {
    items.push_back(
        {m.mode == MaskMode::Blur ? tr("Flou", "Blur") : tr("Pixels", "Pixelate"), m.id, m.start, m.end, ""});
  }
  return items;
}

std::vector<TimelineItem> caption_items(const std::vector<Caption>& captions) {
  std::vector<TimelineItem> items;
  items.reserve(captions.size());
  for (const auto& c : captions) items.push_back({c.text, c.id, c.start, c.end, ""});
  return items;
}

ItemRows pack_item_rows(const std::vector<TimelineItem>& items) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A total order of doubles, so a NaN from a hand-edited file cannot break the sort.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::strong_order(items[a].start, items[b].start) < 0;
  });
  ItemRows rows;
  rows.row_of.assign(items.size(), 0);
  std::vector<double> row_end;
  for (std::size_t i : order) {
    std::size_t r = 0;
    while (r < row_end.size() && !(row_end[r] <= items[i].start + kJoinTolerance)) ++r;
    if (r == row_end.size()) row_end.push_back(items[i].end);
    row_end[r] = items[i].end;
    rows.row_of[i] = r;
  }
  rows.rows = row_end.size();
  return rows;
}

double item_row_height(std::size_t rows) {
  return rows < 2 ? 28.0 : 28.0 / static_cast<double>(rows);
}

std::vector<double> clip_output_durations(const EditTimeline& edit, std::size_t clips) {
  std::vector<double> lengths(clips, 0.0);
  for (const auto& segment : edit.segments) {
    if (segment.clip < lengths.size()) lengths[segment.clip] += segment_output_length(segment);
  }
  return lengths;
}

std::vector<double> clip_output_durations(const Project& project) {
  return clip_output_durations(edit_timeline(project), project.clips.size());
}

std::vector<std::pair<double, double>> track_pieces(const EditTimeline& edit, const AudioClip& clip,
                                                    double edited_length) {
  if (clip.sync) return map_source_range(edit, clip.offset, clip.offset + clip.duration);
  const double a = std::max(clip.offset, 0.0);
  const double b = std::min(clip.offset + clip.duration, edited_length);
  if (!(b > a)) return {};
  return {{a, b}};
}

std::vector<std::pair<double, double>> track_pieces(const Project& project, const AudioClip& clip,
                                                    double edited_length) {
  return track_pieces(edit_timeline(project), clip, edited_length);
}

const TimelineLane* TimelineLayout::lane(LaneKind kind) const {
  for (const auto& l : lanes) {
    if (l.kind == kind) return &l;
  }
  return nullptr;
}

namespace {

// The bars of one source interval: each edited piece from X(a) + 1 to X(b) - 1, skipped outside the track
// area or when narrower than 2 points.
template <class F>
void for_each_piece_bar(const EditTimeline& edit, const TimelineGeometry& g, double start, double end,
                        F&& f) {
  for (const auto& [a, b] : map_source_range(edit, start, end)) {
    const double xl = g.x_of(a) + 1.0;
    const double xr = g.x_of(b) - 1.0;
    if (xr < g.track_left() || xl > g.rect.max_x || xr - xl < 2.0) continue;
    f(xl, xr);
  }
}

}  // namespace

TimelineLayout build_timeline_layout(const UiRect& rect, const TimelineView& view,
                                     const TimelineInputs& inputs) {
  const Project& project = *inputs.project;
  const EditTimeline built = inputs.edit ? EditTimeline{} : edit_timeline(project);
  const EditTimeline& edit = inputs.edit ? *inputs.edit : built;
  TimelineLayout layout;
  layout.geometry = timeline_geometry(rect, edited_duration(edit), view.zoom, view.scroll);
  const TimelineGeometry& g = layout.geometry;

  std::size_t track = 0;
  double top = rect.min_y + kRulerHeight;
  for (LaneKind kind : timeline_lane_kinds(project, inputs.has_camera, inputs.has_audio)) {
    layout.lanes.push_back({kind, kind == LaneKind::Track ? track++ : 0, top});
    top += kLaneHeight;
  }

  // Screen lane: clips laid end to end. A bar is drawn 1 point inside each end, so one that would have no
  // width there (a clip of no edited time, or a sliver at this zoom) is left out, as are bars off the view.
  double out = 0;
  const auto lengths = clip_output_durations(edit, project.clips.size());
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    ClipBar bar{k, g.x_of(out) + 1.0, g.x_of(out + lengths[k]) - 1.0, out, out + lengths[k]};
    out += lengths[k];
    if (!(lengths[k] > 0.0) || !(bar.xr > bar.xl)) continue;
    if (bar.xr < g.track_left() || bar.xl > rect.max_x) continue;
    layout.clips.push_back(bar);
  }

  if (const auto* lane = layout.lane(LaneKind::Zoom)) {
    for (std::size_t i = 0; i < project.zooms.size(); ++i) {
      const auto& z = project.zooms[i];
      for_each_piece_bar(edit, g, z.start, z.end, [&](double xl, double xr) {
        layout.zooms.push_back(
            {LaneKind::Zoom, z.id, i, xl, xr, lane->top + kBarInset, lane->top + kLaneHeight - kBarInset, 0});
      });
    }
  }

  auto add_items = [&](LaneKind kind, const std::vector<TimelineItem>& items) {
    const auto* lane = layout.lane(kind);
    if (!lane) return;
    const ItemRows rows = pack_item_rows(items);
    layout.item_rows[kind] = rows.rows;
    const double h = item_row_height(rows.rows);
    const double drawn = rows.rows >= 2 ? h - 1.0 : h;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const double row_top = lane->top + kBarInset + h * static_cast<double>(rows.row_of[i]);
      for_each_piece_bar(edit, g, items[i].start, items[i].end, [&](double xl, double xr) {
        layout.items.push_back({kind, items[i].id, i, xl, xr, row_top, row_top + drawn, rows.row_of[i]});
      });
    }
  };
  add_items(LaneKind::Speed, speed_items(project.speedups));
  add_items(LaneKind::Masks, mask_items(project.masks));
  add_items(LaneKind::Subtitles, caption_items(project.captions));

  if (const auto* lane = layout.lane(LaneKind::Camera)) {
    for (std::size_t i = 0; i < project.layouts.size(); ++i) {
      const auto& s = project.layouts[i];
      for_each_piece_bar(edit, g, s.start, s.end, [&](double xl, double xr) {
        layout.layouts.push_back({LaneKind::Camera, s.id, i, xl, xr, lane->top + kBarInset,
                                  lane->top + kLaneHeight - kBarInset, 0});
      });
    }
  }

  for (const auto& lane : layout.lanes) {
    if (lane.kind != LaneKind::Track || lane.track >= project.extra_audio.size()) continue;
    const AudioClip& clip = project.extra_audio[lane.track];
    for (const auto& [a, b] : track_pieces(edit, clip, g.duration)) {
      const double xl = g.x_of(a) + 1.0;
      const double xr = g.x_of(b) - 1.0;
      if (xr < g.track_left() || xl > rect.max_x || xr - xl < 2.0) continue;
      layout.tracks.push_back({lane.track, clip.id, xl, xr, lane.top + kBarInset,
                               lane.top + kLaneHeight - kBarInset, clip.sync, clip.offset});
    }
  }
  return layout;
}

std::vector<TimelineStop> timeline_focus_stops(const TimelineLayout& layout) {
  struct Candidate {
    double lane_top;
    TimelineStop stop;
  };
  std::vector<Candidate> all;
  auto rect = [](double xl, double top, double xr, double bottom) {
    return UiRect{static_cast<float>(xl), static_cast<float>(top), static_cast<float>(xr),
                  static_cast<float>(bottom)};
  };
  auto lane_top = [&](LaneKind kind, double fallback) {
    const TimelineLane* lane = layout.lane(kind);
    return lane ? lane->top : fallback;
  };
  if (const TimelineLane* screen = layout.lane(LaneKind::Screen)) {
    for (const ClipBar& bar : layout.clips) {
      all.push_back({screen->top,
                     {Selection::clip(bar.index),
                      rect(bar.xl, screen->top + kBarInset, bar.xr, screen->top + kLaneHeight - kBarInset)}});
    }
  }
  for (const SegmentBar& bar : layout.zooms) {
    all.push_back({lane_top(LaneKind::Zoom, bar.top),
                   {Selection::zoom(bar.id), rect(bar.xl, bar.top, bar.xr, bar.bottom)}});
  }
  for (const SegmentBar& bar : layout.items) {
    const Selection selection = bar.lane == LaneKind::Speed   ? Selection::speed(bar.id)
                                : bar.lane == LaneKind::Masks ? Selection::mask(bar.id)
                                                              : Selection::caption(bar.id);
    all.push_back({lane_top(bar.lane, bar.top), {selection, rect(bar.xl, bar.top, bar.xr, bar.bottom)}});
  }
  for (const SegmentBar& bar : layout.layouts) {
    all.push_back({lane_top(LaneKind::Camera, bar.top),
                   {Selection::layout(bar.id), rect(bar.xl, bar.top, bar.xr, bar.bottom)}});
  }
  for (const TrackBar& bar : layout.tracks) {
    all.push_back(
        {bar.top - kBarInset, {Selection::audio_clip(bar.id), rect(bar.xl, bar.top, bar.xr, bar.bottom)}});
  }
  std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
    if (a.lane_top != b.lane_top) return a.lane_top < b.lane_top;
    if (a.stop.rect.min_x != b.stop.rect.min_x) return a.stop.rect.min_x < b.stop.rect.min_x;
    return a.stop.rect.min_y < b.stop.rect.min_y;
  });
  // An item cut into pieces is one stop, at its first piece in this order.
  std::set<std::pair<SelectionKind, std::uint64_t>> seen;
  std::vector<TimelineStop> stops;
  for (const Candidate& c : all) {
    if (seen.emplace(c.stop.selection.kind, c.stop.selection.value).second) stops.push_back(c.stop);
  }
  return stops;
}

// ---------------------------------------------------------------------------------------------------------
// Hit testing and gestures

namespace {

// Edge mode of a pointer within a bar's hit range: 1 near the start, 2 near the end, 0 on the body; none
// outside.
std::optional<int> bar_mode(double x, double xl, double xr) {
  if (x < xl - kBarMargin || x > xr + kBarMargin) return std::nullopt;
  if (std::abs(x - xl) <= kEdgeZone) return 1;
  if (std::abs(x - xr) <= kEdgeZone) return 2;
  return 0;
}

std::optional<TimelineHit> last_segment_hit(const std::vector<SegmentBar>& bars, TimelineHit::Target target,
                                            double x, double y, bool& over_edge) {
  std::optional<TimelineHit> hit;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto& bar = bars[i];
    if (y < bar.top || y > bar.bottom) continue;
    if (auto mode = bar_mode(x, bar.xl, bar.xr)) {
      hit = TimelineHit{target, i, *mode};
      if (*mode != 0) over_edge = true;
    }
  }
  return hit;
}

}  // namespace

TimelineHits timeline_hit_test(const TimelineLayout& layout, double x, double y) {
  TimelineHits hits;
  if (const auto* lane = layout.lane(LaneKind::Screen);
      lane && y >= lane->top + kBarInset && y <= lane->top + kLaneHeight - kBarInset) {
    for (const auto& bar : layout.clips) {
      if (auto mode = bar_mode(x, bar.xl, bar.xr)) {
        const auto target = *mode == 1   ? TimelineHit::Target::ClipStart
                            : *mode == 2 ? TimelineHit::Target::ClipEnd
                                         : TimelineHit::Target::ClipBody;
        hits.clip = TimelineHit{target, bar.index, *mode};
        if (*mode != 0) hits.over_edge = true;
      }
    }
  }
  hits.zoom = last_segment_hit(layout.zooms, TimelineHit::Target::Zoom, x, y, hits.over_edge);
  // Generic lanes: the last matching piece within the lane the pointer is in.
  hits.item = last_segment_hit(layout.items, TimelineHit::Target::Item, x, y, hits.over_edge);
  hits.layout = last_segment_hit(layout.layouts, TimelineHit::Target::Layout, x, y, hits.over_edge);
  for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
    const auto& bar = layout.tracks[i];
    if (x >= bar.xl && x <= bar.xr && y >= bar.top && y <= bar.bottom) {
      hits.track = TimelineHit{TimelineHit::Target::Track, i, 0};
    }
  }
  return hits;
}

void timeline_press(TimelineView& view, const TimelineLayout& layout, const Project& project, double x,
                    double y, Selection& selection) {
  const auto& r = layout.geometry.rect;
  if (x < r.min_x + kLabelColumn || x > r.max_x || y < r.min_y || y > r.max_y) return;
  if (y <= r.min_y + kRulerHeight) {
    view.drag = DragScrub{};
    return;
  }
  const TimelineHits hits = timeline_hit_test(layout, x, y);
  if (hits.clip && hits.clip->target != TimelineHit::Target::ClipBody &&
      hits.clip->index < project.clips.size()) {
    selection = Selection::clip(hits.clip->index);
    view.drag =
        DragTrimClip{hits.clip->target == TimelineHit::Target::ClipStart ? ClipEdge::Start : ClipEdge::End, x,
                     hits.clip->index, project.clips[hits.clip->index], project.clips};
    return;
  }
  if (hits.zoom) {
    const auto& bar = layout.zooms[hits.zoom->index];
    if (bar.item < project.zooms.size()) {
      selection = Selection::zoom(bar.id);
      view.drag = DragMoveZoom{hits.zoom->mode, x, bar.id, project.zooms[bar.item]};
      return;
    }
  }
  if (hits.item) {
    const auto& bar = layout.items[hits.item->index];
    double start = 0, end = 0;
    ItemLane lane = ItemLane::Speed;
    if (bar.lane == LaneKind::Speed && bar.item < project.speedups.size()) {
      selection = Selection::speed(bar.id);
      start = project.speedups[bar.item].start;
      end = project.speedups[bar.item].end;
    } else if (bar.lane == LaneKind::Masks && bar.item < project.masks.size()) {
      lane = ItemLane::Masks;
      selection = Selection::mask(bar.id);
      start = project.masks[bar.item].start;
      end = project.masks[bar.item].end;
    } else if (bar.lane == LaneKind::Subtitles && bar.item < project.captions.size()) {
      lane = ItemLane::Subtitles;
      selection = Selection::caption(bar.id);
      start = project.captions[bar.item].start;
      end = project.captions[bar.item].end;
    }
    view.drag = DragMoveItem{lane, hits.item->mode, x, bar.id, start, end};
    return;
  }
  if (hits.track) {
    const auto& bar = layout.tracks[hits.track->index];
    selection = Selection::audio_clip(bar.id);
    view.drag = DragMoveAudioClip{bar.sync, x, bar.id, bar.offset};
    return;
  }
  if (hits.layout) {
    const auto& bar = layout.layouts[hits.layout->index];
    if (bar.item < project.layouts.size()) {
      selection = Selection::layout(bar.id);
      view.drag = DragMoveLayout{hits.layout->mode, x, bar.id, project.layouts[bar.item]};
      return;
    }
  }
  selection = hits.clip ? Selection::clip(hits.clip->index) : Selection::none();
  view.drag = DragScrub{};
}

namespace {

// Room for a segment among the others of its list (all but the dragged one, found by id): from the latest
// end at or before its start to the earliest start at or after its end, within 0..duration.
template <class T>
std::pair<double, double> neighbour_limits(const std::vector<T>& list, std::uint64_t id, double s0, double e0,
                                           double duration) {
  double lo = 0.0;
  double hi = duration;
  for (const auto& other : list) {
    if (other.id == id) continue;
    if (other.end <= s0 + kJoinTolerance) lo = std::max(lo, other.end);
    if (other.start >= e0 - kJoinTolerance) hi = std::min(hi, other.start);
  }
  return {lo, hi};
}

template <class T>
T* find_by_id(std::vector<T>& list, std::uint64_t id) {
  for (auto& item : list) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

}  // namespace

TimelineResult timeline_drag_update(TimelineView& view, const TimelineLayout& layout, Project& project,
                                    const Recording& recording, double x) {
  const TimelineGeometry& g = layout.geometry;
  TimelineResult result;
  const double duration = recording.duration;
  auto rate_under = [&](double press_x) { return segment_rate_at(project, g.time_at(press_x)); };

  if (std::holds_alternative<DragScrub>(view.drag)) {
    result.seek = std::clamp(g.time_at(x), 0.0, g.duration);
    result.stop_playback = true;
  } else if (auto* trim = std::get_if<DragTrimClip>(&view.drag)) {
    if (project.clips != trim->clips_seen || trim->index >= project.clips.size()) {
      view.drag = DragIdle{};
      return result;
    }
    const Clip& c0 = trim->initial;
    Clip& clip = project.clips[trim->index];
    const double delta = (x - trim->press_x) / g.scale * static_cast<double>(c0.speed);
    if (trim->edge == ClipEdge::Start) {
      double lower = std::max(recording.screen_offset, 0.0);
      if (trim->index > 0 && project.clips[trim->index - 1].end <= c0.start + kJoinTolerance) {
        lower = project.clips[trim->index - 1].end;
      }
      clip.start = clamp_or_keep(c0.start + delta, lower, c0.end - kMinClipLength, c0.start);
    } else {
      double upper = duration;
      if (trim->index + 1 < project.clips.size() &&
          project.clips[trim->index + 1].start >= c0.end - kJoinTolerance) {
        upper = project.clips[trim->index + 1].start;
      }
      clip.end = clamp_or_keep(c0.end + delta, c0.start + kMinClipLength, upper, c0.end);
    }
    trim->clips_seen = project.clips;
  } else if (auto* zoom = std::get_if<DragMoveZoom>(&view.drag)) {
    if (auto* z = find_by_id(project.zooms, zoom->id)) {
      const double delta = rate_under(zoom->press_x) * (x - zoom->press_x) / g.scale;
      const auto [lo, hi] =
          neighbour_limits(project.zooms, zoom->id, zoom->initial.start, zoom->initial.end, duration);
      drag_segment_bounds(zoom->mode, zoom->initial.start, zoom->initial.end, delta, lo, hi, z->start,
                          z->end);
      z->auto_ = false;
    }
  } else if (auto* layout_drag = std::get_if<DragMoveLayout>(&view.drag)) {
    if (auto* s = find_by_id(project.layouts, layout_drag->id)) {
      const double delta = rate_under(layout_drag->press_x) * (x - layout_drag->press_x) / g.scale;
      const auto [lo, hi] = neighbour_limits(project.layouts, layout_drag->id, layout_drag->initial.start,
                                             layout_drag->initial.end, duration);
      drag_segment_bounds(layout_drag->mode, layout_drag->initial.start, layout_drag->initial.end, delta, lo,
                          hi, s->start, s->end);
    }
  } else if (auto* item = std::get_if<DragMoveItem>(&view.drag)) {
    const double delta = rate_under(item->press_x) * (x - item->press_x) / g.scale;
    auto apply = [&](auto& list, bool neighbours) {
      auto* it = find_by_id(list, item->id);
      if (!it) return it;
      auto [lo, hi] = neighbours ? neighbour_limits(list, item->id, item->start, item->end, duration)
                                 : std::pair{0.0, duration};
      drag_segment_bounds(item->mode, item->start, item->end, delta, lo, hi, it->start, it->end);
      return it;
    };
    if (item->lane == ItemLane::Speed) {
      if (auto* s = apply(project.speedups, true)) s->auto_ = false;
    } else if (item->lane == ItemLane::Masks) {
      apply(project.masks, false);
    } else {
      apply(project.captions, true);
    }
  } else if (auto* track = std::get_if<DragMoveAudioClip>(&view.drag)) {
    if (auto* clip = find_by_id(project.extra_audio, track->id)) {
      const double rate = track->sync ? rate_under(track->press_x) : 1.0;
      const double limit = track->sync ? duration : g.duration;
      clip->offset = clamp_or_keep(track->offset + rate * (x - track->press_x) / g.scale,
                                   -std::max(clip->duration - 0.5, 0.0), limit - 0.2, track->offset);
    }
  }
  return result;
}

void timeline_drag_end(TimelineView& view, bool released, bool button_down) {
  if (released || !button_down) view.drag = DragIdle{};
}

TimelineCursor timeline_cursor(const TimelineView& view, bool over_edge) {
  if (std::holds_alternative<DragMoveAudioClip>(view.drag)) return TimelineCursor::Grabbing;
  bool edge_drag = std::holds_alternative<DragTrimClip>(view.drag);
  if (const auto* z = std::get_if<DragMoveZoom>(&view.drag)) edge_drag = z->mode != 0;
  if (const auto* l = std::get_if<DragMoveLayout>(&view.drag)) edge_drag = l->mode != 0;
  if (const auto* i = std::get_if<DragMoveItem>(&view.drag)) edge_drag = i->mode != 0;
  return over_edge || edge_drag ? TimelineCursor::ResizeHorizontal : TimelineCursor::Default;
}

}  // namespace vorlami
