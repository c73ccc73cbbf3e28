#pragma once
// The open editor: everything it keeps from one frame to the next, and opening and closing it.
//
// The state is changed only on the GUI thread. Its workers (sound mix, thumbnails, wallpaper tiles, track
// levels, font warm-up, preview proxy, background picture and logo, audio import, track alignment, captions)
// belong to the editor's own worker set and answer on channels that the frame drains without waiting.
// Closing hands the set, the running export and the decoders to a worker of the caller's set, which stops and
// joins them there, so a Close never freezes a frame. The GL objects of the preview stay behind and go with
// the state on the GUI thread.
//
// The open editor holds its project folder's lock ("editor.lock"): two windows on one folder would overwrite
// each other's edits.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio.hpp"
#include "media/decoder.hpp"
#include "media/player/player.hpp"
#include "motion/motion_plan.hpp"
#include "project/model.hpp"
#include "project/project_folder.hpp"
#include "render/cursor.hpp"
#include "render/images.hpp"
#include "ui/timeline/selection.hpp"
#include "ui/timeline/timeline.hpp"
#include "ui/ui_rect.hpp"
#include "util/channel.hpp"
#include "util/error.hpp"
#include "util/file_lock.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

class GlTexture;          // a GUI texture (ui/gui.hpp); created and dropped on the GUI thread only
struct PreviewGpu;        // the preview's compositor and render target (ui/editor/preview_gpu.hpp)
struct InspectorSession;  // the side panel's hooks and file dialog (ui/editor/inspector/inspector_ui.hpp)

using EditorClock = std::chrono::steady_clock;
using EditorInstant = EditorClock::time_point;

enum class InspectorTab : std::uint8_t { Scene, Cursor, Camera, Zoom, Audio, Effects };

// The answer of one editor frame to the main window.
struct EditorOutcome {
  enum class Kind : std::uint8_t { Stay, Notice, Close };
  Kind kind = Kind::Stay;
  std::string message;
  bool is_error = false;

