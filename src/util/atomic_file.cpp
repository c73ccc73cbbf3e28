#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

Error io_error(const char* fr, const char* en, const std::filesystem::path& path, int err) {
  return Error(trf("{} {} : {}", "{} {}: {}", tr(fr, en), path.string(), errno_text(err)));
}

// Flushes a folder's entries, so that a rename inside it is on disk.
void sync_folder(const std::filesystem::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) {
    // The new file is in place already; only its survival of a power cut is not assured.
    log_warn("util", "cannot flush the folder {}: {}", folder.string(), errno_text(errno));
  }
  if (dir >= 0) ::close(dir);
}

// The writer's process id in a temporary sibling's name "<name>.tmp-<pid>-<n>"; nothing for other names.
std::optional<pid_t> temporary_writer(std::string_view name, std::string_view target) {
  if (!name.starts_with(target)) return std::nullopt;
  name.remove_prefix(target.size());
  if (!name.starts_with(".tmp-")) return std::nullopt;
  name.remove_prefix(5);
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc{} || end != name.data() + dash || pid <= 0) return std::nullopt;
  for (char c : name.substr(dash + 1))
    if (c < '0' || c > '9') return std::nullopt;
  return pid;
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = path;
  tmp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(io_error("Impossible d'écrire", "Cannot write", path, errno));

  auto fail = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(io_error("Impossible d'écrire", "Cannot write", path, err));
  };
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(io_error("Impossible d'écrire", "Cannot write", path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(io_error("Impossible d'écrire", "Cannot write", path, err));
  }
  sync_folder(path.parent_path());
  return {};
}

std::size_t remove_stale_temporaries(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const std::string target = path.filename().string();
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto pid = temporary_writer(it->path().filename().native(), target);
    if (!pid) continue;
    // kill(pid, 0) fails with ESRCH only when no such process exists; EPERM means it lives under another
    // user.
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_regular_file(type_ec)) continue;
    if (::unlink(it->path().c_str()) == 0) {
      ++removed;
    } else {
      log_warn("util", "cannot remove the stale {}: {}", it->path().string(), errno_text(errno));
    }
  }
  return removed;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error("Impossible de lire", "Cannot read", path, errno));
  // Sized once from the file, so that a large document costs its own size and no doubling of a buffer.
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  constexpr std::size_t kChunk = 65536;
  for (;;) {
    std::size_t room = out.capacity() - out.size();
    if (room == 0) room = kChunk;  // the file grew, or its size was unknown
    const std::size_t at = out.size();
    out.resize(at + std::min(room, kChunk));
    const ssize_t n = ::read(fd, out.data() + at, out.size() - at);
    if (n < 0) {
      if (errno == EINTR) {
        out.resize(at);
        continue;
      }
      const int err = errno;
      ::close(fd);
      return std::unexpected(io_error("Impossible de lire", "Cannot read", path, err));
    }
    out.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  ::close(fd);
  return out;
}

}  // namespace vorlami
