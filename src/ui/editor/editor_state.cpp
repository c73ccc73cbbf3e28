#include "ui/editor/editor_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <utility>

#include "audio/audio.hpp"
#include "export/export.hpp"
#include "i18n/language.hpp"
#include "media/convert.hpp"
#include "platform/open.hpp"
#include "project/json.hpp"
#include "project/model_ops.hpp"
#include "project/project_files.hpp"
#include "project/time_model.hpp"
#include "render/cursor.hpp"
#include "render/fonts.hpp"
#include "ui/editor/editor_frame.hpp"
#include "util/even_side.hpp"
#include "util/gui_wake.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {

namespace {

constexpr Logger kLog{"editor"};

// The export job's handle behind the dialog's interface.
class EngineExportJob final : public ExportJob {
 public:
  explicit EngineExportJob(ExportProgress progress) : progress_(std::move(progress)) {}
  std::uint32_t progress_per_mille() const override { return progress_.progress->load(); }
  std::string stage() const override { return export_stage(progress_); }
  std::optional<std::expected<std::filesystem::path, std::string>> take_result() override {
    auto result = take_export_result(progress_);
    if (!result) return std::nullopt;
    // What the export left out reaches the log; the dialog shows the file or the failure.
    for (const auto& notice : result->notices) kLog.warn("export notice: {}", notice);
    return std::move(result->file);
  }
  void request_cancel() override { progress_.cancel.request_stop(); }
  bool cancel_requested() const override { return progress_.cancel.stop_requested(); }
  std::optional<std::chrono::seconds> remaining() override { return update_export_eta(progress_); }

 private:
  ExportProgress progress_;
};

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !utf8_valid(value)) return std::nullopt;
  return std::string(value);
}

void start_worker(WorkerSet& workers, std::string label, std::function<void(std::stop_token)> body) {
  if (auto started = workers.start(label, std::move(body)); !started) {
    kLog.warn("{} not started: {}", label, started.error().full());
  }
}

// Serves the playhead (edited time) from a preview decoder, as the frame's drawing does: the decoder starts
// at the source time under the playhead, for the speed of its piece.
void seek_preview(PreviewDecoder& decoder, const Project& project, double offset, double playhead) {
  double source = 0.0;
  double rate = 1.0;
  if (auto at = output_to_source(project, playhead)) {
    source = at->source;
    rate = at->segment.rate;
  }
  player_seek(decoder, source - offset, false, rate);
}

bool same_source(const PreviewDecoder& a, const PreviewDecoder& b) {
  return a.source_path == b.source_path && a.crop == b.crop && a.size == b.size;
}

}  // namespace

EditorState::EditorState() : workers(std::make_unique<WorkerSet>("editor")) {
  std::tie(picture_sender, picture_results) = gui_channel<PictureResult>();
}

EditorState::~EditorState() {
  if (player_audio) {
    player_audio->playing.store(false);
    player_audio->alive.store(false);
  }
  // Senders first, so the mix thread sees its requests end before the set joins it.
  mix_requests.reset();
  workers.reset();
}

EditorServices default_editor_services() {
  EditorServices s;
  s.save = [](const LoadedProject& project) { return save_project(project); };
  s.import_track = [](std::filesystem::path source, std::filesystem::path folder, std::uint64_t id,
                      Sender<ImportMessage> done, std::stop_token stop) {
    read_added_track_thread(std::move(source), std::move(folder), id, std::move(done), std::move(stop));
  };
  s.sync_track = [](std::filesystem::path folder, Recording recording, AudioClip clip,
                    Sender<SyncMessage> done, std::stop_token stop) {
    sync_added_track_thread(std::move(folder), std::move(recording), std::move(clip), std::move(done),
                            std::move(stop));
  };
  s.load_picture = [](const Background& source, std::uint32_t max_side) {
    return load_background_image(source, max_side);
  };
  s.start_export = [](LoadedProject project, std::filesystem::path output,
                      Encoder encoder) -> std::unique_ptr<ExportJob> {
    return std::make_unique<EngineExportJob>(start_export(std::move(project), std::move(output), encoder));
  };
  s.open_path = [](const std::filesystem::path& p) { open_path(p); };
  s.bound_project = [](LoadedProject& project) { bound_loaded_project(project); };
  s.reveal = [](const std::filesystem::path& p) { reveal_in_file_manager(p); };
  return s;
}

// ---------------------------------------------------------------------------------------------------------
// Rules of opening

