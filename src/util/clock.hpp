#pragma once
// One time origin for every timestamp of a recording session, so that screen, sound, camera and input events
// line up afterwards. Readings are 100 ns ticks since the origin; Unix times come from the system clock.

#include <chrono>
#include <cstdint>

namespace vorlami {

// The monotonic instant of the first call in this process (thread-safe one-time initialisation).
std::chrono::steady_clock::time_point app_start_instant();

// Ticks of 100 ns elapsed since app_start_instant().
std::int64_t process_clock_100ns();

// Seconds from reading a to reading b.
inline double seconds_between_100ns(std::int64_t a, std::int64_t b) {
  return static_cast<double>(b - a) / 1e7;
}

// Whole Unix seconds; 0 when the system clock reads before 1970.
std::uint64_t unix_seconds();

// Unix seconds with fraction; 0.0 when the system clock reads before 1970.
double unix_seconds_f64();

}  // namespace vorlami
