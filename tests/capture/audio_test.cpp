#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "capture/audio_recorder.hpp"
#include "capture/capture_services.hpp"
#include "capture/session_wav.hpp"
#include "platform/pulse_audio.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

struct Shared {
  std::atomic<float> level{0.0f};
  std::atomic<std::int64_t> first{no_first_sample};
};

TEST(SessionWav, FirstSampleIsDatedByItsChunk) {
  auto w = open_wav_writer(std::nullopt, false);
  ASSERT_TRUE(w);
  Shared s;
  std::vector<float> chunk(2 * 1024, 0.25f);
  append_wav_samples(*w, chunk, 50'000'000, s.level, s.first);
  EXPECT_EQ(s.first.load(), 49'786'667);
  EXPECT_EQ(w->first, 49'786'667);
  EXPECT_FLOAT_EQ(s.level.load(), 0.25f);
  // A microphone chunk that comes very late gets no silence before it.
  append_wav_samples(*w, chunk, 90'000'000, s.level, s.first);
  EXPECT_EQ(w->written, 2048u);
  EXPECT_EQ(s.first.load(), 49'786'667);  // set once
}

TEST(SessionWav, SystemSoundKeepsPaceWithTheClock) {
  auto w = open_wav_writer(std::nullopt, true);
  ASSERT_TRUE(w);
  Shared s;
  const std::int64_t t0 = 10'000'000;
  w->first = t0;
  std::vector<float> chunk(2 * 1024, 0.0f);
  append_wav_samples(*w, chunk, t0 + 5'000'000, s.level, s.first);  // 0.5 s after the start
  EXPECT_EQ(w->written, 23'520u);  // 22 496 frames of silence, then the chunk
  // Less than 50 ms late: nothing inserted.
  const std::uint64_t before = w->written;
  append_wav_samples(*w, chunk, t0 + 5'000'000 + 300'000, s.level, s.first);
  EXPECT_EQ(w->written, before + 1024);
  // Empty appends after a second of nothing bring the track back to within 480 frames of the clock.
  append_wav_samples(*w, {}, t0 + 15'000'000, s.level, s.first);
  EXPECT_EQ(w->written, 72'000u - 480);
}

TEST(SessionWav, LevelFallsByChunk) {
  auto w = open_wav_writer(std::nullopt, false);
  Shared s;
  s.level = 0.9f;
  std::vector<float> chunk = {0.5f, -0.5f};
  append_wav_samples(*w, chunk, 1'000'000, s.level, s.first);
  EXPECT_NEAR(s.level.load(), 0.774f, 1e-6);
}

TEST(SessionWav, AFileIsReadableWhileItIsWrittenAndExactAtTheEnd) {
  test::TempDir dir;
  const auto path = dir / "mic.wav";
  auto w = open_wav_writer(path, false);
  ASSERT_TRUE(w);
  Shared s;
  std::vector<float> chunk(2 * 4800, 0.1f);
  for (int i = 0; i < 5; ++i) append_wav_samples(*w, chunk, 1'000'000 + i, s.level, s.first);
  std::this_thread::sleep_for(1100ms);
  append_wav_samples(*w, chunk, 2'000'000, s.level, s.first);  // the header is brought up to date here
  // A copy taken now stands for the file a crash would leave.
  std::filesystem::copy_file(path, dir / "copy.wav");
  append_wav_samples(*w, chunk, 2'000'001, s.level, s.first);
  auto copy = test::read_wav(dir / "copy.wav");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->frames, 6 * 4800);
  ASSERT_TRUE(finalise_wav_writer(*w));
  auto done = test::read_wav(path);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->channels, 2);
  EXPECT_EQ(done->rate, 48000);
  EXPECT_EQ(done->frames, static_cast<std::int64_t>(w->written));
}

TEST(Resampler, RatioOneIsUntouchedAndCallsJoinWithoutAStep) {
  ResamplerState same{1.0};
  std::vector<float> out;
  std::vector<float> in = {1, 2, 3, 4, 5};
  resample_stereo_linear(same, in, out);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));

  // 44100 Hz in callbacks of 441 frames: about 480 frames out each, and a ramp stays a ramp.
  ResamplerState rs{44100.0 / 48000.0};
  std::vector<float> all;
  float v = 0.0f;
  for (int call = 0; call < 100; ++call) {
    std::vector<float> stereo(2 * 441);
    for (int i = 0; i < 441; ++i) {
      stereo[2 * static_cast<std::size_t>(i)] = stereo[2 * static_cast<std::size_t>(i) + 1] = (v += 1.0f);
    }
    std::vector<float> chunk;
    resample_stereo_linear(rs, stereo, chunk);
    EXPECT_NEAR(static_cast<double>(chunk.size()) / 2.0, 480.0, 1.0);
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(all[0], 0.0f);  // from the initial last frame
  EXPECT_EQ(all[1], 0.0f);
  for (std::size_t i = 2; i < all.size(); i += 2) ASSERT_GT(all[i], all[i - 2]) << i;
}

