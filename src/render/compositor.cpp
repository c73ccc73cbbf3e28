#include "render/compositor.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "i18n/language.hpp"
#include "render/shader.hpp"

namespace vorlami {

// GlObject (gl_context.hpp) is defined here, with the GL headers.
GlObject& GlObject::operator=(GlObject&& other) noexcept {
  if (this != &other) {
    reset();
    kind_ = other.kind_;
    name_ = other.name_;
    other.name_ = 0;
  }
  return *this;
}

void GlObject::reset() {
  if (name_ == 0) return;
  const GLuint name = name_;
  name_ = 0;
  switch (kind_) {
    case GlKind::Texture:
      glDeleteTextures(1, &name);
      break;
    case GlKind::Framebuffer:
      glDeleteFramebuffers(1, &name);
      break;
    case GlKind::Buffer:
      glDeleteBuffers(1, &name);
      break;
    case GlKind::VertexArray:
      glDeleteVertexArrays(1, &name);
      break;
    case GlKind::Sampler:
      glDeleteSamplers(1, &name);
      break;
    case GlKind::Program:
      glDeleteProgram(name);
      break;
  }
}

namespace {

// Errors left by earlier GL work (another user of the context) must not be blamed on the next call.
void drain_gl_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// The first GL error since the last drain, as text; empty when there is none.
std::string gl_failure(const char* what) {
  const GLenum code = glGetError();
  if (code == GL_NO_ERROR) return {};
  drain_gl_errors();
  return fmt::format("{}: GL error 0x{:04x}", what, code);
}

Error gpu_error(std::string detail) {
  return Error(std::move(detail))
      .context(tr("Le processeur graphique a signalé une erreur.", "The GPU reported an error."));
}

Error too_large(std::uint32_t width, std::uint32_t height, GLint limit) {
  return Error(
      trf("L'image de {} x {} pixels dépasse la taille que le processeur graphique accepte ({} pixels "
          "de côté au plus).",
          "The {} x {} picture is larger than the GPU accepts (at most {} pixels a side).", width, height,
          limit));
}

GLint gl_integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Keeps the texture binding of the active unit as the caller left it.
class TextureBindingGuard {
 public:
  TextureBindingGuard() : previous_(static_cast<GLuint>(gl_integer(GL_TEXTURE_BINDING_2D))) {}
  ~TextureBindingGuard() { glBindTexture(GL_TEXTURE_2D, previous_); }
  TextureBindingGuard(const TextureBindingGuard&) = delete;
  TextureBindingGuard& operator=(const TextureBindingGuard&) = delete;

 private:
  GLuint previous_;
};

// Uploads read tightly packed rows from client memory.
void set_unpack_state() {
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

// Linear filtering on a single level, clamped: a texture without mipmaps is then complete, and samples the
// same through the compositor's sampler object and through a GUI that uses the texture's own parameters.
void set_texture_parameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

// A new RGBA8 texture of width x height holding `pixels` (or undefined content when null).
Result<GlObject> make_texture(std::uint32_t width, std::uint32_t height, const void* pixels) {
  const GLint limit = gl_integer(GL_MAX_TEXTURE_SIZE);
  if (width > static_cast<std::uint32_t>(limit) || height > static_cast<std::uint32_t>(limit)) {
    return std::unexpected(too_large(width, height, limit));
  }
  drain_gl_errors();
  GLuint name = 0;
  glGenTextures(1, &name);
  GlObject texture(GlKind::Texture, name);
  TextureBindingGuard guard;
  glBindTexture(GL_TEXTURE_2D, name);
  set_texture_parameters();
  set_unpack_state();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  if (auto failure = gl_failure("glTexImage2D"); !failure.empty()) {
    return std::unexpected(gpu_error(std::move(failure)));
  }
  return texture;
}

// Clears the whole texture to transparent black through a framebuffer of its own, leaving the caller's
// framebuffer and scissor as they were; false when the texture cannot be drawn into.
bool clear_texture(GLuint texture) {
  drain_gl_errors();
  const GLint previous_draw = gl_integer(GL_DRAW_FRAMEBUFFER_BINDING);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  const GlObject framebuffer(GlKind::Framebuffer, name);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    glDisable(GL_SCISSOR_TEST);
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, transparent);
    if (scissor) glEnable(GL_SCISSOR_TEST);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_draw));
  return complete && gl_failure("clear_texture").empty();
}

}  // namespace

Result<SourceSlot> create_source_texture(std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const GLint limit = gl_integer(GL_MAX_TEXTURE_SIZE);
  if (width > static_cast<std::uint32_t>(limit) || height > static_cast<std::uint32_t>(limit)) {
    return std::unexpected(too_large(width, height, limit));
  }
  auto texture = make_texture(width, height, nullptr);
  if (!texture) return std::unexpected(texture.error());
  // A fresh slot samples as transparent black, whatever the driver leaves in new storage: cleared where it
  // lies. A video frame's slot is made before its first picture, and a copy of zeros from memory would cost
  // that picture's decoder the time of many megabytes of fresh pages.
  if (!clear_texture(texture->name())) {
    const std::vector<std::uint8_t> zeros(std::size_t{width} * height * 4, 0);
    TextureBindingGuard guard;
    glBindTexture(GL_TEXTURE_2D, texture->name());
    set_unpack_state();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                    GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    if (auto failure = gl_failure("glTexSubImage2D"); !failure.empty()) {
      return std::unexpected(gpu_error(std::move(failure)));
    }
  }
  return SourceSlot{std::move(*texture), width, height};
}

