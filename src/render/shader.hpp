#pragma once
// The compositor's shader program. Its GLSL text (assets/shaders/compositor.glsl) is embedded into the
// program at build time, so the renderer needs no file at run time.

#include <string>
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

// The #define lines of the reference program: every effect in the one pass, the background kind chosen at
// run time, no background cache.
std::string reference_defines();

// One program of the fast path, built from the same text with the given #define lines (each F_ switch, and
// VORLAMI_CACHE_PASS or VORLAMI_LAYER n for the other passes); `quad` gives it the vertex stage that draws
// the rectangle of its `quad` uniform instead of the full-screen triangle. Texture units as above, plus t_bgc
// on unit 8.
Result<GlObject> build_compositor_variant(std::string_view defines, bool quad,
                                          std::string_view text = compositor_shader_text());

}  // namespace vorlami
