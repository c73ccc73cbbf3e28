#include "ui/home/home_draw.hpp"

#include <epoxy/gl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <variant>

#include "ui/paint.hpp"
#include "ui/popup_frame.hpp"
#include "ui/shortcuts.hpp"

namespace vorlami::home_draw {

Response text_item(std::string_view text, const FontId& font, Rgb col, float wrap, float alpha) {
  const ImVec2 size = wrap > 0 ? layout_text(text, font, wrap).size : measure_text(text, font).size;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Response r;
  r.min = window->DC.CursorPos;
  r.max = ImVec2(r.min.x + std::max(size.x, 1.0f), r.min.y + std::max(size.y, 1.0f));
  ImGui::ItemSize(ImVec2(r.max.x - r.min.x, r.max.y - r.min.y));
  if (!ImGui::ItemAdd(ImRect(r.min, r.max), 0)) return r;
  r.visible = true;
  draw_text(ImGui::GetWindowDrawList(), font, r.min, colour(col, alpha), text, wrap);
  return r;
}

void text_at(ImDrawList* painter, std::string_view text, const FontId& font, ImVec2 pos, ImU32 col,
             const ImVec4* clip) {
  draw_text(painter, font, pos, col, text, 0.0f, clip);
}

void text_centred_at(ImDrawList* painter, std::string_view text, const FontId& font, ImVec2 centre,
                     ImU32 col) {
  const ImVec2 size = measure_text(text, font).size;
  draw_text(painter, font, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), col, text);
}

float text_width(std::string_view text, const FontId& font) {
  return measure_text(text, font).size.x;
}

void space(float points) {
  ImGui::Dummy(ImVec2(1, std::max(points, 1.0f)));
}

bool escape_pressed(const Gui& gui) {
  return std::any_of(gui.input.events.begin(), gui.input.events.end(), [](const InputEvent& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && k->key == Key::Escape;
  });
}

void paint_dialog_frame(ImVec2 min, ImVec2 max, float radius) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  painter->PushClipRect(
      viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y), false);
  // The blur as rings growing outwards from the offset rectangle, each a little fainter: 12 steps of 2 points
  // cover the 24-point blur.
  constexpr int steps = 12;
  for (int i = steps; i >= 1; --i) {
    const float grow = static_cast<float>(i) * 1.0f;
    const int alpha = 115 * (steps - i + 1) / (steps * 4);
    painter->AddRectFilled(ImVec2(min.x - grow, min.y + 8 - grow), ImVec2(max.x + grow, max.y + 8 + grow),
                           black(alpha), radius + grow);
  }
  painter->AddRectFilled(min, max, colour(Rgb{28, 29, 33}, 250.0f / 255.0f), radius);
  stroke_inside(painter, min, max, white(26), radius, 1);
  painter->PopClipRect();
}

bool begin_dialog(const char* id, float margin, float radius, ImVec2 size) {
  const std::optional<ModalRect> shown = begin_centred_modal(id, margin, radius, {.window_size = size});
  if (!shown) return false;
  paint_dialog_frame(shown->min, shown->max, radius);
  return true;
}

void close_popup(const char* id) {
  close_modal(ImGui::GetID(id));
}

void replace_texture_image(std::shared_ptr<GlTexture>& texture, const Image& image,
                           const std::function<std::shared_ptr<GlTexture>(const Image&)>& upload) {
  const bool same_size = texture && texture->id() != 0 && texture->width() == image.width &&
                         texture->height() == image.height &&
                         image.rgba.size() >= std::size_t{image.width} * image.height * 4;
  if (!same_size) {
    texture = upload(image);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture->id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.width),
                  static_cast<GLsizei>(image.height), GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace vorlami::home_draw
