#include "ui/editor/preview_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "render/cursor.hpp"
#include "render/frame_uniforms.hpp"
#include "ui/editor/editor_frame.hpp"
#include "util/even_side.hpp"
#include "util/log.hpp"

namespace vorlami {

namespace {

constexpr Logger kLog{"editor"};

// The frame a decoder shows now: the current one, else the next one when only that one exists.
const DecodedFrame* shown_frame(const PreviewDecoder& decoder) {
  if (decoder.current) return &*decoder.current;
  if (decoder.next) return &*decoder.next;
  return nullptr;
}

// Whether the slot's texture was written (a failed upload may have left it changed too). A stand-in picture
// of the scrub strip is smaller than the decoder's frames: the compositor samples the slot whatever its size.
bool upload_shown(Compositor& compositor, std::size_t slot, const PreviewDecoder& decoder) {
  const auto picture = preview_picture(decoder);
  if (!picture) return false;
  if (auto r = upload_source_texture(compositor, slot, picture->size.width, picture->size.height,
                                     picture->frame->rgba);
      !r) {
    kLog.warn("preview upload to slot {} failed: {}", slot, r.error().message());
  }
  return true;
}

bool same_uniforms(const CompositorUniforms& a, const CompositorUniforms& b) {
  return std::memcmp(&a, &b, sizeof(CompositorUniforms)) == 0;
}

// The cursor pictures drawn at opening, once their worker has handed them over (or ended without them);
// none while they are on their way.
std::optional<CursorAtlas> arrived_cursor_atlas(EditorState& state) {
  auto atlas = state.cursor_atlas_results.try_recv();
  if (!atlas && atlas.error() == ChannelStatus::Empty) return std::nullopt;
  state.cursor_atlas_results = {};
  // A worker that ended without its pictures leaves them to be drawn here.
  return atlas ? std::move(*atlas) : cursor_atlas();
}

// The video slots take the size of their decoders' frames before the first pass. A software GL compiles its
// sampling code for the textures a pass reads (a 1 x 1 placeholder does not give the code a video frame
// needs) and makes new storage when a size changes: sized now, the passes drawn while the first picture is
// decoded prepare the one that shows it, and that picture is a plain copy into the slot.
void size_video_slots(Compositor& compositor, const EditorState& state) {
  auto size_slot = [&](std::size_t slot, const std::optional<PreviewDecoder>& decoder) {
    if (!decoder) return;
    const VideoSize size = decoder->size;
    if (compositor.slots[slot].width == size.width && compositor.slots[slot].height == size.height) return;
    auto made = create_source_texture(size.width, size.height);
    if (!made) {
      kLog.warn("preview slot {} at {}x{}: {}", slot, size.width, size.height, made.error().message());
      return;
    }
    compositor.slots[slot] = std::move(*made);
  };
  size_slot(slot_screen, state.decoder);
  size_slot(slot_camera, state.camera_decoder);
}

void upload_cursor_pictures(Compositor& compositor, const CursorAtlas& atlas) {
  if (auto r = upload_source_texture(compositor, slot_cursor, atlas.width, atlas.height, atlas.rgba); !r) {
    kLog.warn("cursor pictures: {}", r.error().message());
  }
}

// The cursor slot while its pictures are on their way: transparent, at their size. A software GL builds its
// sampling code for a texture's size class, so the pictures' coming is then a plain copy, not a rebuild of
// every program reading the slot.
void clear_cursor_slot(Compositor& compositor) {
  CursorAtlas clear;
  clear.rgba.assign(std::size_t{clear.width} * clear.height * 4, 0);
  upload_cursor_pictures(compositor, clear);
}

// The compositor, made on first use (unless one was prepared) without waiting for the cursor pictures: the
// first picture shows at once and the cursor joins it when its pictures come.
Compositor* preview_compositor(EditorState& state, PreviewGpu& gpu) {
  if (!gpu.compositor && !gpu.compositor_failed) {
    auto made = create_compositor(ImageRef{});
    if (!made) {
      gpu.compositor_failed = true;
      kLog.warn("no GPU preview: {}", made.error().message());
    } else {
      gpu.compositor = std::move(*made);
    }
  }
  if (!gpu.compositor) return nullptr;
  if (!std::exchange(gpu.fitted, true)) {
    size_video_slots(*gpu.compositor, state);
    if (gpu.cursor_pictures) {
      state.cursor_atlas_results = {};  // a compositor made ahead has them already
    } else if (state.cursor_atlas_results) {
      clear_cursor_slot(*gpu.compositor);
    } else {  // drawn already, or no worker draws them
      upload_cursor_pictures(*gpu.compositor, cursor_atlas());
      gpu.cursor_pictures = true;
    }
  }
  if (state.cursor_atlas_results) {
    if (auto atlas = arrived_cursor_atlas(state)) {
      upload_cursor_pictures(*gpu.compositor, *atlas);
      gpu.cursor_pictures = true;
      gpu.drawn.reset();  // drawn again, with the cursor
    }
  }
  return &*gpu.compositor;
}

}  // namespace

PreviewForecast plain_preview_forecast(VideoSize screen_frames) {
  PreviewForecast f;
  f.recording.capture_w = 1920;
  f.recording.capture_h = 1080;
  f.recording.duration = 1;
  f.project = project_from_recording("", f.recording);
  f.screen_frames = screen_frames;
  return f;
}

Result<std::shared_ptr<PreviewGpu>> prepare_preview_gpu(const PreviewForecast& forecast) {
  auto made = create_compositor(ImageRef{});
  if (!made) return std::unexpected(made.error());
  auto gpu = std::make_shared<PreviewGpu>();
  gpu->compositor = std::move(*made);
  Compositor& compositor = *gpu->compositor;
  // The camera's frames are seldom powers of two either (see draw_preview_forecast).
  auto camera = create_source_texture(18, 10);
  if (!camera) return std::unexpected(camera.error());
  compositor.slots[slot_camera] = std::move(*camera);
  // The cursor pictures are drawn once per process; this is the first use when no editor was open yet.
  upload_cursor_pictures(compositor, cursor_atlas());
  gpu->cursor_pictures = true;
  if (auto drawn = draw_preview_forecast(*gpu, forecast); !drawn) return std::unexpected(drawn.error());
  return gpu;
}

bool preview_drawn_for(const PreviewGpu& gpu, const PreviewForecast& forecast) {
  if (!gpu.compositor || !gpu.render_target) return false;
  const SourceSlot& screen = gpu.compositor->slots[slot_screen];
  return gpu.render_target->width == forecast.target[0] && gpu.render_target->height == forecast.target[1] &&
         screen.width == forecast.screen_frames.width && screen.height == forecast.screen_frames.height;
}

Result<void> draw_preview_forecast(PreviewGpu& gpu, const PreviewForecast& forecast) {
  if (!gpu.compositor) return make_error("no compositor to draw the forecast take with");
  Compositor& compositor = *gpu.compositor;
  // Video frames' sides are seldom powers of two, and a software GL builds its sampling code for that. The
  // screen slot's storage, made for a take's frames, costs a software GL a few milliseconds: here rather than
  // in the editor's first frame.
  const VideoSize frames = forecast.screen_frames;
  if (compositor.slots[slot_screen].width != frames.width ||
      compositor.slots[slot_screen].height != frames.height) {
    auto texture = create_source_texture(frames.width, frames.height);
    if (!texture) return std::unexpected(texture.error());
    compositor.slots[slot_screen] = std::move(*texture);
  }
  const Recording& recording = forecast.recording;
  const Project& project = forecast.project;
  const MotionPlan plan;
  const FrameInputs inputs{.recording = recording, .project = project, .plan = plan};
  // At the size the editor will draw its preview at, the target and the background drawn into the
  // compositor's cache (with the window's shadow, costly on a software GL) are what its first frame uses.
  auto target = create_render_target(forecast.target[0], forecast.target[1]);
  if (!target) return std::unexpected(target.error());
  CompositorUniforms uniforms = frame_uniforms(inputs, target->width, target->height, 0.0);
  // The slots drawn here are drawn again by the editor: its keys start empty.
  std::string chrome_key;
  OverlayCache overlays;
  update_window_chrome(chrome_key, compositor, project.style, uniforms);
  draw_overlay_bitmaps(overlays, compositor, inputs, uniforms, 0.0);
  if (auto r = encode_compositor_pass(compositor, *target, uniforms); !r) return std::unexpected(r.error());
  // Once more with every layer a take may show (the click ripple, cursor, camera, logo, subtitle and keys),
  // each in a corner of its own, which builds the layers' programs too.
  uniforms.ripple = {0.2f, 0.2f, 20.0f, 1.0f};
  uniforms.vprev[3] = 0.0f;
  uniforms.cursor = {0.5f, 0.5f, 48.0f, 1.0f};
  uniforms.catlas = {0.0f, 0.0f, 1.0f / 12.0f, 1.0f};
  uniforms.camrect = {0.7f, 0.6f, 0.2f, 0.3f};
  uniforms.camp = {12.0f, 1.0f, 0.0f, 0.0f};
  uniforms.camcrop = {0.0f, 0.0f, 1.0f, 1.0f};
  uniforms.ovrect = {0.05f, 0.05f, 0.1f, 0.1f};
  uniforms.ovp = {1.0f, 0.0f, 0.0f, 0.0f};
  uniforms.keysrect = {0.4f, 0.75f, 0.2f, 0.05f};
  uniforms.caprect = {0.2f, 0.85f, 0.6f, 0.08f};
  uniforms.txtp = {1.0f, 1.0f, 0.0f, 0.0f};
  if (auto r = encode_compositor_pass(compositor, *target, uniforms); !r) return std::unexpected(r.error());
  gpu.render_target = std::move(*target);
  gpu.drawn.reset();
  return {};
}

std::array<std::uint32_t, 2> preview_render_size(float width, float height, float pixels_per_point) {
  // std::round rounds half away from zero; negative or NaN sizes end at the 16-pixel floor.
  double wp = std::max(static_cast<double>(std::round(width * pixels_per_point)), 0.0);
  double hp = std::max(static_cast<double>(std::round(height * pixels_per_point)), 0.0);
  if (std::isnan(wp)) wp = 0;
  if (std::isnan(hp)) hp = 0;
  const double s = 1920.0 / std::max({wp, hp, 1.0});
  if (s < 1) {
    wp = std::trunc(wp * s);
    hp = std::trunc(hp * s);
  }
  return {even_side_from(static_cast<float>(wp), 16), even_side_from(static_cast<float>(hp), 16)};
}

bool ensure_preview_compositor(EditorState& state) {
  if (!state.gpu) state.gpu = std::make_shared<PreviewGpu>();
  return preview_compositor(state, *state.gpu) != nullptr;
}

bool render_preview_frame(EditorState& state, std::uint32_t width, std::uint32_t height) {
  if (!ensure_preview_compositor(state)) return false;
  PreviewGpu& gpu = *state.gpu;
  Compositor* compositor = &*gpu.compositor;

  if (!gpu.render_target || gpu.render_target->width != std::max(width, 2u) ||
      gpu.render_target->height != std::max(height, 2u)) {
    if (gpu.render_target && gpu.passes == 0) {
      kLog.debug("preview drawn at {}x{}, not at the {}x{} made ahead", width, height,
                 gpu.render_target->width, gpu.render_target->height);
    }
    auto target = create_render_target(width, height);
    if (!target) {
      kLog.warn("preview target {}x{} failed: {}", width, height, target.error().message());
      gpu.render_target.reset();
      return false;
    }
    gpu.render_target = std::move(*target);
    gpu.drawn.reset();
  }

  const Project& project = state.project.project;
  const Recording& recording = state.project.recording;
  double ts = 0.0;
  double rate = 1.0;
  if (auto at = output_to_source(editor_edit(state), state.playhead)) {
    ts = at->source;
    rate = at->segment.rate;
  }

  bool uploaded = false;
  if (state.decoder && player_seek(*state.decoder, ts - recording.screen_offset, state.playing, rate)) {
    uploaded = upload_shown(*compositor, slot_screen, *state.decoder) || uploaded;
  }
  std::array<std::uint32_t, 2> camera_size{0, 0};
  if (state.camera_decoder && recording.camera) {
    if (player_seek(*state.camera_decoder, ts - recording.camera->offset, state.playing, rate)) {
      uploaded = upload_shown(*compositor, slot_camera, *state.camera_decoder) || uploaded;
    }
    if (shown_frame(*state.camera_decoder) || state.camera_decoder->held) {
      camera_size = {state.camera_decoder->size.width, state.camera_decoder->size.height};
    }
  }

  const bool editing =
      (state.selection.kind == SelectionKind::Zoom || state.selection.kind == SelectionKind::Mask) &&
      !state.playing;
  const FrameInputs inputs{.camera_size = camera_size,
                           .recording = recording,
                           .project = project,
                           .plan = state.motion_plan,
                           .background_aspect = state.background_key ? state.background_aspect : 0.0f,
                           .logo_aspect = state.overlay_key ? state.overlay_aspect : 1.0f,
                           .logo_loaded = state.overlay_key.has_value(),
                           .unzoomed = editing};
  CompositorUniforms uniforms =
      frame_uniforms(inputs, gpu.render_target->width, gpu.render_target->height, ts);
  update_window_chrome(gpu.chrome_key, *compositor, project.style, uniforms);
  draw_overlay_bitmaps(gpu.overlay_cache, *compositor, inputs, uniforms, ts);
  gpu.last_uniforms = uniforms;
  PreviewGpu::Drawn inputs_now{uniforms,       state.background_key,          state.overlay_key,
                               gpu.chrome_key, gpu.overlay_cache.caption_key, gpu.overlay_cache.keys_key};
  const bool unchanged =
      !uploaded && gpu.drawn && same_uniforms(gpu.drawn->uniforms, uniforms) &&
      gpu.drawn->background_key == inputs_now.background_key &&
      gpu.drawn->overlay_key == inputs_now.overlay_key && gpu.drawn->chrome_key == inputs_now.chrome_key &&
      gpu.drawn->caption_key == inputs_now.caption_key && gpu.drawn->keys_key == inputs_now.keys_key;
  if (unchanged) return true;
  if (auto r = encode_compositor_pass(*compositor, *gpu.render_target, uniforms); !r) {
    kLog.warn("preview pass failed: {}", r.error().message());
    gpu.drawn.reset();
    return true;
  }
  ++gpu.passes;
  if (state.decoder && shown_frame(*state.decoder)) state.preview_picture_shown = true;
  gpu.drawn = std::move(inputs_now);
  return true;
}

}  // namespace vorlami
