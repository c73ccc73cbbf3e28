#pragma once
// The GPU compositor: the one renderer of finished frames, for the editor's preview and for the export alike.
//
// One render pass draws one full-screen triangle: the compositor shader reads the eight source slots and the
// per-frame record CompositorUniforms and writes the finished picture into a RenderTarget. Preview and export
// make the same calls with the same inputs, so they show the same pixels. That one pass is the reference
// (Compositor::one_pass); frames are normally drawn by a fast path that gives the same pixels within 2/255
// through several passes (see plan_passes and plan_main_regions): a cached background, a main pass in
// regions with programs of only the effects that reach them, an optional mask pass, and layers as quads.
//
// Everything here works in the OpenGL 3.3 core context current on the calling thread (the GUI's window
// context, or a headless GlContext for export and tests). A Compositor and its RenderTarget are used by one
// thread and must be dropped while their context is current.
//
// Pictures cross every boundary as tightly packed RGBA, 4 bytes per pixel, rows top to bottom, no padding:
// uploads, the read-back and the target texture the GUI shows. Bitmaps drawn by the program are premultiplied
// by alpha; video frames are opaque; the logo has straight alpha. Colours stay gamma-encoded (RGBA8, never
// sRGB).
//
// One output frame, preview or export, in this order:
//   - upload_source_texture of new decoded frames into slot_screen and slot_camera;
//   - frame_uniforms (frame_uniforms.hpp) for the output size and the frame's recording time;
//   - update_window_chrome (slot_chrome), then draw_overlay_bitmaps (slot_keys, slot_caption; it completes
//     keysrect, caprect and txtp of the uniforms);
//   - encode_compositor_pass into the caller's RenderTarget;
//   - the export then calls read_back_frame; the editor shows RenderTarget::texture.
// The background picture (slot_background) and the logo (slot_logo) are uploaded before the first frame and
// again only when they change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/gl_context.hpp"
#include "util/error.hpp"

namespace vorlami {

// The eight source slots; texture unit n of the shader samples slot n.
inline constexpr std::size_t slot_screen = 0;  // current screen video frame (t_screen)
inline constexpr std::size_t slot_camera = 1;  // current camera video frame (t_cam)
inline constexpr std::size_t slot_cursor = 2;  // cursor atlas, 12 cells of 128 x 128 side by side (t_cursor)
inline constexpr std::size_t slot_background = 3;  // background picture (t_bg)
inline constexpr std::size_t slot_logo = 4;        // logo, straight alpha (t_ov)
inline constexpr std::size_t slot_chrome = 5;      // window frame's title bar (t_chrome)
inline constexpr std::size_t slot_keys = 6;        // typed-key bubble, premultiplied (t_keys)
inline constexpr std::size_t slot_caption = 7;     // subtitle, premultiplied (t_cap)
inline constexpr std::size_t slot_count = 8;

inline constexpr std::uint32_t cursor_atlas_width = 1536;
inline constexpr std::uint32_t cursor_atlas_height = 128;

using Vec4 = std::array<float, 4>;

// The shader's uniform block U: 31 groups of four 32-bit floats, written raw (496 bytes, std140 layout).
// uv means fractions of the output picture (x right, y down, origin top-left), px output pixels; unused
// components are 0. Filled by frame_uniforms, then keysrect, caprect and txtp by draw_overlay_bitmaps.
struct CompositorUniforms {
  Vec4 out_size{};  // output width px, height px
  Vec4 view{};      // zoom, view centre x, y (uv of the unzoomed output)
  Vec4 bg0{};       // background colours, red, green, blue 0..1, 1
  Vec4 bg1{};
  Vec4 bg2{};
  Vec4 bgp{};      // background kind (0 linear, 1 radial, 2 solid, 3 picture), angle rad, picture aspect
  Vec4 srect{};    // window rectangle (screen picture plus frame bar) x, y, w, h uv
  Vec4 sparams{};  // corner radius px, window opacity, border width px, border opacity
  Vec4 scrop{};    // part of the screen texture shown, x, y, w, h texture uv
  Vec4 shadow{};   // shadow offset down px, blur px, opacity
  Vec4 cursor{};   // cursor x, y uv, size px, opacity
  Vec4 catlas{};   // cursor atlas cell x, y, w, h atlas uv
  Vec4 chot{};     // hot spot x, y in fractions of the cell
  Vec4 ripple{};   // click ripple centre x, y uv, radius px, opacity
  Vec4 camrect{};  // camera rectangle x, y, w, h uv
  Vec4 camp{};     // camera corner radius px, opacity, border width px, shadow size px
  Vec4 camcrop{};  // part of the camera texture shown, x, y, w, h texture uv (negative w mirrors)
  Vec4 ovrect{};   // logo rectangle x, y, w, h uv
  Vec4 ovp{};      // logo opacity
  Vec4 crect{};    // content rectangle (screen picture below the bar) x, y, w, h uv
  Vec4 chrome{};   // frame bar on (1) or off (0), window width px, bar height px
  Vec4 vprev{};    // view a moment earlier: zoom, centre x, y, blur amount (above 0: view motion blur)
  Vec4 cprev{};    // cursor a moment earlier: x, y uv, trail amount (above 0: cursor trail)
  Vec4 mask0{};    // hidden areas x, y, w, h in uv of the screen picture
  Vec4 mask1{};
  Vec4 mask2{};
  Vec4 mask3{};
  Vec4 maskp{};     // mode of each mask: 0 none, 1 blur, 2 pixelate
  Vec4 keysrect{};  // typed-key bubble rectangle x, y, w, h uv
  Vec4 caprect{};   // subtitle rectangle x, y, w, h uv
  Vec4 txtp{};      // key bubble opacity, subtitle opacity

