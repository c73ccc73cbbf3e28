#pragma once
// Sample-level sound processing, independent of the project model: WAV files, voice enhancement, the level
// envelope and waveform peaks, and the cross-correlation that aligns an added track with the recording.
// All audio is 32-bit float at 48000 Hz; mono buffers hold one sample per frame, stereo buffers are
// interleaved left, right. Index 0 of a buffer placed on recording time is recording time 0.
// (audio.hpp adds the project-level operations and includes this header.)

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace vorlami {

inline constexpr int kSampleRate = 48000;

// Seconds to a signed frame count: round to nearest, halves away from zero. Not-a-number gives 0 and values
// beyond the range of any real buffer are held at +-2^62, so a hand-edited time can never overflow an index.
std::int64_t seconds_to_frames(double seconds);

// Frames of sound that the steps a stop can end (reading a WAV file, the noise suppressor) have gone
// through in this process; it only grows. Those steps look at their stop token after every block they count
// here, so tests read it to see how much work follows a stop request.
std::uint64_t audio_work_frames();
void count_audio_work(std::uint64_t frames);

// ---- WAV files ----

struct WavSamples {
  std::vector<float> samples;  // interleaved
  std::uint16_t channels = 0;
};

// Reads a WAV file: 32-bit float samples as they are (64-bit float files give no samples), integer samples
// divided by 2^(bits - 1). Nothing when the file cannot be opened or is not a WAV file the reader handles,
// and nothing once a stop is requested (checked between blocks of about 64 Ki samples).
std::optional<WavSamples> load_wav_file(const std::filesystem::path& path, std::stop_token stop = {});

struct WavInfo {
  std::uint64_t frames = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
};

// Opens a WAV file only to read its header; the error is the WAV reader's own text. `frames` is no more
// than the file holds data for.
Result<WavInfo> read_wav_info(const std::filesystem::path& path);

// Writes interleaved stereo as 48000 Hz 16-bit PCM WAV. Each sample is clamp(x, -1, 1) x 32767 truncated
// toward zero (so 1.0 gives 32767 and 0.5 gives 16383). An existing file is replaced. The first failure is
// returned.
Result<void> write_wav_pcm16_stereo(const std::filesystem::path& path, std::span<const float> samples);

// Places a buffer on recording time: a positive offset prepends round(offset x 48000) frames of silence,
// a negative one drops that many frames from the front (everything when the buffer is shorter).
std::vector<float> shift_by_offset(std::vector<float> samples, std::uint16_t channels, double offset);

// ---- voice enhancement ----

// 80 Hz high-pass always; then the noise suppressor when `denoise`, and loudness normalisation toward
// -16 LUFS followed by the 0.89 peak limiter when `normalize`. Same length as the input. A stop request
// ends the work early (minutes of voice take seconds) and leaves the buffer half done: the caller drops it.
std::vector<float> enhance_voice(std::span<const float> mono, bool denoise, bool normalize,
                                 std::stop_token stop = {});

// The stages of enhance_voice, each in place (exposed for tests and benchmarks).
void high_pass_80hz(std::span<float> mono);
void suppress_noise(std::vector<float>& mono, std::stop_token stop = {});
// Returns the gain in dB that was applied, or nothing when the loudness could not be measured or the buffer
// is quieter than -70 LUFS (then the buffer is unchanged and the limiter does not run).
// A stop request ends the measure early with nothing.
std::optional<double> normalize_loudness(std::span<float> mono, std::stop_token stop = {});
void limit_peaks(std::span<float> mono, std::stop_token stop = {});

// Integrated loudness (EBU R128, one channel, 48000 Hz) in LUFS; nothing when the meter fails or a stop is
// requested.
std::optional<double> integrated_loudness(std::span<const float> mono, std::stop_token stop = {});

// ---- overviews ----

// ceil(duration x 50) + 1 levels; level k is the RMS of the 960 samples from recording time k / 50 - start.
// The duration comes from a document: the count is held to kMaxSourceSeconds (project/model.hpp) before it
// becomes an integer, as for waveform_peaks.
std::vector<float> rms_envelope(std::span<const float> mono, double start, double duration);

// ceil(duration x per_second) + 1 peaks (per_second held within 1..48000): per bucket, the larger of the mono
// buffer's largest magnitude and 0.8 x the stereo buffer's largest magnitude. An absent take is an empty
// span.
std::vector<float> waveform_peaks(std::span<const float> mono, std::span<const float> stereo,
                                  std::uint32_t per_second, double duration);

// Peaks of an added track: the largest magnitude of each block of 1920 interleaved samples (20 ms of stereo);
// the last block may be shorter.
std::vector<float> track_peaks(std::span<const float> stereo);

// ---- alignment ----

struct AudioAlignment {
  double offset = 0.0;      // recording time, in seconds, at which the track's first sample belongs
  float confidence = 0.0f;  // 0..1: how far the best match stands above the next one
};

// Rises in loudness per 1 ms block (48 samples), standardised to mean 0 and deviation 1.
std::vector<float> block_energy_envelope(std::span<const float> mono);

// Where the stereo track belongs on the reference's time (the reference is mono on recording time).
// Nothing when either is shorter than one second, or when a stop is requested through `stop` (checked
// between the stages and through the sample-level search).
std::optional<AudioAlignment> find_audio_offset(std::span<const float> reference,
                                                std::span<const float> track, std::stop_token stop = {});

// Interleaved stereo to mono, (left + right) / 2 per frame (a trailing lone sample is dropped).
std::vector<float> stereo_to_mono(std::span<const float> stereo);

}  // namespace vorlami
