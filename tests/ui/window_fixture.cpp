#include "ui/window_fixture.hpp"

#include <GLFW/glfw3.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cmath>

namespace vorlami::test {

void WindowTest::open_window(const std::string& title, int width, int height, int settle_frames,
                             const std::optional<std::string>& layout, int x, int y) {
  private_display();
  if (layout) set_layout(*layout);
  auto host = FrameHost::create(WindowOptions{title, width, height, true, std::nullopt});
  ASSERT_TRUE(host) << host.error().message();
  host_ = std::move(*host);
  glfwSetWindowPos(host_->window(), x, y);
  settle(settle_frames);
}

void WindowTest::settle(int frames) {
  run(frames);
  glfwGetWindowPos(host_->window(), &ox_, &oy_);
}

void WindowTest::frame() {
  host_->wait_for_frame(0.02);
  draw_frame();
}

void WindowTest::draw_frame() {
  host_->run_frame([&](Gui& gui) {
    if (on_frame_) on_frame_(gui);
    draw(gui);
  });
}

void WindowTest::run(int frames) {
  for (int i = 0; i < frames; ++i) frame();
}

bool WindowTest::run_until(const std::function<bool()>& done, int frames) {
  for (int i = 0; i < frames; ++i) {
    frame();
    if (done()) return true;
  }
  return false;
}

bool WindowTest::wait_until(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    frame();
    if (done()) return true;
  }
  return false;
}

int WindowTest::sx(float x) const {
  return ox_ + static_cast<int>(std::lround(x));
}

int WindowTest::sy(float y) const {
  return oy_ + static_cast<int>(std::lround(y));
}

void WindowTest::click_at(ImVec2 at) {
  input_.click(sx(at.x), sy(at.y));
  run(4);
}

std::shared_ptr<const Image> WindowTest::screenshot(int frames) {
  std::shared_ptr<const Image> shot;
  bool asked = false;
  on_frame_ = [&](Gui& gui) {
    if (auto s = screenshot_event(gui)) shot = s;
    if (!asked) {
      gui.request_screenshot();
      asked = true;
    }
  };
  run_until([&] { return shot != nullptr; }, frames);
  on_frame_ = nullptr;
  return shot;
}

void WindowTest::draw(Gui&) {}

void save_png(const Image& img, const std::string& path) {
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(img.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           static_cast<int>(img.width), static_cast<int>(img.height),
                                           static_cast<int>(img.width * 4), nullptr, nullptr);
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
}

}  // namespace vorlami::test
