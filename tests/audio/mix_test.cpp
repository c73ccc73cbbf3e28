#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio.hpp"
#include "audio_fixtures.hpp"
#include "i18n/language.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

Project project_with(std::vector<Clip> clips, std::vector<SpeedSegment> speedups = {}) {
  Project p;
  p.clips = std::move(clips);
  p.speedups = std::move(speedups);
  p.audio.mic_volume = 1.0f;
  p.audio.system_volume = 1.0f;
  return p;
}

// Frame values of the mix.
float left(const std::vector<float>& mix, std::size_t frame) {
  return mix.at(2 * frame);
}
float right(const std::vector<float>& mix, std::size_t frame) {
  return mix.at(2 * frame + 1);
}

// A mono ramp whose sample i is i x step, to see which source frame reached the output.
std::vector<float> ramp(std::size_t n, float step) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i) * step;
  return x;
}

AudioClip clip_track(double offset, bool sync, float volume = 1.0f) {
  AudioClip c;
  c.offset = offset;
  c.sync = sync;
  c.volume = volume;
  return c;
}

TEST(Mix, SingleClipFadesAtBothEnds) {
  const std::vector<float> mic(480000, 0.5f);  // 10 s
  const auto mix = mix_project_audio(project_with({{0.0, 10.0, 1.0f}}), mic, {}, {});
  ASSERT_EQ(mix.size(), 2u * 480001);
  EXPECT_EQ(left(mix, 0), 0.0f);
  EXPECT_FLOAT_EQ(left(mix, 288), 0.25f);  // halfway through the 12 ms fade-in
  EXPECT_FLOAT_EQ(right(mix, 576), 0.5f);
  EXPECT_FLOAT_EQ(left(mix, 240000), 0.5f);
  EXPECT_FLOAT_EQ(left(mix, 479999), 0.5f / 576);  // the piece's last frame
  EXPECT_EQ(left(mix, 480000), 0.0f);              // the extra frame after it
}

TEST(Mix, SplitClipFadesOutAndInAtTheCut) {
  const std::vector<float> mic(48000 * 4, 0.5f);
  const auto mix = mix_project_audio(project_with({{0.0, 1.0, 1.0f}, {2.0, 3.0, 1.0f}}), mic, {}, {});
  ASSERT_EQ(mix.size(), 2u * 96001);
  EXPECT_FLOAT_EQ(left(mix, 48000 - 576), 0.5f);
  EXPECT_FLOAT_EQ(left(mix, 48000 - 288), 0.25f);
  EXPECT_FLOAT_EQ(left(mix, 47999), 0.5f / 576);
  EXPECT_EQ(left(mix, 48000), 0.0f);
  EXPECT_FLOAT_EQ(left(mix, 48288), 0.25f);
}

TEST(Mix, ShortPieceOnlyFadesIn) {
  const std::vector<float> mic(1000, 1.0f);
  const auto mix = mix_project_audio(project_with({{0.0, 300.0 / 48000, 1.0f}}), mic, {}, {});
  ASSERT_EQ(mix.size(), 2u * 301);
  EXPECT_FLOAT_EQ(left(mix, 299), 299.0f / 576);
  for (std::size_t i = 1; i < 300; ++i) ASSERT_GT(left(mix, i), left(mix, i - 1)) << i;
}

