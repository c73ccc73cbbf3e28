#include "project/project_folder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "i18n/language.hpp"
#include "project/json.hpp"
#include "project/model_ops.hpp"
#include "project/time_model.hpp"
#include "support/test_support.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

Recording sample_recording() {
  Recording r;
  r.source_kind = SourceKind::Window;
  r.source_name = "  Éditeur — notes.txt ";
  r.capture_w = 1280;
  r.capture_h = 720;
  r.crop = CropRect{0, 32, 1280, 688};
  r.duration = 20.0;
  r.screen_offset = 0.25;
  r.mic = AudioTrack{"mic.wav", 0.1, 2, 48000};
  r.pauses = {{-1.0, 0.5}, {8.0, 9.5}};
  r.created = 1'700'000'123;
  r.title_bar = 28;
  return r;
}

Events sample_events() {
  Events e;
  e.cursor = {{0.5, 0.25f, 0.75f, CursorKind::IBeam, true}};
  e.clicks = {{1.5, 0.5f, 0.5f, false}};
  e.keys = {{2.0, "Ctrl S"}};
  e.typing = {3.0, 3.25};
  return e;
}

void write_documents(const fs::path& dir, const Recording& r, const Events& e) {
  fs::create_directories(dir);
  std::string rec;
  serialize_recording_pretty(rec, r);
  write_text(dir / "recording.json", rec);
  std::string ev;
  serialize_events_compact(ev, e);
  write_text(dir / "events.json", ev);
}

std::set<std::string> file_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// French by default; the language the process had is put back after each test.
class ProjectFolder : public ::testing::Test {
 protected:
  test::UiLanguage language_{false};
  test::TempDir tmp_;
};

