#include "media/convert.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "media_fixtures.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;
using test::TempDir;

TEST(PreviewProxy, TemporaryNameAndSize) {
  EXPECT_EQ(preview_proxy_temp_path("/p/proxy.mp4"), "/p/proxy.tmp.mp4");
  EXPECT_EQ(preview_proxy_temp_path("/p/proxy"), "/p/proxy.tmp.mp4");

  EXPECT_EQ(preview_proxy_size(3840, 2160), (VideoSize{1920, 1080}));
  EXPECT_EQ(preview_proxy_size(2560, 1600), (VideoSize{1920, 1200}));
  EXPECT_EQ(preview_proxy_size(1280, 720), (VideoSize{1280, 720}));  // never enlarged
  EXPECT_EQ(preview_proxy_size(1001, 3001), (VideoSize{400, 1200}));
  EXPECT_EQ(preview_proxy_size(0, 0), (VideoSize{2, 2}));
}

TEST(PreviewProxy, MakesTheProxyAndRenamesItIntoPlace) {
  TempDir dir;
  auto source = test::red_then_blue_video(dir.path());
  const auto target = dir / "proxy.mp4";
  auto r = make_preview_proxy(source, target, 80, 44);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_FALSE(std::filesystem::exists(dir / "proxy.tmp.mp4"));
  EXPECT_EQ(probe_video_size(target), (VideoSize{80, 44}));
  ASSERT_TRUE(probe_duration(target));
  EXPECT_NEAR(*probe_duration(target), 2.0, 0.1);

  auto [tx, rx] = channel_unbounded<bool>();
  preview_proxy_thread(source, dir / "second.mp4", 40, 22, tx);
  preview_proxy_thread(dir / "missing.mp4", dir / "third.mp4", 40, 22, std::move(tx));
  EXPECT_EQ(rx.recv(), true);
  EXPECT_EQ(rx.recv(), false);
}

TEST(PreviewProxy, AFailedConversionLeavesNothingBehind) {
  test::UiLanguage language(true);  // put back after the test
  TempDir dir;
  const auto target = dir / "proxy.mp4";
  test::write_text(target, "old proxy");
  test::write_text(dir / "source.mp4", "not a video");
  auto r = make_preview_proxy(dir / "source.mp4", target, 80, 44);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Couldn't create the preview.");
  EXPECT_FALSE(std::filesystem::exists(dir / "proxy.tmp.mp4"));
  EXPECT_EQ(test::read_text(target), "old proxy");

  set_ui_language(1);
  EXPECT_EQ(make_preview_proxy(dir / "none.mp4", target, 80, 44).error().message(),
            "Création de l'aperçu impossible.");

  test::NoPrograms none(dir / "empty");
  auto missing = make_preview_proxy(dir / "source.mp4", target, 80, 44);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), errno_text(ENOENT));
}

TEST(AudioExtraction, WritesStereoFloatAt48k) {
  TempDir dir;
  auto source = test::test_video_with_tone(dir.path(), 1.0);
  const auto wav = dir / "track.wav";
  auto r = extract_audio_wav(source, wav);
  ASSERT_TRUE(r) << r.error().full();
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  const int container = info.format & SF_FORMAT_TYPEMASK;
  EXPECT_TRUE(container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) << container;
  EXPECT_NEAR(static_cast<double>(info.frames), 48000.0, 4800.0);
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.05f);  // the tone is there
}

TEST(AudioExtraction, FailuresQuoteFfmpegsLastLine) {
  TempDir dir;
  test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x18:r=10:d=1", "-c:v", "libx264", "-pix_fmt",
                    "yuv420p", (dir / "silent.mp4").string()});
  test::UiLanguage language(true);  // put back after the test
  auto r = extract_audio_wav(dir / "silent.mp4", dir / "out.wav");
  ASSERT_FALSE(r);
  const std::string prefix = "Unreadable audio file: ";
  ASSERT_TRUE(r.error().message().starts_with(prefix)) << r.error().message();
  EXPECT_GT(r.error().message().size(), prefix.size());
  EXPECT_EQ(r.error().message().find('\n'), std::string::npos);

  set_ui_language(1);
  auto fr = extract_audio_wav(dir / "missing.mp4", dir / "out.wav");
  ASSERT_FALSE(fr);
  EXPECT_TRUE(fr.error().message().starts_with("Fichier audio illisible : ")) << fr.error().message();
  EXPECT_NE(fr.error().message().find("No such file or directory"), std::string::npos);

  set_ui_language(2);
  {
    test::FakeFfmpeg quiet(dir / "bin", "exit 1");
    EXPECT_EQ(extract_audio_wav(dir / "silent.mp4", dir / "out.wav").error().message(),
              "Unreadable audio file: ");
  }
  test::NoPrograms none(dir / "empty");
  auto missing = extract_audio_wav(dir / "silent.mp4", dir / "out.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "The video module (ffmpeg) is missing. Reinstall Vorlami.");
  set_ui_language(1);
  EXPECT_EQ(extract_audio_wav(dir / "silent.mp4", dir / "out.wav").error().message(),
            "Le module vidéo (ffmpeg) est introuvable. Réinstalle Vorlami.");
}

// Both conversions killed by a stop while ffmpeg runs (a stand-in that writes part of its output and then
// sleeps 30 s), or asked to stop before they start: "Canceled." at once, nothing of the output left, an older
// proxy untouched.
TEST(Conversions, AStopKillsFfmpegAndLeavesNoOutput) {
  test::UiLanguage language(true);  // put back after the test
  TempDir dir;
  test::FakeFfmpeg sleeping(dir / "bin",
                            "for last in \"$@\"; do :; done\nprintf partial > \"$last\"\nexec sleep 30");
  const auto proxy = dir / "proxy.mp4";
  test::write_text(proxy, "old proxy");
  struct Case {
    const char* name;
    std::function<Result<void>(std::stop_token)> run;
    std::filesystem::path written;  // what ffmpeg writes to
  };
  const std::vector<Case> cases = {
      {"proxy", [&](std::stop_token stop) { return make_preview_proxy(dir / "s.mp4", proxy, 80, 44, stop); },
       preview_proxy_temp_path(proxy)},
      {"audio", [&](std::stop_token stop) { return extract_audio_wav(dir / "s.mp4", dir / "a.wav", stop); },
       dir / "a.wav"},
  };
  for (const auto& c : cases) {
    for (const bool early : {false, true}) {
      SCOPED_TRACE(fmt::format("{} stopped {}", c.name, early ? "before the start" : "while running"));
      std::stop_source stop;
      if (early) stop.request_stop();
      const auto started = std::chrono::steady_clock::now();
      std::jthread stopper([&] {
        // Stops once ffmpeg has written, so the removal of a partial output is what is checked.
        for (int i = 0; i < 2000 && !early && !std::filesystem::exists(c.written); ++i)
          std::this_thread::sleep_for(10ms);
        stop.request_stop();
      });
      auto r = c.run(stop.get_token());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "Canceled.");
      EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
      EXPECT_FALSE(std::filesystem::exists(c.written));
      EXPECT_EQ(test::read_text(proxy), "old proxy");
    }
  }
}

}  // namespace
}  // namespace vorlami
