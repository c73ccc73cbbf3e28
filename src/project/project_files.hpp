#pragma once
// Files named by the project documents ("mic.wav", "audio_7.wav") live in the project folder. The names come
// from JSON that a user may edit by hand, so only a plain file name is accepted: an absolute path, a folder
// part or ".." could otherwise make the program read any file on the machine.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorlami {

inline std::optional<std::filesystem::path> project_file(const std::filesystem::path& folder,
                                                         std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return folder / name;
}

}  // namespace vorlami
