#include "media/mp4_header.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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

// The bits of a parameter set (its emulation prevention bytes taken out), read as Exp-Golomb codes and
// fields; any read past the end fails the reader for good.
class BitReader {
 public:
  explicit BitReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  bool ok() const { return ok_; }
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  std::uint32_t ue() {
    int zeros = 0;
    while (ok_ && bit() == 0) {
      if (++zeros > 31) ok_ = false;
    }
    if (!ok_) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + bits(zeros));
  }
  void se() { (void)ue(); }  // only skipped here

 private:
  std::uint32_t bit() {
    if (!ok_ || at_ >= bytes_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const std::uint32_t b = (bytes_[at_ / 8] >> (7 - at_ % 8)) & 1u;
    ++at_;
    return b;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The payload of a NAL unit without its emulation prevention bytes (0x03 after two zero bytes).
std::vector<std::uint8_t> unescaped(const std::vector<std::uint8_t>& nal) {
  std::vector<std::uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (std::uint8_t b : nal) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

// What a sequence parameter set says of the pictures' format and colours.
struct SpsColours {
  bool yuv420_8bit = false;
  std::optional<bool> full_range;      // when the set describes the video signal
  std::optional<std::uint8_t> matrix;  // when it describes the colours
};

// The profiles whose parameter sets carry the chroma format and bit depths (the others are 4:2:0, 8 bits).
bool profile_with_chroma_format(std::uint32_t profile) {
  for (std::uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
    if (p == profile) return true;
  }
  return false;
}

std::optional<SpsColours> parse_sps(const std::vector<std::uint8_t>& nal) {
  if (nal.size() < 4 || (nal[0] & 0x1f) != 7) return std::nullopt;
  BitReader r(unescaped(std::vector<std::uint8_t>(nal.begin() + 1, nal.end())));
  const std::uint32_t profile = r.bits(8);
  (void)r.bits(16);  // constraint flags, level
  (void)r.ue();      // seq_parameter_set_id
  std::uint32_t chroma = 1, luma_depth = 0, chroma_depth = 0;
  if (profile_with_chroma_format(profile)) {
    chroma = r.ue();
    if (chroma == 3) (void)r.bits(1);  // separate_colour_plane_flag
    luma_depth = r.ue();
    chroma_depth = r.ue();
    (void)r.bits(1);  // qpprime_y_zero_transform_bypass_flag
    if (r.bits(1)) {  // seq_scaling_matrix_present_flag: the lists are skipped
      for (int i = 0; i < (chroma != 3 ? 8 : 12) && r.ok(); ++i) {
        if (!r.bits(1)) continue;
        const int size = i < 6 ? 16 : 64;
        std::int64_t last = 8, next = 8;
        for (int j = 0; j < size && r.ok(); ++j) {
          if (next != 0) {
            const std::uint32_t code = r.ue();
            const std::int64_t delta = code % 2 ? (std::int64_t{code} + 1) / 2 : -(std::int64_t{code} / 2);
            next = ((last + delta) % 256 + 256) % 256;
          }
          if (next != 0) last = next;
        }
      }
    }
  }
  SpsColours out;
  out.yuv420_8bit = chroma == 1 && luma_depth == 0 && chroma_depth == 0;
  (void)r.ue();  // log2_max_frame_num_minus4
  const std::uint32_t poc_type = r.ue();
  if (poc_type == 0) {
    (void)r.ue();
  } else if (poc_type == 1) {
    (void)r.bits(1);
    r.se();
    r.se();
    const std::uint32_t cycle = r.ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle && r.ok(); ++i) r.se();
  }
  (void)r.ue();                     // max_num_ref_frames
  (void)r.bits(1);                  // gaps_in_frame_num_value_allowed_flag
  (void)r.ue();                     // pic_width_in_mbs_minus1
  (void)r.ue();                     // pic_height_in_map_units_minus1
  if (!r.bits(1)) (void)r.bits(1);  // frame_mbs_only_flag, else mb_adaptive_frame_field_flag
  (void)r.bits(1);                  // direct_8x8_inference_flag
  if (r.bits(1)) {                  // frame_cropping_flag
    for (int i = 0; i < 4; ++i) (void)r.ue();
  }
  if (r.bits(1)) {                                        // vui_parameters_present_flag
    if (r.bits(1) && r.bits(8) == 255) (void)r.bits(32);  // aspect ratio, an extended one's two sides
    if (r.bits(1)) (void)r.bits(1);                       // overscan
    if (r.bits(1)) {                                      // video_signal_type_present_flag
      (void)r.bits(3);                                    // video_format
      out.full_range = r.bits(1) != 0;
      if (r.bits(1)) {     // colour_description_present_flag
        (void)r.bits(16);  // primaries, transfer
        out.matrix = static_cast<std::uint8_t>(r.bits(8));
      }
    }
  }
  if (!r.ok()) return std::nullopt;
  return out;
}

// Reads `size` bytes of a box's contents at `at`, within the box.
std::optional<std::vector<std::uint8_t>> read_body(const File& f, const Box& b, std::uint64_t at,
                                                   std::uint64_t size) {
  if (at < b.body || at > b.end || size > b.end - at || size > (1u << 16)) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  if (size > 0 && !f.read_at(at, out.data(), out.size())) return std::nullopt;
  return out;
}

// The movie box of a file of the MP4 family (one that starts with an "ftyp" box).
std::optional<Box> movie_box(const File& f) {
  const auto size = f.regular_size();
  if (!size) return std::nullopt;
  const auto first = box_at(f, 0, *size);
  if (!first || !first->is("ftyp")) return std::nullopt;
  return find_child(f, 0, *size, "moov");
}

}  // namespace

std::optional<double> mp4_header_duration(const std::filesystem::path& path) {
  File f(path);
  const auto moov = movie_box(f);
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

std::optional<AvcColours> mp4_header_avc_colours(const std::filesystem::path& path) {
  File f(path);
  const auto moov = movie_box(f);
  if (!moov) return std::nullopt;
  // The one video track's sample description ("stsd").
  std::optional<Box> stsd;
  int video_tracks = 0;
  std::uint64_t at = moov->body;
  for (int i = 0; i < 256 && at < moov->end; ++i) {
    const auto trak = box_at(f, at, moov->end);
    if (!trak) return std::nullopt;
    at = trak->end;
    if (!trak->is("trak")) continue;
    const auto mdia = find_child(f, trak->body, trak->end, "mdia");
    const auto hdlr = mdia ? find_child(f, mdia->body, mdia->end, "hdlr") : std::nullopt;
    // Version and flags, pre_defined, then the handler type.
    const auto handler = hdlr ? read_body(f, *hdlr, hdlr->body + 8, 4) : std::nullopt;
    if (!handler || std::string_view(reinterpret_cast<const char*>(handler->data()), 4) != "vide") continue;
    if (++video_tracks > 1) return std::nullopt;
    const auto minf = find_child(f, mdia->body, mdia->end, "minf");
    const auto stbl = minf ? find_child(f, minf->body, minf->end, "stbl") : std::nullopt;
    stsd = stbl ? find_child(f, stbl->body, stbl->end, "stsd") : std::nullopt;
    if (!stsd) return std::nullopt;
  }
  if (video_tracks != 1) return std::nullopt;
  // Version and flags, the number of entries (one), then the entry: a visual sample entry, whose 78 bytes of
  // fields come before its own boxes.
  const auto count = read_body(f, *stsd, stsd->body + 4, 4);
  if (!count || be32(count->data()) != 1) return std::nullopt;
  const auto entry = box_at(f, stsd->body + 8, stsd->end);
  if (!entry || !entry->is("avc1") || entry->end - entry->body < 78) return std::nullopt;
  const auto avcc = find_child(f, entry->body + 78, entry->end, "avcC");
  if (!avcc) return std::nullopt;
  // configurationVersion, profile, compatibility, level, NAL length size, then the number of sequence
  // parameter sets and each with its 16-bit length.
  const auto head = read_body(f, *avcc, avcc->body, 8);
  if (!head || (*head)[0] != 1 || ((*head)[5] & 0x1f) == 0) return std::nullopt;
  const auto sps_nal = read_body(f, *avcc, avcc->body + 8, (std::uint64_t{(*head)[6]} << 8) | (*head)[7]);
  if (!sps_nal) return std::nullopt;
  const auto sps = parse_sps(*sps_nal);
  if (!sps || !sps->yuv420_8bit) return std::nullopt;

  // A colour box of the sample entry gives what the parameter set leaves out; where both speak, they agree.
  std::optional<bool> box_range;
  std::optional<std::uint8_t> box_matrix;
  if (const auto colr = find_child(f, entry->body + 78, entry->end, "colr")) {
    const auto nclx = read_body(f, *colr, colr->body, 11);
    if (!nclx || std::string_view(reinterpret_cast<const char*>(nclx->data()), 4) != "nclx")
      return std::nullopt;
    // Colour type, primaries and transfer (16 bits each), matrix (16 bits), then the full-range bit.
    const std::uint32_t matrix = (std::uint32_t{(*nclx)[8]} << 8) | (*nclx)[9];
    if (matrix > 255) return std::nullopt;
    box_matrix = static_cast<std::uint8_t>(matrix);
    box_range = ((*nclx)[10] & 0x80) != 0;
  }
  if (sps->matrix && box_matrix && *sps->matrix != *box_matrix) return std::nullopt;
  if (sps->full_range && box_range && *sps->full_range != *box_range) return std::nullopt;
  AvcColours colours;
  if (auto m = sps->matrix ? sps->matrix : box_matrix) colours.matrix = *m;
  if (auto r = sps->full_range ? sps->full_range : box_range) colours.full_range = *r;
  return colours;
}

}  // namespace vorlami