  static EditorOutcome stay() { return {}; }
  static EditorOutcome notice(std::string text, bool error) { return {Kind::Notice, std::move(text), error}; }
  static EditorOutcome close() { return {Kind::Close, {}, false}; }
  friend bool operator==(const EditorOutcome&, const EditorOutcome&) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Jobs reached through handles

// What the dialog needs of a running export. The real one wraps the export job's handle; tests give their
// own. Dropping it may wait for the export's clean-up, so the editor drops it off the GUI thread at close.
class ExportJob {
 public:
  virtual ~ExportJob() = default;
  virtual std::uint32_t progress_per_mille() const = 0;
  virtual std::string stage() const = 0;
  // The output path or the message, once; nothing while the export runs.
  virtual std::optional<std::expected<std::filesystem::path, std::string>> take_result() = 0;
  virtual void request_cancel() = 0;
  virtual bool cancel_requested() const = 0;
  virtual std::optional<std::chrono::seconds> remaining() = 0;
};

// The captions job as the editor holds it: its result slot and its cancel. Empty functions are a job that
// cannot be asked anything.
struct CaptionsHandle {
  std::function<std::optional<std::expected<std::vector<Caption>, std::string>>()> take_result;
  std::function<void()> request_cancel;
  std::function<std::uint32_t()> progress_per_mille;
  std::function<std::string()> status;
};

// ---------------------------------------------------------------------------------------------------------
// Export dialog state

struct ExportClosed {};
struct ExportOptions {};
struct ExportRunning {
  std::unique_ptr<ExportJob> job;
};
struct ExportDone {
  std::filesystem::path path;
};
struct ExportFailed {
  std::string message;
};
using ExportDialogState = std::variant<ExportClosed, ExportOptions, ExportRunning, ExportDone, ExportFailed>;

// ---------------------------------------------------------------------------------------------------------
// How the editor starts its work; the defaults are the program's, tests replace them.

struct EditorServices {
  // Writes "project.json".
  std::function<Result<void>(const LoadedProject&)> save;
  // The import job body: converts the file into "audio_{id}.wav" and sends one message. The stop token is
  // the editor's worker's: closing the editor requests it, and the body then ends promptly, leaving no file.
  std::function<void(std::filesystem::path, std::filesystem::path, std::uint64_t, Sender<ImportMessage>,
                     std::stop_token)>
      import_track;
  // The alignment job body: sends one message; ends promptly once the stop token is requested.
  std::function<void(std::filesystem::path, Recording, AudioClip, Sender<SyncMessage>, std::stop_token)>
      sync_track;
  // Starts an export of the copy into the path.
  std::function<std::unique_ptr<ExportJob>(LoadedProject, std::filesystem::path, Encoder)> start_export;
  // Starts a captions job on the editor's worker set.
  std::function<CaptionsHandle(WorkerSet&, LoadedProject, std::string language, bool precise,
                               std::string vocabulary)>
      start_captions;
  // Opens a file or a folder with the desktop's program.
  std::function<void(const std::filesystem::path&)> open_path;
  // Shows a file by opening the folder that holds it.
  std::function<void(const std::filesystem::path&)> reveal;
  // Whether opening starts the media workers (mix, thumbnails, wallpapers, track levels, fonts, proxy) and
  // the sound output. Tests of the rules turn them off.
  bool media_workers = true;
  bool sound_output = true;
  // Bounds the opened project's times by what its folder's media hold (bound_loaded_project, as the export
  // does). Empty: kept as loaded, for tests of the rules on projects built in memory without media.
  std::function<void(LoadedProject&)> bound_project;
  // Replaces the sound mix thread: receives both far ends of its channels at opening.
  std::function<void(Receiver<Project>, Sender<AudioMixResult>)> mix_worker;
  // Decodes the preview's background picture or logo (a logo comes as a `BackgroundImage` of its path) at
  // most `max_side` pixels on its longer side; runs on a worker of the editor's set. Empty: the program's
  // loader.
  std::function<std::optional<DecodedImage>(const Background&, std::uint32_t max_side)> load_picture;
};

// The program's services.
EditorServices default_editor_services();

// ---------------------------------------------------------------------------------------------------------
// The state

// On-canvas zoom gesture: pointer and zoom centre at the press; mode 0 move, 1 resize, 2 idle.
struct ZoomDrag {
  std::array<float, 2> press{0, 0};
  std::array<float, 2> centre{0, 0};
  std::uint8_t mode = 2;
};
// On-canvas mask gesture: rectangle and pointer (source fractions) at the press; mode 0 move, 1-4 a corner
// (top-left, top-right, bottom-left, bottom-right), 5 draw a new rectangle.
struct MaskDrag {
  bool active = false;
  std::array<float, 4> rect{0, 0, 0, 0};
  std::array<float, 2> press{0, 0};
  std::uint8_t mode = 0;
};

struct TimelineThumb {
  double time = 0;                     // source seconds
  TimelineThumbnail image;             // pixels until the drawing turns them into a texture
  std::shared_ptr<GlTexture> texture;  // "tl-thumb-{time}"
};

struct WallpaperTile {
  WallpaperThumbnail image;
  std::shared_ptr<GlTexture> texture;  // "wall-{index}"
};

// A background picture or logo decoded by a worker; `generation` tells it from an older request of the slot.
struct PictureResult {
  bool logo = false;
  std::string key;
  std::uint64_t generation = 0;
  std::optional<DecodedImage> image;
};

// The picture a slot waits for.
struct PendingPicture {
  std::string key;
  std::uint64_t generation = 0;
};

struct SyncJob {
  std::uint64_t id = 0;
  Receiver<SyncMessage> results;
};

// What the side panel keeps from one frame to the next; nothing else in the editor reads it.
struct InspectorPanelState {
  std::optional<std::string> preset_name_input;   // the look preset's name being typed
  std::optional<std::string> pending_audio_path;  // a chosen audio file waiting for the import to be free
  bool gradient_editor_open = false;
  bool color_editor_open = false;
  bool captions_form_open = false;
  std::shared_ptr<GlTexture> cursor_atlas_texture;
  // Its hooks and its file dialog, made on its first frame.
  std::shared_ptr<InspectorSession> session;
};

struct EditorState {
  EditorState();
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  // Document and history
  LoadedProject project;  // its recording carries the title-bar trim
  Recording loaded_recording;
  std::uint32_t applied_trim = 0;
  Project saved_snapshot;
  std::deque<Project> undo_stack;
  std::vector<Project> redo_stack;
  std::optional<EditorInstant> last_edit;
  bool save_error_shown = false;  // the failing automatic save has told the user once
  FileLock folder_lock;