Result<Compositor> create_compositor(ImageRef cursor_atlas) {
  const GLubyte* version = glGetString(GL_VERSION);
  if (version == nullptr) {
    return make_error(tr("Aucun contexte OpenGL n'est actif pour le compositeur.",
                         "No OpenGL context is current for the compositor."));
  }
  if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
    return std::unexpected(
        Error(fmt::format("GL_VERSION {}", reinterpret_cast<const char*>(version)))
            .context(tr("Le compositeur demande OpenGL 3.3.", "The compositor needs OpenGL 3.3.")));
  }

  Compositor compositor;
  auto program = build_compositor_program();
  if (!program) return std::unexpected(program.error());
  compositor.program = std::move(*program);
  compositor.max_texture_size = static_cast<std::uint32_t>(std::max(gl_integer(GL_MAX_TEXTURE_SIZE), 0));

  drain_gl_errors();
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  compositor.vertex_array = GlObject(GlKind::VertexArray, name);

  glGenSamplers(1, &name);
  compositor.sampler = GlObject(GlKind::Sampler, name);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, 32.0f);

  glGenBuffers(1, &name);
  compositor.uniform_buffer = GlObject(GlKind::Buffer, name);
  const GLint previous_buffer = gl_integer(GL_UNIFORM_BUFFER_BINDING);
  glBindBuffer(GL_UNIFORM_BUFFER, name);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(CompositorUniforms), nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(previous_buffer));
  if (auto failure = gl_failure("create_compositor"); !failure.empty()) {
    return std::unexpected(gpu_error(std::move(failure)));
  }

  for (auto& slot : compositor.slots) {
    auto made = create_source_texture(1, 1);
    if (!made) return std::unexpected(made.error());
    slot = std::move(*made);
  }
  if (auto uploaded = upload_source_texture(compositor, slot_cursor, cursor_atlas.width, cursor_atlas.height,
                                            cursor_atlas.pixels);
      !uploaded) {
    return std::unexpected(uploaded.error());
  }
  return compositor;
}

Result<void> upload_source_texture(Compositor& compositor, std::size_t slot, std::uint32_t width,
                                   std::uint32_t height, std::span<const std::uint8_t> pixels) {
  if (slot >= slot_count) {
    return make_error(
        fmt::format("{} ({})", tr("Emplacement de texture inconnu", "Unknown texture slot"), slot));
  }
  if (width == 0 || height == 0) return {};
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (pixels.size() < needed) return {};

  SourceSlot& target = compositor.slots[slot];
  if (!target.texture || target.width != width || target.height != height) {
    auto texture = make_texture(width, height, pixels.data());
    if (!texture) return std::unexpected(texture.error());
    target.texture = std::move(*texture);
    target.width = width;
    target.height = height;
    return {};
  }
  drain_gl_errors();
  TextureBindingGuard guard;
  glBindTexture(GL_TEXTURE_2D, target.texture.name());
  set_unpack_state();
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                  GL_UNSIGNED_BYTE, pixels.data());
  if (auto failure = gl_failure("glTexSubImage2D"); !failure.empty()) {
    return std::unexpected(gpu_error(std::move(failure)));
  }
  return {};
}

Result<RenderTarget> create_render_target(std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 2u);
  height = std::max(height, 2u);
  GLint viewport_limits[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport_limits);
  const GLint limit = std::min({gl_integer(GL_MAX_TEXTURE_SIZE), gl_integer(GL_MAX_RENDERBUFFER_SIZE),
                                viewport_limits[0], viewport_limits[1]});
  if (width > static_cast<std::uint32_t>(limit) || height > static_cast<std::uint32_t>(limit)) {
    return std::unexpected(too_large(width, height, limit));
  }
  RenderTarget target;
  target.width = width;
  target.height = height;
  auto texture = make_texture(width, height, nullptr);
  if (!texture) return std::unexpected(texture.error());
  target.texture = std::move(*texture);

  const GLint previous_draw = gl_integer(GL_DRAW_FRAMEBUFFER_BINDING);
  const GLint previous_read = gl_integer(GL_READ_FRAMEBUFFER_BINDING);
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  target.framebuffer = GlObject(GlKind::Framebuffer, name);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture.name(), 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_draw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous_read));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    return std::unexpected(
        Error(fmt::format("framebuffer status 0x{:04x}", status))
            .context(tr("La cible de rendu est inutilisable.", "The render target is unusable.")));
  }
  return target;
}

namespace {

// The background kind of the uniforms, by the shader's own thresholds: 0 linear, 1 radial, 2 solid, 3
// picture.
int background_kind(const CompositorUniforms& u) {
  const float k = u.bgp[0];
  return k > 2.5f ? 3 : k > 1.5f ? 2 : k > 0.5f ? 1 : 0;
}

}  // namespace

std::string main_defines(const MainSwitches& m) {
  return fmt::format(
      "#define F_BG {}\n#define F_BG_CACHE {:d}\n#define F_MASKS {:d}\n#define F_WINDOW {:d}\n"
      "#define F_CHROME {:d}\n#define F_BORDER {:d}\n#define F_RIPPLE {:d}\n#define F_VIEW_BLUR {:d}\n"
      "#define F_INTERIOR {:d}\n#define F_MASK_GRID {:d}\n"
      "#define F_CURSOR 0\n#define F_CAMERA 0\n#define F_LOGO 0\n#define F_CAPTION 0\n#define F_KEYS 0\n",
      m.background, m.background_cache, m.masks, m.window, m.chrome, m.border, m.ripple, m.view_blur,
      m.interior, m.mask_grid);
}

