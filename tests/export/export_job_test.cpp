#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include "export/export.hpp"
#include "i18n/language.hpp"
#include "media/decoder.hpp"
#include "media_fixtures.hpp"
#include "motion/motion_plan.hpp"
#include "project/time_model.hpp"
#include "render/compositor.hpp"
#include "render/cursor.hpp"
#include "render/frame_uniforms.hpp"
#include "render/gl_context.hpp"
#include "render/overlay.hpp"
#include "support/test_support.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string quoted(const fs::path& p) {
  return fmt::format("'{}'", p.string());
}

void ffmpeg(const std::string& args) {
  ASSERT_EQ(test::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y " + args), 0) << args;
}

// ffprobe's answer for one stream ("v:0", "a:0") as key=value pairs; empty when the stream does not exist.
std::map<std::string, std::string> probe(const fs::path& file, const std::string& stream,
                                         const std::string& keys, bool count_frames = false) {
  const fs::path out = file.parent_path() / "probe.txt";
  test::run_shell("ffprobe -v error " + std::string(count_frames ? "-count_frames " : "") +
                  "-select_streams " + stream + " -show_entries " + keys +
                  " -of default=noprint_wrappers=1 " + quoted(file) + " > " + quoted(out));
  std::map<std::string, std::string> values;
  std::istringstream in(test::read_text(out));
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

double probe_duration_secs(const fs::path& file) {
  return std::stod(probe(file, "v:0", "format=duration").at("duration"));
}

// A project folder made by the test: a screen video, optionally a microphone take, and input events.
struct ProjectMaker {
  test::TempDir dir;
  LoadedProject loaded;

  ProjectMaker(double seconds, const std::string& screen_filter) {
    set_ui_language(2);
    ffmpeg("-f lavfi -i " + screen_filter + " -t " + std::to_string(seconds) +
           " -pix_fmt yuv420p -c:v libx264 -preset ultrafast " + quoted(dir / "screen.mp4"));
    loaded.folder = dir.path();
    Recording& r = loaded.recording;
    r.capture_w = 320;
    r.capture_h = 180;
    r.duration = seconds;
    r.created = 1'700'000'000;
    for (double t = 0.0; t <= seconds; t += 0.05) {
      loaded.events.cursor.push_back(
          CursorSample{t, static_cast<float>(0.1 + 0.8 * t / seconds), 0.3f, CursorKind::Arrow, true});
    }
    loaded.events.clicks.push_back(Click{0.5, 0.2f, 0.3f, false});
    loaded.events.clicks.push_back(Click{1.2, 0.4f, 0.3f, false});
    remake_project();
  }

  void remake_project() {
    loaded.project = project_from_recording("Test", loaded.recording);
    loaded.project.export_ = ExportSettings{ExportFormat::Mp4, 180, 30};  // 320 x 180
    loaded.project.aspect = Aspect::Wide;
  }

  void add_mic(double seconds) {
    ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:d=" + std::to_string(seconds) +
           " -ac 1 -c:a pcm_s16le " + quoted(dir / "mic.wav"));
    loaded.recording.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
  }
};

// Runs the export on this thread, as the export thread would, and records what it shows.
struct ExportRun {
  ExportShared shared{std::make_shared<std::atomic<std::uint32_t>>(0), std::make_shared<ExportStage>(),
                      std::stop_source()};
  std::shared_ptr<ExportResultSlot> slot = std::make_shared<ExportResultSlot>();
  std::vector<std::string> stages;
  std::vector<double> times;
  std::vector<std::uint32_t> progress_seen;
  std::map<std::uint64_t, std::vector<std::uint8_t>> kept_frames;
  std::vector<std::uint64_t> keep;
  std::function<void(std::uint64_t)> on_frame_extra;
  std::function<void(const std::string&)> on_stage_extra;
  std::vector<std::string> notices;

  std::expected<fs::path, std::string> run(const LoadedProject& project, const fs::path& output) {
    ExportHooks hooks;
    hooks.on_stage = [this](const std::string& s) {
      stages.push_back(s);
      if (on_stage_extra) on_stage_extra(s);
    };
    hooks.on_frame = [this](std::uint64_t i, double t, std::span<const std::uint8_t> rgba) {
      times.push_back(t);
      progress_seen.push_back(shared.progress->load());
      if (std::find(keep.begin(), keep.end(), i) != keep.end())
        kept_frames[i].assign(rgba.begin(), rgba.end());
      if (on_frame_extra) on_frame_extra(i);
    };
    export_job_thread(project, output, Encoder::Auto, shared, slot, hooks);
    std::lock_guard lock(slot->mutex);
    EXPECT_TRUE(slot->value.has_value());
    if (!slot->value) return std::unexpected(std::string("no result"));
    notices = slot->value->notices;
    return slot->value->file;
  }
};

// Mean of the red channel over a small square around (fx, fy) of a w x h RGBA frame.
double mean_red(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h, double fx,
                double fy) {
  const int cx = static_cast<int>(fx * w), cy = static_cast<int>(fy * h);
  double sum = 0;
  int n = 0;
  for (int y = cy - 3; y <= cy + 3; ++y) {
    for (int x = cx - 3; x <= cx + 3; ++x) {
      sum += rgba[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4];
      ++n;
    }
  }
  return sum / n;
}

// --- Sizes, rates and frame counts

TEST(ExportSettings, OutputSizeAndFrameRate) {
  struct Case {
    ExportFormat format;
    std::uint32_t resolution, fps;
    Aspect aspect;
    std::uint32_t w, h, rate;
  };
  const Case cases[] = {
      {ExportFormat::Mp4, 1080, 30, Aspect::Wide, 1920, 1080, 30},
      {ExportFormat::Mp4, 1080, 30, Aspect::Vertical, 1080, 1920, 30},
      {ExportFormat::Mp4, 1080, 30, Aspect::Square, 1080, 1080, 30},
      {ExportFormat::Mp4, 1080, 30, Aspect::Portrait, 1080, 1350, 30},
      {ExportFormat::Mp4, 2160, 60, Aspect::Wide, 3840, 2160, 60},
      {ExportFormat::Gif, 1080, 60, Aspect::Wide, 1280, 720, 15},
      {ExportFormat::Mp4, 720, 10, Aspect::Wide, 1280, 720, 24},
      {ExportFormat::Mp4, 720, 120, Aspect::Wide, 1280, 720, 60},
      {ExportFormat::Mp4, 181, 30, Aspect::Wide, 322, 180, 30},  // round(321.78) = 322; 181 made even
      {ExportFormat::Mp4, 1, 30, Aspect::Vertical, 2, 2, 30},
  };
  for (const auto& c : cases) {
    const ExportSettings s{c.format, c.resolution, c.fps};
    EXPECT_EQ(export_output_size(s, c.aspect), std::make_pair(c.w, c.h)) << c.resolution;
    EXPECT_EQ(export_frame_rate(s), c.rate);
  }
}

TEST(ExportSettings, PieceFrames) {
  EXPECT_EQ(export_piece_frames(10.0, 1.0, 30), 300u);
  EXPECT_EQ(export_piece_frames(8.0, 4.0, 30), 60u);  // a typing speed-up of 4x over 8 s
  EXPECT_EQ(export_piece_frames(1.0, 0.5, 30), 60u);
  EXPECT_EQ(export_piece_frames(1.0, 0.0, 30), 600u);  // rate floor 0.05
  EXPECT_EQ(export_piece_frames(-1.0, 1.0, 30), 0u);
  EXPECT_EQ(export_piece_frames(0.05, 1.0, 30), 2u);  // 1.5 rounds away from zero
}

// --- End to end

TEST(ExportJob, Mp4WithSoundFrameCountProgressAndStages) {
  ProjectMaker m(2.0, "testsrc=size=320x180:rate=30");
  m.add_mic(2.0);
  m.remake_project();
  const fs::path out = m.dir / "out.mp4";
  ExportRun run;
  run.on_stage_extra = [&](const std::string& s) {
    if (s == "Rendering") {
      EXPECT_TRUE(fs::exists(m.dir / "export_audio.wav"));
    }
  };
  const auto r = run.run(m.loaded, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, out);
  EXPECT_EQ(run.stages, (std::vector<std::string>{"Processing audio", "Rendering", "Finishing"}));
  EXPECT_EQ(run.shared.progress->load(), 1000u);
  ASSERT_EQ(run.progress_seen.size(), 60u);
  EXPECT_EQ(run.progress_seen[0], 0u);  // nothing before the first frame is handed over
  EXPECT_EQ(run.progress_seen[30], 500u);
  EXPECT_FALSE(fs::exists(m.dir / "export_audio.wav"));

  const auto v = probe(out, "v:0", "stream=width,height,r_frame_rate,nb_read_frames", true);
  EXPECT_EQ(v.at("width"), "320");
  EXPECT_EQ(v.at("height"), "180");
  EXPECT_EQ(v.at("r_frame_rate"), "30/1");
  EXPECT_EQ(v.at("nb_read_frames"), "60");
  EXPECT_NEAR(probe_duration_secs(out), 2.0, 0.05);
  EXPECT_EQ(probe(out, "a:0", "stream=codec_name,sample_rate").at("codec_name"), "aac");
}

TEST(ExportJob, SpeedUpsAndSlowClipsShowTheirSourceAtTheirSpeed) {
  // The screen's brightness encodes its own time: luma 16 + 20 t, so red ~ 23.3 t.
  ProjectMaker m(10.0, "color=c=black:s=320x180:r=30,format=yuv420p,geq=lum='16+20*T':cb=128:cr=128");
  Project& p = m.loaded.project;
  p.cursor.show = false;
  p.effects.motion_blur = 0.0f;
  p.clips = {Clip{0.0, 8.0, 1.0f}, Clip{9.0, 10.0, 0.5f}};
  p.speedups = {SpeedSegment{1, 0.0, 8.0, 4.0f, true}};
  p.next_id = 2;
  const fs::path out = m.dir / "speed.mp4";
  ExportRun run;
  run.keep = {0, 30, 59, 60, 119};
  const auto r = run.run(m.loaded, out);
  ASSERT_TRUE(r) << r.error();
  // No take, no added track, no hiding camera: no sound stage and no sound.
  EXPECT_EQ(run.stages, (std::vector<std::string>{"Rendering", "Finishing"}));
  EXPECT_TRUE(probe(out, "a:0", "stream=codec_name").empty());

  // 8 s at 4x and 1 s at 0.5x: 60 + 60 frames, 2 s + 2 s.
  EXPECT_EQ(probe(out, "v:0", "stream=nb_read_frames", true).at("nb_read_frames"), "120");
  EXPECT_NEAR(probe_duration_secs(out), 4.0, 0.05);
  ASSERT_EQ(run.times.size(), 120u);
  EXPECT_NEAR(run.times[59], 59 * 4.0 / 30.0, 1e-9);  // 7.87 s of source by the end of the sped piece
  EXPECT_NEAR(run.times[60], 9.0, 1e-9);
  EXPECT_NEAR(run.times[119], 9.0 + 59 * 0.5 / 30.0, 1e-9);  // stays inside the slow clip

  // The pictures follow: each kept frame shows the source at its own time.
  for (const auto& [i, rgba] : run.kept_frames) {
    const double t = run.times[i];
    EXPECT_NEAR(mean_red(rgba, 320, 180, 0.35, 0.5), 20.0 * 255.0 / 219.0 * t, 6.0)
        << "frame " << i << " t " << t;
  }
}

TEST(ExportJob, GifWithSoundShowsTheSoundStageButWritesNoSoundFile) {
  ProjectMaker m(2.0, "testsrc=size=320x180:rate=30");
  m.add_mic(2.0);
  m.remake_project();
  m.loaded.project.export_.format = ExportFormat::Gif;
  const fs::path out = m.dir / "out.gif";
  ExportRun run;
  run.on_stage_extra = [&](const std::string& s) {
    if (s == "Rendering") {
      EXPECT_FALSE(fs::exists(m.dir / "export_audio.wav"));
    }
  };
  const auto r = run.run(m.loaded, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(run.stages, (std::vector<std::string>{"Processing audio", "Rendering", "Finishing"}));
  const auto v = probe(out, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_read_frames", true);
  EXPECT_EQ(v.at("codec_name"), "gif");
  EXPECT_EQ(v.at("width"), "320");
  EXPECT_EQ(v.at("height"), "180");
  EXPECT_EQ(v.at("r_frame_rate"), "15/1");
  EXPECT_EQ(v.at("nb_read_frames"), "30");
}

TEST(ExportJob, AnAddedTrackAloneStillGivesSound) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=48000:d=1 -ac 2 -c:a pcm_f32le " +
         quoted(m.dir / "audio_3.wav"));
  AudioClip clip;
  clip.id = 3;
  clip.name = "music";
  clip.file = "audio_3.wav";
  clip.duration = 1.0;
  m.loaded.project.extra_audio.push_back(clip);
  const fs::path out = m.dir / "track.mp4";
  ExportRun run;
  bool wav_seen = false;
  run.on_stage_extra = [&](const std::string& s) {
    if (s == "Rendering") wav_seen = fs::exists(m.dir / "export_audio.wav");
  };
  const auto r = run.run(m.loaded, out);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(wav_seen);
  EXPECT_FALSE(fs::exists(m.dir / "export_audio.wav"));
  EXPECT_EQ(probe(out, "a:0", "stream=codec_name").at("codec_name"), "aac");
}

TEST(ExportJob, CancelBeforeTheEncoderStartsLeavesNothing) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  m.add_mic(1.0);
  m.remake_project();
  const fs::path out = m.dir / "cancel.mp4";
  ExportRun run;
  run.shared.cancel.request_stop();
  const auto r = run.run(m.loaded, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Export canceled.");
  EXPECT_EQ(run.stages, (std::vector<std::string>{"Processing audio"}));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(m.dir / "export_audio.wav"));
}

