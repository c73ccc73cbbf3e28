#pragma once
// A real GLFW window on the test process's private Xvfb that draws one face per frame inside a full-window
// root panel, with XTest input, screenshots and pixel probes. Shared by the pill, picker and welcome tests.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/widgets.hpp"
#include "ui/window_fixture.hpp"

namespace vorlami::test {

// X key codes the faces react to (evdev numbering + 8).
inline constexpr std::uint8_t keycode_return = 36;

using Colour = std::array<double, 3>;

// Straight-alpha `c` at alpha a (0-255) over `under`.
inline Colour over(Colour c, double a, Colour under) {
  Colour out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = under[i] + (c[i] - under[i]) * a / 255.0;
  return out;
}

inline void expect_pixel(const Image& img, ImVec2 at, Colour want, const char* what, double tolerance = 3) {
  const auto p = img.pixel(static_cast<std::uint32_t>(at.x), static_cast<std::uint32_t>(at.y));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(p[i], want[i], tolerance) << what << " channel " << i << " at " << at.x << "," << at.y;
  }
}

// Keeps the picture as faces-{name}.png in $VORLAMI_FACES_PNG_DIR when it is set, to look at.
inline void keep_picture(const Image& img, const std::string& name) {
  const char* dir = std::getenv("VORLAMI_FACES_PNG_DIR");
  if (!dir) return;
  save_png(img, std::string(dir) + "/faces-" + name + ".png");
}

class FaceWindow : public WindowTest {
 protected:
  // Opens a `width` x `height` window at (x, y) on the private display.
  void open(int width, int height, int x = 0, int y = 0) {
    open_window("faces", width, height, 5, "us", x, y);
  }

  // Without a window manager, keys go to the window under the pointer: park it at `inside`.
  void take_keyboard(ImVec2 inside) {
    input_.move(sx(inside.x), sy(inside.y));
    glfwFocusWindow(host_->window());
    run(3);
  }

  // Holds the clock still at `seconds`, so that pulsing colours are known.
  void freeze_clock(double seconds) {
    host_->set_clock([seconds] { return seconds; });
  }

  // Frames only while the host says one is due (input, or a repaint that was asked for), as the program's
  // loop draws them; returns once `quiet` seconds pass with nothing due.
  void run_while_due(double quiet = 0.3, int limit = 200) {
    for (int i = 0; i < limit && host_->wait_for_frame(quiet); ++i) draw_frame();
  }
  void draw(Gui& gui) override {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(panel_colour_));
    ImGui::Begin("root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (draw_) draw_(gui, ImVec2(0, 0), io.DisplaySize);
    ImGui::End();
  }

  // A press at `from`, the pointer moved to `to` in steps with frames between, then the release. With
  // `settle` false the press comes with the pointer's arrival, in the same frame.
  void drag(ImVec2 from, ImVec2 to, int steps = 6, bool settle = true) {
    input_.move(sx(from.x), sy(from.y));
    if (settle) run(3);
    input_.button(1, true);
    run(3);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      input_.move(sx(from.x + (to.x - from.x) * t), sy(from.y + (to.y - from.y) * t));
      run(2);
    }
    run(2);
    input_.button(1, false);
    run(3);
  }

  Rgb panel_colour_{17, 18, 20};
  std::function<void(Gui&, ImVec2, ImVec2)> draw_;
};

}  // namespace vorlami::test
