#include "util/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

namespace vorlami {

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& lock_file) {
  UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return make_error(fmt::format("{}: {}", lock_file.string(), errno_text(errno)));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return make_error(fmt::format("{}: {}", lock_file.string(), errno_text(errno)));
  }
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

Result<std::optional<FileLock>> wait_lock_file(const std::filesystem::path& lock_file,
                                               const std::function<bool()>& cancelled,
                                               std::chrono::milliseconds poll) {
  for (;;) {
    auto lock = try_lock_file(lock_file);
    if (!lock || *lock) return lock;
    if (cancelled && cancelled()) return std::optional<FileLock>();
    std::this_thread::sleep_for(poll);
  }
}

bool lock_file_is_held(const std::filesystem::path& lock_file) {
  UniqueFd fd(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK;
  }
  return false;
}

}  // namespace vorlami