TEST(Resampler, MicCallbackMakesStereo48k) {
  MicCallbackState st;
  st.channels = 4;
  st.rate = 48000;
  pulse::MonitorChunk chunk{7, 10, {1, 2, 3, 4, 5, 6, 7, 8}};
  mic_on_samples(st, chunk);
  EXPECT_EQ(chunk.samples, (std::vector<float>{1, 2, 5, 6}));
  EXPECT_EQ(chunk.offset, 10u);
}

// A 44100 Hz device: chunks that follow each other follow each other in the track too, however the
// resampler rounds; a chunk after a gap (a hole, or one lost on its way) goes where its device frames say.
TEST(Resampler, MicChunksKeepTheirPlaceInTheTrack) {
  MicCallbackState st;
  st.channels = 1;
  st.rate = 44100;
  st.resampler.ratio = 44100.0 / 48000.0;
  std::uint64_t expected_next = 0;
  for (int call = 0; call < 50; ++call) {
    pulse::MonitorChunk chunk{5, static_cast<std::uint64_t>(call) * 441, std::vector<float>(441, 0.25f)};
    mic_on_samples(st, chunk);
    ASSERT_EQ(chunk.offset, expected_next) << call;
    expected_next += chunk.samples.size() / 2;
  }
  EXPECT_NEAR(static_cast<double>(expected_next), 50 * 480.0, 1.0);
  // One second of device frames missing, then the stream goes on.
  pulse::MonitorChunk later{5, 50 * 441 + 44100, std::vector<float>(441, 0.25f)};
  mic_on_samples(st, later);
  EXPECT_EQ(later.offset, (50u * 441 + 44100) * 48000 / 44100);
  // A new stretch (the server placed it anew) starts from its own frames.
  pulse::MonitorChunk anew{9, 0, std::vector<float>(441, 0.25f)};
  mic_on_samples(st, anew);
  EXPECT_EQ(anew.offset, 0u);
}

// The real sound server: a null sink whose monitor is remapped as the microphone.
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pulse_.ok()) GTEST_SKIP() << "PulseAudio could not be started";
  }
  test::PrivatePulse pulse_;
  test::TempDir dir_;
};

TEST_F(PulseTest, MicrophonesAreTheSourcesThatAreNotMonitors) {
  auto devices = list_input_devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, "vmic");
  EXPECT_EQ(default_input_device_id(), "vmic");
  // The server's default source set to a monitor: the default microphone is still the real input.
  ASSERT_EQ(pulse_.pactl("set-default-source vsink.monitor"), 0);
  EXPECT_EQ(default_input_device_id(), "vmic");
}

