// The compositor on real Mesa OpenGL through a headless EGL context: uploads, targets, read-back, and the
// shader's layers checked on read-back pixels. The shader dithers by half a level, so colours are compared
// with a tolerance of 2/255.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "motion/motion_plan.hpp"
#include "project/model.hpp"
#include "render/compositor.hpp"
#include "render/frame_uniforms.hpp"
#include "render/gl_context.hpp"
#include "render/shader.hpp"

namespace vorlami {
namespace {

using Rgba = std::array<int, 4>;
using Rgb = std::array<int, 3>;

constexpr int tolerance = 2;

// A picture of w x h pixels given by a function of the pixel.
std::vector<std::uint8_t> image(std::uint32_t w, std::uint32_t h,
                                const std::function<Rgba(std::uint32_t, std::uint32_t)>& at) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba c = at(x, y);
      for (int i = 0; i < 4; ++i) px[(std::size_t{y} * w + x) * 4 + i] = static_cast<std::uint8_t>(c[i]);
    }
  }
  return px;
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, Rgba c) {
  return image(w, h, [&](std::uint32_t, std::uint32_t) { return c; });
}

// The cursor atlas of these tests: in cell 0 the top-left quarter is opaque white, in cell 3 opaque red.
std::vector<std::uint8_t> test_atlas() {
  return image(cursor_atlas_width, cursor_atlas_height, [](std::uint32_t x, std::uint32_t y) -> Rgba {
    const std::uint32_t cell = x / 128;
    const bool quarter = x % 128 < 64 && y < 64;
    if (quarter && cell == 0) return {255, 255, 255, 255};
    if (quarter && cell == 3) return {255, 0, 0, 255};
    return {0, 0, 0, 0};
  });
}

Vec4 colour(Rgb c) {
  return {static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
          static_cast<float>(c[2]) / 255.0f, 1.0f};
}

struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;

  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
  }
};

::testing::AssertionResult near(const Frame& f, std::uint32_t x, std::uint32_t y, Rgb want,
                                int tol = tolerance) {
  const Rgba got = f.at(x, y);
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tol || got[3] != 255) {
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
             << got[3] << "), expected (" << want[0] << ", " << want[1] << ", " << want[2] << ") within "
             << tol;
    }
  }
  return ::testing::AssertionSuccess();
}

// A solid background and nothing else.
CompositorUniforms base(std::uint32_t w, std::uint32_t h, Rgb background) {
  CompositorUniforms u;
  u.out_size = {static_cast<float>(w), static_cast<float>(h), 0, 0};
  u.view = {1, 0.5f, 0.5f, 0};
  u.bg0 = colour(background);
  u.bgp = {2, 0, 1, 0};
  u.scrop = {0, 0, 1, 1};
  return u;
}

// A window of the given rectangle in px showing the whole screen texture, no bar, no shadow.
void add_window(CompositorUniforms& u, float x, float y, float w, float h, float radius = 0) {
  const float W = u.out_size[0];
  const float H = u.out_size[1];
  u.srect = {x / W, y / H, w / W, h / H};
  u.crect = u.srect;
  u.sparams = {radius, 1, 0, 0};
}

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = GlContext::create_headless();
    ASSERT_TRUE(context) << context.error().full();
    context_.emplace(std::move(*context));
    auto current = context_->make_current();
    ASSERT_TRUE(current) << current.error().full();
    const auto atlas = test_atlas();
    auto compositor = create_compositor({cursor_atlas_width, cursor_atlas_height, atlas});
    ASSERT_TRUE(compositor) << compositor.error().full();
    compositor_.emplace(std::move(*compositor));
  }

  void TearDown() override {
    compositor_.reset();
    context_.reset();
  }

  void upload(std::size_t slot, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
    auto done = upload_source_texture(*compositor_, slot, w, h, px);
    ASSERT_TRUE(done) << done.error().full();
  }

  Frame render(const CompositorUniforms& u) {
    const auto w = static_cast<std::uint32_t>(u.out_size[0]);
    const auto h = static_cast<std::uint32_t>(u.out_size[1]);
    auto target = create_render_target(w, h);
    EXPECT_TRUE(target) << target.error().full();
    if (!target) return {};
    auto pass = encode_compositor_pass(*compositor_, *target, u);
    EXPECT_TRUE(pass) << pass.error().full();
    Frame f{target->width, target->height, {}};
    auto read = read_back_frame(*target, f.bytes);
    EXPECT_TRUE(read) << read.error().full();
    return f;
  }

  // The texels of a slot, read straight from the GPU.
  std::vector<std::uint8_t> texels(std::size_t slot) {
    const SourceSlot& s = compositor_->slots[slot];
    std::vector<std::uint8_t> px(std::size_t{s.width} * s.height * 4);
    glBindTexture(GL_TEXTURE_2D, s.texture.name());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
  }

  std::optional<GlContext> context_;
  std::optional<Compositor> compositor_;
};

// ---------------------------------------------------------------------------------------------------------
// Objects, uploads and read-back.

TEST_F(CompositorTest, FreshSlotsAreTransparentBlackExceptTheCursorAtlas) {
  for (std::size_t slot = 0; slot < slot_count; ++slot) {
    if (slot == slot_cursor) continue;
    EXPECT_EQ(compositor_->slots[slot].width, 1u) << slot;
    EXPECT_EQ(compositor_->slots[slot].height, 1u) << slot;
    EXPECT_EQ(texels(slot), std::vector<std::uint8_t>(4, 0)) << slot;
  }
  EXPECT_EQ(compositor_->slots[slot_cursor].width, cursor_atlas_width);
  EXPECT_EQ(compositor_->slots[slot_cursor].height, cursor_atlas_height);
  EXPECT_EQ(texels(slot_cursor), test_atlas());

  // Nothing uploaded shows as black: the screen inside the window, the background picture around it.
  auto u = base(64, 36, {255, 255, 255});
  u.bgp = {3, 0, 2, 0};
  add_window(u, 16, 9, 32, 18);
  const Frame f = render(u);
  EXPECT_TRUE(near(f, 32, 18, {0, 0, 0}));
  EXPECT_TRUE(near(f, 2, 2, {0, 0, 0}));
}

// A slot made at a video's size before its first picture samples as transparent black, also in storage a
// dropped picture of the same size left behind, and leaves the caller's framebuffer and scissor as they were.
TEST_F(CompositorTest, ASlotMadeAtAnySizeIsTransparentBlackAndKeepsTheCallersState) {
  upload(slot_screen, 1920, 1080, solid(1920, 1080, {255, 0, 0, 255}));
  compositor_->slots[slot_screen] = {};
  auto target = create_render_target(8, 8);
  ASSERT_TRUE(target) << target.error().full();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->framebuffer.name());
  glEnable(GL_SCISSOR_TEST);
  for (const auto& [w, h] : {std::pair{1920u, 1080u}, std::pair{3u, 5u}, std::pair{1u, 1u}}) {
    auto made = create_source_texture(w, h);
    ASSERT_TRUE(made) << made.error().full();
    EXPECT_EQ(made->width, w);
    EXPECT_EQ(made->height, h);
    compositor_->slots[slot_screen] = std::move(*made);
    const auto px = texels(slot_screen);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 0; })) << w << "x" << h;
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), target->framebuffer.name());
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  }
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

