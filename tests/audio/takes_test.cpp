#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/audio.hpp"
#include "audio_fixtures.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

AudioTrack track(std::string file, double offset = 0.0) {
  AudioTrack t;
  t.file = std::move(file);
  t.offset = offset;
  return t;
}

// Interleaved frames where channel c of frame f holds (c + 1) / 10 + f / 1000.
std::vector<float> channel_pattern(std::size_t frames, int channels) {
  std::vector<float> x;
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c)
      x.push_back(static_cast<float>(c + 1) / 10.0f + static_cast<float>(f) / 1000.0f);
  }
  return x;
}

TEST(RecordedTakes, StereoMicrophoneBecomesTheMeanOfItsChannels) {
  test::TempDir dir;
  std::vector<float> mic;
  for (int f = 0; f < 100; ++f) {
    mic.push_back(0.2f);
    mic.push_back(0.4f);
  }
  test::write_wav(dir / "mic.wav", mic, 2, SF_FORMAT_FLOAT);
  Recording r;
  r.mic = track("mic.wav");
  const auto takes = load_recorded_audio(dir.path(), r);
  ASSERT_TRUE(takes.mic);
  EXPECT_FALSE(takes.system);
  ASSERT_EQ(takes.mic->size(), 100u);
  for (float v : *takes.mic) ASSERT_FLOAT_EQ(v, 0.3f);
}

TEST(RecordedTakes, MicrophoneOffsetsPlaceItOnRecordingTime) {
  test::TempDir dir;
  test::write_wav(dir / "mic.wav", std::vector<float>(480000, 0.5f), 1, SF_FORMAT_FLOAT);  // 10 s
  Recording r;
  r.mic = track("mic.wav", 0.5);
  auto takes = load_recorded_audio(dir.path(), r);
  ASSERT_TRUE(takes.mic);
  ASSERT_EQ(takes.mic->size(), 504000u);
  EXPECT_EQ((*takes.mic)[23999], 0.0f);
  EXPECT_EQ((*takes.mic)[24000], 0.5f);

  r.mic->offset = -0.5;
  EXPECT_EQ(load_recorded_audio(dir.path(), r).mic->size(), 456000u);
  r.mic->offset = -100.0;
  takes = load_recorded_audio(dir.path(), r);
  ASSERT_TRUE(takes.mic);  // present, but nothing of it is left on recording time
  EXPECT_TRUE(takes.mic->empty());
}

// An offset from a damaged document (1e7 s would prepend 1.8 TB of silence) is held by the media: the 1 s
// take and the 3 s screen video, whose longest length bounds where a take may start.
TEST(RecordedTakes, HostileOffsetIsHeldByTheMedia) {
  test::TempDir dir;
  test::write_wav(dir / "mic.wav", std::vector<float>(48000, 0.5f), 1, SF_FORMAT_FLOAT);
  Recording r;
  r.mic = track("mic.wav", 1e7);
  // Without the video: the take alone (1 s, starting at most 1 s late, so ending by 2 s) and 1 s of slack
  // place it at 3 s.
  auto takes = load_recorded_audio(dir.path(), r);
  ASSERT_TRUE(takes.mic);
  EXPECT_EQ(takes.mic->size(), 4u * 48000);
  r.mic->offset = -1e7;
  takes = load_recorded_audio(dir.path(), r);
  ASSERT_TRUE(takes.mic);
  EXPECT_TRUE(takes.mic->empty());

  ASSERT_EQ(test::run_shell("ffmpeg -v error -f lavfi -i color=c=black:s=64x64:r=10:d=3 -pix_fmt yuv420p '" +
                            (dir / "screen.mp4").string() + "'"),
            0);
  r.mic->offset = 1e7;
  takes = load_recorded_audio(dir.path(), r);
  ASSERT_TRUE(takes.mic);
  // The 3 s video lets the take start up to 3 s late (ending by 4 s), plus 1 s of slack: placed at 5 s.
  EXPECT_EQ(takes.mic->size(), 6u * 48000);
}

TEST(RecordedTakes, ComputerSoundAlwaysBecomesStereo) {
  test::TempDir dir;
  test::write_wav(dir / "mono.wav", channel_pattern(10, 1), 1, SF_FORMAT_FLOAT);
  test::write_wav(dir / "six.wav", channel_pattern(10, 6), 6, SF_FORMAT_FLOAT);
  test::write_wav(dir / "two.wav", channel_pattern(10, 2), 2, SF_FORMAT_PCM_16);
  Recording r;

  r.system = track("mono.wav");
  auto sys = load_recorded_audio(dir.path(), r).system;
  ASSERT_TRUE(sys);
  ASSERT_EQ(sys->size(), 20u);
  for (std::size_t f = 0; f < 10; ++f) ASSERT_EQ((*sys)[2 * f], (*sys)[2 * f + 1]);

  r.system = track("six.wav");
  const auto six = load_recorded_audio(dir.path(), r).system;
  ASSERT_TRUE(six);
  ASSERT_EQ(six->size(), 20u);
  EXPECT_FLOAT_EQ((*six)[0], 0.1f);
  EXPECT_FLOAT_EQ((*six)[1], 0.2f);
  EXPECT_FLOAT_EQ((*six)[18], 0.109f);
  EXPECT_FLOAT_EQ((*six)[19], 0.209f);

  r.system = track("two.wav", 1.0 / 48000);
  const auto late = load_recorded_audio(dir.path(), r).system;
  ASSERT_TRUE(late);
  ASSERT_EQ(late->size(), 22u);  // one frame of silence in front
  EXPECT_EQ((*late)[1], 0.0f);
  EXPECT_NEAR((*late)[3], 0.2f, 1e-4);
}

TEST(RecordedTakes, MissingUnreadableOrOutsideFilesAreLeftOut) {
  test::TempDir dir;
  test::write_wav(dir / "mic.wav", std::vector<float>(100, 0.5f), 1, SF_FORMAT_FLOAT);
  test::write_text(dir / "system.wav", "not a sound");
  Recording r;
  EXPECT_FALSE(load_recorded_audio(dir.path(), r).mic);  // the recording has no takes

  r.system = track("system.wav");
  r.mic = track("absent.wav");
  auto takes = load_recorded_audio(dir.path(), r);
  EXPECT_FALSE(takes.mic);
  EXPECT_FALSE(takes.system);

  // A hand-edited name must not reach outside the project folder.
  std::filesystem::create_directories(dir / "project");
  for (const std::string& name :
       std::vector<std::string>{"../mic.wav", (dir / "mic.wav").string(), "..", ""}) {
    r.mic = track(name);
    EXPECT_FALSE(load_recorded_audio(dir / "project", r).mic) << name;
  }
  // Nor may a symbolic link inside it: "mic.wav -> ../outside/secret.wav" is no take of this project.
  std::filesystem::create_directories(dir / "outside");
  test::write_wav(dir / "outside" / "secret.wav", std::vector<float>(100, 0.25f), 2, SF_FORMAT_FLOAT);
  std::filesystem::create_symlink("../outside/secret.wav", dir / "project" / "mic.wav");
  std::filesystem::create_symlink("../outside/secret.wav", dir / "project" / "system.wav");
  r.mic = track("mic.wav");
  r.system = track("system.wav");
  takes = load_recorded_audio(dir / "project", r);
  EXPECT_FALSE(takes.mic);
  EXPECT_FALSE(takes.system);

  r.mic = track("mic.wav");
  LoadedProject loaded;
  loaded.folder = dir.path();
  loaded.recording = r;
  EXPECT_TRUE(load_recorded_audio(loaded).mic);
}

}  // namespace
}  // namespace vorlami
