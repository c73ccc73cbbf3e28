#pragma once
// The length of an MP4 or QuickTime file read from its own header, without starting ffmpeg: a new ffmpeg
// process costs a few hundred milliseconds on a busy machine, and opening a project measures its videos
// before it can draw them.

#include <filesystem>
#include <optional>

namespace vorlami {

// The movie header's duration, rounded to hundredths of a second as "ffmpeg -i" prints it, so that either way
// of measuring gives the same figure. None whenever the header cannot tell alone: not a file of the MP4
// family (no leading "ftyp" box), no movie header, an unknown or zero duration, a fragmented file (its
// fragments carry the time), a damaged box. Callers then ask ffmpeg. Never blocks on a special file.
std::optional<double> mp4_header_duration(const std::filesystem::path& path);

}  // namespace vorlami
