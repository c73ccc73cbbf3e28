#pragma once
// The shell's window commands on the GLFW window (GUI thread only). Decorations, "above other windows"
// (EWMH _NET_WM_STATE_ABOVE), full screen (_NET_WM_STATE_FULLSCREEN), resizing, minimising and focus need a
// window manager to show; without one the X server still moves and sizes the window.
//
// GLFW looks for EWMH support once, when it starts, and never speaks it when no window manager ran then: the
// "above" and full-screen states are therefore asked on a connection of our own, which works whenever a
// manager runs, also one that started after us.

#include <cstdint>
#include <optional>

#include "platform/x11_services.hpp"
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
  // A floating frame that covers a monitor exactly (the area picker) becomes full screen on that monitor, so
  // that a window manager puts nothing above it; any other frame leaves full screen and moves and sizes the
  // window.
  void set_level_and_frame(const WindowRect& rect, bool floating) override;
  std::optional<WindowRect> apply_layout(LayoutKind layout) override;

  // The frame apply_layout asks for a layout on the window's monitor now, without asking it.
  std::optional<WindowRect> layout_frame(LayoutKind layout) const;

  // The X window id of the window, none when it cannot be read.
  std::optional<std::int64_t> window_number() const;

 private:
  void set_state(bool add, std::string_view state);

  GLFWwindow* window_;
  std::optional<x11::Connection> x_;  // opened on first use
  bool fullscreen_ = false;
};

}  // namespace vorlami