TEST(ExportJob, CancelWhileRenderingStopsTheEncoderAndLeavesNothing) {
  ProjectMaker m(2.0, "testsrc=size=320x180:rate=30");
  set_ui_language(1);  // French
  m.add_mic(2.0);
  m.remake_project();
  const fs::path out = m.dir / "cancel.mp4";
  ExportRun run;
  run.on_frame_extra = [&](std::uint64_t i) {
    if (i == 10) run.shared.cancel.request_stop();
  };
  const auto r = run.run(m.loaded, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Export annulé.");
  EXPECT_EQ(run.times.size(), 11u);  // the frame after the cancel is not rendered
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(m.dir / "export_audio.wav"));
  // The encoder was stopped before the deletion: nothing writes the file again afterwards.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_LT(run.shared.progress->load(), 1000u);
}

TEST(ExportJob, CancelWhileFinishingDeletesTheFinishedFile) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  const fs::path out = m.dir / "late.mp4";
  ExportRun run;
  run.on_stage_extra = [&](const std::string& s) {
    if (s == "Finishing") run.shared.cancel.request_stop();
  };
  const auto r = run.run(m.loaded, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Export canceled.");
  EXPECT_EQ(run.shared.progress->load(), 1000u);  // the file had been written
  EXPECT_FALSE(fs::exists(out));
}

