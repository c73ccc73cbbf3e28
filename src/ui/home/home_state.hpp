#pragma once
// What the home screen keeps between frames, and the workers that fill it: the display, window, microphone
// and camera lists, the recent projects and the trash, the thumbnails, the camera preview and the level
// monitor, and the current choice of what to record.
//
// Everything slow runs on workers of the home screen's own worker set and reports through one unbounded
// channel that home_ui drains each frame without waiting: the recent projects and the trash (a projects
// folder may hold hundreds of projects, or files that are slow to refuse), the device lists (once per
// process), display and window thumbnails (each refresh), the camera preview's start (its V4L2 probe may wait
// 10 s) and stop, and the recent projects' thumbnails on a pool of four workers, newest project first.
// Dropping the state asks every worker to stop and joins them; a worker that cannot be started leaves its
// list or thumbnail missing.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/audio_recorder.hpp"
#include "capture/capture_types.hpp"
#include "capture/recording_session.hpp"
#include "capture/single_frame.hpp"
#include "media/camera.hpp"
#include "project/folders.hpp"
#include "project/model.hpp"
#include "ui/gui.hpp"
#include "util/channel.hpp"
#include "util/error.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

enum class SourceTab : std::uint8_t { FullScreen = 0, Window = 1, Area = 2 };

// An area drawn on a display: x, y, width, height in the display's points.
struct AreaSelection {
  DisplayInfo display;
  std::array<std::int32_t, 4> rect{};
};

// The device lists, found once per process.
struct DevicesMessage {
  std::vector<AudioInputDevice> microphones;
  std::vector<std::string> cameras;
  std::optional<std::string> default_source;  // the sound server's default source, whatever it is
};
// A finished thumbnail: "d{id}" a display, "w{id}" a window, "p{path}" a recent project. `request` ties a
// project's picture to the request that asked for it, so that a folder listed again after it went away never
// shows a picture asked for its earlier occupant.
struct ThumbnailMessage {
  std::string key;
  std::uint64_t request = 0;
  Picture picture;
};
// A project thumbnail that could not be made this time (asked for by `request`); it is tried again later.
struct ThumbnailFailed {
  std::string key;
  std::uint64_t request = 0;
  std::filesystem::path folder;
};
// A camera preview start ended on a worker, for the request `generation`: the started camera waits in the
// home state's hand-over (never in the channel, where a quieted home screen could not reach it); `error`
// tells why it did not start.
struct CameraStarted {
  std::uint64_t generation = 0;
  std::string camera;
  std::optional<Error> error;
};
// The recent projects and the trash listed on a worker, for the listing request `generation`; with the
// default projects folder the listing kept, when no projects folder is set (stored in the settings).
struct ListsMessage {
  std::uint64_t generation = 0;
  std::vector<RecentProject> recents;
  std::vector<TrashEntry> trash;
  std::optional<std::filesystem::path> kept_projects_dir;
};
using HomeMessage =
    std::variant<DevicesMessage, ThumbnailMessage, ThumbnailFailed, CameraStarted, ListsMessage>;

// What the home screen reaches outside itself. `real()` gives the machine's; tests put stand-ins in.
struct HomeServices {
  std::function<std::vector<DisplayInfo>()> list_displays;
  std::function<std::vector<WindowInfo>()> list_windows;
  std::function<DevicesMessage()> list_devices;
  std::function<std::optional<Picture>(const DisplayInfo&)> display_picture;
  std::function<std::optional<Picture>(const WindowInfo&)> window_picture;
  std::function<Result<CameraRecorder>(const std::string&)> start_camera;
  std::function<std::optional<AudioRecorder>(const std::string&)> start_mic_monitor;
  // Holds the default output at a short latency (none when it cannot).
  std::function<std::shared_ptr<OutputHold>()> hold_output;
  std::function<std::vector<RecentProject>()> list_recents;
  std::function<std::vector<TrashEntry>()> list_trash;
  // Turns a picture into a texture on the GUI thread (tests without GL give a texture without a name).
  std::function<std::shared_ptr<GlTexture>(const Image&)> upload;
  // Wakes the GUI thread after a worker delivered something (the frame host's wake).
  std::function<void()> wake;
  static HomeServices real();
};

