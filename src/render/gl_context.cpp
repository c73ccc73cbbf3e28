#include "render/gl_context.hpp"

// EGL is called straight from libEGL: epoxy's EGL dispatch refuses EGL 1.5 entry points before a display
// exists. GL calls go through epoxy elsewhere (its headers clash with EGL's, so GlObject lives in
// compositor.cpp); epoxy finds the current EGL context by itself.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "i18n/language.hpp"

namespace vorlami {

namespace {

bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const auto word = rest.substr(0, space);
    if (word == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

std::string egl_failure(const char* call) {
  return fmt::format("{}: EGL error 0x{:04x}", call, eglGetError());
}

Error headless_error(std::string detail) {
  return Error(std::move(detail))
      .context(tr("Impossible de créer un contexte OpenGL sans écran.",
                  "Could not create a headless OpenGL context."));
}

// The surfaceless display is one per process: eglTerminate would pull it from under every other context, so
// it is initialised once and kept for the life of the process.
struct SharedDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  bool no_config = false;  // EGL_KHR_no_config_context
  std::string failure;
};

const SharedDisplay& shared_display() {
  static SharedDisplay shared;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_MESA_platform_surfaceless")) {
      shared.failure = "EGL_MESA_platform_surfaceless is not available";
      return;
    }
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
      shared.failure = egl_failure("eglGetPlatformDisplay");
      return;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
      shared.failure = egl_failure("eglInitialize");
      return;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!has_extension(extensions, "EGL_KHR_surfaceless_context")) {
      shared.failure = "EGL_KHR_surfaceless_context is not available";
      return;
    }
    shared.no_config = has_extension(extensions, "EGL_KHR_no_config_context");
    shared.display = display;
  });
  return shared;
}

}  // namespace

Result<GlContext> GlContext::create_headless() {
  const SharedDisplay& shared = shared_display();
  if (shared.display == EGL_NO_DISPLAY) return std::unexpected(headless_error(shared.failure));

  // The bound API is per thread, so it is set by every thread that makes a context.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
    return std::unexpected(headless_error(egl_failure("eglBindAPI")));

  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!shared.no_config) {
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(shared.display, wanted, &config, 1, &count) != EGL_TRUE || count < 1) {
      return std::unexpected(headless_error("eglChooseConfig: no configuration for desktop OpenGL"));
    }
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(shared.display, config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return std::unexpected(headless_error(egl_failure("eglCreateContext")));
  return GlContext(shared.display, context);
}

GlContext::GlContext(GlContext&& other) noexcept : display_(other.display_), context_(other.context_) {
  other.display_ = nullptr;
  other.context_ = nullptr;
}

GlContext& GlContext::operator=(GlContext&& other) noexcept {
  if (this != &other) {
    destroy();
    display_ = other.display_;
    context_ = other.context_;
    other.display_ = nullptr;
    other.context_ = nullptr;
  }
  return *this;
}

GlContext::~GlContext() {
  destroy();
}

void GlContext::destroy() {
  if (context_ == nullptr) return;
  release_current();
  eglDestroyContext(display_, context_);
  context_ = nullptr;
  display_ = nullptr;
}

Result<void> GlContext::make_current() const {
  if (context_ == nullptr) return make_error(tr("Aucun contexte OpenGL.", "No OpenGL context."));
  if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
    return std::unexpected(Error(egl_failure("eglMakeCurrent"))
                               .context(tr("Impossible d'activer le contexte OpenGL.",
                                           "Could not make the OpenGL context current.")));
  }
  return {};
}

void GlContext::release_current() const {
  if (context_ != nullptr && eglGetCurrentContext() == context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

}  // namespace vorlami