  // Selection and panels
  Selection selection;
  Selection previous_selection;
  InspectorTab inspector_tab = InspectorTab::Scene;
  std::optional<std::string> rename_buffer;
  std::optional<std::uint32_t> tour_step;
  std::array<UiRect, 5> tour_targets{UiRect::empty(), UiRect::empty(), UiRect::empty(), UiRect::empty(),
                                     UiRect::empty()};
  ExportDialogState export_dialog;
  TimelineView timeline_view;
  UiRect preview_rect = UiRect::empty();

  // Playback
  double playhead = 0.0;
  bool playing = false;
  bool preview_muted = false;
  std::optional<EditorInstant> play_clock;
  double play_origin = 0.0;
  std::optional<PreviewDecoder> decoder;
  std::optional<PreviewDecoder> camera_decoder;
  std::shared_ptr<PlayerAudio> player_audio;  // the shared sound; `player` owns its output thread
  PreviewPlayer player;
  Sender<Project> mix_requests;
  Receiver<AudioMixResult> mix_results;
  std::string mix_key;
  // The members mix_key was last written from. A frame whose sound inputs still equal them skips writing the
  // key again: with thousands of clips that text costs more than the rest of the frame.
  struct MixInputs {
    std::vector<Clip> clips;
    AudioSettings audio;
    std::vector<AudioClip> extra_audio;
    std::vector<SpeedSegment> speedups;
  };
  std::optional<MixInputs> mix_inputs;
  bool mix_pending = false;
  // The edit of the project's clips and speed-ups (editor_edit), kept between frames and built again only
  // when they change: with many thousand clips, building it several times a frame would cost most of it.
  struct EditCache {
    std::vector<Clip> clips;
    std::vector<SpeedSegment> speedups;
    EditTimeline edit;
    bool built = false;
  };
  mutable EditCache edit_cache;
  std::vector<float> waveform;
  std::optional<std::vector<float>> mic_levels;

  // Rendering
  std::shared_ptr<PreviewGpu> gpu;  // made by the drawing on the first frame with a GL context
  // The editor's first frame shows the whole screen at once: the preview's compositor is made from the next
  // one; the cursor pictures a worker draws meanwhile join it when they come (none connected: drawn when the
  // compositor is made).
  bool first_frame_drawn = false;
  Receiver<CursorAtlas> cursor_atlas_results;
  // Opening work that can wait (the timeline thumbnails decode the same video, the wallpaper tiles, the font
  // warm-up): it would compete with the preview's first picture for the CPU, so the frame rules start it once
  // that picture is on the screen (see deferred_opening_may_start). The preview's scrub strip and the first
  // sound mix wait for it too. Empty once started.
  std::function<void()> deferred_opening;
  EditorInstant opened_at = EditorClock::now();
  bool preview_picture_shown = false;  // a frame of the screen video was drawn into the preview
  MotionPlan motion_plan;
  std::string motion_plan_key;
  std::optional<std::string> background_key;  // source of the background picture; none: no picture
  float background_aspect = 0.0f;             // its width / height, 0 when it failed to load
  std::optional<std::string> overlay_key;     // path of the logo drawn; none: no logo
  float overlay_aspect = 1.0f;
  std::optional<std::string> overlay_failed;  // a logo path that failed to load, not tried again
  // Pictures being decoded off the GUI thread; a newer choice replaces the request, so an older answer is
  // dropped when it comes.
  std::optional<PendingPicture> background_pending;
  std::optional<PendingPicture> overlay_pending;
  std::uint64_t picture_generation = 0;
  Sender<PictureResult> picture_sender;
  Receiver<PictureResult> picture_results;

