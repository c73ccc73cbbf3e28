#include "updater/updatetest.hpp"

#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "updater/update_check.hpp"
#include "updater/update_state.hpp"
#include "util/worker_set.hpp"

namespace vorlami {
namespace {

// The line for a state that ends the test; none while it goes on.
std::optional<std::string> outcome_line(const UpdateState& state) {
  if (std::holds_alternative<UpdateUnreachable>(state)) return "INJOIGNABLE";
  if (std::holds_alternative<UpdateUpToDate>(state)) return "AJOUR";
  if (const auto* ready = std::get_if<UpdateReady>(&state))
    return fmt::format("PRET {} {}", ready->info.version, ready->installer.string());
  if (const auto* failed = std::get_if<UpdateFailed>(&state)) return fmt::format("ECHEC {}", failed->message);
  return std::nullopt;
}

}  // namespace

int run_updatetest(std::FILE* out, UpdateTestPolling polling) {
  // The download runs in this set; leaving stops and joins it.
  WorkerSet workers("updatetest");
  check_for_updates(workers, true);
  for (int i = 0; i < polling.polls; ++i) {
    if (auto line = outcome_line(updater_state_snapshot())) {
      fmt::print(out, "{}\n", *line);
      std::fflush(out);
      return 0;
    }
    std::this_thread::sleep_for(polling.interval);
  }
  return 1;
}

}  // namespace vorlami
