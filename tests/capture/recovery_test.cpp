#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>

#include "capture/recovery.hpp"
#include "capture_fixtures.hpp"
#include "media/ffmpeg.hpp"
#include "project/folders.hpp"
#include "project/project_folder.hpp"
#include "support/test_support.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::at_seconds;

SessionMeta interrupted_meta() {
  SessionMeta meta;
  meta.source_kind = SourceKind::Area;
  meta.source_name = "Zone";
  meta.t0_100ns = test::fixture_t0;
  meta.t0_unix = 1700000000.0;
  meta.created = 1700000000;
  meta.area = std::array<std::int32_t, 6>{320, 240, 10, 10, 101, 61};
  meta.pauses = {{-1.0, 0.2}};
  return meta;
}

TEST(Recovery, ACrashedRecordingBecomesAProject) {
  test::TempDir projects;
  const fs::path folder = projects / "1700000000-0002";
  fs::create_directories(folder);
  SessionMeta meta = interrupted_meta();
  meta.paused_since = 1.5;  // the program died while paused
  write_session_meta_json(folder / "session.json", meta);
  // The encoder was cut in the middle of writing its file.
  test::make_screen_segment(folder / "screen_0000.mp4", 3.0);
  fs::resize_file(folder / "screen_0000.mp4", fs::file_size(folder / "screen_0000.mp4") * 6 / 10);
  write_segments_json(folder, {{"screen_0000.mp4", at_seconds(0.1), {320, 240}}});
  test::make_wav(folder / "mic.wav", 48000 * 2);
  write_track_start_json(folder / "mic.json", {at_seconds(0.05), std::nullopt});
  // The last journal line was torn inside the label's first character.
  test::write_text(folder / "events.jsonl",
                   "{\"e\":\"c\",\"t\":0.5,\"x\":0.5,\"y\":0.5,\"k\":\"Arrow\",\"v\":true}\n"
                   "{\"e\":\"k\",\"t\":0.6,\"x\":0.5,\"y\":0.5,\"r\":false}\n"
                   "{\"e\":\"s\",\"t\":0.7,\"l\":\"\xE2\x87");

  const auto listed = list_unfinished_sessions(projects.path());
  ASSERT_EQ(listed, std::vector<fs::path>{folder});
  EXPECT_EQ(finish_pending_sessions(listed), (std::pair<std::size_t, std::size_t>{1, 1}));

  auto loaded = load_project_dir(folder);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  const Recording& r = loaded->recording;
  EXPECT_GE(r.duration, 2.0);  // at least to the end of the microphone
  ASSERT_EQ(r.pauses.size(), 2u);
  EXPECT_EQ(r.pauses.back(), (Pause{1.5, r.duration}));
  EXPECT_EQ(r.crop, (CropRect{10, 10, 100, 60}));
  EXPECT_TRUE(r.mic);
  EXPECT_EQ(loaded->events.clicks.size(), 1u);
  EXPECT_EQ(loaded->events.cursor.size(), 1u);
  EXPECT_TRUE(list_unfinished_sessions(projects.path()).empty());
}

TEST(Recovery, OnlyUnfinishedSessionsAreListed) {
  test::TempDir projects;
  fs::create_directories(projects / "finished");
  test::write_text(projects / "finished" / "recording.json", "{}");
  fs::create_directories(projects / "half");  // assembled, records not deleted yet
  test::write_text(projects / "half" / "recording.json", "{}");
  test::write_text(projects / "half" / "session.json", "{}");
  fs::create_directories(projects / "other");
  test::write_text(projects / "file", "x");
  EXPECT_TRUE(list_unfinished_sessions(projects.path()).empty());
  EXPECT_TRUE(list_unfinished_sessions(projects / "missing").empty());
}

// Dropped: a session that never captured a frame, and one whose frames all lie inside the countdown.
TEST(Recovery, CountsSuccessesAndDropsEmptySessions) {
  test::TempDir projects;
  const fs::path good = projects / "1-0001";
  const fs::path empty = projects / "1-0002";
  const fs::path countdown = projects / "1-0003";
  for (const auto& f : {good, empty, countdown}) {
    fs::create_directories(f);
    SessionMeta meta = interrupted_meta();
    meta.ended_100ns = at_seconds(1.0);
    if (f == countdown) {
      meta.pauses = {{-1.0, 3.0}};
      meta.ended_100ns = at_seconds(5.0);
    }
    write_session_meta_json(f / "session.json", meta);
  }
  test::make_screen_segment(good / "screen.mp4", 1.0);
  test::make_screen_segment(countdown / "screen.mp4", 1.0);
  EXPECT_EQ(finish_pending_sessions({good, empty, countdown}), (std::pair<std::size_t, std::size_t>{1, 3}));
  EXPECT_TRUE(fs::exists(good / "recording.json"));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_FALSE(fs::exists(countdown));
}

