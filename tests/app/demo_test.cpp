// The demo project: its synthetic sound and cursor, its documents, the ffmpeg command, and one real build
// that the editor's loader opens.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>

#include "app/demo.hpp"
#include "media/ffmpeg.hpp"
#include "project/folders.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "support/test_support.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

TEST(DemoMic, FirstSampleIsTheFirstNoiseStepAndQuietSecondsHoldOnlyNoise) {
  const auto s = demo_mic_samples();
  ASSERT_EQ(s.size(), 576000u);
  // x1 = 1015568748, x1 >> 9 = 1983532: (1983532 / 8388608 - 0.5) x 0.03; the voice is 0 at t = 0.
  EXPECT_NEAR(s[0], (1983532.0 / 8388608.0 - 0.5) * 0.03, 1e-7);
  for (int second : {3, 7, 11}) {
    float peak = 0;
    for (std::size_t i = static_cast<std::size_t>(second) * 48000;
         i < static_cast<std::size_t>(second + 1) * 48000; ++i) {
      peak = std::max(peak, std::abs(s[i]));
    }
    EXPECT_LE(peak, 0.015f) << second;
    EXPECT_GT(peak, 0.01f) << second;
  }
  float loud = 0;
  for (std::size_t i = 0; i < 48000; ++i) loud = std::max(loud, std::abs(s[i]));
  EXPECT_GT(loud, 0.1f);
}

TEST(DemoCursor, SmoothstepBetweenKeyframesAndRestsOnThem) {
  struct Case {
    double t;
    float x, y;
  };
  for (const auto& c : std::vector<Case>{{0.0, 0.5f, 0.5f},
                                         {0.75, 0.35f, 0.375f},
                                         {1.5, 0.2f, 0.25f},
                                         {2.0, 0.22f, 0.27f},
                                         {4.0, 0.7f, 0.6f},
                                         {8.0, 0.4f, 0.8f},
                                         {11.99, 0.5f, 0.5f},
                                         {12.0, 0.5f, 0.5f}}) {
    const auto [x, y] = demo_cursor_position(c.t);
    EXPECT_NEAR(x, c.x, 1e-4) << c.t;
    EXPECT_NEAR(y, c.y, 1e-4) << c.t;
  }
  // A quarter of the way in time is less than a quarter of the way in space (ease in).
  const auto [qx, qy] = demo_cursor_position(4.0 + 1.5 / 4);
  EXPECT_GT(qx, 0.7f);
  EXPECT_LT(qx, 0.705f);
}

TEST(DemoEvents, SixtySamplesASecondFiveClicksHandAfterSevenAndAHalf) {
  const Events e = demo_events();
  ASSERT_EQ(e.cursor.size(), 720u);
  EXPECT_EQ(e.cursor[450].k, CursorKind::Arrow);  // t = 7.5 (not after it)
  EXPECT_EQ(e.cursor[451].k, CursorKind::Hand);
  EXPECT_EQ(e.cursor.back().k, CursorKind::Hand);
  ASSERT_EQ(e.clicks.size(), 5u);
  EXPECT_DOUBLE_EQ(e.clicks[2].t, 4.2);
  EXPECT_FLOAT_EQ(e.clicks[4].y, 0.8f);
  EXPECT_TRUE(e.keys.empty());
  EXPECT_TRUE(e.typing.empty());
}

TEST(DemoRecording, DocumentAndName) {
  const Recording r = demo_recording("n", 1234);
  EXPECT_EQ(r.capture_w, 1920u);
  EXPECT_EQ(r.capture_h, 1080u);
  EXPECT_DOUBLE_EQ(r.duration, 12.0);
  ASSERT_TRUE(r.mic);
  EXPECT_EQ(r.mic->file, "mic.wav");
  EXPECT_FALSE(r.system);
  EXPECT_FALSE(r.camera);
  EXPECT_EQ(r.created, 1234u);
  {
    test::UiLanguage fr(false);
    EXPECT_EQ(demo_project_name(), "Démo Vorlami");
  }
  test::UiLanguage en(true);
  EXPECT_EQ(demo_project_name(), "Vorlami demo");
}

TEST(DemoVideo, CommandForThePatternAndForAPictureNamedAsAFile) {
  const auto pattern = demo_video_command(std::nullopt, "/p/screen.mp4");
  EXPECT_EQ(pattern.args,
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "testsrc2=size=1920x1080:rate=30", "-t", "12", "-c:v", "libx264",
                                      "-preset", "veryfast", "-pix_fmt", "yuv420p", "-y", "/p/screen.mp4"}));
  // A protocol-like value names a file in the current folder, never a URL or a concatenation.
  const auto picture = demo_video_command(fs::path("concat:a.png|b.png"), "/p/screen.mp4");
  ASSERT_GE(picture.args.size(), 11u);
  EXPECT_EQ(picture.args[8], "-i");
  EXPECT_EQ(picture.args[9], (fs::current_path() / "concat:a.png|b.png").string());
  EXPECT_EQ(picture.args[10], "-vf");
}

