// The home state without a window: the capture target and the recording request, the device choice when the
// lists arrive, the project thumbnails (made once, read back, refused when damaged, forgotten when their
// folder goes), the trash and the deletion checks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "audio/audio.hpp"
#include "capture/recording_session.hpp"
#include "project/settings.hpp"
#include "project/time_model.hpp"
#include "render/images.hpp"
#include "support/test_support.hpp"
#include "ui/home/home_fixture.hpp"
#include "ui/home/home_rules.hpp"
#include "ui/home/home_state.hpp"
#include "util/file_lock.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class HomeStateTest : public ::testing::Test {
 protected:
  TempDir root;
  test::ScopedFolders folders{root.path()};
  fs::path projects = root / "projects";
};

TEST_F(HomeStateTest, CaptureTargetAndRequest) {
  HomeState home(test::fake_services());
  Config config;
  ASSERT_EQ(home.displays.size(), 2u);
  auto t = selected_capture_target(home);
  ASSERT_TRUE(t);
  EXPECT_EQ(std::get<capture_target::Display>(*t).display.id, 11u);
  home.selected_display = 5;
  EXPECT_FALSE(selected_capture_target(home)) << "beyond the list";
  home.selected_display = 1;

  home.tab = SourceTab::Window;
  EXPECT_FALSE(selected_capture_target(home)) << "no window chosen";
  refresh_windows(home);
  home.selected_window = 102;
  ASSERT_TRUE(selected_capture_target(home));
  home.windows.erase(home.windows.begin() + 1);
  EXPECT_FALSE(selected_capture_target(home)) << "a window that closed";
  EXPECT_EQ(home.selected_window, 102u);

  home.tab = SourceTab::Area;
  EXPECT_FALSE(selected_capture_target(home));
  select_area(home, home.displays[1], {10, 20, 300, 200});
  EXPECT_EQ(home.tab, SourceTab::Area);
  const auto area = std::get<capture_target::Area>(*selected_capture_target(home));
  EXPECT_EQ(area.display.id, 12u);
  EXPECT_EQ(area.width, 300);

  config.mic_enabled = true;
  config.mic_id = "stored-but-unplugged";
  config.camera_enabled = false;
  config.camera = "Cam";
  config.capture_fps = 30;
  config.system_audio = false;
  auto r = current_recording_request(home, config);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->microphone, "stored-but-unplugged") << "a stored id is passed on while the list is empty";
  EXPECT_EQ(r->camera, std::nullopt);
  EXPECT_EQ(r->frame_rate, 30);
  EXPECT_FALSE(r->system_audio);
  config.mic_id = "";
  EXPECT_EQ(current_recording_request(home, config)->microphone, std::nullopt);
  config.mic_enabled = false;
  config.mic_id = "x";
  EXPECT_EQ(current_recording_request(home, config)->microphone, std::nullopt);
}

TEST_F(HomeStateTest, DevicesSettleTheChoiceOnce) {
  HomeState home(test::fake_services());
  Config config;
  config.mic_id = "gone";
  config.camera_enabled = true;
  config.camera = "Cam";
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.devices_loaded; }));
  // The default source is a monitor: the first microphone is taken instead.
  EXPECT_EQ(config.mic_id, "mic-a");
  EXPECT_FALSE(config.camera_enabled);
  EXPECT_EQ(home.microphones.size(), 2u);
}

// While the home screen shows computer sound on, it holds the output at a short latency and hands the hold
// to the recording it starts; it lets its own go when it is left or computer sound is turned off.
TEST_F(HomeStateTest, ComputerSoundOnHoldsTheOutputForTheTake) {
  auto services = test::fake_services();
  int holds = 0;
  services.hold_output = [&] {
    ++holds;
    return OutputHold::start();
  };
  HomeState home(std::move(services));
  Config config;
  config.system_audio = true;
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.devices_loaded; }));
  step_previews(home, config);
  step_previews(home, config);
  ASSERT_TRUE(home.output_hold);
  EXPECT_EQ(holds, 1) << "one hold while the home screen shows";
  auto request = current_recording_request(home, config);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->output_hold, home.output_hold);
  quiet_sources(home);
  EXPECT_FALSE(home.output_hold);
  EXPECT_TRUE(request->output_hold) << "the recording keeps the hold it was handed";
  refresh_sources(home);
  step_previews(home, config);
  EXPECT_TRUE(home.output_hold);
  EXPECT_EQ(holds, 2);
  config.system_audio = false;
  step_previews(home, config);
  EXPECT_FALSE(home.output_hold);
  EXPECT_FALSE(current_recording_request(home, config)->output_hold);
}

