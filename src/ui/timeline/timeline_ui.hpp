#pragma once
// The timeline's drawing and pointer handling for one frame: lanes, ruler, bars, waveforms, filmstrip and
// playhead painted from the layout of timeline.hpp, the pointer's zoom, scroll, press and drag applied to the
// view, the project and the selection.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/gui.hpp"
#include "ui/timeline/timeline.hpp"

namespace vorlami {

struct TimelineDrawInput {
  std::vector<float> const* levels = nullptr;              // recorded sound, 50 per source second
  std::vector<std::pair<double, ImTextureID>> thumbnails;  // (source time, texture), ascending time
  double playhead = 0;                                     // edited seconds
  bool playing = false;
  Project* project = nullptr;
  const EditTimeline* edit = nullptr;  // the project's edit when the caller keeps it; built here otherwise
  const Recording* recording = nullptr;
  const std::map<std::uint64_t, std::vector<float>>* track_peaks = nullptr;
  Selection* selection = nullptr;
  bool has_camera = false;
  bool has_audio = false;
  Shortcut zoom_shortcut = Shortcuts{}.zoom;  // the "Add a zoom" key, which the empty zoom lane names
};

// The empty zoom lane's hint, naming the key bound to "Add a zoom".
std::string no_zooms_hint(const Shortcut& zoom);

// Wheel steps become points of scroll at this rate (GLFW reports steps).
inline constexpr float kWheelPoints = 40.0f;

// Draws the timeline in `min`..`max` inside the current ImGui window and handles its pointer input.
TimelineResult timeline_ui(Gui& gui, ImVec2 min, ImVec2 max, TimelineView& view, TimelineDrawInput& input);

// The thumbnail drawn for a source time: the last one at or before it, the first one when none is.
std::size_t thumbnail_for(const std::vector<std::pair<double, ImTextureID>>& thumbnails, double source);

}  // namespace vorlami
