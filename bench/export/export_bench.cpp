// Export speed at 1920 x 1080 30 fps, every figure measured in the same run: a bare ffmpeg transcode of the
// screen video with the export's own encoder arguments; a trivial pass (decode, upload, a full-frame pass
// that only samples the screen picture, read-back, the same encoder), the floor of any export drawn on the
// GPU here; and the real export job with the look a new project gets and with a busy look, each through the
// compositor's fast path and through its one-pass reference program. Each line gives the wall time, the CPU
// seconds of this process and of its ffmpeg children, and the ratios to the bare transcode.
//
// Usage: export_bench [--fast-only] [seconds] [keep_folder]   (default 6 s; with a folder, the fast path's
// exports are copied there so that a person can play them; the busy look zooms from 2 s on, so it needs more
// than 5 s to show a zoom and its transitions)
//
//        export_bench --cancel [seconds]
// measures how long a cancel takes to end the job: in the sound stage (six runs) and at fixed times after the
// start, beside the time of one probe of the screen video.
//
//        export_bench --anchor [rounds] [seconds]   (default 3 rounds of 10 s)
// measures both looks against the pipe anchor: the export's screen decoder writing raw RGBA into a pipe that
// its MP4 encoder reads, nothing between them, on the same source. Runs are interleaved (anchor, default,
// busy, anchor, ...), and each export is set against the mean of the anchor runs just before and after it;
// the minimum and median of those speeds are printed. Run it under "taskset -c 0,1" for the 2-core figures.

#include <epoxy/gl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "export/export.hpp"
#include "i18n/language.hpp"
#include "media/decoder.hpp"
#include "media/encoder.hpp"
#include "media/ffmpeg.hpp"
#include "media/yuv.hpp"
#include "project/project_folder.hpp"
#include "render/compositor.hpp"
#include "render/gl_context.hpp"
#include "render/shader.hpp"
#include "trivial_pass.hpp"
#include "util/channel.hpp"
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

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// What one run cost. Children count once they have been waited for, which every run does before it ends.
struct Cost {
  double wall = 0.0;
  double cpu_self = 0.0;      // this process, every thread (llvmpipe's included)
  double cpu_children = 0.0;  // the ffmpeg decoders and encoder
  double cpu() const { return cpu_self + cpu_children; }
};

template <class F>
bool measure(Cost& cost, F&& run) {
  const double self0 = cpu_seconds(RUSAGE_SELF), children0 = cpu_seconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = run();
  cost.wall = seconds_since(t0);
  cost.cpu_self = cpu_seconds(RUSAGE_SELF) - self0;
  cost.cpu_children = cpu_seconds(RUSAGE_CHILDREN) - children0;
  return ok;
}

template <class T>
bool report_failure(const Result<T>& r) {
  if (r) return false;
  std::fprintf(stderr, "%s\n", r.error().full().c_str());
  return true;
}

