#pragma once
// A real GLFW window on the test process's private Xvfb that draws one face per frame inside a full-window
// root panel, with XTest input, screenshots and pixel probes. Shared by the pill, picker and welcome tests.

#include <GLFW/glfw3.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/frame_host.hpp"
#include "ui/widgets.hpp"
#include "ui/x_session.hpp"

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
  const std::string path = std::string(dir) + "/faces-" + name + ".png";
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(img.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           static_cast<int>(img.width), static_cast<int>(img.height),
                                           static_cast<int>(img.width * 4), nullptr, nullptr);
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
}

class FaceWindow : public ::testing::Test {
 protected:
  // Opens a `width` x `height` window at (x, y) on the private display.
  void open(int width, int height, int x = 0, int y = 0) {
    private_display();
    set_layout("us");
    auto host = FrameHost::create(WindowOptions{"faces", width, height, true, std::nullopt});
    ASSERT_TRUE(host) << host.error().message();
    host_ = std::move(*host);
    glfwSetWindowPos(host_->window(), x, y);
    run(5);
    glfwGetWindowPos(host_->window(), &ox_, &oy_);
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

  void frame() {
    host_->wait_for_frame(0.02);
    draw_frame();
  }
  // Frames only while the host says one is due (input, or a repaint that was asked for), as the program's
  // loop draws them; returns once `quiet` seconds pass with nothing due.
  void run_while_due(double quiet = 0.3, int limit = 200) {
    for (int i = 0; i < limit && host_->wait_for_frame(quiet); ++i) draw_frame();
  }
  void draw_frame() {
    host_->run_frame([&](Gui& gui) {
      if (on_frame_) on_frame_(gui);
      const ImGuiIO& io = ImGui::GetIO();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(panel_colour_));
      ImGui::Begin("root", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::PopStyleColor();
      ImGui::PopStyleVar();
      if (draw_) draw_(gui, ImVec2(0, 0), io.DisplaySize);
      ImGui::End();
    });
  }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) frame();
  }
  bool run_until(const std::function<bool()>& done, int frames = 200) {
    for (int i = 0; i < frames; ++i) {
      frame();
      if (done()) return true;
    }
    return false;
  }

  // Screen coordinates of a point of the window.
  int sx(float x) const { return ox_ + static_cast<int>(std::lround(x)); }
  int sy(float y) const { return oy_ + static_cast<int>(std::lround(y)); }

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
  void click_at(ImVec2 at) {
    input_.click(sx(at.x), sy(at.y));
    run(4);
  }

  std::shared_ptr<const Image> screenshot() {
    std::shared_ptr<const Image> shot;
    bool asked = false;
    on_frame_ = [&](Gui& gui) {
      if (auto s = screenshot_event(gui)) shot = s;
      if (!asked) {
        gui.request_screenshot();
        asked = true;
      }
    };
    run_until([&] { return shot != nullptr; });
    on_frame_ = nullptr;
    return shot;
  }

  std::unique_ptr<FrameHost> host_;
  FakeInput input_;
  int ox_ = 0, oy_ = 0;
  Rgb panel_colour_{17, 18, 20};
  std::function<void(Gui&, ImVec2, ImVec2)> draw_;
  std::function<void(Gui&)> on_frame_;
};

}  // namespace vorlami::test
