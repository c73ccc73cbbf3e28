#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "media/player/player.hpp"
#include "project/caption_style.hpp"
#include "project/json.hpp"
#include "project/model_ops.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "util/gui_wake.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {

namespace {

constexpr Logger kLog{"editor"};

std::uint64_t frames_at(double seconds) {
  return static_cast<std::uint64_t>(std::max(seconds, 0.0) * player_sample_rate);
}

void sound_follows(EditorState& state) {
  if (state.preview_muted || !state.player_audio) return;
  state.player_audio->position.store(frames_at(state.playhead));
  state.player_audio->playing.store(true);
}

bool recording_has_sound(const Recording& recording) {
  return recording.mic.has_value() || recording.system.has_value();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Playback

const EditTimeline& editor_edit(const EditorState& state) {
  EditorState::EditCache& cache = state.edit_cache;
  const Project& p = state.project.project;
  if (!cache.built || cache.clips != p.clips || cache.speedups != p.speedups) {
    cache.edit = edit_timeline(p);
    cache.clips = p.clips;
    cache.speedups = p.speedups;
    cache.built = true;
  }
  return cache.edit;
}

double editor_duration(const EditorState& state) {
  return edited_duration(editor_edit(state));
}

void seek_to(EditorState& state, double t, EditorInstant now) {
  state.playhead = std::clamp(t, 0.0, editor_duration(state));
  if (std::isnan(state.playhead)) state.playhead = 0.0;
  if (state.playing) {
    state.play_clock = now;
    state.play_origin = state.playhead;
    sound_follows(state);
  }
}

void stop_playback(EditorState& state) {
  state.playing = false;
  state.play_clock.reset();
  if (state.player_audio) state.player_audio->playing.store(false);
}

void toggle_playback(EditorState& state, EditorInstant now) {
  if (state.playing) {
    stop_playback(state);
    return;
  }
  if (state.playhead >= editor_duration(state) - 0.05) state.playhead = 0.0;
  state.playing = true;
  state.play_clock = now;
  state.play_origin = state.playhead;
  sound_follows(state);
}

void advance_playback(EditorState& state, EditorFrame& frame) {
  if (!state.playing || !state.play_clock) return;
  const double d = editor_duration(state);
  state.playhead = state.play_origin + std::chrono::duration<double>(frame.now - *state.play_clock).count();
  if (d <= state.playhead) {
    state.playhead = d;
    stop_playback(state);
  }
  if (state.playing) frame.repaint(0.0);
}

void toggle_preview_mute(EditorState& state) {
  state.preview_muted = !state.preview_muted;
  if (!state.player_audio) return;
  if (state.preview_muted) {
    state.player_audio->playing.store(false);
  } else if (state.playing) {
    sound_follows(state);
  }
}

// ---------------------------------------------------------------------------------------------------------
// History

void commit_edit(EditorState& state, EditorFrame& frame, bool pointer_down) {
  if (drag_is_idle(state.timeline_view.drag) && !pointer_down &&
      state.project.project != state.saved_snapshot) {
    Project copy = clone_project(state.project.project);
    state.undo_stack.push_back(std::move(state.saved_snapshot));
    while (state.undo_stack.size() > kUndoLimit) state.undo_stack.pop_front();
    state.redo_stack.clear();
    state.saved_snapshot = std::move(copy);
    state.last_edit = frame.now;
  }
  if (!state.last_edit) return;
  if (frame.now - *state.last_edit > std::chrono::milliseconds(800)) {
    auto saved = state.services.save(state.project);
    if (saved) {
      state.last_edit.reset();
      state.save_error_shown = false;
      return;
    }
    kLog.warn("automatic save failed: {}", saved.error().full());
    if (!state.save_error_shown) {
      frame.notice(saved.error().message(), true);
      state.save_error_shown = true;
    }
    // Tried again after the next idle interval rather than every frame.
    state.last_edit = frame.now;
  }
  frame.repaint(0.85);
}

void undo(EditorState& state, EditorInstant now) {
  if (state.undo_stack.empty()) return;
  Project previous = std::move(state.project.project);
  state.project.project = std::move(state.undo_stack.back());
  state.undo_stack.pop_back();
  state.redo_stack.push_back(std::move(previous));
  state.saved_snapshot = clone_project(state.project.project);
  state.last_edit = now;
  state.selection = Selection::none();
}

void redo(EditorState& state, EditorInstant now) {
  if (state.redo_stack.empty()) return;
  Project previous = std::move(state.project.project);
  state.project.project = std::move(state.redo_stack.back());
  state.redo_stack.pop_back();
  state.undo_stack.push_back(std::move(previous));
  state.saved_snapshot = clone_project(state.project.project);
  state.last_edit = now;
  state.selection = Selection::none();
}

// ---------------------------------------------------------------------------------------------------------
// Tools

InspectorTab tab_for_selection(const Selection& selection, InspectorTab current) {
  switch (selection.kind) {
    case SelectionKind::Zoom:
      return InspectorTab::Zoom;
    case SelectionKind::Layout:
      return InspectorTab::Camera;
    case SelectionKind::AudioClip:
      return InspectorTab::Audio;
    case SelectionKind::Speed:
    case SelectionKind::Mask:
    case SelectionKind::Caption:
      return InspectorTab::Effects;
    case SelectionKind::None:
    case SelectionKind::Clip:
      break;
  }
  return current;
}

namespace {

std::optional<double> playhead_source(const EditorState& state) {
  const auto position = output_to_source(editor_edit(state), state.playhead);
  if (!position) return std::nullopt;
  return position->source;
}

// The end of a new segment at t in a list that must not overlap, or none when refused.
template <class T>
std::optional<double> segment_end_at(const std::vector<T>& list, double t, double length, double minimum,
                                     double limit) {
  for (const auto& item : list) {
    if (item.start <= t && t < item.end) return std::nullopt;
  }
  double e = std::min(t + length, limit);
  for (const auto& item : list) {
    if (t < item.start && item.start < e) e = item.start;
  }
  if (!(e - t >= minimum)) return std::nullopt;
  return e;
}

template <class T>
void sort_by_start(std::vector<T>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const T& a, const T& b) { return std::strong_order(a.start, b.start) < 0; });
}

void select_new(EditorState& state, Selection selection) {
  state.selection = selection;
  state.inspector_tab = tab_for_selection(selection, state.inspector_tab);
}

}  // namespace

