// The frame host's loop in a real window on the private Xvfb, read back from the X server's copy of the
// window (what the user sees) while frames are drawn only when one is due: the result of an instant click
// shows, and a frame that resized the window is not left on screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "faces_fixture.hpp"
#include "ui/app/app.hpp"
#include "util/process.hpp"

// glfw3native.h's X11 part pulls in Xrandr's headers; the one function needed is declared here.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace vorlami {
namespace {

// The window's pixels as the X server holds them, rows top to bottom, {r, g, b} each.
struct Shown {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> pixels;
  std::array<int, 3> at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class FrameHostLoop : public test::FaceWindow {
 protected:
  // The window's size as the X server has it, none when it cannot be read.
  std::optional<std::pair<int, int>> server_size() {
    xcb_connection_t* c = input_.connection();
    const auto window = static_cast<xcb_window_t>(glfwGetX11Window(host_->window()));
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return std::nullopt;
    const std::pair<int, int> size{geometry->width, geometry->height};
    std::free(geometry);
    return size;
  }

  Shown shown() {
    xcb_connection_t* c = input_.connection();
    const auto window = static_cast<xcb_window_t>(glfwGetX11Window(host_->window()));
    Shown s;
    const auto size = server_size();
    if (!size) return s;
    std::tie(s.width, s.height) = *size;
    auto* image = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(s.width),
                      static_cast<std::uint16_t>(s.height), ~0u),
        nullptr);
    if (!image) return s;
    // Depth 24 in 32-bit words, blue first.
    const std::uint8_t* data = xcb_get_image_data(image);
    for (int i = 0; i < s.width * s.height; ++i) {
      s.pixels.push_back({data[i * 4 + 2], data[i * 4 + 1], data[i * 4]});
    }
    std::free(image);
    return s;
  }
};

// A press and a release that arrive between two frames: the click lands on the frame of the release, after
// the square above the button was drawn; the square's new colour must still reach the screen.
TEST_F(FrameHostLoop, TheResultOfAnInstantClickIsShown) {
  open(300, 200);
  bool on = false;
  draw_ = [&](Gui&, ImVec2, ImVec2) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(10, 10), ImVec2(60, 60),
                                              on ? IM_COL32(0, 200, 0, 255) : IM_COL32(200, 0, 0, 255));
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    if (ImGui::InvisibleButton("toggle", ImVec2(80, 40))) on = !on;
  };
  input_.move(sx(140), sy(120));
  input_.sync();
  run_while_due();
  ASSERT_EQ(shown().at(35, 35), (std::array<int, 3>{200, 0, 0}));
  for (bool want : {true, false}) {
    input_.click(sx(140), sy(120));
    input_.sync();
    run_while_due();
    EXPECT_EQ(on, want);
    EXPECT_EQ(shown().at(35, 35), (want ? std::array<int, 3>{0, 200, 0} : std::array<int, 3>{200, 0, 0}));
  }
}