TEST_F(CompositorTest, UploadIgnoresEmptyOrShortPicturesAndUsesOnlyTheBytesItNeeds) {
  const auto red = solid(10, 10, {255, 0, 0, 255});
  upload(slot_screen, 10, 10, std::vector<std::uint8_t>(red.begin(), red.end() - 1));  // 399 bytes
  EXPECT_EQ(compositor_->slots[slot_screen].width, 1u);
  EXPECT_EQ(texels(slot_screen), std::vector<std::uint8_t>(4, 0));
  upload(slot_screen, 0, 10, red);
  upload(slot_screen, 10, 0, red);
  EXPECT_EQ(compositor_->slots[slot_screen].width, 1u);

  auto longer = red;
  longer.resize(1000, 7);
  upload(slot_screen, 10, 10, longer);
  EXPECT_EQ(compositor_->slots[slot_screen].width, 10u);
  EXPECT_EQ(compositor_->slots[slot_screen].height, 10u);
  EXPECT_EQ(texels(slot_screen), red);
}

TEST_F(CompositorTest, UploadKeepsTheTextureForTheSameSizeAndReallocatesForANewOne) {
  const auto first = solid(128, 72, {10, 20, 30, 255});
  upload(slot_camera, 128, 72, first);
  const unsigned name = compositor_->slots[slot_camera].texture.name();
  const auto second = solid(128, 72, {40, 50, 60, 255});
  upload(slot_camera, 128, 72, second);
  EXPECT_EQ(compositor_->slots[slot_camera].texture.name(), name);
  EXPECT_EQ(texels(slot_camera), second);

  const auto bigger = image(192, 108, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<int>(x), static_cast<int>(y), 7, 255};
  });
  upload(slot_camera, 192, 108, bigger);
  EXPECT_EQ(compositor_->slots[slot_camera].width, 192u);
  EXPECT_EQ(compositor_->slots[slot_camera].height, 108u);
  EXPECT_EQ(texels(slot_camera), bigger);
}

TEST_F(CompositorTest, UploadRefusesAnUnknownSlotAndAPictureTooLargeForTheGpu) {
  const auto px = solid(2, 2, {1, 2, 3, 4});
  EXPECT_FALSE(upload_source_texture(*compositor_, slot_count, 2, 2, px));

  const std::uint32_t too_wide = compositor_->max_texture_size + 1;
  const std::vector<std::uint8_t> row(std::size_t{too_wide} * 4, 200);
  auto refused = upload_source_texture(*compositor_, slot_background, too_wide, 1, row);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find(std::to_string(too_wide)), std::string::npos)
      << refused.error().full();
  EXPECT_EQ(compositor_->slots[slot_background].width, 1u);
  EXPECT_EQ(texels(slot_background), std::vector<std::uint8_t>(4, 0));
}

TEST_F(CompositorTest, RenderTargetsAreAtLeastTwoByTwoAndNotAboveTheGpuLimit) {
  auto small = create_render_target(1, 0);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 2u);
  EXPECT_EQ(small->height, 2u);
  std::vector<std::uint8_t> frame;
  ASSERT_TRUE(encode_compositor_pass(*compositor_, *small, base(2, 2, {0, 0, 255})));
  ASSERT_TRUE(read_back_frame(*small, frame));
  ASSERT_EQ(frame.size(), 16u);
  EXPECT_TRUE(near(Frame{2, 2, frame}, 1, 1, {0, 0, 255}));

  auto huge = create_render_target(compositor_->max_texture_size + 1, 100);
  ASSERT_FALSE(huge);
  EXPECT_FALSE(huge.error().message().empty());
}

TEST_F(CompositorTest, ReadBackIsTightlyPackedTopRowFirstAndCutsALongerBuffer) {
  // Top half red, bottom half blue, shown over the whole output of an odd width.
  upload(slot_screen, 8, 8, image(8, 8, [](std::uint32_t, std::uint32_t y) {
           return y < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
         }));
  auto u = base(101, 60, {0, 255, 0});
  add_window(u, 0, 0, 101, 60);
  auto target = create_render_target(101, 60);
  ASSERT_TRUE(target);
  ASSERT_TRUE(encode_compositor_pass(*compositor_, *target, u));
  Frame f{101, 60, std::vector<std::uint8_t>(200000, 7)};
  ASSERT_TRUE(read_back_frame(*target, f.bytes));
  ASSERT_EQ(f.bytes.size(), 101u * 60u * 4u);
  for (std::uint32_t x : {0u, 50u, 100u}) {
    EXPECT_TRUE(near(f, x, 0, {255, 0, 0}));
    EXPECT_TRUE(near(f, x, 59, {0, 0, 255}));
  }
  for (std::size_t i = 3; i < f.bytes.size(); i += 4) ASSERT_EQ(f.bytes[i], 255) << i;
}

TEST_F(CompositorTest, SameInputsGiveTheSamePixels) {
  upload(slot_screen, 64, 36, image(64, 36, [](std::uint32_t x, std::uint32_t y) {
           return Rgba{static_cast<int>(x * 4), static_cast<int>(y * 7), 90, 255};
         }));
  auto u = base(320, 180, {0, 0, 0});
  u.bg1 = colour({200, 120, 40});
  u.bg2 = colour({20, 60, 200});
  u.bgp = {0, 2.3561945f, 0, 0};
  add_window(u, 30, 20, 260, 140, 14);
  u.shadow = {10, 40, 0.5f, 0};
  u.view = {1.6f, 0.45f, 0.55f, 0};
  u.vprev = {1.5f, 0.5f, 0.5f, 1};
  u.mask0 = {0.2f, 0.2f, 0.3f, 0.3f};
  u.maskp = {1, 0, 0, 0};
  u.cursor = {0.5f, 0.5f, 30, 1};
  u.catlas = {0, 0, 1.0f / 12, 1};
  u.cprev = {0.4f, 0.45f, 1, 0};
  const Frame a = render(u);
  const Frame b = render(u);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(CompositorContextTest, NoCurrentContextIsAnErrorNotACrash) {
  std::optional<Result<Compositor>> made;
  std::thread([&] { made.emplace(create_compositor()); }).join();
  ASSERT_TRUE(made.has_value());
  ASSERT_FALSE(*made);
  EXPECT_FALSE((*made).error().message().empty());
}

TEST_F(CompositorTest, ContextsOnTwoThreadsRenderIndependently) {
  // An export thread draws in its own headless context while this thread's context stays current here.
  Frame other;
  std::thread worker([&] {
    auto context = GlContext::create_headless();
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->make_current());
    auto compositor = create_compositor();
    ASSERT_TRUE(compositor) << compositor.error().full();
    auto target = create_render_target(32, 16);
    ASSERT_TRUE(target);
    ASSERT_TRUE(encode_compositor_pass(*compositor, *target, base(32, 16, {0, 200, 0})));
    other.width = 32;
    other.height = 16;
    ASSERT_TRUE(read_back_frame(*target, other.bytes));
  });
  const Frame mine = render(base(32, 16, {200, 0, 0}));
  worker.join();
  ASSERT_EQ(other.bytes.size(), 32u * 16u * 4u);
  EXPECT_TRUE(near(other, 31, 15, {0, 200, 0}));
  EXPECT_TRUE(near(mine, 31, 15, {200, 0, 0}));
  EXPECT_TRUE(near(render(base(32, 16, {0, 0, 200})), 0, 0, {0, 0, 200}));
}