void add_zoom_at_playhead(EditorState& state) {
  const auto t = playhead_source(state);
  if (!t) return;
  Project& p = state.project.project;
  const auto e = segment_end_at(p.zooms, *t, 3.0, 0.5, state.project.recording.duration);
  if (!e) return;
  const SampledCursor cursor = sample_cursor_track(state.motion_plan, *t);
  ZoomSegment zoom;
  zoom.id = take_item_id(p);
  zoom.start = *t;
  zoom.end = *e;
  zoom.level = p.zoom.default_level;
  zoom.auto_ = false;
  zoom.follow = false;
  zoom.focus = {std::clamp(cursor.x, 0.05f, 0.95f), std::clamp(cursor.y, 0.05f, 0.95f)};
  if (std::isnan(zoom.focus[0]) || std::isnan(zoom.focus[1])) zoom.focus = {0.5f, 0.5f};
  p.zooms.push_back(zoom);
  sort_by_start(p.zooms);
  select_new(state, Selection::zoom(zoom.id));
}

void add_speedup_at_playhead(EditorState& state) {
  const auto t = playhead_source(state);
  if (!t) return;
  Project& p = state.project.project;
  const auto e = segment_end_at(p.speedups, *t, 3.0, 0.5, state.project.recording.duration);
  if (!e) return;
  SpeedSegment s;
  s.id = take_item_id(p);
  s.start = *t;
  s.end = *e;
  s.speed = 2.0f;
  s.auto_ = false;
  p.speedups.push_back(s);
  sort_by_start(p.speedups);
  select_new(state, Selection::speed(s.id));
}

