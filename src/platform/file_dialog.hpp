#pragma once
// The desktop's file dialogs, asked through zenity as a child process (argument list, no shell). A dialog
// blocks its caller until the user answers: run it on a worker, never on the GUI thread.

#include <filesystem>
#include <optional>
#include <stop_token>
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

// The same, ended early when `stop` is asked for: the dialog is closed (its process killed) and the answer
// is a cancel.
Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest& request,
                                                             std::stop_token stop);

// zenity's arguments for a request (after the program name). A Save asks before replacing a file; every
// pattern also comes in upper case ("*.MOV" beside "*.mov"), since the desktop's matching is case-sensitive.
std::vector<std::string> file_dialog_arguments(const FileDialogRequest& request);

// The chosen path in zenity's answer: the output without its final newline (a name may itself end with
// other white space); none for an empty answer.
std::optional<std::filesystem::path> file_dialog_answer(std::string output);

}  // namespace vorlami
