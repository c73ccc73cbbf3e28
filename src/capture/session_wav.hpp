#pragma once
// The session's sound tracks ("mic.wav", "system.wav"): 48000 Hz stereo 32-bit float WAV files written as
// chunks arrive, with the time of the first sample, a live level and a header brought up to date about once a
// second (so a crash leaves a readable file). Each track is mixed from its streams (the computer's sound from
// every stream it plays, the microphone from its one), each placed where the sound server says it was
// captured, and written once every stream has handed it over and the clock has passed it, with silence where
// nothing came, so that the track keeps pace with the clock however late its samples reach the writer.

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/pulse_follow.hpp"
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
  // The track's start record beside the file ("mic.json" for "mic.wav"), written before the first samples
  // reach the file: a take killed at any moment either has no samples or has its start.
  std::optional<std::filesystem::path> start_file;
};

// Creates (or truncates) the file; without a path nothing is written. Error: libsndfile's text.
Result<SessionWavWriter> open_wav_writer(const std::optional<std::filesystem::path>& path, bool fill_gaps);

// Appends interleaved stereo samples that arrived at `t` (100 ns ticks of the process clock). Write errors
// are ignored.
void append_wav_samples(SessionWavWriter& w, std::span<const float> samples, std::int64_t t,
                        std::atomic<float>& level, std::atomic<std::int64_t>& first_100ns);

// Sound waiting to be written: frames from `written` on, summed from every stream that played there.
struct TrackMix {
  std::vector<float> frames;  // interleaved stereo
};

// Adds samples whose first frame belongs at frame `at` of the track (0: the track's first frame). What falls
// before the frames already written is dropped, as is a stretch placed absurdly far ahead.
void mix_wav_samples(SessionWavWriter& w, TrackMix& mix, std::int64_t at, std::span<const float> samples);

// Writes the track up to frame `until` (mixed sound, silence where nothing came) and updates the level.
void flush_wav_mix(SessionWavWriter& w, TrackMix& mix, std::uint64_t until, std::atomic<float>& level,
                   std::atomic<std::int64_t>& first_100ns);

// The track frame of process-clock time `t` for a track whose first frame is at `first` (rounded down).
std::int64_t track_frame_at(std::int64_t first, std::int64_t t);

// Writes the final sizes into the header and closes the file. Error: libsndfile's text.
Result<void> finalise_wav_writer(SessionWavWriter& w);

// For tests: runs on the recorder thread each time it has waited for sound, before it reads the queue (a test
// stalls the reader there).
struct SystemSoundHooks {
  std::function<void()> before_read;
};

// The thread body shared by both recorders: follows `request` into `path` until `stop` is set. The track
// starts when the recorder does; its samples sit where they were captured, silence where none came (nothing
// played, the server dropped them, or it was away). `convert`, when given, turns each chunk into 48000 Hz
// stereo on the sound server's thread; `start_error`, when given, words the error of a follower that cannot
// start. Without a path it only meters: the level follows each chunk as it comes.
Result<void> follow_track_loop(const pulse::FollowRequest& request,
                               std::function<void(pulse::MonitorChunk&)> convert,
                               const std::function<std::string(const std::string&)>& start_error,
                               const std::optional<std::filesystem::path>& path,
                               const std::atomic<bool>& stop, std::atomic<float>& level,
                               std::atomic<std::int64_t>& first_100ns, const SystemSoundHooks& hooks = {});

// The thread body of a system-sound recorder: the computer's sound (with a process, only that process's
// streams, and silence while it plays none) into `path` until `stop` is set. The track starts when the
// recorder does; its samples sit where they were captured.
Result<void> system_audio_capture_loop(std::optional<std::int32_t> pid,
                                       const std::optional<std::filesystem::path>& path,
                                       const std::atomic<bool>& stop, std::atomic<float>& level,
                                       std::atomic<std::int64_t>& first_100ns,
                                       const SystemSoundHooks& hooks = {});

}  // namespace vorlami