TEST_F(HomeStateTest, DisplayAndWindowThumbnailsArrive) {
  HomeState home(test::fake_services());
  Config config;
  ASSERT_TRUE(test::wait_home(
      home, config, [&] { return home.thumbnails.contains("d11") && home.thumbnails.contains("d12"); }));
  home.tab = SourceTab::Window;
  refresh_sources(home);
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.thumbnails.contains("w103"); }));
}

TEST_F(HomeStateTest, ThirtyWindowsGetTwentyFourThumbnails) {
  auto services = test::fake_services();
  services.list_windows = [] {
    std::vector<WindowInfo> w;
    for (std::uint32_t i = 0; i < 30; ++i) w.push_back({"t", "a", 200 + i, 1});
    return w;
  };
  HomeState home(services);
  Config config;
  refresh_windows(home);
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.thumbnails.contains("w223"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  drain_home_messages(home, config, 100);
  EXPECT_FALSE(home.thumbnails.contains("w224"));
}

// A project's picture, tried again as the home screen does while an attempt says a later one may do better
// (a decode that ran out of time on a loaded machine).
std::optional<Picture> made_thumbnail(const fs::path& folder) {
  ThumbnailAttempt attempt = attempt_recents_thumbnail(folder);
  for (int i = 0; i < 5 && !attempt.picture && attempt.again; ++i)
    attempt = attempt_recents_thumbnail(folder);
  return std::move(attempt.picture);
}

TEST_F(HomeStateTest, ProjectThumbnailMadeOnceAndReadBack) {
  const fs::path p = test::make_project(projects, "red", 1000, {230, 20, 20});
  auto pic = made_thumbnail(p);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 400u);
  EXPECT_EQ(pic->height, 224u);
  EXPECT_GT(pic->rgba[0], 200);
  EXPECT_LT(pic->rgba[1], 60);
  ASSERT_TRUE(fs::exists(p / "thumb.png"));
  // No temporary file is left beside it.
  for (const auto& e : fs::directory_iterator(p))
    EXPECT_FALSE(e.path().filename().string().starts_with(".thumb"));
  // Read back without decoding the video again: the video may go.
  fs::remove(p / "screen.mp4");
  auto again = recents_thumbnail(p);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->height, 224u);
}

TEST_F(HomeStateTest, DamagedInputsKeepThePlaceholder) {
  // A damaged video: no picture, no "thumb.png".
  const fs::path bad_video = test::make_project(projects, "badvideo", 1000, {0, 0, 0}, 1920, 1080, false);
  test::write_text(bad_video / "screen.mp4", "not a video");
  EXPECT_FALSE(recents_thumbnail(bad_video));
  EXPECT_FALSE(fs::exists(bad_video / "thumb.png"));
  // An invalid "thumb.png" is not made again and shows nothing.
  const fs::path invalid = test::make_project(projects, "invalid", 1000, {0, 0, 0}, 1920, 1080, false);
  test::write_text(invalid / "thumb.png", "garbage");
  EXPECT_FALSE(recents_thumbnail(invalid));
  EXPECT_EQ(test::read_text(invalid / "thumb.png"), "garbage");
  // A 20000 x 20000 "thumb.png" is refused from its header, before anything is decoded.
  const fs::path huge = test::make_project(projects, "huge", 1000, {0, 0, 0}, 1920, 1080, false);
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x06\0\0\0", 21);
  test::write_text(huge / "thumb.png", png);
  EXPECT_FALSE(recents_thumbnail(huge));
  // A damaged size in "recording.json" is bounded before it becomes a picture height.
  const fs::path odd = test::make_project(projects, "odd", 1000, {10, 200, 10}, 64, 64);
  std::string rec = test::read_text(odd / "recording.json");
  const auto at = rec.find("\"capture_h\": 64");
  ASSERT_NE(at, std::string::npos);
  rec.replace(at, 15, "\"capture_h\": 4294967295");
  test::write_text(odd / "recording.json", rec);
  auto pic = made_thumbnail(odd);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->height, thumb_max_side);
}

