#pragma once
// The GUI context: what Dear ImGui 1.86 does not keep for us, owned by the frame host and handed to every
// screen and widget. Everything here lives on the GUI thread only; other threads wake it through
// FrameHost::wake (glfwPostEmptyEvent) and hand their results over channels.
//
// - The frame's input list: key events with their logical key, text, scroll, dropped paths, the close request
//   and the screenshot, filled by GLFW callbacks that run before ImGui's back end. Consuming an event removes
//   it from this list only: ImGui still sees the key.
// - The animation store: a boolean or a value animated over a time under an id, advanced by the frame time.
// - The texture store: GL textures kept under an id until replaced or until the context goes.
// - The repaint scheduler: the loop sleeps until the earliest repaint asked for.
// - The pointer shape asked for by this frame's widgets.
// - The keyboard focus of the widget kit.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/shortcuts.hpp"

namespace vorlami {

// An RGBA picture, 8 bits per channel, straight alpha, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  // The pixel at (x, y), as {r, g, b, a}.
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
};

struct KeyEvent {
  Key key;
  bool pressed = true;  // false for a release
  bool repeat = false;  // an auto-repeated press
  Modifiers modifiers;
};
struct TextEvent {
  std::string text;  // UTF-8
};
struct ScrollEvent {
  float dx = 0;
  float dy = 0;
};
struct ScreenshotEvent {
  std::shared_ptr<const Image> image;
};
using InputEvent = std::variant<KeyEvent, TextEvent, ScrollEvent, ScreenshotEvent>;

struct FrameInput {
  std::vector<InputEvent> events;
  // Paths dropped onto the window this frame; an entry without a path is empty.
  std::vector<std::string> dropped;
  bool close_requested = false;
  // The window lost the keyboard focus since the last frame: a button released elsewhere never reaches us.
  bool focus_lost = false;
  // The Menu key was pressed (it has no name among the shortcut keys): the focused control's menu.
  bool menu_key = false;
};

enum class CursorShape : std::uint8_t {
  Arrow,
  PointingHand,
  Text,
  Crosshair,
  ResizeHorizontal,
  ResizeVertical,
  ResizeNwSe,
  ResizeNeSw,
  OpenHand,
  ClosedHand,
};

// A GL texture deleted with its handle; only on the GUI thread, with the window's context current.
class GlTexture {
 public:
  GlTexture(std::uint32_t id, std::uint32_t width, std::uint32_t height) : id_(id), w_(width), h_(height) {}
  ~GlTexture();
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;
  std::uint32_t id() const { return id_; }
  std::uint32_t width() const { return w_; }
  std::uint32_t height() const { return h_; }
  ImTextureID imgui_id() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id_)); }

 private:
  std::uint32_t id_;
  std::uint32_t w_, h_;
};

// Uploads straight-alpha RGBA (rows top to bottom) as GL_RGBA8, linear filtering, edges clamped.
std::shared_ptr<GlTexture> upload_texture(const Image& image);

class Gui {
 public:
  // The frame's input; the host fills it before the frame runs.
  FrameInput input;
  // The widget kit's keyboard focus (Tab order, ring, keyboard activation); see keyboard_focus.hpp.
  KeyboardFocus keyboard;

  // Seconds since the host started, fixed for the whole frame.
  double now() const { return now_; }
  // Pixels per point (the monitor's content scale).
  float pixels_per_point() const { return pixels_per_point_; }

  // A boolean animated over `seconds` under `id`: moves linearly towards 1 while `value` is true and towards
  // 0 otherwise. It starts at the value on first use. While it moves, another frame is asked for.
  float animate_bool(ImGuiID id, bool value, float seconds);
  // A value animated towards `target`: on first use it is the target; when the target changes it moves
  // linearly from where it is to the new target over `seconds`.
  float animate_value(ImGuiID id, float target, float seconds);

  // The texture stored under `id`, or none.
  std::shared_ptr<GlTexture> cached_texture(ImGuiID id) const;
  // Stores the texture under `id`, releasing an earlier one of that id.
  void store_texture(ImGuiID id, std::shared_ptr<GlTexture> texture);