void add_layout_at_playhead(EditorState& state) {
  if (!state.project.recording.camera) return;
  const auto t = playhead_source(state);
  if (!t) return;
  Project& p = state.project.project;
  const auto e = segment_end_at(p.layouts, *t, 4.0, 0.5, state.project.recording.duration);
  if (!e) return;
  LayoutSegment s;
  s.id = take_item_id(p);
  s.start = *t;
  s.end = *e;
  s.layout = p.camera.layout == CameraLayout::CameraOnly ? CameraLayout::Overlay : CameraLayout::CameraOnly;
  p.layouts.push_back(s);
  sort_by_start(p.layouts);
  select_new(state, Selection::layout(s.id));
}

void add_mask_at_playhead(EditorState& state) {
  const auto t = playhead_source(state);
  if (!t) return;
  Project& p = state.project.project;
  const double e = std::min(*t + 4.0, state.project.recording.duration);
  if (!(e - *t >= 0.3)) return;
  BlurMask m;
  m.id = take_item_id(p);
  m.start = *t;
  m.end = e;
  m.rect = {0.35f, 0.38f, 0.3f, 0.16f};
  m.mode = MaskMode::Blur;
  p.masks.push_back(m);
  select_new(state, Selection::mask(m.id));
  stop_playback(state);
}

bool cut_at_playhead(EditorState& state) {
  if (!split_clip_at(state.project.project, state.playhead)) return false;
  state.selection = Selection::none();
  return true;
}

void delete_selection(EditorState& state) {
  Project& p = state.project.project;
  const Selection sel = state.selection;
  auto erase_id = [&](auto& list) {
    std::erase_if(list, [&](const auto& item) { return item.id == sel.value; });
  };
  switch (sel.kind) {
    case SelectionKind::None:
      return;
    case SelectionKind::Clip:
      if (p.clips.size() < 2 || sel.value >= p.clips.size()) return;
      p.clips.erase(p.clips.begin() + static_cast<std::ptrdiff_t>(sel.value));
      state.playhead = std::min(state.playhead, edited_duration(p));
      break;
    case SelectionKind::Zoom:
      erase_id(p.zooms);
      break;
    case SelectionKind::Layout:
      erase_id(p.layouts);
      break;
    case SelectionKind::Speed:
      erase_id(p.speedups);
      break;
    case SelectionKind::Mask:
      erase_id(p.masks);
      break;
    case SelectionKind::Caption:
      erase_id(p.captions);
      break;
    case SelectionKind::AudioClip: {
      const bool removed_replacer = std::ranges::any_of(
          p.extra_audio, [&](const AudioClip& c) { return c.id == sel.value && c.replaced_mic; });
      erase_id(p.extra_audio);
      if (removed_replacer &&
          std::ranges::none_of(p.extra_audio, [](const AudioClip& c) { return c.replaced_mic; })) {
        p.audio.mic_muted = false;
      }
      break;
    }
  }
  state.selection = Selection::none();
}

ToolVisibility tool_visibility(const EditorState& state) {
  const Project& p = state.project.project;
  const Recording& r = state.project.recording;
  return {p.captions.empty() && !state.captions_job && recording_has_sound(r), r.camera.has_value(),
          state.selection.kind != SelectionKind::None};
}

// ---------------------------------------------------------------------------------------------------------
// Keys

void apply_editor_keys(EditorState& state, const EditorKeys& keys, double duration, EditorInstant now) {
  if (keys.play) toggle_playback(state, now);
  const double step = keys.shift ? 1.0 : 1.0 / 30.0;
  if (keys.left) seek_to(state, state.playhead - step, now);
  if (keys.right) seek_to(state, state.playhead + step, now);
  if (keys.home) seek_to(state, 0.0, now);
  if (keys.end) seek_to(state, duration, now);
  if (keys.split) cut_at_playhead(state);
  if (keys.zoom) add_zoom_at_playhead(state);
  if (keys.delete_) delete_selection(state);
  if (keys.redo) {
    redo(state, now);
  } else if (keys.undo) {
    undo(state, now);
  }
  if (keys.export_) state.export_dialog = ExportOptions{};
  if (keys.escape) state.selection = Selection::none();
}

