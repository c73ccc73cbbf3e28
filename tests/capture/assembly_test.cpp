#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "capture/assembly.hpp"
#include "capture/recovery.hpp"
#include "capture_fixtures.hpp"
#include "capture_services.hpp"
#include "media/ffmpeg.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::at_seconds;

// A session folder as a recording leaves it, built piece by piece by each test.
struct Session {
  test::TempDir dir;
  fs::path folder = dir / "1700000000-0001";
  SessionMeta meta;

  Session() {
    fs::create_directories(folder);
    meta.source_kind = SourceKind::Display;
    meta.source_name = "  Écran principal  ";
    meta.t0_100ns = test::fixture_t0;
    meta.t0_unix = 1700000000.0;
    meta.created = 1700000000;
    meta.pauses = {{-1.0, 0.3}};
  }
  void write_meta() const { write_session_meta_json(folder / "session.json", meta); }
  void segment(double start, double seconds, const std::string& name = "screen_0000.mp4") const {
    test::make_screen_segment(folder / name, seconds);
    write_segments_json(folder, {{name, at_seconds(start), {320, 240}}});
  }
  void track(const std::string& wav, std::int64_t frames, std::optional<double> first) const {
    test::make_wav(folder / (wav + ".wav"), frames);
    TrackStart t;
    if (first) t.first_100ns = at_seconds(*first);
    write_track_start_json(folder / (wav + ".json"), t);
  }
  void journal(const std::string& text) const { test::write_text(folder / "events.jsonl", text); }
};

TEST(Assembly, ASessionBecomesAProjectThatOpens) {
  Session s;
  s.meta.ended_100ns = at_seconds(2.6);
  s.write_meta();
  s.segment(0.5, 2.0);
  s.track("mic", 72000, 0.25);
  s.track("system", 9600, 0.0);  // too short: left out, file kept
  s.journal(
      "{\"e\":\"c\",\"t\":0.9,\"x\":0.5,\"y\":0.5,\"k\":\"Arrow\",\"v\":true}\n"
      "{\"e\":\"c\",\"t\":0.1,\"x\":0.25,\"y\":0.75,\"k\":\"Arrow\",\"v\":true}\n"
      "{\"e\":\"k\",\"t\":1.0,\"x\":0.5,\"y\":0.5,\"r\":false}\n"
      "{\"e\":\"w\",\"t\":1.1}\n"
      "{\"e\":\"s\",\"t\":1.2,\"l\":\"Ctrl S\"}\n");

  auto done = assemble_session(s.folder);
  ASSERT_TRUE(done.has_value()) << done.error().full();
  EXPECT_EQ(*done, s.folder);

  for (const char* gone : {"screen_0000.mp4", "session.json", "segments.json", "mic.json", "system.json",
                           "events.jsonl", "segments.ffconcat", "screen.assemble.mp4", "session.lock"})
    EXPECT_FALSE(fs::exists(s.folder / gone)) << gone;
  for (const char* kept :
       {"screen.mp4", "mic.wav", "system.wav", "recording.json", "events.json", "project.json"})
    EXPECT_TRUE(fs::exists(s.folder / kept)) << kept;
  const auto joined = probe_duration(s.folder / "screen.mp4");
  ASSERT_TRUE(joined);
  EXPECT_NEAR(*joined, 2.0, 0.2);

  auto loaded = load_project_dir(s.folder);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  const Recording& r = loaded->recording;
  EXPECT_EQ(r.source_kind, SourceKind::Display);
  EXPECT_EQ(r.capture_w, 320u);
  EXPECT_EQ(r.capture_h, 240u);
  EXPECT_DOUBLE_EQ(r.screen_offset, 0.5);
  EXPECT_DOUBLE_EQ(r.duration, 2.6);
  ASSERT_TRUE(r.mic);
  EXPECT_EQ(*r.mic, (AudioTrack{"mic.wav", 0.25, 2, 48000}));
  EXPECT_FALSE(r.system);
  EXPECT_FALSE(r.camera);
  EXPECT_FALSE(r.crop);
  EXPECT_EQ(r.pauses, (std::vector<Pause>{{-1.0, 0.3}}));
  EXPECT_EQ(r.created, 1700000000u);

  const Events& e = loaded->events;
  ASSERT_EQ(e.cursor.size(), 2u);
  EXPECT_DOUBLE_EQ(e.cursor[0].t, 0.1);  // sorted by time
  EXPECT_EQ(e.clicks, (std::vector<Click>{{1.0, 0.5f, 0.5f, false}}));
  EXPECT_EQ(e.typing, (std::vector<double>{1.1}));
  EXPECT_EQ(e.keys, (std::vector<KeyPress>{{1.2, "Ctrl S"}}));
  EXPECT_EQ(loaded->project.name, "Écran principal");
  EXPECT_FALSE(loaded->project.effects.show_keys);  // off in the default settings
}