// An export-like loop around the trivial pass: the screen decoder, upload, pass, read-back, and the export's
// encoder fed from a thread of its own through a queue of three frames, as the export feeds it.
bool trivial_export(const fs::path& screen, const fs::path& wav, const fs::path& out, double seconds) {
  constexpr std::uint32_t W = 1920, H = 1080, fps = 30;
  auto context = GlContext::create_headless();
  if (report_failure(context)) return false;
  if (report_failure(context->make_current())) return false;
  auto compositor = create_compositor();
  if (report_failure(compositor)) return false;
  auto target = create_render_target(W, H);
  if (report_failure(target)) return false;
  auto trivial = build_compositor_variant("", false, bench::trivial_pass_shader);
  if (report_failure(trivial)) return false;
  const CompositorUniforms zero{};
  glBindBuffer(GL_UNIFORM_BUFFER, compositor->uniform_buffer.name());
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof zero, &zero);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);

  auto decoder = spawn_frame_decoder(screen, W, H, std::nullopt, std::nullopt, 0.0, fps);
  if (report_failure(decoder)) return false;
  auto encoder = start_mp4_encoder(out, W, H, fps, wav, effective_encoder_kind(Encoder::Auto));
  if (report_failure(encoder)) return false;

  auto [frame_tx, frame_rx] = channel_bounded<std::vector<std::uint8_t>>(3);
  bool write_failed = false;
  std::optional<Sender<std::vector<std::uint8_t>>> sender(std::move(frame_tx));
  bool ok = true;
  {
    std::jthread feeder([&encoder, &write_failed, rx = std::move(frame_rx)]() mutable {
      std::vector<std::uint8_t> nv12;
      while (auto frame = rx.recv()) {
        if (!write_failed && !encoder_write_rgba(*encoder, EncoderInput::Nv12, *frame, W, H, nv12)) {
          write_failed = true;
        }
      }
    });
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * fps));
    std::vector<std::uint8_t> rgba;
    for (std::uint64_t i = 0; i < frames && ok; ++i) {
      if (auto frame = decoder->frames.recv()) {
        ok = !report_failure(upload_source_texture(*compositor, slot_screen, W, H, frame->rgba));
        decoder->recycle(std::move(frame->rgba));
      }
      bench::draw_trivial_pass(*compositor, *target, trivial->name());
      ok = ok && !report_failure(read_back_frame(*target, rgba));
      ok = ok && sender->send(std::move(rgba));
      rgba = {};
    }
    sender.reset();  // the feeder ends once it has written what is queued
  }
  if (!ok) {
    kill_child_and_wait(std::move(*encoder));
    return false;
  }
  if (write_failed) {
    std::fprintf(stderr, "the trivial pass's encoder stopped\n");
    kill_child_and_wait(std::move(*encoder));
    return false;
  }
  return !report_failure(finish_encoder_process(std::move(*encoder)));
}

bool export_project(const LoadedProject& p, const fs::path& out, bool one_pass) {
  ExportShared shared{std::make_shared<std::atomic<std::uint32_t>>(0), std::make_shared<ExportStage>(),
                      std::stop_source()};
  auto slot = std::make_shared<ExportResultSlot>();
  ExportHooks hooks;
  hooks.one_pass = one_pass;
  export_job_thread(p, out, Encoder::Auto, shared, slot, std::move(hooks));
  if (!slot->value || !slot->value->file) {
    std::fprintf(stderr, "export failed: %s\n",
                 slot->value ? slot->value->file.error().c_str() : "no result");
    return false;
  }
  for (const std::string& notice : slot->value->notices)
    std::fprintf(stderr, "export notice: %s\n", notice.c_str());
  return true;
}

// The pipe anchor: the two ffmpeg commands the export runs, joined by a pipe with nothing in between. The
// pipe carries RGBA, the hand-over the export had before it converted frames itself, so that figures taken
// before and after that change share one yardstick.
std::string shell_words(const Command& c) {
  std::string out = "'" + c.program + "'";
  for (const std::string& a : c.args) {
    std::string quoted;
    for (char ch : a) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    out += " '" + quoted + "'";
  }
  return out;
}

// The export's MP4 encoder command as it was when it read RGBA: its own scaler made BT.709 limited-range
// yuv420p.
Command with_rgba_input(Command c) {
  std::vector<std::string> args;
  bool input_seen = false;
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    if (c.args[i] == "-pix_fmt" && i + 1 < c.args.size()) {
      // The first is the input's format, the second the encoder's.
      args.insert(args.end(), {"-pix_fmt", input_seen ? "yuv420p" : "rgba"});
      input_seen = true;
      ++i;
      continue;
    }
    if (c.args[i] == "-c:v") {
      args.insert(args.end(),
                  {"-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd,format=yuv420p"});
    }
    args.push_back(c.args[i]);
  }
  c.args = std::move(args);
  return c;
}