// ---------------------------------------------------------------------------------------------------------
// Dropped files and the audio import

bool audio_extension_accepted(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 12> accepted{"mp3", "wav", "m4a", "aac",  "ogg",  "wma",
                                                             "aif", "mp4", "mov", "flac", "opus", "aiff"};
  return std::ranges::find(accepted, ext) != accepted.end();
}

void handle_dropped_files(EditorState& state, const std::vector<std::string>& dropped, EditorFrame& frame) {
  for (const std::string& entry : dropped) {
    if (entry.empty()) break;
    const std::filesystem::path path(entry);
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(path, ec);
    if (utf8_valid(entry) && !folder && audio_extension_accepted(path)) {
      start_audio_import(state, path);
    } else {
      frame.notice(tr("Seuls les fichiers audio (mp3, wav, m4a, aac, flac, ogg) peuvent être déposés.",
                      "Only audio files (mp3, wav, m4a, aac, flac, ogg) can be dropped here."),
                   true);
    }
  }
}

void start_audio_import(EditorState& state, std::filesystem::path path) {
  if (state.import_job) return;
  Project& p = state.project.project;
  const std::filesystem::path folder = state.project.folder;
  // An id taken back by an undo may still name a converted file: never convert onto one.
  std::uint64_t id = p.next_id + 1;
  auto taken = [&](std::uint64_t candidate) {
    std::error_code ec;
    return std::filesystem::exists(folder / fmt::format("audio_{}.wav", candidate), ec) ||
           std::ranges::any_of(p.extra_audio, [&](const AudioClip& c) { return c.id == candidate; });
  };
  while (taken(id)) ++id;
  p.next_id = id;
  auto [tx, rx] = gui_channel<ImportMessage>();
  state.import_job = std::move(rx);
  auto body = state.services.import_track;
  auto started = state.workers->start("audio import", [body, path = std::move(path), folder, id,
                                                       tx = std::move(tx)](std::stop_token stop) mutable {
    if (body) body(std::move(path), std::move(folder), id, std::move(tx), std::move(stop));
  });
  if (!started) kLog.warn("audio import not started: {}", started.error().full());
}

void take_import_result(EditorState& state, EditorFrame& frame) {
  if (!state.import_job) return;
  auto message = state.import_job->try_recv();
  if (!message && message.error() == ChannelStatus::Empty) {
    frame.repaint(0.06);
    return;
  }
  state.import_job.reset();
  if (!message) {
    // The job ended without answering (it could not start, or died): a failure like any other.
    frame.notice(tr("Lecture impossible", "Couldn't read the file"), true);
    return;
  }
  if (!*message) {
    frame.notice(message->error(), true);
    return;
  }
  ImportedTrack& track = **message;
  Project& p = state.project.project;
  const std::uint64_t id = track.clip.id;
  state.track_peaks[id] = std::move(track.peaks);
  state.selection = Selection::audio_clip(id);
  state.inspector_tab = InspectorTab::Audio;
  p.next_id = std::max(p.next_id, id);
  p.extra_audio.push_back(std::move(track.clip));
  frame.notice(tr("Audio ajouté. Aligne-le sur la vidéo ou garde-le en musique de fond.",
                  "Audio added. Sync it with the video or keep it as background music."),
               false);
}

// ---------------------------------------------------------------------------------------------------------
// Background results

void take_thumbnails(EditorState& state) {
  while (auto t = state.thumbnail_results.try_recv()) {
    const double time = t->time;
    state.thumbnails.push_back({time, std::move(*t), nullptr});
  }
  while (auto w = state.wallpaper_thumbnail_results.try_recv()) {
    if (w->index < state.wallpaper_thumbnails.size()) {
      const auto index = static_cast<std::size_t>(w->index);
      state.wallpaper_thumbnails[index] = WallpaperTile{std::move(*w), nullptr};
    }
  }
}