TEST(ExportJob, AFailingEncoderGivesItsErrorAndNoOutput) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  m.add_mic(1.0);
  m.remake_project();
  const fs::path out = m.dir / "missing folder" / "out.mp4";  // ffmpeg cannot create it
  ExportRun run;
  const auto r = run.run(m.loaded, out);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Encoding failed: ") || r.error().starts_with("The encoder stopped"))
      << r.error();
  EXPECT_NE(r.error().find("missing folder"), std::string::npos) << r.error();  // ffmpeg's own words
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(m.dir / "export_audio.wav"));
}

// A disk that fills during the export: the encoder's many lines ("av_interleaved_write_frame(): No space
// left on device", "Last message repeated 3 times", "Error writing trailer ...") become one plain sentence,
// and nothing is left behind. The output is a link to /dev/full, where every write fails as on a full disk
// (the job removes the link, never what it points to).
TEST(ExportJob, AFullDiskGivesOnePlainLine) {
  test::UiLanguage english(true);
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  const fs::path out = m.dir / "full.mp4";
  fs::create_symlink("/dev/full", out);
  ExportRun run;
  const auto r = run.run(m.loaded, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The disk is full: the video couldn't be saved.");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST(ExportFailureText, OneBoundedLineThatSaysWhatHappened) {
  test::UiLanguage english(true);
  const std::string long_line(400, 'x');
  const struct {
    std::string message;
    std::string want;
  } cases[] = {
      {"GPU unavailable.", "GPU unavailable."},
      {"Encoding failed: out.mp4: No such file or directory\nConversion failed!",
       "Encoding failed: out.mp4: No such file or directory"},
      {"\n  \nThe encoder stopped.  \nmore", "The encoder stopped."},
      {"The encoder stopped (Broken pipe). av_interleaved_write_frame(): No space left on device\nLast "
       "message "
       "repeated 3 times\nError writing trailer of a.mp4: No space left on device",
       "The disk is full: the video couldn't be saved."},
      {"Encoding failed: /exports/a.mp4: Read-only file system",
       "The exports folder is read-only: the video couldn't be saved."},
      {"", ""},
      {long_line, long_line.substr(0, export_failure_max_bytes - 3) + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_failure_text(c.message), c.want) << c.message;
  // A cut never splits a letter: 200 two-byte letters.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  const std::string cut = export_failure_text(accents);
  EXPECT_LE(cut.size(), export_failure_max_bytes);
  EXPECT_TRUE(utf8_valid(cut));
  test::UiLanguage french(false);
  EXPECT_EQ(export_failure_text("No space left on device"),
            "Le disque est plein : la vidéo n'a pas pu être enregistrée.");
}

TEST(ExportJob, AnEmptyEditListStillStartsAndClosesTheEncoder) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  m.loaded.project.clips.clear();
  ASSERT_TRUE(edit_segments(m.loaded.project).empty());
  const fs::path out = m.dir / "empty.mp4";
  ExportRun run;
  const auto r = run.run(m.loaded, out);
  EXPECT_TRUE(run.times.empty());
  EXPECT_EQ(run.stages, (std::vector<std::string>{"Rendering", "Finishing"}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(run.shared.progress->load(), 1000u);
}

TEST(ExportJob, AnExportedFrameMatchesTheCompositorsFrame) {
  ProjectMaker m(3.0, "color=c=0x3070b0:s=320x180:r=30");
  m.loaded.events.keys.push_back(KeyPress{1.2, "Ctrl S"});
  Project& p = m.loaded.project;
  // Zoom, cursor, window frame, caption and typed keys all depend on the frame's time.
  p.zooms.push_back(ZoomSegment{5, 0.5, 2.5, 2.0f, false, false, {0.3f, 0.4f}});
  p.speedups = {SpeedSegment{6, 0.0, 3.0, 2.0f, false}};
  p.captions.push_back(Caption{7, 0.0, 3.0, "Hello there", {}});
  p.style.mockup.kind = MockupKind::MacOS;
  p.effects.show_keys = true;
  p.next_id = 7;
  const fs::path out = m.dir / "same.mp4";
  ExportRun run;
  run.keep = {20};
  ASSERT_TRUE(run.run(m.loaded, out));
  ASSERT_EQ(run.kept_frames.count(20), 1u);
  const double t = run.times.at(20);
  EXPECT_NEAR(t, 20 * 2.0 / 30.0, 1e-9);

  // The same frame drawn directly, the way the editor's preview draws it.
  auto context = GlContext::create_headless();
  ASSERT_TRUE(context) << context.error().message();
  ASSERT_TRUE(context->make_current());
  std::vector<std::uint8_t> reference;
  {
    const CursorAtlas atlas = cursor_atlas_svgs();
    auto compositor = create_compositor(ImageRef{atlas.width, atlas.height, atlas.rgba});
    ASSERT_TRUE(compositor) << compositor.error().message();
    auto target = create_render_target(320, 180);
    ASSERT_TRUE(target);
    const auto screen = decode_frame_at(m.dir / "screen.mp4", 320, 180, std::nullopt, t);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(upload_source_texture(*compositor, slot_screen, 320, 180, *screen));
    const MotionPlan plan = build_motion_plan(m.loaded.recording, m.loaded.events, p);
    FrameInputs inputs{.recording = m.loaded.recording, .project = p, .plan = plan};
    CompositorUniforms u = frame_uniforms(inputs, 320, 180, t);
    std::string chrome_key;
    OverlayCache cache;
    update_window_chrome(chrome_key, *compositor, p.style, u);
    draw_overlay_bitmaps(cache, *compositor, inputs, u, t);
    ASSERT_TRUE(encode_compositor_pass(*compositor, *target, u));
    ASSERT_TRUE(read_back_frame(*target, reference));
  }
  const auto& exported = run.kept_frames.at(20);
  ASSERT_EQ(exported.size(), reference.size());
  int worst = 0;
  for (std::size_t k = 0; k < exported.size(); ++k)
    worst = std::max(worst, std::abs(exported[k] - reference[k]));
  EXPECT_LE(worst, 2);
}

// Pixels that are clearly red (the camera's colour here).
int red_pixels(const std::vector<std::uint8_t>& rgba) {
  int n = 0;
  for (std::size_t k = 0; k + 3 < rgba.size(); k += 4)
    n += rgba[k] > 180 && rgba[k + 1] < 60 && rgba[k + 2] < 60;
  return n;
}

TEST(ExportJob, TheCameraBubbleShowsTheCameraVideo) {
  ProjectMaker m(1.0, "color=c=0x2050c0:s=320x180:r=30");
  ffmpeg("-f lavfi -i color=c=red:s=160x90:r=30 -t 1 -pix_fmt yuv420p -c:v libx264 -preset ultrafast " +
         quoted(m.dir / "camera.mp4"));
  m.loaded.project.cursor.show = false;
  ExportRun without;
  without.keep = {15};
  ASSERT_TRUE(without.run(m.loaded, m.dir / "no-camera.mp4"));
  EXPECT_EQ(red_pixels(without.kept_frames.at(15)), 0);

  m.loaded.recording.camera = CameraTrack{"camera.mp4", 0.0, 160, 90, 1.0};
  m.remake_project();
  m.loaded.project.cursor.show = false;
  ExportRun with;
  with.keep = {15};
  ASSERT_TRUE(with.run(m.loaded, m.dir / "camera-out.mp4"));
  EXPECT_GT(red_pixels(with.kept_frames.at(15)), 200);
}

TEST(ExportJob, StartExportRunsOnItsOwnThreadAndReportsThroughTheHandle) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  const fs::path out = export_output_path_in(m.dir.path(), m.loaded.project.name, false);
  ExportProgress handle = start_export(clone_loaded_project(m.loaded), out, Encoder::Auto);
  EXPECT_FALSE(handle.cancel.stop_requested());
  std::optional<ExportResult> result;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!result && std::chrono::steady_clock::now() < deadline) {
    (void)export_stage(handle);
    (void)update_export_eta(handle);
    result = take_export_result(handle);
    if (!result) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->file) << result->file.error();
  EXPECT_EQ(*result->file, m.dir / "Test.mp4");
  EXPECT_TRUE(result->notices.empty());
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(handle.progress->load(), 1000u);
  EXPECT_EQ(export_stage(handle), "Finishing");
  EXPECT_FALSE(take_export_result(handle));  // taken once
}

// --- Colours

// Colour patches recorded as the recorder does (NV12 in BT.709 limited range, H.264 tagged BT.709), exported,
// and read back by ffmpeg honouring the file's tags: each patch within 2 levels of what was recorded.
TEST(ExportJob, ColoursSurviveRecordingExportAndATagHonouringReadBack) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  const std::vector<test::Rgb> patches = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {166, 7, 6},
                                          {128, 128, 128}, {230, 196, 170}, {141, 85, 36}, {40, 40, 40},
                                          {250, 250, 250}, {198, 134, 66}};
  // Five patches of 64 x 90 per row, two rows. BT.709 limited range, as 8-bit values; `recorded` is what
  // those values stand for (the colour a correct player shows).
  std::vector<std::array<int, 3>> yuv;
  std::vector<test::Rgb> recorded;
  for (const auto& c : patches) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const int yq = static_cast<int>(std::lround(16 + 219 * y));
    const int uq = static_cast<int>(std::lround(128 + 224 * (b - y) / 1.8556));
    const int vq = static_cast<int>(std::lround(128 + 224 * (r - y) / 1.5748));
    yuv.push_back({yq, uq, vq});
    const double ys = (yq - 16) / 219.0, us = (uq - 128) / 224.0, vs = (vq - 128) / 224.0;
    auto level = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    recorded.push_back(
        {level(ys + 1.5748 * vs), level(ys - 0.1873 * us - 0.4681 * vs), level(ys + 1.8556 * us)});
  }
  std::string frame(320 * 180 * 3 / 2, '\0');
  for (std::size_t row = 0; row < 180; ++row) {
    for (std::size_t x = 0; x < 320; ++x) {
      const auto& p = yuv[(row / 90) * 5 + x / 64];
      frame[row * 320 + x] = static_cast<char>(p[0]);
      if (row % 2 == 0 && x % 2 == 0) {
        frame[320 * 180 + (row / 2) * 320 + x] = static_cast<char>(p[1]);
        frame[320 * 180 + (row / 2) * 320 + x + 1] = static_cast<char>(p[2]);
      }
    }
  }
  {
    std::ofstream raw(m.dir / "screen.nv12", std::ios::binary);
    for (int i = 0; i < 30; ++i) raw << frame;
  }
  ffmpeg("-f rawvideo -pix_fmt nv12 -s 320x180 -r 30 -i " + quoted(m.dir / "screen.nv12") +
         " -c:v libx264 -preset ultrafast -crf 20 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709"
         " -color_trc bt709 -movflags +frag_keyframe+empty_moov+default_base_moof " +
         quoted(m.dir / "screen.mp4"));
  // The screen fills the picture, untouched.
  Project& p = m.loaded.project;
  p.style.padding = 0.0f;
  p.style.radius = 0.0f;
  p.style.shadow = 0.0f;
  p.cursor.show = false;
  p.effects.motion_blur = 0.0f;
  const fs::path out = m.dir / "colours.mp4";
  ExportRun run;
  ASSERT_TRUE(run.run(m.loaded, out));

  EXPECT_EQ(probe(out, "v:0", "stream=color_space,color_range"),
            (std::map<std::string, std::string>{{"color_range", "tv"}, {"color_space", "bt709"}}));
  const fs::path back = m.dir / "back.rgb";
  ffmpeg("-i " + quoted(out) +
         " -vf scale=flags=accurate_rnd+full_chroma_int,format=rgb24 -frames:v 1 -f rawvideo " +
         quoted(back));
  const std::string rgb = test::read_text(back);
  ASSERT_EQ(rgb.size(), 320u * 180 * 3);
  for (std::size_t k = 0; k < patches.size(); ++k) {
    const std::size_t at = ((k / 5) * 90 + 45) * 320 * 3 + ((k % 5) * 64 + 32) * 3;
    const test::Rgb got{static_cast<std::uint8_t>(rgb[at]), static_cast<std::uint8_t>(rgb[at + 1]),
                        static_cast<std::uint8_t>(rgb[at + 2])};
    EXPECT_TRUE(test::near(got, recorded[k], 2))
        << k << ": " << got.r << "," << got.g << "," << got.b << " for " << recorded[k].r << ","
        << recorded[k].g << "," << recorded[k].b;
  }
}

