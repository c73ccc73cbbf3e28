#include "project/folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/json.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

std::string recording_json(std::uint64_t created, std::string_view source_name = "Écran",
                           double duration = 12.5) {
  return fmt::format(
      R"({{"source_kind":"Display","source_name":"{}","capture_w":1920,"capture_h":1080,"duration":{},)"
      R"("screen_offset":0.0,"pauses":[],"created":{}}})",
      source_name, duration, created);
}

// Each test gets its own home and configuration folder, no overrides, and a French interface; the
// environment, the overrides and the language are put back after it.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override { set_folder_overrides(std::nullopt, std::nullopt); }
  // Both start absent in every process.
  void TearDown() override { set_folder_overrides(std::nullopt, std::nullopt); }
  fs::path home() const { return root_ / "home"; }
  fs::path docs() const { return home() / "Documents" / "Vorlami"; }

  // A project folder with a recording (and optionally a project document) in `parent`.
  fs::path make_project(const fs::path& parent, const std::string& name, std::uint64_t created,
                        std::optional<std::string> project_json = std::nullopt) {
    fs::path dir = parent / name;
    fs::create_directories(dir);
    write_text(dir / "recording.json", recording_json(created));
    if (project_json) write_text(dir / "project.json", *project_json);
    return dir;
  }

  test::TempDir root_;
  test::ScopedEnv home_{"HOME", (root_ / "home").string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (root_ / "home" / ".config").string()};
  test::UiLanguage language_{false};
};

TEST_F(Folders, LocationsFollowXdgFolders) {
  EXPECT_EQ(app_config_dir(), home() / ".config" / "Vorlami");
  EXPECT_TRUE(fs::is_directory(app_config_dir()));
  EXPECT_EQ(app_documents_dir(), docs());
  EXPECT_TRUE(fs::is_directory(docs()));
  EXPECT_EQ(exports_dir(), docs() / "Exports");
  EXPECT_TRUE(fs::is_directory(docs() / "Exports"));
  EXPECT_EQ(projects_dir(), docs() / "Projets");
  EXPECT_TRUE(fs::is_directory(docs() / "Projets"));
}

TEST_F(Folders, DocumentsFolderFromUserDirs) {
  struct Case {
    std::string line;
    fs::path docs;
  };
  const std::vector<Case> cases = {
      {R"(XDG_DOCUMENTS_DIR="$HOME/Mes documents")", home() / "Mes documents"},
      {fmt::format(R"(  XDG_DOCUMENTS_DIR = "{}/abs\"olu")", root_.path().string()), root_ / "abs\"olu"},
      {R"(XDG_DOCUMENTS_DIR=Documents-sans-guillemets)", home() / "Documents"},
  };
  fs::create_directories(home() / ".config");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    write_text(home() / ".config" / "user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n" + c.line + "\n");
    EXPECT_EQ(app_documents_dir(), c.docs / "Vorlami");
  }
}

TEST_F(Folders, WithoutHomeTheDocumentsFolderIsInTheApplicationFolder) {
  test::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(app_documents_dir(), home() / ".config" / "Vorlami" / "Vorlami");
}

TEST_F(Folders, DefaultProjectsFolderName) {
  ui_english.store(true);
  EXPECT_EQ(default_projects_dir(), docs() / "Projects");
  EXPECT_FALSE(fs::exists(docs() / "Projects"));  // not created by default_projects_dir
  fs::create_directories(docs() / "Projets");
  EXPECT_EQ(default_projects_dir(), docs() / "Projets");  // an existing "Projets" stays in English
  fs::remove(docs() / "Projets");
  EXPECT_EQ(projects_dir(), docs() / "Projects");
  EXPECT_TRUE(fs::is_directory(docs() / "Projects"));

  // A new start that stored no projects folder: the default is found again.
  set_folder_overrides(std::nullopt, std::nullopt);
  ui_english.store(false);
  EXPECT_EQ(projects_dir(), docs() / "Projets");
  EXPECT_TRUE(fs::is_directory(docs() / "Projets"));
}

