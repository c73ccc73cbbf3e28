// Whole frames through the compositor on Mesa (EGL, no display): the window frame, a subtitle, the key bubble
// and the cursor land where the uniforms put them. One frame per window-frame kind is written to PNG for a
// person to look at (the test's folder, and $VORLAMI_TEST_PNG_DIR when set).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "render/compositor.hpp"
#include "render/cursor.hpp"
#include "render/frame_uniforms.hpp"
#include "render/gl_context.hpp"
#include "render/overlay.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

constexpr std::uint32_t W = 1280;
constexpr std::uint32_t H = 720;
constexpr std::array<int, 3> screen_colour{96, 120, 150};

struct Frame {
  std::vector<std::uint8_t> rgba;
  std::array<int, 3> at(float x, float y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  // Pixels of a rectangle (px) whose colour passes `pred`.
  template <class Pred>
  std::size_t count(float x0, float y0, float x1, float y1, Pred pred) const {
    std::size_t n = 0;
    for (auto y = static_cast<std::uint32_t>(y0); y < static_cast<std::uint32_t>(y1); ++y)
      for (auto x = static_cast<std::uint32_t>(x0); x < static_cast<std::uint32_t>(x1); ++x)
        n += pred(at(static_cast<float>(x), static_cast<float>(y)));
    return n;
  }
};

void expect_near(std::array<int, 3> got, std::array<int, 3> want, int tolerance, const std::string& what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

void write_png(const Frame& frame, const std::filesystem::path& path) {
  GdkPixbuf* pb =
      gdk_pixbuf_new_from_data(frame.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, W, H, W * 4, nullptr, nullptr);
  ASSERT_NE(pb, nullptr);
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
  if (error != nullptr) g_error_free(error);
  g_object_unref(pb);
}

class Composite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = GlContext::create_headless();
    ASSERT_TRUE(context) << context.error().full();
    context_.emplace(std::move(*context));
    ASSERT_TRUE(context_->make_current());
    const CursorAtlas atlas = cursor_atlas_svgs();
    auto compositor = create_compositor({atlas.width, atlas.height, atlas.rgba});
    ASSERT_TRUE(compositor) << compositor.error().full();
    compositor_.emplace(std::move(*compositor));
    std::vector<std::uint8_t> screen(std::size_t{1280} * 720 * 4);
    for (std::size_t i = 0; i < screen.size(); i += 4) {
      screen[i] = screen_colour[0];
      screen[i + 1] = screen_colour[1];
      screen[i + 2] = screen_colour[2];
      screen[i + 3] = 255;
    }
    ASSERT_TRUE(upload_source_texture(*compositor_, slot_screen, 1280, 720, screen));

    recording.capture_w = 1280;
    recording.capture_h = 720;
    recording.duration = 20.0;
    project.style.background = BackgroundGradient{1};
    project.style.padding = 0.08f;
    project.style.mockup = {MockupKind::MacOS, false, "Quarterly report \xE2\x80\x94 Vorlami"};
    project.cursor.theme = CursorTheme::Mac;
    project.cursor.size = 1.5f;
    project.captions = {Caption{1, 4.0, 6.0, "Bonjour, voici Vorlami", {}}};
    project.effects.show_keys = true;
    plan.keys = {KeyPress{4.8, "Ctrl Shift S"}};
    plan.cursor_pos = {{0.5f, 0.5f}, {0.5f, 0.5f}};
    plan.cursor_kind = {CursorKind::Arrow, CursorKind::Arrow};
    plan.cursor_alpha = {1.0f, 1.0f};
    plan.view = {ViewSample{}, ViewSample{}};
  }

  void TearDown() override {
    compositor_.reset();
    context_.reset();
  }

  // One frame at t = 5 s, drawn the way the preview and the export draw it.
  Frame render() {
    const FrameInputs inputs{{0, 0}, recording, project, plan};
    uniforms = frame_uniforms(inputs, W, H, 5.0);
    update_window_chrome(chrome_key, *compositor_, project.style, uniforms);
    draw_overlay_bitmaps(cache, *compositor_, inputs, uniforms, 5.0);
    auto target = create_render_target(W, H);
    EXPECT_TRUE(target);
    EXPECT_TRUE(encode_compositor_pass(*compositor_, *target, uniforms));
    Frame frame;
    EXPECT_TRUE(read_back_frame(*target, frame.rgba));
    EXPECT_EQ(frame.rgba.size(), std::size_t{W} * H * 4);
    return frame;
  }

  void save(const Frame& frame, const std::string& name) {
    write_png(frame, dir / name);
    if (const char* out = std::getenv("VORLAMI_TEST_PNG_DIR"); out != nullptr && *out != '\0') {
      std::filesystem::create_directories(out);
      write_png(frame, std::filesystem::path(out) / name);
    }
  }