// --- Faults of the screen and camera videos

// The stand-in ffmpeg runs the real one; for decoders (output on "pipe:1") the script's body `decoder` gets
// the real decoder's output on its standard input.
std::string stand_in_decoder(const std::string& decoder) {
  return "REAL=/usr/bin/ffmpeg\n"
         "for a; do last=\"$a\"; done\n"
         "if [ \"$last\" != pipe:1 ]; then exec \"$REAL\" \"$@\"; fi\n"
         "\"$REAL\" \"$@\" | { " +
         decoder + "; }";
}

TEST(ExportJob, AScreenVideoThatCannotBeReadFailsTheExport) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  const fs::path screen = m.dir / "screen.mp4";
  const fs::path good = m.dir / "good.mp4";
  fs::rename(screen, good);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* decoder;  // a stand-in decoder, or none
  } cases[] = {
      {"missing", [] {}, nullptr},
      {"garbage",
       [&] {
         std::ofstream out(screen, std::ios::binary);
         for (int i = 0; i < 5000; ++i) out.put(static_cast<char>((i * 7919) % 251));
       },
       nullptr},
      // The decoder dies after 9 frames: the rest of the picture is not frozen on its last frame.
      {"decoder killed", [&] { fs::copy_file(good, screen); }, "head -c 2073600; kill -9 $$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(screen);
    c.make();
    std::optional<test::FakeFfmpeg> fake;
    if (c.decoder) fake.emplace(m.dir / "bin", stand_in_decoder(c.decoder));
    const fs::path out = m.dir / "out.mp4";
    ExportRun run;
    const auto r = run.run(m.loaded, out);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("The screen video can't be read: ")) << r.error();
    EXPECT_GT(r.error().size(), std::string("The screen video can't be read: ").size());
    EXPECT_FALSE(fs::exists(out));
  }
  test::UiLanguage french(false);
  fs::remove(screen);
  ExportRun run;
  const auto r = run.run(m.loaded, m.dir / "out.mp4");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("La vidéo de l'écran est illisible : ")) << r.error();
}