Recording trimmed_recording(const Recording& loaded, std::uint32_t trim_top) {
  Recording recording = loaded;
  if (trim_top == 0) return recording;
  CropRect crop = trimmed_crop(loaded, trim_top);
  // A frame under 16 rows cannot give the 16-row minimum: the crop keeps to the frame it narrows.
  const std::uint32_t frame_h = loaded.crop ? (*loaded.crop)[3] : loaded.capture_h;
  crop[3] = std::min(crop[3], frame_h);
  recording.crop = crop;
  return recording;
}

VideoSize camera_preview_size(const CameraTrack& camera) {
  const float w = static_cast<float>(camera.width);
  const float h = static_cast<float>(camera.height);
  const float scale = std::min({640.0f / std::max(w, 1.0f), 640.0f / std::max(h, 1.0f), 1.0f});
  return {even_side_from(w * scale), even_side_from(h * scale)};
}

double camera_preview_duration(const Recording& recording, const CameraTrack& camera) {
  if (camera.duration > 0.1) return camera.duration;
  return std::max(recording.duration - camera.offset, 0.1);
}

bool preview_proxy_wanted(const Recording& recording) {
  const double w = recording.capture_w;
  const bool wanted = recording.duration > 20.0 || recording.capture_h > 1200 || recording.capture_w > 1920;
  const bool narrow_crop = recording.crop && static_cast<double>((*recording.crop)[2]) < 0.7 * w;
  return wanted && !narrow_crop;
}

void apply_debug_environment(EditorState& state, const std::optional<std::string>& debug_zoom,
                             const std::optional<std::string>& debug_tab) {
  if (debug_zoom && !state.project.project.zooms.empty()) {
    state.selection = Selection::zoom(state.project.project.zooms.front().id);
    state.inspector_tab = InspectorTab::Zoom;
  }
  if (!debug_tab) return;
  const std::string& tab = *debug_tab;
  if (tab == "bg")
    state.inspector_tab = InspectorTab::Scene;
  else if (tab == "cursor")
    state.inspector_tab = InspectorTab::Cursor;
  else if (tab == "camera")
    state.inspector_tab = InspectorTab::Camera;
  else if (tab == "audio")
    state.inspector_tab = InspectorTab::Audio;
  else if (tab == "effects")
    state.inspector_tab = InspectorTab::Effects;
  else if (tab == "export")
    state.export_dialog = ExportOptions{};
}

std::string editor_motion_plan_key(const EditorState& state) {
  return motion_plan_key(state.project.project, state.mic_levels.has_value());
}

// ---------------------------------------------------------------------------------------------------------
// Opening

Result<OpenedProject> open_project_folder_locked(const std::filesystem::path& folder) {
  auto lock = try_lock_file(folder / editor_lock_file);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) {
    return make_error(tr("Ce projet est déjà ouvert dans une autre fenêtre.",
                         "This project is already open in another window."));
  }
  auto loaded = load_project_dir(folder);
  if (!loaded) return std::unexpected(loaded.error());
  // Checked before any reader or child opens them: a FIFO would hold the window for good.
  if (auto media = check_project_media(*loaded); !media) return std::unexpected(media.error());
  return OpenedProject{std::move(*loaded), std::move(**lock)};
}

