// Closing the editor while its import, alignment or preview proxy runs ffmpeg: the child is killed at once
// (not waited for), and nothing more is written into the project folder.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "audio/audio.hpp"
#include "editor_test_support.hpp"

namespace vorlami {
namespace {

using test::EditorFixture;
using namespace std::chrono_literals;

// An ffmpeg on PATH that, when its arguments contain `pattern`, notes its process id, writes a few bytes to
// its output (the last argument) when asked, and sleeps 30 s in its own process (exec, so the noted id is
// the sleeping one); any other call fails at once.
class SleepingFfmpeg {
 public:
  SleepingFfmpeg(const std::string& pattern, bool writes_output)
      : path_("PATH", bin_.path().string() + ":" + std::getenv("PATH")) {
    std::string script = "#!/bin/sh\ncase \"$*\" in *'" + pattern + "'*) ;; *) exit 1 ;; esac\n";
    script += "for last in \"$@\"; do :; done\n";
    if (writes_output) script += "printf partial > \"$last\"\n";
    script += "echo $$ >> '" + pids_file().string() + "'\nexec sleep 30\n";
    test::write_text(bin_ / "ffmpeg", script);
    std::filesystem::permissions(bin_ / "ffmpeg", std::filesystem::perms::owner_all);
  }

  // The process id of the first matching call, once it has started (none after 20 s).
  std::optional<pid_t> wait_for_start() const {
    for (int i = 0; i < 2000; ++i) {
      std::ifstream in(pids_file());
      long pid = 0;
      if (in >> pid && pid > 0) return static_cast<pid_t>(pid);
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Every matching call so far.
  std::vector<pid_t> started() const {
    std::vector<pid_t> pids;
    std::ifstream in(pids_file());
    for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
  }

 private:
  std::filesystem::path pids_file() const { return bin_ / "pids"; }
  test::TempDir bin_;
  test::ScopedEnv path_;
};

bool process_exists(pid_t pid) {
  // A child that ended but was not reaped still has its entry: only a reaped one is gone.
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Closes the editor while the stand-in runs and checks that it is gone long before its 30 s, that the
// closing worker ends, that the project gets only the close's save and that none of `left_out` exists.
void expect_close_kills(EditorFixture& f, const SleepingFfmpeg& ffmpeg,
                        const std::vector<std::string>& left_out) {
  const auto pid = ffmpeg.wait_for_start();
  ASSERT_TRUE(pid) << "the job never started ffmpeg";
  ASSERT_TRUE(process_exists(*pid));

  WorkerSet background("test");
  const auto closed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(close_editor(f.state, background));
  EXPECT_FALSE(f.state);
  while (process_exists(*pid) && std::chrono::steady_clock::now() - closed_at < 20s) {
    std::this_thread::sleep_for(10ms);
  }
  const auto gone_after = std::chrono::steady_clock::now() - closed_at;
  EXPECT_FALSE(process_exists(*pid));
  // The stand-in sleeps 30 s: anything near that means the close waited for it instead of killing it.
  EXPECT_LT(gone_after, 10s);
  background.stop_and_join();
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 20s);

  EXPECT_EQ(ffmpeg.started().size(), 1u);  // no second try after the kill
  EXPECT_EQ(f.saves.size(), 1u);           // the close's own save, nothing after it
  for (const auto& name : left_out) EXPECT_FALSE(std::filesystem::exists(f.dir / name)) << name;
}

TEST(EditorClosing, KillsTheAudioImportsConversion) {
  EditorFixture f;
  SleepingFfmpeg ffmpeg("/audio_", true);
  test::write_text(f.dir / "song.mp3", "not read by the stand-in");
  start_audio_import(*f.state, f.dir / "song.mp3");
  // The import took this id for its file.
  const std::string file = fmt::format("audio_{}.wav", f.project().next_id);
  expect_close_kills(f, ffmpeg, {file});
}

TEST(EditorClosing, KillsTheAlignmentsProbe) {
  // A microphone offset past the take makes the alignment probe the screen video's length first.
  Recording rec = test::plain_recording();
  rec.mic = AudioTrack{"mic.wav"};
  rec.mic->offset = 100;
  EditorFixture f(rec);
  ASSERT_TRUE(write_wav_pcm16_stereo(f.dir / "mic.wav", std::vector<float>(96000, 0.1f)));
  test::write_text(f.dir / "screen.mp4", "probed by the stand-in only");
  AudioClip track;
  track.id = 5;
  track.file = "audio_5.wav";
  f.project().extra_audio = {track};
  SleepingFfmpeg ffmpeg("screen.mp4", false);
  start_track_sync(*f.state, 5);
  expect_close_kills(f, ffmpeg, {});
}

TEST(EditorClosing, KillsThePreviewProxy) {
  // Longer than 20 s: the editor makes a proxy when it opens.
  SleepingFfmpeg ffmpeg("proxy.tmp.mp4", true);
  EditorFixture f(test::plain_recording(30), true, true, [](const std::filesystem::path& dir) {
    test::write_text(dir / "screen.mp4", "read by the stand-in only");
  });
  ASSERT_TRUE(f.state->proxy_job);
  expect_close_kills(f, ffmpeg, {"proxy.tmp.mp4", "proxy.mp4"});
}

}  // namespace
}  // namespace vorlami
