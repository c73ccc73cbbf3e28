#pragma once
// The shell's window commands on the GLFW window (GUI thread only). Decorations, "above other windows"
// (EWMH _NET_WM_STATE_ABOVE), resizing, minimising and focus need a window manager to show; without one the
// X server still moves and sizes the window.

#include <cstdint>
#include <optional>

#include "ui/app/shell_rules.hpp"

struct GLFWwindow;
struct GLFWmonitor;

namespace vorlami {

class GlfwWindowControl : public WindowControl {
 public:
  explicit GlfwWindowControl(GLFWwindow* window) : window_(window) {}

  void set_decorated(bool decorated) override;
  void set_floating(bool floating) override;
  void set_resizable(bool resizable) override;
  void focus() override;
  void minimise() override;
  std::optional<WindowRect> window_bounds() override;
  // A plain X11 grab cannot leave one window out (see the README): nothing to do.
  void set_capture_excluded(bool excluded) override;
  // A floating frame that covers a monitor exactly (the area picker) becomes fullscreen on that monitor with
  // its current video mode, so that a window manager puts nothing above it; any other frame leaves
  // fullscreen and moves and sizes the window.
  void set_level_and_frame(const WindowRect& rect, bool floating) override;
  void apply_layout(LayoutKind layout) override;

  // The X window id of the window, none when it cannot be read.
  std::optional<std::int64_t> window_number() const;

 private:
  GLFWwindow* window_;
};

}  // namespace vorlami