TEST_F(CompositorTest, AShaderThatDoesNotCompileIsAnErrorWithTheDriversLog) {
  auto broken = build_compositor_program("void main() { this is not glsl; }\n");
  ASSERT_FALSE(broken);
  EXPECT_GE(broken.error().messages.size(), 2u);
  EXPECT_NE(broken.error().full().find("vertex"), std::string::npos) << broken.error().full();
}

// ---------------------------------------------------------------------------------------------------------
// Background.

TEST_F(CompositorTest, WithEveryOpacityAtZeroTheOutputIsTheBackgroundAlone) {
  const Frame f = render(base(320, 180, {37, 140, 201}));
  for (std::uint32_t y = 0; y < f.height; ++y) {
    for (std::uint32_t x = 0; x < f.width; ++x) ASSERT_TRUE(near(f, x, y, {37, 140, 201}, 1));
  }
}

// The gradient of the background at output pixel (x, y), computed on the CPU from the same formulas.
Rgb reference_gradient(const CompositorUniforms& u, std::uint32_t x, std::uint32_t y) {
  const double W = u.out_size[0];
  const double H = u.out_size[1];
  const double ra = W / H;
  const double ox = (x + 0.5) / W;
  const double oy = (y + 0.5) / H;
  double k = 0;
  if (u.bgp[0] > 0.5f) {
    k = std::clamp(std::hypot((ox - 0.2) * ra, oy - 0.08) / (1.25 * std::max(ra, 1.0)), 0.0, 1.0);
  } else {
    const double dx = std::sin(u.bgp[1]);
    const double dy = -std::cos(u.bgp[1]);
    const double e = std::abs(dx) * 0.5 * ra + std::abs(dy) * 0.5;
    k = std::clamp(((ox - 0.5) * ra * dx + (oy - 0.5) * dy) / (2 * e) + 0.5, 0.0, 1.0);
  }
  Rgb out{};
  for (int i = 0; i < 3; ++i) {
    const double v =
        k < 0.5 ? u.bg0[i] + (u.bg1[i] - u.bg0[i]) * 2 * k : u.bg1[i] + (u.bg2[i] - u.bg1[i]) * 2 * (k - 0.5);
    out[i] = static_cast<int>(std::lround(v * 255));
  }
  return out;
}

TEST_F(CompositorTest, GradientBackgroundsFollowTheirKindAndAngle) {
  struct Case {
    const char* name;
    float kind;
    float angle;
  };
  const Case cases[] = {{"linear, angle 0 points up", 0, 0},
                        {"linear, 90 degrees points right", 0, 1.5707964f},
                        {"linear, 135 degrees", 0, 2.3561945f},
                        {"radial from near the top-left", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = base(320, 180, {250, 10, 10});
    u.bg1 = colour({10, 250, 10});
    u.bg2 = colour({10, 10, 250});
    u.bgp = {c.kind, c.angle, 0, 0};
    const Frame f = render(u);
    for (std::uint32_t y : {0u, 45u, 90u, 179u}) {
      for (std::uint32_t x : {0u, 64u, 160u, 250u, 319u})
        EXPECT_TRUE(near(f, x, y, reference_gradient(u, x, y)));
    }
  }
  // Spot checks that do not rely on the reference: angle 0 ends at the top, 90 degrees ends at the right.
  auto up = base(320, 180, {250, 10, 10});
  up.bg1 = colour({10, 250, 10});
  up.bg2 = colour({10, 10, 250});
  up.bgp = {0, 0, 0, 0};
  const Frame f = render(up);
  EXPECT_TRUE(near(f, 160, 0, {10, 10, 250}, 5));
  EXPECT_TRUE(near(f, 160, 179, {250, 10, 10}, 5));
}

TEST_F(CompositorTest, PictureBackgroundCoversTheOutputWithACentredCut) {
  // A 2:1 picture, left half red and right half green, on a 16:9 output: its sides are cut off.
  upload(slot_background, 4, 2, image(4, 2, [](std::uint32_t x, std::uint32_t) {
           return x < 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
         }));
  auto u = base(320, 180, {0, 0, 0});
  u.bgp = {3, 0, 2, 0};
  Frame f = render(u);
  EXPECT_TRUE(near(f, 5, 90, {255, 0, 0}));
  EXPECT_TRUE(near(f, 314, 90, {0, 255, 0}));
  // x = 0 of the output samples the picture at 0.5 - 0.5 x (16/9) / 2 = 0.056 of its width, not at 0.
  upload(slot_background, 36, 2, image(36, 2, [](std::uint32_t x, std::uint32_t) {
           return x == 0 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255};
         }));
  f = render(u);
  EXPECT_TRUE(near(f, 0, 90, {0, 0, 255}, 8));

  // An aspect of 0 counts as 0.01: every row samples the middle of a picture red above, green below.
  upload(slot_background, 2, 2, image(2, 2, [](std::uint32_t, std::uint32_t y) {
           return y == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
         }));
  u.bgp = {3, 0, 0, 0};
  f = render(u);
  EXPECT_TRUE(near(f, 160, 0, {128, 128, 0}, 4));
  EXPECT_TRUE(near(f, 160, 179, {128, 128, 0}, 4));
}

// ---------------------------------------------------------------------------------------------------------
// The window: padding, corners, border, frame bar, shadow.

