#pragma once
// One file dialog at a time for a screen: the dialog runs on a worker thread (zenity blocks until the user
// answers) while the window keeps drawing, and the screen takes the answer on a later frame. The answer
// carries the purpose the screen gave, so that it is applied to what asked for it. Dropping the job (the
// screen closed) closes a dialog still open and forgets its answer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/file_dialog.hpp"
#include "util/error.hpp"

namespace vorlami {

struct FileDialogAnswer {
  std::uint32_t purpose = 0;
  // The chosen path, none when cancelled, or the dialog's error.
  Result<std::optional<std::filesystem::path>> result;
};

class FileDialogJob {
 public:
  using Runner =
      std::function<Result<std::optional<std::filesystem::path>>(const FileDialogRequest&, std::stop_token)>;
  // `runner` replaces zenity in tests; `wake` is called from the worker once the answer is there (the frame
  // host's wake-up), may be empty.
  explicit FileDialogJob(Runner runner = {}, std::function<void()> wake = {});
  ~FileDialogJob();
  FileDialogJob(const FileDialogJob&) = delete;
  FileDialogJob& operator=(const FileDialogJob&) = delete;

  // Opens the dialog unless one is open or its answer waits; false (nothing started) then, or when no thread
  // can be started.
  bool start(FileDialogRequest request, std::uint32_t purpose);
  // Whether a dialog is open or its answer waits to be taken.
  bool busy() const;
  // The answer once the dialog closed; taken once.
  std::optional<FileDialogAnswer> take();

 private:
  struct Shared;
  Runner runner_;
  std::function<void()> wake_;
  std::shared_ptr<Shared> shared_;
  std::jthread worker_;
};

}  // namespace vorlami