PassPlan plan_passes(const CompositorUniforms& u) {
  // Every condition is the shader's own test of the same 32-bit value, so a switched-off effect is one whose
  // code would have added nothing.
  const int kind = background_kind(u);
  const bool view_blur = u.vprev[3] > 0.0f;
  const bool ripple = u.ripple[3] > 0.001f;
  PassPlan plan;
  // A picture has detail that a cache of output size would soften under the zoom: it is sampled directly.
  plan.background_cache = kind != 3;
  // The ripple lies in the scene, under the view blur: only a still view lets it be a layer of its own.
  plan.layers = {ripple && !view_blur, u.cursor[3] > 0.001f, u.camp[1] > 0.001f,
                 u.ovp[0] > 0.001f,    u.txtp[1] > 0.001f,   u.txtp[0] > 0.001f};
  plan.main = MainSwitches{
      .background = kind,
      .background_cache = plan.background_cache,
      .masks = u.maskp[0] > 0.5f || u.maskp[1] > 0.5f || u.maskp[2] > 0.5f || u.maskp[3] > 0.5f,
      .window = u.sparams[1] > 0.001f,
      .chrome = u.chrome[0] > 0.5f,
      .border = u.sparams[2] > 0.0f,
      .ripple = ripple && view_blur,
      .view_blur = view_blur,
      .interior = false,
  };
  plan.main_defines = main_defines(plan.main);
  return plan;
}