TEST_F(ProjectFolder, ClipsFromPauses) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double offset, duration;
    std::vector<Pause> pauses;
    std::vector<std::pair<double, double>> clips;
  };
  const std::vector<Case> cases = {
      {"no pauses", 0.4, 12.0, {}, {{0.4, 12.0}}},
      {"negative offset, too short", -0.2, 0.05, {}, {{0.0, 0.1}}},
      {"undefined offset and duration", nan, nan, {}, {{0.0, 0.1}}},
      {"countdown only", 0.0, 20.0, {{-1.0, 3.0}}, {{3.0, 20.0}}},
      {"pauses out of order", 0.0, 10.0, {{5.0, 6.0}, {2.0, 3.0}}, {{0, 2}, {3, 5}, {6, 10}}},
      {"overlapping and touching pauses merge",
       0.0,
       10.0,
       {{2.0, 4.0}, {3.0, 5.0}, {5.0, 6.0}},
       {{0, 2}, {6, 10}}},
      {"stretches of 0.05 s or less dropped", 0.0, 4.04, {{1.0, 2.0}, {2.03, 4.0}}, {{0, 1}}},
      {"pauses covering everything", 0.0, 10.0, {{-1.0, 30.0}}, {{0, 10}}},
      // A pause stored past the end must not cut a reversed clip after it.
      {"pause past the end", 0.0, 10.0, {{2.0, 15.0}, {20.0, 21.0}}, {{0, 2}}},
      {"pause starting just before the end", 0.0, 10.0, {{2.0, 9.98}, {20.0, 21.0}}, {{0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording r;
    r.screen_offset = c.offset;
    r.duration = c.duration;
    r.pauses = c.pauses;
    const Project p = project_from_recording("x", r);
    ASSERT_EQ(p.clips.size(), c.clips.size());
    for (std::size_t i = 0; i < c.clips.size(); ++i) {
      EXPECT_DOUBLE_EQ(p.clips[i].start, c.clips[i].first) << i;
      EXPECT_DOUBLE_EQ(p.clips[i].end, c.clips[i].second) << i;
      EXPECT_EQ(p.clips[i].speed, 1.0f);
    }
  }
}

TEST_F(ProjectFolder, NewProjectValues) {
  const Recording r = sample_recording();
  const Project p = project_from_recording("Démo", r);
  EXPECT_EQ(p.name, "Démo");
  EXPECT_EQ(p.next_id, 1u);
  EXPECT_TRUE(p.zooms.empty() && p.layouts.empty() && p.extra_audio.empty() && p.speedups.empty() &&
              p.masks.empty() && p.captions.empty());
  EXPECT_EQ(p.style.background, Background{BackgroundGradient{0}});
  EXPECT_EQ(p.style.mockup, Mockup{});
  EXPECT_EQ(p.style.padding, 0.07f);
  EXPECT_EQ(p.camera.size, 0.24f);
  EXPECT_EQ(p.audio.system_volume, 0.6f);
  EXPECT_EQ(p.export_, (ExportSettings{ExportFormat::Mp4, 1080, 60}));
  EXPECT_EQ(p.caption_style.language, "fr");
  ui_english.store(true);
  EXPECT_EQ(project_from_recording("", r).caption_style.language, "en");
}

TEST_F(ProjectFolder, RecordingTitle) {
  struct Case {
    std::string source;
    std::string fr;
    std::string en;
  };
  const std::string fifty(50, 'a');
  std::string accents;
  for (int i = 0; i < 45; ++i) accents += "é";
  const std::vector<Case> cases = {
      {"  Écran principal \t", "Écran principal", "Écran principal"},
      {"   ", "Enregistrement", "Recording"},
      {"\u00a0\u3000\u2003\n", "Enregistrement", "Recording"},
      {fifty, fifty.substr(0, 40), fifty.substr(0, 40)},
      {accents, accents.substr(0, 80), accents.substr(0, 80)},
      {"\u3000Terminal\u00a0", "Terminal", "Terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Recording r;
    r.source_name = c.source;
    ui_english.store(false);
    EXPECT_EQ(recording_title(r), c.fr);
    ui_english.store(true);
    EXPECT_EQ(recording_title(r), c.en);
  }
}

TEST_F(ProjectFolder, SaveAndLoadRoundTrip) {
  const fs::path dir = tmp_ / "projet";
  LoadedProject original;
  original.folder = dir;
  original.recording = sample_recording();
  original.events = sample_events();
  original.project = project_from_recording("Démo", original.recording);
  original.project.speedups = {{2, 4.0, 6.0, 3.0f, true}};
  original.project.captions = {{3, 1.0, 2.5, "Bonjour à tous", {1.0, 1.8, 2.1}}};
  write_documents(dir, original.recording, original.events);

  ASSERT_TRUE(save_project(original).has_value());
  EXPECT_EQ(file_names(dir), (std::set<std::string>{"recording.json", "events.json", "project.json"}));
  auto loaded = load_project_dir(dir);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  EXPECT_EQ(*loaded, original);

  // The copy shares nothing with what it was made from.
  LoadedProject copy = clone_loaded_project(*loaded);
  EXPECT_EQ(copy, *loaded);
  copy.project.clips.clear();
  copy.events.keys[0].label = "changed";
  EXPECT_EQ(*loaded, original);

  // A second save replaces the file whole.
  loaded->project.name = "Renommé";
  ASSERT_TRUE(save_project(*loaded).has_value());
  EXPECT_EQ(file_names(dir), (std::set<std::string>{"recording.json", "events.json", "project.json"}));
  EXPECT_EQ(load_project_dir(dir)->project.name, "Renommé");
}

TEST_F(ProjectFolder, SaveThatCannotWriteReportsWhyAndChangesNothing) {
  // Tests run as root, so permissions cannot make a folder unwritable: a file stands where the folder should
  // be, or the folder is missing.
  write_text(tmp_ / "a-file", "x");
  ui_english.store(true);
  for (const char* name : {"gone", "a-file"}) {
    SCOPED_TRACE(name);
    LoadedProject lp;
    lp.folder = tmp_ / name;
    lp.project = project_from_recording("x", sample_recording());
    const auto saved = save_project(lp);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message(), "Couldn't save the project.");
    ASSERT_EQ(saved.error().messages.size(), 2u);
    EXPECT_NE(saved.error().messages[1].find("project.json"), std::string::npos) << saved.error().full();
  }
  EXPECT_FALSE(fs::exists(tmp_ / "gone"));
  EXPECT_EQ(read_text(tmp_ / "a-file"), "x");

  ui_english.store(false);
}

TEST_F(ProjectFolder, ProjectFileTakesOnlyPlainNamesThatAreNoLinks) {
  const fs::path dir = tmp_ / "p";
  fs::create_directories(dir / "sub");
  fs::create_directories(tmp_ / "outside");
  write_text(tmp_ / "outside" / "secret.wav", "secret");
  write_text(dir / "mic.wav", "take");
  fs::create_symlink("../outside/secret.wav", dir / "linked.wav");
  fs::create_symlink("mic.wav", dir / "inner_link.wav");
  fs::create_symlink("../outside/absent.wav", dir / "dangling.wav");
  fs::create_symlink("sub", dir / "dir_link");

  struct Case {
    std::string name;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"mic.wav", true},
      {"not_yet_there.wav", true},
      {"linked.wav", false},
      {"inner_link.wav", false},
      {"dangling.wav", false},
      {"dir_link", false},
      {"sub/mic.wav", false},
      {"../outside/secret.wav", false},
      {(tmp_ / "outside" / "secret.wav").string(), false},
      {"..", false},
      {".", false},
      {"", false},
      {std::string("mic.wav\0x", 9), false},
  };
  for (const auto& c : cases) {
    const auto path = project_file(dir, c.name);
    EXPECT_EQ(path.has_value(), c.accepted) << c.name;
    if (path) {
      EXPECT_EQ(*path, dir / c.name);
    }
  }
}

// A process id that no process holds any more: a child that has ended and been waited for.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(ProjectFolder, LoadAndSaveRemoveTemporariesOfDeadWriters) {
  const fs::path dir = tmp_ / "p";
  write_documents(dir, sample_recording(), sample_events());
  const std::string dead = std::to_string(dead_pid());
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> stale = {"project.json.tmp-" + dead + "-0", "project.json.tmp-4194305-12"};
  const std::set<std::string> kept = {
      "project.json.tmp-" + self + "-3",  // this process: a save under way
      "project.json.tmp-1-4",             // a live process
      "project.json.tmp",                 // not a writer's name
      "project.json.tmp-abc-1",
      "project.json.tmp-" + dead + "-1x",
      "config.json.tmp-" + dead + "-1",  // another file's
      "recording.json",
      "events.json",
  };
  auto plant = [&] {
    for (const auto& name : stale) write_text(dir / name, "{\"half\":");
    for (const auto& name : kept)
      if (!fs::exists(dir / name)) write_text(dir / name, "x");
  };

  plant();
  auto loaded = load_project_dir(dir);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(file_names(dir), kept);

  plant();
  ASSERT_TRUE(save_project(*loaded));
  std::set<std::string> after_save = kept;
  after_save.insert("project.json");
  EXPECT_EQ(file_names(dir), after_save);
}

