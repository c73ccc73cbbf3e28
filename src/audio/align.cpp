// Alignment of an added track with the recording: a coarse lag from the cross-correlation of 1 ms onset
// envelopes (FFT), refined to one sample over the loudest 8 s window of the track.

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <mutex>

#include "audio/dsp.hpp"

namespace vorlami {
namespace {

// FFTW's planner (plan creation and destruction) is not thread-safe, and two alignment jobs may run at
// once; executing a finished plan is safe without the lock.
std::mutex& fftw_planner_lock() {
  static std::mutex m;
  return m;
}

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
template <class T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

class Plan {
 public:
  explicit Plan(fftwf_plan p) : plan_(p) {}
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  ~Plan() {
    if (plan_ == nullptr) return;
    std::lock_guard lock(fftw_planner_lock());
    fftwf_destroy_plan(plan_);
  }
  explicit operator bool() const { return plan_ != nullptr; }
  void run() const { fftwf_execute(plan_); }

 private:
  fftwf_plan plan_;
};

// Circular cross-correlation c[i] = sum_j a[j + i] b[j] for size u (unnormalised forward and inverse FFTs).
// The inputs are real, so the half-spectrum transforms give the same values as complex ones at half the cost.
std::optional<std::vector<float>> cross_correlate(std::span<const float> a, std::span<const float> b,
                                                  std::size_t u) {
  const std::size_t half = u / 2 + 1;
  FftwBuffer<float> ra(static_cast<float*>(fftwf_malloc(sizeof(float) * u)));
  FftwBuffer<float> rb(static_cast<float*>(fftwf_malloc(sizeof(float) * u)));
  FftwBuffer<fftwf_complex> ca(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * half)));
  FftwBuffer<fftwf_complex> cb(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * half)));
  if (!ra || !rb || !ca || !cb) return std::nullopt;
  const int size = static_cast<int>(u);
  std::unique_ptr<Plan> fa, fb, inv;
  {
    // Estimate-mode planning: measuring would take long for the large sizes and would overwrite the buffers.
    std::lock_guard lock(fftw_planner_lock());
    fa = std::make_unique<Plan>(fftwf_plan_dft_r2c_1d(size, ra.get(), ca.get(), FFTW_ESTIMATE));
    fb = std::make_unique<Plan>(fftwf_plan_dft_r2c_1d(size, rb.get(), cb.get(), FFTW_ESTIMATE));
    inv = std::make_unique<Plan>(fftwf_plan_dft_c2r_1d(size, ca.get(), ra.get(), FFTW_ESTIMATE));
  }
  if (!*fa || !*fb || !*inv) return std::nullopt;
  std::fill_n(ra.get(), u, 0.0f);
  std::fill_n(rb.get(), u, 0.0f);
  std::copy(a.begin(), a.end(), ra.get());
  std::copy(b.begin(), b.end(), rb.get());
  fa->run();
  fb->run();
  for (std::size_t i = 0; i < half; ++i) {
    const std::complex<float> x(ca[i][0], ca[i][1]);
    const std::complex<float> y(cb[i][0], cb[i][1]);
    const std::complex<float> z = x * std::conj(y);
    ca[i][0] = z.real();
    ca[i][1] = z.imag();
  }
  inv->run();
  return std::vector<float>(ra.get(), ra.get() + u);
}

}  // namespace

