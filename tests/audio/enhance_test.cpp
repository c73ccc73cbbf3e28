#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "audio/dsp.hpp"
#include "audio/noise_suppressor.hpp"
#include "audio_fixtures.hpp"

namespace vorlami {
namespace {

double energy(std::span<const float> x) {
  double e = 0.0;
  for (float v : x) e += static_cast<double>(v) * v;
  return e;
}

float max_abs(std::span<const float> x) {
  float m = 0.0f;
  for (float v : x) m = std::max(m, std::fabs(v));
  return m;
}

// A 1 kHz tone scaled to the wanted integrated loudness.
std::vector<float> tone_at(double lufs) {
  auto x = test::sine(2.0, 1000.0, 0.1f);
  const auto measured = integrated_loudness(x);
  EXPECT_TRUE(measured && std::isfinite(*measured));
  const auto gain = static_cast<float>(std::pow(10.0, (lufs - *measured) / 20.0));
  for (float& s : x) s *= gain;
  return x;
}

TEST(EnhanceVoice, HighPassAloneRemovesAConstantOffset) {
  const std::vector<float> dc(24000, 0.5f);
  const auto out = enhance_voice(dc, false, false);
  ASSERT_EQ(out.size(), dc.size());
  EXPECT_NEAR(out.front(), 0.9926215f * 0.5f, 1e-6);  // the first sample passes at the filter's b0
  EXPECT_LT(max_abs(std::span(out).subspan(12000)), 1e-4f);
}

TEST(EnhanceVoice, HighPassKeepsSpeechBand) {
  const auto tone = test::sine(0.5, 1000.0, 0.5f);
  const auto out = enhance_voice(tone, false, false);
  EXPECT_NEAR(max_abs(std::span(out).subspan(4800)), 0.5f, 0.01f);
}

TEST(EnhanceVoice, DenoiseSilencesTheFirstFrameAndKeepsLength) {
  auto voice = test::sine(0.3, 440.0, 0.3f);
  voice.resize(14000);  // not a whole number of 480-sample frames
  const auto out = enhance_voice(voice, true, false);
  ASSERT_EQ(out.size(), voice.size());
  for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_GT(max_abs(std::span(out).subspan(480)), 0.0f);
  EXPECT_TRUE(enhance_voice(std::vector<float>{}, true, true).empty());
  EXPECT_EQ(enhance_voice(std::vector<float>(100, 0.2f), true, false), std::vector<float>(100, 0.0f));
}

TEST(EnhanceVoice, DenoiseLowersSteadyNoise) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.05f, 0.05f);
  std::vector<float> noise(96000);
  for (float& s : noise) s = d(rng);
  const auto plain = enhance_voice(noise, false, false);
  const auto cleaned = enhance_voice(noise, true, false);
  // Compare the last second, after the suppressor has learned the noise.
  const auto tail = [](const std::vector<float>& x) { return std::span(x).subspan(48000); };
  EXPECT_LT(energy(tail(cleaned)), 0.5 * energy(tail(plain)));
}

TEST(NoiseSuppressor, ClampsFramesBeyondTheSixteenBitRange) {
  auto ns = make_noise_suppressor();
  ASSERT_TRUE(ns);
  std::array<float, kNoiseFrame> frame;
  frame.fill(1e9f);
  frame[1] = -1e9f;
  frame[2] = std::nanf("");
  ns->process(frame);
  for (float v : frame) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_LE(std::fabs(v), 32768.0f);
  }
}

struct LoudnessCase {
  double lufs;
  double gain_db;
};

class Loudness : public testing::TestWithParam<LoudnessCase> {};

