#pragma once
// The length of an MP4 or QuickTime file, and the colours of its H.264 video, read from its own header
// without starting ffmpeg: a new ffmpeg process costs a few hundred milliseconds on a busy machine, and
// opening a project measures its videos and starts decoding them before it can draw them.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vorlami {

// The movie header's duration, rounded to hundredths of a second as "ffmpeg -i" prints it, so that either way
// of measuring gives the same figure. None whenever the header cannot tell alone: not a file of the MP4
// family (no leading "ftyp" box), no movie header, an unknown or zero duration, a fragmented file (its
// fragments carry the time), a damaged box. Callers then ask ffmpeg. Never blocks on a special file.
std::optional<double> mp4_header_duration(const std::filesystem::path& path);

// The colours of an H.264 video whose pictures are 8-bit 4:2:0 (those ffmpeg decodes as yuv420p, or yuvj420p
// in the full range), as the decoder takes them: the sequence parameter set's, else the sample entry's
// colour box ("nclx"), else unspecified.
struct AvcColours {
  std::uint8_t matrix = 2;  // the matrix coefficients' code (ITU-T H.273): 1 BT.709, 2 unspecified, ...
  bool full_range = false;
};

// The colours of the file's one video track when it is such an H.264 video ("avc1"). None whenever the header
// cannot tell alone: not a file of the MP4 family, not exactly one video track or one sample description,
// another codec, chroma or depth, a parameter set or colour box that cannot be read or that disagree, a
// damaged box. Callers then ask ffmpeg. Never blocks on a special file.
std::optional<AvcColours> mp4_header_avc_colours(const std::filesystem::path& path);

}  // namespace vorlami
