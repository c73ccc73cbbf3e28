#pragma once
// Turning a session folder into a project folder: one "screen.mp4" joined from the screen segments, the
// camera video rewritten for fast start, every track placed on the session's time line, the journal turned
// into the project's Events, and "recording.json", "events.json" and "project.json" written with automatic
// zooms, typing speed-ups and the user's default look applied. The folder keeps its place and name.
//
// Each step can be run again: a session interrupted during assembly (or before it) is assembled from where
// it stopped at the next start. Nothing that holds recorded sound, or screen video that the pauses leave
// anything of, is ever deleted (a session with sound but no screen video becomes a project of its sound),
// and file names read from the session's records are used only when they are the screen encoder's own
// ("screen_NNNN.mp4").

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/session_folder.hpp"
#include "project/model.hpp"
#include "util/error.hpp"

namespace vorlami {

// Blocking: runs ffmpeg children on the calling thread. Returns the folder, or an error whose outermost
// message is shown to the user. Takes no lock: callers make sure nothing writes into the folder any more.
// A session without sound whose screen video lies wholly inside its pauses (a window minimised during the
// countdown) would open as a black video: its folder is removed with the no-frames message.
Result<std::filesystem::path> assemble_session(const std::filesystem::path& folder);

// True for the screen encoder's segment names: "screen_" four digits ".mp4".
bool is_segment_file_name(std::string_view name);

// Keeps, in place and in order, the segments whose file exists in the folder.
void prune_missing_segments(std::vector<SegmentInfo>& segments, const std::filesystem::path& folder);

// Whether a picture shown over [start, end) seconds of the session's time line shows at some moment that no
// pause covers: whether anything of it is left once the pauses (the countdown's included) are cut. A
// sliver of under a millisecond, the rounding of the recorded times, does not count.
bool shows_outside_pauses(double start, double end, const std::vector<Pause>& pauses);

// The ffconcat list of the segments (in their order): the header, a "file" line for each and a "duration"
// line (six decimals) between consecutive starts.
std::string concat_list_text(const std::vector<SegmentInfo>& segments);

// The crop, in pixels of a W x H capture, of an area [display width, display height, x, y, width, height]
// given in display points: 32-bit float arithmetic, truncation, inside the frame, even sizes of at least 16.
CropRect crop_from_area(const std::array<std::int32_t, 6>& area, std::uint32_t capture_w,
                        std::uint32_t capture_h);

// The Events of a journal text. Lines that are not valid UTF-8 or do not parse are skipped one by one.
Events events_from_journal(std::string_view text);

// End of a sound track in session seconds: its WAV's length plus its start (the session's start when its
// start record is missing or damaged), 0.0 when neither is known.
double track_end_seconds(const std::filesystem::path& folder, std::int64_t t0_100ns, std::string_view wav,
                         std::string_view track_start);

// The track of a WAV with at least 12000 frames, placed by its start record, or at the session's start when
// that record is missing or damaged; none for a shorter or unreadable WAV.
std::optional<AudioTrack> audio_track_from_session(const std::filesystem::path& folder, std::int64_t t0_100ns,
                                                   std::string_view wav, std::string_view track_start);

// Where the camera starts on the session's time line: by its stream start time when both Unix times are
// known, else by its first frame, else none.
std::optional<double> camera_offset(const TrackStart& camera, const SessionMeta& meta);

// The pretty JSON text of a project document.
Result<std::string> project_to_json_pretty(const Project& project);

}  // namespace vorlami
