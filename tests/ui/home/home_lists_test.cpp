// The recents and the trash of the home screen: listed on a worker while Home draws, kept in the projects
// folder the user has whatever the interface language, and safe against a hostile projects folder (files
// that are no files, documents nested a million levels, links out of the folder).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "project/settings.hpp"
#include "support/test_support.hpp"
#include "ui/home/home_fixture.hpp"
#include "ui/home/home_rules.hpp"
#include "ui/home/home_state.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

std::string recording_json(std::uint64_t created, const std::string& name) {
  Recording rec;
  rec.source_name = name;
  rec.capture_w = 64;
  rec.capture_h = 64;
  rec.duration = 2;
  rec.created = created;
  std::string text;
  serialize_recording_pretty(text, rec);
  return text;
}

std::vector<std::string> names_of(const std::vector<RecentProject>& recents) {
  std::vector<std::string> out;
  for (const auto& r : recents) out.push_back(r.dir.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The listing runs on a worker: the home state is made while the listing is held, and the cards arrive once
// it is let go. Of two listings in flight, only the newer one is shown.
TEST(HomeLists, ListedOnAWorkerAndTheNewestListingWins) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  auto listing_thread = std::make_shared<std::promise<std::thread::id>>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  HomeServices services = test::fake_services();
  services.list_recents = [gate, listing_thread, calls] {
    const int call = calls->fetch_add(1);
    std::vector<RecentProject> out;
    if (call == 0) {
      listing_thread->set_value(std::this_thread::get_id());
      // Held by the test; never more than a while, so that a listing on the caller's thread ends too.
      gate.wait_for(std::chrono::seconds(20));
      out.push_back(RecentProject{"/old", "old", 1.0, 1});
    } else {
      out.push_back(RecentProject{"/new", "new", 1.0, 2});
    }
    return out;
  };
  services.list_trash = [] { return std::vector<TrashEntry>{}; };
  HomeState home(services);
  Config config;
  EXPECT_NE(listing_thread->get_future().get(), std::this_thread::get_id());
  EXPECT_TRUE(home.recents.empty());
  EXPECT_TRUE(home.lists_pending());

  reload_home_lists(home);
  ASSERT_TRUE(test::wait_lists(home, config));
  release.set_value();
  ASSERT_EQ(home.recents.size(), 1u);
  EXPECT_EQ(home.recents[0].name, "new");
  // The held listing ends after the newer one; it is never shown.
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.workers_running() == 0; }));
  drain_home_messages(home, config, 100);
  ASSERT_EQ(home.recents.size(), 1u);
  EXPECT_EQ(home.recents[0].name, "new");
}

// Each test gets its own home folder, with no projects folder set and an English interface.
class HomeFolders : public ::testing::Test {
 protected:
  void SetUp() override { set_folder_overrides(std::nullopt, std::nullopt); }
  void TearDown() override { set_folder_overrides(std::nullopt, std::nullopt); }
  fs::path docs() const { return root / "home" / "Documents" / "Vorlami"; }

  test::TempDir root;
  test::ScopedEnv home_env{"HOME", (root / "home").string()};
  test::ScopedEnv config_env{"XDG_CONFIG_HOME", (root / "home" / ".config").string()};
  test::UiLanguage language{true};
};

// The default projects folder is named in the interface language ("Projects" / "Projets"). Once used it is
// stored in the settings, so a change of language, a reset of the settings and a new start in the other
// language all keep listing the projects where they are.
TEST_F(HomeFolders, ProjectsStayListedAcrossLanguagesResetAndRestart) {
  const fs::path used = projects_dir();
  ASSERT_EQ(used, docs() / "Projects");
  test::make_project(used, "demo", 1000, {1, 2, 3}, 64, 64, false);
  Config config = load_config();
  ASSERT_FALSE(config.projects_dir);
  HomeState home(test::fake_services());
  auto listed = [&](const char* when) {
    SCOPED_TRACE(when);
    reload_home_lists(home);
    ASSERT_TRUE(test::wait_lists(home, config));
    ASSERT_EQ(home.recents.size(), 1u);
    EXPECT_EQ(home.recents[0].dir, used / "demo");
  };
  listed("first listing");
  EXPECT_EQ(config.kept_projects_dir, used);
  EXPECT_FALSE(config.projects_dir) << "kept apart from a folder the user chose";
  EXPECT_EQ(load_config().kept_projects_dir, used) << "stored in the settings file";
  EXPECT_FALSE(load_config().projects_dir);

  set_ui_language(static_cast<std::uint8_t>(Language::Fr));
  listed("French");
  set_ui_language(static_cast<std::uint8_t>(Language::En));
  listed("English again");
  set_ui_language(static_cast<std::uint8_t>(Language::Fr));
  config = reset_config(config);
  EXPECT_EQ(config.kept_projects_dir, used);
  apply_folder_settings(config);
  listed("after a reset");
  ASSERT_TRUE(save_config(config));
  // A new start in French reads the stored folder.
  set_folder_overrides(std::nullopt, std::nullopt);
  apply_folder_settings(load_config());
  listed("a new start");
  EXPECT_FALSE(fs::exists(docs() / "Projets"));
}

