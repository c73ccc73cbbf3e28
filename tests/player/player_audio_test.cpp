#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "media/player/player.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

// Stereo frames whose left sample is the frame index and right sample its negative.
std::shared_ptr<const std::vector<float>> ramp(std::size_t frames) {
  auto v = std::make_shared<std::vector<float>>();
  for (std::size_t i = 0; i < frames; ++i) {
    v->push_back(static_cast<float>(i));
    v->push_back(-static_cast<float>(i));
  }
  return v;
}

TEST(PlayerOutput, SilentAndStillWhileNotPlaying) {
  PlayerAudio audio;
  set_player_buffer(audio, ramp(100));
  audio.position = 10;
  PlayerOutputState state{0.25, 2, 1.0};
  std::vector<float> out(16, 7.0f);
  player_output_callback(audio, state, out);
  EXPECT_EQ(out, std::vector<float>(16, 0.0f));
  EXPECT_EQ(audio.position, 10u);
  EXPECT_DOUBLE_EQ(state.fraction, 0.25);
}

TEST(PlayerOutput, SameRateCopiesFramesWithGain) {
  PlayerAudio audio;
  set_player_buffer(audio, ramp(100));
  audio.position = 10;
  audio.playing = true;
  audio.gain = 0.5f;
  PlayerOutputState state{0.0, 2, 1.0};
  std::vector<float> out(8);
  player_output_callback(audio, state, out);
  EXPECT_EQ(out, (std::vector<float>{5.0f, -5.0f, 5.5f, -5.5f, 6.0f, -6.0f, 6.5f, -6.5f}));
  EXPECT_EQ(audio.position, 14u);
  EXPECT_DOUBLE_EQ(state.fraction, 0.0);
}

TEST(PlayerOutput, OtherDeviceRatesTakeTheNearestEarlierFrame) {
  PlayerAudio audio;
  set_player_buffer(audio, ramp(1000));
  audio.playing = true;
  const double step = 48000.0 / 44100.0;
  PlayerOutputState state{0.0, 2, step};
  std::vector<float> out(2 * 441);
  player_output_callback(audio, state, out);
  // No interpolation: each output frame takes buffer frame floor(V), V advancing by the step.
  double v = 0.0;
  int skipped = 0;
  for (std::size_t f = 0; f < 441; ++f, v += step) {
    ASSERT_EQ(out[2 * f], static_cast<float>(std::floor(v))) << f;
    ASSERT_EQ(out[2 * f + 1], -out[2 * f]) << f;
    if (f > 0) skipped += static_cast<int>(out[2 * f] - out[2 * f - 2]) - 1;
  }
  EXPECT_EQ(out[880], 478.0f);  // floor(440 x 1.0884)
  EXPECT_EQ(skipped, 38);       // 441 output frames span buffer frames 0..478
  // 441 output frames are 480 buffer frames; the fraction carries over to the next call.
  EXPECT_NEAR(static_cast<double>(audio.position.load()) + state.fraction, 480.0, 1e-6);
  EXPECT_GE(state.fraction, 0.0);
  EXPECT_LT(state.fraction, 1.0);
}

TEST(PlayerOutput, ChannelLayouts) {
  PlayerAudio audio;
  set_player_buffer(audio, ramp(10));
  audio.position = 3;
  audio.playing = true;
  PlayerOutputState mono{0.0, 1, 1.0};
  std::vector<float> out(3);
  player_output_callback(audio, mono, out);
  EXPECT_EQ(out, (std::vector<float>{3.0f, 4.0f, 5.0f}));  // left only

  audio.position = 3;
  PlayerOutputState quad{0.0, 4, 1.0};
  std::vector<float> out4(8);
  player_output_callback(audio, quad, out4);
  EXPECT_EQ(out4, (std::vector<float>{3, -3, 3, -3, 4, -4, 4, -4}));
}

