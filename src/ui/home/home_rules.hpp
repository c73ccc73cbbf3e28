#pragma once
// The home screen's and the settings window's rules that need no window: texts of ages and durations, the
// sizes of the source grids and the recents strip, the microphone and camera choice after the device lists
// arrive, the shortcut capture, the projects-folder move and the safety checks before anything is deleted.
// The drawing (home.hpp, settings.hpp) calls these; the tests check them with case tables.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "capture/audio_recorder.hpp"
#include "project/model.hpp"
#include "ui/shortcuts.hpp"
#include "ui/ui_rect.hpp"

namespace vorlami {

// ---- Texts.

// The age of `created` (Unix seconds) at `now`: "à l'instant" / "just now" under a minute, then minutes,
// hours, days and weeks, all rounded down; a time in the future counts as now.
std::string format_relative_time(std::uint64_t created, std::uint64_t now);
// The same against the system clock.
std::string format_relative_time(std::uint64_t created);

// "m:ss" of a length in seconds rounded to the nearest second; negative or undefined lengths read 0:00.
std::string format_duration(double seconds);

// Days left before a trashed project is purged: 30 minus the whole days since `deleted`, never below 0; a
// deletion time in the future counts as 0 days.
std::uint64_t trash_days_left(std::uint64_t deleted, std::uint64_t now);

// The trash row's second line: "Supprimé {} · encore {} j" / "Deleted {} · {} {} left".
std::string trash_row_detail(std::uint64_t deleted, std::uint64_t now);

// A folder path as the settings show it: whole below 47 characters, else "…" and its last 43 characters.
std::string shorten_folder_path(std::string_view path);

// ---- Sizes (points). Every size handed to a widget is at least 1 point: ImGui asserts on empty items, and a
// small window must not end the program.

inline float at_least_one(float v) {
  return v >= 1.0f ? v : 1.0f;
}

// The full-screen tab's display cards: columns, rows and card width for n displays on a stage of w x h.
struct DisplayGrid {
  std::size_t columns = 0;
  std::size_t rows = 0;
  float card_width = 0;
};
DisplayGrid display_grid(std::size_t n, float stage_width, float stage_height);

// Width of a window card: three in a row with 16 points between them and room for a scroll bar.
float window_card_width(float stage_width);

// The Area tab's picture box: the display's aspect fitted into w x (h - 48).
std::pair<float, float> area_box_size(std::int32_t display_width, std::int32_t display_height,
                                      float stage_width, float stage_height);

// The recents strip.
inline constexpr float recent_card_width = 184;
inline constexpr float recent_picture_height = 184.0f * 9.0f / 16.0f;
inline constexpr float recent_card_gap = 12;
// One arrow click's scroll distance.
float recents_scroll_step(float visible_width);
// Where an arrow click sends the strip: left (false) or right (true) from offset o.
float recents_scroll_target(bool right, float offset, float content_width, float visible_width);
// Whether the left and right fades and arrows show.
std::pair<bool, bool> recents_edges(float offset, float content_width, float visible_width);
// The square the left (false) or right (true) arrow answers in over the strip's visible rectangle: 34 x 34,
// centred 22 points in from that side and 52 below the top. It lies over the edge cards and takes their
// clicks there.
UiRect recents_arrow_rect(bool right, const UiRect& visible);
// Where a turn of the ordinary (vertical) wheel leaves the strip, which scrolls only sideways: a turn away
// from the user (`wheel_y` > 0) moves `step` points per notch towards the first card, a turn towards the
// user towards the last, within 0 and the last offset.
float recents_wheel_offset(float offset, float wheel_y, float step, float content_width, float visible_width);
// Opacity (0-255) of fade strip i (0 at the edge) of 14.
int recents_fade_alpha(int strip);
// The range [first, last) of cards of a strip at offset o that cross the visible width (drawn; the others
// only take their room).
std::pair<std::size_t, std::size_t> recents_visible_cards(std::size_t count, float offset,
                                                          float visible_width);

// ---- Thumbnails of recent projects.

// Largest side of a "thumb.png" that is read back; a bigger one is not decoded.
inline constexpr std::uint32_t thumb_max_side = 4096;
inline constexpr std::uint32_t thumb_width = 400;

// Height of a project's thumbnail for a source of w x h: 400 x h / w in 32-bit float, clamped before it
// becomes an integer, rounded down to even, and 2 at least; sides below 3 count as 2.
std::uint32_t project_thumb_height(double source_width, double source_height);

// A project thumbnail that could not be made (its video did not decode in time, the picture could not be
// written) is tried again after thumbnail_retry_delay(n) seconds, n the number of failures so far (1 after
// the first): 2 s, doubling up to a minute; after thumbnail_max_failures failures the card keeps its
// placeholder for the rest of the run.
inline constexpr int thumbnail_max_failures = 8;
double thumbnail_retry_delay(int failures);

// Display thumbnails are taken again this many seconds after the last ones were asked for, while the home
// screen shows a display (Full screen and Area tabs), so that the cards follow what the screens show.
inline constexpr double display_thumbnail_interval = 3.0;

// The width and height of a PNG file's header, none when the bytes are not a PNG header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(std::string_view first_bytes);

// ---- Devices.

// The microphone id after the device list arrived: a listed stored id stays; else the default source when
// it is a listed microphone (the server's default can be the monitor of an output, which records the
// computer's sound, not a voice), else the first microphone, else none.
std::optional<std::string> settle_microphone(const std::optional<std::string>& stored,
                                             std::span<const AudioInputDevice> microphones,
                                             const std::optional<std::string>& default_source);
// The camera after the list arrived: a listed stored name stays, else the first, else none.
std::optional<std::string> settle_camera(const std::optional<std::string>& stored,
                                         std::span<const std::string> cameras);
// Applies both to the settings; an empty camera list also turns the camera off.
void settle_devices(Config& config, std::span<const AudioInputDevice> microphones,
                    std::span<const std::string> cameras, const std::optional<std::string>& default_source);

// ---- Settings.

// What one key press does while a shortcut row listens.
struct CaptureCancel {};
struct CaptureIgnore {};  // a bare modifier or a key without a name: keep listening
using CaptureResult = std::variant<Shortcut, CaptureCancel, CaptureIgnore>;
CaptureResult capture_key(Key key, Modifiers modifiers);

// The member of the nine shortcuts with index 0 (record) to 8 (redo).
Shortcut& shortcut_at(Shortcuts& shortcuts, std::size_t index);
const Shortcut& shortcut_at(const Shortcuts& shortcuts, std::size_t index);
inline constexpr std::size_t shortcut_count = 9;
// Whether another of the nine shortcuts has the same modifiers and key.
bool shortcut_conflict(const Shortcuts& shortcuts, std::size_t index);

// The settings after "Reset": the defaults, with the presets, the last look, the microphone, the camera and
// the projects folder kept (chosen or kept default: a reset never moves the projects away from the user, as
// its confirmation promises). The exports folder goes back to the default.
Config reset_config(const Config& current);

// The zoom level a slider value stores: rounded half away from zero to one decimal.
float round_zoom_level(float value);

// ---- Projects on disk.

// Whether a project folder is held by the editor or a recording of another window.
bool project_folder_locked(const std::filesystem::path& folder);

// Whether `folder` may be deleted for good as a project: a real folder (not a symbolic link) directly inside
// `projects_folder` holding "recording.json".
bool deletable_project_folder(const std::filesystem::path& folder,
                              const std::filesystem::path& projects_folder);

// Whether `folder` may be deleted as a trash entry: a real folder directly inside the trash.
bool deletable_trash_folder(const std::filesystem::path& folder, const std::filesystem::path& trash_folder);

// Removes a folder and everything in it without following symbolic links (a link inside is removed as a
// link). False when anything stayed.
bool remove_folder_tree(const std::filesystem::path& folder);

// What moving the projects to another folder did.
struct FolderMove {
  std::size_t moved = 0;
  std::size_t failed = 0;
  std::size_t locked = 0;  // open in the editor or recording: left where they are, and counted
};
// Moves each project folder (one holding "recording.json") of `from` into `to` under its name; other entries
// (the trash, unfinished sessions, files) stay. `to` is made with its parents first.
FolderMove move_projects(const std::filesystem::path& from, const std::filesystem::path& to);
// The settings notice for a move: success with the count, or an error naming the failed and locked ones.
std::pair<std::string, bool> folder_move_notice(const FolderMove& move);

// Whether two paths name the same folder, compared component by component.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vorlami
