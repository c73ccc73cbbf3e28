#pragma once
// Opening files, folders and web pages with the desktop's own programs (xdg-open, found on PATH). Each
// starts a detached child that outlives nothing of ours and is never waited for; every failure is logged
// and otherwise dropped, since nobody could act on it.

#include <filesystem>
#include <string_view>

namespace vorlami {

// Opens a file or a folder with its default program.
void open_path(const std::filesystem::path& path);

// Shows a file to the user by opening the folder that holds it.
void reveal_in_file_manager(const std::filesystem::path& file);

// Opens a web page; only "http://" and "https://" addresses are handed on, so that a text from elsewhere can
// never make xdg-open run a local file.
void open_url(std::string_view url);

}  // namespace vorlami
