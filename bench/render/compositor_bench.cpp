// Compositor time per frame, each frame uploading new screen and camera pictures, computing the uniforms,
// drawing and reading back, as the export does, on a headless EGL context. Looks: the default one a new user
// gets, and a busy one (zoom, shadow, a blurred area, camera bubble, cursor with ripple) held still, panning
// (view motion blur and cursor trail on) and in the split layout. Each look is drawn by the one-pass
// reference program and by the fast path, beside a trivial pass (the screen texture alone) that is the floor
// of any full-frame pass here, the three taking turns frame by frame; at 1920 x 1080 and at the 960 x 540 of
// a preview.
//
// Usage: compositor_bench [frames] [png-folder] [--look=NAME] [--width=W]. With a folder, the last frame of
// each fast run is saved there as "render-<look>-<width>.png"; --look and --width run one look or one size.

#include <epoxy/gl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "motion/motion_plan.hpp"
#include "project/model.hpp"
#include "render/compositor.hpp"
#include "render/frame_uniforms.hpp"
#include "render/gl_context.hpp"
#include "render/shader.hpp"
#include "trivial_pass.hpp"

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

struct Look {
  const char* name;
  bool busy;
  bool pan;  // the view pans (view motion blur and cursor trail on) rather than holding still
  CameraLayout layout;
};

