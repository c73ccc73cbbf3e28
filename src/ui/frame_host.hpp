#pragma once
// The frame host: the GLFW window with its OpenGL 3.3 core context, Dear ImGui 1.86 with its GLFW and
// OpenGL3 back ends, and the loop that runs a frame only when one is due.
//
// The loop sleeps in glfwWaitEventsTimeout until the earliest repaint a frame asked for (animations, timed
// repaints), an input event, or a wake from another thread (FrameHost::wake, glfwPostEmptyEvent). Input is
// followed by frames until ImGui has settled it: a click whose press and release came between two frames
// lands on the frame of the release, and its result shows only on the frame after, so frames go on while a
// button went down or up, or the hovered or active widget changed, in the last one. A frame laid out for a
// window size that changed while it was drawn is not shown but drawn again at once at the new size; nor is a
// frame that its drawing held (Gui::hold_frame). No ImGui or GLFW call leaves the GUI thread. ImGui 1.86's
// keyboard navigation stays off (it would take Space and Enter from the editor's shortcuts): the widget
// kit's own keyboard focus (keyboard_focus.hpp) gets the frame's keys first. The host owns the window's GLFW
// callbacks and hands ImGui's back end what it needs of them (buttons, wheel, focus, the pointer entering);
// keys and characters it gives ImGui itself, frame by frame.
//
// While the window lives, the host is the GUI wake-up (gui_wake.hpp) that every job's message calls.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/fonts.hpp"
#include "ui/gui.hpp"
#include "util/error.hpp"

struct ImGuiContext;
struct GLFWwindow;
struct GLFWcursor;

namespace vorlami {

namespace x11 {
class Connection;
}

struct WindowOptions {
  std::string title = "Vorlami";
  int width = 1180;  // inner size in points
  int height = 770;
  bool visible = true;
  std::optional<Image> icon;  // straight-alpha RGBA
};

class FrameHost {
 public:
  // Opens the window; the error is a user message when GLFW, the window or its context cannot be made.
  static Result<std::unique_ptr<FrameHost>> create(const WindowOptions& options);
  ~FrameHost();
  FrameHost(const FrameHost&) = delete;
  FrameHost& operator=(const FrameHost&) = delete;

  GLFWwindow* window() const { return window_; }
  Gui& gui() { return gui_; }

  // Sleeps until a frame is due (never longer than `max_wait` seconds when given). Whether input arrived or
  // an asked-for repaint is due: false after a plain wake, or when `max_wait` ran out with nothing due.
  bool wait_for_frame(std::optional<double> max_wait = std::nullopt);
  // Runs one frame: takes the input gathered since the last one, runs `draw` inside an ImGui frame, renders,
  // reads the screenshot when one was asked for (before the swap), swaps.
  void run_frame(const std::function<void(Gui&)>& draw);
  // Frames drawn so far.
  std::uint64_t frames() const { return frames_; }

  // Ends the loop at the program's request (the close button only reports close_requested).
  void close();
  bool closing() const { return closing_; }

  // Replaces the clock (seconds); tests drive animations with it.
  void set_clock(std::function<double()> clock) { clock_ = std::move(clock); }

  // Wakes the loop from any thread; the frame it runs is followed by one more.
  static void wake();

 private:
  FrameHost() = default;
  void install_callbacks();
  // Puts the font atlas on the GPU in place of the last one (one byte per pixel unless it has colours).
  void upload_fonts();
  void update_scale();
  void apply_cursor(CursorShape shape);
  void read_screenshot(int width, int height);
  // The GUI wake-up while the window lives.
  static void post_wake();

  static void on_key(GLFWwindow* w, int key, int scancode, int action, int mods);
  static void on_char(GLFWwindow* w, unsigned int codepoint);
  static void on_scroll(GLFWwindow* w, double dx, double dy);
  static void on_drop(GLFWwindow* w, int count, const char** paths);
  static void on_close(GLFWwindow* w);
  static void on_focus(GLFWwindow* w, int focused);
  static void on_cursor_enter(GLFWwindow* w, int entered);
  static void on_mouse_button(GLFWwindow* w, int button, int action, int mods);
  static void on_cursor_pos(GLFWwindow* w, double x, double y);

  // ImGui 1.86 reads keys as held-down flags sampled once per frame: two presses of a key between two frames
  // would read as one, a press released before the frame as none, and typed characters would all land before
  // the keys typed between them. So key and character events wait here in their order, and each frame takes
  // them up to the next press of a key other than a modifier: every press reaches ImGui, the frame's key
  // events and the shortcuts in a frame of its own, with the modifiers held when it went down. Frames follow
  // one another without waiting until the queue is empty.
  struct QueuedKey {
    bool is_char = false;
    int key = -1;  // GLFW key, or -1 for a character
    int action = 0;
    int mods = 0;
    unsigned int codepoint = 0;
    std::optional<KeyEvent> event;  // the logical key event, when the key has one
  };
  void take_queued_keys();
  void end_shown_press();
  // Lets go of the modifiers that the events say are held and the X server says are not: a modifier
  // released while another client held the keyboard (a hot key's grab takes every key event until its own
  // key is up) sends the window no release, and a Ctrl left held turns the wheel into nothing.
  void forget_released_modifiers();
  std::deque<QueuedKey> key_queue_;
  std::array<bool, 512> keys_down_{};  // GLFW keys held, as the events so far say
  int shown_press_ = -1;               // the key shown pressed in this frame, whatever its release says
  // Asks the X server which modifiers are held; opened when first needed, none when it could not be.
  std::unique_ptr<x11::Connection> x_;
  bool x_failed_ = false;

  GLFWwindow* window_ = nullptr;
  ImGuiContext* imgui_context_ = nullptr;
  bool imgui_glfw_ = false;
  bool imgui_gl_ = false;
  unsigned int font_texture_ = 0;
  Gui gui_;
  // Made after the fonts are installed, dropped before the ImGui context.
  std::unique_ptr<GlyphBuilder> glyphs_;
  FrameInput pending_;
  bool input_seen_ = true;
  int settle_frames_ = 0;         // frames drawn in a row only to let ImGui settle input
  bool screenshot_owed_ = false;  // asked for by a frame that was not shown
  int shown_w_ = 0;               // the framebuffer size of the last frame shown
  int shown_h_ = 0;
  bool software_gl_ = false;  // the context is Mesa's software rasterizer (llvmpipe, softpipe)
  bool closing_ = false;
  float pixels_per_point_ = 1;
  std::uint64_t frames_ = 0;
  std::function<double()> clock_;
  std::array<GLFWcursor*, 10> cursors_{};
  CursorShape shown_cursor_ = CursorShape::Arrow;
};

}  // namespace vorlami
