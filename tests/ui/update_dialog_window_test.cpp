// The update dialog in a real GLFW window on a private Xvfb over a plain panel: screenshots of Available,
// Downloading and Ready probed at points computed from where the dialog's parts landed, and Escape or a
// click on the backdrop leaving it open.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/test_support.hpp"
#include "ui/update_dialog.hpp"
#include "ui/window_fixture.hpp"

namespace vorlami {
namespace {

UpdateInfo release() {
  UpdateInfo info;
  info.version = "1.2.0";
  info.notes = "Faster export.\nCaptions in more languages.";
  return info;
}

// A light panel under the dialog, so that the backdrop and the shadow stand out from it.
constexpr Rgb panel_colour{200, 200, 200};

class UpdateDialogWindow : public test::WindowTest {
 protected:
  void SetUp() override { open_window("update dialog", 900, 620); }

  void draw(Gui& gui) override {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(panel_colour));
    ImGui::Begin("home", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    const UpdateModalRequest r = show_update_modal(gui, state_, false, false, &layout_);
    if (r.action != UpdateModalAction::None) ++requests_;
    ImGui::End();
  }

  // Shows `state` past the backdrop's fade and every hover animation, and takes a picture of it.
  std::shared_ptr<const Image> show(UpdateState state) {
    state_ = std::move(state);
    for (int i = 0; i < 30; ++i) frame();
    return screenshot();
  }

