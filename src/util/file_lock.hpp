#pragma once
// Exclusive locks on a lock file inside a folder (flock), so that two processes never work on one folder at
// once: a recording holds its session folder's, the open editor its project folder's, a captions job its own.
// The descriptor is close-on-exec, so children never keep a lock alive; the one child that must inherit one
// (the screen encoder) names the descriptor in its Command's inherit_fds. The lock file stays on disk:
// deleting it while another process waits on it would let two holders in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  // The locked descriptor; released (and the lock with it) when the FileLock is dropped.
  int fd() const { return fd_.get(); }
  explicit operator bool() const { return static_cast<bool>(fd_); }

 private:
  UniqueFd fd_;
};

// Takes the lock at once, or gives none when another holder has it. Errors: the file cannot be opened.
Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& lock_file);

// Waits for the lock, trying again every `poll` until `cancelled` says to stop (then none).
Result<std::optional<FileLock>> wait_lock_file(
    const std::filesystem::path& lock_file, const std::function<bool()>& cancelled,
    std::chrono::milliseconds poll = std::chrono::milliseconds(100));

// True when another holder has the lock right now (a missing file is not locked). Takes and drops it
// otherwise.
bool lock_file_is_held(const std::filesystem::path& lock_file);

}  // namespace vorlami