void take_mix_results(EditorState& state) {
  while (true) {
    auto message = state.mix_results.try_recv();
    if (!message) {
      if (message.error() == ChannelStatus::Disconnected && state.mix_pending) {
        // The mix thread is gone: the preview goes on with the sound it has.
        kLog.warn("the sound mix ended; the preview keeps its last sound");
        state.mix_pending = false;
      }
      return;
    }
    if (state.player_audio && message->mix) set_player_buffer(*state.player_audio, message->mix);
    if (message->overview) {
      state.waveform = std::move(message->overview->peaks);
      state.mic_levels = std::move(message->overview->mic_levels);
    }
    state.mix_pending = false;
  }
}

void request_mix(EditorState& state) {
  const Project& p = state.project.project;
  if (!recording_has_sound(state.project.recording) && p.extra_audio.empty()) return;
  if (!drag_is_idle(state.timeline_view.drag)) return;
  // The first mix reads and mixes every sound file of the take, with the waveform: opening's deferred work,
  // asked once the preview's first picture is on the screen (or its wait is over).
  if (state.deferred_opening) return;
  auto& seen = state.mix_inputs;
  if (seen && seen->clips == p.clips && seen->audio == p.audio && seen->extra_audio == p.extra_audio &&
      seen->speedups == p.speedups) {
    return;
  }
  seen = EditorState::MixInputs{p.clips, p.audio, p.extra_audio, p.speedups};
  std::string key = audio_key(p);
  if (key == state.mix_key) return;
  state.mix_key = std::move(key);
  state.mix_pending = true;
  if (!state.mix_requests || !state.mix_requests.send(clone_project(p))) {
    kLog.warn("the sound mix is not running; the preview keeps its last sound");
    state.mix_pending = false;
  }
}

void apply_top_trim(EditorState& state, bool pointer_down) {
  const std::uint32_t trim = state.project.project.trim_top;
  if (trim == state.applied_trim || pointer_down) return;
  state.applied_trim = trim;
  state.project.recording = trimmed_recording(state.loaded_recording, trim);
  if (state.services.media_workers) state.decoder = open_preview_source(state.project);
  state.motion_plan_key.clear();
}

void rebuild_motion_plan(EditorState& state) {
  std::string key = editor_motion_plan_key(state);
  if (key == state.motion_plan_key || !drag_is_idle(state.timeline_view.drag)) return;
  std::optional<std::span<const float>> levels;
  if (state.mic_levels) levels = std::span<const float>(*state.mic_levels);
  state.motion_plan =
      build_motion_plan(state.project.recording, state.project.events, state.project.project, levels);
  state.motion_plan_key = std::move(key);
}

std::optional<std::string> background_source_key(const Background& background) {
  if (const auto* w = std::get_if<BackgroundWallpaper>(&background)) return fmt::format("wall:{}", w->index);
  if (const auto* i = std::get_if<BackgroundImage>(&background)) return i->path;
  return std::nullopt;
}