TEST_F(HomeStateTest, ReloadForgetsThumbnailsOfFoldersThatWent) {
  const fs::path a = test::make_project(projects, "a", 1000, {230, 20, 20});
  HomeState home(test::fake_services());
  Config config;
  ASSERT_TRUE(test::wait_lists(home, config));
  request_recent_thumbnails(home);
  const std::string key = "p" + a.string();
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.thumbnails.contains(key); }));
  auto moved = move_project_to_trash(a);
  ASSERT_TRUE(moved);
  reload_home_lists(home);
  ASSERT_TRUE(test::wait_lists(home, config));
  EXPECT_FALSE(home.thumbnails.contains(key));
  EXPECT_FALSE(home.thumbs_requested.contains(key));
  // Another project now takes the same folder name: it gets a request of its own and its own picture.
  fs::remove(moved->dir / "thumb.png");
  const fs::path b = test::make_project(projects, "a", 2000, {20, 20, 230});
  reload_home_lists(home);
  ASSERT_TRUE(test::wait_lists(home, config));
  request_recent_thumbnails(home);
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.thumbnails.contains(key); }));
  const auto pic = recents_thumbnail(b);
  ASSERT_TRUE(pic);
  EXPECT_GT(pic->rgba[2], 200) << "blue, not the red of the folder's earlier project";
}

// A stand-in webcam (ffmpeg on PATH): it sends preview frames until "q", and refuses a second reader while
// one holds it, as many webcams do.
void install_one_reader_camera(const fs::path& bin) {
  const std::string lock = (bin / "camera.busy").string();
  test::write_text(bin / "ffmpeg", "#!/bin/sh\nmkdir '" + lock +
                                       "' 2>/dev/null || { echo 'Device or resource busy' >&2; exit 1; }\n"
                                       "( while :; do head -c " +
                                       std::to_string(camera_preview_bytes) +
                                       " /dev/zero || exit; sleep 0.05; done ) &\n"
                                       "feeder=$!\nhead -c 1 >/dev/null\nkill $feeder\nrmdir '" +
                                       lock + "'\n");
  ::chmod((bin / "ffmpeg").c_str(), 0755);
}

Result<CameraRecorder> open_stand_in_camera() {
  auto camera = start_camera_recorder_from(CameraInput{{"-f", "lavfi"}, "webcam"}, std::nullopt);
  if (!camera) return camera;
  return confirm_camera_started(std::move(*camera));
}

// Record is pressed while the preview's worker has just handed its started camera back (it is held right
// there): waiting for the camera to be released covers that camera too, so the recording opens it.
TEST_F(HomeStateTest, RecordingOpensTheCameraThatAPreviewWorkerJustHandedBack) {
  test::TempDir bin;
  install_one_reader_camera(bin.path());
  const char* path = std::getenv("PATH");
  test::ScopedEnv with_camera("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false, holding = false, let_go = false;
  auto services = test::fake_services();
  services.list_devices = [] {
    DevicesMessage m;
    m.cameras = {"Webcam"};
    return m;
  };
  services.start_camera = [](const std::string&) { return open_stand_in_camera(); };
  services.wake = [&] {
    std::unique_lock lock(mutex);
    if (!armed) return;
    armed = false;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return let_go; });
  };
  HomeState home(services);
  Config config;
  config.mic_enabled = false;
  config.camera_enabled = true;
  config.camera = "Webcam";
  ASSERT_TRUE(test::wait_home(home, config, [&] {
    return home.devices_loaded && !home.lists_pending() && home.workers_running() == 0;
  }));
  {
    std::lock_guard lock(mutex);
    armed = true;
  }
  step_previews(home, config);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return holding; }))
        << "the preview's camera did not start";
  }
  EXPECT_TRUE(fs::exists(bin / "camera.busy"));

  // Record: the shell quiets the sources, and the session waits for the release before opening the camera.
  quiet_sources(home);
  std::thread worker_goes_on([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard lock(mutex);
    let_go = true;
    changed.notify_all();
  });
  camera_released(home)();
  auto take = open_stand_in_camera();
  worker_goes_on.join();
  ASSERT_TRUE(take) << take.error().full();
  stop_camera_recorder(std::move(*take));
}

