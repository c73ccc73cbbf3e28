#pragma once
// The updates folder and what lives in it:
//   "Installer-Vorlami-{v}.tar.gz"  a verified installer archive ({v}: the version cleaned for a file name)
//   "Installer-Vorlami-{v}.part"    a download in progress, or an interrupted one
//   "installer.sh", "installer.log" the install script and what it reports

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlami {

// $XDG_DATA_HOME (when absolute, else ~/.local/share; the temporary folder without a home) +
// "Vorlami/updates", created on every call; a failure to create it is left to the first write into it.
std::filesystem::path updates_dir();

// The version with every character removed that is not '.', an ASCII letter or an ASCII digit, so that an
// announced version can never name another folder.
std::string clean_version_for_file_name(std::string_view version);

// "Installer-Vorlami-{v}.tar.gz" and "Installer-Vorlami-{v}.part".
std::string installer_file_name(std::string_view version);
std::string part_file_name(std::string_view version);

// The numbers of a version text: split at '.', each piece an unsigned 32-bit decimal with an optional leading
// '+'; a piece that does not read counts as 0.
std::vector<std::uint32_t> version_parts(std::string_view version);

// Element-wise from the left; when one list is a prefix of the other the shorter one is smaller.
bool version_greater(std::string_view a, std::string_view b);

// Deletes every ".part" file and every installer archive whose version is not above the running one; folders
// and other files stay, errors are ignored.
void clean_old_updates();
void clean_old_updates(const std::filesystem::path& folder);

// "Écriture impossible : {}" / "Couldn't write the file: {}".
std::string write_error_text(std::string_view system_error);

}  // namespace vorlami
