#pragma once
// The rules one editor frame applies to the state, without drawing: playback, edit history and automatic
// saving, the editing tools, the keys, dropped files and the audio import, and the results of the background
// jobs with the derived preview state. The frame's drawing code calls these in its fixed order; tests call
// them directly.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "project/model.hpp"
#include "project/time_model.hpp"
#include "render/images.hpp"
#include "ui/editor/editor_state.hpp"

namespace vorlami {

// What one frame collects besides the state: its clock reading, the pending outcome (the last notice written
// wins) and the earliest repaint asked for.
struct EditorFrame {
  EditorInstant now = EditorClock::now();
  EditorOutcome outcome;
  std::optional<double> repaint_after;  // seconds

  void notice(std::string message, bool error) { outcome = EditorOutcome::notice(std::move(message), error); }
  void repaint(double seconds) {
    if (!repaint_after || seconds < *repaint_after) repaint_after = seconds;
  }
};

// ---------------------------------------------------------------------------------------------------------
// Playback: a clock, moved only by these.

double editor_duration(const EditorState& state);
// The project's edit as it stands, built again only when the clips or the speed-ups have changed.
const EditTimeline& editor_edit(const EditorState& state);
// playhead = clamp(t, 0, D); while playing the clock restarts there and the sound follows.
void seek_to(EditorState& state, double t, EditorInstant now);
void stop_playback(EditorState& state);
// Stops, or starts (from 0 when within 0.05 s of the end).
void toggle_playback(EditorState& state, EditorInstant now);
// Advances the playhead from the clock; stops at the end. Asks for a frame at once while playing.
void advance_playback(EditorState& state, EditorFrame& frame);
// The preview's mute button.
void toggle_preview_mute(EditorState& state);

// ---------------------------------------------------------------------------------------------------------
// Edit history and automatic saving

inline constexpr std::size_t kUndoLimit = 200;

// The end-of-frame commit (only while no timeline gesture runs and no pointer button is down) and the
// automatic save (more than 0.8 s after the last edit). A failed save tells the user once and is tried again
// after the next idle interval.
void commit_edit(EditorState& state, EditorFrame& frame, bool pointer_down);
void undo(EditorState& state, EditorInstant now);
void redo(EditorState& state, EditorInstant now);

// ---------------------------------------------------------------------------------------------------------
// Tools at the playhead

InspectorTab tab_for_selection(const Selection& selection, InspectorTab current);

void add_zoom_at_playhead(EditorState& state);
void add_speedup_at_playhead(EditorState& state);
void add_layout_at_playhead(EditorState& state);
void add_mask_at_playhead(EditorState& state);
// Splits the clip under the playhead; the selection clears when it split.
bool cut_at_playhead(EditorState& state);
void delete_selection(EditorState& state);

// Which tools the tool strip shows.
struct ToolVisibility {
  bool subtitles = false;
  bool layout = false;
  bool delete_ = false;
};
ToolVisibility tool_visibility(const EditorState& state);

// ---------------------------------------------------------------------------------------------------------
// Keys

struct EditorKeys {
  bool play = false, left = false, right = false, shift = false, split = false, zoom = false, delete_ = false,
       undo = false, redo = false, export_ = false, home = false, end = false, escape = false;
};

// One key press of the frame as the editor reads it: the key's name (the shortcut table's names, letters
// by the label of the key in the current layout) and the modifiers, Ctrl being the command modifier.
struct EditorKeyPress {
  std::string key;
  bool command = false;
  bool shift = false;
  bool alt = false;
};

// Reads the frame's keys in the fixed order, taking the presses that match a binding out of the list: redo
// (else Ctrl+Y), undo, export, play, the arrows, Shift held, split, zoom, delete (else Backspace when the
// delete binding's key is exactly "Delete"), Home, End, Escape. The bindings are the settings' own, read
// every frame.
EditorKeys read_editor_keys(std::vector<EditorKeyPress>& presses, const Shortcuts& bindings, bool shift_held);

// Acts on the frame's keys in the fixed order: play, step, Home/End, split, zoom, delete, redo or else undo,
// export, Escape.
void apply_editor_keys(EditorState& state, const EditorKeys& keys, double duration, EditorInstant now);

// ---------------------------------------------------------------------------------------------------------
// Dropped files and the audio import

// The extensions an added track may come from (compared lower-cased).
bool audio_extension_accepted(const std::filesystem::path& path);

// The frame's dropped files, in order: an audio file starts an import; a folder, a file of another kind or a
// name that is not valid UTF-8 gives the refusal notice. An empty entry ends the list.
void handle_dropped_files(EditorState& state, const std::vector<std::string>& dropped, EditorFrame& frame);

// Starts importing a file as an added track, unless an import runs. The new id is the first free one after
// `next_id` whose "audio_{id}.wav" does not exist yet.
void start_audio_import(EditorState& state, std::filesystem::path path);

// Takes the import's result when it came: the track with its levels, or an error notice. A job that ended
// without a word is a failure as well.
void take_import_result(EditorState& state, EditorFrame& frame);

// ---------------------------------------------------------------------------------------------------------
// Background results and derived preview state

// New timeline thumbnails and wallpaper tiles (their textures are made by the drawing).
void take_thumbnails(EditorState& state);
void take_mix_results(EditorState& state);
// Sends a mix request when the sound's key changed and no timeline gesture runs.
void request_mix(EditorState& state);
// Applies a changed `trim_top` while no pointer button is down.
void apply_top_trim(EditorState& state, bool pointer_down);
// Rebuilds the motion plan when its key changed and no timeline gesture runs.
void rebuild_motion_plan(EditorState& state);

// The compositor's source slots as the editor fills them.
class SourceUploader {
 public:
  virtual ~SourceUploader() = default;
  virtual void upload_background(const DecodedImage& image) = 0;  // slot 3
  virtual void upload_logo(const DecodedImage& image) = 0;        // slot 4
  virtual void clear_logo() = 0;
};
// The background picture's key: "wall:{index}", the image path, or none.
std::optional<std::string> background_source_key(const Background& background);
// Asks a worker to decode the background and logo pictures whose source changed, and uploads the decoded
// pictures that arrived for the latest choice; the pictures shown stay until then.
void update_source_textures(EditorState& state, SourceUploader& uploader);

void take_track_peaks(EditorState& state);
void take_sync_result(EditorState& state, EditorFrame& frame);
void take_proxy_result(EditorState& state);
void take_captions_result(EditorState& state, const Config& config, EditorFrame& frame);

// Starts aligning an added track with the recorded sound, replacing an alignment that runs.
void start_track_sync(EditorState& state, std::uint64_t id);
// Starts transcribing the project's speech.
void start_captions(EditorState& state, const Config& config);

// How long opening's deferred work waits for the preview's first picture before it starts anyway (a broken
// video never shows one), seconds.
inline constexpr double kDeferredOpeningDelay = 2.0;
// Whether the work opening put off may start: once the preview's first picture is on the screen, or
// kDeferredOpeningDelay after opening.
bool deferred_opening_may_start(bool picture_shown, double seconds_since_open);
// Starts opening's deferred work when it may, and otherwise asks for the repaint that ends the wait.
void start_deferred_opening(EditorState& state, EditorFrame& frame);

// Everything of the above a frame runs before drawing, in order (steps 2 to 12 of the frame).
void run_editor_rules(EditorState& state, EditorFrame& frame, const Config& config, bool pointer_down,
                      const std::vector<std::string>& dropped);

// Steps 1 to 3 of a frame: the selection jump into a newly selected zoom.
void jump_to_selected_zoom(EditorState& state, EditorInstant now);

// The repaints a frame asks for while the preview waits: 30 ms while the screen decoder's restart is put off.
// Jobs' answers (the sound mix, the pictures, decoded frames) wake the GUI themselves.
void request_waiting_repaints(const EditorState& state, EditorFrame& frame);

// Ends every pointer gesture when the window lost the focus, keeping what was dragged so far (a release that
// happens elsewhere never reaches us).
void end_gestures_on_focus_loss(EditorState& state);

}  // namespace vorlami
