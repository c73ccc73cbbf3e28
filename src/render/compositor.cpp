#include "render/compositor.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>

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

}  // namespace

Result<SourceSlot> create_source_texture(std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const GLint limit = gl_integer(GL_MAX_TEXTURE_SIZE);
  if (width > static_cast<std::uint32_t>(limit) || height > static_cast<std::uint32_t>(limit)) {
    return std::unexpected(too_large(width, height, limit));
  }
  // A fresh slot samples as transparent black, whatever the driver leaves in new storage.
  const std::vector<std::uint8_t> zeros(std::size_t{width} * height * 4, 0);
  auto texture = make_texture(width, height, zeros.data());
  if (!texture) return std::unexpected(texture.error());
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

  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer.name());
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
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
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  glUseProgram(compositor.program.name());
  glBindVertexArray(compositor.vertex_array.name());
  for (std::size_t i = 0; i < slot_count; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, compositor.slots[i].texture.name());
    glBindSampler(static_cast<GLuint>(i), compositor.sampler.name());
  }
  glDrawArrays(GL_TRIANGLES, 0, 3);

  for (std::size_t i = 0; i < slot_count; ++i) glBindSampler(static_cast<GLuint>(i), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_draw));
  glViewport(previous_viewport[0], previous_viewport[1], previous_viewport[2], previous_viewport[3]);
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
