#pragma once
// The editor's live preview on the GPU: the frame at the playhead composited by the same calls, in the same
// order and with the same inputs as the export, so the preview shows what the export will write.
//
// Everything here runs on the GUI thread with the window's GL context current (tests use a headless one).
// The GL objects are made in that context and must be dropped while it is current.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/compositor.hpp"
#include "render/overlay.hpp"
#include "ui/editor/editor_state.hpp"

namespace vorlami {

struct PreviewGpu {
  std::optional<Compositor> compositor;
  // Making the compositor failed once: the preview shows its notice instead, and the shader is not built
  // again on every frame.
  bool compositor_failed = false;
  // The compositor has its editor's video slot sizes and cursor pictures (or their worker is on its way).
  bool fitted = false;
  bool cursor_pictures = false;               // the cursor slot holds the cursor pictures
  std::optional<RenderTarget> render_target;  // the finished picture, top row first
  OverlayCache overlay_cache;
  std::string chrome_key;
  CompositorUniforms last_uniforms{};
  // What the picture in render_target was composited from; a frame with the same inputs keeps it, so that
  // only a new video frame, a moving playhead or an edit costs a compositor pass.
  struct Drawn {
    CompositorUniforms uniforms{};
    std::optional<std::string> background_key;
    std::optional<std::string> overlay_key;
    std::string chrome_key;
    std::string caption_key;
    std::string keys_key;
  };
  std::optional<Drawn> drawn;
  std::uint64_t passes = 0;  // compositor passes drawn so far
};

// The take a compositor made ahead is prepared for: its recording and project (whose look is drawn), the
// size of its screen video's preview frames, and the size its preview is drawn at.
struct PreviewForecast {
  Recording recording;
  Project project;
  VideoSize screen_frames{18, 10};
  std::array<std::uint32_t, 2> target{320, 180};
};

// A 1920 x 1080 take with the default look, drawn at 320 x 180, its screen slot at `screen_frames`.
PreviewForecast plain_preview_forecast(VideoSize screen_frames = {18, 10});

// A compositor made before any project is open, for the next editor to take as its own (EditorState::gpu):
// its programs are built and the forecast take's look drawn at its preview size, once plain and once with
// every layer, with slots of the sizes the editor's pictures will have and the cursor pictures in their slot.
// That is what a software GL spends tenths of a second on (when its shader cache does not have them), so the
// editor's first frames do not. An editor whose frames, preview size and look are the forecast ones keeps
// the screen slot, the render target and the background drawn into the compositor's cache; it makes what
// differs anew (likely_preview in preview_panel.hpp forecasts a take of the primary display). Needs the
// window's context.
Result<std::shared_ptr<PreviewGpu>> prepare_preview_gpu(const PreviewForecast& forecast);

// Whether a compositor made ahead was drawn for the forecast's frame and preview sizes.
bool preview_drawn_for(const PreviewGpu& gpu, const PreviewForecast& forecast);

// Draws the forecast take into a compositor made ahead, as prepare_preview_gpu does after making it: for a
// forecast that changed (another source chosen on Home, another monitor), without building its programs
// again.
Result<void> draw_preview_forecast(PreviewGpu& gpu, const PreviewForecast& forecast);

// The preview's render size for a picture of width x height points at `pixels_per_point`: at most 1920 on
// the longer side, each side at least 16 and even.
std::array<std::uint32_t, 2> preview_render_size(float width, float height, float pixels_per_point);

// The state's compositor, made now unless it has one or making one failed before (that failure is logged
// once and not tried again): whether it has one.
bool ensure_preview_compositor(EditorState& state);

// Composites the frame at the playhead into the state's render target at width x height pixels (made or
// remade when the size differs): seeks the screen and camera decoders, uploads new frames, builds the
// frame's uniforms, redraws the window frame and the text overlays, and draws the pass, unless nothing the
// picture is made from changed since the last pass (same uniforms, no new video frame, same pictures and
// texts), when the target keeps its picture. Returns whether the target holds the picture: false without a
// compositor (its failure is logged once and not tried again).
bool render_preview_frame(EditorState& state, std::uint32_t width, std::uint32_t height);

}  // namespace vorlami