MotionPlan make_plan(const Look& look, std::size_t steps) {
  MotionPlan plan;
  plan.view.resize(steps);
  plan.cursor_pos.resize(steps);
  plan.cursor_kind.assign(steps, CursorKind::Arrow);
  plan.cursor_alpha.assign(steps, 1.0f);
  for (std::size_t i = 0; i < steps; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(steps);
    // Panning sweeps across and back four times, fast enough to switch on the view motion blur and the
    // cursor trail on every frame but the turns.
    const float sweep = 1.0f - std::abs(2.0f * (4.0f * f - std::floor(4.0f * f)) - 1.0f);
    const float zoom = look.busy ? 2.0f : 1.0f;
    plan.view[i] = look.pan ? ViewSample{zoom, 0.3f + 0.4f * sweep, 0.4f}
                            : ViewSample{look.busy ? 1.8f : 1.0f, look.busy ? 0.45f : 0.5f, 0.5f};
    plan.cursor_pos[i] = look.pan ? std::array{0.3f + 0.4f * sweep, 0.45f} : std::array{0.47f, 0.42f};
  }
  for (int k = 0; k < 20; ++k) plan.clicks.push_back(Click{0.4 * k, 0.47f, 0.42f, false});
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 60;
  std::string png_folder;
  std::string only_look;
  std::uint32_t only_width = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--look=")) {
      only_look = arg.substr(7);
    } else if (arg.starts_with("--width=")) {
      only_width = static_cast<std::uint32_t>(std::atoi(arg.c_str() + 8));
    } else if (i == 1) {
      frames = std::max(1, std::atoi(arg.c_str()));
    } else {
      png_folder = arg;
    }
  }

  auto context = GlContext::create_headless();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().full().c_str());
    return 1;
  }
  if (auto current = context->make_current(); !current) {
    std::fprintf(stderr, "%s\n", current.error().full().c_str());
    return 1;
  }
  auto trivial = build_compositor_variant("", false, bench::trivial_pass_shader);
  if (!trivial) {
    std::fprintf(stderr, "%s\n", trivial.error().full().c_str());
    return 1;
  }

  Recording recording;
  recording.capture_w = 1920;
  recording.capture_h = 1080;
  recording.duration = 12.0;
  Project busy;
  busy.style.background = BackgroundGradient{1};
  busy.style.padding = 0.07f;
  busy.style.radius = 14.0f;
  busy.style.shadow = 0.6f;
  busy.style.inset = true;
  busy.effects.motion_blur = 0.5f;
  busy.masks = {BlurMask{1, 0.0, 100.0, {0.55f, 0.1f, 0.35f, 0.25f}, MaskMode::Blur}};
  const Project plain;  // the look a new project starts with

  const std::size_t steps = motion_step_count(recording.duration);
  const auto screens = std::array{screen_picture(1920, 1080, 0), screen_picture(1920, 1080, 5)};
  const auto cameras = std::array{camera_picture(640, 360, 0), camera_picture(640, 360, 3)};
  const auto atlas = arrow_atlas();

  std::printf(
      "compositor_bench: %d frames per run, upload + uniforms + pass + read-back each; ms per frame\n",
      frames);
  const Look looks[] = {{"default", false, false, CameraLayout::Overlay},
                        {"busy-still", true, false, CameraLayout::Overlay},
                        {"busy-panning", true, true, CameraLayout::Overlay},
                        {"busy-split", true, false, CameraLayout::Split}};
  for (const auto [W, H] :
       {std::array<std::uint32_t, 2>{1920, 1080}, std::array<std::uint32_t, 2>{960, 540}}) {
    if (only_width != 0 && W != only_width) continue;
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
    std::vector<std::uint8_t> reference_frame;
    std::printf("%u x %u\n", W, H);

    // One frame drawn by `pass` as the export draws it: new pictures, the pass, the read-back; ms.
    auto one_frame = [&](int i, auto&& pass) {
      const auto start = Clock::now();
      (void)upload_source_texture(*compositor, slot_screen, 1920, 1080,
                                  screens[static_cast<std::size_t>(i) % 2]);
      (void)upload_source_texture(*compositor, slot_camera, 640, 360,
                                  cameras[static_cast<std::size_t>(i) % 2]);
      if (!pass(i)) std::exit(1);
      if (auto read = read_back_frame(*target, frame); !read) {
        std::fprintf(stderr, "%s\n", read.error().full().c_str());
        std::exit(1);
      }
      return seconds_since(start) * 1000.0;
    };
    auto trivial_pass = [&](int) {
      bench::draw_trivial_pass(*compositor, *target, trivial->name());
      return true;
    };

    for (const Look& look : looks) {
      if (!only_look.empty() && only_look != look.name) continue;
      const MotionPlan plan = make_plan(look, steps);
      Project project = look.busy ? busy : plain;
      project.camera.layout = look.layout;
      FrameInputs inputs{.camera_size = {640, 360}, .recording = recording, .project = project, .plan = plan};
      auto look_pass = [&](bool one_pass) {
        return [&, one_pass](int i) {
          compositor->one_pass = one_pass;
          const CompositorUniforms u = frame_uniforms(inputs, W, H, 1.0 + i / 30.0);
          if (auto pass = encode_compositor_pass(*compositor, *target, u); !pass) {
            std::fprintf(stderr, "%s\n", pass.error().full().c_str());
            return false;
          }
          return true;
        };
      };
      // The trivial pass, the reference and the fast path take turns frame by frame, so that a machine
      // shared with other work loads all three alike; frame 0 of each builds its programs and is not timed.
      // The largest difference between the fast path and the reference over every frame.
      double ms[3] = {0.0, 0.0, 0.0};
      int worst = 0;
      for (int i = 0; i <= frames; ++i) {
        const double t0 = one_frame(i, trivial_pass);
        const double t1 = one_frame(i, look_pass(true));
        reference_frame = frame;
        const double t2 = one_frame(i, look_pass(false));
        for (std::size_t k = 0; k < frame.size(); ++k)
          worst = std::max(worst, std::abs(frame[k] - reference_frame[k]));
        if (i == 0) continue;
        ms[0] += t0 / frames;
        ms[1] += t1 / frames;
        ms[2] += t2 / frames;
      }
      std::printf(
          "  %-13s trivial %5.1f ms  reference %6.1f ms (%5.1fx trivial)  fast %6.1f ms (%4.1fx trivial, "
          "%.2fx the reference)  largest difference %d/255\n",
          look.name, ms[0], ms[1], ms[1] / ms[0], ms[2], ms[2] / ms[0], ms[1] / ms[2], worst);
      if (!png_folder.empty()) {
        const std::string path = std::filesystem::path(png_folder) /
                                 (std::string("render-") + look.name + "-" + std::to_string(W) + ".png");
        if (save_png(frame, W, H, path)) std::printf("  wrote %s\n", path.c_str());
      }
    }
  }
  return 0;
}