TEST(Mix, SpeedUpIsSilentButKeepsItsLength) {
  // A typing speed-up of 4x over 8 s of a 10 s clip: 1 s + 2 s of silence + 1 s.
  const auto mic = ramp(480000, 1e-6f);
  const auto system = test::to_stereo(std::vector<float>(480000, 0.1f));
  std::vector<float> synced_samples = test::to_stereo(std::vector<float>(480000, 0.2f));
  const MixTrack synced{clip_track(0.0, true), synced_samples};
  SpeedSegment typing;
  typing.start = 1.0;
  typing.end = 9.0;
  typing.speed = 4.0f;
  typing.auto_ = true;
  const auto mix = mix_project_audio(project_with({{0.0, 10.0, 1.0f}}, {typing}), mic, system, {&synced, 1});
  ASSERT_EQ(mix.size(), 2u * (4 * 48000 + 1));
  for (std::size_t f = 48000; f < 3 * 48000; ++f) {
    ASSERT_EQ(left(mix, f), 0.0f) << f;
    ASSERT_EQ(right(mix, f), 0.0f) << f;
  }
  // After the speed-up the sound resumes at source 9 s.
  const std::size_t f = 3 * 48000 + 24000;
  EXPECT_FLOAT_EQ(left(mix, f), mic[9 * 48000 + 24000] + 0.1f + 0.2f);
  EXPECT_FLOAT_EQ(left(mix, 24000), mic[24000] + 0.1f + 0.2f);
}

TEST(Mix, SlowClipIsSilentAndTwiceAsLong) {
  const std::vector<float> mic(96000, 0.5f);
  const auto mix = mix_project_audio(project_with({{0.0, 1.0, 0.5f}}), mic, {}, {});
  ASSERT_EQ(mix.size(), 2u * 96001);
  for (float v : mix) ASSERT_EQ(v, 0.0f);
}

TEST(Mix, TakeGainsMutesAndClamp) {
  const std::vector<float> mic(48000, 0.3f);
  std::vector<float> system(96000);
  for (std::size_t i = 0; i < 48000; ++i) {
    system[2 * i] = 0.1f;
    system[2 * i + 1] = -0.2f;
  }
  auto p = project_with({{0.0, 1.0, 1.0f}});
  p.audio.mic_volume = 2.0f;
  p.audio.system_volume = 0.5f;
  auto mix = mix_project_audio(p, mic, system, {});
  EXPECT_FLOAT_EQ(left(mix, 24000), 0.6f + 0.05f);
  EXPECT_FLOAT_EQ(right(mix, 24000), 0.6f - 0.1f);

  p.audio.mic_volume = 4.0f;  // 1.2 before the final clamp
  mix = mix_project_audio(p, mic, system, {});
  EXPECT_EQ(left(mix, 24000), 1.0f);

  p.audio.mic_muted = true;
  mix = mix_project_audio(p, mic, system, {});
  EXPECT_FLOAT_EQ(left(mix, 24000), 0.05f);
  p.audio.system_muted = true;
  mix = mix_project_audio(p, mic, system, {});
  for (float v : mix) ASSERT_EQ(v, 0.0f);
}

TEST(Mix, MutedTracksContributeNothing) {
  const auto samples = test::to_stereo(std::vector<float>(48000, 0.5f));
  for (bool sync : {true, false}) {
    MixTrack t{clip_track(0.0, sync), samples};
    t.clip.muted = true;
    const auto mix = mix_project_audio(project_with({{0.0, 1.0, 1.0f}}), {}, {}, {&t, 1});
    for (float v : mix) ASSERT_EQ(v, 0.0f) << sync;
  }
}

TEST(Mix, FreeTrackLiesOnTheEditedTimeline) {
  // Clips with a cut and a speed-up: output 2 + (1 + 0.5 + 1) = 4.5 s. A 4 s free track from 3 s on runs
  // past the end of the mix.
  SpeedSegment fast;
  fast.start = 4.0;
  fast.end = 5.0;
  fast.speed = 2.0f;
  const auto p = project_with({{0.0, 2.0, 1.0f}, {3.0, 6.0, 1.0f}}, {fast});
  const auto samples = test::to_stereo(std::vector<float>(4 * 48000, 0.5f));
  const MixTrack t{clip_track(3.0, false), samples};
  const auto mix = mix_project_audio(p, {}, {}, {&t, 1});
  const std::size_t n = 216000;  // 4.5 s
  ASSERT_EQ(mix.size(), 2 * (n + 1));
  EXPECT_EQ(left(mix, 144000 - 1), 0.0f);
  EXPECT_EQ(left(mix, 144000), 0.0f);
  EXPECT_FLOAT_EQ(left(mix, 144000 + 720), 0.25f);         // halfway through its 30 ms fade-in
  EXPECT_FLOAT_EQ(left(mix, 168000), 0.5f);                // inside the speed-up: still playing, unfaded
  EXPECT_FLOAT_EQ(left(mix, n - 720), 0.5f * 721 / 1440);  // fading out before the mix's end
  EXPECT_FLOAT_EQ(right(mix, n), 0.5f / 1440);
}