TEST_F(Folders, LegacyProjectsMoveOnceIntoTheNewFolder) {
  const fs::path legacy = app_config_dir() / "projects";
  make_project(legacy, "old-a", 1);
  write_text(legacy / "note.txt", "x");
  const fs::path dir = projects_dir();
  EXPECT_TRUE(fs::exists(dir / "old-a" / "recording.json"));
  EXPECT_EQ(read_text(dir / "note.txt"), "x");
  EXPECT_TRUE(fs::is_directory(legacy));
  EXPECT_TRUE(fs::is_empty(legacy));

  make_project(legacy, "old-b", 2);
  EXPECT_EQ(projects_dir(), dir);
  EXPECT_FALSE(fs::exists(dir / "old-b"));
  EXPECT_TRUE(fs::exists(legacy / "old-b"));
}

TEST_F(Folders, OverridesReplaceTheFolders) {
  const fs::path mine = root_ / "mes projets";
  set_folder_overrides(mine, std::nullopt);
  EXPECT_EQ(projects_dir(), mine);
  EXPECT_TRUE(fs::is_directory(mine));
  EXPECT_EQ(exports_dir(), docs() / "Exports");

  const fs::path out = root_ / "sorties";
  set_folder_overrides(std::nullopt, out);
  EXPECT_EQ(exports_dir(), out);
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_EQ(projects_dir(), docs() / "Projets");
}

TEST_F(Folders, RecentProjects) {
  const fs::path dir = projects_dir();
  make_project(dir, "old", 100, R"({"name":"Ancien","clips":[]})");  // damaged: required members missing
  Project demo;
  demo.name = "Démo";
  demo.clips = {{0.0, 4.0, 1.0f}, {10.0, 12.0, 2.0f}};
  std::string demo_json;
  serialize_project_pretty(demo_json, demo);
  make_project(dir, "new", 300, demo_json);
  make_project(dir, "mid", 200);
  fs::create_directories(dir / "recording-in-progress");  // no recording.json yet
  write_text(dir / "loose-file.txt", "not a project");
  fs::create_directories(dir / "broken");
  write_text(dir / "broken" / "recording.json", "{");

  const auto recents = list_recent_projects();
  ASSERT_EQ(recents.size(), 3u);
  EXPECT_EQ(recents[0].dir, dir / "new");
  EXPECT_EQ(recents[0].name, "Démo");
  EXPECT_DOUBLE_EQ(recents[0].duration, 5.0);  // 4 s + 2 s at double speed
  EXPECT_EQ(recents[0].created, 300u);
  EXPECT_EQ(recents[1].dir, dir / "mid");
  EXPECT_EQ(recents[1].name, "Écran");  // the recording's title
  EXPECT_DOUBLE_EQ(recents[1].duration, 12.5);
  EXPECT_EQ(recents[2].dir, dir / "old");
  EXPECT_EQ(recents[2].name, "Écran");
}

// A damaged clip end of 1e7 s on a 12.5 s recording showed 166666:40 on its card, 20,000 clips of a second
// 333:20, while the editor opens either at the recording's length: the card's length is bounded the same
// way, by the folder's media when the caller measures them, else by the recording document.
TEST_F(Folders, RecentProjectLengthIsBoundedAsTheEditorBoundsTheProject) {
  const fs::path dir = projects_dir();
  auto project_with = [](std::vector<Clip> clips) {
    Project p;
    p.name = "Abîmé";
    p.clips = std::move(clips);
    std::string text;
    serialize_project_pretty(text, p);
    return text;
  };
  make_project(dir, "far", 300, project_with({{0.0, 1e7, 1.0f}}));
  std::vector<Clip> many;
  for (int i = 0; i < 20'000; ++i) many.push_back({double(i), double(i + 1), 1.0f});
  make_project(dir, "many", 200, project_with(std::move(many)));
  make_project(dir, "sound", 100, project_with({{0.0, 4.0, 1.0f}, {5.0, 6.0, 2.0f}}));  // undamaged
  // A recording document whose own length is damaged, without a project.
  fs::create_directories(dir / "long");
  write_text(dir / "long" / "recording.json", recording_json(50, "Écran", 1e7));

  auto durations = [](const std::vector<RecentProject>& recents) {
    std::vector<double> out;
    for (const auto& r : recents) out.push_back(r.duration);
    return out;
  };
  EXPECT_EQ(durations(list_recent_projects()), (std::vector<double>{13.5, 13.5, 4.5, kMaxSourceSeconds}));
  std::vector<fs::path> asked;
  const auto measured = list_recent_projects([&](const fs::path& folder, const Recording&) {
    asked.push_back(folder.filename());
    return 7.0;
  });
  EXPECT_EQ(durations(measured), (std::vector<double>{7.0, 7.0, 4.5, 7.0}));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<fs::path>{"far", "long", "many", "sound"}));
}