namespace {

// Output px bounds on one axis.
struct Span {
  double lo = 0.0;
  double hi = 0.0;
};

// The views a main pass looks through on one axis: the shader's mix from the view (t = 0) towards the
// earlier one, t below the blur amount (eight taps, each at most 1/8 later than its place), or the view
// alone.
struct AxisViews {
  double zoom = 1.0, dzoom = 0.0;
  double centre = 0.5, dcentre = 0.0;
  double t_max = 0.0;
  double size = 1.0;  // output px
};

// Where scene coordinate s (uv of the unzoomed output) lands in output px, over every view: the least and the
// greatest place. ((s - c(t)) * max(z(t), 1) + 0.5) * size is quadratic in t where the zoom is above 1 and
// linear elsewhere, so its extremes lie at the ends, where the zoom crosses 1, or at the parabola's vertex.
Span output_span(double s, const AxisViews& v) {
  auto at = [&](double t) {
    const double z = std::max(v.zoom + t * v.dzoom, 1.0);
    return ((s - (v.centre + t * v.dcentre)) * z + 0.5) * v.size;
  };
  double candidates[4] = {0.0, v.t_max, 0.0, 0.0};
  int n = 2;
  if (v.dzoom != 0.0) candidates[n++] = (1.0 - v.zoom) / v.dzoom;
  if (v.dzoom != 0.0 && v.dcentre != 0.0) {
    // d/dt of (a - t dc)(z0 + t dz) = a dz - dc z0 - 2 t dc dz.
    const double a = s - v.centre;
    candidates[n++] = (a * v.dzoom - v.dcentre * v.zoom) / (2.0 * v.dcentre * v.dzoom);
  }
  Span span{at(0.0), at(0.0)};
  for (int i = 1; i < n; ++i) {
    const double t = candidates[i];
    if (!(t >= 0.0 && t <= v.t_max)) continue;
    const double x = at(t);
    span.lo = std::min(span.lo, x);
    span.hi = std::max(span.hi, x);
  }
  return span;
}

// An output px rectangle on both axes; empty when lo >= hi on either.
struct PxRect {
  Span x, y;
};

// A rectangle of scene px (x0, y0, x1, y1): where every view sees inside it (`every`), or where some view
// may (the bounding box of all views' images).
PxRect through_views(const std::array<double, 4>& r, const AxisViews& vx, const AxisViews& vy, bool every) {
  const Span a = output_span(r[0] / vx.size, vx), b = output_span(r[2] / vx.size, vx);
  const Span c = output_span(r[1] / vy.size, vy), d = output_span(r[3] / vy.size, vy);
  if (every) return {{a.hi, b.lo}, {c.hi, d.lo}};
  return {{a.lo, b.hi}, {c.lo, d.hi}};
}

// Pixel bounds of a rectangle: pixels wholly inside it (inner) or touching it (outer), cut to the frame.
std::array<std::uint32_t, 4> pixel_bounds(const PxRect& r, std::uint32_t w, std::uint32_t h, bool inner) {
  auto clampd = [](double v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const double x0 = inner ? std::ceil(r.x.lo) : std::floor(r.x.lo);
  const double x1 = inner ? std::floor(r.x.hi) : std::ceil(r.x.hi);
  const double y0 = inner ? std::ceil(r.y.lo) : std::floor(r.y.lo);
  const double y1 = inner ? std::floor(r.y.hi) : std::ceil(r.y.hi);
  if (!(x1 > x0 && y1 > y0)) return {0, 0, 0, 0};
  return {clampd(x0, w), clampd(y0, h), clampd(x1, w), clampd(y1, h)};
}

bool all_finite(const CompositorUniforms& u) {
  const auto* f = reinterpret_cast<const float*>(&u);
  return std::all_of(f, f + sizeof(CompositorUniforms) / sizeof(float),
                     [](float v) { return std::isfinite(v); });
}

}  // namespace

std::vector<MainRegion> plan_main_regions(const CompositorUniforms& u, const PassPlan& plan,
                                          std::uint32_t width, std::uint32_t height) {
  const MainSwitches& frame = plan.main;
  std::vector<MainRegion> whole{MainRegion{0, 0, width, height, frame}};
  // The split works in the output px of the uniforms, which must be the target's.
  if (width == 0 || height == 0 || u.out_size[0] != static_cast<float>(width) ||
      u.out_size[1] != static_cast<float>(height) || !all_finite(u)) {
    return whole;
  }
  const double w = width, h = height;
  AxisViews vx{.zoom = u.view[0], .centre = u.view[1], .size = w};
  AxisViews vy{.zoom = u.view[0], .centre = u.view[2], .size = h};
  if (frame.view_blur && u.vprev[3] > 0.0f) {
    vx.dzoom = vy.dzoom = static_cast<double>(u.vprev[0]) - u.view[0];
    vx.dcentre = static_cast<double>(u.vprev[1]) - u.view[1];
    vy.dcentre = static_cast<double>(u.vprev[2]) - u.view[2];
    vx.t_max = vy.t_max = u.vprev[3];
  }
  // A one px margin in scene px on top of every reach below absorbs the shader's rounding.
  constexpr double safety = 1.0;

  // The rectangles in output px, each with the pixels it applies to.
  std::array<std::uint32_t, 4> interior{}, window{}, ripple{};
  std::vector<std::array<std::uint32_t, 4>> masks;
  const double cx = (static_cast<double>(u.srect[0]) + u.srect[2] / 2.0) * w;
  const double cy = (static_cast<double>(u.srect[1]) + u.srect[3] / 2.0) * h;
  const double hx = u.srect[2] / 2.0 * w, hy = u.srect[3] / 2.0 * h;
  if (frame.window) {
    // Coverage is 0 from half an anti-alias width (at most 1 px) outside the rounded box.
    const double out = 0.5 + safety;
    window = pixel_bounds(
        through_views({cx - hx - out, cy - hy - out, cx + hx + out, cy + hy + out}, vx, vy, false), width,
        height, false);
    // Inside: full coverage from half an anti-alias width in, no border ring from border + half a width in.
    // A rectangle inset by s keeps the rounded box's distance at most -m when s >= m + (r - m)(1 - 1/sqrt 2).
    const double rad = std::min(static_cast<double>(u.sparams[0]), std::min(hx, hy));
    const double m = std::max(0.5, (frame.border ? static_cast<double>(u.sparams[2]) : 0.0) + 0.5) + safety;
    const double inset = m + std::max(rad - m, 0.0) * (1.0 - 1.0 / std::sqrt(2.0));
    double top = cy - hy + inset;
    // Above the content's top the frame bar is drawn.
    if (frame.chrome) top = std::max(top, static_cast<double>(u.crect[1]) * h + safety);
    // Only an opaque window hides the background wholly.
    if (u.sparams[1] == 1.0f && rad >= 0.0 && hx > 0.0 && hy > 0.0) {
      interior =
          pixel_bounds(through_views({cx - hx + inset, top, cx + hx - inset, cy + hy - inset}, vx, vy, true),
                       width, height, true);
    }
    if (frame.masks) {
      const double c0x = static_cast<double>(u.crect[0]) * w, c0y = static_cast<double>(u.crect[1]) * h;
      const double csx = std::max(static_cast<double>(u.crect[2]) * w, 1.0);
      const double csy = std::max(static_cast<double>(u.crect[3]) * h, 1.0);
      const Vec4* rects[] = {&u.mask0, &u.mask1, &u.mask2, &u.mask3};
      for (std::size_t i = 0; i < 4; ++i) {
        if (!(u.maskp[i] > 0.5f)) continue;
        const Vec4& r = *rects[i];
        masks.push_back(pixel_bounds(through_views({c0x + r[0] * csx - safety, c0y + r[1] * csy - safety,
                                                    c0x + (static_cast<double>(r[0]) + r[2]) * csx + safety,
                                                    c0y + (static_cast<double>(r[1]) + r[3]) * csy + safety},
                                                   vx, vy, false),
                                     width, height, false));
      }
    }
  }
  if (frame.ripple) {
    // Ring and fill end 1.5 anti-alias widths + 1 px beyond the radius.
    const double reach = std::max(static_cast<double>(u.ripple[2]), 0.0) + 2.5 + safety;
    const double rx = static_cast<double>(u.ripple[0]) * w, ry = static_cast<double>(u.ripple[1]) * h;
    ripple = pixel_bounds(through_views({rx - reach, ry - reach, rx + reach, ry + reach}, vx, vy, false),
                          width, height, false);
  }

  // A grid through every edge; each cell gets the switches of what reaches it, and equal neighbours in a row
  // become one region.
  std::vector<std::uint32_t> xs{0, width}, ys{0, height};
  auto add_edges = [&](const std::array<std::uint32_t, 4>& r) {
    if (r[2] <= r[0] || r[3] <= r[1]) return;
    xs.insert(xs.end(), {r[0], r[2]});
    ys.insert(ys.end(), {r[1], r[3]});
  };
  for (const auto* r : {&interior, &window, &ripple}) add_edges(*r);
  for (const auto& r : masks) add_edges(r);
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  auto overlaps = [](const std::array<std::uint32_t, 4>& r, std::uint32_t x0, std::uint32_t y0,
                     std::uint32_t x1,
                     std::uint32_t y1) { return r[0] < x1 && x0 < r[2] && r[1] < y1 && y0 < r[3]; };
  auto contains = [](const std::array<std::uint32_t, 4>& r, std::uint32_t x0, std::uint32_t y0,
                     std::uint32_t x1,
                     std::uint32_t y1) { return r[0] <= x0 && x1 <= r[2] && r[1] <= y0 && y1 <= r[3]; };
  std::vector<MainRegion> regions;
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      const std::uint32_t x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
      MainSwitches s = frame;
      s.window = frame.window && overlaps(window, x0, y0, x1, y1);
      s.interior = s.window && contains(interior, x0, y0, x1, y1);
      s.chrome = s.window && !s.interior && frame.chrome;
      s.border = s.window && !s.interior && frame.border;
      s.masks = s.window && std::any_of(masks.begin(), masks.end(),
                                        [&](const auto& r) { return overlaps(r, x0, y0, x1, y1); });
      s.mask_grid = s.masks && frame.mask_grid;
      s.ripple = frame.ripple && overlaps(ripple, x0, y0, x1, y1);
      if (!regions.empty() && regions.back().y0 == y0 && regions.back().x1 == x0 &&
          regions.back().switches == s) {
        regions.back().x1 = x1;
      } else {
        regions.push_back(MainRegion{x0, y0, x1, y1, s});
      }
    }
  }
  return regions;
}