TEST_P(Loudness, GainTowardMinus16WithinLimits) {
  auto x = tone_at(GetParam().lufs);
  const auto db = normalize_loudness(x);
  ASSERT_TRUE(db);
  EXPECT_NEAR(*db, GetParam().gain_db, 0.01);
  EXPECT_NEAR(*integrated_loudness(x), GetParam().lufs + GetParam().gain_db, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Levels, Loudness,
                         testing::Values(LoudnessCase{-30.0, 14.0},   // quiet voice: raised to -16
                                         LoudnessCase{-50.0, 24.0},   // very quiet: only +24 dB
                                         LoudnessCase{0.0, -15.0},    // loud: only -15 dB
                                         LoudnessCase{-16.0, 0.0}));  // already at the target

TEST(Loudness, SilenceAndTheVeryQuietAreLeftUntouched) {
  std::vector<float> silence(96000, 0.0f);
  EXPECT_FALSE(normalize_loudness(silence));
  EXPECT_EQ(enhance_voice(silence, false, true), silence);

  auto faint = tone_at(-75.0);
  const auto before = faint;
  EXPECT_FALSE(normalize_loudness(faint));
  EXPECT_EQ(faint, before);
}

TEST(Limiter, NothingAboveTheCeilingAfterNormalisation) {
  // A quiet voice with one sharp click: +24 dB would put the click far above full scale.
  auto x = tone_at(-50.0);
  for (std::size_t i = 30000; i < 30010; ++i) x[i] = 0.3f;
  const auto out = enhance_voice(x, false, true);
  EXPECT_LE(max_abs(out), 0.89f + 1e-6f);
  EXPECT_GT(max_abs(out), 0.85f);
}

TEST(Limiter, LooksAheadAndReleasesTowardOne) {
  std::vector<float> x(60000, 0.5f);
  x[1000] = 1.78f;  // needs a gain of 0.5
  limit_peaks(x);
  EXPECT_FLOAT_EQ(x[951], 0.5f);   // outside the 48-sample look-ahead
  EXPECT_FLOAT_EQ(x[953], 0.25f);  // the spike is within reach: gain 0.5 at once
  EXPECT_NEAR(x[1000], 0.89f, 1e-6f);
  // Release: g = 1 - 0.5 x 0.99982643^k after the spike leaves the window.
  const double k = 5760.0;
  EXPECT_NEAR(x[1000 + 5760], 0.5 * (1.0 - 0.5 * std::pow(0.99982643, k)), 1e-3);
  for (std::size_t i = 1001; i + 1 < x.size(); ++i) ASSERT_LE(x[i], x[i + 1] + 1e-7f) << i;
  EXPECT_NEAR(x.back(), 0.5f, 1e-3f);
}

// The long steps of the voice cleaning look at a stop request (at least once per second of voice): asked to
// stop, they leave the buffer as it is.
TEST(VoiceCleaning, LongStepsStopWhenAsked) {
  std::stop_source stop;
  stop.request_stop();
  const auto voice = test::sine(3.0, 300.0, 0.95f);
  auto limited = voice;
  limit_peaks(limited, stop.get_token());
  EXPECT_EQ(limited, voice);
  auto cleaned = voice;
  suppress_noise(cleaned, stop.get_token());
  EXPECT_EQ(cleaned, voice);
  // The whole cleaning stops after the high-pass.
  auto high_passed = voice;
  high_pass_80hz(high_passed);
  EXPECT_EQ(enhance_voice(voice, true, true, stop.get_token()), high_passed);
}

TEST(RmsEnvelope, FiftyLevelsPerSecondOnRecordingTime) {
  const std::vector<float> take(480000, 0.5f);  // 10 s
  const auto levels = rms_envelope(take, 0.0, 10.0);
  ASSERT_EQ(levels.size(), 501u);
  EXPECT_FLOAT_EQ(levels[0], 0.5f);
  EXPECT_FLOAT_EQ(levels[499], 0.5f);
  EXPECT_EQ(levels[500], 0.0f);  // its window starts at the end of the take

  const auto shifted = rms_envelope(take, 1.0, 2.0);  // level k describes k / 50 - 1 s of the take
  ASSERT_EQ(shifted.size(), 101u);
  EXPECT_EQ(shifted[49], 0.0f);
  EXPECT_FLOAT_EQ(shifted[50], 0.5f);
  EXPECT_TRUE(rms_envelope(take, 0.0, -5.0).empty());
  EXPECT_EQ(rms_envelope({}, 0.0, 1.0), std::vector<float>(51, 0.0f));
}

// The duration comes from a document: 5e301 s or 1e12 s is held to 12 hours of levels before it becomes a
// count (converting 5e301 x 50 to an integer would be undefined).
TEST(RmsEnvelope, HostileDurationIsHeldBeforeItBecomesACount) {
  const std::vector<float> take(4800, 0.5f);
  const std::size_t most = 12 * 3600 * 50 + 1;
  for (double duration : {5e301, 1e12, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(duration);
    EXPECT_EQ(rms_envelope(take, 0.0, duration).size(), most);
    EXPECT_EQ(waveform_peaks(take, {}, 50, duration).size(), most);
  }
  EXPECT_TRUE(rms_envelope(take, 0.0, std::numeric_limits<double>::quiet_NaN()).empty());
}

TEST(RmsEnvelope, WindowIs960SamplesAndShortAtTheEnd) {
  std::vector<float> take(1000, 0.0f);
  take[959] = 1.0f;  // inside level 0's window
  take[999] = 0.6f;  // only in the short window of level 1 (samples 960..999)
  const auto levels = rms_envelope(take, 0.0, 0.04);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_FLOAT_EQ(levels[0], std::sqrt(1.0f / 960.0f));
  EXPECT_FLOAT_EQ(levels[1], std::sqrt(0.36f / 40.0f));
  EXPECT_EQ(levels[2], 0.0f);
}

TEST(WaveformPeaks, MonoAgainstScaledStereo) {
  std::vector<float> mono(48000, 0.0f);
  std::vector<float> stereo(96000, 0.0f);
  mono[100] = -0.5f;
  stereo[300] = 1.0f;            // frame 150: the same bucket as mono sample 100
  mono[2000] = 0.9f;             // bucket 2 (960 samples per bucket at 50 per second)
  stereo[2 * 3000 + 1] = -0.5f;  // bucket 3
  const auto peaks = waveform_peaks(mono, stereo, 50, 2.0);
  ASSERT_EQ(peaks.size(), 101u);
  EXPECT_FLOAT_EQ(peaks[0], 0.8f);
  EXPECT_EQ(peaks[1], 0.0f);
  EXPECT_FLOAT_EQ(peaks[2], 0.9f);
  EXPECT_FLOAT_EQ(peaks[3], 0.4f);
  EXPECT_EQ(peaks[60], 0.0f);                            // past the end of both takes
  EXPECT_EQ(waveform_peaks({}, {}, 0, 1.0).size(), 2u);  // held at one bucket per second
}

TEST(TrackPeaks, OnePerTwentyMillisecondsOfStereo) {
  std::vector<float> track(960000, 0.25f);  // 10 s of stereo
  track[1919] = -0.75f;
  const auto peaks = track_peaks(track);
  ASSERT_EQ(peaks.size(), 500u);
  EXPECT_FLOAT_EQ(peaks[0], 0.75f);
  EXPECT_FLOAT_EQ(peaks[1], 0.25f);
  track.push_back(0.5f);
  track.push_back(-0.9f);
  const auto longer = track_peaks(track);
  ASSERT_EQ(longer.size(), 501u);
  EXPECT_FLOAT_EQ(longer.back(), 0.9f);
}

}  // namespace
}  // namespace vorlami