namespace {

// Asks a worker to decode a picture for one slot; its answer comes back on `picture_results`. A worker that
// cannot start answers at once with a failure, so the slot behaves as for an unreadable file.
PendingPicture request_picture(EditorState& state, bool logo, std::string key, Background source,
                               std::uint32_t max_side) {
  const PendingPicture pending{key, ++state.picture_generation};
  auto load = state.services.load_picture;
  if (!load) {
    load = [](const Background& b, std::uint32_t side) { return load_background_image(b, side); };
  }
  auto started = state.workers->start(
      logo ? "logo picture" : "background picture",
      [load = std::move(load), source = std::move(source), max_side, tx = state.picture_sender,
       result = PictureResult{logo, key, pending.generation, std::nullopt}](std::stop_token stop) mutable {
        result.image = load(source, max_side);
        if (!stop.stop_requested()) tx.send(std::move(result));
      });
  if (!started) {
    kLog.warn("the picture {} is not decoded: {}", key, started.error().full());
    state.picture_sender.send(PictureResult{logo, std::move(key), pending.generation, std::nullopt});
  }
  return pending;
}

bool answers(const std::optional<PendingPicture>& pending, const PictureResult& result) {
  return pending && pending->generation == result.generation && pending->key == result.key;
}

void apply_picture(EditorState& state, SourceUploader& uploader, PictureResult& result) {
  if (!result.logo) {
    if (!answers(state.background_pending, result)) return;  // outdated by a newer choice
    state.background_pending.reset();
    if (result.image) {
      uploader.upload_background(*result.image);
      state.background_aspect = result.image->aspect();
    } else {
      // Remembered with no picture until the background changes.
      state.background_aspect = 0.0f;
    }
    state.background_key = std::move(result.key);
    return;
  }
  if (!answers(state.overlay_pending, result)) return;
  state.overlay_pending.reset();
  if (result.image) {
    uploader.upload_logo(*result.image);
    state.overlay_aspect = result.image->aspect();
    state.overlay_key = std::move(result.key);
  } else {
    uploader.clear_logo();
    state.overlay_failed = std::move(result.key);
  }
}

}  // namespace

void update_source_textures(EditorState& state, SourceUploader& uploader) {
  const Style& style = state.project.project.style;
  const auto bg_key = background_source_key(style.background);
  if (bg_key == state.background_key) {
    state.background_pending.reset();
  } else if (!bg_key) {
    state.background_pending.reset();
    uploader.upload_background(DecodedImage{1, 1, {0, 0, 0, 0}});
    state.background_aspect = 0.0f;
    state.background_key.reset();
  } else if (!state.background_pending || state.background_pending->key != *bg_key) {
    // The picture shown so far stays until the new one is decoded.
    state.background_pending =
        request_picture(state, false, *bg_key, style.background, preview_background_max_side);
  }

  std::optional<std::string> logo_key;
  if (style.overlay) logo_key = style.overlay->path;
  // A logo that failed once is not decoded again on every frame.
  if (logo_key == state.overlay_key || (logo_key && logo_key == state.overlay_failed)) {
    state.overlay_pending.reset();
  } else if (!logo_key || !state.overlay_pending || state.overlay_pending->key != *logo_key) {
    state.overlay_key.reset();
    state.overlay_failed.reset();
    state.overlay_pending.reset();
    if (logo_key) {
      state.overlay_pending =
          request_picture(state, true, *logo_key, BackgroundImage{*logo_key}, logo_max_side);
    }
  }

  while (auto result = state.picture_results.try_recv()) apply_picture(state, uploader, *result);
}

void take_track_peaks(EditorState& state) {
  while (auto peaks = state.track_peak_results.try_recv())
    state.track_peaks[peaks->id] = std::move(peaks->peaks);
}

void take_sync_result(EditorState& state, EditorFrame& frame) {
  if (!state.sync_job) return;
  auto message = state.sync_job->results.try_recv();
  if (!message && message.error() == ChannelStatus::Empty) {
    frame.repaint(0.06);
    return;
  }
  const std::uint64_t id = state.sync_job->id;
  state.sync_job.reset();
  const std::string failure = tr("Piste illisible.", "Couldn't read the track.");
  if (!message) {
    frame.notice(failure, true);
    return;
  }
  if (!*message) {
    frame.notice(message->error(), true);
    return;
  }
  const AudioAlignment alignment = **message;
  // A NaN offset would never equal itself: an undo step and a save on every frame.
  if (!std::isfinite(alignment.offset)) {
    frame.notice(failure, true);
    return;
  }
  Project& p = state.project.project;
  auto track = std::ranges::find_if(p.extra_audio, [&](const AudioClip& c) { return c.id == id; });
  // Deleted meanwhile: muting the recorded microphone now would leave the video without its voice.
  if (track == p.extra_audio.end()) return;
  const bool mute = state.project.recording.mic.has_value() && !p.audio.mic_muted;
  track->offset = alignment.offset;
  track->sync = true;
  if (track->volume < 0.6f) track->volume = 1.0f;
  if (mute) {
    track->replaced_mic = true;
    p.audio.mic_muted = true;
  }
  if (!(alignment.confidence >= 0.2f)) {
    frame.notice(tr("Alignement incertain : vérifie à l'écoute et ajuste en glissant la piste.",
                    "Sync is uncertain: listen to check, and drag the track to adjust it."),
                 true);
  } else {
    frame.notice(tr("Audio aligné sur la vidéo. Le micro enregistré est coupé pour éviter l'écho.",
                    "Audio synced with the video. The recorded mic is muted to avoid echo."),
                 false);
  }
}