TEST(PlayerOutput, PastTheEndIsSilenceAndThePositionKeepsGoing) {
  PlayerAudio audio;
  set_player_buffer(audio, ramp(4));
  audio.position = 2;
  audio.playing = true;
  PlayerOutputState state{0.0, 2, 1.0};
  std::vector<float> out(8, 9.0f);
  player_output_callback(audio, state, out);
  EXPECT_EQ(out, (std::vector<float>{2, -2, 3, -3, 0, 0, 0, 0}));
  EXPECT_EQ(audio.position, 6u);
  EXPECT_TRUE(audio.playing);

  // A project without sound: an empty buffer plays silence while playing.
  set_player_buffer(audio, std::make_shared<const std::vector<float>>());
  player_output_callback(audio, state, out);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
  EXPECT_EQ(audio.position, 10u);
}

TEST(PlayerOutput, ANewBufferLeavesPositionAndPlayingAlone) {
  PlayerAudio audio;
  audio.position = 42;
  audio.playing = true;
  auto first = ramp(10);
  set_player_buffer(audio, first);
  set_player_buffer(audio, ramp(20));
  EXPECT_EQ(audio.position, 42u);
  EXPECT_TRUE(audio.playing);
  EXPECT_EQ(first.use_count(), 1);  // the old list was released
  EXPECT_EQ(audio.buffer->size(), 40u);
}

TEST(PlayerOutputDevice, WithoutASoundServerTheEditorStaysSilent) {
  test::ScopedEnv env("PULSE_SERVER", "unix:/nonexistent/vorlami/pulse/native");
  test::UiLanguage french(false);
  auto audio = std::make_shared<PlayerAudio>();
  const auto r = open_audio_output(*audio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "aucune sortie audio");

  testing::internal::CaptureStderr();
  audio_output_thread({}, audio);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find(" W player: audio playback unavailable: aucune sortie audio\n"), std::string::npos)
      << logged;

  // The editor opens all the same: the owner starts and drops cleanly.
  const std::size_t before = test::thread_count();
  {
    PreviewPlayer player = start_preview_player();
    EXPECT_TRUE(player.has_output_thread());
  }
  EXPECT_EQ(test::thread_count(), before);
}

TEST(PlayerOutputDevice, PlaysIntoTheDefaultSink) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server (PULSE_SERVER unset)";
  const std::size_t threads_before = test::thread_count();
  auto player = std::make_optional(start_preview_player());
  std::shared_ptr<PlayerAudio> audio = player->audio;
  set_player_buffer(*audio, ramp(48000));
  audio->position = 0;
  audio->playing = true;
  // The stream pulls samples: the position advances.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (audio->position.load() < 4800 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(audio->position.load(), 4800u);
  // Paused: the stream stays open but the position stays put.
  audio->playing = false;
  std::this_thread::sleep_for(100ms);
  const auto paused_at = audio->position.load();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(audio->position.load(), paused_at);
  // The output thread lets go of the record soon after `alive` is cleared.
  audio->alive = false;
  const auto end_deadline = std::chrono::steady_clock::now() + 5s;
  while (audio.use_count() > 2 && std::chrono::steady_clock::now() < end_deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(audio.use_count(), 2);  // this test's and the owner's
  // Dropping the owner joins what is left: no thread of the player (nor of PulseAudio's loop) remains.
  player.reset();
  EXPECT_EQ(audio.use_count(), 1);
  EXPECT_EQ(test::thread_count(), threads_before);
}

TEST(PlayerOutputDevice, DroppingThePlayerWhilePlayingStopsAndJoinsAtOnce) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server (PULSE_SERVER unset)";
  const std::size_t before = test::thread_count();
  {
    PreviewPlayer player = start_preview_player();
    set_player_buffer(*player.audio, ramp(48000));
    player.audio->playing = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (player.audio->position.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_GT(player.audio->position.load(), 0u);
    EXPECT_GT(test::thread_count(), before);
  }
  EXPECT_EQ(test::thread_count(), before);
}

}  // namespace
}  // namespace vorlami
