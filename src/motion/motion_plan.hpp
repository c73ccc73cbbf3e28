#pragma once
// The motion plan: everything that moves in the final video (the smoothed cursor with its kind and opacity,
// the zoom and centre of the view, the camera bubble's side and the camera's visibility), decided once per
// project as curves sampled 120 times per second of recording time. The preview and the export read the same
// plan, so both show the same motion; reading a frame's values is a constant-time lookup.
//
// A plan is a plain value with no references into the project: build it whole, read it many times, replace it
// whole when its inputs change.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "project/model.hpp"

namespace vorlami {

// Steps per second of recording time; step k lies at k / 120 s.
inline constexpr double kMotionStepsPerSecond = 120.0;

// Zoom and centre of the view at one step. The centre is in fractions of the visible frame.
struct ViewSample {
  float zoom = 1.0f;  // at least 1
  float cx = 0.5f;    // 0..1
  float cy = 0.5f;    // 0..1
  friend bool operator==(const ViewSample&, const ViewSample&) = default;
};

struct MotionPlan {
  // Per step, n entries each: the cursor in fractions of the visible frame (may lie outside 0..1), its shape
  // and its opacity (0..1), and the view.
  std::vector<std::array<float, 2>> cursor_pos;
  std::vector<CursorKind> cursor_kind;
  std::vector<float> cursor_alpha;
  std::vector<ViewSample> view;
  // Left clicks only, mapped into the crop like the cursor, sorted by time (stable).
  std::vector<Click> clicks;
  // Every key press, sorted by time (stable).
  std::vector<KeyPress> keys;
  // Per step, n entries or none: the bubble's place between its home corner (0) and the horizontally opposite
  // corner (1); empty when the bubble never needs to avoid the cursor.
  std::vector<float> camera_side;
  // Per step, n entries or none: the camera's visibility (1 shown, 0 hidden); empty when it never hides.
  std::vector<float> camera_shown;
  friend bool operator==(const MotionPlan&, const MotionPlan&) = default;
};

struct SampledCursor {
  float x = 0.5f;
  float y = 0.5f;
  CursorKind kind = CursorKind::Arrow;
  float alpha = 0.0f;
  friend bool operator==(const SampledCursor&, const SampledCursor&) = default;
};

// The recorded cursor at a time, before smoothing: linear between samples, shape and visibility of the sample
// at or before the time, position mapped into the recording's crop.
struct RawCursor {
  float x = 0.5f;
  float y = 0.5f;
  CursorKind kind = CursorKind::Arrow;
  bool visible = false;
  friend bool operator==(const RawCursor&, const RawCursor&) = default;
};

// Number of steps of a recording: ceil(max(duration, 0.1) x 120) + 2 (14 for an empty recording); the
// duration is held to kMaxSourceSeconds (project/model.hpp) first. Callers bound the recording by its media
// (bound_to_media) before building a plan from a document.
std::size_t motion_step_count(double duration);

// Builds the plan; never fails. `mic_levels` is the microphone level envelope (50 levels per second of
// recording time, level i at i / 50 s), absent when there is no microphone take or it is not computed yet.
// Reads only the recording's size, crop, duration and camera presence, the cursor, clicks and keys, and the
// project's zooms, layouts, aspect, zoom speed, cursor smoothing and idle hiding, and camera style.
MotionPlan build_motion_plan(const Recording& recording, const Events& events, const Project& project,
                             std::optional<std::span<const float>> mic_levels = std::nullopt);

// The recorded cursor at time t; samples in stored (ascending) time order.
RawCursor cursor_at(std::span<const CursorSample> samples, const Recording& recording, double t);

// Sampling at recording time t (a NaN time counts as 0, past the end the last entry holds): linear between
// the two steps around t, the cursor's kind from the step at or before t.
//
// The cursor; with an empty plan (0.5, 0.5), Arrow, opacity 0.
SampledCursor sample_cursor_track(const MotionPlan& plan, double t);
// The view; (1, 0.5, 0.5) when the plan has no view.
ViewSample sample_view(const MotionPlan& plan, double t);
// The bubble's side, 0 (home) when the list is empty.
float sample_camera_side(const MotionPlan& plan, double t);
// The camera's visibility, 1 (shown) when the list is empty.
float sample_camera_shown(const MotionPlan& plan, double t);
// Any per-step list of floats; `fallback` when it is empty.
float sample_step_list(std::span<const float> values, double t, float fallback);

}  // namespace vorlami