TEST(Recovery, ASessionKilledBeforeItsFirstScreenFileKeepsItsSound) {
  struct Case {
    const char* what;
    std::vector<std::string> takes;  // "mic", "system"
  };
  const Case cases[] = {
      {"microphone", {"mic"}},
      {"computer sound", {"system"}},
      {"both", {"mic", "system"}},
  };
  for (const auto& c : cases) {
    test::TempDir projects;
    const fs::path folder = projects / "1700000000-0004";
    fs::create_directories(folder);
    write_session_meta_json(folder / "session.json", interrupted_meta());
    // The screen encoder never wrote its file; the list may name it or not exist at all.
    if (c.takes.size() == 1) write_segments_json(folder, {{"screen_0000.mp4", at_seconds(0.1), {320, 240}}});
    for (const auto& take : c.takes) {
      test::make_wav(folder / (take + ".wav"), 48000 * 3);
      write_track_start_json(folder / (take + ".json"), {at_seconds(0.2), std::nullopt});
    }

    EXPECT_EQ(finish_pending_sessions(list_unfinished_sessions(projects.path())),
              (std::pair<std::size_t, std::size_t>{1, 1}))
        << c.what;
    ASSERT_TRUE(fs::exists(folder)) << c.what;
    auto loaded = load_project_dir(folder);
    ASSERT_TRUE(loaded.has_value()) << c.what << ": " << loaded.error().full();
    const Recording& r = loaded->recording;
    EXPECT_NEAR(r.duration, 3.2, 1e-6) << c.what;  // to the end of the sound
    for (const auto& take : c.takes) {
      const auto& track = take == "mic" ? r.mic : r.system;
      ASSERT_TRUE(track) << c.what << " " << take;
      EXPECT_NEAR(track->offset, 0.2, 1e-6) << c.what;
      EXPECT_TRUE(fs::exists(folder / (take + ".wav"))) << c.what;
    }
    EXPECT_TRUE(list_unfinished_sessions(projects.path()).empty()) << c.what;
    // A black picture under the sound, so the project plays and exports like any other.
    const auto screen_length = probe_duration(folder / "screen.mp4");
    ASSERT_TRUE(screen_length) << c.what;
    EXPECT_NEAR(*screen_length, 3.2, 0.1) << c.what;  // to the end of the sound
  }
}

TEST(Recovery, ASessionStillBeingWrittenIsLeftAlone) {
  test::UiLanguage lang(true);
  test::TempDir projects;
  auto live = create_session_folder(projects.path(), 1700000000, 3);
  ASSERT_TRUE(live.has_value());
  write_session_meta_json(live->path / "session.json", interrupted_meta());  // no frame yet

  EXPECT_TRUE(list_unfinished_sessions(projects.path()).empty());
  auto refused = recover_session(live->path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "This recording is still being written.");
  EXPECT_EQ(finish_pending_sessions({live->path}), (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_TRUE(fs::exists(live->path / "session.json"));

  // The recording process died, but its screen encoder still holds the inherited lock.
  Command encoder("sleep");
  encoder.arg("30");
  encoder.inherit_fds.push_back(live->lock.fd());
  auto child = spawn(encoder);
  ASSERT_TRUE(child.has_value());
  live->lock = FileLock();
  EXPECT_TRUE(list_unfinished_sessions(projects.path()).empty());
  EXPECT_FALSE(recover_session(live->path));
  EXPECT_TRUE(fs::exists(live->path / "session.json"));

  // Once the encoder has finished, the folder is recovered (here: it never captured a frame).
  ASSERT_TRUE(child->kill().has_value());
  ASSERT_TRUE(child->wait().has_value());
  EXPECT_EQ(list_unfinished_sessions(projects.path()), std::vector<fs::path>{live->path});
  EXPECT_FALSE(recover_session(live->path));
  EXPECT_FALSE(fs::exists(live->path));
}

TEST(Recovery, ASessionLockedByItsEncoderIsWaitedFor) {
  test::TempDir projects;
  auto finishing = create_session_folder(projects.path(), 1700000000, 3);
  auto recording = create_session_folder(projects.path(), 1700000001, 4);
  ASSERT_TRUE(finishing.has_value());
  ASSERT_TRUE(recording.has_value());
  write_session_meta_json(finishing->path / "session.json", interrupted_meta());
  write_session_meta_json(recording->path / "session.json", interrupted_meta());
  auto listed = list_locked_sessions(projects.path());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<fs::path>{finishing->path, recording->path}));

  // The first one's encoder outlives its recorder for a moment; the second one is still being recorded.
  Command encoder("sleep");
  encoder.arg("0.3");
  encoder.inherit_fds.push_back(finishing->lock.fd());
  auto child = spawn(encoder);
  ASSERT_TRUE(child.has_value());
  finishing->lock = FileLock();
  EXPECT_EQ(wait_for_unlocked_sessions({finishing->path, recording->path}, {}, std::chrono::seconds(2)),
            std::vector<fs::path>{finishing->path});
  ASSERT_TRUE(child->wait().has_value());

  // Quitting ends the wait.
  std::stop_source quit;
  quit.request_stop();
  EXPECT_TRUE(wait_for_unlocked_sessions({recording->path}, quit.get_token(), std::chrono::hours(1)).empty());
}

TEST(Recovery, UsesTheProjectsFolder) {
  test::TempDir projects;
  set_folder_overrides(projects.path(), std::nullopt);
  fs::create_directories(projects / "1-0001");
  write_session_meta_json(projects / "1-0001" / "session.json", interrupted_meta());
  EXPECT_EQ(list_unfinished_sessions(), std::vector<fs::path>{projects / "1-0001"});
  set_folder_overrides(std::nullopt, std::nullopt);
}

}  // namespace
}  // namespace vorlami
