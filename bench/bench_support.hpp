#pragma once
// Pieces every benchmark of the program measures with.

#include <chrono>

namespace vorlami::bench {

// Mean microseconds of one call of f over `runs` calls.
template <class F>
double micros_per_run(int runs, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / runs;
}

}  // namespace vorlami::bench