TEST_F(Folders, RecentProjectsWithEqualTimesKeepTheListingOrder) {
  const fs::path dir = projects_dir();
  for (const char* name : {"a", "b", "c", "d"}) make_project(dir, name, 50);
  std::vector<fs::path> listing;
  for (const auto& e : fs::directory_iterator(dir)) listing.push_back(e.path());
  std::vector<fs::path> got;
  for (const auto& r : list_recent_projects()) got.push_back(r.dir);
  EXPECT_EQ(got, listing);
}

TEST_F(Folders, MoveToTrashAndRestore) {
  const fs::path dir = projects_dir();
  const fs::path trash = dir / ".corbeille";
  fs::create_directories(trash / "demo");
  fs::create_directories(trash / "demo-2");
  const fs::path project = make_project(dir, "demo", 10);
  write_text(project / "screen.mp4", "video");

  const std::uint64_t before = unix_time_secs();
  const auto moved = move_project_to_trash(project);
  ASSERT_TRUE(moved.has_value());
  const fs::path trashed = trash / "demo-3";
  EXPECT_EQ(moved->dir, trashed);
  EXPECT_FALSE(moved->marker_error.has_value());
  EXPECT_FALSE(fs::exists(project));
  EXPECT_EQ(read_text(trashed / "screen.mp4"), "video");
  const std::string marker = read_text(trashed / ".supprime");
  EXPECT_EQ(marker.find_first_not_of("0123456789"), std::string::npos) << marker;
  EXPECT_GE(std::stoull(marker), before);
  EXPECT_LE(std::stoull(marker), unix_time_secs());
  EXPECT_TRUE(list_recent_projects().empty());

  // Restored under its name in the trash; a taken name gets a counter.
  fs::create_directories(dir / "demo-3");
  auto restored = restore_project_from_trash(trashed);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(*restored, dir / "demo-3-2");
  EXPECT_FALSE(fs::exists(trashed));
  EXPECT_FALSE(fs::exists(dir / "demo-3-2" / ".supprime"));
  EXPECT_EQ(read_text(dir / "demo-3-2" / "screen.mp4"), "video");
}

TEST_F(Folders, FailedMovesReportAndKeepTheFolder) {
  ui_english.store(true);
  auto moved = move_project_to_trash(root_ / "nothing-here");
  ASSERT_FALSE(moved.has_value());
  EXPECT_NE(moved.error().message().find("Cannot move"), std::string::npos) << moved.error().message();

  ui_english.store(false);
  auto restored = restore_project_from_trash(projects_dir() / ".corbeille" / "nothing-here");
  ASSERT_FALSE(restored.has_value());
  EXPECT_NE(restored.error().message().find("Impossible de restaurer"), std::string::npos);
}