  UpdateState state_;
  UpdateModalLayout layout_;
  int requests_ = 0;
};

using Colour = std::array<double, 3>;

// Straight-alpha `c` at alpha a (0-255) over `under`.
Colour over(Colour c, double a, Colour under) {
  Colour out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = under[i] + (c[i] - under[i]) * a / 255.0;
  return out;
}

const Colour panel{200, 200, 200};
// The panel under ImGui's modal backdrop, black at 115.
const Colour backdrop = over({0, 0, 0}, 115, panel);
// The dialog's fill, (27, 28, 32, 250) premultiplied, over the backdrop darkened by the full shadow.
const Colour dialog_fill = over({28, 29, 33}, 250, over({0, 0, 0}, 115, backdrop));

void expect_pixel(const Image& img, ImVec2 at, Colour want, const char* what) {
  const auto p = img.pixel(static_cast<std::uint32_t>(at.x), static_cast<std::uint32_t>(at.y));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(p[i], want[i], 3) << what << " channel " << i << " at " << at.x << "," << at.y;
  }
}

// Keeps the picture as update-{name}.png in $VORLAMI_UPDATE_DIALOG_PNG_DIR when it is set, to look at.
void keep_picture(const Image& img, const std::string& name) {
  const char* dir = std::getenv("VORLAMI_UPDATE_DIALOG_PNG_DIR");
  if (!dir) return;
  test::save_png(img, std::string(dir) + "/update-" + name + ".png");
}

ImVec2 left_mid(const Response& r, float dx) {
  return ImVec2(r.min.x + dx, (r.min.y + r.max.y) / 2);
}

TEST_F(UpdateDialogWindow, AvailableDownloadingAndReady) {
  test::UiLanguage en(true);
  input_.move(sx(890), sy(610));

  const auto available = show(UpdateAvailable{release()});
  ASSERT_TRUE(available);
  keep_picture(*available, "available");
  ASSERT_TRUE(layout_.shown);
  const ImVec2 wmin = layout_.window_min, wmax = layout_.window_max;
  // Centred in the window.
  EXPECT_NEAR((wmin.x + wmax.x) / 2, 450, 1);
  EXPECT_NEAR((wmin.y + wmax.y) / 2, 310, 1);
  expect_pixel(*available, ImVec2(40, 40), backdrop, "backdrop");
  expect_pixel(*available, ImVec2(wmin.x + 12, (wmin.y + wmax.y) / 2), dialog_fill, "dialog fill");
  expect_pixel(*available, left_mid(layout_.primary, 3), {237, 238, 240}, "Update button");
  expect_pixel(*available, left_mid(layout_.later, 3), dialog_fill, "Later at rest");
  // The shadow: 8 points down, fading out over 24 points about the offset edge. 4 points below the dialog
  // it is 16 of 24 points into the fade; 24 points below, past it; none beside the dialog's top.
  const float cx = (wmin.x + wmax.x) / 2;
  expect_pixel(*available, ImVec2(cx, wmax.y + 4), over({0, 0, 0}, 115.0 * 16 / 24, backdrop), "shadow");
  expect_pixel(*available, ImVec2(cx, wmax.y + 24), backdrop, "past the shadow");
  expect_pixel(*available, ImVec2(wmin.x - 12, wmin.y - 8), backdrop, "no shadow above");
  // The title's text is drawn in the top margin's row after 24 points: some pixel of it is light.
  int light = 0;
  for (float x = wmin.x + 24; x < wmin.x + 224; x += 1) {
    for (float y = wmin.y + 26; y < wmin.y + 40; y += 1) {
      if (available->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[0] > 150) ++light;
    }
  }
  EXPECT_GT(light, 20) << "title text";

  const float update_width = layout_.primary.max.x - layout_.primary.min.x;

  const auto downloading = show(UpdateDownloading{release(), 0.426f});
  ASSERT_TRUE(downloading);
  keep_picture(*downloading, "downloading");
  ASSERT_TRUE(layout_.bar);
  const float cy = (layout_.bar_min.y + layout_.bar_max.y) / 2;
  EXPECT_NEAR(layout_.bar_fill, 170.4f, 1e-3f);
  expect_pixel(*downloading, ImVec2(layout_.bar_min.x + 85, cy), {79, 155, 255}, "bar filled part");
  expect_pixel(*downloading, ImVec2(layout_.bar_min.x + 168, cy), {79, 155, 255}, "bar just before 170.4");
  expect_pixel(*downloading, ImVec2(layout_.bar_min.x + 173, cy), {30, 32, 35}, "bar just after 170.4");
  expect_pixel(*downloading, ImVec2(layout_.bar_max.x - 10, cy), {30, 32, 35}, "bar track");
  // No button row under the bar.
  expect_pixel(*downloading, ImVec2(layout_.bar_min.x + 20, layout_.bar_max.y + 10), dialog_fill,
               "below the bar");

  const auto ready = show(UpdateReady{release(), "/tmp/Installer-Vorlami-1.2.0.tar.gz"});
  ASSERT_TRUE(ready);
  keep_picture(*ready, "ready");
  ASSERT_FALSE(layout_.bar);
  expect_pixel(*ready, left_mid(layout_.primary, 3), {237, 238, 240}, "Restart and update button");
  // "Restart and update" is wider than "Update": the Later button sits further right.
  EXPECT_GT(layout_.primary.max.x - layout_.primary.min.x, update_width + 50);
  expect_pixel(*ready, left_mid(layout_.later, 3), dialog_fill, "Later at rest");
}

TEST_F(UpdateDialogWindow, EscapeAndTheBackdropLeaveItOpen) {
  state_ = UpdateReady{release(), "/tmp/Installer-Vorlami-1.2.0.tar.gz"};
  run(10);
  ASSERT_TRUE(layout_.shown);
  input_.tap(test::keycode::escape);
  run(4);
  input_.click(sx(5), sy(5));
  run(4);
  EXPECT_TRUE(layout_.shown);
  EXPECT_EQ(requests_, 0);

  input_.click(sx((layout_.later.min.x + layout_.later.max.x) / 2),
               sy((layout_.later.min.y + layout_.later.max.y) / 2));
  for (int i = 0; i < 50 && requests_ == 0; ++i) frame();
  EXPECT_EQ(requests_, 1);
}

}  // namespace
}  // namespace vorlami