TEST(Assembly, ConcatListTexts) {
  EXPECT_EQ(concat_list_text({{"screen_0000.mp4", 10, {1, 1}}}),
            "ffconcat version 1.0\nfile 'screen_0000.mp4'\n");
  EXPECT_EQ(concat_list_text({{"screen_0000.mp4", 0, {1, 1}}, {"screen_0001.mp4", 123456789, {1, 1}}}),
            "ffconcat version 1.0\nfile 'screen_0000.mp4'\nduration 12.345679\nfile 'screen_0001.mp4'\n");
}

TEST(Assembly, SegmentNamesAreTheEncodersOwn) {
  for (const char* ok : {"screen_0000.mp4", "screen_0042.mp4", "screen_9999.mp4"})
    EXPECT_TRUE(is_segment_file_name(ok));
  for (const char* bad : {"../screen_0000.mp4", "/tmp/screen_0000.mp4", "screen_000.mp4", "screen_00000.mp4",
                          "screen_000a.mp4", "screen_0000.mp4'\nfile '/etc/passwd", "screen.mp4", ""})
    EXPECT_FALSE(is_segment_file_name(bad)) << bad;
}

TEST(Assembly, CropFromArea) {
  struct Case {
    std::array<std::int32_t, 6> area;
    std::uint32_t w, h;
    CropRect want;
  };
  const Case cases[] = {
      {{1920, 1080, 100, 50, 801, 601}, 2880, 1620, {150, 75, 1200, 900}},     // scaled, rounded down to even
      {{1920, 1080, 1900, 1000, 400, 300}, 1920, 1080, {1900, 1000, 20, 80}},  // clipped to the frame
      {{1920, 1080, 5000, 5000, 400, 300}, 1920, 1080, {1904, 1064, 16, 16}},  // starts inside the frame
      {{1920, 1080, 10, 20, 0, 0}, 1920, 1080, {10, 20, 16, 16}},              // zero-sized
      {{0, 0, -5, -5, 100, 100}, 8, 8, {0, 0, 16, 16}},                        // tiny frame, no display size
      // Damaged: a 1 x 1 display scales the huge numbers past any integer; they stop at the frame.
      {{1, 1, 2'000'000'000, 2'000'000'000, 2'000'000'000, 2'000'000'000}, 1920, 1080, {1904, 1064, 16, 16}},
      {{1, 1, 1, 1, 2'000'000'000, 2'000'000'000}, 1920, 1080, {1904, 1064, 16, 16}},
      {{1, 1, -2'000'000'000, 0, 2'000'000'000, 1}, 1920, 1080, {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) EXPECT_EQ(crop_from_area(c.area, c.w, c.h), c.want);
}

TEST(Assembly, CameraOffset) {
  SessionMeta meta;
  meta.t0_100ns = 1000;
  meta.t0_unix = 1000.0;
  EXPECT_EQ(camera_offset({1000 + 5'000'000, 1000.25}, meta), 0.25);  // the stream start wins
  EXPECT_EQ(camera_offset({std::nullopt, 1000.25}, meta), 0.25);
  EXPECT_EQ(camera_offset({1000 + 5'000'000, std::nullopt}, meta), 0.5);
  EXPECT_EQ(camera_offset({}, meta), std::nullopt);
  meta.t0_unix = 0.0;  // the session's Unix time is unknown: the first frame counts
  EXPECT_EQ(camera_offset({1000 + 5'000'000, 1000.25}, meta), 0.5);
  EXPECT_EQ(camera_offset({std::nullopt, 1000.25}, meta), std::nullopt);
}

TEST(Assembly, AudioTracksNeedTwelveThousandFramesAndKeepTheirSamplesWithoutAStart) {
  Session s;
  s.track("mic", 11999, 0.5);
  s.track("system", 12000, 0.5);
  EXPECT_FALSE(audio_track_from_session(s.folder, test::fixture_t0, "mic.wav", "mic.json"));
  EXPECT_EQ(audio_track_from_session(s.folder, test::fixture_t0, "system.wav", "system.json"),
            (AudioTrack{"system.wav", 0.5, 2, 48000}));
  EXPECT_DOUBLE_EQ(track_end_seconds(s.folder, test::fixture_t0, "mic.wav", "mic.json"),
                   0.5 + 11999.0 / 48000);
  EXPECT_EQ(track_end_seconds(s.folder, test::fixture_t0, "none.wav", "mic.json"), 0.5);
  EXPECT_EQ(track_end_seconds(s.folder, test::fixture_t0, "none.wav", "none.json"), 0.0);

  // A take whose start record is lost keeps its sound, from the session's start.
  const std::function<void()> lose_start[] = {
      [&] { s.track("system", 12000, std::nullopt); },                 // no first sample time
      [&] { test::write_text(s.folder / "system.json", "{broken"); },  // torn
      [&] { fs::remove(s.folder / "system.json"); },                   // never written
  };
  for (const auto& lose : lose_start) {
    lose();
    EXPECT_EQ(audio_track_from_session(s.folder, test::fixture_t0, "system.wav", "system.json"),
              (AudioTrack{"system.wav", 0.0, 2, 48000}));
    EXPECT_DOUBLE_EQ(track_end_seconds(s.folder, test::fixture_t0, "system.wav", "system.json"),
                     12000.0 / 48000);
  }
}

TEST(Assembly, JournalLinesAreSkippedOneByOne) {
  const std::string torn = "{\"e\":\"s\",\"t\":3.0,\"l\":\"\xE2\x8C";  // cut inside a character
  const Events e = events_from_journal(
      "{\"e\":\"c\",\"t\":0.5,\"x\":0.1,\"y\":0.2,\"k\":\"IBeam\",\"v\":false}\r\n"
      "{\"e\":\"x\",\"t\":1}\n"
      "{\"e\":\"w\"}\n"
      "\n"
      "{\"e\":\"w\",\"t\":2,\"extra\":true}\n"
      "{\"e\":\"s\",\"t\":2.5,\"l\":\"Ctrl ⇧ K\"}\n" +
      torn + "\n{\"e\":\"k\",\"t\":4,\"x\":1,\"y\":0,\"r\":true}");
  EXPECT_EQ(e.cursor, (std::vector<CursorSample>{{0.5, 0.1f, 0.2f, CursorKind::IBeam, false}}));
  EXPECT_EQ(e.typing, (std::vector<double>{2.0}));
  EXPECT_EQ(e.keys, (std::vector<KeyPress>{{2.5, "Ctrl ⇧ K"}}));
  EXPECT_EQ(e.clicks, (std::vector<Click>{{4.0, 1.0f, 0.0f, true}}));
}

TEST(Assembly, DurationOfAnInterruptedSession) {
  struct Case {
    const char* name;
    std::optional<double> ended;
    std::string journal;
    double want;
  };
  const Case cases[] = {
      {"the microphone ends last", std::nullopt,
       "{\"e\":\"c\",\"t\":4.0,\"x\":0,\"y\":0,\"k\":\"Arrow\",\"v\":true}\n", 4.5},
      {"the last cursor sample", std::nullopt,
       "{\"e\":\"c\",\"t\":6.0,\"x\":0,\"y\":0,\"k\":\"Arrow\",\"v\":true}\n", 6.0},
      {"a stop time wins", 1.25, "", 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.meta.ended_100ns = c.ended ? std::optional(at_seconds(*c.ended)) : std::nullopt;
    s.meta.paused_since = 2.0;
    s.write_meta();
    // An earlier run joined the video already: 3 s of screen from 1 s, 4 s of microphone from 0.5 s.
    test::make_screen_segment(s.folder / "screen.mp4", 3.0);
    write_segments_json(s.folder, {{"screen_0000.mp4", at_seconds(1.0), {320, 240}}});
    s.track("mic", 4 * 48000, 0.5);
    s.journal(c.journal);
    auto done = assemble_session(s.folder);
    ASSERT_TRUE(done.has_value()) << done.error().full();
    auto loaded = load_project_dir(s.folder);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_NEAR(loaded->recording.duration, c.want, 0.02);
    EXPECT_DOUBLE_EQ(loaded->recording.screen_offset, 1.0);
    ASSERT_EQ(loaded->recording.pauses.size(), 2u);
    EXPECT_EQ(loaded->recording.pauses.back()[0], 2.0);
    EXPECT_EQ(loaded->recording.pauses.back()[1], loaded->recording.duration);
  }
}

// A killed recorder leaves its header behind the sound (it is brought up to date about once a second) and may
// be cut inside a frame: every whole frame in the file is kept.
TEST(Assembly, AKilledTakeKeepsTheSoundPastItsHeader) {
  Session s;
  s.write_meta();
  test::make_screen_segment(s.folder / "screen.mp4", 3.0);
  write_segments_json(s.folder, {{"screen_0000.mp4", at_seconds(1.0), {320, 240}}});
  s.track("mic", 4 * 48000, 0.5);
  std::string bytes = test::read_text(s.folder / "mic.wav");
  const auto data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  ASSERT_LT(data, 512u);
  const std::uint32_t one_second = 48000 * 8;  // stereo 32-bit float
  for (int i = 0; i < 4; ++i)
    bytes[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>(one_second >> (8 * i));
  bytes += "abc";  // torn inside a frame
  test::write_text(s.folder / "mic.wav", bytes);
  auto stale = test::read_wav(s.folder / "mic.wav");
  ASSERT_TRUE(stale);
  ASSERT_EQ(stale->frames, 48000);  // what any reader takes from the header as it was

  auto done = assemble_session(s.folder);
  ASSERT_TRUE(done.has_value()) << done.error().full();
  auto wav = test::read_wav(s.folder / "mic.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->frames, 4 * 48000);
  auto loaded = load_project_dir(s.folder);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_NEAR(loaded->recording.duration, 4.5, 0.02);
}

TEST(Assembly, ASecondRunAfterThePiecesWereRemovedKeepsTheScreenOffset) {
  Session s;
  s.meta.ended_100ns = at_seconds(3.0);
  s.write_meta();
  s.segment(0.75, 1.0);
  const std::string meta_text = test::read_text(s.folder / "session.json");
  const std::string segments_text = test::read_text(s.folder / "segments.json");
  ASSERT_TRUE(assemble_session(s.folder).has_value());

  // The first run stopped after removing the pieces and before "recording.json" was written.
  fs::remove(s.folder / "recording.json");
  test::write_text(s.folder / "session.json", meta_text);
  test::write_text(s.folder / "segments.json", segments_text);
  test::TempDir bin;
  test::FakeFfmpeg fake(bin.path(), "exit 1");
  auto again = assemble_session(s.folder);
  ASSERT_TRUE(again.has_value()) << again.error().full();
  EXPECT_EQ(fake.calls(), 0);  // the video was not joined twice
  auto loaded = load_project_dir(s.folder);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_DOUBLE_EQ(loaded->recording.screen_offset, 0.75);
  EXPECT_EQ(loaded->recording.capture_w, 320u);
}

TEST(Assembly, ScreenVideoWithoutAUsableListIsJoinedNotDeleted) {
  for (const char* list : std::initializer_list<const char*>{"[]", "not json", nullptr}) {
    SCOPED_TRACE(list ? list : "no list");
    Session s;
    s.meta.ended_100ns = at_seconds(1.0);
    s.write_meta();
    test::make_screen_segment(s.folder / "screen_0000.mp4", 1.0);
    if (list) test::write_text(s.folder / "segments.json", list);
    auto done = assemble_session(s.folder);
    ASSERT_TRUE(done.has_value()) << done.error().full();
    EXPECT_TRUE(fs::exists(s.folder / "screen.mp4"));
    auto loaded = load_project_dir(s.folder);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->recording.screen_offset, 0.0);
    EXPECT_EQ(loaded->recording.capture_w, 320u);  // probed from the joined video
  }
}

TEST(Assembly, SegmentNamesFromTheListCannotReachOutsideTheFolder) {
  Session s;
  s.meta.ended_100ns = at_seconds(1.0);
  s.write_meta();
  test::make_screen_segment(s.folder / "screen_0000.mp4", 1.0);
  test::write_text(s.dir / "victim.mp4", "precious");
  const std::string hostile = "screen_0000.mp4'\\nfile '" + (s.dir / "victim.mp4").string();
  test::write_text(s.folder / "segments.json",
                   "[{\"file\":\"../victim.mp4\",\"start_100ns\":1,\"size\":[8,8]},"
                   "{\"file\":\"" +
                       (s.dir / "victim.mp4").string() +
                       "\",\"start_100ns\":2,\"size\":[8,8]},"
                       "{\"file\":\"" +
                       hostile + "\",\"start_100ns\":3,\"size\":[8,8]}]");
  auto done = assemble_session(s.folder);
  ASSERT_TRUE(done.has_value()) << done.error().full();
  EXPECT_EQ(test::read_text(s.dir / "victim.mp4"), "precious");
  auto joined = probe_duration(s.folder / "screen.mp4");
  ASSERT_TRUE(joined);
  EXPECT_NEAR(*joined, 1.0, 0.2);  // only the real segment went into the video
}

TEST(Assembly, NoFramesRemovesTheFolder) {
  for (bool english : {true, false}) {
    test::UiLanguage lang(english);
    Session s;
    s.write_meta();
    write_segments_json(s.folder, {{"screen_0000.mp4", at_seconds(0.1), {8, 8}}});  // listed, never written
    auto done = assemble_session(s.folder);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(),
              english ? "No frames were captured. Make sure the window isn't minimized."
                      : "Aucune image n'a été capturée. Vérifie que la fenêtre n'est pas réduite.");
    EXPECT_FALSE(fs::exists(s.folder));
  }
}

TEST(Assembly, WhatShowsOutsideThePauses) {
  struct Case {
    double start, end;
    std::vector<Pause> pauses;
    bool shows;
  };
  const Case cases[] = {
      {0.2, 1.2, {}, true},
      {0.2, 1.2, {{-1.0, 3.0}}, false},     // only the countdown
      {0.2, 3.0, {{-1.0, 3.0}}, false},     // up to the countdown's very end
      {0.2, 3.0005, {{-1.0, 3.0}}, false},  // a sliver past it: rounding
      {0.2, 3.1, {{-1.0, 3.0}}, true},
      {0.2, 5.0, {{3.5, 6.0}, {-1.0, 3.0}}, true},  // between two pauses, in any order
      {0.2, 5.0, {{3.0, 6.0}, {-1.0, 3.0}}, false},
      {0.2, 5.0, {{-1.0, 1.0}, {0.5, 6.0}}, false},  // overlapping pauses
      {0.0, 0.0, {}, false},                         // nothing shown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shows_outside_pauses(c.start, c.end, c.pauses), c.shows) << c.start << ".." << c.end;
  }
}

// A session whose screen video lies wholly inside its pauses (a window minimised during the countdown, then
// a crash) would open as a black video: without sound it is removed, with sound it is kept for its sound.
TEST(Assembly, PicturesOnlyInsideThePausesRemoveASessionWithoutSound) {
  test::UiLanguage lang(true);
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "without sound");
    Session s;
    s.meta.pauses = {{-1.0, 3.0}};
    s.meta.ended_100ns = at_seconds(7.0);
    s.write_meta();
    s.segment(0.2, 1.0);
    if (sound) s.track("mic", 48000 * 6, 0.5);
    auto done = assemble_session(s.folder);
    if (sound) {
      ASSERT_TRUE(done) << done.error().full();
      EXPECT_TRUE(load_project_dir(s.folder));
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "No frames were captured. Make sure the window isn't minimized.");
    EXPECT_FALSE(fs::exists(s.folder));
  }
}

TEST(Assembly, AFailedJoinKeepsTheSession) {
  test::UiLanguage lang(true);
  Session s;
  s.write_meta();
  s.segment(0.0, 1.0);
  {
    test::TempDir bin;
    test::FakeFfmpeg fake(bin.path(), "touch \"$(eval echo \\${$#})\"; exit 1");
    auto done = assemble_session(s.folder);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "Couldn't assemble the video.");
    EXPECT_EQ(fake.calls(), 1);
  }
  EXPECT_FALSE(fs::exists(s.folder / "screen.assemble.mp4"));
  EXPECT_TRUE(fs::exists(s.folder / "screen_0000.mp4"));
  EXPECT_TRUE(fs::exists(s.folder / "session.json"));

  {
    // ffmpeg cannot be started at all: the system's text, and the folder is tried again later.
    test::TempDir empty;
    const std::string old = std::getenv("PATH");
    ::setenv("PATH", empty.path().c_str(), 1);
    auto done = assemble_session(s.folder);
    ::setenv("PATH", old.c_str(), 1);
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().message().empty());
  }
  EXPECT_EQ(list_unfinished_sessions(s.dir.path()), std::vector<fs::path>{s.folder});
  EXPECT_TRUE(assemble_session(s.folder).has_value());
}