  // Caches filled by background jobs
  std::vector<TimelineThumb> thumbnails;
  std::array<std::optional<WallpaperTile>, 9> wallpaper_thumbnails;
  std::map<std::uint64_t, std::vector<float>> track_peaks;

  // Background jobs
  Receiver<TimelineThumbnail> thumbnail_results;
  Receiver<WallpaperThumbnail> wallpaper_thumbnail_results;
  Receiver<TrackPeaks> track_peak_results;
  std::optional<Receiver<ImportMessage>> import_job;
  std::optional<SyncJob> sync_job;
  std::optional<Receiver<bool>> proxy_job;
  std::optional<CaptionsHandle> captions_job;

  // On-canvas gestures
  ZoomDrag zoom_drag;
  MaskDrag mask_drag;

  EditorServices services;
  std::unique_ptr<WorkerSet> workers;

  // The application settings the side panel reads and edits (look presets, the last look, caption settings,
  // the tour flag). The shell owns them and points this at them while the editor is open; null: none given.
  Config* config = nullptr;
  // What only the side panel reads and writes.
  InspectorPanelState inspector;
};

// ---------------------------------------------------------------------------------------------------------
// Opening and closing

inline constexpr std::string_view editor_lock_file = "editor.lock";

// A project folder read and locked for the editor.
struct OpenedProject {
  LoadedProject project;
  FileLock lock;
};

// Takes the folder's lock and reads it. Errors: "Ce projet est déjà ouvert dans une autre fenêtre." /
// "This project is already open in another window." when another process holds the lock (nothing is read or
// changed), the lock file's error, the read error of load_project_dir, or check_project_media's error naming
// a medium of the folder that is not a regular file.
Result<OpenedProject> open_project_folder_locked(const std::filesystem::path& folder);

// Builds the editor for a loaded project; never fails. `lock` is the folder's lock (may be empty in tests).
// The recording's times and the clips are first bounded by the folder's media (services.bound_project).
std::unique_ptr<EditorState> open_editor(LoadedProject project, FileLock lock,
                                         EditorServices services = default_editor_services());

// Leaves the editor: stops playback and saves "project.json". When the save fails the error comes back and
// the editor stays open (closing would lose the edits). Otherwise the running export and captions job are
// cancelled, every worker of the editor is asked to stop (the import, the alignment and the preview proxy
// kill their ffmpeg at once and write nothing more into the folder), the workers, the export and the decoders
// are handed to a worker of `background` that joins them, and the rest of the state is dropped here (GL
// objects on the GUI thread); `state` is empty.
Result<void> close_editor(std::unique_ptr<EditorState>& state, WorkerSet& background);

// ---------------------------------------------------------------------------------------------------------
// Rules of opening

// The recording as the editor uses it: the loaded one with its crop narrowed by `trim_top` (none: as
// loaded). A crop never grows past the frame, however small the frame is.
Recording trimmed_recording(const Recording& loaded, std::uint32_t trim_top);

// The camera decoder's size: the track's size scaled to at most 640 on its longer side, even, at least 2.
VideoSize camera_preview_size(const CameraTrack& camera);
// The camera decoder's duration: the track's when above 0.1 s, else what the recording leaves after its
// offset (at least 0.1 s).
double camera_preview_duration(const Recording& recording, const CameraTrack& camera);

// Whether the recording is previewed from a proxy: longer than 20 s or larger than 1920 x 1200, unless a
// crop keeps under 0.7 of the width.
bool preview_proxy_wanted(const Recording& recording);

// "VORLAMI_DEBUG_ZOOM" (any value) and "VORLAMI_DEBUG_TAB" ("bg", "cursor", "camera", "audio", "effects",
// "export"), read in that order.
void apply_debug_environment(EditorState& state, const std::optional<std::string>& debug_zoom,
                             const std::optional<std::string>& debug_tab);

// A copy of every member of the project.
inline Project clone_project(const Project& project) {
  return project;
}

// The motion plan key of the state's project and level envelope.
std::string editor_motion_plan_key(const EditorState& state);

}  // namespace vorlami
