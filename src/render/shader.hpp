#pragma once
// The compositor's shader program. Its GLSL text (assets/shaders/compositor.glsl) is embedded into the
// program at build time, so the renderer needs no file at run time.

#include <string_view>

#include "render/gl_context.hpp"
#include "util/error.hpp"

namespace vorlami {

// The embedded GLSL text, both stages; the vertex stage is the one compiled with VORLAMI_VERTEX defined.
std::string_view compositor_shader_text();

// Compiles and links the program in the current context, binds its uniform block U to binding 0 and its eight
// textures to units 0..7, and checks that U has the 496-byte layout of CompositorUniforms. A compile or link
// failure is an error carrying the driver's log. `text` is the embedded shader unless a test hands another.
Result<GlObject> build_compositor_program(std::string_view text = compositor_shader_text());

}  // namespace vorlami