// A project thumbnail whose ffmpeg never answers: dropping the home screen (the program quitting) stops it
// and its child at once instead of waiting for them.
TEST_F(HomeStateTest, DroppingTheHomeStopsAThumbnailThatNeverAnswers) {
  test::make_project(projects, "stuck", 1000, {230, 20, 20});
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  test::write_text(bin / "ffmpeg", "#!/bin/sh\nsleep 600; exit 0\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  struct PathFirst {
    std::string old = ::getenv("PATH");
    explicit PathFirst(const fs::path& dir) { ::setenv("PATH", (dir.string() + ":" + old).c_str(), 1); }
    ~PathFirst() { ::setenv("PATH", old.c_str(), 1); }
  } path_first(bin);
  std::chrono::steady_clock::time_point dropped;
  {
    HomeState home(test::fake_services());
    Config config;
    ASSERT_TRUE(test::wait_lists(home, config));
    request_recent_thumbnails(home);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         test::running_children().empty() && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(test::running_children().empty());
    dropped = std::chrono::steady_clock::now();
  }
  // Far below the stand-in's ten minutes, whatever the machine's load.
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(60));
  EXPECT_TRUE(test::running_children().empty());
}

// A projects folder whose videos are gone started a probe and a frame decoder per folder, again at every
// retry: neither the listing nor the thumbnails start ffmpeg for a video that is not there.
TEST_F(HomeStateTest, ProjectsWithoutTheirVideoStartNoFfmpeg) {
  constexpr int kProjects = 12;
  for (int i = 0; i < kProjects; ++i)
    test::make_project(projects, fmt::format("gone-{:02}", i), 1000 + i, {1, 2, 3}, 64, 64, false);
  const fs::path bin = root / "bin";
  const fs::path starts = root / "ffmpeg-starts";
  fs::create_directories(bin);
  test::write_text(bin / "ffmpeg", "#!/bin/sh\necho \"$@\" >> '" + starts.string() + "'\nexit 1\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  test::ScopedEnv path_first("PATH", bin.string() + ":" + ::getenv("PATH"));

  HomeServices services = test::fake_services();
  services.list_recents = HomeServices::real().list_recents;  // measures each project's media
  HomeState home(std::move(services));
  Config config;
  ASSERT_TRUE(test::wait_lists(home, config));
  ASSERT_EQ(home.recents.size(), static_cast<std::size_t>(kProjects));
  request_recent_thumbnails(home);
  // Every project's attempt has come back without a picture.
  EXPECT_TRUE(test::wait_home(
      home, config, [&] { return home.thumb_retries.size() == static_cast<std::size_t>(kProjects); }));
  EXPECT_FALSE(fs::exists(starts)) << test::read_text(starts);
  for (const auto& [key, texture] : home.thumbnails) EXPECT_FALSE(key.starts_with('p')) << key;
}

// The card shows the length the editor opens the project at: a damaged clip end of 1e7 s on a 2 s recording
// is bounded by the folder's video, read from its own header.
TEST_F(HomeStateTest, ACardShowsTheLengthTheEditorOpensTheProjectAt) {
  const fs::path dir = test::make_project(projects, "far", 1000, {1, 2, 3}, 64, 64);
  auto loaded = load_project_dir(dir);
  ASSERT_TRUE(loaded.has_value());
  loaded->project.clips = {{0.0, 1e7, 1.0f}};
  ASSERT_TRUE(save_project(*loaded));

  const auto recents = HomeServices::real().list_recents();
  ASSERT_EQ(recents.size(), 1u);
  auto opened = load_project_dir(dir);
  ASSERT_TRUE(opened.has_value());
  bound_loaded_project(*opened);
  EXPECT_DOUBLE_EQ(recents[0].duration, edited_duration(opened->project));
  EXPECT_NEAR(recents[0].duration, 2.0 + kMediaEndSlack, 0.05);
  EXPECT_EQ(format_duration(recents[0].duration), "0:03");
}

TEST_F(HomeStateTest, TrashDeleteAndRestore) {
  test::UiLanguage en(true);
  const fs::path a = test::make_project(projects, "a", 1000, {1, 2, 3}, 64, 64, false);
  const fs::path b = test::make_project(projects, "b", 2000, {1, 2, 3}, 64, 64, false);
  HomeState home(test::fake_services());
  Config config;
  ASSERT_TRUE(test::wait_lists(home, config));
  ASSERT_EQ(home.recents.size(), 2u);
  auto toast = trash_project(home, a);
  ASSERT_TRUE(toast);
  EXPECT_FALSE(toast->second);
  EXPECT_EQ(toast->first, "Project moved to Trash. You can restore it for 30 days.");
  EXPECT_EQ(home.recents.size(), 1u);
  ASSERT_EQ(home.trash.size(), 1u);
  EXPECT_TRUE(fs::exists(home.trash[0].dir / ".supprime"));

  // A project open in the editor is neither trashed nor offered for deletion.
  {
    auto lock = try_lock_file(b / "editor.lock");
    ASSERT_TRUE(lock && *lock);
    auto refused = trash_project(home, b);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->first, "This project is open in another window.");
    EXPECT_FALSE(home.pending_delete);
    EXPECT_TRUE(fs::exists(b));
  }

  auto restored = restore_trashed(home, home.trash[0].dir);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->first, "Project restored to Recents.");
  EXPECT_EQ(home.recents.size(), 2u);
  EXPECT_TRUE(home.trash.empty());
  EXPECT_FALSE(home.trash_open);

  // Deleting from the trash removes the folder, never what a link inside points to.
  ASSERT_TRUE(trash_project(home, a));
  const fs::path outside = root / "precious";
  fs::create_directories(outside);
  test::write_text(outside / "keep.txt", "x");
  fs::create_directory_symlink(outside, home.trash[0].dir / "link");
  home.trash_open = true;
  delete_trashed(home, {home.trash[0].dir, root.path()});
  EXPECT_TRUE(home.trash.empty());
  EXPECT_FALSE(home.trash_open);
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(root.path())) << "a folder outside the trash is never deleted";
}

TEST_F(HomeStateTest, BlockedTrashAsksAndDeletesOnlyProjects) {
  const fs::path a = test::make_project(projects, "a", 1000, {1, 2, 3}, 64, 64, false);
  HomeState home(test::fake_services());
  // A file where the trash folder should be: the move fails.
  test::write_text(projects / ".corbeille", "in the way");
  EXPECT_FALSE(trash_project(home, a));
  ASSERT_TRUE(home.pending_delete);
  EXPECT_TRUE(fs::exists(a));
  cancel_pending_delete(home);
  EXPECT_FALSE(home.pending_delete);
  EXPECT_TRUE(fs::exists(a));

  // A pending path that is not a project of the projects folder is cleared, never deleted.
  const fs::path stranger = root / "stranger";
  fs::create_directories(stranger);
  test::write_text(stranger / "recording.json", "{}");
  home.pending_delete = stranger;
  EXPECT_FALSE(delete_pending_project(home));
  EXPECT_TRUE(fs::exists(stranger));
  EXPECT_FALSE(home.pending_delete);

  home.pending_delete = a;
  delete_pending_project(home);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(home.recents.empty());
}

}  // namespace
}  // namespace vorlami
