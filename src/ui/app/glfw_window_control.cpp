#include "ui/app/glfw_window_control.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>

// glfw3native.h's X11 part pulls in Xrandr's headers; the one function needed is declared here.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace vorlami {
namespace {

int round_int(float v) {
  return static_cast<int>(std::lround(v));
}

// The monitor holding the window's centre, else the primary one.
GLFWmonitor* monitor_of(GLFWwindow* window) {
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &w, &h);
  const int cx = x + w / 2, cy = y + h / 2;
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (!mode) continue;
    if (cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) return monitors[i];
  }
  return glfwGetPrimaryMonitor();
}

}  // namespace

void GlfwWindowControl::set_decorated(bool decorated) {
  glfwSetWindowAttrib(window_, GLFW_DECORATED, decorated ? GLFW_TRUE : GLFW_FALSE);
}

void GlfwWindowControl::set_state(bool add, std::string_view state) {
  const std::optional<std::int64_t> id = window_number();
  if (!id) return;
  if (!x_) {
    auto x = x11::Connection::open();
    if (!x) return;
    x_ = std::move(*x);
  }
  set_window_manager_state(*x_, static_cast<std::uint32_t>(*id), add, state);
}

void GlfwWindowControl::set_floating(bool floating) {
  glfwSetWindowAttrib(window_, GLFW_FLOATING, floating ? GLFW_TRUE : GLFW_FALSE);
  set_state(floating, "_NET_WM_STATE_ABOVE");
}

void GlfwWindowControl::set_resizable(bool resizable) {
  glfwSetWindowAttrib(window_, GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
}

void GlfwWindowControl::focus() {
  if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) glfwRestoreWindow(window_);
  glfwFocusWindow(window_);
}

void GlfwWindowControl::minimise() {
  glfwIconifyWindow(window_);
}

std::optional<WindowRect> GlfwWindowControl::window_bounds() {
  int x = 0, y = 0, w = 0, h = 0;
  glfwGetWindowPos(window_, &x, &y);
  glfwGetWindowSize(window_, &w, &h);
  if (w <= 0 || h <= 0) return std::nullopt;
  return WindowRect{x, y, w, h};
}

void GlfwWindowControl::set_capture_excluded(bool) {}

void GlfwWindowControl::set_level_and_frame(const WindowRect& rect, bool floating) {
  bool covers_monitor = false;
  if (floating) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count && !covers_monitor; ++i) {
      int mx = 0, my = 0;
      glfwGetMonitorPos(monitors[i], &mx, &my);
      const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
      covers_monitor =
          mode && mx == rect.x && my == rect.y && mode->width == rect.width && mode->height == rect.height;
    }
  }
  // Leaving full screen first, so that the manager's own restore does not undo the frame asked below.
  if (fullscreen_ && !covers_monitor) {
    set_state(false, "_NET_WM_STATE_FULLSCREEN");
    fullscreen_ = false;
  }
  // Without a window manager the frame alone covers the monitor; with one, full screen also puts the window
  // above its panels.
  glfwSetWindowSize(window_, rect.width, rect.height);
  glfwSetWindowPos(window_, rect.x, rect.y);
  set_floating(floating);
  if (covers_monitor) {
    set_state(true, "_NET_WM_STATE_FULLSCREEN");
    fullscreen_ = true;
  }
}

std::optional<WindowRect> GlfwWindowControl::apply_layout(LayoutKind layout) {
  if (glfwGetWindowAttrib(window_, GLFW_MAXIMIZED)) glfwRestoreWindow(window_);
  const bool editor = layout == LayoutKind::Editor;
  set_resizable(editor);
  if (editor) {
    glfwSetWindowSizeLimits(window_, 960, 640, GLFW_DONT_CARE, GLFW_DONT_CARE);
  } else {
    glfwSetWindowSizeLimits(window_, 640, 480, GLFW_DONT_CARE, GLFW_DONT_CARE);
  }
  const std::optional<WindowRect> asked = layout_frame(layout);
  if (!asked) return std::nullopt;
  glfwSetWindowSize(window_, asked->width, asked->height);
  glfwSetWindowPos(window_, asked->x, asked->y);
  return asked;
}

std::optional<WindowRect> GlfwWindowControl::layout_frame(LayoutKind layout) const {
  int wx = 0, wy = 0, ww = 0, wh = 0;
  glfwGetMonitorWorkarea(monitor_of(window_), &wx, &wy, &ww, &wh);
  if (ww <= 0 || wh <= 0) return std::nullopt;
  const FrameF visible{static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(ww),
                       static_cast<float>(wh)};
  const FrameF frame = layout == LayoutKind::Editor ? fit_window_frame(visible, true, 0, 0, 0.88f)
                                                    : fit_window_frame(visible, false, 1180, 770, 0.88f);
  return WindowRect{round_int(frame.x), round_int(frame.y), round_int(frame.width), round_int(frame.height)};
}

std::optional<std::int64_t> GlfwWindowControl::window_number() const {
  const unsigned long xid = glfwGetX11Window(window_);
  if (xid == 0) return std::nullopt;
  return static_cast<std::int64_t>(xid);
}

}  // namespace vorlami