class DemoBuild : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("VORLAMI_DEMO_IMAGE"); }
  test::TempDir dir;
};

TEST_F(DemoBuild, MakesAProjectThatOpensWithZoomsOnTheClicks) {
  if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  auto folder = build_demo_project_in(dir / "demo");
  ASSERT_TRUE(folder) << folder.error().full();
  auto loaded = load_project_dir(*folder);
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_EQ(loaded->events.clicks.size(), 5u);
  EXPECT_FALSE(loaded->project.zooms.empty());
  EXPECT_EQ(probe_video_size(*folder / "screen.mp4"), (VideoSize{1920, 1080}));
  SF_INFO info{};
  SNDFILE* wav = sf_open((*folder / "mic.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  sf_close(wav);
  EXPECT_EQ(info.frames, 576000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
}

TEST_F(DemoBuild, AnUnreadablePictureFailsAsFfmpegTestsrc) {
  if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  test::write_text(dir / "broken.png", "not a picture");
  setenv("VORLAMI_DEMO_IMAGE", (dir / "broken.png").c_str(), 1);
  auto folder = build_demo_project_in(dir / "demo");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "ffmpeg testsrc");
}

TEST_F(DemoBuild, TheDemoFolderIsNamedAfterTheTimeInTheProjectsFolder) {
  if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  setenv("VORLAMI_DEMO_IMAGE", (dir / "missing.png").c_str(), 1);
  set_folder_overrides(dir / "projects", std::nullopt);
  const auto before = unix_time_secs();
  auto folder = build_demo_project();
  set_folder_overrides(std::nullopt, std::nullopt);
  ASSERT_FALSE(folder);
  bool found = false;
  for (const auto& e : fs::directory_iterator(dir / "projects")) {
    const std::string name = e.path().filename().string();
    found = found || name == std::to_string(before) + "-demo" || name == std::to_string(before + 1) + "-demo";
  }
  EXPECT_TRUE(found);
}

// The default projects folder is named in the interface language: the demo made under one language is where
// the window started in the other one looks, with the same home and settings.
TEST(DemoMode, AWindowStartedInAnotherLanguageFindsTheDemo) {
  if (!ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  test::TempDir home;
  Command c("/usr/bin/env");
  c.add({"-u", "DISPLAY", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "VORLAMI_LANG", "-u",
         "VORLAMI_PROJECTS_DIR", "-u", "VORLAMI_DEMO_IMAGE", "LANG=C", "HOME=" + home.path().string(),
         "XDG_CONFIG_HOME=" + (home / "config").string()});
  c.arg(VORLAMI_EXE);
  c.arg("--demo");
  auto out = run_capture(c, std::chrono::seconds(300));
  ASSERT_TRUE(out) << out.error().full();
  ASSERT_TRUE(out->status.success()) << out->err;
  // The folder is the last line (the log may say more before it).
  std::string_view err = out->err;
  ASSERT_TRUE(err.ends_with('\n')) << err;
  err.remove_suffix(1);
  const fs::path demo(err.substr(err.rfind('\n') + 1));
  ASSERT_TRUE(fs::exists(demo / "project.json")) << out->err;
  EXPECT_EQ(demo.parent_path().filename(), "Projects");

  // The window's start, in French: its settings, its language, its folders.
  test::ScopedEnv env_home("HOME", home.path().string());
  test::ScopedEnv env_config("XDG_CONFIG_HOME", (home / "config").string());
  test::ScopedEnv env_lang("LANG", "fr_FR.UTF-8");
  test::ScopedEnv env_all("LC_ALL", std::nullopt);
  test::ScopedEnv env_messages("LC_MESSAGES", std::nullopt);
  test::UiLanguage language(true);
  const Config config = load_config();
  set_ui_language(static_cast<std::uint8_t>(config.language));
  ASSERT_FALSE(ui_english.load());
  apply_folder_settings(config);
  const fs::path projects = projects_dir();
  const std::vector<RecentProject> recents = list_recent_projects();
  set_folder_overrides(std::nullopt, std::nullopt);
  encoder_preference.store(Encoder::Auto);
  EXPECT_EQ(projects, demo.parent_path());
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0].dir, demo);
}

}  // namespace
}  // namespace vorlami