TEST_F(CompositorTest, WindowShowsTheScreenInsideItsRoundedRectangle) {
  upload(slot_screen, 4, 4, solid(4, 4, {200, 180, 40, 255}));
  const Rgb bg{20, 30, 90};
  const Rgb screen{200, 180, 40};
  struct Case {
    float radius;
    Rgb corner;       // pixel (41, 31), just inside the window's top-left corner
    Rgb left_middle;  // pixel (41, 90), on the left edge halfway down
  };
  // Window (40, 30) to (280, 150), 240 x 120 px; a radius above half the shorter side counts as 60.
  const Case cases[] = {{0, screen, screen}, {30, bg, screen}, {1000, bg, screen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    auto u = base(320, 180, bg);
    add_window(u, 40, 30, 240, 120, c.radius);
    const Frame f = render(u);
    EXPECT_TRUE(near(f, 160, 90, screen));
    EXPECT_TRUE(near(f, 20, 90, bg));
    EXPECT_TRUE(near(f, 41, 31, c.corner));
    EXPECT_TRUE(near(f, 41, 90, c.left_middle));
  }
  // With a radius of 60 the window is a stadium: its flat top starts 60 px in from the side.
  auto u = base(320, 180, bg);
  add_window(u, 40, 30, 240, 120, 1000);
  const Frame f = render(u);
  EXPECT_TRUE(near(f, 45, 35, bg));
  EXPECT_TRUE(near(f, 160, 31, screen));
}

TEST_F(CompositorTest, InsetBorderLightensOnlyTheWindowsEdge) {
  upload(slot_screen, 4, 4, solid(4, 4, {40, 40, 40, 255}));
  auto u = base(320, 180, {0, 0, 0});
  add_window(u, 40, 30, 240, 120);
  u.sparams = {0, 1, 5, 0.5f};
  const Frame f = render(u);
  EXPECT_TRUE(near(f, 42, 90, {148, 148, 148}));  // mix(40, 255, 0.5)
  EXPECT_TRUE(near(f, 60, 90, {40, 40, 40}));
}

TEST_F(CompositorTest, FrameBarShowsTheChromeBitmapAboveTheContent) {
  upload(slot_screen, 4, 4, solid(4, 4, {200, 200, 200, 255}));
  upload(slot_chrome, 8, 2, solid(8, 2, {10, 200, 10, 255}));
  auto u = base(320, 180, {0, 0, 0});
  add_window(u, 40, 30, 240, 120);
  u.crect = {40.0f / 320, 50.0f / 180, 240.0f / 320, 100.0f / 180};
  u.chrome = {1, 240, 20, 0};
  const Frame f = render(u);
  EXPECT_TRUE(near(f, 160, 35, {10, 200, 10}));
  EXPECT_TRUE(near(f, 160, 60, {200, 200, 200}));
  // Without the bar flag the same pixels show the screen.
  u.chrome = {};
  EXPECT_TRUE(near(render(u), 160, 35, {200, 200, 200}));
}

TEST_F(CompositorTest, ShadowFallsOffBelowTheWindow) {
  upload(slot_screen, 4, 4, solid(4, 4, {128, 128, 128, 255}));
  auto u = base(320, 240, {255, 255, 255});
  add_window(u, 40, 30, 240, 120);
  u.shadow = {10, 40, 0.7f, 0};
  const Frame f = render(u);
  int previous = -1;
  for (std::uint32_t y : {152u, 160u, 175u, 190u, 205u}) {
    const int v = f.at(160, y)[0];
    EXPECT_GT(v, previous) << y;
    previous = v;
  }
  EXPECT_LT(f.at(160, 152)[0], 150);                // close under the window: dark
  EXPECT_TRUE(near(f, 160, 205, {255, 255, 255}));  // beyond the blur: untouched
  EXPECT_TRUE(near(f, 5, 5, {255, 255, 255}));      // far from the window
}

// ---------------------------------------------------------------------------------------------------------
// The view: zoom, pan, motion blur, ripple and cursor.

std::vector<std::uint8_t> quadrants() {
  return image(64, 64, [](std::uint32_t x, std::uint32_t y) {
    if (y < 32) return x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
    return x < 32 ? Rgba{0, 0, 255, 255} : Rgba{255, 255, 255, 255};
  });
}

TEST_F(CompositorTest, ZoomShowsThePartOfTheSceneAroundTheViewCentre) {
  upload(slot_screen, 64, 64, quadrants());
  auto u = base(320, 180, {0, 0, 0});
  add_window(u, 0, 0, 320, 180);
  u.view = {2, 0.25f, 0.25f, 0};
  Frame f = render(u);
  for (auto [x, y] : {std::pair{0u, 0u}, {300u, 0u}, {0u, 170u}, {300u, 170u}, {160u, 90u}}) {
    EXPECT_TRUE(near(f, x, y, {255, 0, 0}));
  }
  u.view = {4, 0.75f, 0.75f, 0};
  f = render(u);
  EXPECT_TRUE(near(f, 0, 0, {255, 255, 255}));
  EXPECT_TRUE(near(f, 319, 179, {255, 255, 255}));

  // A zoom below 1 counts as 1.
  u.view = {1, 0.5f, 0.5f, 0};
  const Frame plain = render(u);
  u.view = {0.4f, 0.5f, 0.5f, 0};
  EXPECT_EQ(render(u).bytes, plain.bytes);
}

TEST_F(CompositorTest, ViewMotionBlurSmearsAMovingEdge) {
  // Black left half, white right half, zoomed twice: a sharp edge at the output's centre.
  upload(slot_screen, 640, 4, image(640, 4, [](std::uint32_t x, std::uint32_t) {
           return x < 320 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
         }));
  auto u = base(320, 180, {0, 0, 0});
  add_window(u, 0, 0, 320, 180);
  u.view = {2, 0.5f, 0.5f, 0};
  auto count_grey = [](const Frame& f) {
    int n = 0;
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const int v = f.at(x, 90)[0];
      n += v > 20 && v < 235;
    }
    return n;
  };
  const Frame sharp = render(u);
  EXPECT_LE(count_grey(sharp), 6);
  u.vprev = {2, 0.45f, 0.5f, 1};
  const Frame blurred = render(u);
  EXPECT_GE(count_grey(blurred), 20);
  // An earlier view equal to the current one blurs nothing.
  u.vprev = {2, 0.5f, 0.5f, 1};
  const Frame still = render(u);
  for (std::uint32_t x = 0; x < 320; ++x) ASSERT_NEAR(still.at(x, 90)[0], sharp.at(x, 90)[0], 1) << x;
}

TEST_F(CompositorTest, RippleIsARingWithALightFill) {
  auto u = base(320, 180, {0, 0, 0});
  u.ripple = {0.5f, 0.5f, 30, 1};
  const Frame f = render(u);
  EXPECT_GE(f.at(189, 90)[0], 200);                // on the ring
  EXPECT_TRUE(near(f, 160, 90, {71, 71, 71}, 3));  // inside: fill of 0.28
  EXPECT_TRUE(near(f, 160, 30, {0, 0, 0}));        // outside
}

TEST_F(CompositorTest, CursorDrawsItsAtlasCellAtTheHotSpotAndZoomsWithTheScene) {
  auto u = base(320, 180, {0, 0, 0});
  u.cursor = {0.5f, 0.5f, 40, 1};
  u.catlas = {0, 0, 1.0f / 12, 1};
  Frame f = render(u);
  // The white quarter of cell 0 spans 20 px right and down from the cursor point.
  EXPECT_TRUE(near(f, 165, 95, {255, 255, 255}));
  EXPECT_TRUE(near(f, 185, 95, {0, 0, 0}));
  EXPECT_TRUE(near(f, 155, 95, {0, 0, 0}));
  EXPECT_TRUE(near(f, 195, 125, {0, 0, 0}));

  // The hot spot in the middle of the cell moves the picture up and left by half the size.
  u.chot = {0.5f, 0.5f, 0, 0};
  f = render(u);
  EXPECT_TRUE(near(f, 145, 75, {255, 255, 255}));
  EXPECT_TRUE(near(f, 165, 95, {0, 0, 0}));
  u.chot = {};

  u.catlas = {3.0f / 12, 0, 1.0f / 12, 1};
  EXPECT_TRUE(near(render(u), 165, 95, {255, 0, 0}));

  u.catlas = {0, 0, 1.0f / 12, 1};
  u.cursor[3] = 0.5f;
  EXPECT_TRUE(near(render(u), 165, 95, {128, 128, 128}));

  // Zoomed twice about the cursor, it covers twice as much.
  u.cursor[3] = 1;
  u.view = {2, 0.5f, 0.5f, 0};
  EXPECT_TRUE(near(render(u), 195, 125, {255, 255, 255}));
}