// A screen video cut short by a crash (a fragmented MP4, as the recorder writes, cut in the middle) is read
// to its last whole fragment; the export then keeps showing its last picture.
TEST(ExportJob, AScreenVideoCutShortKeepsItsLastPicture) {
  ProjectMaker m(2.0, "color=c=black:s=320x180:r=30,format=yuv420p,geq=lum='16+80*T':cb=128:cr=128");
  const fs::path screen = m.dir / "screen.mp4";
  ffmpeg(
      "-f lavfi -i \"color=c=black:s=320x180:r=30:d=2,format=yuv420p,geq=lum='16+80*T':cb=128:cr=128\" "
      "-c:v libx264 -preset ultrafast -g 15 -pix_fmt yuv420p -movflags "
      "+frag_keyframe+empty_moov+default_base_moof " +
      quoted(screen));
  fs::resize_file(screen, fs::file_size(screen) / 2);
  m.loaded.project.cursor.show = false;
  m.loaded.project.effects.motion_blur = 0.0f;
  ExportRun run;
  run.keep = {10, 50, 59};
  const auto r = run.run(m.loaded, m.dir / "cut.mp4");
  ASSERT_TRUE(r) << r.error();
  const double early = mean_red(run.kept_frames.at(10), 320, 180, 0.5, 0.5);
  const double late = mean_red(run.kept_frames.at(50), 320, 180, 0.5, 0.5);
  EXPECT_GT(late, early + 10.0);  // not black, not the first picture
  EXPECT_NEAR(mean_red(run.kept_frames.at(59), 320, 180, 0.5, 0.5), late, 1.0);
}

