#pragma once
// Pieces every benchmark of the program measures with.

#include <chrono>
#include <string_view>

namespace vorlami::bench {

// Mean microseconds of one call of f over `runs` calls.
template <class F>
double micros_per_run(int runs, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / runs;
}

// The floor of any full-frame GL pass here: one full-screen triangle that only samples the screen picture,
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

}  // namespace vorlami::bench
