#pragma once
// Everything the updater knows lives in one process-wide record behind one short-hold mutex: worker threads
// (the periodic check, a check on request, a download) write it, the interface reads a copy every frame.
// Nothing else is kept, and nothing is saved except the files of the updates folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace vorlami {

// The running version: the update query, the user agent, the clean-up of old installers, the update dialog
// and the settings' version lines all read this one text.
inline constexpr std::string_view running_version = "1.1.0";

// One release as the update service announces it.
struct UpdateInfo {
  std::string version;           // such as "1.2.0"
  std::string notes;             // release notes for the dialog
  std::string sha256;            // expected SHA-256 of the installer archive, 64 lower-case hex digits
  std::string signature;         // Ed25519 signature of the release description, base64
  std::string url;               // where the installer archive is downloaded from
  std::uint64_t size_bytes = 0;  // announced size; the progress total when the download declares no length
  std::int64_t published = 0;    // Unix seconds at 00:00 UTC of the release day; 0 when unknown

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// No answer yet, or the last check failed on the network or got an HTTP error status.
struct UpdateUnreachable {
  friend bool operator==(const UpdateUnreachable&, const UpdateUnreachable&) = default;
};
struct UpdateChecking {
  friend bool operator==(const UpdateChecking&, const UpdateChecking&) = default;
};
struct UpdateUpToDate {
  friend bool operator==(const UpdateUpToDate&, const UpdateUpToDate&) = default;
};
struct UpdateAvailable {
  UpdateInfo info;
  friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
};
struct UpdateDownloading {
  UpdateInfo info;
  float progress = 0.0f;  // 0..1
  friend bool operator==(const UpdateDownloading&, const UpdateDownloading&) = default;
};
// The installer archive is in the updates folder and passed its checks.
struct UpdateReady {
  UpdateInfo info;
  std::filesystem::path installer;
  friend bool operator==(const UpdateReady&, const UpdateReady&) = default;
};
// A download or an install-time check failed; the message is in the interface language.
struct UpdateFailed {
  std::string message;
  friend bool operator==(const UpdateFailed&, const UpdateFailed&) = default;
};

using UpdateState = std::variant<UpdateUnreachable, UpdateChecking, UpdateUpToDate, UpdateAvailable,
                                 UpdateDownloading, UpdateReady, UpdateFailed>;

// A copy of the current state.
UpdateState updater_state_snapshot();

// Replaces the state.
void set_update_state(UpdateState state);

// Start of a check, tested and set in one lock hold: false (nothing changed) while a check or a download
// runs or an installer is ready; otherwise the state becomes Checking and the caller runs the check.
bool try_begin_update_check();

// Start of a download, tested and set in one lock hold: false (nothing changed) while a download runs;
// otherwise the state becomes Downloading(info, 0) and the caller starts the download.
bool try_begin_update_download(const UpdateInfo& info);

// "Later" in the update dialog hides it for the rest of the process's life.
bool update_modal_dismissed();
void dismiss_update_modal();

// Puts the record back to its first value (Unreachable, not dismissed). Tests only: the program never
// forgets what it learnt.
void reset_updater_shared();

}  // namespace vorlami
