#include "util/clock.hpp"

namespace vorlami {

std::chrono::steady_clock::time_point app_start_instant() {
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  return origin;
}

std::int64_t process_clock_100ns() {
  auto elapsed = std::chrono::steady_clock::now() - app_start_instant();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
}

std::uint64_t unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

double unix_seconds_f64() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0.0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

}  // namespace vorlami