TEST_F(ProjectFolder, MediaTimeLimitIsTheLatestEndOfTheMedia) {
  Recording r = sample_recording();  // screen at 0.25 s, microphone at 0.1 s
  r.camera = CameraTrack{"camera.mp4", 0.5, 320, 240, 0.0};
  const double ceiling = kMaxSourceSeconds;
  struct Case {
    const char* name;
    MediaLengths lengths;
    double mic_offset;
    double limit;
  };
  const std::vector<Case> cases = {
      {"screen and takes", {20.0, std::nullopt, 20.1, 19.0}, 0.1, 20.25 + kMediaEndSlack},
      {"the longest medium decides", {10.0, 30.0, 5.0, std::nullopt}, 0.1, 30.5 + kMediaEndSlack},
      {"a late take is held within the longest",
       {4.0, std::nullopt, 2.0, std::nullopt},
       1e7,
       6.0 + kMediaEndSlack},
      {"an early take ends early", {4.0, std::nullopt, 2.0, std::nullopt}, -1e7, 4.25 + kMediaEndSlack},
      {"no media", {}, 0.1, kMediaEndSlack},
      {"an absurd probe stops at the ceiling", {1e12, std::nullopt, 2.0, std::nullopt}, 0.1, ceiling},
      {"a negative or undefined length counts as none",
       {-5.0, std::numeric_limits<double>::quiet_NaN(), 2.0, std::nullopt},
       0.1,
       2.1 + kMediaEndSlack},
      {"an unmeasured medium leaves only the ceiling",
       {2.0, std::nullopt, 2.0, std::nullopt, true},
       0.1,
       ceiling},
  };
  for (const auto& c : cases) {
    r.mic->offset = c.mic_offset;
    EXPECT_DOUBLE_EQ(media_time_limit(r, c.lengths), c.limit) << c.name;
  }
}