TEST(Assembly, UnreadableSessionRecordLeavesTheFolderAsItWas) {
  Session s;
  s.segment(0.0, 1.0);
  auto missing = assemble_session(s.folder);
  ASSERT_FALSE(missing);
  test::write_text(s.folder / "session.json", "{\"source_kind\":\"Display\"}");
  auto invalid = assemble_session(s.folder);
  ASSERT_FALSE(invalid);
  EXPECT_NE(invalid.error().full().find("source_name"), std::string::npos) << invalid.error().full();
  EXPECT_TRUE(fs::exists(s.folder / "screen_0000.mp4"));
  EXPECT_TRUE(fs::exists(s.folder / "segments.json"));
}

TEST(Assembly, RecordingDocumentIsReplacedNotRewrittenInPlace) {
  // A file written in place would change every name linked to it; a replaced one leaves the old inode alone,
  // so a crash mid-write can never leave a torn "recording.json" behind.
  Session s;
  s.meta.ended_100ns = at_seconds(1.0);
  s.write_meta();
  s.segment(0.0, 1.0);
  test::write_text(s.dir / "witness", "old");
  fs::create_hard_link(s.dir / "witness", s.folder / "recording.json");
  ASSERT_TRUE(assemble_session(s.folder).has_value());
  EXPECT_EQ(test::read_text(s.dir / "witness"), "old");
  EXPECT_TRUE(load_project_dir(s.folder).has_value());
}

TEST(Assembly, SettingsShapeTheNewProject) {
  Config config;
  config.show_keys = true;
  config.auto_zoom = false;
  config.zoom_level = 2.5f;
  config.denoise = false;
  ASSERT_TRUE(save_config(config));
  for (bool with_keys : {false, true}) {
    Session s;
    s.meta.ended_100ns = at_seconds(1.0);
    s.write_meta();
    s.segment(0.0, 1.0);
    s.journal(with_keys ? "{\"e\":\"s\",\"t\":0.5,\"l\":\"Ctrl C\"}\n" : "");
    ASSERT_TRUE(assemble_session(s.folder).has_value());
    auto loaded = load_project_dir(s.folder);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->project.effects.show_keys, with_keys);
    EXPECT_FALSE(loaded->project.zoom.auto_);
    EXPECT_EQ(loaded->project.zoom.default_level, 2.5f);
    EXPECT_FALSE(loaded->project.audio.denoise);
  }
}

}  // namespace
}  // namespace vorlami