  // Window and bar in output px.
  float wx() const { return uniforms.srect[0] * W; }
  float wy() const { return uniforms.srect[1] * H; }
  float ww() const { return uniforms.srect[2] * W; }
  float bar() const { return uniforms.chrome[2]; }

  std::optional<GlContext> context_;
  std::optional<Compositor> compositor_;
  Recording recording;
  Project project;
  MotionPlan plan;
  CompositorUniforms uniforms;
  std::string chrome_key;
  OverlayCache cache;
  test::TempDir dir;
};

TEST_F(Composite, MacOSFrameCaptionKeyBubbleAndCursorLandInPlace) {
  const Frame frame = render();
  save(frame, "overlay-macos.png");
  ASSERT_GT(bar(), 20.0f);
  EXPECT_EQ(compositor_->slots[slot_chrome].width, window_chrome_size(uniforms)[0]);
  // The bar in the light theme, its red close button, and the screen picture just below the bar.
  expect_near(frame.at(wx() + 0.2f * ww(), wy() + 0.5f * bar()), {0xED, 0xED, 0xED}, 4, "bar");
  const float k = static_cast<float>(window_chrome_size(uniforms)[0]);
  expect_near(frame.at(wx() + 0.8f * 2.0f * bar() / k * ww(), wy() + 0.5f * bar()), {0xFF, 0x5F, 0x57}, 24,
              "close");
  expect_near(frame.at(wx() + 0.2f * ww(), wy() + bar() + 6), screen_colour, 3, "screen");
  // The title: dark text pixels around the bar's centre.
  EXPECT_GT(frame.count(wx() + 0.35f * ww(), wy(), wx() + 0.65f * ww(), wy() + bar(),
                        [](auto c) { return c[0] < 120; }),
            30u);

  // The subtitle's box, dark behind white letters, at the bottom.
  const float cx = uniforms.caprect[0] * W, cy = uniforms.caprect[1] * H;
  const float cw = uniforms.caprect[2] * W, ch = uniforms.caprect[3] * H;
  ASSERT_GT(cw, 100.0f);
  EXPECT_NEAR(cy + ch, H - 0.05f * H, 1.0f);
  EXPECT_FLOAT_EQ(uniforms.txtp[1], 1.0f);
  const auto box = frame.at(cx + 6, cy + ch / 2);
  EXPECT_LT(box[0], 60);
  EXPECT_GT(frame.count(cx, cy, cx + cw, cy + ch, [](auto c) { return c[0] > 220 && c[2] > 220; }), 200u);

  // The key bubble above it, with its light letters.
  const float kx = uniforms.keysrect[0] * W, ky = uniforms.keysrect[1] * H;
  const float kw = uniforms.keysrect[2] * W, kh = uniforms.keysrect[3] * H;
  EXPECT_NEAR(ky + kh, cy - 0.02f * H, 1.0f);
  EXPECT_GT(frame.count(kx, ky, kx + kw, ky + kh, [](auto c) { return c[0] > 200; }), 30u);
  EXPECT_LT(frame.at(kx + 3, ky + kh / 2)[0], 60);

  // The cursor: the dark Mac arrow just below and right of its tip, the screen beside it.
  const float px = uniforms.cursor[0] * W, py = uniforms.cursor[1] * H, size = uniforms.cursor[2];
  ASSERT_GT(size, 20.0f);
  const auto arrow = frame.at(px + 0.1f * size, py + 0.375f * size);
  EXPECT_LT(arrow[0], 50);
  EXPECT_LT(arrow[2], 50);
  expect_near(frame.at(px - 0.15f * size, py + 0.3f * size), screen_colour, 6, "beside the cursor");
}

TEST_F(Composite, BrowserAndWindowsFrames) {
  struct Case {
    MockupKind kind;
    bool dark;
    float bar_x;  // where along the window the bar is plain
    std::array<int, 3> bar;
    const char* png;
  };
  const Case cases[] = {{MockupKind::Browser, true, 0.2f, {0x2B, 0x2B, 0x2E}, "overlay-browser.png"},
                        {MockupKind::Windows, false, 0.6f, {0xED, 0xED, 0xED}, "overlay-windows.png"}};
  for (const Case& c : cases) {
    project.style.mockup = {c.kind, c.dark,
                            c.kind == MockupKind::Browser ? "vorlami.app/demo" : "Notes - Vorlami"};
    // Another look for the subtitle in each frame.
    project.caption_style.font = c.kind == MockupKind::Browser ? CaptionFont::Impact : CaptionFont::Georgia;
    project.caption_style.bg =
        c.kind == MockupKind::Browser ? CaptionBackground::Outline : CaptionBackground::Shadow;
    project.caption_style.uppercase = c.kind == MockupKind::Browser;
    project.caption_style.animation = CaptionAnimation::Karaoke;
    project.caption_style.bg_color = {0, 0, 0};
    project.caption_style.bg_opacity = 1.0f;
    const Frame frame = render();
    save(frame, c.png);
    expect_near(frame.at(wx() + c.bar_x * ww(), wy() + 0.5f * bar()), c.bar, 4, c.png);
    const float cx = uniforms.caprect[0] * W, cy = uniforms.caprect[1] * H;
    const float cw = uniforms.caprect[2] * W, ch = uniforms.caprect[3] * H;
    EXPECT_GT(frame.count(cx, cy, cx + cw, cy + ch, [](auto p) { return p[0] > 220 && p[2] > 220; }), 100u)
        << c.png;
    // Karaoke: the word being spoken shows in the highlight colour (yellow).
    EXPECT_GT(
        frame.count(cx, cy, cx + cw, cy + ch, [](auto p) { return p[0] > 200 && p[1] > 170 && p[2] < 80; }),
        30u)
        << c.png;
  }
}

