// Voice enhancement (high-pass, noise suppression, loudness, limiter) and the level and peak overviews.

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <utility>

#include "audio/dsp.hpp"
#include "audio/noise_suppressor.hpp"
#include "project/time_model.hpp"

namespace vorlami {
namespace {

// Number of values ceil(duration x per_second) + 1 of an overview; none for a negative or undefined duration.
// The duration is a document's number: held to the ceiling before it becomes a count (5e301 s would not even
// convert).
std::size_t overview_count(double duration, double per_second) {
  const double v = std::ceil(std::min(duration, kMaxSourceSeconds) * per_second) + 1.0;
  if (!(v >= 1.0)) return 0;
  return static_cast<std::size_t>(v);
}

}  // namespace

void high_pass_80hz(std::span<float> x) {
  // Second-order Butterworth at 80 Hz for 48000 Hz, transposed direct form II.
  constexpr float b0 = 0.9926215f, b1 = -1.985243f, b2 = 0.9926215f;
  constexpr float a1 = -1.9851885f, a2 = 0.9852973f;
  float z1 = 0.0f, z2 = 0.0f;
  for (float& s : x) {
    const float in = s;
    const float y = b0 * in + z1;
    z1 = b1 * in - a1 * y + z2;
    z2 = b2 * in - a2 * y;
    s = y;
  }
}

void suppress_noise(std::vector<float>& x, std::stop_token stop) {
  if (x.empty()) return;
  auto suppressor = make_noise_suppressor();
  if (!suppressor) return;
  constexpr float kScale = 32767.0f;
  const std::size_t n = x.size();
  std::array<float, kNoiseFrame> frame{};
  for (std::size_t at = 0; at < n; at += kNoiseFrame) {
    // Each frame is about 10 ms of sound and far less of work, so a cancel is heard at once.
    if (stop.stop_requested()) return;
    const std::size_t count = std::min(kNoiseFrame, n - at);
    for (std::size_t i = 0; i < kNoiseFrame; ++i) frame[i] = i < count ? x[at + i] * kScale : 0.0f;
    suppressor->process(std::span<float, kNoiseFrame>(frame));
    // The first frame's output is dropped for silence: the suppressor has not learned the noise yet.
    for (std::size_t i = 0; i < count; ++i) x[at + i] = at == 0 ? 0.0f : frame[i] / kScale;
    count_audio_work(count);
  }
}

std::optional<double> integrated_loudness(std::span<const float> x, std::stop_token stop) {
  ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(kSampleRate), EBUR128_MODE_I);
  if (st == nullptr) return std::nullopt;
  std::optional<double> result;
  // Fed in blocks: the meter takes a frame count of its own width.
  constexpr std::size_t kBlock = 1 << 20;
  bool ok = true;
  for (std::size_t at = 0; at < x.size() && ok; at += kBlock) {
    if (stop.stop_requested()) ok = false;
    if (!ok) break;
    const std::size_t count = std::min(kBlock, x.size() - at);
    ok = ebur128_add_frames_float(st, x.data() + at, count) == EBUR128_SUCCESS;
  }
  double loudness = 0.0;
  if (ok && ebur128_loudness_global(st, &loudness) == EBUR128_SUCCESS) result = loudness;
  ebur128_destroy(&st);
  return result;
}

std::optional<double> normalize_loudness(std::span<float> x, std::stop_token stop) {
  const auto loudness = integrated_loudness(x, stop);
  if (!loudness || !std::isfinite(*loudness) || *loudness < -70.0) return std::nullopt;
  const double db = std::clamp(-16.0 - *loudness, -15.0, 24.0);
  const auto gain = static_cast<float>(std::pow(10.0, db / 20.0));
  for (float& s : x) s *= gain;
  return db;
}

void limit_peaks(std::span<float> x, std::stop_token stop) {
  constexpr std::size_t kLookAhead = 48;  // 1 ms, the sample itself included
  constexpr float kCeiling = 0.89f;
  constexpr float kRelease = 0.99982643f;
  const std::size_t n = x.size();
  // Sliding maximum of |x| over [i, i + 48): a deque of (index, magnitude) with decreasing magnitudes.
  // Magnitudes are kept in the deque because x[i] is changed once its own gain is known.
  std::deque<std::pair<std::size_t, float>> window;
  std::size_t next = 0;
  float g = 1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kSampleRate == 0 && stop.stop_requested()) return;
    const std::size_t end = std::min(i + kLookAhead, n);
    for (; next < end; ++next) {
      const float m = std::fabs(x[next]);
      while (!window.empty() && window.back().second <= m) window.pop_back();
      window.emplace_back(next, m);
    }
    while (window.front().first < i) window.pop_front();
    const float peak = window.front().second;
    const float wanted = peak > kCeiling ? kCeiling / peak : 1.0f;
    if (wanted < g) {
      g = wanted;
    } else {
      g = wanted + (g - wanted) * kRelease;
    }
    x[i] *= g;
  }
}

std::vector<float> enhance_voice(std::span<const float> mono, bool denoise, bool normalize,
                                 std::stop_token stop) {
  std::vector<float> out(mono.begin(), mono.end());
  high_pass_80hz(out);
  if (denoise && !stop.stop_requested()) suppress_noise(out, stop);
  if (normalize && !stop.stop_requested() && normalize_loudness(out, stop)) limit_peaks(out, stop);
  return out;
}

std::vector<float> rms_envelope(std::span<const float> mono, double start, double duration) {
  constexpr std::size_t kWindow = 960;
  std::vector<float> levels(overview_count(duration, 50.0), 0.0f);
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const double s = static_cast<double>(k) / 50.0 - start;
    if (!(s >= 0.0)) continue;
    const double first = std::trunc(s * kSampleRate);
    if (first >= static_cast<double>(mono.size())) break;  // this level and all later ones stay 0
    const auto from = static_cast<std::size_t>(first);
    const std::size_t to = std::min(from + kWindow, mono.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(mono[i]) * mono[i];
    levels[k] = static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
  }
  return levels;
}

std::vector<float> waveform_peaks(std::span<const float> mono, std::span<const float> stereo,
                                  std::uint32_t per_second, double duration) {
  const std::uint32_t p = std::clamp<std::uint32_t>(per_second, 1, kSampleRate);
  const std::size_t b = kSampleRate / p;
  std::vector<float> peaks(overview_count(duration, p), 0.0f);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const std::size_t m0 = i * b;
    const std::size_t s0 = 2 * i * b;
    if (m0 >= mono.size() && s0 >= stereo.size()) break;  // past the end of both takes
    float m = 0.0f;
    for (std::size_t j = m0; j < std::min(m0 + b, mono.size()); ++j) m = std::max(m, std::fabs(mono[j]));
    float s = 0.0f;
    for (std::size_t j = s0; j < std::min(s0 + 2 * b, stereo.size()); ++j)
      s = std::max(s, std::fabs(stereo[j]));
    peaks[i] = std::max(m, 0.8f * s);
  }
  return peaks;
}

std::vector<float> track_peaks(std::span<const float> stereo) {
  constexpr std::size_t kBlock = 1920;
  std::vector<float> peaks;
  peaks.reserve((stereo.size() + kBlock - 1) / kBlock);
  for (std::size_t at = 0; at < stereo.size(); at += kBlock) {
    float m = 0.0f;
    for (std::size_t j = at; j < std::min(at + kBlock, stereo.size()); ++j)
      m = std::max(m, std::fabs(stereo[j]));
    peaks.push_back(m);
  }
  return peaks;
}

}  // namespace vorlami
