#include "audio_fixtures.hpp"

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace vorlami::test {
namespace {

SNDFILE* open_for_writing(const std::filesystem::path& path, int channels, int subtype) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) throw std::runtime_error(std::string("cannot write WAV: ") + sf_strerror(nullptr));
  return f;
}

}  // namespace

void write_wav(const std::filesystem::path& path, const std::vector<float>& samples, int channels,
               int subtype) {
  SNDFILE* f = open_for_writing(path, channels, subtype);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

void write_wav_ints(const std::filesystem::path& path, const std::vector<int>& ints, int channels,
                    int subtype) {
  SNDFILE* f = open_for_writing(path, channels, subtype);
  sf_write_int(f, ints.data(), static_cast<sf_count_t>(ints.size()));
  sf_close(f);
}

Pcm16File read_pcm16(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) throw std::runtime_error("cannot read WAV");
  Pcm16File out;
  out.rate = info.samplerate;
  out.channels = info.channels;
  out.format = info.format;
  out.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(f, out.samples.data(), static_cast<sf_count_t>(out.samples.size()));
  sf_close(f);
  return out;
}

std::vector<float> sine(double seconds, double hz, float amplitude) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = amplitude *
             static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
  }
  return out;
}

std::vector<float> noise_bursts(double seconds, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::uniform_int_distribution<int> gap(2400, 24000);   // 50 to 500 ms between bursts
  std::uniform_int_distribution<int> length(960, 3840);  // 20 to 80 ms bursts
  std::uniform_real_distribution<float> level(0.2f, 0.8f);
  std::vector<float> out(static_cast<std::size_t>(seconds * 48000));
  for (float& s : out) s = 0.005f * noise(rng);
  for (std::size_t at = static_cast<std::size_t>(gap(rng)); at < out.size();) {
    const auto len = static_cast<std::size_t>(length(rng));
    const float a = level(rng);
    for (std::size_t i = at; i < std::min(at + len, out.size()); ++i) out[i] += a * noise(rng);
    at += len + static_cast<std::size_t>(gap(rng));
  }
  return out;
}

std::vector<float> steady_beat(double seconds, double period) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> burst(1440);
  for (float& s : burst) s = 0.6f * noise(rng);
  std::vector<float> out(static_cast<std::size_t>(seconds * 48000), 0.0f);
  const auto step = static_cast<std::size_t>(period * 48000);
  for (std::size_t at = 0; at < out.size(); at += step) {
    for (std::size_t i = 0; i < burst.size() && at + i < out.size(); ++i) out[at + i] = burst[i];
  }
  return out;
}

std::vector<float> to_stereo(const std::vector<float>& mono) {
  std::vector<float> out(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
  return out;
}

}  // namespace vorlami::test
