#pragma once
// The "--updatetest" mode: one check with automatic download, then the outcome as one line on `out`:
// "INJOIGNABLE", "AJOUR", "PRET {version} {installer}" or "ECHEC {message}".

#include <chrono>
#include <cstdio>

namespace vorlami {

struct UpdateTestPolling {
  int polls = 240;
  std::chrono::milliseconds interval{250};
};

// Returns the process's exit status: 0 once a line was printed, 1 when no outcome came within the polls
// (nothing is printed then).
int run_updatetest(std::FILE* out, UpdateTestPolling polling = {});

}  // namespace vorlami