// One decoder stall of a second must not shift the picture: the export waits for each frame.
TEST(ExportJob, ADecoderThatStallsOnceStillGivesEveryFrameOnTime) {
  ProjectMaker m(3.0, "color=c=black:s=320x180:r=30,format=yuv420p,geq=lum='16+60*T':cb=128:cr=128");
  Project& p = m.loaded.project;
  p.cursor.show = false;
  p.effects.motion_blur = 0.0f;
  // 10 frames of 320 x 180 RGBA, then a stall.
  test::FakeFfmpeg fake(m.dir / "bin", stand_in_decoder("head -c 2304000; sleep 1; cat"));
  ExportRun run;
  run.keep = {5, 12, 20, 40, 60, 89};
  const auto r = run.run(m.loaded, m.dir / "stall.mp4");
  ASSERT_TRUE(r) << r.error();
  for (const auto& [i, rgba] : run.kept_frames) {
    const double t = run.times[i];
    EXPECT_NEAR(mean_red(rgba, 320, 180, 0.35, 0.5), 60.0 * 255.0 / 219.0 * t, 4.0) << "frame " << i;
  }
}

TEST(ExportJob, ACameraThatCannotBeReadIsLeftOutWithANotice) {
  ProjectMaker m(1.0, "color=c=0x2050c0:s=320x180:r=30");
  test::write_text(m.dir / "camera.mp4", std::string(5000, 'x'));
  m.loaded.recording.camera = CameraTrack{"camera.mp4", 0.0, 160, 90, 1.0};
  m.remake_project();
  ExportRun run;
  const auto r = run.run(m.loaded, m.dir / "out.mp4");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(run.notices.size(), 1u);
  EXPECT_TRUE(run.notices[0].starts_with("The camera video (camera.mp4) can't be read (")) << run.notices[0];
  EXPECT_TRUE(run.notices[0].ends_with("): it was left out.")) << run.notices[0];
}