bool pipe_anchor(const fs::path& screen, const fs::path& wav, const fs::path& out) {
  constexpr std::uint32_t W = 1920, H = 1080, fps = 30;
  const Command decode = frame_decoder_command(screen, W, H, std::nullopt, std::nullopt, 0.0, fps, "rgba");
  const Command encode =
      with_rgba_input(mp4_encoder_command(out, W, H, fps, wav, effective_encoder_kind(Encoder::Auto)));
  Command shell("/bin/bash");
  shell.add({"-c"}).arg("set -o pipefail; " + shell_words(decode) + " | " + shell_words(encode));
  auto status = run_and_wait(shell);
  return status && status->success();
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The two conversions of the hand-overs on one thread, in CPU milliseconds per 1080p frame (mean of 60; CPU
// time, so that a loaded machine does not count).
void print_conversion_times() {
  constexpr std::size_t W = 1920, H = 1080, n = 60;
  std::vector<std::uint8_t> yuv(i420_bytes(W, H)), rgba(W * H * 4), nv12(W * H * 3 / 2);
  for (std::size_t i = 0; i < yuv.size(); ++i) yuv[i] = static_cast<std::uint8_t>(i * 7 + i / 1920);
  YuvRows rows;
  double t0 = thread_cpu_seconds();
  for (std::size_t i = 0; i < n; ++i) {
    i420_to_rgba(yuv.data(), W, H, YuvColour{YuvMatrix::Bt709, false}, rows, rgba.data());
  }
  const double to_rgba = (thread_cpu_seconds() - t0) * 1000.0 / n;
  t0 = thread_cpu_seconds();
  for (std::size_t i = 0; i < n; ++i) {
    packed_to_nv12(PackedPicture{rgba.data(), W, H, W * 4, ChannelOrder::Rgbx}, nv12.data());
  }
  const double to_nv12 = (thread_cpu_seconds() - t0) * 1000.0 / n;
  std::printf("one thread, CPU per 1080p frame: I420 to RGBA %.2f ms, RGBA to NV12 %.2f ms\n", to_rgba,
              to_nv12);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Interleaved rounds against the pipe anchor; prints each run and the min / median speed of each look.
bool anchor_rounds(const fs::path& dir, const LoadedProject& busy, const LoadedProject& plain, double seconds,
                   int rounds) {
  struct Look {
    const char* name;
    const LoadedProject* project;
    std::vector<double> speeds, cpu_ratios;
  };
  std::vector<Look> looks = {{"default look", &plain, {}, {}}, {"busy look", &busy, {}, {}}};
  auto anchor = [&](Cost& cost) {
    const bool ok =
        measure(cost, [&] { return pipe_anchor(dir / "screen.mp4", dir / "mic.wav", dir / "a.mp4"); });
    if (!ok) std::fprintf(stderr, "the pipe anchor failed\n");
    std::printf("  anchor        %6.2f s wall %6.1f s CPU\n", cost.wall, cost.cpu());
    std::fflush(stdout);
    return ok;
  };
  print_conversion_times();
  Cost before;
  if (!anchor(before)) return false;
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d\n", round + 1);
    for (Look& look : looks) {
      Cost run, after;
      if (!measure(run, [&] { return export_project(*look.project, dir / "look.mp4", false); })) return false;
      std::printf("  %-13s %6.2f s wall %6.1f s CPU\n", look.name, run.wall, run.cpu());
      if (!anchor(after)) return false;
      const double anchor_wall = 0.5 * (before.wall + after.wall);
      const double anchor_cpu = 0.5 * (before.cpu() + after.cpu());
      look.speeds.push_back(anchor_wall / run.wall);
      look.cpu_ratios.push_back(run.cpu() / anchor_cpu);
      before = after;
    }
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  std::printf("\nexport_bench --anchor: %.0f s of 1920x1080 30 fps, %d rounds, %d cores allowed\n", seconds,
              rounds, cores);
  for (const Look& look : looks) {
    std::printf("%-13s speed over the anchor: min %.2fx, median %.2fx; CPU over the anchor's: median %.2fx\n",
                look.name, *std::min_element(look.speeds.begin(), look.speeds.end()), median(look.speeds),
                median(look.cpu_ratios));
  }
  return true;
}

// Seconds from a cancel to the end of the export job, with the cancel requested `when` the job reaches the
// stage named `stage` (or, with an empty name, `delay` after the job starts). The screen video's
// modification time is renewed first, so that the job's probe of it is a real one, as at the first export of
// a file.
double cancel_latency(const LoadedProject& p, const fs::path& out, const std::string& stage, double delay) {
  using Clock = std::chrono::steady_clock;
  fs::last_write_time(p.folder / "screen.mp4", fs::file_time_type::clock::now());
  ExportShared shared{std::make_shared<std::atomic<std::uint32_t>>(0), std::make_shared<ExportStage>(),
                      std::stop_source()};
  auto slot = std::make_shared<ExportResultSlot>();
  ExportHooks hooks;
  std::atomic<std::int64_t> cancelled_at{0};
  auto cancel = [&] {
    cancelled_at = Clock::now().time_since_epoch().count();
    shared.cancel.request_stop();
  };
  if (!stage.empty()) {
    hooks.on_stage = [&](const std::string& s) {
      if (s == stage && cancelled_at.load() == 0) std::jthread(cancel).join();  // from elsewhere, as a dialog
    };
  }
  std::jthread timer;
  if (stage.empty()) {
    timer = std::jthread([&, delay] {
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      cancel();
    });
  }
  export_job_thread(p, out, Encoder::Auto, shared, slot, std::move(hooks));
  const auto ended = Clock::now().time_since_epoch().count();
  timer = {};
  if (cancelled_at.load() == 0 || ended < cancelled_at.load()) return -1.0;  // it ended before the cancel
  return std::chrono::duration<double>(Clock::duration(ended - cancelled_at.load())).count();
}

// Cancel latencies: in the sound stage (a long take cleaned, the stage where a second probe used to run), and
// at fixed times after the start (the media probe and the preparation), beside one probe of the screen
// video ("ffmpeg -i"), the longest single wait a cancel could have to sit out without a stop.
void cancel_rounds(const fs::path& dir, const LoadedProject& plain) {
  std::vector<double> probes;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    (void)run_ffmpeg_stoppable(
        std::move(Command(ffmpeg_path()).add({"-hide_banner", "-i"}).arg((dir / "screen.mp4").string())), {});
    probes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  LoadedProject sound = plain;
  sound.project.audio.denoise = true;
  sound.project.audio.normalize = true;
  std::vector<double> in_sound;
  for (int i = 0; i < 6; ++i)
    in_sound.push_back(cancel_latency(sound, dir / "c.mp4", "Processing audio", 0.0));
  std::printf("one probe of the screen video (ffmpeg -i): median %.3f s, max %.3f s\n", median(probes),
              *std::max_element(probes.begin(), probes.end()));
  std::printf("cancel in the sound stage:");
  for (double t : in_sound) std::printf(" %.3f", t);
  std::printf(" s (max %.3f s, %.2fx one probe)\n", *std::max_element(in_sound.begin(), in_sound.end()),
              *std::max_element(in_sound.begin(), in_sound.end()) / median(probes));
  std::printf("cancel at a time after the start:");
  for (double delay : {0.0, 0.01, 0.03, 0.06, 0.1, 0.2, 0.4}) {
    const double t = cancel_latency(sound, dir / "c.mp4", "", delay);
    if (t < 0) {
      std::printf(" %.2f s: ended first;", delay);
    } else {
      std::printf(" %.2f s: %.3f s;", delay, t);
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // "--fast-only" leaves out the two runs of the one-pass reference (the longest), for slow machines.
  bool with_reference = true;
  bool anchor_mode = false;
  bool cancel_mode = false;
  std::vector<char*> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--fast-only") {
      with_reference = false;
    } else if (std::string_view(argv[i]) == "--anchor") {
      anchor_mode = true;
    } else if (std::string_view(argv[i]) == "--cancel") {
      cancel_mode = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(positional.size()) + 1;
  for (std::size_t i = 0; i < positional.size(); ++i) argv[i + 1] = positional[i];
  const int rounds = anchor_mode && argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (anchor_mode) {
    // The round count comes first; the seconds follow it.
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    argc = std::max(argc - 1, 1);
  }
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : (anchor_mode ? 10.0 : 6.0);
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

  // The look a new project gets, on the same recording (the frame rate as above).
  LoadedProject plain = p;
  plain.project = project_from_recording("Bench", r);
  plain.project.export_ = ExportSettings{ExportFormat::Mp4, 1080, 30};

  if (cancel_mode) {
    cancel_rounds(dir, plain);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
  }
  if (anchor_mode) {
    const bool done = anchor_rounds(dir, p, plain, seconds, rounds);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return done ? 0 : 1;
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
  // It reads yuv420p from the file, so it writes that as it is.
  for (std::string& a : args) {
    if (a == "nv12") a = "yuv420p";
  }
  bare.args = args;

  struct Run {
    const char* name;
    Cost cost;
  };
  std::vector<Run> runs;
  auto run = [&](const char* name, auto&& body) {
    std::printf("running: %s\n", name);
    std::fflush(stdout);
    Cost cost;
    if (!measure(cost, body)) {
      std::fprintf(stderr, "%s failed\n", name);
      return false;
    }
    runs.push_back(Run{name, cost});
    return true;
  };
  const bool ok =
      run("bare ffmpeg transcode",
          [&] {
            auto status = run_and_wait(bare);
            return status && status->success();
          }) &&
      run("trivial pass",
          [&] {
            return trivial_export(dir / "screen.mp4", dir / "mic.wav", dir / "trivial.mp4", seconds);
          }) &&
      run("default look, fast path", [&] { return export_project(plain, dir / "default.mp4", false); }) &&
      (!with_reference || run("default look, reference",
                              [&] { return export_project(plain, dir / "default-ref.mp4", true); })) &&
      run("busy look, fast path", [&] { return export_project(p, dir / "busy.mp4", false); }) &&
      (!with_reference ||
       run("busy look, reference", [&] { return export_project(p, dir / "busy-ref.mp4", true); }));
  if (!ok) return 1;

  const Cost& base = runs.front().cost;
  const double frames = seconds * 30.0;
  std::printf("\nexport_bench: %.0f s of 1920x1080 30 fps (%.0f frames), %u cores\n", seconds, frames,
              std::thread::hardware_concurrency());
  std::printf("%-26s %8s %7s %9s %9s %9s %8s %8s\n", "", "wall s", "fps", "CPU s", "self", "children",
              "speed", "CPU");
  for (const Run& x : runs) {
    std::printf("%-26s %8.2f %7.1f %9.1f %9.1f %9.1f %7.3fx %7.2fx\n", x.name, x.cost.wall,
                frames / x.cost.wall, x.cost.cpu(), x.cost.cpu_self, x.cost.cpu_children,
                base.wall / x.cost.wall, x.cost.cpu() / base.cpu());
  }
  std::printf(
      "speed: the bare transcode's wall time / this one's (1 = as fast); CPU: this run's CPU seconds / the "
      "bare transcode's\n");

  std::error_code ec;
  if (argc > 2) {
    fs::create_directories(argv[2], ec);
    for (const char* name : {"default.mp4", "busy.mp4"}) {
      fs::copy_file(dir / name, fs::path(argv[2]) / name, fs::copy_options::overwrite_existing, ec);
    }
  }
  fs::remove_all(dir, ec);
  return 0;
}