// Where the screen picture landed: its first and last pixels along the output's middle row, then along the
// column through its middle.
struct Extent {
  float top = 0, bottom = 0, left = 0, right = 0;
  float width() const { return right - left + 1; }
  float height() const { return bottom - top + 1; }
};

bool is_screen(std::array<int, 3> c) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(c[i] - screen_colour[i]) > 3) return false;
  return true;
}

// The first and last index in [0, n) where `on(i)` holds, or none.
template <class On>
std::optional<std::pair<std::uint32_t, std::uint32_t>> span_of(std::uint32_t n, On on) {
  std::uint32_t i = 0;
  while (i < n && !on(i)) ++i;
  if (i == n) return std::nullopt;
  std::uint32_t last = i;
  for (std::uint32_t j = i + 1; j < n; ++j)
    if (on(j)) last = j;
  return std::pair{i, last};
}

Extent screen_extent(const Frame& frame) {
  Extent e;
  const float mid_y = H / 2.0f;
  const auto across =
      span_of(W, [&](std::uint32_t x) { return is_screen(frame.at(static_cast<float>(x), mid_y)); });
  if (!across) return e;
  e.left = static_cast<float>(across->first);
  e.right = static_cast<float>(across->second);
  const float mid_x = (e.left + e.right) / 2;
  const auto down =
      span_of(H, [&](std::uint32_t y) { return is_screen(frame.at(mid_x, static_cast<float>(y))); });
  if (!down) return e;
  e.top = static_cast<float>(down->first);
  e.bottom = static_cast<float>(down->second);
  return e;
}

TEST_F(Composite, FrameBarSitsAboveTheContentAndPushesItDown) {
  // Nothing drawn over the window but its frame.
  project.captions.clear();
  project.effects.show_keys = false;
  project.cursor.show = false;
  project.style.mockup = {MockupKind::None, false, ""};
  const Extent bare = screen_extent(render());
  // The window fills the padded height (0.08 x 720 = 57.6 px each side) with the capture's 16:9 shape.
  ASSERT_GT(bare.width(), 100.0f);
  EXPECT_NEAR(bare.top, 57.6f, 1.5f);
  EXPECT_NEAR(bare.bottom + 1, 720 - 57.6f, 1.5f);
  EXPECT_NEAR(bare.width() / bare.height(), 16.0f / 9.0f, 0.02f);

  struct Case {
    MockupKind kind;
    bool dark;
    float share;  // bar height as a share of the window width
    float bar_x;  // where along the window the bar is plain
    std::array<int, 3> bar;
  };
  const Case cases[] = {{MockupKind::MacOS, false, 0.026f, 0.2f, {0xED, 0xED, 0xED}},
                        {MockupKind::Browser, true, 0.036f, 0.2f, {0x2B, 0x2B, 0x2E}},
                        {MockupKind::Windows, false, 0.024f, 0.6f, {0xED, 0xED, 0xED}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    project.style.mockup = {c.kind, c.dark, "Vorlami"};
    const Frame frame = render();
    const Extent framed = screen_extent(frame);
    ASSERT_GT(framed.width(), 100.0f);
    // The window still spans the padded height: the picture ends where it did and starts lower, below the
    // bar, keeping its shape; so it is narrower than without a frame.
    EXPECT_NEAR(framed.bottom, bare.bottom, 1.5f);
    const float bar_height = framed.top - bare.top;
    EXPECT_NEAR(bar_height, c.share * framed.width(), 2.0f);
    EXPECT_NEAR(framed.width() / framed.height(), 16.0f / 9.0f, 0.02f);
    EXPECT_LT(framed.width(), bare.width());
    // The bar fills the gap, as wide as the picture; the background lies above it.
    const float x = framed.left + c.bar_x * framed.width();
    expect_near(frame.at(x, bare.top + 2), c.bar, 4, "bar top");
    expect_near(frame.at(x, framed.top - 2), c.bar, 4, "bar bottom");
    EXPECT_FALSE(is_screen(frame.at(x, framed.top - 2)));
    EXPECT_NE(frame.at(x, bare.top - 4), c.bar);
  }
}

}  // namespace
}  // namespace vorlami
