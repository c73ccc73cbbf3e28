#include "ui/paint.hpp"

#include <algorithm>

#include "ui/gui.hpp"

namespace vorlami {

void stroke_inside(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 col, float radius, float thickness) {
  const float h = thickness * 0.5f;
  p->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), col, std::max(0.0f, radius - h), 0,
             thickness);
}

void text_left_centred(ImDrawList* p, const FontId& f, float x, float cy, ImU32 col, std::string_view text,
                       const ImVec4* clip) {
  const Galley g = measure_text(text, f);
  draw_text(p, f, ImVec2(x, cy - g.size.y * 0.5f), col, text, 0.0f, clip);
}

void text_centred(ImDrawList* p, const FontId& f, ImVec2 c, ImU32 col, std::string_view text,
                  const ImVec4* clip) {
  const Galley g = measure_text(text, f);
  draw_text(p, f, ImVec2(c.x - g.size.x * 0.5f, c.y - g.size.y * 0.5f), col, text, 0.0f, clip);
}

float text_width(std::string_view text, const FontId& f) {
  return measure_text(text, f).size.x;
}

ImVec4 clip_and(ImVec4 a, ImVec4 b) {
  return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}

}  // namespace vorlami
