// Times voice enhancement and track alignment on 10 minutes of audio and prints how many times faster than
// real time they run.

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "audio/dsp.hpp"

namespace {

// Speech-like material: bursts of noise at irregular times over a faint floor.
std::vector<float> material(double seconds) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::uniform_int_distribution<int> gap(2400, 24000);
  std::uniform_int_distribution<int> length(2400, 19200);
  std::vector<float> out(static_cast<std::size_t>(seconds * 48000));
  for (float& s : out) s = 0.003f * noise(rng);
  for (std::size_t at = 0; at < out.size();) {
    const auto len = static_cast<std::size_t>(length(rng));
    const float a = 0.05f + 0.2f * (noise(rng) + 1.0f);
    for (std::size_t i = at; i < std::min(at + len, out.size()); ++i) out[i] += a * noise(rng);
    at += len + static_cast<std::size_t>(gap(rng));
  }
  return out;
}

template <class F>
double seconds_of(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  constexpr double kSeconds = 600.0;
  const auto voice = material(kSeconds);
  fmt::print("audio: {:.0f} s at 48000 Hz\n", kSeconds);

  std::vector<float> enhanced;
  for (auto [denoise, normalize, label] :
       {std::tuple{false, false, "high-pass only"}, std::tuple{true, false, "high-pass + denoise"},
        std::tuple{true, true, "enhance_voice (all stages)"}}) {
    const double t = seconds_of([&] { enhanced = vorlami::enhance_voice(voice, denoise, normalize); });
    fmt::print("{:<32} {:8.3f} s  {:8.1f}x real time\n", label, t, kSeconds / t);
  }

  // A track that starts 60 s into the recording and runs to its end (9 minutes of stereo).
  const std::size_t start = 60 * 48000;
  std::vector<float> track(2 * (voice.size() - start));
  for (std::size_t i = start; i < voice.size(); ++i)
    track[2 * (i - start)] = track[2 * (i - start) + 1] = voice[i];
  std::optional<vorlami::AudioAlignment> found;
  const double t = seconds_of([&] { found = vorlami::find_audio_offset(voice, track); });
  fmt::print("{:<32} {:8.3f} s  {:8.1f}x real time  (offset {:.6f} s, confidence {:.3f})\n",
             "find_audio_offset", t, kSeconds / t, found ? found->offset : -1.0,
             found ? found->confidence : 0.0f);
  return 0;
}
