#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "i18n/language.hpp"

namespace vorlami {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

Error io_error(const char* fr, const char* en, const std::filesystem::path& path, int err) {
  return Error(trf("{} {} : {}", "{} {}: {}", tr(fr, en), path.string(), errno_text(err)));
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
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(io_error("Impossible de lire", "Cannot read", path, errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(io_error("Impossible de lire", "Cannot read", path, errno));
  return std::move(ss).str();
}

}  // namespace vorlami
