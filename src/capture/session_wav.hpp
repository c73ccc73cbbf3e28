#pragma once
// The session's sound tracks ("mic.wav", "system.wav"): 48000 Hz stereo 32-bit float WAV files written as
// chunks arrive, with the time of the first sample, a live level, a header brought up to date about once a
// second (so a crash leaves a readable file), and, for the computer's sound, silence where nothing came so
// that the track keeps pace with the clock.

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "util/error.hpp"

namespace vorlami {

inline constexpr std::uint32_t session_sample_rate = 48000;
// `first_100ns` before any sample has come.
inline constexpr std::int64_t no_first_sample = std::numeric_limits<std::int64_t>::min();

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

struct SessionWavWriter {
  std::optional<std::int64_t> first;             // process clock of the track's first sample
  std::unique_ptr<SNDFILE, SndfileCloser> file;  // none in the meter-only mode
  std::chrono::steady_clock::time_point last_flush;
  std::uint64_t written = 0;  // stereo frames, silence included
  float peak = 0.0f;
  bool fill_gaps = false;
};

// Creates (or truncates) the file; without a path nothing is written. Error: libsndfile's text.
Result<SessionWavWriter> open_wav_writer(const std::optional<std::filesystem::path>& path, bool fill_gaps);

// Appends interleaved stereo samples that arrived at `t` (100 ns ticks of the process clock). Write errors
// are ignored.
void append_wav_samples(SessionWavWriter& w, std::span<const float> samples, std::int64_t t,
                        std::atomic<float>& level, std::atomic<std::int64_t>& first_100ns);

// Writes the final sizes into the header and closes the file. Error: libsndfile's text.
Result<void> finalise_wav_writer(SessionWavWriter& w);

// The thread body of a system-sound recorder: the computer's sound (only the process `pid`'s streams when it
// plays any) into `path` until `stop` is set.
Result<void> system_audio_capture_loop(std::optional<std::int32_t> pid,
                                       const std::optional<std::filesystem::path>& path,
                                       const std::atomic<bool>& stop, std::atomic<float>& level,
                                       std::atomic<std::int64_t>& first_100ns);

}  // namespace vorlami
