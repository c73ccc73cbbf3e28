#include "ui/gui.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/fonts.hpp"

namespace vorlami {

std::array<std::uint8_t, 4> Image::pixel(std::uint32_t x, std::uint32_t y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

GlTexture::~GlTexture() {
  if (id_ != 0) {
    GLuint id = id_;
    glDeleteTextures(1, &id);
  }
}

std::shared_ptr<GlTexture> upload_texture(const Image& image) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width),
               static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return std::make_shared<GlTexture>(id, image.width, image.height);
}

float Gui::animate_bool(ImGuiID id, bool value, float seconds) {
  const float target = value ? 1.0f : 0.0f;
  auto [it, fresh] = anims_.try_emplace(id);
  Anim& a = it->second;
  if (fresh) {
    a.value = target;
    a.updated_at = now_;
    return a.value;
  }
  const float step = seconds > 0 ? static_cast<float>(now_ - a.updated_at) / seconds : 1.0f;
  a.updated_at = now_;
  if (a.value < target) {
    a.value = std::min(target, a.value + step);
  } else if (a.value > target) {
    a.value = std::max(target, a.value - step);
  }
  if (a.value != target) request_repaint();
  return a.value;
}

float Gui::animate_value(ImGuiID id, float target, float seconds) {
  auto [it, fresh] = anims_.try_emplace(id);
  Anim& a = it->second;
  if (fresh) {
    a.value = a.from = a.target = target;
    a.changed_at = now_;
    return a.value;
  }
  if (target != a.target) {
    a.from = a.value;
    a.target = target;
    a.changed_at = now_;
  }
  const double t = seconds > 0 ? (now_ - a.changed_at) / seconds : 1.0;
  // A value that has not moved since its first use is at its target: it asks for no frames.
  if (t >= 1.0 || a.from == a.target) {
    a.value = a.target;
  } else {
    a.value = a.from + (a.target - a.from) * static_cast<float>(t);
    request_repaint();
  }
  return a.value;
}

std::shared_ptr<GlTexture> Gui::cached_texture(ImGuiID id) const {
  auto it = textures_.find(id);
  if (it == textures_.end()) return nullptr;
  return it->second;
}

void Gui::store_texture(ImGuiID id, std::shared_ptr<GlTexture> texture) {
  textures_[id] = std::move(texture);
}

void Gui::request_repaint_after(double seconds) {
  const double at = now_ + std::max(0.0, seconds);
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

double Gui::hover_time(ImGuiID id, bool hovered) {
  if (!hovered) {
    hover_since_.erase(id);
    return 0;
  }
  auto [it, fresh] = hover_since_.try_emplace(id, now_);
  return now_ - it->second;
}

void Gui::begin_frame(double now, float pixels_per_point) {
  now_ = now;
  pixels_per_point_ = pixels_per_point;
  repaint_at_.reset();
  cursor_ = CursorShape::Arrow;
  screenshot_requested_ = false;
  frame_held_ = false;
}

void Gui::end_frame() {
  keyboard.end_frame();
  // Hover timers of widgets that were not drawn this frame stop counting.
  if (hover_since_.size() > 64) hover_since_.clear();
}

Galley measure_text(std::string_view text, const FontId& font) {
  if (text.empty()) return Galley{ImVec2(0, font.size)};
  note_text(font.font, text);
  const ImVec2 size =
      font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  return Galley{size};
}

Galley layout_text(std::string_view text, const FontId& font, float wrap_width) {
  if (text.empty()) return Galley{ImVec2(0, font.size)};
  note_text(font.font, text);
  const ImVec2 size =
      font.font->CalcTextSizeA(font.size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  return Galley{size};
}

std::shared_ptr<GlTexture> ctx_cached_texture(const Gui& gui, ImGuiID id) {
  return gui.cached_texture(id);
}

void ctx_store_texture(Gui& gui, ImGuiID id, std::shared_ptr<GlTexture> texture) {
  gui.store_texture(id, std::move(texture));
}

bool ctx_has_focus() {
  return ImGui::GetIO().WantTextInput;
}

std::optional<std::pair<Key, Modifiers>> last_key_press(const Gui& gui) {
  for (const InputEvent& e : gui.input.events) {
    if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed) return std::pair{k->key, k->modifiers};
  }
  return std::nullopt;
}

void consume_shortcut_events(std::vector<InputEvent>& events, bool& consumed, const Shortcut& shortcut) {
  if (events.empty() || consumed) return;
  for (auto it = events.begin(); it != events.end(); ++it) {
    const auto* k = std::get_if<KeyEvent>(&*it);
    if (k && k->pressed && shortcut_matches(shortcut, k->key, k->modifiers)) {
      events.erase(it);
      consumed = true;
      return;
    }
  }
}

bool consume_shortcut_press(Gui& gui, const Shortcut& shortcut) {
  bool consumed = false;
  consume_shortcut_events(gui.input.events, consumed, shortcut);
  return consumed;
}

bool enter_or_escape_pressed(const Gui& gui) {
  return std::any_of(gui.input.events.begin(), gui.input.events.end(), [](const InputEvent& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && (k->key == Key::Enter || k->key == Key::Escape);
  });
}

bool pointer_clicked(ImGuiMouseButton button) {
  return ImGui::IsMouseClicked(button);
}

bool close_requested(const Gui& gui) {
  return gui.input.close_requested;
}

std::shared_ptr<const Image> screenshot_event(const Gui& gui) {
  for (const InputEvent& e : gui.input.events) {
    if (const auto* s = std::get_if<ScreenshotEvent>(&e)) return s->image;
  }
  return nullptr;
}

std::vector<std::filesystem::path> ctx_file_list(const Gui& gui) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& p : gui.input.dropped) {
    if (!p.empty()) paths.emplace_back(p);
  }
  return paths;
}

MultiTouch ctx_multi_touch(const Gui& gui) {
  MultiTouch m;
  for (const InputEvent& e : gui.input.events) {
    if (const auto* s = std::get_if<ScrollEvent>(&e)) {
      m.scroll_delta.x += s->dx;
      m.scroll_delta.y += s->dy;
    }
  }
  const ImGuiIO& io = ImGui::GetIO();
  m.command = io.KeyCtrl;
  m.pointer = io.MousePos;
  return m;
}

}  // namespace vorlami
