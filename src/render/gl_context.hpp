#pragma once
// OpenGL contexts and ownership of GL objects.
//
// A GL context is current on one thread at a time. The GUI thread draws in its window's context; the export,
// the self-test and the tests make a headless one here: EGL on Mesa's surfaceless platform with desktop
// OpenGL 3.3 core, bound with no surface, so rendering needs no display server. GL objects never cross
// contexts: whatever owns GL objects (a Compositor, a RenderTarget) is made and dropped while the same
// context is current on the calling thread.

#include <cstdint>

#include "util/error.hpp"

namespace vorlami {

class GlContext {
 public:
  // A new headless OpenGL 3.3 core context, not current anywhere yet.
  static Result<GlContext> create_headless();

  GlContext(GlContext&& other) noexcept;
  GlContext& operator=(GlContext&& other) noexcept;
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;
  // Releases the context from the calling thread when it is current there, then destroys it.
  ~GlContext();

  // Makes the context current on the calling thread, without a surface.
  Result<void> make_current() const;
  // Leaves the calling thread without a current context, when this one is current there.
  void release_current() const;

 private:
  GlContext(void* display, void* context) : display_(display), context_(context) {}
  void destroy();

  void* display_ = nullptr;  // EGLDisplay, shared by every headless context of the process
  void* context_ = nullptr;  // EGLContext
};

// The kinds of GL objects a GlObject can own.
enum class GlKind : std::uint8_t { Texture, Framebuffer, Buffer, VertexArray, Sampler, Program };

// Owns one GL object name and deletes it when dropped; the context it was made in must then be current.
class GlObject {
 public:
  GlObject() = default;
  GlObject(GlKind kind, unsigned name) : kind_(kind), name_(name) {}
  GlObject(GlObject&& other) noexcept : kind_(other.kind_), name_(other.name_) { other.name_ = 0; }
  GlObject& operator=(GlObject&& other) noexcept;
  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;
  ~GlObject() { reset(); }

  unsigned name() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  void reset();

 private:
  GlKind kind_ = GlKind::Texture;
  unsigned name_ = 0;
};

}  // namespace vorlami