// A projects folder made to hurt: files that are no files where documents should be, a document nested a
// million levels deep, a linked project and a linked trash leading to look-alike projects elsewhere, and 300
// real projects. The listing ends and shows exactly the real projects; trashing, restoring, emptying the
// trash, deleting and the start-up purge change nothing outside the projects folder.
TEST_F(HomeFolders, HostileProjectsFolder) {
  const fs::path projects = root / "projects";
  const fs::path outside = root / "outside";
  set_folder_overrides(projects, std::nullopt);
  std::set<std::string> real;
  for (int i = 0; i < 300; ++i) {
    const std::string name = fmt::format("real-{:03}", i);
    fs::create_directories(projects / name);
    test::write_text(projects / name / "recording.json", recording_json(1000 + i, name));
    real.insert(name);
  }
  // A real project whose project document is a FIFO: listed under its recording's title.
  ASSERT_EQ(::mkfifo((projects / "real-007" / "project.json").c_str(), 0600), 0);
  fs::create_directories(projects / "fifo");
  ASSERT_EQ(::mkfifo((projects / "fifo" / "recording.json").c_str(), 0600), 0);
  fs::create_directories(projects / "zero");
  fs::create_symlink("/dev/zero", projects / "zero" / "recording.json");
  fs::create_directories(projects / "deep");
  fs::create_directories(outside / "trash" / "old");
  test::write_text(projects / "deep" / "recording.json",
                   std::string(1'000'000, '[') + std::string(1'000'000, ']'));
  test::make_project(outside, "look-alike", 5000, {1, 2, 3}, 64, 64, false);
  test::write_text(outside / "trash" / "old" / "recording.json", recording_json(1, "old"));
  test::write_text(outside / "trash" / "old" / ".supprime", "1");
  fs::create_directory_symlink(outside / "look-alike", projects / "linked");
  fs::create_directory_symlink(outside / "trash", projects / ".corbeille");
  const auto before = test::folder_snapshot(outside);

  purge_old_trash([] { return std::uint64_t{2'000'000'000}; });
  HomeState home(test::fake_services());
  Config config;
  ASSERT_TRUE(test::wait_lists(home, config));
  EXPECT_EQ(names_of(home.recents), std::vector<std::string>(real.begin(), real.end()));
  EXPECT_TRUE(home.trash.empty());
  const RecentProject* fifo_project = recent_of(home, projects / "real-007");
  ASSERT_TRUE(fifo_project);
  EXPECT_EQ(fifo_project->name, "real-007");

  // The linked trash cannot take a project: the move fails and asks for deletion, which is declined.
  EXPECT_FALSE(trash_project(home, projects / "real-001"));
  ASSERT_EQ(home.pending_delete, projects / "real-001");
  cancel_pending_delete(home);
  // Nothing of the trash's target is restored or deleted, even when asked for by name.
  restore_trashed(home, projects / ".corbeille" / "old");
  delete_trashed(home, {projects / ".corbeille" / "old"});
  // The linked project is neither trashed nor deleted.
  EXPECT_FALSE(trash_project(home, projects / "linked"));
  delete_pending_project(home);
  EXPECT_EQ(test::folder_snapshot(outside), before);

  // With a real trash, a link put inside it is neither listed, restored nor emptied through.
  fs::remove(projects / ".corbeille");
  fs::create_directories(projects / ".corbeille");
  fs::create_directory_symlink(outside / "trash" / "old", projects / ".corbeille" / "old");
  ASSERT_TRUE(trash_project(home, projects / "real-002"));
  ASSERT_EQ(home.trash.size(), 1u);
  EXPECT_EQ(home.trash[0].dir.filename(), "real-002");
  restore_trashed(home, projects / ".corbeille" / "old");
  delete_trashed(home, {projects / ".corbeille" / "old", home.trash[0].dir});
  EXPECT_TRUE(home.trash.empty());
  EXPECT_TRUE(fs::exists(outside / "trash" / "old" / "recording.json"));
  EXPECT_EQ(test::folder_snapshot(outside), before);
  EXPECT_EQ(home.recents.size(), real.size() - 1);
}

}  // namespace
}  // namespace vorlami