TEST_F(Folders, MarkerThatCannotBeWrittenIsReportedAndTheMoveStands) {
  // Tests run as root, so permissions cannot stop the write: a folder stands where the marker should be.
  const fs::path project = make_project(projects_dir(), "demo", 10);
  fs::create_directories(project / ".supprime");
  ui_english.store(true);
  const auto moved = move_project_to_trash(project);
  ASSERT_TRUE(moved.has_value()) << moved.error().full();
  EXPECT_EQ(moved->dir, projects_dir() / ".corbeille" / "demo");
  EXPECT_FALSE(fs::exists(project));
  ASSERT_TRUE(moved->marker_error.has_value());
  EXPECT_NE(moved->marker_error->message().find("won't be deleted automatically"), std::string::npos)
      << moved->marker_error->full();
  EXPECT_NE(moved->marker_error->full().find(".supprime"), std::string::npos) << moved->marker_error->full();
  // Listed, but never purged.
  ASSERT_EQ(list_trash().size(), 1u);
  purge_old_trash([] { return std::uint64_t{4'000'000'000}; });
  EXPECT_TRUE(fs::exists(moved->dir / "recording.json"));
}

TEST_F(Folders, TrashListing) {
  const fs::path trash = projects_dir() / ".corbeille";
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    std::optional<std::uint64_t> deleted;  // none: the current time
  };
  const std::vector<Case> cases = {
      {"spaced", " 1700000000\n", 1700000000},
      {"plus", "+1600000000", 1600000000},
      {"letters", "12ab", std::nullopt},
      {"minus", "-5", std::nullopt},
      {"empty", "", std::nullopt},
      {"too-big", "18446744073709551616", std::nullopt},
      {"missing", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    make_project(trash, c.name, 1);
    if (c.marker) write_text(trash / c.name / ".supprime", *c.marker);
  }
  fs::create_directories(trash / "no-recording");
  write_text(trash / "no-recording" / ".supprime", "5");
  write_text(trash / "spaced" / "project.json", R"({"name":"Mon film","damaged":)");  // not JSON
  write_text(trash / "plus" / "project.json", R"({"name":"Tuto"})");
  write_text(trash / "letters" / "project.json", R"({"name":42})");

  const std::uint64_t before = unix_time_secs();
  const auto entries = list_trash();
  const std::uint64_t after = unix_time_secs();
  ASSERT_EQ(entries.size(), cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const TrashEntry& e) { return e.dir == trash / c.name; });
    ASSERT_NE(it, entries.end());
    if (c.deleted) {
      EXPECT_EQ(it->deleted, *c.deleted);
    } else {
      EXPECT_GE(it->deleted, before);
      EXPECT_LE(it->deleted, after);
    }
  }
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_GE(entries[i - 1].deleted, entries[i].deleted);
  EXPECT_EQ(entries.back().dir, trash / "plus");
  EXPECT_EQ(entries.back().name, "Tuto");
  EXPECT_EQ(entries[entries.size() - 2].name, "Enregistrement");  // "spaced": project.json is not JSON

  ui_english.store(true);
  for (const auto& e : list_trash()) {
    if (e.dir == trash / "letters") {
      EXPECT_EQ(e.name, "Recording");
    }
  }
}

TEST_F(Folders, PurgeRemovesOnlyEntriesOlderThanThirtyDays) {
  const fs::path trash = projects_dir() / ".corbeille";
  const std::uint64_t now = 2'000'000'000;
  auto trashed = [&](const char* name, std::optional<std::uint64_t> deleted) {
    make_project(trash, name, 1);
    if (deleted) write_text(trash / name / ".supprime", std::to_string(*deleted));
  };
  trashed("exactly-30-days", now - 2'592'000);
  trashed("one-second-more", now - 2'592'001);
  trashed("long-ago", 1);
  trashed("future", now + 100);
  trashed("no-marker", std::nullopt);
  make_project(trash, "bad-marker", 1);
  write_text(trash / "bad-marker" / ".supprime", "hier");
  fs::create_directories(trash / "no-recording");
  write_text(trash / "no-recording" / ".supprime", "1");

  purge_old_trash([&] { return now; });
  EXPECT_TRUE(fs::exists(trash / "exactly-30-days"));
  EXPECT_FALSE(fs::exists(trash / "one-second-more"));
  EXPECT_FALSE(fs::exists(trash / "long-ago"));
  EXPECT_TRUE(fs::exists(trash / "future"));
  EXPECT_TRUE(fs::exists(trash / "no-marker"));
  EXPECT_TRUE(fs::exists(trash / "bad-marker"));
  EXPECT_TRUE(fs::exists(trash / "no-recording"));

  // A clock before 1970 removes nothing; the real clock removes what is really old.
  trashed("ancient", 1);
  purge_old_trash([] { return std::uint64_t{0}; });
  EXPECT_TRUE(fs::exists(trash / "ancient"));
  purge_old_trash();
  EXPECT_FALSE(fs::exists(trash / "ancient"));
  EXPECT_TRUE(fs::exists(trash / "no-marker"));
}

TEST_F(Folders, PurgeDoesNotFollowLinksOutOfTheTrash) {
  const fs::path trash = projects_dir() / ".corbeille";
  const fs::path outside = make_project(root_.path(), "outside", 1);
  write_text(outside / ".supprime", "1");
  fs::create_directories(trash);
  fs::create_directory_symlink(outside, trash / "link");
  purge_old_trash([] { return std::uint64_t{2'000'000'000}; });
  EXPECT_FALSE(fs::exists(fs::symlink_status(trash / "link")));
  EXPECT_TRUE(fs::exists(outside / "recording.json"));
}

// Links lead nowhere outside the projects folder. A folder elsewhere holds look-alike projects: one that a
// link in the projects folder names, one trashed long ago that a link in the trash names, and a whole trash
// of them that the trash itself links to. Listing, purging, trashing and restoring change nothing there.
TEST_F(Folders, LinksNeverLeadOutOfTheProjectsFolder) {
  const fs::path dir = projects_dir();
  const fs::path outside = root_ / "outside";
  make_project(outside, "look-alike", 5, R"({"name": "not mine"})");
  make_project(outside / "trash", "old", 1);
  write_text(outside / "trash" / "old" / ".supprime", "1");
  const auto before = test::folder_snapshot(outside);

  const fs::path real = make_project(dir, "real", 10);
  fs::create_directory_symlink(outside / "look-alike", dir / "linked");
  fs::create_directories(dir / ".corbeille");
  fs::create_directory_symlink(outside / "trash" / "old", dir / ".corbeille" / "linked-old");

  const auto recents = list_recent_projects();
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0].dir, real);
  EXPECT_TRUE(list_trash().empty()) << "a link in the trash is no trashed project";
  EXPECT_FALSE(move_project_to_trash(dir / "linked"));
  EXPECT_FALSE(restore_project_from_trash(dir / ".corbeille" / "linked-old"));
  purge_old_trash([] { return std::uint64_t{2'000'000'000}; });
  EXPECT_EQ(test::folder_snapshot(outside), before);

  // A trash that is a link counts as none: nothing listed or purged through it, no move into it.
  fs::remove_all(dir / ".corbeille");
  fs::create_directory_symlink(outside / "trash", dir / ".corbeille");
  EXPECT_FALSE(trash_folder());
  EXPECT_TRUE(list_trash().empty());
  purge_old_trash([] { return std::uint64_t{2'000'000'000}; });
  auto moved = move_project_to_trash(real);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(fs::exists(real / "recording.json"));
  EXPECT_FALSE(restore_project_from_trash(dir / ".corbeille" / "old"));
  EXPECT_EQ(test::folder_snapshot(outside), before);
}

// The default projects folder, once used, stays the projects folder when the interface language changes,
// until the folder settings are applied again.
TEST_F(Folders, DefaultProjectsFolderIsKeptAcrossLanguages) {
  ui_english.store(true);
  const fs::path used = projects_dir();
  EXPECT_EQ(used, docs() / "Projects");
  EXPECT_EQ(kept_default_projects_dir(), used);
  ui_english.store(false);
  EXPECT_EQ(projects_dir(), used);
  EXPECT_FALSE(fs::exists(docs() / "Projets"));
  set_folder_overrides(root_ / "mine", std::nullopt);
  EXPECT_FALSE(kept_default_projects_dir()) << "an override is no default";
  set_folder_overrides(used, std::nullopt);
  EXPECT_EQ(projects_dir(), used);
}

}  // namespace
}  // namespace vorlami