namespace {

// Output px rectangle x0, y0, x1, y1 as output uv x, y, w, h, grown by `margin` px and cut to the picture.
Vec4 px_rect_to_uv(float x0, float y0, float x1, float y1, float w, float h, float margin) {
  x0 = std::max(x0 - margin, 0.0f);
  y0 = std::max(y0 - margin, 0.0f);
  x1 = std::min(x1 + margin, w);
  y1 = std::min(y1 + margin, h);
  if (!(x1 > x0 && y1 > y0)) return {0.0f, 0.0f, 0.0f, 0.0f};
  return {x0 / w, y0 / h, (x1 - x0) / w, (y1 - y0) / h};
}

Vec4 uv_rect_to_uv(const Vec4& r, float w, float h, float margin) {
  return px_rect_to_uv(r[0] * w, r[1] * h, (r[0] + r[2]) * w, (r[1] + r[3]) * h, w, h, margin);
}

}  // namespace

Vec4 layer_bounds(const CompositorUniforms& u, std::size_t layer) {
  const float w = std::max(u.out_size[0], 1.0f);
  const float h = std::max(u.out_size[1], 1.0f);
  constexpr float margin = 2.0f;
  // Scene px (ripple, cursor) seen through the view, in output px.
  const float z = std::max(u.view[0], 1.0f);
  auto scene_rect = [&](float x0, float y0, float x1, float y1) {
    auto out_x = [&](float sx) { return ((sx / w - u.view[1]) * z + 0.5f) * w; };
    auto out_y = [&](float sy) { return ((sy / h - u.view[2]) * z + 0.5f) * h; };
    return px_rect_to_uv(out_x(x0), out_y(y0), out_x(x1), out_y(y1), w, h, margin);
  };
  switch (layer) {
    case 0: {
      // The ring reaches 1.5 aa + 1 px beyond the radius, the fill aa; aa is at most 1 scene px.
      const float reach = std::max(u.ripple[2], 0.0f) + 3.0f;
      const float cx = u.ripple[0] * w;
      const float cy = u.ripple[1] * h;
      return scene_rect(cx - reach, cy - reach, cx + reach, cy + reach);
    }
    case 1: {
      // The atlas cell around each cursor of the trail.
      const float size = u.cursor[2];
      const float cx = u.cursor[0] * w;
      const float cy = u.cursor[1] * h;
      const float trail = u.cprev[2] > 0.0f ? u.cprev[2] : 0.0f;
      const float ex = cx + (u.cprev[0] * w - cx) * trail;
      const float ey = cy + (u.cprev[1] * h - cy) * trail;
      return scene_rect(std::min(cx, ex) - u.chot[0] * size, std::min(cy, ey) - u.chot[1] * size,
                        std::max(cx, ex) + (1.0f - u.chot[0]) * size,
                        std::max(cy, ey) + (1.0f - u.chot[1]) * size);
    }
    case 2: {
      // The camera, its half-pixel edge and its shadow, which reaches `size` px around and 0.35 of it lower.
      const float sz = std::max(u.camp[3], 0.0f);
      const Vec4 r = uv_rect_to_uv(u.camrect, w, h, 0.0f);
      return px_rect_to_uv(r[0] * w - sz, r[1] * h - sz, (r[0] + r[2]) * w + sz,
                           (r[1] + r[3]) * h + 1.35f * sz, w, h, margin + 0.5f);
    }
    case 3:
      return uv_rect_to_uv(u.ovrect, w, h, margin);
    case 4:
      return uv_rect_to_uv(u.caprect, w, h, margin);
    default:
      return uv_rect_to_uv(u.keysrect, w, h, margin);
  }
}

