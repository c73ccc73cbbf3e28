#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <vector>

#include "audio/audio.hpp"
#include "audio_fixtures.hpp"
#include "i18n/language.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

// A one-second video with a 440 Hz tone, made by ffmpeg.
std::filesystem::path make_video(const std::filesystem::path& path) {
  const int rc = test::run_shell(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x90:rate=10 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100 -t 1 -c:v libx264 -preset ultrafast -c:a aac -shortest '" +
      path.string() + "'");
  EXPECT_EQ(rc, 0);
  return path;
}

template <class T>
std::optional<T> only_message(Receiver<T>& rx) {
  auto m = rx.recv();
  EXPECT_FALSE(rx.try_recv());  // exactly one message
  return m;
}

TEST(ImportAudioTrack, ConvertsAVideoIntoTheProjectFolder) {
  test::TempDir dir;
  const auto source = make_video(dir / "my talk.take.mp4");
  std::filesystem::create_directories(dir / "project");
  const auto clip = import_audio_track(source, dir / "project", 7);
  ASSERT_TRUE(clip) << clip.error().full();
  EXPECT_EQ(clip->id, 7u);
  EXPECT_EQ(clip->name, "my talk.take");
  EXPECT_EQ(clip->file, "audio_7.wav");
  EXPECT_EQ(clip->offset, 0.0);
  EXPECT_NEAR(clip->duration, 1.0, 0.05);
  EXPECT_FLOAT_EQ(clip->volume, 0.35f);
  EXPECT_FALSE(clip->muted || clip->sync || clip->replaced_mic);

  const auto info = read_wav_info(dir / "project" / "audio_7.wav");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->channels, 2);
  EXPECT_EQ(info->rate, 48000u);
  const auto samples = read_track_stereo(dir / "project", *clip);
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 2 * info->frames);
}

TEST(ImportAudioTrack, FileWithoutSoundFailsWithTheConvertersMessage) {
  test::TempDir dir;
  test::write_text(dir / "notes.txt", "no sound here");
  test::UiLanguage language(true);  // put back after the test
  const auto clip = import_audio_track(dir / "notes.txt", dir.path(), 3);
  ASSERT_FALSE(clip);
  EXPECT_TRUE(clip.error().message().starts_with("Unreadable audio file: ")) << clip.error().message();
}

TEST(AudioClipName, StemOrAudio) {
  EXPECT_EQ(audio_clip_name("/home/u/Music/song.final.mp3"), "song.final");
  EXPECT_EQ(audio_clip_name("/home/u/Music/noext"), "noext");
  EXPECT_EQ(audio_clip_name("/home/u/Music/song.mp3/"), "song");
  EXPECT_EQ(audio_clip_name("/home/u/.hidden"), ".hidden");
  EXPECT_EQ(audio_clip_name("/"), "Audio");
  EXPECT_EQ(audio_clip_name(".."), "Audio");
  EXPECT_EQ(audio_clip_name(""), "Audio");
  EXPECT_EQ(audio_clip_name("/tmp/caf\xc3\xa9\xff.wav"),
            "caf\xc3\xa9\xef\xbf\xbd");  // invalid bytes replaced
}

TEST(ReadTrackStereo, MonoIsDuplicatedOthersAsRead) {
  test::TempDir dir;
  test::write_wav(dir / "mono.wav", {0.1f, 0.2f}, 1, SF_FORMAT_FLOAT);
  test::write_wav(dir / "three.wav", {0.1f, 0.2f, 0.3f}, 3, SF_FORMAT_FLOAT);
  AudioClip clip;
  clip.file = "mono.wav";
  EXPECT_EQ(read_track_stereo(dir.path(), clip), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));
  clip.file = "three.wav";
  EXPECT_EQ(read_track_stereo(dir.path(), clip), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  clip.file = "absent.wav";
  EXPECT_FALSE(read_track_stereo(dir.path(), clip));
  clip.file = "../" + dir.path().filename().string() + "/mono.wav";
  EXPECT_FALSE(read_track_stereo(dir.path(), clip));
  std::filesystem::create_symlink("mono.wav", dir / "audio_3.wav");
  clip.file = "audio_3.wav";
  EXPECT_FALSE(read_track_stereo(dir.path(), clip));
}

TEST(ReadAddedTrackJob, SendsTheClipWithItsPeaks) {
  test::TempDir dir;
  const auto source = make_video(dir / "clip.mp4");
  auto [tx, rx] = channel_unbounded<ImportMessage>();
  read_added_track_thread(source, dir.path(), 12, std::move(tx));
  const auto message = only_message(rx);
  ASSERT_TRUE(message && message->has_value());
  const ImportedTrack& track = **message;
  EXPECT_EQ(track.clip.file, "audio_12.wav");
  EXPECT_EQ(track.clip.name, "clip");
  EXPECT_NEAR(static_cast<double>(track.peaks.size()), 50.0, 2.0);  // 50 per second
  const float loudest = *std::max_element(track.peaks.begin(), track.peaks.end());
  EXPECT_GT(loudest, 0.05f);  // the tone is heard (ffmpeg spreads it over both channels at a lower level)
  EXPECT_LT(loudest, 0.2f);
}

TEST(ReadAddedTrackJob, SendsTheErrorMessage) {
  test::TempDir dir;
  test::UiLanguage language(false);  // put back after the test
  auto [tx, rx] = channel_unbounded<ImportMessage>();
  read_added_track_thread(dir / "absent.mp3", dir.path(), 4, std::move(tx));
  const auto message = only_message(rx);
  ASSERT_TRUE(message && !message->has_value());
  EXPECT_TRUE(message->error().starts_with("Fichier audio illisible : ")) << message->error();
}