  friend bool operator==(const CompositorUniforms&, const CompositorUniforms&) = default;
};
static_assert(sizeof(CompositorUniforms) == 496);

// One source picture on the GPU: an RGBA8 texture, linear filtering, no mipmaps, clamped at the edges.
struct SourceSlot {
  GlObject texture;
  std::uint32_t width = 1;  // at least 1
  std::uint32_t height = 1;
};

// The layers the fast path can draw as quads over its main pass, in drawing order: the click ripple (when
// the view is still), cursor, camera, logo, subtitle, keys.
inline constexpr std::size_t layer_count = 6;

// The effect switches of a main program (the shader's F_... lines). `interior` marks a program drawn only
// where every view sees the opaque window's inside, away from its bar, edge and border.
struct MainSwitches {
  int background = -1;  // the kind it is built for (0 linear, 1 radial, 2 solid, 3 picture), -1 any
  bool background_cache = false;
  bool masks = false;
  bool window = false;
  bool chrome = false;
  bool border = false;
  bool ripple = false;
  bool view_blur = false;
  bool interior = false;
  bool mask_grid = false;  // the blurred areas read the mask pass's layers
  friend bool operator==(const MainSwitches&, const MainSwitches&) = default;
};
std::string main_defines(const MainSwitches& switches);

// How one frame is drawn on the fast path, decided from its uniforms alone: the main program's switches and
// #define lines, whether the background comes from the cache, and which layers are drawn as quads over the
// main pass.
struct PassPlan {
  MainSwitches main;
  std::string main_defines;
  bool background_cache = false;
  std::array<bool, layer_count> layers{};
  friend bool operator==(const PassPlan&, const PassPlan&) = default;
};
PassPlan plan_passes(const CompositorUniforms& uniforms);

// One part of the main pass: output pixels x0 <= x < x1, y0 <= y < y1 (row 0 at the top), drawn by the main
// program of `switches`.
struct MainRegion {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
  MainSwitches switches;
  friend bool operator==(const MainRegion&, const MainRegion&) = default;
};

// The main pass of a width x height frame split by where, in any of the views the frame looks through (all of
// those of the view motion blur), the window, its inside, the click ripple and the hidden areas can reach:
// each region gets the plan's switches less the effects that add nothing there, and the window's inside a
// program of its own. The regions cover every pixel exactly once. One region with the plan's switches when
// the uniforms hold anything the split cannot bound.
std::vector<MainRegion> plan_main_regions(const CompositorUniforms& uniforms, const PassPlan& plan,
                                          std::uint32_t width, std::uint32_t height);

// The rectangle x, y, w, h (output uv) outside which layer n (0 ripple ... 5 keys) adds nothing, with a
// margin; empty (w or h 0) when the layer lies outside the picture.
Vec4 layer_bounds(const CompositorUniforms& uniforms, std::size_t layer);

// The values the background cache was drawn from.
using BackgroundCacheKey = std::array<float, 29>;

struct Compositor {
  std::array<SourceSlot, slot_count> slots;
  GlObject program;       // the reference program: every effect in one pass; uniform block U on binding 0
  bool one_pass = false;  // draw every frame with the reference program (tests compare the fast path with it)
  GlObject vertex_array;  // empty: the triangle comes from gl_VertexID
  GlObject sampler;       // linear, no mipmaps, clamp to edge; bound to units 0..7
  GlObject uniform_buffer;             // 496 bytes: one CompositorUniforms
  std::uint32_t max_texture_size = 0;  // largest side the context takes for a texture