namespace {

Result<GLuint> variant_program(Compositor& compositor, const std::string& defines, bool quad) {
  auto found = compositor.variants.find(defines);
  if (found == compositor.variants.end()) {
    auto built = build_compositor_variant(defines, quad);
    if (!built) return std::unexpected(built.error());
    found = compositor.variants.emplace(defines, std::move(*built)).first;
  }
  return found->second.name();
}

// The shader's layer numbers, in drawing order.
constexpr std::array<int, layer_count> layer_numbers = {6, 1, 2, 3, 4, 5};

Result<void> ensure_layer_programs(Compositor& compositor) {
  for (std::size_t i = 0; i < layer_count; ++i) {
    if (compositor.layer_programs[i]) continue;
    auto built = build_compositor_variant(
        fmt::format("{}#define VORLAMI_LAYER {}\n", reference_defines(), layer_numbers[i]), true);
    if (!built) return std::unexpected(built.error());
    compositor.layer_quad_locations[i] = glGetUniformLocation(built->name(), "quad");
    compositor.layer_programs[i] = std::move(*built);
  }
  return {};
}

// The reference's switches with the background kind fixed, for the cache pass.
std::string background_defines(int kind) {
  constexpr std::string_view runtime_kind = "#define F_BG -1\n";
  return fmt::format("#define F_BG {}\n{}", kind, reference_defines().substr(runtime_kind.size()));
}

// What the background cache depends on: the output size, the background, the window and its shadow.
BackgroundCacheKey background_cache_key(const CompositorUniforms& u) {
  BackgroundCacheKey key{};
  std::size_t n = 0;
  for (const Vec4* v : {&u.out_size, &u.bg0, &u.bg1, &u.bg2, &u.bgp, &u.srect}) {
    for (float f : *v) key[n++] = f;
  }
  for (float f : {u.sparams[0], u.sparams[1], u.shadow[0], u.shadow[1], u.shadow[2]}) key[n++] = f;
  return key;
}

// Draws the background with its shadow into the cache when the layout changed since the last frame.
Result<void> update_background_cache(Compositor& compositor, const CompositorUniforms& u) {
  const auto w = static_cast<std::uint32_t>(std::max(u.out_size[0], 1.0f));
  const auto h = static_cast<std::uint32_t>(std::max(u.out_size[1], 1.0f));
  if (!compositor.bg_cache || compositor.bg_cache_width != w || compositor.bg_cache_height != h) {
    drain_gl_errors();
    GLuint name = 0;
    glGenTextures(1, &name);
    GlObject texture(GlKind::Texture, name);
    {
      TextureBindingGuard guard;
      glBindTexture(GL_TEXTURE_2D, name);
      set_texture_parameters();
      // Half floats keep the gradient's exact level, so that the main pass's dither is not quantised twice.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                   GL_FLOAT, nullptr);
    }
    glGenFramebuffers(1, &name);
    GlObject framebuffer(GlKind::Framebuffer, name);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      return std::unexpected(gpu_error(fmt::format("background cache framebuffer status 0x{:04x}", status)));
    }
    if (auto failure = gl_failure("background cache"); !failure.empty()) {
      return std::unexpected(gpu_error(std::move(failure)));
    }
    compositor.bg_cache = std::move(texture);
    compositor.bg_cache_framebuffer = std::move(framebuffer);
    compositor.bg_cache_width = w;
    compositor.bg_cache_height = h;
    compositor.bg_cache_key.reset();
  }
  const BackgroundCacheKey key = background_cache_key(u);
  if (compositor.bg_cache_key == key) return {};

  auto program = variant_program(
      compositor, background_defines(background_kind(u)) + "#define VORLAMI_CACHE_PASS\n", false);
  if (!program) return std::unexpected(program.error());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, compositor.bg_cache_framebuffer.name());
  glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  glUseProgram(*program);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  compositor.bg_cache_key = key;
  return {};
}

// Where the mask pass's layers lie and what they hold, for the uniforms of the programs that read them.
struct MaskGrid {
  std::array<float, 4> grid{};  // screen texture width, height; first column, first row
  std::array<float, 4> size{};  // layers' width, height, count
  std::array<float, 7> phases{};
};

constexpr std::uint32_t mask_grid_max_texels = 4u << 20;

// The blur's taps along x in screen texels: (a / 3) * 0.03 of the width, as the shader computes them.
std::array<float, 7> mask_phases_for(std::uint32_t texture_width, std::size_t& count) {
  std::vector<double> phases;
  for (int a = -3; a <= 3; ++a) {
    const double offset = static_cast<double>(static_cast<float>(a) / 3.0f * 0.03f) * texture_width;
    double phase = -offset - std::floor(-offset);
    if (phase > 1.0 - 1e-4) phase = 0.0;
    phases.push_back(phase);
  }
  std::sort(phases.begin(), phases.end());
  std::array<float, 7> kept{};
  count = 0;
  for (double p : phases) {
    // Places closer than 1/10000 texel are one: the function moves by far less than a level between them.
    if (count > 0 && p - kept[count - 1] < 1e-4) continue;
    kept[count++] = static_cast<float>(p);
  }
  return kept;
}

void set_mask_grid_uniforms(GLuint program, const MaskGrid& g) {
  glUniform4fv(glGetUniformLocation(program, "mask_grid"), 1, g.grid.data());
  glUniform4fv(glGetUniformLocation(program, "mask_grid_size"), 1, g.size.data());
  glUniform1fv(glGetUniformLocation(program, "mask_phases"), 7, g.phases.data());
}

