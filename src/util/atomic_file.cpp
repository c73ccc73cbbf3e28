#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"util"};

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
    kLog.warn("cannot flush the folder {}: {}", folder.string(), errno_text(errno));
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
  std::filesystem::path tmp;
  int fd = -1;
  // A name left by an earlier process of the same id, or a link planted under it, is passed over.
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    tmp = path;
    tmp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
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
      kLog.warn("cannot remove the stale {}: {}", it->path().string(), errno_text(errno));
    }
  }
  return removed;
}

static Error not_regular_error(const std::filesystem::path& path) {
  return Error(trf("Impossible de lire {} : ce n'est pas un fichier ordinaire.",
                   "Cannot read {}: it is not a regular file.", path.string()));
}

Result<void> refuse_special_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_error(path));
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(io_error("Impossible de lire", "Cannot read", path, errno));
  auto refuse = [&](Error e) -> Result<std::string> {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(io_error("Impossible de lire", "Cannot read", path, errno));
  if (!S_ISREG(st.st_mode)) return refuse(not_regular_error(path));
  auto too_large = [&] {
    return refuse(
        Error(trf("Impossible de lire {} : le fichier dépasse {} Mio.",
                  "Cannot read {}: the file is larger than {} MiB.", path.string(), max_bytes >> 20)));
  };
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  // Sized once from the file, so that a large document costs its own size and no doubling of a buffer.
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  constexpr std::size_t kChunk = 65536;
  for (;;) {
    std::size_t room = out.capacity() - out.size();
    if (room == 0) room = kChunk;  // the file grew, or its size was unknown
    const std::size_t at = out.size();
    // One byte past the cap is enough to know that a file which grew while read is too large.
    const std::size_t want = std::min({room, kChunk, max_bytes - std::min(at, max_bytes) + 1});
    out.resize(at + want);
    const ssize_t n = ::read(fd, out.data() + at, want);
    if (n < 0) {
      if (errno == EINTR) {
        out.resize(at);
        continue;
      }
      return refuse(io_error("Impossible de lire", "Cannot read", path, errno));
    }
    out.resize(at + static_cast<std::size_t>(n));
    if (out.size() > max_bytes) return too_large();
    if (n == 0) break;
  }
  ::close(fd);
  return out;
}

}  // namespace vorlami
