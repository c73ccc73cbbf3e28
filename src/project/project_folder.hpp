#pragma once
// One recording is one project folder: "recording.json" and "events.json" written once when the session is
// assembled, "project.json" replaced whole by every save, beside the recorded media. A folder whose
// "project.json" is missing or damaged still opens with a new project made from the recording; one whose
// "recording.json" is missing or damaged does not open.

#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace vorlami
