// Remaining time of a running export, calm enough to show.

#include <algorithm>
#include <cmath>

#include "export/export.hpp"

namespace vorlami {
namespace {

constexpr float min_fraction = 0.02f;  // compared at the counter's own width: 20 of 1000 is 2 %
constexpr double min_elapsed = 1.5;
constexpr double first_elapsed_floor = 0.1;
constexpr double rate_floor = 0.000001;
constexpr double sample_gap = 0.5;
constexpr double smoothing_new = 0.2;
constexpr double smoothing_old = 0.8;
constexpr double jump_share = 0.15;
constexpr double jump_floor = 3.0;

double seconds(SteadyInstant from, SteadyInstant to) {
  return std::chrono::duration<double>(to - from).count();
}

double estimate(double p, double rate) {
  return std::ceil((1.0 - p) / std::max(rate, rate_floor));
}

}  // namespace

std::optional<std::chrono::seconds> update_export_eta_at(float fraction, SteadyInstant started,
                                                         ExportEta& eta, SteadyInstant now) {
  const double p = fraction;
  if (fraction < min_fraction || seconds(started, now) < min_elapsed) return std::nullopt;

  if (!eta.shown_at) {
    eta.rate = p / std::max(seconds(started, now), first_elapsed_floor);
    eta.shown_secs = estimate(p, eta.rate);
    eta.shown_at = now;
    eta.last_sample_at = now;
    eta.last_progress = fraction;
  } else {
    const double dt = seconds(eta.last_sample_at, now);
    if (dt >= sample_gap && p > static_cast<double>(eta.last_progress)) {
      eta.rate = smoothing_new * (p - eta.last_progress) / dt + smoothing_old * eta.rate;
      eta.last_progress = fraction;
      eta.last_sample_at = now;
    }
    if (seconds(*eta.shown_at, now) >= 1.0) {
      const double target = estimate(p, eta.rate);
      const double counted = std::max(eta.shown_secs - 1.0, 0.0);
      const double tolerance = std::max(counted * jump_share, jump_floor);
      eta.shown_secs = std::abs(target - counted) > tolerance ? target : counted;
      eta.shown_at = now;
    }
  }
  return std::chrono::seconds(static_cast<std::int64_t>(std::max(eta.shown_secs, 0.0)));
}

std::optional<std::chrono::seconds> update_export_eta(const std::atomic<std::uint32_t>& progress,
                                                      SteadyInstant started, LockedExportEta& eta) {
  const float p = static_cast<float>(progress.load(std::memory_order_relaxed)) / 1000.0f;
  const SteadyInstant now = std::chrono::steady_clock::now();
  std::lock_guard lock(eta.mutex);
  return update_export_eta_at(p, started, eta.value, now);
}

}  // namespace vorlami
