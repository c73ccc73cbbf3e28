#pragma once
// Two one-shot conversions. The preview proxy is a small, fast-decoding copy of a project's screen video that
// the editor's preview decodes instead of a large capture; the audio extraction turns any audio or video file
// that the user adds to a project into a WAV that the audio code reads (48 kHz, stereo, 32-bit float).
// Both block the calling thread for the whole conversion, unless a stop is requested through their stop
// token: ffmpeg is then killed at once, the partial output removed, and the error is "Annulé." / "Canceled.".

#include <cstdint>
#include <filesystem>
#include <stop_token>

#include "media/ffmpeg.hpp"
#include "util/channel.hpp"
#include "util/error.hpp"

namespace vorlami {

// The file ffmpeg writes while the proxy is made: the target with its extension replaced by "tmp.mp4".
std::filesystem::path preview_proxy_temp_path(const std::filesystem::path& target);

// Makes the proxy (H.264, no sound, 30 fps, a key frame at least every 15 frames) at width x height, then
// renames it over the target, so the target is either absent or complete. Its ffmpeg is background work
// (ChildPriority) on few threads. Errors: the system's (ffmpeg not
// startable, failed rename) or "Couldn't create the preview." (the temporary file is then removed). A stop
// leaves the target as it was.
Result<void> make_preview_proxy(const std::filesystem::path& source, const std::filesystem::path& target,
                                std::uint32_t width, std::uint32_t height, std::stop_token stop = {});

// Thread body: sends true when the proxy was made, false otherwise (also when stopped).
void preview_proxy_thread(std::filesystem::path source, std::filesystem::path target, std::uint32_t width,
                          std::uint32_t height, Sender<bool> done, std::stop_token stop = {});

// The proxy's size for a capture of that size: at most 1920 x 1200, never enlarged, even sides.
VideoSize preview_proxy_size(std::uint32_t capture_width, std::uint32_t capture_height);

// Errors: "The video module (ffmpeg) is missing. Reinstall Vorlami." over the system's error, or
// "Unreadable audio file: {ffmpeg's last error line}". A stop removes what was written of the target.
Result<void> extract_audio_wav(const std::filesystem::path& source, const std::filesystem::path& target,
                               std::stop_token stop = {});

}  // namespace vorlami
