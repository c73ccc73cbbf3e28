#pragma once
// The base of the window tests: a real GLFW window with its GL context on the test process's private Xvfb,
// a fake keyboard and pointer through XTest, frames drawn by the test's own `draw`, window points turned into
// screen pixels, screenshots read back from the frame, and waits that pump frames until what the test checks
// holds (a deadline there only fails the test, it never paces it).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/frame_host.hpp"
#include "ui/ui_rect.hpp"
#include "ui/x_session.hpp"

namespace vorlami::test {

class WindowTest : public ::testing::Test {
 protected:
  // Opens a `width` x `height` window with its top-left corner at (x, y) of the 1280 x 800 screen, and draws
  // `settle_frames` frames before reading where it landed. A keyboard `layout` is set before the window opens
  // (GLFW reads its key table then); none leaves the layout as it is. A failure to open fails the test.
  void open_window(const std::string& title, int width, int height, int settle_frames = 5,
                   const std::optional<std::string>& layout = std::nullopt, int x = 0, int y = 0);
  // Draws `frames` frames, then reads where the window landed on the screen.
  void settle(int frames);

  // One frame: waits at most 20 ms for input or a repaint, then draws.
  void frame();
  // Draws one frame at once.
  void draw_frame();
  void run(int frames);
  // Frames until `done` holds, at most `frames` of them; whether it held.
  bool run_until(const std::function<bool()>& done, int frames = 200);
  // Frames until `done` holds, for at most `seconds`; whether it held.
  bool wait_until(const std::function<bool()>& done, double seconds = 30);

  // Screen pixels of a window point.
  int sx(float x) const;
  int sy(float y) const;
  // A click at a window point, then four frames for ImGui to see the press and the release.
  void click_at(ImVec2 at);

  // A tap of a key, then three frames for the window to see it.
  void press_key(std::uint8_t keycode);
  // Taps Tab (Shift+Tab when `backwards`) until the rectangle of the focused control satisfies `want`,
  // waiting after each tap until the focus has moved (so that a slow frame cannot skip a stop); whether it
  // got there within `limit` taps.
  bool tab_until(const std::function<bool(const UiRect&)>& want, bool backwards = false, int limit = 200);

  // The next frame's picture, top row first; none when no frame delivered it within `frames`.
  std::shared_ptr<const Image> screenshot(int frames = 200);

  // What a frame draws inside ImGui's frame; nothing by default.
  virtual void draw(Gui& gui);

  std::unique_ptr<FrameHost> host_;
  FakeInput input_;
  int ox_ = 0, oy_ = 0;
  // Runs at the start of every frame, before `draw`.
  std::function<void(Gui&)> on_frame_;
};

// Whether the keyboard focus ring shows around `r`: accent pixels just outside its left edge at mid-height
// and just above its top edge at mid-width.
bool ring_shown(const Image& img, const UiRect& r);
// Rectangles equal to within a point.
bool same_rect(const UiRect& a, const UiRect& b);

// Saves a picture as PNG, for a person to look at.
void save_png(const Image& img, const std::string& path);

}  // namespace vorlami::test
