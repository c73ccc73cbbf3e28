#pragma once
// The "--captest" command-line mode: French captions of one project folder, without a window. It prints the
// job's status and progress every two seconds while it runs, then the captions (or the error), one line each.

#include <chrono>
#include <cstdio>
#include <span>
#include <string>

#include "captions/captions_job.hpp"
#include "project/model.hpp"

namespace vorlami {

// Runs the mode on the process arguments (the program's own path included): the folder is the argument right
// after the first "--captest" (none: nothing happens), the precise model unless "--rapide" stands anywhere,
// the vocabulary from VORLAMI_VOCAB. Writes its lines to `out` and returns the exit status, always 0.
int run_captest(std::span<const std::string> args, std::FILE* out, const CaptionsSettings& settings = {},
                std::chrono::milliseconds poll = std::chrono::seconds(2));

// One caption as the mode prints it: "1.00-2.50 text [1.0, 1.52]" (times with two decimals, word times
// rounded to hundredths in their shortest form, a whole number with ".0").
std::string captest_line(const Caption& caption);

}  // namespace vorlami