class SyncJobTest : public testing::Test {
 protected:
  void SetUp() override {
    mic = test::noise_bursts(5.0, 42);
    clip.id = 9;
    clip.file = "audio_9.wav";
  }
  SyncMessage run(std::stop_token stop = {}) {
    auto [tx, rx] = channel_unbounded<SyncMessage>();
    sync_added_track_thread(dir.path(), recording, clip, std::move(tx), std::move(stop));
    auto message = only_message(rx);
    EXPECT_TRUE(message);
    return message ? *message : SyncMessage(std::unexpected(std::string("no message")));
  }
  void write_track(double from, double to) {
    std::vector<float> part(mic.begin() + static_cast<std::ptrdiff_t>(from * 48000),
                            mic.begin() + static_cast<std::ptrdiff_t>(to * 48000));
    test::write_wav(dir / "audio_9.wav", test::to_stereo(part), 2, SF_FORMAT_FLOAT);
  }

  test::TempDir dir;
  std::vector<float> mic;
  Recording recording;
  AudioClip clip;
};

TEST_F(SyncJobTest, AlignsWithTheMicrophoneTake) {
  // The take starts 0.25 s into the recording; the track is the take from 1.5 s on, so recording time 1.75.
  test::write_wav(dir / "mic.wav", mic, 1, SF_FORMAT_FLOAT);
  recording.mic = AudioTrack{"mic.wav", 0.25, 1, 48000};
  write_track(1.5, 5.0);
  const auto found = run();
  ASSERT_TRUE(found) << found.error();
  EXPECT_NEAR(found->offset, 1.75, 1.0 / 48000);
  EXPECT_GT(found->confidence, 0.8f);
}

TEST_F(SyncJobTest, AStoppedJobAnswersCanceled) {
  test::UiLanguage language(true);  // put back after the test
  test::write_wav(dir / "mic.wav", mic, 1, SF_FORMAT_FLOAT);
  recording.mic = AudioTrack{"mic.wav", 0.25, 1, 48000};
  write_track(1.5, 5.0);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(run(stop.get_token()).error(), "Canceled.");
  // The search itself gives up too, whoever calls it.
  std::vector<float> track;
  for (float v : mic) track.insert(track.end(), {v, v});
  EXPECT_TRUE(find_audio_offset(mic, track));
  EXPECT_FALSE(find_audio_offset(mic, track, stop.get_token()));
}

TEST_F(SyncJobTest, FallsBackToTheComputerSound) {
  std::vector<float> system = test::to_stereo(mic);
  for (std::size_t i = 0; i < system.size(); i += 2)
    system[i + 1] = 0.0f;  // folded to mono: half of the left
  test::write_wav(dir / "system.wav", system, 2, SF_FORMAT_FLOAT);
  recording.system = AudioTrack{"system.wav", 0.0, 2, 48000};
  write_track(2.0, 5.0);
  const auto found = run();
  ASSERT_TRUE(found) << found.error();
  EXPECT_NEAR(found->offset, 2.0, 1.0 / 48000);
}

TEST_F(SyncJobTest, ErrorsInTheInterfaceLanguage) {
  test::UiLanguage language(true);  // put back after the test
  write_track(0.0, 2.0);
  EXPECT_EQ(run().error(), "There's no recorded audio to use as a reference.");
  set_ui_language(1);
  EXPECT_EQ(run().error(), "Aucun son enregistré pour servir de référence.");

  test::write_wav(dir / "mic.wav", mic, 1, SF_FORMAT_FLOAT);
  recording.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
  write_track(0.0, 0.9);
  EXPECT_EQ(run().error(), "Pistes trop courtes pour être alignées.");
  set_ui_language(2);
  EXPECT_EQ(run().error(), "The tracks are too short to be synced.");

  test::write_wav(dir / "mic.wav", std::vector<float>(mic.begin(), mic.begin() + 43200), 1, SF_FORMAT_FLOAT);
  write_track(0.0, 3.0);
  EXPECT_EQ(run().error(), "The tracks are too short to be synced.");  // a 0.9 s recording

  std::filesystem::remove(dir / "audio_9.wav");
  EXPECT_EQ(run().error(), "Couldn't read the track.");
  set_ui_language(1);
  EXPECT_EQ(run().error(), "Piste illisible.");
}

TEST(AddedTrackPeaksJob, SendsPeaksOrNothing) {
  test::TempDir dir;
  test::write_wav(dir / "audio_3.wav", std::vector<float>(96000 * 2, 0.5f), 2, SF_FORMAT_FLOAT);
  AudioClip clip;
  clip.id = 3;
  clip.file = "audio_3.wav";
  auto [tx, rx] = channel_unbounded<TrackPeaks>();
  added_track_peaks_thread(dir.path(), clip, std::move(tx));
  const auto message = only_message(rx);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 3u);
  EXPECT_EQ(message->peaks, std::vector<float>(100, 0.5f));

  std::filesystem::remove(dir / "audio_3.wav");
  auto [tx2, rx2] = channel_unbounded<TrackPeaks>();
  added_track_peaks_thread(dir.path(), clip, std::move(tx2));
  EXPECT_FALSE(rx2.recv());  // the job ended without a message
}

}  // namespace
}  // namespace vorlami
