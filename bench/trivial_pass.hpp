#pragma once
// The floor of any full-frame GL pass on this machine, measured beside the compositor by the render and
// export benchmarks: the screen picture alone, drawn with the compositor's own objects.

#include <epoxy/gl.h>

#include <string_view>

#include "render/compositor.hpp"

namespace vorlami::bench {

// One full-screen triangle that only samples the screen picture,
// every texel of it (the uniform read, whose zw is 0 and so raised to 1, only keeps the block U that the
// program builder checks).
inline constexpr std::string_view trivial_pass_shader = R"(
#ifdef VORLAMI_VERTEX
out vec2 q;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  q = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p.x, -p.y, 0.0, 1.0);
}
#else
layout(std140) uniform U { vec4 v[31]; } u;
uniform sampler2D t_screen;
in vec2 q;
out vec4 frag_color;
void main() { frag_color = vec4(textureLod(t_screen, q * max(u.v[0].zw, vec2(1.0)), 0.0).rgb, 1.0); }
#endif
)";

// Draws the screen slot of `compositor` into `target` with the program built from trivial_pass_shader.
inline void draw_trivial_pass(const Compositor& compositor, const RenderTarget& target, GLuint program) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer.name());
  glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, compositor.uniform_buffer.name());
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, compositor.slots[slot_screen].texture.name());
  glBindSampler(0, compositor.sampler.name());
  glBindVertexArray(compositor.vertex_array.name());
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace vorlami::bench