// --- What the export leaves out, it says

TEST(ExportJob, WhatCannotBeReadIsLeftOutWithNotices) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  m.add_mic(1.0);
  test::write_text(m.dir / "mic.wav", "not a wav");
  m.loaded.recording.system = AudioTrack{"system.wav", 0.0, 2, 48000};  // no such file
  m.remake_project();
  Project& p = m.loaded.project;
  AudioClip clip;
  clip.id = 3;
  clip.name = "music";
  clip.file = "audio_3.wav";  // no such file
  clip.duration = 1.0;
  p.extra_audio.push_back(clip);
  p.style.background = BackgroundImage{(m.dir / "gone.png").string()};
  p.style.overlay = Overlay{(m.dir / "logo.png").string(), Corner::TopRight, 0.1f, 1.0f};
  ExportRun run;
  const auto r = run.run(m.loaded, m.dir / "out.mp4");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(
      run.notices,
      (std::vector<std::string>{
          "The microphone take (mic.wav) can't be read: it was left out.",
          "The computer sound (system.wav) can't be read: it was left out.",
          "The background picture (" + (m.dir / "gone.png").string() + ") can't be read: it was left out.",
          "The logo (" + (m.dir / "logo.png").string() + ") can't be read: it was left out.",
          "The track \"music\" can't be read: it was left out.",
      }));
  test::UiLanguage french(false);
  ExportRun again;
  ASSERT_TRUE(again.run(m.loaded, m.dir / "out2.mp4"));
  ASSERT_EQ(again.notices.size(), 5u);
  EXPECT_EQ(again.notices[4], "La piste « music » est illisible : elle a été laissée de côté.");
}

// --- Cancel, threads and failures inside the job

// An encoder that stops reading: the rendering loop blocks on the full frame channel. A cancel must kill the
// encoder and end the export at once.
TEST(ExportJob, CancelStopsAnEncoderThatNoLongerReads) {
  ProjectMaker m(3.0, "testsrc=size=320x180:rate=30");
  test::FakeFfmpeg fake(m.dir / "bin",
                        "for a; do last=\"$a\"; done\n"
                        "if [ \"$last\" = pipe:1 ]; then exec /usr/bin/ffmpeg \"$@\"; fi\n"
                        "head -c 1000000 > /dev/null; exec sleep 30");
  const fs::path out = m.dir / "stuck.mp4";
  ExportRun run;
  std::optional<std::expected<fs::path, std::string>> result;
  std::jthread job([&] { result = run.run(m.loaded, out); });
  // Wait until the rendering has stopped moving.
  std::uint32_t last = 1001;
  for (int still = 0; still < 10;) {
    std::this_thread::sleep_for(50ms);
    const std::uint32_t now = run.shared.progress->load();
    still = now == last && now > 0 ? still + 1 : 0;
    last = now;
  }
  const auto t0 = std::chrono::steady_clock::now();
  run.shared.cancel.request_stop();
  job.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "Export canceled.");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(test::children_of(::getpid(), true).empty());
}