TEST_F(ProjectFolder, BoundToMediaHoldsEveryTimeThatBecomesASize) {
  Recording r = sample_recording();
  r.duration = 1e12;
  r.screen_offset = -3.0;
  r.mic->offset = 1e7;
  r.system = AudioTrack{"system.wav", -1e7, 2, 48000};
  r.camera = CameraTrack{"camera.mp4", 5e301, 320, 240, 1e12};
  r.pauses = {{-1e300, 1.0}, {2.0, 1e300}};
  Project p = project_from_recording("x", sample_recording());
  p.clips = {{-1e7, 1e7, 1.0f}, {1.0, 2.0, 1.0f}};
  bound_to_media(r, p, 10.0);
  EXPECT_EQ(r.duration, 10.0);
  EXPECT_EQ(r.screen_offset, -3.0);  // an early start sizes nothing and is kept
  EXPECT_EQ(r.mic->offset, 10.0);
  EXPECT_EQ(r.system->offset, -1e7);
  EXPECT_EQ(r.camera->offset, 10.0);
  EXPECT_EQ(r.camera->duration, 10.0);
  EXPECT_EQ(r.pauses, (std::vector<Pause>{{-10.0, 1.0}, {2.0, 10.0}}));
  EXPECT_EQ(p.clips, (std::vector<Clip>{{-10.0, 10.0, 1.0f}, {1.0, 2.0, 1.0f}}));
}

TEST_F(ProjectFolder, SaveIntoAMissingFolderDoesNothing) {
  LoadedProject lp;
  lp.folder = tmp_ / "gone";
  EXPECT_EQ(save_project(lp).error().message(), "Impossible d'enregistrer le projet.");
}