void take_proxy_result(EditorState& state) {
  if (!state.proxy_job) return;
  auto message = state.proxy_job->try_recv();
  if (!message && message.error() == ChannelStatus::Empty) return;
  state.proxy_job.reset();
  if (!message) {
    kLog.warn("the preview proxy job ended without a result; the preview keeps the screen video");
    return;
  }
  if (!*message) {
    kLog.warn("the preview proxy could not be made; the preview keeps the screen video");
    return;
  }
  if (state.services.media_workers) state.decoder = open_preview_source(state.project);
  state.motion_plan_key.clear();
}

void take_captions_result(EditorState& state, const Config& config, EditorFrame& frame) {
  if (!state.captions_job) return;
  if (!state.captions_job->take_result) {
    state.captions_job.reset();
    return;
  }
  auto result = state.captions_job->take_result();
  if (!result) {
    frame.repaint(0.15);
    return;
  }
  state.captions_job.reset();
  if (!*result) {
    frame.notice(result->error(), true);
    return;
  }
  Project& p = state.project.project;
  const std::size_t n = (*result)->size();
  if (config.caption_style && p.captions.empty() && p.caption_style == caption_style_default()) {
    p.caption_style = *config.caption_style;
  }
  adopt_captions(p, std::move(**result));
  p.next_id = std::max<std::uint64_t>(p.next_id, 1);
  p.caption_style.show = true;
  frame.notice(trf("{} sous-titres créés. Clique sur l'un d'eux pour corriger le texte.",
                   "{} {} created. Click one to edit its text.", n, n == 1 ? "subtitle" : "subtitles"),
               false);
}

void start_track_sync(EditorState& state, std::uint64_t id) {
  const auto& tracks = state.project.project.extra_audio;
  auto track = std::ranges::find_if(tracks, [&](const AudioClip& c) { return c.id == id; });
  if (track == tracks.end()) return;
  auto [tx, rx] = gui_channel<SyncMessage>();
  state.sync_job = SyncJob{id, std::move(rx)};
  auto body = state.services.sync_track;
  auto started =
      state.workers->start("track sync", [body, folder = state.project.folder, rec = state.project.recording,
                                          clip = *track, tx = std::move(tx)](std::stop_token stop) mutable {
        if (body) body(std::move(folder), std::move(rec), std::move(clip), std::move(tx), std::move(stop));
      });
  if (!started) kLog.warn("track sync not started: {}", started.error().full());
}

void start_captions(EditorState& state, const Config& config) {
  if (!state.services.start_captions) return;
  state.captions_job = state.services.start_captions(
      *state.workers, clone_loaded_project(state.project), state.project.project.caption_style.language,
      config.caption_model == CaptionModel::Precise, config.caption_vocabulary);
}

void jump_to_selected_zoom(EditorState& state, EditorInstant now) {
  const Selection sel = state.selection;
  if (sel != state.previous_selection && sel.kind == SelectionKind::Zoom) {
    const Project& p = state.project.project;
    auto zoom = std::ranges::find_if(p.zooms, [&](const ZoomSegment& z) { return z.id == sel.value; });
    if (zoom != p.zooms.end()) {
      const auto position = output_to_source(p, state.playhead);
      const bool inside = position && zoom->start <= position->source && position->source < zoom->end;
      if (!inside) {
        const auto ranges = map_source_range(p, zoom->start, zoom->end);
        if (!ranges.empty()) {
          const auto [a, b] = ranges.front();
          seek_to(state, a + 0.3 * (b - a), now);
        }
      }
    }
  }
  state.previous_selection = sel;
}

