#pragma once
// Installing a downloaded release. The program cannot replace itself while it runs, so it writes
// "installer.sh" into the updates folder and starts it detached (own session, null streams): the script
// waits until our process has ended, checks the archive's SHA-256 again, extracts it into a fresh sibling of
// the application folder, swaps the folders by rename (the old one moves aside and comes back when the new
// one cannot move in; it is deleted only after success) and, on request, starts the new executable.
//
// The application folder is the executable's folder when it holds the marker file ".vorlami-app"; the
// archive holds one top folder "Vorlami/" with the executable "vorlami", "whisper/" and that marker.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vorlami {

// The file that marks a folder as a replaceable application folder.
inline constexpr std::string_view app_marker_name = ".vorlami-app";

// What the install replaces and whom the script waits for.
struct InstallTarget {
  std::filesystem::path executable;  // the running executable
  pid_t wait_pid = 0;                // the script starts its work once this process has gone
};

// The running program: /proc/self/exe and our process id.
InstallTarget current_install_target();

// Starts the installer script for a Ready update; true once it runs. False when the state is not Ready;
// false with the state Failed when the installer fails its checks again (hash, signature, archive
// entries); false with the state still Ready when there is no writable application folder or the script
// cannot be written or started.
bool install_update(bool restart);
bool install_update(bool restart, const InstallTarget& target);

// The path's raw bytes between single quotes, each "'" written as "'\''": the shell reads back exactly
// these bytes, whatever they are.
std::string shell_single_quote(const std::filesystem::path& path);

// The application folder of an executable: its folder when that holds the marker and both the folder and
// its parent are writable.
Result<std::filesystem::path> application_folder(const std::filesystem::path& executable);

// Lists the archive with tar and refuses it unless every entry is a regular file or a folder named
// "Vorlami" or below "Vorlami/", without an absolute name or a ".." part, and the executable and the marker
// are among them.
Result<void> check_installer_archive(const std::filesystem::path& archive);

struct InstallerScript {
  pid_t wait_pid = 0;
  std::filesystem::path archive;
  std::string sha256;  // 64 lower-case hex digits, checked by the caller
  std::filesystem::path app_folder;
  std::filesystem::path log;
  bool restart = false;
};

// The text of "installer.sh".
std::string installer_script_text(const InstallerScript& script);

}  // namespace vorlami
