#pragma once
// One recording is one project folder: "recording.json" and "events.json" written once when the session is
// assembled, "project.json" replaced whole by every save, beside the recorded media. A folder whose
// "project.json" is missing or damaged still opens with a new project made from the recording; one whose
// "recording.json" is missing or damaged does not open.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace vorlami {

// A project folder in memory. A plain value: copies share nothing, so a running export never sees later
// edits.
struct LoadedProject {
  std::filesystem::path folder;  // as given to load_project_dir
  Recording recording;
  Events events;  // empty lists when "events.json" is missing or damaged
  Project project;
  friend bool operator==(const LoadedProject&, const LoadedProject&) = default;
};

// Reads the three documents of a folder. Fails only when "recording.json" cannot be read or is invalid; the
// error's message is the read error or the reader's message, in the interface language.
Result<LoadedProject> load_project_dir(const std::filesystem::path& folder);

// The default title of a recording: its source name without surrounding white space, cut to 40 characters;
// "Enregistrement" / "Recording" when nothing is left.
std::string recording_title(const Recording& recording);

// A new project for a recording: one clip per stretch between pauses (stretches of 0.05 s or less dropped),
// the whole recording when no stretch is left, and the built-in look and settings. Takes nothing from the
// application settings.
Project project_from_recording(std::string name, const Recording& recording);

// Writes the project to "project.json" of its folder, replacing the old file in one rename so that readers
// never see a partial file. On failure the old file stays as it was and the error says why ("Couldn't save
// the project." over the system's reason), so that the editor can tell the user that edits are not on disk.
Result<void> save_project(const LoadedProject& loaded);

// A deep copy, handed to the export and the self-test.
LoadedProject clone_loaded_project(const LoadedProject& loaded);

// ---- bounds from the media ----
//
// A document may hold any number (a hand-edited or damaged file: a duration of 1e12 s, a take offset of 1e7
// s), and sizes are derived from those numbers: level envelopes, motion steps, sound buffers, frame counts.
// Whoever turns a project into sizes first bounds its times by what the media really hold.

// Lengths in seconds that the media of a project really hold, measured by whoever reads them: the probed
// durations of the screen and camera videos, the lengths of the WAV takes by their real data. Absent when a
// medium is missing or unreadable.
struct MediaLengths {
  std::optional<double> screen;
  std::optional<double> camera;
  std::optional<double> mic;
  std::optional<double> system;
  // A medium exists whose length could not be measured (a video cut by a crash may carry no duration): then
  // only the ceiling bounds, rather than cutting a recording whose real length is unknown.
  bool unmeasured = false;
};

// Extra source time allowed past the end of the media, so that a document's own end (the session's clock)
// that lies a little past its last frame or sample is never cut.
inline constexpr double kMediaEndSlack = 1.0;

// The latest source time a bounded document may name: the latest end of any medium on recording time (its
// offset, itself held within the longest medium's length, plus its length), plus kMediaEndSlack; the longest
// medium decides, so that a recovered session, whose duration is the longest of its estimates, is not cut
// short. Never beyond kMaxSourceSeconds, which is also the answer when a medium could not be measured.
double media_time_limit(const Recording& recording, const MediaLengths& lengths);

// Holds the recording's times (duration, camera duration, pauses) and the project's clip ends within
// [-limit, limit], and its offsets at most at limit (an offset far before the session only drops the
// medium's beginning, which sizes nothing); an undefined time becomes 0. Clips past the media then end with
// them, so the mix, the motion plan and the frame count stay proportional to the real media.
void bound_to_media(Recording& recording, Project& project, double limit);
void bound_to_media(Recording& recording, double limit);
void bound_to_media(Project& project, double limit);

// The path of a file that the program reads from a project folder by name: the takes and added tracks and the
// camera video named by the documents, "screen.mp4", the proxy, a logo copy. The names come from JSON that a
// user may edit or a folder someone sent, so only a plain name is accepted (no folder part, not "." or "..",
// no NUL), and a symbolic link is refused: either could make the program read any file on the machine.
// Nothing when refused; a name that does not exist yet is given (the reader then reports it missing).
std::optional<std::filesystem::path> project_file(const std::filesystem::path& folder, std::string_view name);

// Whether the media that a project names in its folder (the screen and camera videos, the takes, the added
// tracks) may be read: a FIFO, a device or a socket there would hold whoever reads it (ffmpeg, the WAV
// reader) for ever, so the first such file refuses the opening, with read_file's error naming it. Missing
// files pass: each reader reports its own.
Result<void> check_project_media(const LoadedProject& loaded);

}  // namespace vorlami
