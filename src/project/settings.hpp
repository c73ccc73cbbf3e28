#pragma once
// The application settings: one `Config`, kept as pretty JSON in "config.json" of the application folder.
// Reading never fails (a missing or unusable file gives the defaults, a missing member its default); a failed
// write is reported, so that the settings window can say that a change will not last. Only the GUI thread
// saves; other threads load their own snapshot when they start, and see either the old or the new file, since
// a save replaces it in one rename.

#include <filesystem>

#include "project/model.hpp"
#include "util/error.hpp"

namespace vorlami {

// The default settings (default bindings included).
Config config_default();

// "config.json" in the application folder; creates that folder when it is missing.
std::filesystem::path config_path();

// The stored settings, or the defaults when the file is missing, unreadable or not a valid Config (the
// file is then left as it is, and replaced at the next save).
Config load_config();

// Stores the settings. A failure leaves the old file untouched and gives "Couldn't save the settings." over
// the reason. A folder whose path is not valid UTF-8 cannot be written as JSON text: that folder is left
// unset in the file and everything else is saved.
Result<void> save_config(const Config& config);

// Sets both folder overrides from the settings (absent clears an override; the projects folder is the chosen
// one, else the kept default) and the encoder preference.
// At start-up the shell then lets "VORLAMI_PROJECTS_DIR" replace both overrides when it is set.
void apply_folder_settings(const Config& config);

}  // namespace vorlami