std::vector<float> stereo_to_mono(std::span<const float> stereo) {
  std::vector<float> out(stereo.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2.0f;
  return out;
}

std::vector<float> block_energy_envelope(std::span<const float> x) {
  constexpr std::size_t kBlock = 48;
  const std::size_t count = (x.size() + kBlock - 1) / kBlock;
  std::vector<float> e(count, 0.0f);
  float previous = 0.0f;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k * kBlock;
    const std::size_t to = std::min(from + kBlock, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    const auto r = static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
    // Only rises of loudness count: onsets line up between two recordings of one scene, decays less so.
    e[k] = k == 0 ? 0.0f : std::max(r - previous, 0.0f);
    previous = r;
  }
  if (count == 0) return e;
  double mean = 0.0;
  for (float v : e) mean += v;
  mean /= static_cast<double>(count);
  double var = 0.0;
  for (float v : e) var += (v - mean) * (v - mean);
  const double sd = std::max(std::sqrt(var / static_cast<double>(count)), 1e-9);
  for (float& v : e) v = static_cast<float>((v - mean) / sd);
  return e;
}

std::optional<AudioAlignment> find_audio_offset(std::span<const float> reference,
                                                std::span<const float> track, std::stop_token stop) {
  constexpr std::size_t kMinLength = 48000;
  constexpr std::int64_t kBlock = 48;
  constexpr std::int64_t kSecondPeakDistance = 61;
  constexpr std::int64_t kFineWindow = 384000;
  constexpr std::int64_t kWindowStep = 48000;
  constexpr std::int64_t kFineReach = 144;

  const std::vector<float> t = stereo_to_mono(track);
  const auto N = static_cast<std::int64_t>(reference.size());
  const auto M = static_cast<std::int64_t>(t.size());
  if (reference.size() < kMinLength || t.size() < kMinLength) return std::nullopt;

  // Coarse alignment on the onset envelopes.
  const std::vector<float> a = block_energy_envelope(reference);
  const std::vector<float> b = block_energy_envelope(t);
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  const std::size_t u = std::bit_ceil(static_cast<std::size_t>(n + m));
  if (stop.stop_requested()) return std::nullopt;
  const auto corr = cross_correlate(a, b, u);
  if (!corr || stop.stop_requested()) return std::nullopt;
  const auto U = static_cast<std::int64_t>(u);
  // Index i holds lag i for i < n (the track starts i blocks into the reference) and lag i - u for i > u - m
  // (it starts before the reference); the indices between are no lags. Walk them in index order.
  auto for_each_lag = [&](auto&& visit) {
    for (std::int64_t i = 0; i < n; ++i) visit(i, (*corr)[static_cast<std::size_t>(i)]);
    for (std::int64_t i = U - m + 1; i < U; ++i) visit(i - U, (*corr)[static_cast<std::size_t>(i)]);
  };
  std::int64_t best_lag = 0;
  float p1 = -std::numeric_limits<float>::infinity();
  for_each_lag([&](std::int64_t lag, float v) {
    if (v > p1) {
      p1 = v;
      best_lag = lag;
    }
  });
  float p2 = -std::numeric_limits<float>::infinity();
  for_each_lag([&](std::int64_t lag, float v) {
    if (std::abs(lag - best_lag) >= kSecondPeakDistance) p2 = std::max(p2, v);
  });
  float confidence = 0.0f;
  if (p1 > 0.0f) confidence = std::clamp(1.0f - std::max(p2, 0.0f) / p1, 0.0f, 1.0f);
  const std::int64_t c = best_lag * kBlock;

  // The loudest window of the track whose aligned place lies inside the reference.
  const std::int64_t O = std::min(M, kFineWindow);
  std::int64_t Q = 0;
  double best_energy = 0.0;
  for (std::int64_t P = 0; P + O <= M; P += kWindowStep) {
    if (P + c < 0 || P + c + O >= N) continue;
    double energy = 0.0;
    for (std::int64_t j = 0; j < O; j += 16) energy += static_cast<double>(t[P + j]) * t[P + j];
    if (energy > best_energy) {
      best_energy = energy;
      Q = P;
    }
  }

  // Fine alignment to one sample, every second sample of the window, terms outside the reference left out.
  const std::int64_t terms = (O + 1) / 2;
  std::int64_t best_k = -kFineReach;
  double best_score = std::numeric_limits<double>::lowest();
  for (std::int64_t k = -kFineReach; k <= kFineReach; ++k) {
    if (stop.stop_requested()) return std::nullopt;
    const std::int64_t base = Q + c + k;  // reference index of term j is base + 2j
    const std::int64_t j0 = base >= 0 ? 0 : (-base + 1) / 2;
    const std::int64_t j1 = std::min(terms, base >= N ? 0 : (N - base + 1) / 2);
    double score = 0.0;
    for (std::int64_t j = j0; j < j1; ++j) {
      score += static_cast<double>(reference[static_cast<std::size_t>(base + 2 * j)] * t[Q + 2 * j]);
    }
    if (score > best_score) {
      best_score = score;
      best_k = k;
    }
  }
  return AudioAlignment{static_cast<double>(c + best_k) / kSampleRate, confidence};
}

}  // namespace vorlami