TEST_F(ProjectFolder, FallbacksForEventsAndProject) {
  const Recording r = sample_recording();
  struct Case {
    const char* name;
    std::optional<std::string> events;   // none: no file
    std::optional<std::string> project;  // none: no file
  };
  const std::vector<Case> cases = {
      {"both missing", std::nullopt, std::nullopt},
      {"both damaged", R"({"cursor":[]})", R"({"name":"x")"},
      {"wrong forms", R"({"cursor":[],"clicks":[],"keys":5})", R"({"name":7})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp_ / c.name;
    write_documents(dir, r, sample_events());
    fs::remove(dir / "events.json");
    if (c.events) write_text(dir / "events.json", *c.events);
    if (c.project) write_text(dir / "project.json", *c.project);
    const auto before = file_names(dir);

    auto loaded = load_project_dir(dir);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
    EXPECT_EQ(loaded->folder, dir);
    EXPECT_EQ(loaded->recording, r);
    EXPECT_EQ(loaded->events, Events{});
    EXPECT_EQ(loaded->project, project_from_recording(recording_title(r), r));
    EXPECT_EQ(loaded->project.name, "Éditeur — notes.txt");
    // Nothing is written while loading; a damaged file stays until the first save.
    EXPECT_EQ(file_names(dir), before);
    if (c.project) {
      EXPECT_EQ(read_text(dir / "project.json"), *c.project);
    }
  }
}

// A damaged speed-up of 3e38 over -1e300..1e300 would play the whole recording in no time: the project opens
// at its length with the speed-up on the recording, where the editor can select and remove it.
TEST_F(ProjectFolder, AbsurdSpeedsAndRangesAreHeldToTheEditorsRange) {
  const Recording r = sample_recording();  // 20 s; the clips skip the pause 8.0..9.5
  const fs::path dir = tmp_ / "damaged";
  write_documents(dir, r, sample_events());
  Project damaged = project_from_recording("Démo", r);
  damaged.speedups = {{5, -1e300, 1e300, 3e38f, false},
                      {6, 2.0, 4.0, 0.5f, false},   // slower than the editor offers
                      {7, 3.0, 5.0, 1.0f, false},   // no change of timing: kept as it is
                      {8, 4.0, 6.0, 0.0f, false}};  // no speed at all: ignored by the time model, kept
  damaged.zooms = {{9, -1e300, 1e300, 2.0f, false, false, {0.5f, 0.5f}}};
  damaged.clips[0].speed = 1e30f;
  std::string text;
  serialize_project_pretty(text, damaged);
  write_text(dir / "project.json", text);

  auto loaded = load_project_dir(dir);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  const Project& p = loaded->project;
  ASSERT_EQ(p.speedups.size(), 4u);
  EXPECT_EQ(p.speedups[0], (SpeedSegment{5, 0.0, 20.0, kFastestSpeed, false}));
  EXPECT_EQ(p.speedups[1], (SpeedSegment{6, 2.0, 4.0, kSlowestSpeedup, false}));
  EXPECT_EQ(p.speedups[2], damaged.speedups[2]);
  EXPECT_EQ(p.speedups[3], damaged.speedups[3]);
  ASSERT_EQ(p.zooms.size(), 1u);
  EXPECT_EQ(p.zooms[0].start, 0.0);
  EXPECT_EQ(p.zooms[0].end, 20.0);
  EXPECT_EQ(p.clips[0].speed, kFastestSpeed);
  // Nothing else changes.
  Project rest = p;
  rest.speedups = damaged.speedups;
  rest.zooms = damaged.zooms;
  rest.clips[0].speed = damaged.clips[0].speed;
  std::string rest_text;
  serialize_project_pretty(rest_text, rest);
  EXPECT_EQ(rest_text, text);

  // The clips 0.5..8 (at 8x) and 9.5..20, both under the held speed-up at 8x: no longer nothing.
  EXPECT_NEAR(edited_duration(p), 7.5 / 64 + 10.5 / 8, 1e-9);
  // Removing the speed-up that covers everything gives the project back its length.
  Project removed = p;
  std::erase_if(removed.speedups, [](const SpeedSegment& s) { return s.id == 5; });
  removed.clips[0].speed = 1.0f;
  EXPECT_GT(edited_duration(removed), edited_duration(p));
  std::erase_if(removed.speedups, [](const SpeedSegment& s) { return s.id != 7 && s.id != 8; });
  EXPECT_DOUBLE_EQ(edited_duration(removed), 18.0);
}

// A zoom level of 3e38 would open as a 39-digit label and go back to disk as it is: zoom levels, the level of
// new zooms and focus points are held on reading to what the editor makes; the log says which were held.
TEST_F(ProjectFolder, DamagedZoomLevelsAndFocusPointsAreHeldToTheEditorsRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using Focus = std::array<float, 2>;
  struct Case {
    const char* name;
    float level;
    Focus focus;
    float want_level;
    Focus want_focus;
  };
  const Case cases[] = {
      {"a level of 3e38", 3e38f, {0.5f, 0.5f}, kHighestZoomLevel, {0.5f, 0.5f}},
      {"an infinite level",
       std::numeric_limits<float>::infinity(),
       {0.5f, 0.5f},
       kHighestZoomLevel,
       {0.5f, 0.5f}},
      {"a negative level", -2.0f, {0.5f, 0.5f}, kLowestZoomLevel, {0.5f, 0.5f}},
      {"a level below the editor's", 1.0f, {0.5f, 0.5f}, kLowestZoomLevel, {0.5f, 0.5f}},
      {"an undefined level takes the level of new zooms", nan, {0.5f, 0.5f}, 2.0f, {0.5f, 0.5f}},
      {"within the range: kept", 4.5f, {0.25f, 0.75f}, 4.5f, {0.25f, 0.75f}},
      {"a focus outside the frame", 2.0f, {-1.0f, 7.0f}, 2.0f, {0.0f, 1.0f}},
      {"an undefined focus", 2.0f, {nan, 0.2f}, 2.0f, {0.5f, 0.2f}},
  };
  for (const Case& c : cases) {
    Project p = project_from_recording("z", sample_recording());
    p.zoom.default_level = 2.0f;
    p.zooms = {{9, 1.0, 3.0, c.level, false, false, c.focus}};
    hold_to_editor_range(p, 20.0);
    EXPECT_EQ(p.zooms[0].level, c.want_level) << c.name;
    EXPECT_EQ(p.zooms[0].focus, c.want_focus) << c.name;
    EXPECT_EQ(p.zoom.default_level, 2.0f) << c.name;
  }
  const std::pair<float, float> defaults[] = {
      {3e38f, kHighestDefaultZoom}, {0.0f, kLowestDefaultZoom}, {nan, 1.8f}, {2.2f, 2.2f}};
  for (const auto& [level, want] : defaults) {
    Project p = project_from_recording("z", sample_recording());
    p.zoom.default_level = level;
    hold_to_editor_range(p, 20.0);
    EXPECT_EQ(p.zoom.default_level, want) << level;
  }

  // Through the file: opened held, saved back held, everything else as it was.
  const Recording r = sample_recording();
  const fs::path dir = tmp_ / "zoomed";
  write_documents(dir, r, sample_events());
  Project damaged = project_from_recording("Démo", r);
  damaged.zoom.default_level = 3e38f;
  damaged.zooms = {{9, 1.0, 3.0, 3e38f, false, false, {-1.0f, 7.0f}}};
  std::string text;
  serialize_project_pretty(text, damaged);
  write_text(dir / "project.json", text);
  const fs::path log = tmp_ / "log.txt";
  ASSERT_TRUE(set_log_file(log));
  auto loaded = load_project_dir(dir);
  close_log_file();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().full();
  Project want = damaged;
  want.zoom.default_level = kHighestDefaultZoom;
  want.zooms[0].level = kHighestZoomLevel;
  want.zooms[0].focus = {0.0f, 1.0f};
  EXPECT_EQ(loaded->project, want);
  ASSERT_TRUE(save_project(*loaded));
  auto reopened = load_project_dir(dir);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->project, want);
  const std::string logged = read_text(log);
  for (const char* what : {"1 zoom level(s)", "2 focus coordinate(s)", "1 default zoom level(s)"})
    EXPECT_NE(logged.find(what), std::string::npos) << what << " in " << logged;
}

