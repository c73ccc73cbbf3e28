#pragma once
// Recovery of interrupted recordings: a session folder left behind by a crash or a forced quit
// ("session.json" without "recording.json") is assembled at the next start. A folder whose lock is held (a
// recording in another process, or the screen encoder of a crashed one still finishing its file) is left
// alone.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace vorlami {

// The session folders of projects_dir() waiting for assembly, in listing order (busy ones left out).
std::vector<std::filesystem::path> list_unfinished_sessions();
std::vector<std::filesystem::path> list_unfinished_sessions(const std::filesystem::path& projects);

// The session folders of `projects` waiting for assembly whose lock is held: being recorded, or finished by
// the screen encoder of a recorder that died (it writes the pictures it still holds, then ends).
std::vector<std::filesystem::path> list_locked_sessions(const std::filesystem::path& projects);

// Of `folders`, those whose lock was let go within `limit`, in the order they were let go; waits at most
// until `limit` passes, every folder is free, or `stop` is requested.
std::vector<std::filesystem::path> wait_for_unlocked_sessions(std::vector<std::filesystem::path> folders,
                                                              std::stop_token stop,
                                                              std::chrono::milliseconds limit);

// Assembles one interrupted session while holding its lock. A folder locked by someone else is not touched:
// "Cet enregistrement est encore en cours d'écriture." / "This recording is still being written.".
Result<std::filesystem::path> recover_session(const std::filesystem::path& folder);

// The recovery thread's body: recover_session on each folder in order. Returns (assembled, total); errors are
// only counted.
std::pair<std::size_t, std::size_t> finish_pending_sessions(
    const std::vector<std::filesystem::path>& folders);

}  // namespace vorlami
