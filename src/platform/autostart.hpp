#pragma once
// Launch at login: an XDG autostart entry "com.vorlami.app.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart), started by the desktop session at the next login
// with no arguments.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlami {

inline constexpr std::string_view bundle_identifier = "com.vorlami.app";

// The entry's path; none without a home folder.
std::optional<std::filesystem::path> autostart_entry_path();

// The Exec value that runs exactly this program path: double-quoted with `"`, `` ` ``, `$` and `\` escaped
// by a backslash, "%" doubled, and then the string escapes of the Desktop Entry format applied (so a
// backslash is written as four).
std::string desktop_exec_value(std::string_view program);

// The entry's text for a program path.
std::string autostart_entry_text(std::string_view program);

// Writes (enable) or removes (disable) the entry. Returns whether the requested state is in place: enabling
// without a home folder or a readable program path, or with a failed write, gives false; disabling always
// gives true.
bool set_launch_at_startup(bool enable);
// The same for a given program path (tests and callers that know it).
bool set_launch_at_startup(bool enable, const std::filesystem::path& program);

}  // namespace vorlami