std::unique_ptr<EditorState> open_editor(LoadedProject project, FileLock lock, EditorServices services) {
  auto state = std::make_unique<EditorState>();
  EditorState& s = *state;
  s.services = std::move(services);
  s.folder_lock = std::move(lock);
  // The preview's first picture is what opening waits for: its decoder starts before anything else, from the
  // documents as read, and its ffmpeg reads that picture while the media are measured, the plan is built and
  // the workers start. It is kept unless the bounded times below choose another file or size.
  std::optional<PreviewDecoder> early_preview;
  if (s.services.media_workers) {
    const Recording trimmed = trimmed_recording(project.recording, project.project.trim_top);
    early_preview = open_preview_source(project.folder, trimmed);
    // Held from its first request: a long video's strip would otherwise start with it, and its ffmpeg would
    // share the processors with the one reading the first picture.
    early_preview->strip_held = true;
    seek_preview(*early_preview, project.project, trimmed.screen_offset, 0.0);
  }
  // The documents may hold any number (a duration of 1e12 s); the plan, the timeline, the thumbnails and the
  // proxy are sized by these times, so they are first held by what the media really hold, as an export
  // holds them.
  if (s.services.bound_project) s.services.bound_project(project);
  s.loaded_recording = project.recording;
  s.project = std::move(project);
  s.applied_trim = s.project.project.trim_top;
  s.project.recording = trimmed_recording(s.loaded_recording, s.applied_trim);
  s.motion_plan = build_motion_plan(s.project.recording, s.project.events, s.project.project);

  const std::filesystem::path folder = s.project.folder;
  const Recording& rec = s.project.recording;
  if (early_preview) {
    PreviewDecoder bounded = open_preview_source(s.project);
    if (same_source(bounded, *early_preview)) {
      early_preview->duration = bounded.duration;
      s.decoder = std::move(early_preview);
    } else {
      s.decoder = std::move(bounded);
    }
  }
  if (rec.camera) {
    const auto file = project_file(folder, rec.camera->file);
    if (file) {
      s.camera_decoder = new_preview_decoder(*file, camera_preview_duration(rec, *rec.camera), std::nullopt,
                                             camera_preview_size(*rec.camera));
      if (s.services.media_workers)
        seek_preview(*s.camera_decoder, s.project.project, rec.camera->offset, 0.0);
    }
  }

  auto [mix_tx, mix_rx] = channel_unbounded<Project>();
  auto [mix_result_tx, mix_result_rx] = gui_channel<AudioMixResult>();
  s.mix_requests = std::move(mix_tx);
  s.mix_results = std::move(mix_result_rx);
  auto [thumb_tx, thumb_rx] = gui_channel<TimelineThumbnail>();
  s.thumbnail_results = std::move(thumb_rx);
  auto [wall_tx, wall_rx] = gui_channel<WallpaperThumbnail>();
  s.wallpaper_thumbnail_results = std::move(wall_rx);

  WorkerSet& workers = *s.workers;
  if (s.services.mix_worker) {
    s.services.mix_worker(std::move(mix_rx), std::move(mix_result_tx));
  } else if (s.services.media_workers) {
    start_worker(
        workers, "audio mix",
        [folder, rec, rx = std::move(mix_rx), tx = std::move(mix_result_tx)](std::stop_token) mutable {
          player_audio_mix_thread(folder, rec, std::move(rx), std::move(tx));
        });
  }
  if (s.services.media_workers) {
    const CropRect area = rec.crop.value_or(CropRect{0, 0, rec.capture_w, rec.capture_h});
    const VideoSize thumb = timeline_thumbnail_size(area[2], area[3]);
    const double length = std::max(rec.duration - rec.screen_offset, 0.1);
    // These decode and draw while the preview's first picture is on its way: put off (deferred_opening).
    WorkerSet* set = &workers;
    // The decoders started without a probe of their files (the media's lengths, and an H.264 video's format,
    // are read from the file's own header): described now, the later restarts of a video whose header did not
    // tell its format read the video's own YUV instead of RGBA.
    std::vector<std::filesystem::path> to_describe;
    if (s.decoder) to_describe.push_back(s.decoder->source_path);
    if (s.camera_decoder) to_describe.push_back(s.camera_decoder->source_path);
    s.deferred_opening = [set, video = folder / "screen.mp4", length, offset = rec.screen_offset,
                          crop = rec.crop, thumb, thumb_tx = std::move(thumb_tx),
                          wall_tx = std::move(wall_tx), to_describe = std::move(to_describe)]() mutable {
      start_worker(*set, "preview probe", [to_describe = std::move(to_describe)](std::stop_token stop) {
        std::error_code ec;
        for (const auto& file : to_describe)
          if (std::filesystem::is_regular_file(file, ec)) (void)decoder_pipe_for(file, stop);
      });
      start_worker(
          *set, "timeline thumbnails",
          [video, length, offset, crop, thumb, tx = std::move(thumb_tx)](std::stop_token stop) mutable {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(video, ec)) return;  // no ffmpeg for a video that is gone
            timeline_thumbnails_thread(video, length, offset, crop, thumb.width, thumb.height, std::move(tx),
                                       std::move(stop));
          });
      start_worker(*set, "wallpaper thumbnails", [tx = std::move(wall_tx)](std::stop_token) mutable {
        wallpaper_thumbnails_thread(std::move(tx));
      });
      start_worker(*set, "font warm-up", [](std::stop_token) { font_warmup_thread(); });
    };
    // The scrub strip is opening's deferred work too: held until that work starts.
    if (s.decoder) s.decoder->strip_held = true;
    if (!s.project.project.extra_audio.empty()) {
      // Made only for these workers: the last sender leaving wakes the GUI.
      auto [peaks_tx, peaks_rx] = gui_channel<TrackPeaks>();
      s.track_peak_results = std::move(peaks_rx);
      for (const AudioClip& clip : s.project.project.extra_audio) {
        start_worker(workers, "track levels", [folder, clip, tx = peaks_tx](std::stop_token) mutable {
          added_track_peaks_thread(folder, clip, std::move(tx));
        });
      }
    }
    // The cursor pictures, drawn once per process: here the first time, to keep the GUI thread free; the
    // compositor takes them when they come. Drawn already, they need no worker, whose answer would wake the
    // GUI for frames that take the processors from the first picture's decoder.
    if (!cursor_atlas_ready()) {
      auto [atlas_tx, atlas_rx] = gui_channel<CursorAtlas>();
      s.cursor_atlas_results = std::move(atlas_rx);
      start_worker(workers, "cursor atlas",
                   [tx = std::move(atlas_tx)](std::stop_token) mutable { (void)tx.send(cursor_atlas()); });
    }
  }

  s.saved_snapshot = clone_project(s.project.project);
  if (s.services.sound_output) {
    s.player = start_preview_player();
    s.player_audio = s.player.audio;
  } else {
    s.player_audio = std::make_shared<PlayerAudio>();
  }

  // A project whose video is gone starts no ffmpeg only to hear that it is.
  std::error_code video_ec;
  const bool has_video = std::filesystem::is_regular_file(folder / "screen.mp4", video_ec);
  if (s.services.media_workers && has_video && preview_proxy_wanted(s.loaded_recording) &&
      !std::filesystem::exists(folder / "proxy.mp4")) {
    auto [proxy_tx, proxy_rx] = gui_channel<bool>();
    const VideoSize size = preview_proxy_size(s.loaded_recording.capture_w, s.loaded_recording.capture_h);
    s.proxy_job = std::move(proxy_rx);
    start_worker(workers, "preview proxy",
                 [folder, size, tx = std::move(proxy_tx)](std::stop_token stop) mutable {
                   preview_proxy_thread(folder / "screen.mp4", folder / "proxy.mp4", size.width, size.height,
                                        std::move(tx), std::move(stop));
                 });
  }

  s.motion_plan_key = editor_motion_plan_key(s);
  apply_debug_environment(s, env_text("VORLAMI_DEBUG_ZOOM"), env_text("VORLAMI_DEBUG_TAB"));
  return state;
}

