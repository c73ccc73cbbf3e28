#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "audio/dsp.hpp"
#include "audio_fixtures.hpp"

namespace vorlami {
namespace {

constexpr double kOneSample = 1.0 / 48000.0;

std::vector<float> slice(const std::vector<float>& x, double from, double to) {
  return {x.begin() + static_cast<std::ptrdiff_t>(from * 48000),
          x.begin() + static_cast<std::ptrdiff_t>(to * 48000)};
}

TEST(BlockEnergyEnvelope, StandardisedRisesPerMillisecond) {
  std::vector<float> x(48 * 10 + 20, 0.0f);                   // ten whole blocks and a short one
  for (std::size_t i = 48 * 4; i < 48 * 6; ++i) x[i] = 1.0f;  // loud in blocks 4 and 5
  const auto e = block_energy_envelope(x);
  ASSERT_EQ(e.size(), 11u);
  // Only block 4 rises; the fall at block 6 counts as no rise.
  double mean = 0.0, sq = 0.0;
  for (float v : e) mean += v;
  mean /= 11.0;
  for (float v : e) sq += (v - mean) * (v - mean);
  EXPECT_NEAR(mean, 0.0, 1e-6);
  EXPECT_NEAR(std::sqrt(sq / 11.0), 1.0, 1e-5);
  const auto peak = std::max_element(e.begin(), e.end()) - e.begin();
  EXPECT_EQ(peak, 4);
  EXPECT_FLOAT_EQ(e[6], e[0]);

  // A constant buffer has no rises: every value is 0 (the deviation floor keeps it finite).
  for (float v : block_energy_envelope(std::vector<float>(4800, 0.3f))) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(block_energy_envelope({}).empty());
}

TEST(FindAudioOffset, TrackStartingLaterInTheRecording) {
  const auto recording = test::noise_bursts(8.0, 11);
  const auto track = test::to_stereo(slice(recording, 2.5, 8.0));
  const auto found = find_audio_offset(recording, track);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->offset, 2.5, kOneSample);
  EXPECT_GT(found->confidence, 0.8f);
}

TEST(FindAudioOffset, TrackStartingBeforeTheRecording) {
  // A 20 s track whose last 17 s are the first 17 s of the recording.
  const auto recording = test::noise_bursts(18.0, 5);
  auto mono = test::noise_bursts(3.0, 99);
  const auto shared = slice(recording, 0.0, 17.0);
  mono.insert(mono.end(), shared.begin(), shared.end());
  const auto found = find_audio_offset(recording, test::to_stereo(mono));
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->offset, -3.0, kOneSample);
  EXPECT_GT(found->confidence, 0.8f);
}

TEST(FindAudioOffset, FindsAnOffsetBetweenBlocks) {
  // 1.2345 s is not a whole number of 1 ms blocks: the fine search recovers the samples.
  const auto recording = test::noise_bursts(6.0, 23);
  const auto track = test::to_stereo(slice(recording, 1.2345, 6.0));
  const auto found = find_audio_offset(recording, track);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->offset, std::round(1.2345 * 48000) / 48000, kOneSample);
}

TEST(FindAudioOffset, SteadyBeatGivesLowConfidence) {
  const auto beat = test::steady_beat(8.0, 0.25);
  const auto found = find_audio_offset(beat, test::to_stereo(slice(beat, 1.0, 8.0)));
  ASSERT_TRUE(found);
  EXPECT_LT(found->confidence, 0.2f);
}

TEST(FindAudioOffset, NeedsOneSecondOfEachSide) {
  const auto recording = test::noise_bursts(3.0, 1);
  const auto short_track = test::to_stereo(slice(recording, 0.0, 0.9));
  EXPECT_FALSE(find_audio_offset(recording, short_track));
  EXPECT_FALSE(find_audio_offset(slice(recording, 0.0, 0.9), test::to_stereo(recording)));
  EXPECT_TRUE(find_audio_offset(slice(recording, 0.0, 1.0), test::to_stereo(slice(recording, 0.0, 1.0))));
}

TEST(FindAudioOffset, ConcurrentAlignmentsAgree) {
  // Two alignment jobs may plan FFTs at the same time.
  const auto recording = test::noise_bursts(5.0, 8);
  const auto track = test::to_stereo(slice(recording, 1.5, 5.0));
  std::optional<AudioAlignment> results[4];
  {
    std::vector<std::jthread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = find_audio_offset(recording, track); });
  }
  for (const auto& r : results) {
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->offset, 1.5, kOneSample);
    EXPECT_EQ(r->confidence, results[0]->confidence);
  }
}

TEST(StereoToMono, AveragesChannels) {
  EXPECT_EQ(stereo_to_mono(std::vector<float>{0.2f, 0.4f, -1.0f, 1.0f, 0.7f}),
            (std::vector<float>{0.3f, 0.0f}));
}

}  // namespace
}  // namespace vorlami
