#include "project/settings.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "i18n/language.hpp"
#include "project/folders.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Each test gets its own configuration folder and no folder overrides; the environment, the overrides and
// the encoder preference are put back after it.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    set_folder_overrides(std::nullopt, std::nullopt);
    encoder_preference.store(Encoder::Auto);
  }
  void TearDown() override {
    // Both start absent in every process.
    set_folder_overrides(std::nullopt, std::nullopt);
    encoder_preference.store(saved_encoder_);
  }
  fs::path app_dir() const { return root_ / "config" / "Vorlami"; }

  test::TempDir root_;
  test::ScopedEnv home_{"HOME", (root_ / "home").string()};
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", (root_ / "config").string()};
  Encoder saved_encoder_ = encoder_preference.load();
};

TEST_F(Settings, Defaults) {
  const Config c = config_default();
  EXPECT_EQ(c, Config{});
  EXPECT_EQ(c.countdown_secs, 3u);
  EXPECT_EQ(c.capture_fps, 60u);
  EXPECT_EQ(c.zoom_level, 1.8f);
  EXPECT_EQ(c.caption_model, CaptionModel::Precise);
  EXPECT_EQ(c.encoder, Encoder::Auto);
  EXPECT_TRUE(c.auto_update);
  EXPECT_EQ(c.default_export, (ExportSettings{ExportFormat::Mp4, 1080, 60}));
  EXPECT_EQ(c.shortcuts, shortcuts_default());
  EXPECT_FALSE(c.last_preset.has_value());
}

TEST_F(Settings, NoFileGivesDefaultsAndCreatesTheApplicationFolder) {
  EXPECT_FALSE(fs::exists(app_dir()));
  EXPECT_EQ(config_path(), app_dir() / "config.json");
  EXPECT_EQ(load_config(), config_default());
  EXPECT_TRUE(fs::is_directory(app_dir()));
  EXPECT_FALSE(fs::exists(app_dir() / "config.json"));
}

TEST_F(Settings, LoadingFileContents) {
  Config english = config_default();
  english.language = Language::En;
  Config record_only = config_default();
  record_only.shortcuts.record = Shortcut{false, false, true, "F9"};
  Config zoom2 = config_default();
  zoom2.zoom_level = 2.0f;

  struct Case {
    const char* name;
    std::string text;
    Config expected;
  };
  const std::vector<Case> cases = {
      {"empty object", "{}", config_default()},
      {"empty array", " [ ] \n", config_default()},
      {"only language", R"({"language":"En"})", english},
      {"unknown members skipped", R"({"language":"En","from_the_future":[1,{"a":null}]})", english},
      {"one binding", R"({"shortcuts":{"record":{"ctrl":false,"shift":false,"alt":true,"key":"F9"}}})",
       record_only},
      {"integer float", R"({"zoom_level":2})", zoom2},
      {"null last_preset", R"({"last_preset":null})", config_default()},
      // Unusable files: every member at its default, not only the broken one.
      {"binding without alt",
       R"({"language":"En","shortcuts":{"play":{"ctrl":false,"shift":false,"key":"K"}}})", config_default()},
      {"negative integer", R"({"language":"En","countdown_secs":-1})", config_default()},
      {"fractional integer", R"({"language":"En","countdown_secs":2.5})", config_default()},
      {"member twice", R"({"language":"En","language":"En"})", config_default()},
      {"not JSON", "language = En", config_default()},
      {"trailing text", R"({"language":"En"} x)", config_default()},
      {"empty file", "", config_default()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(config_path(), c.text);
    EXPECT_EQ(load_config(), c.expected);
    EXPECT_EQ(read_text(config_path()), c.text);  // left as it is
  }
}

TEST_F(Settings, SaveLoadRoundTrip) {
  Config c = config_default();
  c.mic_id = "alsa_input.usb-Blue";
  c.camera = "/dev/video0";
  c.language = Language::Fr;
  c.projects_dir = root_ / "mes projets";
  c.exports_dir = root_ / "exports";
  c.countdown_secs = 5;
  c.zoom_level = 2.0f;
  c.encoder = Encoder::Software;
  c.caption_vocabulary = "Vorlami, ffmpeg";
  c.shortcuts.split = Shortcut{true, false, false, "K"};
  Preset look;
  look.name = "Sombre";
  look.style.mockup.dark = true;
  c.presets = {look};
  c.last_preset = Preset{};
  c.caption_style = CaptionStyle{};

  ASSERT_TRUE(save_config(c).has_value());
  ASSERT_TRUE(save_config(c).has_value());
  EXPECT_EQ(load_config(), c);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(app_dir())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"config.json"});
  const std::string text = read_text(config_path());
  EXPECT_NE(text.find("\"zoom_level\": 2.0,"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST_F(Settings, FolderThatIsNotUtf8IsLeftOutAndEverythingElseSaved) {
  Config c = config_default();
  c.language = Language::En;
  c.projects_dir = root_ / std::string("projets-\xff\xfe");
  c.exports_dir = root_ / "exports";
  c.onboarded = true;
  ASSERT_TRUE(save_config(c));

  Config expected = c;
  expected.projects_dir.reset();
  EXPECT_EQ(load_config(), expected);

  // The in-memory settings keep the folder for this run.
  apply_folder_settings(c);
  EXPECT_EQ(projects_dir(), *c.projects_dir);
}

TEST_F(Settings, UnusableApplicationFolderReportsTheFailedSave) {
  // Tests run as root, so permissions cannot make a folder unwritable: a file stands where it should be.
  write_text(root_ / "not-a-folder", "x");
  test::ScopedEnv config_home("XDG_CONFIG_HOME", (root_ / "not-a-folder").string());
  test::UiLanguage english(true);
  Config c = config_default();
  c.language = Language::En;
  const auto saved = save_config(c);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message(), "Couldn't save the settings.");
  ASSERT_EQ(saved.error().messages.size(), 2u);
  EXPECT_NE(saved.error().messages[1].find("config.json"), std::string::npos) << saved.error().full();
  // Loading stays silent and gives the defaults; nothing was changed.
  EXPECT_EQ(load_config(), config_default());
  EXPECT_EQ(read_text(root_ / "not-a-folder"), "x");
}

TEST_F(Settings, ApplyFolderSettings) {
  const fs::path docs = root_ / "home" / "Documents" / "Vorlami";
  Config c = config_default();
  c.projects_dir = root_ / "P";
  c.exports_dir = root_ / "E";
  c.encoder = Encoder::Software;
  apply_folder_settings(c);
  EXPECT_EQ(projects_dir(), root_ / "P");
  EXPECT_EQ(exports_dir(), root_ / "E");
  EXPECT_EQ(encoder_preference.load(), Encoder::Software);

  // At start-up "VORLAMI_PROJECTS_DIR" then replaces both overrides: its folder, and no exports folder.
  set_folder_overrides(root_ / "from-env", std::nullopt);
  EXPECT_EQ(projects_dir(), root_ / "from-env");
  EXPECT_EQ(exports_dir(), docs / "Exports");

  // Absent folders clear the overrides.
  apply_folder_settings(config_default());
  EXPECT_EQ(projects_dir(), docs / "Projets");
  EXPECT_EQ(exports_dir(), docs / "Exports");
  EXPECT_EQ(encoder_preference.load(), Encoder::Auto);
}

}  // namespace
}  // namespace vorlami
