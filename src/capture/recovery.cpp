#include "capture/recovery.hpp"

#include <system_error>
#include <thread>

#include "capture/assembly.hpp"
#include "capture/session_folder.hpp"
#include "i18n/language.hpp"
#include "project/folders.hpp"
#include "util/log.hpp"

namespace vorlami {

constexpr Logger kLog{"recovery"};

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> unfinished_sessions(const fs::path& projects, bool locked) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(projects, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& folder = it->path();
    std::error_code e1, e2;
    if (!fs::exists(folder / session_meta_file, e1) || fs::exists(folder / "recording.json", e2)) continue;
    if (session_folder_locked(folder) == locked) found.push_back(folder);
  }
  return found;
}

}  // namespace

std::vector<fs::path> list_unfinished_sessions(const fs::path& projects) {
  return unfinished_sessions(projects, false);
}

std::vector<fs::path> list_locked_sessions(const fs::path& projects) {
  auto found = unfinished_sessions(projects, true);
  for (const auto& folder : found) kLog.info("{} is still being written; waiting for it", folder.string());
  return found;
}

std::vector<fs::path> wait_for_unlocked_sessions(std::vector<fs::path> folders, std::stop_token stop,
                                                 std::chrono::milliseconds limit) {
  std::vector<fs::path> freed;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!folders.empty() && !stop.stop_requested()) {
    std::erase_if(folders, [&](const fs::path& folder) {
      if (session_folder_locked(folder)) return false;
      freed.push_back(folder);
      return true;
    });
    if (folders.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const auto& folder : folders) kLog.info("{} is still being recorded; left alone", folder.string());
  return freed;
}

std::vector<fs::path> list_unfinished_sessions() {
  return list_unfinished_sessions(projects_dir());
}

Result<fs::path> recover_session(const fs::path& folder) {
  auto lock = try_lock_session_folder(folder);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock)
    return make_error(
        tr("Cet enregistrement est encore en cours d'écriture.", "This recording is still being written."));
  // Listed a moment ago, but another recovery may have finished it in between.
  std::error_code ec;
  if (fs::exists(folder / "recording.json", ec)) return folder;
  return assemble_session(folder);
}

std::pair<std::size_t, std::size_t> finish_pending_sessions(const std::vector<fs::path>& folders) {
  std::size_t assembled = 0;
  for (const auto& folder : folders) {
    if (auto ok = recover_session(folder))
      ++assembled;
    else
      kLog.info("{} not recovered: {}", folder.string(), ok.error().full());
  }
  return {assembled, folders.size()};
}

}  // namespace vorlami