// A cancel during the sound stage of a long take (cleaning a minute of voice takes seconds) ends the export
// without the cleaning: the stage is timed once uncancelled, then cancelled as it begins. (Reading the take
// is not interrupted; the cleaning's own steps stop within a second of voice, see the audio tests.)
TEST(ExportJob, CancelDuringTheSoundStageEndsIt) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  m.add_mic(60.0);
  m.loaded.recording.duration = 60.0;
  m.remake_project();
  m.loaded.project.clips = {Clip{0.0, 1.0, 1.0f}};
  m.loaded.project.audio.denoise = true;
  m.loaded.project.audio.normalize = true;
  using Clock = std::chrono::steady_clock;

  ExportRun full;
  Clock::time_point sound_start, sound_end;
  full.on_stage_extra = [&](const std::string& s) {
    if (s == "Processing audio") sound_start = Clock::now();
    if (s == "Rendering") sound_end = Clock::now();
  };
  ASSERT_TRUE(full.run(m.loaded, m.dir / "full.mp4"));
  const auto stage = sound_end - sound_start;

  ExportRun run;
  Clock::time_point cancelled_at;
  run.on_stage_extra = [&](const std::string& s) {
    if (s != "Processing audio") return;
    cancelled_at = Clock::now();
    std::jthread([&] { run.shared.cancel.request_stop(); }).join();  // as the dialog would, from elsewhere
  };
  const auto r = run.run(m.loaded, m.dir / "out.mp4");
  const auto ended_at = Clock::now();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Export canceled.");
  EXPECT_LT(ended_at - cancelled_at, stage / 2);
  EXPECT_EQ(run.stages, (std::vector<std::string>{"Processing audio"}));
}

// The stand-in ffmpeg for descriptions of files ("ffmpeg -hide_banner -i <file>"): `describe` runs for them
// (the file is $3), the real ffmpeg for everything else.
std::string stand_in_describe(const std::string& describe) {
  return "if [ $# = 3 ] && [ \"$2\" = -i ]; then " + describe +
         "; fi\n"
         "exec /usr/bin/ffmpeg \"$@\"";
}

// The export measures the media once and hands the lengths down: the sound stage does not probe the screen
// video again, nor does the screen's decoder.
TEST(ExportJob, TheScreenVideoIsProbedOncePerExport) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  m.add_mic(1.0);
  m.remake_project();
  const fs::path log = m.dir / "describes.txt";
  test::FakeFfmpeg fake(m.dir / "bin", stand_in_describe("echo \"$3\" >> " + quoted(log)));
  ExportRun run;
  ASSERT_TRUE(run.run(m.loaded, m.dir / "out.mp4"));
  EXPECT_EQ(test::read_text(log), (m.dir / "screen.mp4").string() + "\n");
}

// A probe that never answers holds the export only until the cancel, which kills it.
TEST(ExportJob, CancelEndsAProbeThatNeverAnswers) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  m.add_mic(1.0);
  m.remake_project();
  test::FakeFfmpeg fake(m.dir / "bin", stand_in_describe("sleep 300; exit 0"));
  ExportRun run;
  std::optional<std::expected<fs::path, std::string>> result;
  std::jthread job([&] { result = run.run(m.loaded, m.dir / "out.mp4"); });
  ASSERT_TRUE(test::eventually([] { return !test::children_of(::getpid(), true).empty(); }, 60.0));
  run.shared.cancel.request_stop();
  job.join();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "Export canceled.");
  EXPECT_TRUE(test::children_of(::getpid(), true).empty());
}

TEST(ExportJob, DroppingTheHandleCancelsAndLeavesNothingBehind) {
  ProjectMaker m(4.0, "testsrc=size=320x180:rate=30");
  m.add_mic(4.0);
  m.remake_project();
  const fs::path out = m.dir / "dropped.mp4";
  {
    // The GL driver keeps worker threads for the whole process from its first drawing on.
    ExportRun warm_up;
    ASSERT_TRUE(warm_up.run(m.loaded, m.dir / "warm-up.mp4"));
  }
  const std::size_t threads_before = test::thread_count();
  {
    ExportProgress handle = start_export(clone_loaded_project(m.loaded), out, Encoder::Auto);
    ASSERT_TRUE(test::eventually([&] { return handle.progress->load() > 100; }, 60.0));
    EXPECT_FALSE(test::children_of(::getpid(), true).empty());  // the encoder and the screen decoder
  }
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(m.dir / "export_audio.wav"));
  EXPECT_TRUE(test::children_of(::getpid(), true).empty());
  EXPECT_LE(test::thread_count(), threads_before);
}

// An exception escaping the job (here from an observer) becomes the export's error; nothing is left.
TEST(ExportJob, AnExceptionInsideTheJobBecomesItsError) {
  ProjectMaker m(1.0, "testsrc=size=320x180:rate=30");
  const fs::path out = m.dir / "out.mp4";
  ExportRun run;
  run.on_frame_extra = [](std::uint64_t i) {
    if (i == 5) throw std::runtime_error("observer broke");
  };
  const auto r = run.run(m.loaded, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The export failed: observer broke");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(test::children_of(::getpid(), true).empty());
}

}  // namespace
}  // namespace vorlami
