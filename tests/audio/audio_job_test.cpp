#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

#include "audio/audio_job.hpp"
#include "audio_fixtures.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

class AudioJobTest : public testing::Test {
 protected:
  void SetUp() override {
    test::write_wav(dir / "mic.wav", test::sine(2.0, 300.0, 0.2f), 1, SF_FORMAT_FLOAT);
    test::write_wav(dir / "system.wav", test::to_stereo(test::sine(2.0, 500.0, 0.1f)), 2, SF_FORMAT_FLOAT);
    test::write_wav(dir / "audio_5.wav", test::sine(1.0, 700.0, 0.3f), 1, SF_FORMAT_FLOAT);
    recording.duration = 2.0;
    recording.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
    recording.system = AudioTrack{"system.wav", 0.0, 2, 48000};
    project.clips = {{0.0, 2.0, 1.0f}};
    AudioClip clip;
    clip.id = 5;
    clip.file = "audio_5.wav";
    project.extra_audio = {clip};
  }

  test::TempDir dir;
  Recording recording;
  Project project;
};

TEST_F(AudioJobTest, OverviewOfTheTakes) {
  const AudioMixer mixer(dir.path(), recording);
  EXPECT_EQ(mixer.overview().peaks.size(), 101u);
  EXPECT_NEAR(mixer.overview().peaks[10], 0.2f, 1e-3);  // the microphone beats 0.8 x the computer sound
  ASSERT_TRUE(mixer.overview().mic_levels);
  EXPECT_EQ(mixer.overview().mic_levels->size(), 101u);
  EXPECT_NEAR((*mixer.overview().mic_levels)[10], 0.2f / std::sqrt(2.0f), 1e-3);

  recording.mic.reset();
  const AudioMixer without_mic(dir.path(), recording);
  EXPECT_FALSE(without_mic.overview().mic_levels);
  EXPECT_NEAR(without_mic.overview().peaks[10], 0.08f, 1e-3);
}

// A damaged document (duration 1e12 s, a microphone offset of 1e7 s, a clip ending at 1e7 s) is bounded by
// the media: 2 s takes, the microphone placed at most 2 s late, so nothing past 4 s + 1 s of slack.
TEST_F(AudioJobTest, HostileTimesAreBoundedByTheMedia) {
  recording.duration = 1e12;
  recording.mic->offset = 1e7;
  project.clips = {{0.0, 1e7, 1.0f}};
  AudioMixer mixer(dir.path(), recording);
  EXPECT_EQ(mixer.overview().peaks.size(), 251u);
  ASSERT_TRUE(mixer.overview().mic_levels);
  EXPECT_EQ(mixer.overview().mic_levels->size(), 251u);
  EXPECT_EQ(mixer.mix(project)->size(), 2u * (5 * 48000 + 1));
}

TEST_F(AudioJobTest, VoiceEnhancedOnlyWhenItsFlagsChange) {
  AudioMixer mixer(dir.path(), recording);
  const auto first = mixer.mix(project);
  EXPECT_EQ(mixer.enhance_runs(), 1u);

  project.audio.mic_volume = 0.5f;  // a volume is not a reason to clean the voice again
  project.extra_audio[0].volume = 1.0f;
  const auto second = mixer.mix(project);
  EXPECT_EQ(mixer.enhance_runs(), 1u);
  EXPECT_NE(*first, *second);

  project.audio.denoise = !project.audio.denoise;
  (void)mixer.mix(project);
  EXPECT_EQ(mixer.enhance_runs(), 2u);
  project.audio.normalize = !project.audio.normalize;
  (void)mixer.mix(project);
  EXPECT_EQ(mixer.enhance_runs(), 3u);
  EXPECT_EQ(mixer.track_reads(), 1u);  // the added track was read once
}

// A stopped mix keeps nothing half done: the next one cleans the voice again and mixes as if nothing had
// happened.
TEST_F(AudioJobTest, AStoppedMixKeepsNothingHalfDone) {
  AudioMixer mixer(dir.path(), recording);
  std::stop_source stop;
  stop.request_stop();
  (void)mixer.mix(project, stop.get_token());
  const auto mix = mixer.mix(project);
  EXPECT_EQ(mixer.enhance_runs(), 2u);
  EXPECT_EQ(*mix, *AudioMixer(dir.path(), recording).mix(project));
}

// A fifteen-minute microphone take (16-bit mono noise, written block by block).
void write_long_take(const std::filesystem::path& path, std::int64_t frames) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<short> block(48000);
  std::uint32_t state = 1;
  for (std::int64_t done = 0; done < frames; done += static_cast<std::int64_t>(block.size())) {
    for (short& s : block) {
      state = state * 1664525u + 1013904223u;
      s = static_cast<short>(static_cast<int>(state >> 20) - 2048);
    }
    sf_writef_short(f, block.data(), static_cast<sf_count_t>(block.size()));
  }
  sf_close(f);
}

