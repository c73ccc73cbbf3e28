#pragma once
// Downloading an installer archive into the updates folder, with progress in the updater's state. The file
// takes its final name only after its SHA-256 matched the announced one and the release signature over
// that SHA-256 verified; until then it is a ".part" file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "updater/update_state.hpp"
#include "util/error.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

// Bounds of one download, so that neither a stalled nor an endless server can keep the updater Downloading
// for ever (which would also refuse every later check) or fill the disk. A connection that delivers less than
// `bytes_per_second` for `window`, or a download still running after `deadline`, ends as interrupted. The
// body may hold at most the release's announced size, or `unknown_size_cap` bytes when none was announced.
struct DownloadLimits {
  long bytes_per_second = 1000;
  std::chrono::seconds window{60};
  std::chrono::milliseconds deadline = std::chrono::hours(2);
  std::uint64_t unknown_size_cap = std::uint64_t{1} << 30;
};
DownloadLimits download_limits();
// Tests shorten them.
void set_download_limits(DownloadLimits limits);

// Starts a worker: the app's worker set in the program. Fails when no thread could be started.
using WorkerStarter = std::function<Result<void>(std::function<void(std::stop_token)>)>;

// Starts one download unless one runs (the state becomes Downloading at once) and returns at once; the
// worker ends in Ready or Failed. When the worker cannot start, the state becomes Failed.
void start_update_download(WorkerSet& workers, const UpdateInfo& info);
void start_update_download(const WorkerStarter& start, const UpdateInfo& info);

// The download itself, on the download thread: the installer path, or the message in the interface
// language. A stop request ends it as interrupted. A declared length above the release's size is refused
// before any of the body is written. Whatever the failure, the part file is removed.
Result<std::filesystem::path> download_update(const UpdateInfo& info, std::stop_token stop = {});

}  // namespace vorlami