// ---------------------------------------------------------------------------------------------------------
// Closing

namespace {

// What closing hands to a background worker: things whose end may take a moment (joining workers, an
// export cleaning up, decoders reaping ffmpeg).
struct EditorLeftovers {
  std::unique_ptr<WorkerSet> workers;
  std::unique_ptr<ExportJob> export_job;
  std::optional<PreviewDecoder> decoder;
  std::optional<PreviewDecoder> camera_decoder;
  PreviewPlayer player;
};

}  // namespace

Result<void> close_editor(std::unique_ptr<EditorState>& state, WorkerSet& background) {
  if (!state) return {};
  EditorState& s = *state;
  stop_playback(s);
  if (auto saved = s.services.save(s.project); !saved) return saved;

  auto leftovers = std::make_shared<EditorLeftovers>();
  if (auto* running = std::get_if<ExportRunning>(&s.export_dialog); running && running->job) {
    running->job->request_cancel();
    leftovers->export_job = std::move(running->job);
  }
  if (s.captions_job && s.captions_job->request_cancel) s.captions_job->request_cancel();
  s.captions_job.reset();
  if (s.player_audio) s.player_audio->alive.store(false);
  // The mix thread waits for requests: closing its channel ends it.
  s.mix_requests.reset();
  s.workers->request_stop();
  leftovers->workers = std::move(s.workers);
  leftovers->decoder = std::move(s.decoder);
  leftovers->camera_decoder = std::move(s.camera_decoder);
  leftovers->player = std::move(s.player);
  s.decoder.reset();
  s.camera_decoder.reset();
  state.reset();

  auto started = background.start("editor close", [leftovers](std::stop_token) mutable {
    leftovers->workers->stop_and_join();
    leftovers.reset();
  });
  if (!started) kLog.warn("closing on the GUI thread: {}", started.error().full());
  return {};
}

}  // namespace vorlami