// Draws the mask pass's layers for the frame's blurred areas. Nothing (and no grid) when the screen picture
// is not shown whole (the taps are then clamped inside the texture, which bends the function between the
// known places), when the layers would be too large, or when `pays` says their texels cost more than they
// save; the main pass then blurs with every tap.
template <class Pays>
Result<std::optional<MaskGrid>> update_mask_grid(Compositor& compositor, const CompositorUniforms& u,
                                                 Pays pays) {
  if (u.scrop != Vec4{0.0f, 0.0f, 1.0f, 1.0f}) return std::nullopt;
  double x0 = 2.0, x1 = -1.0, y0 = 2.0, y1 = -1.0;
  const Vec4* rects[] = {&u.mask0, &u.mask1, &u.mask2, &u.mask3};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(u.maskp[i] > 0.5f && u.maskp[i] <= 1.5f)) continue;
    const Vec4& r = *rects[i];
    x0 = std::min(x0, static_cast<double>(r[0]));
    x1 = std::max(x1, static_cast<double>(r[0]) + r[2]);
    y0 = std::min(y0, static_cast<double>(r[1]));
    y1 = std::max(y1, static_cast<double>(r[1]) + r[3]);
  }
  if (!(x1 >= x0 && y1 >= y0)) return std::nullopt;
  const SourceSlot& screen = compositor.slots[slot_screen];
  const double tw = screen.width, th = screen.height;
  const double cw = std::max(static_cast<double>(u.crect[2]) * std::max(u.out_size[0], 1.0f), 1.0);
  const double ch = std::max(static_cast<double>(u.crect[3]) * std::max(u.out_size[1], 1.0f), 1.0);
  const double reach_y = 0.03 * cw / ch;
  // Columns around every x a blurred point can have (a little outside the picture at the window's edge),
  // rows of every texel a tap along y reaches.
  x0 = std::clamp(x0, -0.01, 1.01);
  x1 = std::clamp(x1, -0.01, 1.01);
  const double col0 = std::floor(x0 * tw - 0.5) - 1.0, col1 = std::floor(x1 * tw - 0.5) + 2.0;
  const double row0 =
      std::clamp(std::floor(std::clamp(y0 - reach_y, 0.0, 1.0) * th - 0.5) - 1.0, 0.0, th - 1.0);
  const double row1 =
      std::clamp(std::floor(std::clamp(y1 + reach_y, 0.0, 1.0) * th - 0.5) + 2.0, 0.0, th - 1.0);
  std::size_t count = 0;
  MaskGrid g;
  g.phases = mask_phases_for(screen.width, count);
  const auto width = static_cast<std::uint32_t>(col1 - col0 + 1.0);
  const auto height = static_cast<std::uint32_t>(row1 - row0 + 1.0);
  const auto layers = static_cast<std::uint32_t>(count);
  const std::uint64_t texels = std::uint64_t{width} * height * layers;
  if (texels > mask_grid_max_texels || width > compositor.max_texture_size ||
      height > compositor.max_texture_size || !pays(texels)) {
    return std::nullopt;
  }
  g.grid = {static_cast<float>(tw), static_cast<float>(th), static_cast<float>(col0),
            static_cast<float>(row0)};
  g.size = {static_cast<float>(width), static_cast<float>(height), static_cast<float>(layers), 0.0f};

  if (!compositor.mask_grid || compositor.mask_grid_size != std::array{width, height, layers}) {
    GLuint name = 0;
    glGenTextures(1, &name);
    GlObject texture(GlKind::Texture, name);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot_count) + 1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA32F, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), static_cast<GLsizei>(layers), 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    if (!compositor.mask_grid_framebuffer) {
      glGenFramebuffers(1, &name);
      compositor.mask_grid_framebuffer = GlObject(GlKind::Framebuffer, name);
    }
    if (auto failure = gl_failure("mask grid"); !failure.empty()) {
      return std::unexpected(gpu_error(std::move(failure)));
    }
    compositor.mask_grid = std::move(texture);
    compositor.mask_grid_size = {width, height, layers};
  }

  auto program = variant_program(compositor, reference_defines() + "#define VORLAMI_MASK_PASS\n", false);
  if (!program) return std::unexpected(program.error());
  glUseProgram(*program);
  set_mask_grid_uniforms(*program, g);
  const GLint layer_location = glGetUniformLocation(*program, "mask_layer");
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, compositor.mask_grid_framebuffer.name());
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  for (std::uint32_t k = 0; k < layers; ++k) {
    glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, compositor.mask_grid.name(), 0,
                              static_cast<GLint>(k));
    if (k == 0 && glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      return std::nullopt;
    glUniform1i(layer_location, static_cast<GLint>(k));
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot_count) + 1);
  glBindTexture(GL_TEXTURE_2D_ARRAY, compositor.mask_grid.name());
  glBindSampler(static_cast<GLuint>(slot_count) + 1, compositor.sampler.name());
  return g;
}

