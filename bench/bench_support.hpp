#pragma once
// Pieces every benchmark of the program measures with.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace vorlami::bench {

// Mean microseconds of one call of f over `runs` calls.
template <class F>
double micros_per_run(int runs, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / runs;
}

// Reads one line from a pipe, waiting at most 10 s for each byte.
inline std::optional<std::string> read_line(int fd) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
    char ch = 0;
    if (::read(fd, &ch, 1) != 1) return std::nullopt;
    if (ch == '\n') return line;
    line += ch;
  }
}

}  // namespace vorlami::bench