void end_gestures_on_focus_loss(EditorState& state) {
  state.timeline_view.drag = DragIdle{};
  state.zoom_drag.mode = 2;
  state.mask_drag.active = false;
}

bool deferred_opening_may_start(bool picture_shown, double seconds_since_open) {
  // Also a clock that went back (or a NaN) ends the wait rather than holding the work for good.
  return picture_shown || !(seconds_since_open < kDeferredOpeningDelay && seconds_since_open >= 0.0);
}

void start_deferred_opening(EditorState& state, EditorFrame& frame) {
  if (!state.deferred_opening) return;
  const double since = std::chrono::duration<double>(frame.now - state.opened_at).count();
  if (!deferred_opening_may_start(state.preview_picture_shown, since)) {
    frame.repaint(kDeferredOpeningDelay - since);
    return;
  }
  std::exchange(state.deferred_opening, nullptr)();
  if (state.decoder) state.decoder->strip_held = false;
}

void run_editor_rules(EditorState& state, EditorFrame& frame, const Config& config, bool pointer_down,
                      const std::vector<std::string>& dropped) {
  start_deferred_opening(state, frame);
  advance_playback(state, frame);
  take_thumbnails(state);
  jump_to_selected_zoom(state, frame.now);
  take_mix_results(state);
  request_mix(state);
  apply_top_trim(state, pointer_down);
  rebuild_motion_plan(state);
  take_track_peaks(state);
  take_import_result(state, frame);
  take_sync_result(state, frame);
  take_proxy_result(state);
  take_captions_result(state, config, frame);
  handle_dropped_files(state, dropped, frame);
}

}  // namespace vorlami

namespace vorlami {

namespace {

bool take_press(std::vector<EditorKeyPress>& presses, const Shortcut& binding) {
  auto match = std::ranges::find_if(presses, [&](const EditorKeyPress& p) {
    return p.key == binding.key && p.command == binding.ctrl && p.shift == binding.shift &&
           p.alt == binding.alt;
  });
  if (match == presses.end()) return false;
  presses.erase(match);
  return true;
}

bool pressed(const std::vector<EditorKeyPress>& presses, std::string_view key) {
  return std::ranges::any_of(presses, [&](const EditorKeyPress& p) { return p.key == key; });
}

}  // namespace

EditorKeys read_editor_keys(std::vector<EditorKeyPress>& presses, const Shortcuts& bindings,
                            bool shift_held) {
  EditorKeys keys;
  keys.redo = take_press(presses, bindings.redo) || take_press(presses, Shortcut{true, false, false, "Y"});
  keys.undo = take_press(presses, bindings.undo);
  keys.export_ = take_press(presses, bindings.export_);
  keys.play = take_press(presses, bindings.play);
  keys.left = pressed(presses, "ArrowLeft");
  keys.right = pressed(presses, "ArrowRight");
  keys.shift = shift_held;
  keys.split = take_press(presses, bindings.split);
  keys.zoom = take_press(presses, bindings.zoom);
  keys.delete_ = take_press(presses, bindings.delete_);
  if (!keys.delete_ && bindings.delete_.key == "Delete") keys.delete_ = pressed(presses, "Backspace");
  keys.home = pressed(presses, "Home");
  keys.end = pressed(presses, "End");
  keys.escape = pressed(presses, "Escape");
  return keys;
}

void request_waiting_repaints(const EditorState& state, EditorFrame& frame) {
  // The sound mix and the pictures answer on channels that wake the GUI, and a running decoder wakes it
  // with each frame it reads: waiting for them needs no frames, which would take the processors they use. A
  // restart put off by the rate limit wakes nobody.
  if (state.decoder && state.decoder->pending_seek) frame.repaint(0.03);
}

}  // namespace vorlami