  // The fast path's programs, built on first use and kept: main and cache-pass programs by their #define
  // lines, and the layer programs with the location of their `quad` uniform.
  std::map<std::string, GlObject> variants;
  std::array<GlObject, layer_count> layer_programs;
  std::array<int, layer_count> layer_quad_locations{};
  // The background with the window's shadow (RGBA16F, output size), valid for the layout in bg_cache_key.
  GlObject bg_cache;
  GlObject bg_cache_framebuffer;
  std::uint32_t bg_cache_width = 0;
  std::uint32_t bg_cache_height = 0;
  std::optional<BackgroundCacheKey> bg_cache_key;
  // The mask pass's layers (RGBA32F array: width, height, layers) and their framebuffer.
  GlObject mask_grid;
  GlObject mask_grid_framebuffer;
  std::array<std::uint32_t, 3> mask_grid_size{};
  // Tests draw with or without the mask pass whatever it costs; unset, the pass is used where it pays.
  std::optional<bool> mask_grid_forced;
};

// The output picture of the compositor, owned by its caller.
struct RenderTarget {
  GlObject texture;      // RGBA8, linear filtering, row 0 = top row; the editor hands it to the GUI toolkit
  GlObject framebuffer;  // the texture as colour attachment 0
  std::uint32_t width = 2;  // at least 2
  std::uint32_t height = 2;
};

// A borrowed RGBA picture, tightly packed, rows top to bottom.
struct ImageRef {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

// Compiles the shader and makes the GPU objects in the current context. Every slot starts as a 1 x 1
// transparent black pixel; `cursor_atlas` (normally the 1536 x 128 atlas of cursor_atlas_svgs) is then
// uploaded into slot_cursor under the rules of upload_source_texture. Fails with a clear message when the
// shader does not compile or link, or when the context lacks what the compositor needs.
Result<Compositor> create_compositor(ImageRef cursor_atlas = {});

// A source texture of max(width, 1) x max(height, 1) pixels, all transparent black. Fails when a side is
// above the context's maximum texture size.
Result<SourceSlot> create_source_texture(std::uint32_t width, std::uint32_t height);

// Puts an RGBA picture into a slot (slot_screen ... slot_caption). Does nothing, successfully, when width or
// height is 0 or when `pixels` holds fewer than width x height x 4 bytes (only that many bytes are used when
// it holds more). The texture is reallocated when the size changes and keeps its storage otherwise. Fails,
// leaving the slot as it was, for a slot number out of range or a side above the maximum texture size.
Result<void> upload_source_texture(Compositor& compositor, std::size_t slot, std::uint32_t width,
                                   std::uint32_t height, std::span<const std::uint8_t> pixels);

// A target of max(width, 2) x max(height, 2) pixels. Fails when a side is above what the context can render
// into, or when the framebuffer is incomplete.
Result<RenderTarget> create_render_target(std::uint32_t width, std::uint32_t height);

// Draws one frame into the target: clears it to opaque black, then draws the triangle with `uniforms`.
// Restores the framebuffer bindings it found, so that a GUI drawing afterwards draws where it meant to.
Result<void> encode_compositor_pass(Compositor& compositor, const RenderTarget& target,
                                    const CompositorUniforms& uniforms);

// Copies the finished picture into `frame`, resized to exactly width x height x 4 bytes: tightly packed RGBA,
// top row first, alpha 255. Waits for the GPU. On failure `frame` is left as it was, unless the GPU reported
// the failure after the copy began.
Result<void> read_back_frame(const RenderTarget& target, std::vector<std::uint8_t>& frame);

}  // namespace vorlami