TEST_F(CompositorTest, CursorTrailSpreadsTheCursorTowardsItsEarlierPlace) {
  auto u = base(320, 180, {0, 0, 0});
  u.cursor = {0.5f, 0.5f, 40, 1};
  u.catlas = {0, 0, 1.0f / 12, 1};
  u.cprev = {0.25f, 0.5f, 1, 0};
  const Frame f = render(u);
  // Half-way back (x = 120 px) a tenth to a third of the samples cover the pixel: faint, not black, not
  // white.
  const int v = f.at(125, 95)[0];
  EXPECT_GT(v, 10);
  EXPECT_LT(v, 128);
}

// ---------------------------------------------------------------------------------------------------------
// Hidden areas.

// Every texel differs from its neighbours by a large step, across (red) and down (green): one texel per
// output pixel of a 320 x 180 window, so blocks show as runs of equal pixels.
std::vector<std::uint8_t> scramble() {
  return image(320, 180, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<int>(x * 97 % 256), static_cast<int>(y * 97 % 256), 0, 255};
  });
}

// Steps of more than 2 levels along a row (channel 0) or a column (channel 1), pixels a to b.
int steps(const Frame& f, int channel, std::uint32_t fixed, std::uint32_t a, std::uint32_t b) {
  int n = 0;
  for (std::uint32_t i = a; i < b; ++i) {
    const Rgba p = channel == 0 ? f.at(i, fixed) : f.at(fixed, i);
    const Rgba q = channel == 0 ? f.at(i + 1, fixed) : f.at(fixed, i + 1);
    n += std::abs(q[channel] - p[channel]) > 2;
  }
  return n;
}

double spread(const Frame& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  double sum = 0;
  double sum2 = 0;
  int n = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const double v = f.at(x, y)[0];
      sum += v;
      sum2 += v * v;
      ++n;
    }
  }
  const double mean = sum / n;
  return std::sqrt(std::max(sum2 / n - mean * mean, 0.0));
}

TEST_F(CompositorTest, PixelateMakesSquareBlocksOf1Over70OfTheWidthOnlyInsideItsRectangle) {
  upload(slot_screen, 320, 180, scramble());
  auto u = base(320, 180, {0, 0, 0});
  add_window(u, 0, 0, 320, 180);
  const Frame plain = render(u);
  u.mask1 = {0.5f, 0.1f, 0.4f, 0.8f};  // x 160..288, y 18..162
  u.maskp = {0, 2, 0, 0};
  const Frame f = render(u);
  // 128 px / (320 / 70) = 28 blocks across, 144 px / (320 / 70) = 31.5 blocks down: square in px.
  EXPECT_NEAR(steps(f, 0, 90, 162, 285), 27, 2);
  EXPECT_NEAR(steps(f, 1, 220, 20, 159), 30, 2);
  EXPECT_GE(steps(plain, 0, 90, 162, 285), 110);
  // Outside the rectangle nothing changes.
  for (std::uint32_t y = 0; y < 180; y += 3) {
    for (std::uint32_t x = 0; x < 158; x += 3) ASSERT_EQ(f.at(x, y), plain.at(x, y)) << x << "," << y;
  }
}

