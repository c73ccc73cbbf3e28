#pragma once
// Replacing a file so that readers see either the old or the new content, never a torn one.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace vorlami {

// Writes the bytes to a temporary sibling of `path` ("<name>.tmp-<pid>-<n>"), flushes it to disk, renames it
// over `path` and flushes the folder, so that the rename itself survives a power cut. On failure the old file
// is untouched and the temporary sibling is removed.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary siblings of `path` left by writers that died before their rename (a crash or a kill
// during a save); those of a live process, this one included, are kept. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& path);

// Reads a whole file.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace vorlami