TEST(Mix, FreeTrackStartingBeforeTheVideo) {
  const auto samples = test::to_stereo(ramp(96000, 1e-5f));
  const MixTrack t{clip_track(-1.0, false), samples};
  const auto mix = mix_project_audio(project_with({{0.0, 0.5, 1.0f}}), {}, {}, {&t, 1});
  ASSERT_EQ(mix.size(), 2u * 24001);
  // The video starts 1 s into the track, past its fade-in: the mix's first frame plays at full level.
  EXPECT_FLOAT_EQ(left(mix, 0), samples[2 * 48000]);
  EXPECT_FLOAT_EQ(left(mix, 10000), samples[2 * (48000 + 10000)]);
}

TEST(Mix, SyncedTrackWithNegativeOffset) {
  const auto samples = test::to_stereo(ramp(96000, 1e-5f));
  const MixTrack t{clip_track(-1.0, true, 0.5f), samples};
  const auto mix = mix_project_audio(project_with({{0.0, 0.5, 1.0f}}), {}, {}, {&t, 1});
  // Recording time 0 hears the track's frame 48000.
  EXPECT_FLOAT_EQ(left(mix, 1000), 0.5f * samples[2 * (48000 + 1000)]);
}

TEST(Mix, EmptyEditListGivesOneSilentFrame) {
  const std::vector<float> mic(48000, 0.5f);
  EXPECT_EQ(mix_project_audio(project_with({}), mic, {}, {}), (std::vector<float>{0.0f, 0.0f}));
}

TEST(Mix, ClipBeforeTheRecordingAndTakesShorterThanIt) {
  // A hand-edited clip from -1 s: source frames before 0 and past the take's end are silence.
  const std::vector<float> mic(48000, 0.5f);
  const auto odd = std::vector<float>(9, 0.25f);  // an odd sample count: four whole frames
  const MixTrack t{clip_track(0.0, true), odd};
  const auto mix = mix_project_audio(project_with({{-1.0, 2.0, 1.0f}}), mic, {}, {&t, 1});
  ASSERT_EQ(mix.size(), 2u * 144001);
  EXPECT_EQ(left(mix, 47999), 0.0f);
  EXPECT_FLOAT_EQ(left(mix, 48003), 0.75f);
  EXPECT_FLOAT_EQ(left(mix, 48004), 0.5f);  // the track's four frames have ended
  EXPECT_FLOAT_EQ(left(mix, 72000), 0.5f);
  EXPECT_EQ(left(mix, 100000), 0.0f);
}

TEST(ExportAudio, WritesTruncated16BitStereo) {
  test::TempDir dir;
  const auto path = write_export_audio(dir.path(), std::vector<float>{1.0f, -1.0f, 0.5f, -0.25f});
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "export_audio.wav");
  const auto file = test::read_pcm16(*path);
  EXPECT_EQ(file.rate, 48000);
  EXPECT_EQ(file.channels, 2);
  EXPECT_EQ(file.samples, (std::vector<short>{32767, -32767, 16383, -8191}));
}

TEST(ExportAudio, FailureNamesTheSoundInTheInterfaceLanguage) {
  test::TempDir dir;
  test::UiLanguage language(true);  // put back after the test
  auto failed = write_export_audio(dir / "missing", std::vector<float>{0.0f, 0.0f});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("Couldn't write the sound: ")) << failed.error().message();
  EXPECT_EQ(failed.error().messages.size(), 2u);
  set_ui_language(1);
  failed = write_export_audio(dir / "missing", std::vector<float>{0.0f, 0.0f});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("Écriture du son impossible : "));
}

}  // namespace
}  // namespace vorlami
