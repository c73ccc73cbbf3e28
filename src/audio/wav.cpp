// WAV reading and writing over libsndfile, plus the placement of a take on recording time.

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "audio/dsp.hpp"
#include "util/atomic_file.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

struct SndFile {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  SndFile() = default;
  SndFile(const SndFile&) = delete;
  SndFile& operator=(const SndFile&) = delete;
  ~SndFile() {
    if (file != nullptr) sf_close(file);
  }
};

bool is_wav_container(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// Opens for reading; the error is libsndfile's text, or ours for a file it reads but that is no WAV file.
Result<void> open_for_reading(SndFile& f, const std::filesystem::path& path) {
  // Opened without blocking and looked at before any read: a FIFO would wait for a writer for ever, a device
  // would never end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return make_error(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    const int err = errno;
    ::close(fd);
    if (auto regular = refuse_special_file(path); !regular)
      return std::unexpected(std::move(regular.error()));
    return make_error(errno_text(err));
  }
  // libsndfile closes the descriptor with the file, also when it refuses it.
  f.file = sf_open_fd(fd, SFM_READ, &f.info, SF_TRUE);
  if (f.file == nullptr) return make_error(sf_strerror(nullptr));
  if (!is_wav_container(f.info.format)) return make_error("File is not a WAV file.");
  if (f.info.channels <= 0 || f.info.channels > std::numeric_limits<std::uint16_t>::max()) {
    return make_error("Unsupported number of channels.");
  }
  return {};
}

// Bytes one sample takes in the file, for the encodings load_wav_file reads.
std::uint64_t stored_sample_bytes(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    default:
      return 4;
  }
}

std::atomic<std::uint64_t> work_frames{0};

}  // namespace

std::uint64_t audio_work_frames() {
  return work_frames.load(std::memory_order_relaxed);
}

void count_audio_work(std::uint64_t frames) {
  work_frames.fetch_add(frames, std::memory_order_relaxed);
}

std::int64_t seconds_to_frames(double seconds) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (std::isnan(seconds)) return 0;
  const double frames = std::round(seconds * kSampleRate);
  if (frames >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (frames <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(frames);
}

std::optional<WavSamples> load_wav_file(const std::filesystem::path& path, std::stop_token stop) {
  SndFile f;
  if (!open_for_reading(f, path)) return std::nullopt;
  WavSamples out;
  out.channels = static_cast<std::uint16_t>(f.info.channels);
  switch (f.info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
      break;  // read as stored
    case SF_FORMAT_DOUBLE:
      return out;  // only 32-bit float samples are read
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      // libsndfile's normalisation divides by 2^(bits - 1), which is the scale wanted here.
      sf_command(f.file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
      break;
    default:
      return std::nullopt;  // compressed or other encodings are not read
  }
  const auto channels = static_cast<std::size_t>(f.info.channels);
  // Sizes follow the real data, never the header alone: the first reservation holds at most as many samples
  // as the file has bytes for, and a read block holds about 64 Ki samples whatever the channel count (a
  // header declaring 1024 channels would otherwise reserve 64 MB for a file of a few kilobytes).
  if (f.info.frames > 0) {
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
    const std::uint64_t stored = ec ? 0 : bytes / stored_sample_bytes(f.info.format);
    const std::uint64_t declared = static_cast<std::uint64_t>(f.info.frames) * channels;
    out.samples.reserve(static_cast<std::size_t>(std::min(declared, stored)));
  }
  constexpr std::size_t kBlockSamples = 65536;
  const auto block_frames = static_cast<sf_count_t>(std::max<std::size_t>(1, kBlockSamples / channels));
  std::vector<float> block(static_cast<std::size_t>(block_frames) * channels);
  // Read until the reader gives no more: a damaged tail ends the samples rather than the whole file.
  for (;;) {
    // A block is under 1.4 s of mono sound, milliseconds of work: a cancel during a long take is prompt.
    if (stop.stop_requested()) return std::nullopt;
    const sf_count_t got = sf_readf_float(f.file, block.data(), block_frames);
    if (got <= 0) break;
    out.samples.insert(out.samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(got) * channels));
    count_audio_work(static_cast<std::uint64_t>(got));
  }
  return out;
}

Result<WavInfo> read_wav_info(const std::filesystem::path& path) {
  SndFile f;
  if (auto r = open_for_reading(f, path); !r) return std::unexpected(r.error());
  WavInfo info;
  info.frames = f.info.frames > 0 ? static_cast<std::uint64_t>(f.info.frames) : 0;
  // No more frames than the file has bytes for: the header alone may claim anything.
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
  const std::uint64_t frame_bytes =
      stored_sample_bytes(f.info.format) * static_cast<std::uint64_t>(f.info.channels);
  info.frames = std::min<std::uint64_t>(info.frames, ec ? 0 : bytes / frame_bytes);
  info.channels = static_cast<std::uint16_t>(f.info.channels);
  info.rate = f.info.samplerate > 0 ? static_cast<std::uint32_t>(f.info.samplerate) : 0;
  return info;
}

Result<void> write_wav_pcm16_stereo(const std::filesystem::path& path, std::span<const float> samples) {
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return make_error(sf_strerror(nullptr));
  // Truncation toward zero is the stored form; libsndfile's own float conversion would round instead.
  constexpr std::size_t kBlock = 8192;
  short block[kBlock];
  for (std::size_t at = 0; at < samples.size(); at += kBlock) {
    const std::size_t count = std::min(kBlock, samples.size() - at);
    for (std::size_t i = 0; i < count; ++i) {
      float x = samples[at + i];
      x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
      const float s = std::trunc(x * 32767.0f);
      block[i] = static_cast<short>(std::clamp(s, -32768.0f, 32767.0f));
    }
    if (sf_write_short(file, block, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
      std::string message = sf_strerror(file);
      sf_close(file);
      return make_error(std::move(message));
    }
  }
  if (const int code = sf_close(file); code != 0) return make_error(sf_error_number(code));
  return {};
}

std::vector<float> shift_by_offset(std::vector<float> samples, std::uint16_t channels, double offset) {
  const std::int64_t frames = seconds_to_frames(offset);
  if (frames == 0 || channels == 0) return samples;
  const auto ch = static_cast<std::uint64_t>(channels);
  const std::uint64_t magnitude =
      frames > 0 ? static_cast<std::uint64_t>(frames) : static_cast<std::uint64_t>(-frames);
  if (frames > 0) {
    std::vector<float> out(static_cast<std::size_t>(magnitude * ch), 0.0f);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
  }
  // Negative: drop that many frames from the front, or everything when the buffer is shorter.
  const std::uint64_t whole_frames = samples.size() / ch;
  const std::uint64_t drop = magnitude > whole_frames ? samples.size() : magnitude * ch;
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
  return samples;
}

}  // namespace vorlami
