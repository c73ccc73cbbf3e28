// Compositor throughput: 300 frames of 1920 x 1080 with a busy look (shadow, zoom, a blurred area, the camera
// bubble, cursor with ripple), each frame uploading new screen and camera pictures, computing the uniforms,
// drawing and reading back, as the export does. Runs on a headless EGL context.
//
// Usage: compositor_bench [frames] [png-folder]. With a folder, the first frame of each run is saved there as
// "render-<run>.png".

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "motion/motion_plan.hpp"
#include "project/model.hpp"
#include "render/compositor.hpp"
#include "render/frame_uniforms.hpp"
#include "render/gl_context.hpp"

using namespace vorlami;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A desktop-like picture: a light page with lines of "text" and a dark side bar, shifted by `phase`.
std::vector<std::uint8_t> screen_picture(std::uint32_t w, std::uint32_t h, std::uint32_t phase) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const bool side = x < w / 6;
      const bool text = !side && (y / 14) % 2 == 0 && ((x + phase) / 9) % 7 != 0 && (y % 14) > 3;
      const std::uint8_t v = side ? 40 : text ? 60 : 236;
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(v + (side ? 6 : 0));
      p[2] = static_cast<std::uint8_t>(v + (side ? 14 : 4));
      p[3] = 255;
    }
  }
  return px;
}

// A camera-like picture: a warm disc on a grey-blue wall.
std::vector<std::uint8_t> camera_picture(std::uint32_t w, std::uint32_t h, std::uint32_t phase) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const double dx = (x - w / 2.0 - phase % 8) / (h * 0.3);
      const double dy = (y - h * 0.55) / (h * 0.36);
      const bool face = dx * dx + dy * dy < 1.0;
      p[0] = face ? 214 : 96;
      p[1] = face ? 166 : 110;
      p[2] = face ? 132 : 128;
      p[3] = 255;
    }
  }
  return px;
}

// A plain arrow in cell 0 of an atlas (premultiplied white with a dark outline).
std::vector<std::uint8_t> arrow_atlas() {
  std::vector<std::uint8_t> px(std::size_t{cursor_atlas_width} * cursor_atlas_height * 4, 0);
  for (std::uint32_t y = 16; y < 112; ++y) {
    for (std::uint32_t x = 32; x < 32 + (y - 16) * 2 / 3; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * cursor_atlas_width + x) * 4];
      const bool edge = x < 36 || x + 4 >= 32 + (y - 16) * 2 / 3 || y > 107;
      const std::uint8_t v = edge ? 0 : 255;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return px;
}

bool save_png(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h,
              const std::string& path) {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(w),
                               static_cast<int>(h), static_cast<int>(w * 4), nullptr, nullptr);
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr) != FALSE;
  if (error != nullptr) {
    std::fprintf(stderr, "PNG %s: %s\n", path.c_str(), error->message);
    g_error_free(error);
  }
  g_object_unref(pixbuf);
  return ok;
}

struct Run {
  const char* name;
  bool pan;  // the view pans (view motion blur and cursor trail on) rather than holding still
  CameraLayout layout;
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const std::string png_folder = argc > 2 ? argv[2] : "";
  constexpr std::uint32_t W = 1920;
  constexpr std::uint32_t H = 1080;

  auto context = GlContext::create_headless();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().full().c_str());
    return 1;
  }
  if (auto current = context->make_current(); !current) {
    std::fprintf(stderr, "%s\n", current.error().full().c_str());
    return 1;
  }

  Recording recording;
  recording.capture_w = 1920;
  recording.capture_h = 1080;
  recording.duration = 12.0;
  Project project;
  project.style.background = BackgroundGradient{1};
  project.style.padding = 0.07f;
  project.style.radius = 14.0f;
  project.style.shadow = 0.6f;
  project.style.inset = true;
  project.effects.motion_blur = 0.5f;
  project.masks = {BlurMask{1, 0.0, 100.0, {0.55f, 0.1f, 0.35f, 0.25f}, MaskMode::Blur}};

  const std::size_t steps = motion_step_count(recording.duration);
  const auto screens = std::array{screen_picture(1920, 1080, 0), screen_picture(1920, 1080, 5)};
  const auto cameras = std::array{camera_picture(640, 360, 0), camera_picture(640, 360, 3)};
  const auto atlas = arrow_atlas();

  std::printf("compositor_bench: %d frames of %u x %u, upload + uniforms + pass + read-back each\n", frames,
              W, H);
  const Run runs[] = {{"zoom-still", false, CameraLayout::Overlay},
                      {"zoom-panning", true, CameraLayout::Overlay},
                      {"split", false, CameraLayout::Split}};
  for (const Run& run : runs) {
    MotionPlan plan;
    plan.view.resize(steps);
    plan.cursor_pos.resize(steps);
    plan.cursor_kind.assign(steps, CursorKind::Arrow);
    plan.cursor_alpha.assign(steps, 1.0f);
    for (std::size_t i = 0; i < steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      plan.view[i] = run.pan ? ViewSample{2.0f, 0.3f + 0.4f * f, 0.4f} : ViewSample{1.8f, 0.45f, 0.4f};
      plan.cursor_pos[i] = run.pan ? std::array{0.3f + 0.4f * f, 0.45f} : std::array{0.47f, 0.42f};
    }
    for (int k = 0; k < 20; ++k) plan.clicks.push_back(Click{0.4 * k, 0.47f, 0.42f, false});
    project.camera.layout = run.layout;

    const auto created = Clock::now();
    auto compositor = create_compositor({cursor_atlas_width, cursor_atlas_height, atlas});
    if (!compositor) {
      std::fprintf(stderr, "%s\n", compositor.error().full().c_str());
      return 1;
    }
    auto target = create_render_target(W, H);
    if (!target) {
      std::fprintf(stderr, "%s\n", target.error().full().c_str());
      return 1;
    }
    std::vector<std::uint8_t> frame;
    FrameInputs inputs{.camera_size = {640, 360}, .recording = recording, .project = project, .plan = plan};

    auto draw = [&](int i) -> bool {
      const double t = 1.0 + i / 30.0;
      (void)upload_source_texture(*compositor, slot_screen, 1920, 1080, screens[i % 2]);
      (void)upload_source_texture(*compositor, slot_camera, 640, 360, cameras[i % 2]);
      const CompositorUniforms u = frame_uniforms(inputs, W, H, t);
      if (auto pass = encode_compositor_pass(*compositor, *target, u); !pass) {
        std::fprintf(stderr, "%s\n", pass.error().full().c_str());
        return false;
      }
      if (auto read = read_back_frame(*target, frame); !read) {
        std::fprintf(stderr, "%s\n", read.error().full().c_str());
        return false;
      }
      return true;
    };

    // The first frame builds the shader variants; it is timed on its own.
    if (!draw(0)) return 1;
    const double first = seconds_since(created);
    if (!png_folder.empty()) {
      const std::string path =
          (std::filesystem::path(png_folder) / (std::string("render-") + run.name + ".png"));
      if (save_png(frame, W, H, path)) std::printf("  wrote %s\n", path.c_str());
    }
    const auto start = Clock::now();
    for (int i = 1; i <= frames; ++i) {
      if (!draw(i)) return 1;
    }
    const double elapsed = seconds_since(start);
    std::printf("  %-13s first frame %.2f s, then %d frames in %.2f s: %.1f frames per second\n", run.name,
                first, frames, elapsed, frames / elapsed);
  }
  return 0;
}