// The work of one project thumbnail: "thumb.png" read back when it exists, else made from "screen.mp4" at
// 0.8 s (written to a temporary file and renamed) and read back. None when there is no usable picture;
// `again` then says whether a later attempt may make one (the project could not be read, the video did not
// decode in time, the picture could not be written), rather than a "thumb.png" that is no usable picture or
// a project without a video.
struct ThumbnailAttempt {
  std::optional<Picture> picture;
  bool again = false;
};
// A stop (the home screen going away) ends the making of the picture at once.
ThumbnailAttempt attempt_recents_thumbnail(const std::filesystem::path& folder, std::stop_token stop = {});
// The picture of one attempt.
std::optional<Picture> recents_thumbnail(const std::filesystem::path& folder, std::stop_token stop = {});

struct HomeState {
  explicit HomeState(HomeServices services = HomeServices::real());
  ~HomeState();
  HomeState(const HomeState&) = delete;
  HomeState& operator=(const HomeState&) = delete;

  HomeServices services;

  SourceTab tab = SourceTab::FullScreen;
  std::size_t selected_display = 0;
  std::optional<std::uint32_t> selected_window;
  std::optional<AreaSelection> area;
  std::vector<DisplayInfo> displays;
  // The interface language the display names were made in (they are texts of the interface).
  bool displays_english = false;
  std::vector<WindowInfo> windows;
  std::chrono::steady_clock::time_point windows_listed_at;
  std::vector<AudioInputDevice> microphones;
  std::vector<std::string> cameras;
  bool devices_loaded = false;
  std::vector<RecentProject> recents;
  std::vector<TrashEntry> trash;
  // Textures by key ("d{}", "w{}", "p{}").
  std::map<std::string, std::shared_ptr<GlTexture>> thumbnails;
  // Project thumbnails asked for, by key, with the number of the request.
  std::map<std::string, std::uint64_t> thumbs_requested;
  // Thumbnails received and not uploaded yet (a few are uploaded per frame).
  std::deque<ThumbnailMessage> pending_uploads;
  // Project thumbnails that failed, by key: how often, and when the next attempt is due (none while it is
  // queued or running).
  struct ThumbRetry {
    std::filesystem::path folder;
    std::uint64_t request = 0;
    int failures = 0;
    std::optional<std::chrono::steady_clock::time_point> due;
  };
  std::map<std::string, ThumbRetry> thumb_retries;
  // When display thumbnails were last asked for, and how many display workers still run.
  std::chrono::steady_clock::time_point displays_shot_at;
  std::shared_ptr<std::atomic<int>> display_shots = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<GlTexture> camera_texture;
  std::shared_ptr<GlTexture> grain_texture;
  std::optional<CameraRecorder> camera_preview;
  std::optional<std::string> preview_camera;
  std::optional<AudioRecorder> mic_monitor;
  // While computer sound is on: the output held at a short latency, handed to the recording it starts, so
  // that a take hears what already plays from its first moment. Tried once while the sources are active.
  std::shared_ptr<OutputHold> output_hold;
  bool output_hold_tried = false;
  bool sources_active = true;
  std::optional<std::filesystem::path> pending_delete;
  bool trash_open = false;
  std::optional<float> recents_scroll_target;
  // The project whose menu is open.
  std::optional<std::filesystem::path> menu_folder;
  // A notice of the home screen itself (a project open elsewhere, a failed deletion): text and error flag.
  std::optional<std::pair<std::string, bool>> notice;

  Sender<HomeMessage> tx;
  Receiver<HomeMessage> rx;

  // Starts `body` on the home screen's worker set; false (and a log line) when no thread could start.
  bool start_worker(std::string label, std::function<void(std::stop_token)> body);
  // Workers not finished yet.
  std::size_t workers_running() const;
  // Project thumbnails waiting for a pool worker.
  std::size_t thumbnails_queued() const;

  // Camera preview requests: each start or stop raises the generation, so a start that finishes late for an
  // earlier request is stopped instead of shown. A worker compares the generation and leaves its camera here
  // under the same lock with which quiet_sources raises it and takes what was left: a camera is therefore
  // either stopped by its worker or taken by the GUI thread, never loose while the recording opens it.
  struct CameraHandOver {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::optional<CameraRecorder> started;  // for `generation`, not taken yet
  };
  std::shared_ptr<CameraHandOver> camera_hand_over = std::make_shared<CameraHandOver>();
  bool camera_starting = false;
  // Camera workers (preview starts and stops) not finished yet: while one runs, the device may be held.
  struct CameraWorkers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<CameraWorkers> camera_workers = std::make_shared<CameraWorkers>();

