#pragma once
// The time model: a project keeps the recording whole and describes the edit as clips and speed-ups. Source
// time is the recording's own clock; output time is the edited video's, from 0 to `edited_duration`. Every
// operation here is a pure function of the project, so any thread may use them on its own copy. The
// functions taking a `Project` rebuild the segment list on each call; callers that query one edit many times
// (the timeline, the subtitle writer) build an `EditTimeline` once per edit and query that instead.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/model.hpp"

namespace vorlami {

// One piece of the edited video, played at one constant rate.
struct EditSegment {
  std::size_t clip = 0;  // index in Project::clips
  double start = 0.0;    // source seconds
  double end = 0.0;      // source seconds
  double rate = 1.0;     // source seconds per output second
  friend bool operator==(const EditSegment&, const EditSegment&) = default;
};

// Output seconds that a segment lasts: max(end - start, 0) / max(rate, 0.05).
double segment_output_length(const EditSegment& segment);

// The segments in output order: clip by clip as listed, each clip's pieces by ascending source time.
// Every clip gives at least one segment. Speed-ups whose factor is 1 within 0.01, whose start is not before
// their end, or whose factor is not a finite positive number are ignored.
std::vector<EditSegment> edit_segments(const Project& project);

// Length of the edited video in output seconds; 0 without clips.
double edited_duration(const Project& project);

// The segment shown at an output time and the source time it shows there.
struct SourcePosition {
  EditSegment segment;
  double source = 0.0;
};

// Maps an output time to the source: a time before 0 gives the first segment's start, a time on a boundary
// the start of the following segment, a time at or past the end the end of the last one. Nothing when the
// project has no segment.
std::optional<SourcePosition> output_to_source(const Project& project, double output_time);

// The output intervals (start, end) in which the source interval [a, b] is shown, in output order. Pieces
// continuous in both times are joined; the same source shown twice, or split by a cut, gives several.
std::vector<std::pair<double, double>> map_source_range(const Project& project, double a, double b);

// The segment list of one edit with the output time at which each segment starts, for many queries: mapping
// an output time is a binary search.
struct EditTimeline {
  std::vector<EditSegment> segments;
  std::vector<double> output_starts;  // one per segment, then the edited length
};

EditTimeline edit_timeline(const Project& project);
double edited_duration(const EditTimeline& timeline);
std::optional<SourcePosition> output_to_source(const EditTimeline& timeline, double output_time);
std::vector<std::pair<double, double>> map_source_range(const EditTimeline& timeline, double a, double b);

// Splits the clip under an output time at the source time it shows; each part must keep at least 0.1 s of
// source time. True when it split. Nothing but `clips` changes.
bool split_clip_at(Project& project, double output_time);

// Bounds the drag of a timeline segment. mode 0 moves it (keeping its length, inside [lo, hi], pinned to lo
// when longer than the room), 1 drags its start edge, any other value its end edge; an edge drag keeps at
// least 0.4 s and leaves the edge where the drag began when the limits leave no such room.
// s0, e0: start and end when the drag began; distance: source seconds.
void drag_segment_bounds(int mode, double s0, double e0, double distance, double lo, double hi, double& start,
                         double& end);

// A factor or level for the interface: two decimals, trailing zeros and point removed, decimal comma in
// French (1.5 gives "1.5" or "1,5", 2.0 gives "2").
std::string format_f32_trimmed(float value);

}  // namespace vorlami
