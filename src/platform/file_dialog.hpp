#pragma once
// The desktop's file dialogs, asked through zenity as a child process (argument list, no shell). A dialog
// blocks its caller until the user answers: run it on a worker, never on the GUI thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace vorlami {

struct FileFilter {
  std::string name;                   // shown, e.g. "Images"
  std::vector<std::string> patterns;  // e.g. "*.png"; upper-case variants are added by the dialog
};

struct FileDialogRequest {
  enum class Kind : std::uint8_t { Open, Save, Folder };
  Kind kind = Kind::Open;
  std::string title;
  std::vector<FileFilter> filters;
  std::filesystem::path start;  // folder or, for Save, the proposed file
};

// The chosen path; none when the user cancelled. An error (French/English) when zenity is missing or fails.
Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest& request);

}  // namespace vorlami
