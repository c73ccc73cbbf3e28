#pragma once
// Replacing a file so that readers see either the old or the new content, never a torn one.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace vorlami {

// Writes the bytes to a temporary sibling of `path` ("<name>.tmp-<pid>-<n>"), flushes it to disk, renames it
// over `path` and flushes the folder, so that the rename itself survives a power cut. On failure the old file
// is untouched and the temporary sibling is removed. The temporary is always a new file (never an existing
// name, never through a link), and the rename replaces a link at `path` rather than writing where it points.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary siblings of `path` left by writers that died before their rename (a crash or a kill
// during a save); those of a live process, this one included, are kept. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& path);

// Caps of read_file, far above anything the program writes, so that a hostile file costs a bounded read.
// Documents (settings, "project.json", "recording.json", session files, markers): a real one is a few
// hundred kilobytes at most.
inline constexpr std::size_t document_max_bytes = std::size_t{64} << 20;
// Any file, event lists included: twelve hours of input sampled every 7 ms stay below 400 MiB.
inline constexpr std::size_t file_max_bytes = std::size_t{1} << 30;

// Reads a whole regular file of at most `max_bytes`. The file is opened without blocking and checked after
// opening, so a FIFO, a device (a link to /dev/zero), a socket or a folder is refused at once instead of
// hanging or reading for ever, and so is a file past the cap, without reading more than the cap. Every
// refusal is an error in the interface language that names the file.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = file_max_bytes);

// Whether a reader may open `path`: nothing when it names a regular file (through links) or nothing at all
// (the reader then reports it missing); the error of read_file, naming the file, when it names a FIFO, a
// device, a socket or a folder, which a reader or a child reading it would wait on or read for ever. Only
// looks at the file, never opens it.
Result<void> refuse_special_file(const std::filesystem::path& path);

}  // namespace vorlami
