#pragma once
// Downloading an installer archive into the updates folder, with progress in the updater's state. The file
// takes its final name only after its SHA-256 matched the announced one and the release signature over
// that SHA-256 verified; until then it is a ".part" file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "updater/update_state.hpp"
#include "util/error.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

// A connection that delivers less than `bytes_per_second` for `window` ends the download as interrupted, so
// a stalled server cannot keep the updater Downloading forever (which would also refuse every later check).
struct DownloadStallLimit {
  long bytes_per_second = 1000;
  std::chrono::seconds window{60};
};
DownloadStallLimit download_stall_limit();
// Tests shorten the window.
void set_download_stall_limit(DownloadStallLimit limit);

// Starts a worker: the app's worker set in the program. Fails when no thread could be started.
using WorkerStarter = std::function<Result<void>(std::function<void(std::stop_token)>)>;

// Starts one download unless one runs (the state becomes Downloading at once) and returns at once; the
// worker ends in Ready or Failed. When the worker cannot start, the state becomes Failed.
void start_update_download(WorkerSet& workers, const UpdateInfo& info);
void start_update_download(const WorkerStarter& start, const UpdateInfo& info);

// The download itself, on the download thread: the installer path, or the message in the interface
// language. A stop request ends it as interrupted.
Result<std::filesystem::path> download_update(const UpdateInfo& info, std::stop_token stop = {});

}  // namespace vorlami
