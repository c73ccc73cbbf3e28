#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "capture/session_folder.hpp"
#include "support/test_support.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

TEST(SessionFiles, TextsAreByteExact) {
  SessionMeta display;
  display.source_kind = SourceKind::Display;
  display.source_name = "screen";
  display.t0_100ns = 123456789;
  display.t0_unix = 1700000000.25;
  display.created = 1700000000;

  SessionMeta area = display;
  area.source_kind = SourceKind::Area;
  area.source_name = "Zone";
  area.area = std::array<std::int32_t, 6>{1920, 1080, -10, 50, 801, 601};
  area.pauses = {{-1.0, 3.0}, {10.5, 12.0}};
  area.paused_since = 20.0;
  area.ended_100ns = -5;
  area.t0_unix = std::numeric_limits<double>::quiet_NaN();

  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {session_meta_to_json(display),
       "{\n  \"source_kind\": \"Display\",\n  \"source_name\": \"screen\",\n  \"title_bar\": 0,\n"
       "  \"t0_100ns\": 123456789,\n  \"t0_unix\": 1700000000.25,\n  \"area\": null,\n  \"pauses\": [],\n"
       "  \"paused_since\": null,\n  \"ended_100ns\": null,\n  \"created\": 1700000000\n}"},
      {session_meta_to_json(area),
       "{\n  \"source_kind\": \"Area\",\n  \"source_name\": \"Zone\",\n  \"title_bar\": 0,\n"
       "  \"t0_100ns\": 123456789,\n  \"t0_unix\": null,\n  \"area\": [\n    1920,\n    1080,\n    -10,\n"
       "    50,\n    801,\n    601\n  ],\n  \"pauses\": [\n    [\n      -1.0,\n      3.0\n    ],\n    [\n"
       "      10.5,\n      12.0\n    ]\n  ],\n  \"paused_since\": 20.0,\n  \"ended_100ns\": -5,\n"
       "  \"created\": 1700000000\n}"},
      {track_start_to_json({}), "{\n  \"first_100ns\": null,\n  \"start_unix\": null\n}"},
      {track_start_to_json({-42, 1000.25}), "{\n  \"first_100ns\": -42,\n  \"start_unix\": 1000.25\n}"},
      {segments_to_json({}), "[]"},
      {segments_to_json({{"screen_0000.mp4", 7, {1920, 1080}}}),
       "[\n  {\n    \"file\": \"screen_0000.mp4\",\n    \"start_100ns\": 7,\n    \"size\": [\n      1920,\n"
       "      1080\n    ]\n  }\n]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SessionFiles, RecordsReadBack) {
  SessionMeta meta;
  meta.source_kind = SourceKind::Window;
  meta.source_name = "Éditeur \"x\"";
  meta.title_bar = 28;
  meta.t0_100ns = -3;
  meta.t0_unix = 0.1;
  meta.area = std::array<std::int32_t, 6>{1, 2, 3, 4, 5, 6};
  meta.pauses = {{-1.0, 0.30000000000000004}};
  meta.paused_since = 1e-7;
  meta.ended_100ns = std::numeric_limits<std::int64_t>::max();
  meta.created = 9;
  EXPECT_EQ(session_meta_from_json(session_meta_to_json(meta)).value(), meta);

  const TrackStart track{std::numeric_limits<std::int64_t>::min(), 2.5};
  EXPECT_EQ(track_start_from_json(track_start_to_json(track)).value(), track);
  EXPECT_EQ(track_start_from_json("{}").value(), TrackStart{});

  const std::vector<SegmentInfo> segments{{"screen_0000.mp4", 1, {2, 4}}, {"screen_0001.mp4", 99, {8, 6}}};
  EXPECT_EQ(segments_from_json(segments_to_json(segments)).value(), segments);
}

TEST(SessionFiles, ReadersAreStrict) {
  const std::string base =
      R"({"source_kind":"Display","source_name":"a","title_bar":0,"t0_100ns":1,"t0_unix":2,"pauses":[])";
  // Written by another build with an extra member, without the optional ones: reads.
  auto extra = session_meta_from_json(base + R"(,"created":3,"new_member":[1]})");
  ASSERT_TRUE(extra.has_value()) << extra.error().full();
  EXPECT_EQ(extra->created, 3u);
  EXPECT_FALSE(extra->area || extra->paused_since || extra->ended_100ns);

  auto no_created = session_meta_from_json(base + "}");
  ASSERT_FALSE(no_created);
  EXPECT_NE(no_created.error().full().find("created"), std::string::npos);

  auto twice = session_meta_from_json(base + R"(,"created":3,"created":4})");
  ASSERT_FALSE(twice);
  EXPECT_FALSE(session_meta_from_json(base + R"(,"created":"3"})"));
  for (auto [text, name] : {std::pair{"3", "struct SessionMeta"}, std::pair{"[]", "struct TrackStart"},
                            std::pair{"[3]", "struct SegmentInfo"}}) {
    std::string message;
    if (std::string_view(name) == "struct SessionMeta") message = session_meta_from_json(text).error().full();
    if (std::string_view(name) == "struct TrackStart") message = track_start_from_json(text).error().full();
    if (std::string_view(name) == "struct SegmentInfo") message = segments_from_json(text).error().full();
    EXPECT_NE(message.find(name), std::string::npos) << message;
  }

  EXPECT_FALSE(track_start_from_json(R"({"first_100ns":1.5})"));
  auto segment = segments_from_json(R"([{"file":"screen_0000.mp4","start_100ns":1}])");
  ASSERT_FALSE(segment);
  EXPECT_NE(segment.error().full().find("size"), std::string::npos);
  EXPECT_FALSE(segments_from_json(R"([{"file":"a","start_100ns":1,"size":[1]}])"));
}

TEST(SessionFiles, WritersReplaceWholeFiles) {
  test::TempDir dir;
  SessionMeta meta;
  meta.source_name = "one";
  write_session_meta_json(dir / "session.json", meta);
  meta.source_name = "two";
  write_session_meta_json(dir / "session.json", meta);
  EXPECT_EQ(test::read_text(dir / "session.json"), session_meta_to_json(meta));
  write_track_start_json(dir / "mic.json", {5, std::nullopt});
  EXPECT_EQ(test::read_text(dir / "mic.json"), track_start_to_json({5, std::nullopt}));
  write_segments_json(dir.path(), {{"screen_0000.mp4", 1, {2, 2}}});
  EXPECT_EQ(test::read_text(dir / "segments.json"), segments_to_json({{"screen_0000.mp4", 1, {2, 2}}}));
  // Only the records are left: no temporary sibling.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3u);

  // A folder that cannot be written into keeps the old record and reports nothing.
  write_session_meta_json(dir / "missing" / "session.json", meta);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(SessionFolder, NamesUseSecondsAndFourDigitsOfThePid) {
  EXPECT_EQ(session_folder_name(1700000000, 31337), "1700000000-1337");
  EXPECT_EQ(session_folder_name(1700000000, 7), "1700000000-0007");
  EXPECT_EQ(session_folder_name(0, 123456), "0-3456");
  EXPECT_EQ(session_folder_name(5, 5), "5-0005");
}

TEST(SessionFolder, TwoRecordingsInTheSameSecondGetTheirOwnFolders) {
  test::TempDir dir;
  const fs::path projects = dir / "nested" / "projects";
  auto first = create_session_folder(projects, 1700000000, 42);
  ASSERT_TRUE(first.has_value()) << first.error().full();
  auto second = create_session_folder(projects, 1700000000, 42);
  ASSERT_TRUE(second.has_value()) << second.error().full();
  EXPECT_EQ(first->path, projects / "1700000000-0042");
  EXPECT_EQ(second->path, projects / "1700000000-0042-2");

  // Deleting the first (a cancelled countdown) leaves the second recording's files alone.
  test::write_text(second->path / "session.json", "{}");
  fs::remove_all(first->path);
  EXPECT_TRUE(fs::exists(second->path / "session.json"));

  // Each is locked by its recording from the start.
  EXPECT_TRUE(session_folder_locked(second->path));
  auto busy = try_lock_session_folder(second->path);
  ASSERT_TRUE(busy.has_value());
  EXPECT_FALSE(busy->has_value());
  second->lock = FileLock();
  EXPECT_FALSE(session_folder_locked(second->path));
}

TEST(SessionFolder, CreationErrorsCarryTheSystemText) {
  test::TempDir dir;
  test::write_text(dir / "file", "x");
  auto made = create_session_folder(dir / "file" / "projects", 1, 1);
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().message().empty());
}

TEST(SessionFolder, TheScreenEncoderKeepsTheLockAfterItsParentDies) {
  test::TempDir dir;
  auto folder = create_session_folder(dir.path(), 1, 1);
  ASSERT_TRUE(folder.has_value());
  Command sleeper("sleep");
  sleeper.arg("30");
  sleeper.inherit_fds.push_back(folder->lock.fd());
  auto child = spawn(sleeper);
  ASSERT_TRUE(child.has_value());
  folder->lock = FileLock();  // the recording process is gone
  EXPECT_TRUE(session_folder_locked(folder->path));
  ASSERT_TRUE(child->kill().has_value());
  ASSERT_TRUE(child->wait().has_value());
  EXPECT_FALSE(session_folder_locked(folder->path));
}

}  // namespace
}  // namespace vorlami