// Runs `work` on a thread, requests the stop once the work counter has moved (the step is under way), and
// returns how many frames were worked after the request.
std::uint64_t frames_worked_after_a_stop(const std::function<void(std::stop_token)>& work) {
  std::stop_source stop;
  const std::uint64_t before = audio_work_frames();
  std::jthread worker([&] { work(stop.get_token()); });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (audio_work_frames() == before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  stop.request_stop();
  const std::uint64_t at_stop = audio_work_frames();
  worker.join();
  EXPECT_GT(at_stop, before) << "the work never started";
  return audio_work_frames() - at_stop;
}

TEST(AudioJobCancel, ALongTakeStopsWithinABlockWhileReadOrCleaned) {
  test::TempDir dir;
  constexpr std::int64_t kFrames = 15 * 60 * 48000;
  write_long_take(dir / "mic.wav", kFrames);
  Recording recording;
  recording.duration = 15 * 60;
  recording.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
  Project project;
  project.clips = {{0.0, 15 * 60, 1.0f}};
  project.audio.denoise = true;
  project.audio.normalize = false;

  // Reading the take: at most a block or two of 64 Ki frames more, where the whole take is 43 M frames.
  std::optional<AudioMixer> stopped;
  const std::uint64_t after_read_stop = frames_worked_after_a_stop(
      [&](std::stop_token stop) { stopped.emplace(dir.path(), recording, std::move(stop)); });
  EXPECT_LE(after_read_stop, 2u * 65536u);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->takes().mic);
  EXPECT_TRUE(stopped->overview().peaks.empty());

  // The noise suppressor: at most 100 ms of sound more, in 10 ms frames.
  AudioMixer mixer(dir.path(), recording);
  ASSERT_TRUE(mixer.takes().mic);
  ASSERT_EQ(mixer.takes().mic->size(), static_cast<std::size_t>(kFrames));
  std::shared_ptr<const std::vector<float>> mix;
  const std::uint64_t after_clean_stop =
      frames_worked_after_a_stop([&](std::stop_token stop) { mix = mixer.mix(project, std::move(stop)); });
  EXPECT_LE(after_clean_stop, 4800u);
  ASSERT_TRUE(mix);
  EXPECT_TRUE(mix->empty());  // a stopped mix gives no sound
}

TEST_F(AudioJobTest, MixMatchesTheMixOfTheEnhancedTakes) {
  AudioMixer mixer(dir.path(), recording);
  const auto mix = mixer.mix(project);
  const auto takes = load_recorded_audio(dir.path(), recording);
  const auto voice = enhance_voice(*takes.mic, project.audio.denoise, project.audio.normalize);
  const auto track = *read_track_stereo(dir.path(), project.extra_audio[0]);
  const MixTrack t{project.extra_audio[0], track};
  EXPECT_EQ(*mix, mix_project_audio(project, voice, *takes.system, {&t, 1}));
}

TEST_F(AudioJobTest, UnreadableTrackIsLeftOutAndTriedAgain) {
  std::filesystem::rename(dir / "audio_5.wav", dir / "later.wav");
  project.audio.mic_muted = true;
  project.audio.system_muted = true;
  AudioMixer mixer(dir.path(), recording);
  const auto silent = mixer.mix(project);
  for (float v : *silent) ASSERT_EQ(v, 0.0f);
  ASSERT_EQ(mixer.left_out().size(), 1u);
  EXPECT_EQ(mixer.left_out()[0].file, "audio_5.wav");
  std::filesystem::rename(dir / "later.wav", dir / "audio_5.wav");
  const auto heard = mixer.mix(project);
  EXPECT_EQ(mixer.track_reads(), 2u);
  EXPECT_TRUE(mixer.left_out().empty());
  EXPECT_GT(*std::max_element(heard->begin(), heard->end()), 0.1f);
}

TEST_F(AudioJobTest, BurstOfEditsGivesAtMostTwoMixes) {
  auto [request_tx, request_rx] = channel_unbounded<Project>();
  auto [result_tx, result_rx] = channel_unbounded<AudioMixResult>();
  std::vector<Project> requests;
  for (int i = 0; i < 10; ++i) {
    project.audio.mic_volume = 0.1f * static_cast<float>(i + 1);
    requests.push_back(project);
  }
  std::jthread job(player_audio_mix_thread, dir.path(), recording, std::move(request_rx),
                   std::move(result_tx));
  for (auto& r : requests) request_tx.send(r);
  request_tx.reset();  // the editor closes: the job ends after its work
  job.join();

  std::vector<AudioMixResult> results;
  while (auto r = result_rx.try_recv()) results.push_back(std::move(*r));
  ASSERT_GE(results.size(), 1u);
  ASSERT_LE(results.size(), 2u);
  ASSERT_TRUE(results.front().overview);
  EXPECT_EQ(results.front().overview->peaks.size(), 101u);
  if (results.size() == 2) {
    EXPECT_FALSE(results.back().overview);
  }
  // The last mix is the newest edit's.
  AudioMixer reference(dir.path(), recording);
  EXPECT_EQ(*results.back().mix, *reference.mix(requests.back()));
}

TEST_F(AudioJobTest, EndsWhenTheEditorStopsReceiving) {
  auto [request_tx, request_rx] = channel_unbounded<Project>();
  auto [result_tx, result_rx] = channel_bounded<AudioMixResult>(1);
  std::jthread job(player_audio_mix_thread, dir.path(), recording, std::move(request_rx),
                   std::move(result_tx));
  request_tx.send(project);
  const auto first = result_rx.recv();
  ASSERT_TRUE(first);
  result_rx.reset();
  request_tx.send(project);
  job.join();  // returns: the failed send ended the job although requests stay open
  SUCCEED();
}

}  // namespace
}  // namespace vorlami