// The processing screen in a frame that grows the window before drawing (as a restored frame or a layout
// does): the screen shows it centred in the grown window, never laid out for the old size in a corner.
TEST_F(FrameHostLoop, AFrameThatResizedTheWindowIsDrawnAgainAtTheNewSize) {
  open(300, 200);
  freeze_clock(0);
  bool grow = false;
  draw_ = [&](Gui&, ImVec2 min, ImVec2 max) {
    if (std::exchange(grow, false)) glfwSetWindowSize(host_->window(), 600, 400);
    draw_processing(ImGui::GetWindowDrawList(), min, max, 0);
  };
  draw_frame();
  run_while_due();
  grow = true;
  host_->gui().request_repaint();
  run_while_due();
  const Shown s = shown();
  ASSERT_EQ(s.width, 600);
  ASSERT_EQ(s.height, 400);
  // The title's bright pixels, 10 to 30 points below the centre, spread evenly about the middle.
  int left = s.width, right = -1;
  for (int y = 210; y < 230; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (s.at(x, y)[0] > 200) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_GT(right, left) << "no title in the grown window";
  EXPECT_NEAR((left + right) / 2.0, 300, 3);
  // The bottom-left corner holds the window's background, not the old frame.
  EXPECT_EQ(s.at(150, 300), (std::array<int, 3>{17, 18, 20}));
}

// A frame held by its drawing leaves the window showing the last frame shown, and the picture it asked for
// is taken of the next frame shown. That frame, the first after the window grew while frames were held (a
// layout waiting for the window manager's answer), fills the whole grown window: never drawn into the old
// size's corner with black beside it.
TEST_F(FrameHostLoop, AHeldFrameKeepsTheLastPictureAndTheNextFillsTheGrownWindow) {
  open(320, 240);
  freeze_clock(0);
  panel_colour_ = {200, 40, 40};
  draw_frame();
  run_while_due();
  ASSERT_EQ(shown().at(300, 220), (std::array<int, 3>{200, 40, 40}));

  bool hold = true;
  bool asked = false;
  std::shared_ptr<const Image> picture;
  draw_ = [&](Gui& gui, ImVec2, ImVec2) {
    if (auto shot = screenshot_event(gui)) picture = shot;
    if (!std::exchange(asked, true)) gui.request_screenshot();
    if (hold) gui.hold_frame();
  };
  panel_colour_ = {40, 200, 40};
  draw_frame();
  EXPECT_EQ(shown().at(300, 220), (std::array<int, 3>{200, 40, 40})) << "a held frame was shown";

  glfwSetWindowSize(host_->window(), 640, 480);
  ASSERT_TRUE(wait_until([&] { return server_size() == std::pair<int, int>{640, 480}; }));
  draw_frame();  // held, at the new size
  hold = false;
  draw_frame();  // the first frame shown at the new size
  const Shown s = shown();
  ASSERT_EQ(s.width, 640);
  for (const auto& [x, y] :
       {std::pair{10, 10}, std::pair{630, 10}, std::pair{10, 470}, std::pair{630, 470}}) {
    EXPECT_EQ(s.at(x, y), (std::array<int, 3>{40, 200, 40})) << x << "," << y;
  }
  run_while_due();
  ASSERT_TRUE(picture) << "no picture of the frame shown";
  EXPECT_EQ(picture->width, 640u);
  EXPECT_EQ(picture->height, 480u);
}

// The window grown by the program (the editor opening over Home): the X server shows the area it gained
// before the program has drawn a frame at the new size, and shows it in the window's own background colour,
// under a window manager as without one.
TEST_F(FrameHostLoop, AGrownWindowShowsItsBackgroundBeforeTheNextFrame) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    std::optional<Child> wm;
    if (managed) {
      test::private_display();
      auto started = spawn(std::move(Command("openbox").add({"--sm-disable"})));
      ASSERT_TRUE(started) << started.error().full();
      wm = std::move(*started);
    }
    open(320, 240);
    // A frame that leaves no pixel of the background colour: the picture the window held before.
    panel_colour_ = {200, 40, 40};
    draw_frame();
    run_while_due();
    if (managed) {
      // The manager frames the window (and may size it again) once it has started: drawn again after that.
      ASSERT_TRUE(wait_until([&] {
        xcb_connection_t* c = input_.connection();
        const auto window = static_cast<xcb_window_t>(glfwGetX11Window(host_->window()));
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        const bool framed = tree != nullptr && tree->parent != input_.root();
        std::free(tree);
        return framed && server_size() == std::pair<int, int>{320, 240};
      })) << "openbox did not frame the window";
      host_->gui().request_repaint();
      run_while_due();
    }
    ASSERT_EQ(shown().at(300, 220), (std::array<int, 3>{200, 40, 40}));

    // Grown by the program, then read back by another client while no frame is drawn.
    glfwSetWindowSize(host_->window(), 720, 560);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server_size() != std::pair<int, int>{720, 560} && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const Shown s = shown();
    ASSERT_EQ(s.width, 720);
    ASSERT_EQ(s.height, 560);
    int white = 0, other = 0;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        if (x < 320 && y < 240) continue;
        const std::array<int, 3> p = s.at(x, y);
        if (p == std::array<int, 3>{255, 255, 255}) ++white;
        if (p != std::array<int, 3>{17, 18, 20}) ++other;
      }
    }
    EXPECT_EQ(white, 0);
    EXPECT_EQ(other, 0) << "first: " << s.at(719, 559)[0] << "," << s.at(719, 559)[1] << ","
                        << s.at(719, 559)[2];

    host_.reset();
    if (wm && ::kill(wm->pid(), SIGTERM) == 0) (void)wm->wait();
  }
}

}  // namespace
}  // namespace vorlami
