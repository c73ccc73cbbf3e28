#pragma once
// A recording lives, while it runs, in a session folder inside the projects folder. Every capture component
// writes its own file there as it goes, and three small JSON records say how those files line up in time:
// "session.json" (SessionMeta), "mic.json" / "system.json" / "camera.json" (TrackStart) and "segments.json"
// (a list of SegmentInfo). Each record is replaced whole through a temporary sibling and a rename, so a
// session interrupted at any moment still holds what the assembler needs.
//
// The recording process holds the folder's lock ("session.lock", flock) for the whole recording, and the
// screen encoder child inherits it, so recovery never touches a folder that something still writes into.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.hpp"
#include "util/error.hpp"
#include "util/file_lock.hpp"

namespace vorlami {

inline constexpr std::string_view session_meta_file = "session.json";
inline constexpr std::string_view segments_file = "segments.json";
inline constexpr std::string_view mic_track_file = "mic.json";
inline constexpr std::string_view system_track_file = "system.json";
inline constexpr std::string_view camera_track_file = "camera.json";
inline constexpr std::string_view journal_file = "events.jsonl";
inline constexpr std::string_view session_lock_file = "session.lock";

// The record of "session.json".
struct SessionMeta {
  SourceKind source_kind = SourceKind::Display;
  std::string source_name;
  std::uint32_t title_bar = 0;
  std::int64_t t0_100ns = 0;  // process clock at the session start
  double t0_unix = 0.0;       // Unix time of the session start, 0.0 before 1970
  // Area recordings only: display width, display height, area x, y, width, height (points, from the
  // display's top-left corner).
  std::optional<std::array<std::int32_t, 6>> area;
  std::vector<Pause> pauses;           // closed pauses, seconds since the start; the countdown starts at -1.0
  std::optional<double> paused_since;  // the open pause
  std::optional<std::int64_t> ended_100ns;
  std::uint64_t created = 0;  // Unix seconds when the record was built
  friend bool operator==(const SessionMeta&, const SessionMeta&) = default;
};

// The record of "mic.json", "system.json" and "camera.json".
struct TrackStart {
  std::optional<std::int64_t> first_100ns;  // process clock of the first sample
  std::optional<double> start_unix;         // the camera's stream start time; never set for sound
  friend bool operator==(const TrackStart&, const TrackStart&) = default;
};

// One screen video of the session.
struct SegmentInfo {
  std::string file;  // relative to the session folder
  std::int64_t start_100ns = 0;
  std::array<std::uint32_t, 2> size{0, 0};  // width, height in pixels
  friend bool operator==(const SegmentInfo&, const SegmentInfo&) = default;
};

// JSON texts: pretty, two-space indent, members in declaration order, absent values and non-finite floats
// as null.
std::string session_meta_to_json(const SessionMeta& meta);
std::string track_start_to_json(const TrackStart& track);
std::string segments_to_json(const std::vector<SegmentInfo>& segments);

// Readers: members by name in any order, unknown members ignored, a repeated member, a missing required
// member or a wrong type fails the whole text. The errors name "struct SessionMeta" and so on.
Result<SessionMeta> session_meta_from_json(std::string_view text);
Result<TrackStart> track_start_from_json(std::string_view text);
Result<std::vector<SegmentInfo>> segments_from_json(std::string_view text);

// Writers: replace the file in one rename; errors are logged and otherwise dropped (the old file stays).
void write_session_meta_json(const std::filesystem::path& path, const SessionMeta& meta);
void write_track_start_json(const std::filesystem::path& path, const TrackStart& track);
void write_segments_json(const std::filesystem::path& folder, const std::vector<SegmentInfo>& segments);

// "{unix seconds}-{pid modulo 10000, four digits}".
std::string session_folder_name(std::uint64_t unix_secs, std::int64_t pid);

// A new session folder, created exclusively and already locked.
struct SessionFolder {
  std::filesystem::path path;
  FileLock lock;  // held for the whole recording; the screen encoder inherits its descriptor
};

// Creates the folder named by session_folder_name inside `projects` (parents created too). When that name is
// taken (two recordings started in the same second), "-2", "-3", ... are appended until a free name is
// found, so a recording never shares a folder with another. Errors carry the system's text.
Result<SessionFolder> create_session_folder(const std::filesystem::path& projects, std::uint64_t unix_secs,
                                            std::int64_t pid);
// The same in projects_dir(), now, for this process.
Result<SessionFolder> create_session_folder();

// Takes the folder's lock at once; none when another process (or an orphaned screen encoder) holds it.
Result<std::optional<FileLock>> try_lock_session_folder(const std::filesystem::path& folder);
// True when someone holds the folder's lock right now.
bool session_folder_locked(const std::filesystem::path& folder);

}  // namespace vorlami
