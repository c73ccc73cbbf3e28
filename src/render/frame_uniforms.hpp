#pragma once
// Frame uniforms: a project at one moment of its recording turned into the numbers the compositor shader
// needs. Pure computation, no GPU work, never fails. The preview and the export call it once per drawn frame
// with the same inputs, so both show the same picture; draw_overlay_bitmaps then fills keysrect, caprect and
// txtp.

#include <array>
#include <cstdint>

#include "motion/motion_plan.hpp"
#include "project/model.hpp"
#include "render/compositor.hpp"

namespace vorlami {

// What the caller hands over for one frame; the references are only read.
struct FrameInputs {
  std::array<std::uint32_t, 2> camera_size{
      0, 0};  // width, height of the camera frame in slot_camera; 0, 0: none
  const Recording& recording;
  const Project& project;
  const MotionPlan& plan;
  float background_aspect = 0.0f;  // width / height of the picture in slot_background; 0 when none is loaded
  float logo_aspect = 1.0f;        // width / height of the picture in slot_logo; 1 when none is loaded
  bool logo_loaded = false;
  // Draw without zoom and without view motion blur. The export passes false; the editor sets it while a zoom
  // segment or a hidden area is selected and playback is stopped.
  bool unzoomed = false;
};

// The geometry of one camera layout, in output px unless said otherwise.
struct LayoutFrame {
  std::array<float, 4> window{};   // x, y, w, h: the screen picture plus the frame bar
  std::array<float, 4> content{};  // x, y, w, h: the screen picture, below the bar
  std::array<float, 4> camera{};   // x, y, w, h
  float screen_opacity = 0.0f;
  float camera_opacity = 0.0f;
  float camera_radius = 0.0f;
  float camera_shadow = 0.0f;
  float zoom_share = 0.0f;  // 0..1: how much of the motion plan's zoom applies
  friend bool operator==(const LayoutFrame&, const LayoutFrame&) = default;
};

// Layout changes ease out over this many seconds, at the start and at the end of a layout segment.
inline constexpr double layout_transition_seconds = 0.45;

// The uniforms of the frame at recording time t (seconds) for an output of width x height px. Every member
// not set here is zero.
CompositorUniforms frame_uniforms(const FrameInputs& inputs, std::uint32_t width, std::uint32_t height,
                                  double t);

// The geometry of `layout` for these inputs, output size and time (the camera bubble's side and visibility
// come from the motion plan at t). Without a camera frame every layout is drawn as ScreenOnly.
LayoutFrame layout_frame(CameraLayout layout, const FrameInputs& inputs, std::uint32_t width,
                         std::uint32_t height, double t);

}  // namespace vorlami
