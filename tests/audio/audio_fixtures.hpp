#pragma once
// Sound fixtures for the audio tests: WAV files in a chosen encoding and deterministic test signals.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vorlami::test {

// Writes interleaved samples as a WAV file. `subtype` is a libsndfile subtype (SF_FORMAT_FLOAT,
// SF_FORMAT_PCM_16...); integer files are written from `ints` (full 32-bit scale) when given, else from the
// floats.
void write_wav(const std::filesystem::path& path, const std::vector<float>& samples, int channels,
               int subtype);
void write_wav_ints(const std::filesystem::path& path, const std::vector<int>& ints, int channels,
                    int subtype);

// Raw 16-bit samples of a 16-bit WAV file, with its rate and channel count.
struct Pcm16File {
  std::vector<short> samples;
  int rate = 0;
  int channels = 0;
  int format = 0;
};
Pcm16File read_pcm16(const std::filesystem::path& path);

// A mono sine of the given frequency and amplitude.
std::vector<float> sine(double seconds, double hz, float amplitude);

// Mono material with sharp onsets at irregular times: short bursts of white noise over a faint noise floor.
std::vector<float> noise_bursts(double seconds, std::uint32_t seed);

// The same burst repeated every `period` seconds: a steady beat.
std::vector<float> steady_beat(double seconds, double period);

// Mono to interleaved stereo, each sample in both channels.
std::vector<float> to_stereo(const std::vector<float>& mono);

}  // namespace vorlami::test
