#pragma once
// Where the data lives: the application folder ($XDG_CONFIG_HOME/Vorlami: settings, speech models), the
// application documents folder (Documents/Vorlami) with the projects and exports folders, and the trash
// ".corbeille" inside the projects folder. The user may move the projects and exports folders (the folder
// overrides); every call reads the overrides and the environment anew, so a change shows from the next call.
// Folders are created on demand; a failure to create one is ignored and the path is given all the same, so
// the first write into it fails in its caller.
//
// Links never take the program out of the projects folder: an entry of the projects folder or of the trash
// that is a symbolic link is no project (not listed, nothing written into it, never purged), and a trash that
// is a link counts as no trash (nothing listed or purged, a move to the trash fails).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "project/model.hpp"
#include "util/error.hpp"

namespace vorlami {

// The video encoder an MP4 export uses (Auto: the hardware encoder when the probe finds one). Written by the
// settings window and apply_folder_settings, read by the export.
extern std::atomic<Encoder> encoder_preference;

// The application folder, created.
std::filesystem::path app_config_dir();

// The application documents folder, created.
std::filesystem::path app_documents_dir();

// "Projets" in the application documents folder; "Projects" when the interface is English and no "Projets"
// exists yet. Not created here.
std::filesystem::path default_projects_dir();

// The projects folder (the override, or the default), created. The call that first creates the default
// folder moves the entries of the old projects folder of the application folder into it. A default folder,
// once given, is kept for the process (until the overrides are set again), so a change of the interface
// language does not move it; the home screen then stores it in the settings for later starts.
std::filesystem::path projects_dir();

// The default projects folder that projects_dir has kept, while no projects override is set.
std::optional<std::filesystem::path> kept_default_projects_dir();

// The exports folder (the override, or "Exports" in the application documents folder), created.
std::filesystem::path exports_dir();

// Replaces both overrides; an absent value clears that override, and a kept default projects folder is
// forgotten (the next projects_dir finds the default again).
void set_folder_overrides(std::optional<std::filesystem::path> projects,
                          std::optional<std::filesystem::path> exports);

// Whole seconds since the Unix epoch; 0 when the clock reads before it.
std::uint64_t unix_time_secs();

// One project of the recents list.
struct RecentProject {
  std::filesystem::path dir;
  std::string name;           // the project's name, or the recording's title when "project.json" is unusable
  double duration = 0.0;      // edited length, or the recording's length when "project.json" is unusable
  std::uint64_t created = 0;  // Unix seconds, from the recording
};

// How far a project's source times may reach, from what its folder's media hold (media_time_limit of
// project_folder.hpp, as the editor bounds an opened project).
using RecentTimeLimit =
    std::function<double(const std::filesystem::path& folder, const Recording& recording)>;

// Project folders with a valid "recording.json", newest first (equal times keep the listing's order). The
// length is the one the editor opens the project at: the document held to the editor's range
// (hold_to_editor_range), then the clips and the recording's duration bounded (bound_to_media) by
// `media_limit` of the folder, or without one by the recording's own duration plus kMediaEndSlack.
std::vector<RecentProject> list_recent_projects(const RecentTimeLimit& media_limit = {});

// One trashed project.
struct TrashEntry {
  std::filesystem::path dir;  // inside the trash
  std::string name;           // "name" of its "project.json", or "Enregistrement" / "Recording"
  std::uint64_t deleted = 0;  // Unix seconds from its marker; the current time when the marker is unusable
};

// Trashed folders holding a "recording.json", newest deletion first (equal times keep the listing's order).
std::vector<TrashEntry> list_trash();

// Where a project went in the trash. A folder whose deletion marker could not be written is in the trash all
// the same, but is listed as deleted now and never purged: `marker_error` says why, so that the home screen
// can tell the user.
struct TrashedProject {
  std::filesystem::path dir;
  std::optional<Error> marker_error;
};

// The trash, when it is a real folder (not a link, not missing).
std::optional<std::filesystem::path> trash_folder();

// Moves a project folder into the trash (as "N", or "N-2", "N-3"... when taken) and writes its deletion
// marker. On failure the folder stays where it was; a folder that is a link, or a trash that is not a real
// folder, fails.
Result<TrashedProject> move_project_to_trash(const std::filesystem::path& folder);

// Moves a trashed folder back into the projects folder (under its name in the trash, or with a counter when
// taken) and removes its marker; gives its new path. On failure it stays in the trash with its marker.
Result<std::filesystem::path> restore_project_from_trash(const std::filesystem::path& trashed);

// Deletes every trash entry deleted more than 30 days (2 592 000 s) ago. An entry without a readable marker
// counts as deleted now and is therefore never removed. Failures are ignored; what is left is tried again
// at the next call.
void purge_old_trash();

// The same with the clock given (Unix seconds, 0 for a clock before the epoch), so the age limit can be
// checked to the second.
void purge_old_trash(const std::function<std::uint64_t()>& now);

}  // namespace vorlami