TEST_F(CompositorTest, BlurSmoothsOnlyInsideItsRectangle) {
  upload(slot_screen, 64, 36, image(64, 36, [](std::uint32_t x, std::uint32_t y) {
           return (x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
         }));
  auto u = base(320, 180, {0, 0, 0});
  add_window(u, 0, 0, 320, 180);
  const Frame plain = render(u);
  u.mask0 = {0.1f, 0.1f, 0.4f, 0.5f};  // x 32..160, y 18..108
  u.maskp = {1, 0, 0, 0};
  const Frame f = render(u);
  EXPECT_LT(spread(f, 40, 25, 150, 100), spread(plain, 40, 25, 150, 100) / 3);
  for (std::uint32_t y = 0; y < 180; y += 3) {
    for (std::uint32_t x = 163; x < 320; x += 3) ASSERT_EQ(f.at(x, y), plain.at(x, y)) << x << "," << y;
  }
}

TEST_F(CompositorTest, WhereMasksOverlapTheLaterOneDecides) {
  upload(slot_screen, 320, 180, scramble());
  auto u = base(320, 180, {0, 0, 0});
  add_window(u, 0, 0, 320, 180);
  const Vec4 left{0.1f, 0.1f, 0.6f, 0.8f};
  const Vec4 right{0.3f, 0.1f, 0.6f, 0.8f};  // overlap x 96..224
  u.mask0 = left;
  u.mask1 = right;
  // Pixelate on top: about 26 block edges across the overlap; blur on top: changes almost everywhere.
  u.maskp = {1, 2, 0, 0};
  EXPECT_LE(steps(render(u), 0, 90, 100, 220), 30);
  u.maskp = {2, 1, 0, 0};
  EXPECT_GE(steps(render(u), 0, 90, 100, 220), 60);
}

// ---------------------------------------------------------------------------------------------------------
// Camera, logo, subtitle and key bubble: outside the zoom.

TEST_F(CompositorTest, CameraBubbleTakesItsShapeCornersCropAndMirror) {
  upload(slot_camera, 64, 64, image(64, 64, [](std::uint32_t x, std::uint32_t) {
           return x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
         }));
  const Rgb bg{0, 90, 0};
  const Rgb red{255, 0, 0};
  const Rgb blue{0, 0, 255};
  struct Case {
    const char* name;
    float radius;
    Vec4 crop;
    Rgb corner;  // pixel (201, 41), just inside the bubble's top-left corner
    Rgb inner;   // pixel (208, 48)
    Rgb left;    // pixel (205, 90)
  };
  // Bubble (200, 40), 100 x 100 px.
  const Case cases[] = {
      {"square", 0, {0, 0, 1, 1}, red, red, red},
      {"rounded, radius 20", 20, {0, 0, 1, 1}, bg, red, red},
      {"circle", 50, {0, 0, 1, 1}, bg, bg, red},
      {"circle, mirrored", 50, {1, 0, -1, 1}, bg, bg, blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = base(320, 180, bg);
    u.camrect = {200.0f / 320, 40.0f / 180, 100.0f / 320, 100.0f / 180};
    u.camp = {c.radius, 1, 0, 0};
    u.camcrop = c.crop;
    const Frame f = render(u);
    EXPECT_TRUE(near(f, 201, 41, c.corner));
    EXPECT_TRUE(near(f, 208, 48, c.inner));
    EXPECT_TRUE(near(f, 205, 90, c.left));
    EXPECT_TRUE(near(f, 150, 90, bg));
  }
}

TEST_F(CompositorTest, CameraStaysOutsideTheZoomAndCastsAShadowWhenItHasOne) {
  upload(slot_camera, 4, 4, solid(4, 4, {255, 0, 0, 255}));
  auto u = base(320, 180, {255, 255, 255});
  u.camrect = {200.0f / 320, 40.0f / 180, 100.0f / 320, 100.0f / 180};
  u.camp = {0, 1, 0, 0};
  u.camcrop = {0, 0, 1, 1};
  u.view = {3, 0.2f, 0.2f, 0};
  Frame f = render(u);
  EXPECT_TRUE(near(f, 250, 90, {255, 0, 0}));
  EXPECT_TRUE(near(f, 250, 145, {255, 255, 255}));
  u.camp = {0, 1, 0, 20};
  f = render(u);
  EXPECT_LT(f.at(250, 145)[0], 200);
  EXPECT_TRUE(near(f, 250, 175, {255, 255, 255}));
}

TEST_F(CompositorTest, LogoHasStraightAlphaAndTextLayersArePremultipliedKeysOnTop) {
  upload(slot_logo, 2, 2, solid(2, 2, {255, 0, 0, 128}));
  upload(slot_caption, 2, 2, solid(2, 2, {0, 100, 0, 100}));  // premultiplied: green 255 at alpha 100
  upload(slot_keys, 2, 2, solid(2, 2, {0, 0, 255, 255}));
  auto u = base(320, 180, {0, 0, 0});
  u.ovrect = {0.1f, 0.1f, 0.2f, 0.2f};
  u.ovp = {1, 0, 0, 0};
  u.caprect = {0.5f, 0.5f, 0.3f, 0.3f};
  u.keysrect = {0.7f, 0.7f, 0.2f, 0.2f};
  u.txtp = {1, 1, 0, 0};
  Frame f = render(u);
  EXPECT_TRUE(near(f, 60, 30, {128, 0, 0}));
  EXPECT_TRUE(near(f, 180, 100, {0, 100, 0}));
  EXPECT_TRUE(near(f, 250, 140, {0, 0, 255}));  // the bubble covers the subtitle where they overlap
  EXPECT_TRUE(near(f, 10, 170, {0, 0, 0}));

  u.ovp = {0.5f, 0, 0, 0};
  u.txtp = {0, 0.5f, 0, 0};
  f = render(u);
  EXPECT_TRUE(near(f, 60, 30, {64, 0, 0}));
  EXPECT_TRUE(near(f, 180, 100, {0, 50, 0}));
  EXPECT_TRUE(near(f, 250, 140, {0, 50, 0}));  // the bubble is off
}

// ---------------------------------------------------------------------------------------------------------
// Through frame_uniforms: a project and its motion plan drawn end to end.

TEST_F(CompositorTest, ZoomedViewIsCentredWhereTheMotionPlanSays) {
  // A 16:9 recording filling the output (no padding), black with a white 4 x 4 marker centred at (0.3, 0.4).
  Recording recording;
  recording.capture_w = 1600;
  recording.capture_h = 900;
  Project project;
  project.style.background = BackgroundColor{{0, 0, 255}};
  project.style.padding = 0.0f;
  project.style.radius = 0.0f;
  project.style.shadow = 0.0f;
  project.effects.motion_blur = 0.0f;
  project.cursor.show = false;
  MotionPlan plan;
  plan.view.assign(1202, ViewSample{3.0f, 0.3f, 0.4f});
  upload(slot_screen, 160, 90, image(160, 90, [](std::uint32_t x, std::uint32_t y) {
           return x >= 46 && x < 50 && y >= 34 && y < 38 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
         }));
  FrameInputs inputs{.recording = recording, .project = project, .plan = plan};

  // Zoomed three times: the marker (6 px a texel) fills the middle of the output.
  Frame f = render(frame_uniforms(inputs, 320, 180, 1.0));
  EXPECT_TRUE(near(f, 160, 90, {255, 255, 255}));
  EXPECT_TRUE(near(f, 154, 85, {255, 255, 255}));
  EXPECT_TRUE(near(f, 125, 90, {0, 0, 0}));
  EXPECT_TRUE(near(f, 195, 90, {0, 0, 0}));

  // Unzoomed, the marker sits at (0.3, 0.4) of the output, 8 px wide.
  inputs.unzoomed = true;
  f = render(frame_uniforms(inputs, 320, 180, 1.0));
  EXPECT_TRUE(near(f, 96, 72, {255, 255, 255}));
  EXPECT_TRUE(near(f, 160, 90, {0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------------------
// The fast path (program variants, layers as quads, background cache) against the one-pass reference.

// A picture with detail everywhere: hard edges, thin lines and gradients, so that any shift shows.
std::vector<std::uint8_t> busy_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  return image(w, h, [seed](std::uint32_t x, std::uint32_t y) -> Rgba {
    const bool line = (y / 6) % 2 == 0 && ((x + seed) / 5) % 4 != 0;
    const int v = line ? 30 : 220;
    return {v, static_cast<int>((x * 255) / 640), static_cast<int>((y * 7 + seed) % 256), 255};
  });
}

// A look with every effect the compositor knows, in motion, at output size w x h.
CompositorUniforms everything(std::uint32_t w, std::uint32_t h) {
  auto u = base(w, h, {40, 60, 90});
  u.bg1 = colour({200, 120, 60});
  u.bg2 = colour({20, 180, 150});
  u.bgp = {0, 0.7f, 1, 0};
  add_window(u, 0.08f * static_cast<float>(w), 0.1f * static_cast<float>(h), 0.84f * static_cast<float>(w),
             0.8f * static_cast<float>(h), 12);
  u.crect = {u.srect[0], u.srect[1] + 0.05f, u.srect[2], u.srect[3] - 0.05f};
  u.chrome = {1, u.srect[2] * static_cast<float>(w), 0.05f * static_cast<float>(h), 0};
  u.sparams = {12, 1, 1.5f, 0.6f};
  u.shadow = {6, 24, 0.5f, 0};
  u.view = {1.7f, 0.46f, 0.44f, 0};
  u.vprev = {1.5f, 0.5f, 0.5f, 1};
  u.ripple = {0.42f, 0.4f, 18, 0.6f};
  u.cursor = {0.47f, 0.42f, 40, 1};
  u.catlas = {3 / 12.0f, 0, 1 / 12.0f, 1};
  u.chot = {0.1f, 0.1f, 0, 0};
  u.cprev = {0.55f, 0.47f, 1, 0};
  u.mask0 = {0.1f, 0.1f, 0.3f, 0.3f};
  u.mask1 = {0.5f, 0.5f, 0.3f, 0.3f};
  u.maskp = {1, 2, 0, 0};
  u.camrect = {0.72f, 0.66f, 0.22f, 0.28f};
  u.camp = {30, 1, 2, 14};
  u.camcrop = {0.9f, 0.05f, -0.8f, 0.9f};
  u.ovrect = {0.03f, 0.03f, 0.1f, 0.1f};
  u.ovp = {0.8f, 0, 0, 0};
  u.caprect = {0.2f, 0.8f, 0.6f, 0.12f};
  u.keysrect = {0.4f, 0.6f, 0.2f, 0.1f};
  u.txtp = {0.9f, 1, 0, 0};
  return u;
}

TEST_F(CompositorTest, FastPathDrawsTheReferencePixelsForEveryEffect) {
  upload(slot_screen, 640, 360, busy_picture(640, 360, 0));
  upload(slot_camera, 320, 180, busy_picture(320, 180, 3));
  upload(slot_chrome, 64, 8, busy_picture(64, 8, 5));
  upload(slot_logo, 16, 16, image(16, 16, [](std::uint32_t x, std::uint32_t y) {
           return Rgba{255, static_cast<int>(x * 16), 0, static_cast<int>(y * 16)};
         }));
  upload(slot_caption, 64, 16, image(64, 16, [](std::uint32_t x, std::uint32_t) {
           const int a = static_cast<int>(x * 4);
           return Rgba{a, a / 2, 0, a};
         }));
  upload(slot_keys, 32, 16, solid(32, 16, {0, 0, 200, 200}));
  upload(slot_background, 200, 100, busy_picture(200, 100, 7));

  struct Case {
    const char* name;
    std::function<void(CompositorUniforms&)> change;
  };
  const Case cases[] = {
      {"everything in motion", [](CompositorUniforms&) {}},
      {"still view: ripple as a layer", [](CompositorUniforms& u) { u.vprev = {}; }},
      {"unzoomed, radial",
       [](CompositorUniforms& u) {
         u.vprev = {};
         u.view = {1, 0.5f, 0.5f, 0};
         u.bgp = {1, 0, 1, 0};
       }},
      {"picture background, no masks",
       [](CompositorUniforms& u) {
         u.bgp = {3, 0, 2, 0};
         u.maskp = {};
       }},
      {"solid, no window, round camera without shadow",
       [](CompositorUniforms& u) {
         u.bgp = {2, 0, 1, 0};
         u.sparams = {};
         u.camp = {1000, 1, 0, 0};
       }},
      {"cursor trail off the edge, faded layers",
       [](CompositorUniforms& u) {
         u.cursor = {0.98f, 0.02f, 60, 0.5f};
         u.cprev = {1.2f, -0.1f, 1, 0};
         u.ovp = {0.3f, 0, 0, 0};
         u.txtp = {0.2f, 0.4f, 0, 0};
       }},
      {"zooming in fast towards a corner, round window",
       [](CompositorUniforms& u) {
         u.view = {3, 0.3f, 0.7f, 0};
         u.vprev = {1, 0.5f, 0.5f, 1};
         u.sparams = {60, 1, 3, 0.8f};
       }},
      {"zooming out, translucent window, no bar",
       [](CompositorUniforms& u) {
         u.view = {1.2f, 0.52f, 0.5f, 0};
         u.vprev = {2.5f, 0.4f, 0.6f, 1};
         u.sparams = {12, 0.7f, 0, 0};
         u.chrome = {};
         u.crect = u.srect;
       }},
      {"panning at a steady zoom, as a sweep across the picture",
       [](CompositorUniforms& u) {
         u.view = {2, 0.42f, 0.45f, 0};
         u.vprev = {2, 0.405f, 0.45f, 1};
       }},
  };
  for (const auto [w, h] : {std::array<std::uint32_t, 2>{320, 180}, std::array<std::uint32_t, 2>{301, 167}}) {
    for (const Case& c : cases) {
      CompositorUniforms u = everything(w, h);
      c.change(u);
      compositor_->one_pass = true;
      const Frame reference = render(u);
      compositor_->one_pass = false;
      const Frame fast = render(u);
      // Twice, so that a second frame drawn from the background cache is checked too.
      const Frame cached = render(u);
      ASSERT_EQ(reference.bytes.size(), fast.bytes.size());
      int worst = 0;
      double sum = 0.0;
      for (std::size_t i = 0; i < reference.bytes.size(); ++i) {
        const int d = std::abs(reference.bytes[i] - fast.bytes[i]);
        worst = std::max({worst, d, std::abs(reference.bytes[i] - cached.bytes[i])});
        sum += d;
      }
      // Alpha is always 255 on both sides: the mean is over the colour channels.
      const double mean = sum / static_cast<double>(reference.bytes.size() / 4 * 3);
      EXPECT_LE(worst, tolerance) << c.name << " at " << w << " x " << h;
      // Under the view motion blur, no level may drift on average either: half a level at most.
      if (u.vprev[3] > 0.0f) {
        EXPECT_LE(mean, 0.5) << c.name << " at " << w << " x " << h;
      }
    }
  }
}

TEST_F(CompositorTest, MaskPassGivesTheBlurOfEveryTap) {
  // The two-step blur against the 49 taps, forced on, with sharp detail: thin lines, text-like bars and
  // noise (the hardest case for any re-sampling), on screen textures whose widths put the taps at different
  // fractions of a texel, masks reaching over the picture's edges, still and through the view motion blur.
  const std::uint32_t w = 320, h = 180;
  struct Picture {
    const char* name;
    std::uint32_t tw, th;
    std::function<Rgba(std::uint32_t, std::uint32_t)> at;
  };
  const Picture pictures[] = {
      {"lines", 640, 360,
       [](std::uint32_t x, std::uint32_t y) -> Rgba {
         const int v = (x % 3 == 0) != (y % 4 == 0) ? 255 : 0;
         return {v, 255 - v, v / 2, 255};
       }},
      {"text", 601, 337,
       [](std::uint32_t x, std::uint32_t y) -> Rgba {
         const bool ink = (y / 7) % 2 == 0 && (x / 4) % 5 != 0 && y % 7 > 1;
         return ink ? Rgba{20, 20, 30, 255} : Rgba{240, 240, 235, 255};
       }},
      {"noise", 1000, 563,
       [](std::uint32_t x, std::uint32_t y) -> Rgba {
         std::uint32_t n = x * 73856093u ^ y * 19349663u;
         n = (n ^ (n >> 13)) * 0x5bd1e995u;
         return {static_cast<int>(n & 255), static_cast<int>((n >> 8) & 255),
                 static_cast<int>((n >> 16) & 255), 255};
       }},
  };
  for (const Picture& picture : pictures) {
    upload(slot_screen, picture.tw, picture.th, image(picture.tw, picture.th, picture.at));
    for (const bool moving : {false, true}) {
      CompositorUniforms u = base(w, h, {40, 60, 90});
      add_window(u, 10, 8, 300, 164, 8);
      u.view = {1.6f, 0.45f, 0.5f, 0};
      if (moving) u.vprev = {1.2f, 0.55f, 0.45f, 1};
      u.mask0 = {-0.05f, 0.3f, 0.5f, 0.75f};
      u.mask1 = {0.6f, 0.0f, 0.3f, 0.2f};
      u.mask2 = {0.7f, 0.5f, 0.2f, 0.2f};
      u.maskp = {1, 1, 2, 0};
      compositor_->one_pass = true;
      const Frame reference = render(u);
      compositor_->one_pass = false;
      compositor_->mask_grid_forced = true;
      const Frame grid = render(u);
      compositor_->mask_grid_forced = false;
      const Frame taps = render(u);
      compositor_->mask_grid_forced.reset();
      ASSERT_EQ(reference.bytes.size(), grid.bytes.size());
      int worst = 0;
      for (std::size_t i = 0; i < reference.bytes.size(); ++i) {
        worst = std::max({worst, std::abs(reference.bytes[i] - grid.bytes[i]),
                          std::abs(reference.bytes[i] - taps.bytes[i])});
      }
      EXPECT_LE(worst, tolerance) << picture.name << (moving ? " moving" : " still");
    }
  }
  EXPECT_TRUE(compositor_->mask_grid);  // the pass was drawn
}

TEST(CompositorPassPlan, SwitchesFollowTheShadersOwnThresholds) {
  CompositorUniforms u;
  u.bgp = {2.5f, 0, 1, 0};  // not above 2.5: a solid colour, cached
  PassPlan plan = plan_passes(u);
  EXPECT_NE(plan.main_defines.find("#define F_BG 2\n"), std::string::npos);
  EXPECT_TRUE(plan.background_cache);
  EXPECT_EQ(plan.layers, (std::array<bool, layer_count>{}));
  u.bgp = {2.6f, 0, 1, 0};  // a picture is never cached
  u.ripple = {0.5f, 0.5f, 10, 0.002f};
  u.cursor = {0.5f, 0.5f, 10, 0.001f};  // not above 0.001: no cursor
  u.txtp = {0.5f, 0, 0, 0};
  plan = plan_passes(u);
  EXPECT_NE(plan.main_defines.find("#define F_BG 3\n"), std::string::npos);
  EXPECT_FALSE(plan.background_cache);
  EXPECT_EQ(plan.layers, (std::array<bool, layer_count>{true, false, false, false, false, true}));
  EXPECT_NE(plan.main_defines.find("#define F_RIPPLE 0\n"), std::string::npos);
  u.vprev = {1, 0.5f, 0.5f, 1};  // under the view blur the ripple goes back into the scene
  plan = plan_passes(u);
  EXPECT_FALSE(plan.layers[0]);
  EXPECT_NE(plan.main_defines.find("#define F_RIPPLE 1\n"), std::string::npos);
}

// The shader's rounded box distance, written again here.
double box_distance(double px, double py, double hx, double hy, double r) {
  const double kx = std::abs(px) - hx + r, ky = std::abs(py) - hy + r;
  return std::hypot(std::max(kx, 0.0), std::max(ky, 0.0)) + std::min(std::max(kx, ky), 0.0) - r;
}

TEST(CompositorPassPlan, RegionsTileTheFrameAndEachEffectLeftOutAddsNothingThere) {
  // Every region's claim is checked at every pixel centre through 65 views spread over the blur's range, with
  // the shader's own formulas: the window's inside is covered wholly (no background, bar or border), a region
  // without the window is not covered at all, without masks it sees none, without the ripple it is beyond it.
  const std::uint32_t w = 160, h = 90;
  CompositorUniforms moving = everything(w, h);
  moving.sparams = {20, 1, 2, 0.6f};
  CompositorUniforms still = moving;
  still.vprev = {};
  CompositorUniforms zooming_in = moving;
  zooming_in.view = {3, 0.3f, 0.7f, 0};
  zooming_in.vprev = {1, 0.5f, 0.5f, 1};
  CompositorUniforms zooming_out = moving;
  zooming_out.view = {1, 0.5f, 0.5f, 0};
  zooming_out.vprev = {2.5f, 0.6f, 0.4f, 1};
  CompositorUniforms unzoomed = still;
  unzoomed.view = {1, 0.5f, 0.5f, 0};
  bool some_interior = false;
  bool some_outside = false;
  for (const CompositorUniforms& u : {moving, still, zooming_in, zooming_out, unzoomed}) {
    const PassPlan plan = plan_passes(u);
    const std::vector<MainRegion> regions = plan_main_regions(u, plan, w, h);
    std::vector<int> drawn(std::size_t{w} * h, 0);
    for (const MainRegion& r : regions) {
      ASSERT_LE(r.x1, w);
      ASSERT_LE(r.y1, h);
      some_interior = some_interior || r.switches.interior;
      some_outside = some_outside || !r.switches.window;
      for (std::uint32_t y = r.y0; y < r.y1; ++y) {
        for (std::uint32_t x = r.x0; x < r.x1; ++x) {
          ++drawn[std::size_t{y} * w + x];
          const double qx = (x + 0.5) / w, qy = (y + 0.5) / h;
          const int views = u.vprev[3] > 0 ? 65 : 1;
          for (int i = 0; i < views; ++i) {
            const double t = static_cast<double>(u.vprev[3]) * i / 64.0;
            const double z = std::max(u.view[0] + t * (u.vprev[0] - u.view[0]), 1.0);
            const double ox = (u.view[1] + t * (u.vprev[1] - u.view[1]) + (qx - 0.5) / z) * w;
            const double oy = (u.view[2] + t * (u.vprev[2] - u.view[2]) + (qy - 0.5) / z) * h;
            const double hx = u.srect[2] / 2.0 * w, hy = u.srect[3] / 2.0 * h;
            const double rad = std::min<double>(u.sparams[0], std::min(hx, hy));
            const double d =
                box_distance(ox - (u.srect[0] * w + hx), oy - (u.srect[1] * h + hy), hx, hy, rad);
            const double sx = (ox - u.crect[0] * w) / (u.crect[2] * w);
            const double sy = (oy - u.crect[1] * h) / (u.crect[3] * h);
            if (r.switches.interior) {
              ASSERT_LE(d + u.sparams[2], -0.5) << x << ", " << y;
              ASSERT_GE(oy, u.crect[1] * h) << x << ", " << y;
            }
            if (!r.switches.window) {
              ASSERT_GE(d, 0.5) << x << ", " << y;
            }
            if (!r.switches.masks) {
              for (const Vec4& m : {u.mask0, u.mask1}) {
                ASSERT_FALSE(sx >= m[0] && sx <= m[0] + m[2] && sy >= m[1] && sy <= m[1] + m[3])
                    << x << ", " << y;
              }
            }
            if (plan.main.ripple && !r.switches.ripple) {
              ASSERT_GE(std::hypot(ox - u.ripple[0] * w, oy - u.ripple[1] * h), u.ripple[2] + 2.5)
                  << x << ", " << y;
            }
          }
        }
      }
    }
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](int n) { return n == 1; }));
  }
  EXPECT_TRUE(some_interior);
  EXPECT_TRUE(some_outside);

  // Uniforms the split cannot bound, or of another size than the target, draw as one region.
  CompositorUniforms odd = moving;
  odd.view[0] = std::nanf("");
  EXPECT_EQ(plan_main_regions(odd, plan_passes(odd), w, h).size(), 1u);
  EXPECT_EQ(plan_main_regions(moving, plan_passes(moving), w + 1, h).size(), 1u);
}

TEST(CompositorPassPlan, LayerBoundsFollowTheViewAndStayInsideThePicture) {
  CompositorUniforms u;
  u.out_size = {200, 100, 0, 0};
  u.view = {2, 0.5f, 0.5f, 0};
  u.cursor = {0.5f, 0.5f, 10, 1};
  u.chot = {0, 0, 0, 0};
  // A 10 px cell at the centre, twice as large through the zoom: (100..120, 50..70) plus a 2 px margin.
  const Vec4 r = layer_bounds(u, 1);
  EXPECT_NEAR(r[0] * 200, 98, 1e-3);
  EXPECT_NEAR(r[1] * 100, 48, 1e-3);
  EXPECT_NEAR(r[2] * 200, 24, 1e-3);
  EXPECT_NEAR(r[3] * 100, 24, 1e-3);
  u.ovrect = {1.2f, 0.1f, 0.1f, 0.1f};  // wholly outside: empty
  const Vec4 none = layer_bounds(u, 3);
  EXPECT_EQ(none[2] * none[3], 0.0f);
}

}  // namespace
}  // namespace vorlami
