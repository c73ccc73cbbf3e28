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

void WindowTest::press_key(std::uint8_t keycode) {
  input_.tap(keycode);
  input_.sync();
  run(3);
}

bool WindowTest::tab_until(const std::function<bool(const UiRect&)>& want, bool backwards, int limit) {
  for (int i = 0; i < limit; ++i) {
    const auto was = host_->gui().keyboard.focused();
    if (backwards) input_.key(keycode::shift_l, true);
    input_.tap(keycode::tab);
    if (backwards) input_.key(keycode::shift_l, false);
    input_.sync();
    if (!run_until([&] { return host_->gui().keyboard.focused() != was; })) return false;
    const std::optional<UiRect> rect = host_->gui().keyboard.focused_rect();
    if (rect && want(*rect)) return true;
  }
  return false;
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

bool ring_shown(const Image& img, const UiRect& r) {
  auto accent = [&](float x, float y) {
    if (x < 0 || y < 0 || x >= static_cast<float>(img.width) || y >= static_cast<float>(img.height))
      return false;
    const auto p = img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    return std::abs(p[0] - 79) < 40 && std::abs(p[1] - 155) < 40 && p[2] > 215;
  };
  // The 2-point stroke lies 1 to 3 points outside the edge: one of these pixels is fully inside it.
  bool left = false, top = false;
  for (float d = 1; d <= 4; d += 1) {
    left = left || accent(std::floor(r.min_x - d), std::floor((r.min_y + r.max_y) / 2));
    top = top || accent(std::floor((r.min_x + r.max_x) / 2), std::floor(r.min_y - d));
  }
  return left && top;
}

bool same_rect(const UiRect& a, const UiRect& b) {
  return std::abs(a.min_x - b.min_x) < 1 && std::abs(a.min_y - b.min_y) < 1 &&
         std::abs(a.max_x - b.max_x) < 1 && std::abs(a.max_y - b.max_y) < 1;
}

void save_png(const Image& img, const std::string& path) {
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(img.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           static_cast<int>(img.width), static_cast<int>(img.height),
                                           static_cast<int>(img.width * 4), nullptr, nullptr);
  gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
}

}  // namespace vorlami::test