// The fast path: the background cache when it applies, the main program of the frame's effects, then the
// layers as blended quads.
Result<void> draw_fast(Compositor& compositor, const RenderTarget& target,
                       const CompositorUniforms& uniforms) {
  const PassPlan plan = plan_passes(uniforms);
  std::vector<MainRegion> regions = plan_main_regions(uniforms, plan, target.width, target.height);
  std::optional<MaskGrid> grid;
  if (plan.main.masks) {
    // The mask pass pays where the blurred areas are read many times: through the eight views of the view
    // motion blur, or over a large part of the picture. Its cost, texels x layers x 7 taps, is weighed
    // against the 35 taps a read saves, the pass's texels counted three times (they
    // are written as floats), as measured here.
    std::uint64_t masked = 0;
    for (const MainRegion& r : regions) {
      if (r.switches.masks) masked += std::uint64_t{r.x1 - r.x0} * (r.y1 - r.y0);
    }
    const std::uint64_t views = plan.main.view_blur ? 8 : 1;
    auto made = update_mask_grid(compositor, uniforms, [&](std::uint64_t texels) {
      if (compositor.mask_grid_forced) return *compositor.mask_grid_forced;
      return masked * views * 35 > texels * 7 * 3;
    });
    if (!made) return std::unexpected(made.error());
    grid = *made;
    for (MainRegion& r : regions) r.switches.mask_grid = grid.has_value() && r.switches.masks;
  }
  if (plan.background_cache) {
    if (auto cached = update_background_cache(compositor, uniforms); !cached) return cached;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot_count));
    glBindTexture(GL_TEXTURE_2D, compositor.bg_cache.name());
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer.name());
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  // Each region is the same full-screen triangle cut by the scissor, so that every pixel gets the very
  // interpolated values the one pass gives it; rows of the target are rows of the picture from the top.
  glEnable(GL_SCISSOR_TEST);
  for (const MainRegion& r : regions) {
    auto program = variant_program(compositor, main_defines(r.switches), false);
    if (!program) {
      glDisable(GL_SCISSOR_TEST);
      return std::unexpected(program.error());
    }
    glScissor(static_cast<GLint>(r.x0), static_cast<GLint>(r.y0), static_cast<GLsizei>(r.x1 - r.x0),
              static_cast<GLsizei>(r.y1 - r.y0));
    glUseProgram(*program);
    if (r.switches.mask_grid) set_mask_grid_uniforms(*program, *grid);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glDisable(GL_SCISSOR_TEST);

  if (std::find(plan.layers.begin(), plan.layers.end(), true) == plan.layers.end()) return {};
  if (auto layers = ensure_layer_programs(compositor); !layers) return layers;
  // Each layer's shader returns premultiplied colour: below * (1 - a) + rgb; the target's alpha stays 1.
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  for (std::size_t i = 0; i < layer_count; ++i) {
    if (!plan.layers[i]) continue;
    const Vec4 r = layer_bounds(uniforms, i);
    if (r[2] <= 0.0f || r[3] <= 0.0f) continue;
    glUseProgram(compositor.layer_programs[i].name());
    glUniform4f(compositor.layer_quad_locations[i], r[0], r[1], r[2], r[3]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  glDisable(GL_BLEND);
  return {};
}

}  // namespace

Result<void> encode_compositor_pass(Compositor& compositor, const RenderTarget& target,
                                    const CompositorUniforms& uniforms) {
  if (!compositor.program || !target.framebuffer) {
    return make_error(
        tr("Le compositeur ou sa cible n'est pas prêt.", "The compositor or its target is not ready."));
  }
  drain_gl_errors();
  const GLint previous_draw = gl_integer(GL_DRAW_FRAMEBUFFER_BINDING);
  GLint previous_viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, previous_viewport);

  glBindBuffer(GL_UNIFORM_BUFFER, compositor.uniform_buffer.name());
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(CompositorUniforms), &uniforms);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, compositor.uniform_buffer.name());

  // The context may be shared with a GUI that leaves its own state behind.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_RASTERIZER_DISCARD);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer.name());
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  glBindVertexArray(compositor.vertex_array.name());
  for (std::size_t i = 0; i <= slot_count; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, i < slot_count ? compositor.slots[i].texture.name() : 0);
    glBindSampler(static_cast<GLuint>(i), compositor.sampler.name());
  }
  Result<void> drawn;
  if (compositor.one_pass) {
    glUseProgram(compositor.program.name());
    glDrawArrays(GL_TRIANGLES, 0, 3);
  } else {
    drawn = draw_fast(compositor, target, uniforms);
  }

  for (std::size_t i = 0; i <= slot_count + 1; ++i) glBindSampler(static_cast<GLuint>(i), 0);
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot_count) + 1);
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_draw));
  glViewport(previous_viewport[0], previous_viewport[1], previous_viewport[2], previous_viewport[3]);
  if (!drawn) return drawn;
  if (auto failure = gl_failure("encode_compositor_pass"); !failure.empty()) {
    return std::unexpected(gpu_error(std::move(failure)));
  }
  return {};
}

Result<void> read_back_frame(const RenderTarget& target, std::vector<std::uint8_t>& frame) {
  if (!target.framebuffer) {
    return make_error(tr("La cible de rendu n'est pas prête.", "The render target is not ready."));
  }
  drain_gl_errors();
  const GLint previous_read = gl_integer(GL_READ_FRAMEBUFFER_BINDING);
  const GLint previous_pack = gl_integer(GL_PIXEL_PACK_BUFFER_BINDING);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer.name());
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Rows of 4 x width bytes are always 4-aligned, so they arrive tightly packed. Row 0 of the target is the
  // top row of the picture (the shader flips), so no reordering is needed.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  frame.resize(std::size_t{target.width} * target.height * 4);
  glReadPixels(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height), GL_RGBA,
               GL_UNSIGNED_BYTE, frame.data());
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous_pack));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous_read));
  if (auto failure = gl_failure("glReadPixels"); !failure.empty()) {
    return std::unexpected(gpu_error(std::move(failure))
                               .context(tr("Impossible de relire l'image rendue.",
                                           "Could not read the rendered picture back.")));
  }
  return {};
}

}  // namespace vorlami