  struct ThumbQueue;
  std::shared_ptr<ThumbQueue> thumb_queue;
  std::uint64_t next_request = 0;

  // Listings of the recents and the trash: the last one asked for, and the last one whose lists are shown.
  // Only the newest listing is applied; 0 applied means none has arrived yet.
  std::shared_ptr<std::atomic<std::uint64_t>> lists_requested =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t lists_applied = 0;
  bool lists_pending() const { return lists_applied != lists_requested->load(); }

 private:
  WorkerSet workers_{"home"};
};

// Sources active again, the display list read again with new thumbnails, the windows again on the Window tab.
void refresh_sources(HomeState& home);
// Windows listed again, with thumbnails of the first 24.
void refresh_windows(HomeState& home);
// After a change of the interface language: the display names (of the list and of the drawn area) are made
// again in the new language; the displays, their order and the choice stay.
void follow_language(HomeState& home);
// Recents and trash listed again on a worker; the lists are replaced when the listing arrives (drained like
// the other messages), and thumbnails and requests of folders no longer listed are forgotten then. Without a
// thread the listing runs here.
void reload_home_lists(HomeState& home);
// The same at once, on the calling thread: after the home screen itself moved, restored or deleted a project,
// so that the lists it draws in the same frame already show it.
void reload_home_lists_now(HomeState& home);
// Display thumbnails on a worker.
void spawn_display_thumbnails(HomeState& home);
// Sources inactive: the level monitor and the camera preview stop (the camera on a worker).
void quiet_sources(HomeState& home);
// What waits, on any thread, until no camera worker of the home screen runs any more, so that the preview
// quieted before has let its device go (a start still running stops its camera itself).
std::function<void()> camera_released(const HomeState& home);
// The picker's Confirm: the area becomes the selection and the tab Area.
void select_area(HomeState& home, const DisplayInfo& display, std::array<std::int32_t, 4> rect);

// Asks for the thumbnails of listed projects not asked for yet, newest first, and again for those whose
// retry is due. Gives the seconds until the next retry is due, none when none waits.
std::optional<double> request_recent_thumbnails(HomeState& home);
// While a display is shown: display thumbnails are taken again once the last ones are
// display_thumbnail_interval old and done. Gives the seconds until the next time.
double refresh_display_thumbnails(HomeState& home);

// What the current choice records; none when nothing is selected.
std::optional<CaptureTarget> selected_capture_target(const HomeState& home);
std::optional<RecordingRequest> current_recording_request(const HomeState& home, const Config& config);

// Takes every waiting message: device lists (and the choice of microphone and camera in `config`), camera
// starts, the newest listing of recents and trash (a default projects folder it kept becomes the settings'
// kept projects folder when no folder is chosen or kept yet, saved at once), thumbnails (queued for upload),
// failed thumbnails (tried again later). Then uploads at most
// `max_uploads` thumbnails; true when some wait.
bool drain_home_messages(HomeState& home, Config& config, std::size_t max_uploads);

// Keeps the level monitor and the camera preview in step with the settings while the sources are active and
// the device lists known; takes the camera's newest frame into "cam-preview". True when a preview runs (the
// caller asks for a repaint).
bool step_previews(HomeState& home, const Config& config);

// The recent project of a folder (compared component by component), or none.
const RecentProject* recent_of(const HomeState& home, const std::filesystem::path& folder);

// ---- Project actions of the recents strip and the trash dialog.

// Moves a project to the trash. A project open in another window is refused with a notice; a failed move
// asks for the permanent-deletion dialog (pending_delete). Lists reloaded on success, with the toast text
// returned.
std::optional<std::pair<std::string, bool>> trash_project(HomeState& home,
                                                          const std::filesystem::path& folder);
// Deletes the project of `pending_delete` for good, only when it still is a project folder of the projects
// folder and not open elsewhere; then clears it and reloads.
std::optional<std::pair<std::string, bool>> delete_pending_project(HomeState& home);
// Clears pending_delete without deleting (Cancel, Escape) and reloads.
void cancel_pending_delete(HomeState& home);
// Restores a trashed project; the toast text on success.
std::optional<std::pair<std::string, bool>> restore_trashed(HomeState& home,
                                                            const std::filesystem::path& folder);
// Deletes trash entries for good (only folders inside the trash), then reloads; closes the trash when empty.
void delete_trashed(HomeState& home, const std::vector<std::filesystem::path>& folders);

}  // namespace vorlami
