#pragma once
// The editor's preview panel: the composited frame at the playhead fitted to the output's aspect, the
// on-canvas editing of the selected zoom (its box, corners and level) and of the selected hidden area (its
// rectangle, corners and mode), and the transport bar below (output size, frame steps, play and pause, time,
// preview mute). The geometry and the gestures' arithmetic are pure functions, tested without a window.

#include <array>
#include <cstdint>
#include <string>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/editor/preview_gpu.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// Width / height of the output picture: 16/9, 9/16, 1, 4/5.
float output_aspect(Aspect aspect);

// The largest rectangle of aspect `a` centred in the area.
UiRect fit_picture(UiRect area, float a);

// The picture area inside the panel: 36 points in from the sides, 26 below the top, 52 above the bottom.
UiRect picture_area(UiRect panel);

// How much larger the zoom window shows than its level in an output narrower than the recording: the square
// root of the source aspect over the output aspect, within 1..2.4, when the output is under 0.85 of it.
float zoom_fill_factor(float source_aspect, float output_aspect);

// Width / height of the recorded area (the crop, else the capture), each side at least 2.
float source_aspect(const Recording& recording);

// Where the recorded frame lies in the output frame (fractions): o + k x source fraction, k at least 0.0001.
struct FrameMapping {
  std::array<float, 2> o{0, 0};
  std::array<float, 2> k{1, 1};
};
FrameMapping frame_mapping(const std::array<float, 4>& content_rect);

// The zoom box in output fractions: its centre and half side.
struct ZoomBox {
  std::array<float, 2> centre{0.5f, 0.5f};
  float half = 0.5f;
};
ZoomBox zoom_box(const ZoomSegment& zoom, float fill, const FrameMapping& map);

// The level a corner drag at output fraction q gives around `centre`.
float zoom_level_from_corner(std::array<float, 2> q, std::array<float, 2> centre, float fill);

// The zoom focus (source fractions) for an output fraction, each component within 0..1.
std::array<float, 2> focus_from_output(std::array<float, 2> out, const FrameMapping& map);

// The rectangle a hidden-area drag gives: mode 0 moves (staying inside the frame, never shrinking), 1-4 drag
// the top-left, top-right, bottom-left or bottom-right corner, 5 draws a new one from p to q; corners may
// cross and each side stays at least 0.01. `p` and `q` are the press and the pointer in source fractions.
std::array<float, 4> mask_drag_rect(std::uint8_t mode, const std::array<float, 4>& at_press,
                                    std::array<float, 2> p, std::array<float, 2> q);

// The drag mode a press at `p` (points) starts on a mask drawn at `min`..`max`: the first corner within 12
// points (top-left 1, top-right 2, bottom-left 3, bottom-right 4), 0 inside, else 5.
std::uint8_t mask_press_mode(ImVec2 p, ImVec2 min, ImVec2 max);

// "01:07.50": whole minutes, then seconds with two decimals.
std::string transport_time(double seconds);

// "1920 × 1080 · 60 fps" / "... ips".
std::string output_size_text(const Project& project);

// Draws the panel in `min`..`max` and handles its pointer input.
void editor_preview_panel(Gui& gui, EditorState& state, EditorFrame& frame, ImVec2 min, ImVec2 max);

// The preview picture's rectangle in a panel: the output's aspect fitted in the picture area, on whole pixels
// at `pixels_per_point` so that the rendered picture lands texel on pixel, unfiltered.
UiRect preview_picture_rect(UiRect panel, Aspect aspect, float pixels_per_point);

// The tracks a take will have besides its screen video: they decide the timeline's lanes, hence the
// preview's height.
struct TakeSources {
  bool mic = false;
  bool system = false;
  bool camera = false;
};

// The take the next editor most likely opens, for a compositor made ahead: a take of the whole primary
// display (its preview frames `screen_frames`) with `sources` and the last look of `config`, as a new take
// starts, in an editor window of `window_points` at `pixels_per_point`.
PreviewForecast likely_preview(const Config& config, TakeSources sources, VideoSize screen_frames,
                               ImVec2 window_points, float pixels_per_point);

// The size of the preview's frames of a take of the whole primary display, the most common take (what a
// compositor made ahead sizes its screen slot for); 18 x 10 when GLFW knows no display. On the GUI thread.
VideoSize likely_screen_frames();

}  // namespace vorlami
