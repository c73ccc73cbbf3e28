#include "media/mp4_header.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "util/process.hpp"

namespace vorlami {
namespace {

// Read-only descriptor, opened without blocking so that a FIFO cannot hold the caller.
class File {
 public:
  explicit File(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

  std::optional<std::uint64_t> regular_size() const {
    struct stat st {};
    if (!fd_ || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }
  bool read_at(std::uint64_t offset, void* out, std::size_t size) const {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
      const ssize_t n = ::pread(fd_.get(), p, size, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  UniqueFd fd_;
};

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t be64(const unsigned char* p) {
  return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
}

struct Box {
  std::array<char, 4> type{};
  std::uint64_t body = 0;  // where the contents start
  std::uint64_t end = 0;   // one past the box
  bool is(std::string_view t) const { return std::string_view(type.data(), type.size()) == t; }
};

// The box at `at`, lying within `limit`; none for a box that overruns it or is too small to be one.
std::optional<Box> box_at(const File& f, std::uint64_t at, std::uint64_t limit) {
  unsigned char h[16];
  if (limit < 8 || at > limit - 8 || !f.read_at(at, h, 8)) return std::nullopt;
  Box b;
  std::uint64_t size = be32(h);
  b.body = at + 8;
  if (size == 1) {
    if (at > limit - 16 || !f.read_at(at + 8, h + 8, 8)) return std::nullopt;
    size = be64(h + 8);
    b.body = at + 16;
  } else if (size == 0) {
    size = limit - at;  // runs to the end of its container
  }
  if (size < b.body - at || size > limit - at) return std::nullopt;
  b.end = at + size;
  for (std::size_t i = 0; i < 4; ++i) b.type[i] = static_cast<char>(h[4 + i]);
  return b;
}

// The first box of `type` among the children of [from, to); a file of a few top-level boxes and a movie box
// of a few children are the rule, so the walk is capped rather than trusting a damaged file's sizes.
std::optional<Box> find_child(const File& f, std::uint64_t from, std::uint64_t to, std::string_view type) {
  std::uint64_t at = from;
  for (int i = 0; i < 256 && at < to; ++i) {
    auto b = box_at(f, at, to);
    if (!b) return std::nullopt;
    if (b->is(type)) return b;
    at = b->end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> mp4_header_duration(const std::filesystem::path& path) {
  File f(path);
  const auto size = f.regular_size();
  if (!size) return std::nullopt;
  const auto first = box_at(f, 0, *size);
  if (!first || !first->is("ftyp")) return std::nullopt;
  const auto moov = find_child(f, 0, *size, "moov");
  if (!moov) return std::nullopt;
  const auto mvhd = find_child(f, moov->body, moov->end, "mvhd");
  // A fragmented file announces its fragments in the movie box: their times are not in the movie header.
  const bool fragmented = find_child(f, moov->body, moov->end, "mvex").has_value();
  if (!mvhd || fragmented) return std::nullopt;
  // Version 0: version and flags, creation and modification (32 bits each), time scale, duration (32 bits);
  // version 1: the same with 64-bit times and duration.
  unsigned char h[32];
  if (mvhd->end - mvhd->body < 20 || !f.read_at(mvhd->body, h, 1)) return std::nullopt;
  std::uint64_t scale = 0, duration = 0;
  if (h[0] == 1) {
    if (mvhd->end - mvhd->body < 32 || !f.read_at(mvhd->body, h, 32)) return std::nullopt;
    scale = be32(h + 20);
    duration = be64(h + 24);
    if (duration == ~std::uint64_t{0}) return std::nullopt;
  } else if (h[0] == 0) {
    if (!f.read_at(mvhd->body, h, 20)) return std::nullopt;
    scale = be32(h + 12);
    duration = be32(h + 16);
    if (duration == 0xffffffffu) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (scale == 0 || duration == 0) return std::nullopt;
  // Microseconds rounded to the nearest, then hundredths rounded to the nearest: ffmpeg's own steps.
  const auto micros =
      static_cast<std::uint64_t>((static_cast<unsigned __int128>(duration) * 1'000'000u + scale / 2) / scale);
  const std::uint64_t hundredths = (micros + 5000) / 10000;
  return static_cast<double>(hundredths) / 100.0;
}

}  // namespace vorlami