  // Asks for a frame as soon as possible / after `seconds` (the earliest request wins).
  void request_repaint() { request_repaint_after(0); }
  void request_repaint_after(double seconds);
  // The time (in now() seconds) of the earliest repaint asked for, none when nothing is asked.
  std::optional<double> repaint_deadline() const { return repaint_at_; }

  // The pointer shape for this frame; the last call of the frame wins, Arrow when none.
  void set_cursor(CursorShape shape) { cursor_ = shape; }
  CursorShape cursor() const { return cursor_; }

  // Asks the host for a picture of this frame; it arrives as a ScreenshotEvent in a following frame.
  void request_screenshot() { screenshot_requested_ = true; }
  bool screenshot_requested() const { return screenshot_requested_; }

  // Keeps this frame off the screen: the window goes on showing the last frame shown, and a picture asked
  // for is taken of the next frame shown.
  void hold_frame() { frame_held_ = true; }
  bool frame_held() const { return frame_held_; }

  // How long the pointer has rested on widget `id` (0 on the first frame of hovering); the caller says
  // whether it hovers this frame. Used for tooltips that wait, also while the pointer moves.
  double hover_time(ImGuiID id, bool hovered);

  // Host side: starts a frame at `now` seconds.
  void begin_frame(double now, float pixels_per_point);
  // Host side: clears what belongs to the frame that just ended.
  void end_frame();
  void clear_textures() { textures_.clear(); }

 private:
  struct Anim {
    float value = 0;
    float from = 0;
    float target = 0;
    double changed_at = 0;  // value animations: when the target last changed
    double updated_at = 0;  // boolean animations: when value was last advanced
  };
  std::unordered_map<ImGuiID, Anim> anims_;
  std::unordered_map<ImGuiID, std::shared_ptr<GlTexture>> textures_;
  std::unordered_map<ImGuiID, double> hover_since_;
  double now_ = 0;
  float pixels_per_point_ = 1;
  std::optional<double> repaint_at_;
  CursorShape cursor_ = CursorShape::Arrow;
  bool screenshot_requested_ = false;
  bool frame_held_ = false;
};

// ---- Context helpers: the only ways into the frame's input, layout and texture memory.

// The text laid out in one font and size without wrapping (width 0 for an empty text).
struct Galley {
  ImVec2 size;
};
struct FontId;
Galley measure_text(std::string_view text, const FontId& font);
// The same, wrapped at `wrap_width` points.
Galley layout_text(std::string_view text, const FontId& font, float wrap_width);

std::shared_ptr<GlTexture> ctx_cached_texture(const Gui& gui, ImGuiID id);
void ctx_store_texture(Gui& gui, ImGuiID id, std::shared_ptr<GlTexture> texture);
// Whether a text field has the keyboard.
bool ctx_has_focus();
// The key and modifiers of the first key press of this frame (repeats included).
std::optional<std::pair<Key, Modifiers>> last_key_press(const Gui& gui);
// Removes the first key press of this frame that matches `shortcut` (repeats count) and sets `consumed`;
// does nothing when `consumed` is already set.
void consume_shortcut_events(std::vector<InputEvent>& events, bool& consumed, const Shortcut& shortcut);
// Whether a key press of this frame matched the shortcut; the matching press is removed.
bool consume_shortcut_press(Gui& gui, const Shortcut& shortcut);
bool enter_or_escape_pressed(const Gui& gui);
bool pointer_clicked(ImGuiMouseButton button);
bool close_requested(const Gui& gui);
// The picture of the first screenshot event of this frame.
std::shared_ptr<const Image> screenshot_event(const Gui& gui);
// The paths dropped this frame, in order, entries without a path skipped.
std::vector<std::filesystem::path> ctx_file_list(const Gui& gui);

struct MultiTouch {
  ImVec2 scroll_delta;
  float zoom_factor = 1;  // no two-finger gestures on X11
  bool command = false;
  ImVec2 pointer;
};
MultiTouch ctx_multi_touch(const Gui& gui);

}  // namespace vorlami