TEST_F(ProjectFolder, ProjectWithOnlyTheRequiredMembersTakesDefaults) {
  const Recording r = sample_recording();
  const fs::path dir = tmp_ / "p";
  write_documents(dir, r, sample_events());
  Project full = project_from_recording("Court", r);
  std::string text;
  serialize_project_pretty(text, full);
  // Cut the document after its eleventh member ("export").
  const auto cut = text.find(",\n  \"next_id\"");
  ASSERT_NE(cut, std::string::npos);
  write_text(dir / "project.json", text.substr(0, cut) + "\n}");

  auto loaded = load_project_dir(dir);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->project.name, "Court");
  EXPECT_EQ(loaded->project.next_id, 0u);
  EXPECT_EQ(loaded->project.typing, (TypingSettings{true, 3.0f}));
  EXPECT_EQ(loaded->project.effects, (Effects{0.5f, false, 1.0f}));
}

TEST_F(ProjectFolder, MissingOrDamagedRecordingDoesNotOpen) {
  const fs::path missing = tmp_ / "missing";
  fs::create_directories(missing);
  write_text(missing / "project.json", "{}");
  ui_english.store(true);
  auto a = load_project_dir(missing);
  ASSERT_FALSE(a.has_value());
  EXPECT_NE(a.error().message().find("recording.json"), std::string::npos) << a.error().message();
  EXPECT_EQ(file_names(missing), std::set<std::string>{"project.json"});

  const fs::path damaged = tmp_ / "damaged";
  fs::create_directories(damaged);
  write_text(damaged / "recording.json", R"({"source_kind":"Display","source_name":"x"})");
  ui_english.store(false);
  auto b = load_project_dir(damaged);
  ASSERT_FALSE(b.has_value());
  // The JSON reader's own message, naming the missing member.
  EXPECT_NE(b.error().message().find("capture_w"), std::string::npos) << b.error().message();
  EXPECT_EQ(file_names(damaged), std::set<std::string>{"recording.json"});
}

}  // namespace
}  // namespace vorlami