TEST_F(PulseTest, RecordsATonePlayedIntoTheSinkFromTheMicrophoneAndTheComputerSound) {
  const auto mic_path = dir_ / "mic.wav";
  const auto sys_path = dir_ / "system.wav";
  // A saved id that no longer exists records from the default microphone.
  auto mic = start_audio_recorder(audio_source::Microphone{"gone"}, mic_path);
  auto sys = start_audio_recorder(audio_source::SystemAudio{std::nullopt}, sys_path);
  std::this_thread::sleep_for(300ms);
  test::play_tone(1000.0, 1.0);
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(mic.level->load(), 0.01f);
  EXPECT_TRUE(mic.first_sample_100ns());
  EXPECT_TRUE(sys.first_sample_100ns());
  // Both stop at once; the track ends between the request and the end of the drop.
  const auto stopped_at = process_clock_100ns();
  mic.stop->store(true);
  sys.stop->store(true);
  mic.drop_audio_recorder();
  sys.drop_audio_recorder();
  const auto dropped_at = process_clock_100ns();
  EXPECT_FALSE(mic.error());
  EXPECT_FALSE(sys.error());
  for (const auto& path : {mic_path, sys_path}) {
    SCOPED_TRACE(path.filename().string());
    auto wav = test::read_wav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 48000);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_NEAR(test::dominant_frequency(wav->samples, 48000), 1000.0, 10.0);
  }
  // The computer's sound kept pace with the clock from its stream's start.
  auto sys_wav = test::read_wav(sys_path);
  const auto frames_until = [&](std::int64_t t) {
    return static_cast<double>(t - *sys.first_sample_100ns()) / 1e7 * 48000;
  };
  EXPECT_GT(static_cast<double>(sys_wav->frames), frames_until(stopped_at) - 48000 * 0.15);
  EXPECT_LT(static_cast<double>(sys_wav->frames), frames_until(dropped_at) + 48000 * 0.15);
}

TEST_F(PulseTest, OneApplicationIsHeardAloneWhenItPlays) {
  const auto path = dir_ / "system.wav";
  test::TonePlayer quiet(440.0, 6.0, 0.2);
  test::TonePlayer loud(1500.0, 6.0, 0.8);
  // Both streams exist on the server before the recorder starts.
  const auto started = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    auto server = pulse::query_server();
    if (server && server->sink_inputs.size() >= 2) break;
    ASSERT_LT(std::chrono::steady_clock::now(), started) << "the players did not start";
    std::this_thread::sleep_for(20ms);
  }
  auto sys = start_audio_recorder(audio_source::SystemAudio{quiet.pid()}, path);
  // Once the track holds sound, the meter shows the quiet tone's peak, not the loud one's. The meter's peak
  // falls while a starved player leaves a gap, so the highest reading over a second is the one compared.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (sys.level->load() < 0.05f && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  float highest = 0.0f;
  for (const auto until = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < until;) {
    highest = std::max(highest, sys.level->load());
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NEAR(highest, 0.2f, 0.05f);
  sys.drop_audio_recorder();
  EXPECT_FALSE(sys.error());
  auto wav = test::read_wav(path);
  ASSERT_TRUE(wav);
  // Everything would be dominated by the loud tone; the one application gives its own.
  EXPECT_NEAR(test::dominant_frequency(wav->samples, 48000), 440.0, 10.0);
}

TEST_F(PulseTest, AMeterOnlyRecorderWritesNothing) {
  auto meter = start_audio_recorder(audio_source::Microphone{std::nullopt}, std::nullopt);
  std::this_thread::sleep_for(200ms);
  test::play_tone(440.0, 0.4);
  meter.drop_audio_recorder();
  EXPECT_TRUE(meter.first_sample_100ns());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(PulseTest, NoMicrophoneEndsTheRecorderWithAMessage) {
  test::UiLanguage en(true);
  ASSERT_EQ(pulse_.pactl("unload-module module-remap-source"), 0);
  auto mic = start_audio_recorder(audio_source::Microphone{std::nullopt}, dir_ / "mic.wav");
  mic.drop_audio_recorder();
  EXPECT_EQ(mic.error(), "No microphone available.");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "mic.wav"));
  EXPECT_TRUE(list_input_devices().empty());
}

}  // namespace
}  // namespace vorlami
