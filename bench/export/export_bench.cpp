// Export speed: a 30 s 1920 x 1080 30 fps project with a busy look, exported to MP4, next to a bare ffmpeg
// transcode of the same screen video with the same encoder arguments, measured in the same run.
//
// Usage: export_bench [seconds] [keep_folder]   (default 30 s; with a folder, the exported MP4 is copied
// there so that a person can play it)

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "export/export.hpp"
#include "i18n/language.hpp"
#include "media/encoder.hpp"
#include "project/project_folder.hpp"
#include "util/process.hpp"

namespace fs = std::filesystem;
using namespace vorlami;

namespace {

bool run_ffmpeg(std::initializer_list<std::string_view> args) {
  Command c("ffmpeg");
  c.add({"-hide_banner", "-loglevel", "error", "-nostdin", "-y"}).add(args);
  auto r = run_and_wait(c);
  return r && r->success();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const std::string secs = fmt::format("{}", seconds);
  set_ui_language(2);

  std::string tmpl = (fs::temp_directory_path() / "vorlami-export-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  std::printf("making %.0f s of 1920x1080 test media in %s\n", seconds, dir.c_str());
  const bool made =
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", secs, "-pix_fmt", "yuv420p",
                  "-c:v", "libx264", "-preset", "veryfast", (dir / "screen.mp4").string()}) &&
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=30", "-t", secs, "-pix_fmt", "yuv420p",
                  "-c:v", "libx264", "-preset", "veryfast", (dir / "camera.mp4").string()}) &&
      run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000", "-t", secs, "-ac", "1", "-c:a",
                  "pcm_s16le", (dir / "mic.wav").string()}) &&
      run_ffmpeg(
          {"-f", "lavfi", "-i", "color=c=0xE04020:s=256x256", "-frames:v", "1", (dir / "logo.png").string()});
  if (!made) {
    std::fprintf(stderr, "could not make the test media with ffmpeg\n");
    return 1;
  }

  // A busy project: wallpaper, window frame, shadow, logo, camera bubble, zooms, a blurred area, captions
  // with word animation, typed keys, cursor with motion blur.
  LoadedProject p;
  p.folder = dir;
  Recording& r = p.recording;
  r.capture_w = 1920;
  r.capture_h = 1080;
  r.duration = seconds;
  r.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
  r.camera = CameraTrack{"camera.mp4", 0.0, 640, 360, seconds};
  for (double t = 0.0; t <= seconds; t += 1.0 / 60.0) {
    p.events.cursor.push_back(CursorSample{t, static_cast<float>(0.5 + 0.4 * std::sin(t)),
                                           static_cast<float>(0.5 + 0.3 * std::cos(t * 0.7)),
                                           CursorKind::Arrow, true});
  }
  for (double t = 1.0; t < seconds; t += 2.5) p.events.clicks.push_back(Click{t, 0.4f, 0.5f, false});
  for (double t = 0.5; t < seconds; t += 3.0) p.events.keys.push_back(KeyPress{t, "Ctrl S"});
  p.project = project_from_recording("Bench", r);
  Project& pr = p.project;
  pr.style.background = BackgroundWallpaper{2};
  pr.style.padding = 0.08f;
  pr.style.shadow = 0.8f;
  pr.style.mockup.kind = MockupKind::MacOS;
  pr.style.overlay = Overlay{(dir / "logo.png").string(), Corner::TopRight, 0.1f, 0.9f};
  pr.effects.show_keys = true;
  pr.effects.motion_blur = 0.5f;
  std::uint64_t id = 1;
  for (double t = 2.0; t + 3.0 < seconds; t += 8.0)
    pr.zooms.push_back(ZoomSegment{id++, t, t + 3.0, 2.0f, false, true, {0.5f, 0.5f}});
  pr.masks.push_back(BlurMask{id++, 0.0, seconds, {0.6f, 0.1f, 0.25f, 0.2f}, MaskMode::Blur});
  for (double t = 0.0; t + 2.0 < seconds; t += 2.5) {
    pr.captions.push_back(Caption{id++, t, t + 2.0, "A busy caption with several words", {}});
  }
  pr.caption_style.animation = CaptionAnimation::Words;
  pr.next_id = id;
  pr.export_ = ExportSettings{ExportFormat::Mp4, 1080, 30};

  // The export.
  const fs::path out = dir / "export.mp4";
  ExportShared shared{std::make_shared<std::atomic<std::uint32_t>>(0), std::make_shared<ExportStage>(),
                      std::stop_source()};
  auto slot = std::make_shared<ExportResultSlot>();
  const auto t0 = std::chrono::steady_clock::now();
  export_job_thread(p, out, Encoder::Auto, shared, slot);
  const double export_secs = seconds_since(t0);
  if (!slot->value || !slot->value->file) {
    std::fprintf(stderr, "export failed: %s\n",
                 slot->value ? slot->value->file.error().c_str() : "no result");
    return 1;
  }

  // The bare transcode: the export's own encoder command, reading screen.mp4 instead of raw frames (and the
  // microphone file as its sound).
  Command bare = mp4_encoder_command(dir / "bare.mp4", 1920, 1080, 30, dir / "mic.wav",
                                     effective_encoder_kind(Encoder::Auto));
  std::vector<std::string> args;
  for (std::size_t i = 0; i < bare.args.size(); ++i) {
    if (bare.args[i] == "-f" && i + 1 < bare.args.size() && bare.args[i + 1] == "rawvideo") {
      while (i < bare.args.size() && bare.args[i] != "pipe:0") ++i;
      args.insert(args.end(), {"-i", (dir / "screen.mp4").string()});
      continue;
    }
    args.push_back(bare.args[i]);
  }
  bare.args = args;
  const auto t1 = std::chrono::steady_clock::now();
  auto bare_status = run_and_wait(bare);
  const double bare_secs = seconds_since(t1);
  if (!bare_status || !bare_status->success()) {
    std::fprintf(stderr, "the bare transcode failed\n");
    return 1;
  }

  std::printf("export of %.0f s at 1920x1080 30 fps:   %.2f s  (%.2fx real time, %.1f frames/s)\n", seconds,
              export_secs, seconds / export_secs, seconds * 30.0 / export_secs);
  std::printf("bare ffmpeg transcode, same encoder:   %.2f s  (%.2fx real time)\n", bare_secs,
              seconds / bare_secs);
  std::printf("export time / transcode time:          %.2f\n", export_secs / bare_secs);
  std::error_code ec;
  if (argc > 2) {
    fs::create_directories(argv[2], ec);
    fs::copy_file(out, fs::path(argv[2]) / "export.mp4", fs::copy_options::overwrite_existing, ec);
  }
  fs::remove_all(dir, ec);
  return 0;
}
