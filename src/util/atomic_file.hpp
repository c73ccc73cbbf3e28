#pragma once
// Replacing a file so that readers see either the old or the new content, never a torn one.

#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace vorlami {

// Writes the bytes to a temporary sibling of `path`, flushes it to disk, then renames it over `path`.
// On failure the old file is untouched and the temporary sibling is removed.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace vorlami
