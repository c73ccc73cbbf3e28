#pragma once
// Automatic edits made from the recorded input: a zoom segment wherever the user clicked several times close
// together, and a speed segment over every long passage of typing. Both take new item ids from
// `Project::next_id` (the only member they change) and return the new segments in time order; the caller
// decides where they go.

#include <vector>

#include "project/model.hpp"

namespace vorlami {

// Automatic zooms on clusters of left clicks inside the kept clips: level `zoom.default_level`, `auto_` set,
// `follow` clear, focus on the mean click position (fractions of the visible frame).
std::vector<ZoomSegment> cluster_clicks(const Recording& recording, const Events& events, Project& project);

// Automatic speed-ups over bursts of typing (at least 8 keys, each within 1.3 s of the previous) that overlap
// a kept clip: speed `typing.speed`, `auto_` set.
std::vector<SpeedSegment> detect_typing_bursts(const Recording& recording, const Events& events,
                                               Project& project);

}  // namespace vorlami
