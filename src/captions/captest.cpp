#include "captions/captest.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/project_folder.hpp"
#include "util/worker_set.hpp"

namespace vorlami {
namespace {

// The shortest text that reads back as the value, with ".0" on a whole number.
std::string shortest(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

void print_line(std::FILE* out, const std::string& line) {
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace

std::string captest_line(const Caption& caption) {
  std::string words = "[";
  for (std::size_t i = 0; i < caption.words.size(); ++i) {
    if (i > 0) words += ", ";
    words += shortest(std::round(caption.words[i] * 100.0) / 100.0);
  }
  words += "]";
  return fmt::format("{:.2f}-{:.2f} {} {}", caption.start, caption.end, caption.text, words);
}

int run_captest(std::span<const std::string> args, std::FILE* out, const CaptionsSettings& settings,
                std::chrono::milliseconds poll) {
  const auto it = std::find(args.begin(), args.end(), "--captest");
  if (it == args.end() || std::next(it) == args.end()) return 0;
  const std::string& folder = *std::next(it);
  const bool precise = std::find(args.begin(), args.end(), "--rapide") == args.end();

  auto loaded = load_project_dir(folder);
  if (!loaded) {
    print_line(out, trf("projet : {}", "project: {}", loaded.error().message()));
    return 0;
  }
  const char* vocabulary = std::getenv("VORLAMI_VOCAB");

  WorkerSet workers("captest");
  const CaptionsJob job =
      start_captions_job(workers, std::move(*loaded), "fr", precise, vocabulary ? vocabulary : "", settings);
  std::optional<CaptionsOutcome> outcome;
  while (!(outcome = job.take_result())) {
    const double percent = static_cast<double>(job.progress->load()) / 1000.0 * 100.0;
    print_line(out, fmt::format("{} {:.0f}%", job.status_text(), percent));
    std::this_thread::sleep_for(poll);
  }
  if (!*outcome) {
    print_line(out, trf("erreur : {}", "error: {}", outcome->error()));
  } else {
    for (const Caption& caption : **outcome) print_line(out, captest_line(caption));
  }
  return 0;
}

}  // namespace vorlami
