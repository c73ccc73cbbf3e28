// The project's sound on the edited timeline, and the export's sound file.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "audio/audio.hpp"
#include "i18n/language.hpp"
#include "project/time_model.hpp"

namespace vorlami {
namespace {

constexpr std::int64_t kPieceFade = 576;       // 12 ms at both ends of every piece with sound
constexpr std::int64_t kFreeTrackFade = 1440;  // 30 ms at both ends of a free track and before the mix's end

struct SyncedTrack {
  std::int64_t start;  // frame of recording time of the track's first frame (may be negative)
  float gain;
  std::span<const float> samples;
};

// Frames of the whole mix: ceil(seconds x 48000); nothing for a length that is not a finite positive number.
// The edited length follows the document's clips: held to the ceiling (12 hours of output), past which the
// mix is not made rather than asking for terabytes.
std::int64_t total_frames(double seconds) {
  const double frames = std::ceil(std::min(seconds, kMaxSourceSeconds) * kSampleRate);
  if (!(frames > 0.0) || !std::isfinite(frames)) return 0;
  return static_cast<std::int64_t>(frames);
}

}  // namespace

std::vector<float> mix_project_audio(const Project& project, std::span<const float> mic,
                                     std::span<const float> system, std::span<const MixTrack> tracks) {
  const std::vector<EditSegment> segments = edit_segments(project);
  double seconds = 0.0;
  for (const auto& s : segments) seconds += segment_output_length(s);
  const std::int64_t n = total_frames(seconds);
  const std::int64_t frames = n + 1;
  std::vector<float> out(static_cast<std::size_t>(frames) * 2, 0.0f);

  const AudioSettings& audio = project.audio;
  const float g_mic = audio.mic_muted ? 0.0f : audio.mic_volume;
  const float g_sys = audio.system_muted ? 0.0f : audio.system_volume;
  const auto mic_frames = static_cast<std::int64_t>(mic.size());
  const auto sys_frames = static_cast<std::int64_t>(system.size() / 2);

  std::vector<SyncedTrack> synced;
  for (const auto& t : tracks) {
    if (t.clip.sync && !t.clip.muted)
      synced.push_back({seconds_to_frames(t.clip.offset), t.clip.volume, t.samples});
  }

  // Pieces of the edit list. Only pieces at normal speed carry sound: nothing is resampled.
  std::int64_t pos = 0;
  for (const auto& s : segments) {
    const std::int64_t J = seconds_to_frames(segment_output_length(s));
    if (std::fabs(s.rate - 1.0) <= 0.01 && J != 0) {
      // Source frames are signed: a hand-edited clip may start before the recording.
      const std::int64_t s0 = seconds_to_frames(s.start);
      for (std::int64_t i = 0; i < J && pos + i < frames; ++i) {
        float fade = 1.0f;
        if (i < kPieceFade) {
          fade = static_cast<float>(i) / static_cast<float>(kPieceFade);
        } else if (J - i < kPieceFade) {
          fade = static_cast<float>(J - i) / static_cast<float>(kPieceFade);
        }
        const std::int64_t x = s0 + i;
        const float m = x >= 0 && x < mic_frames ? g_mic * mic[static_cast<std::size_t>(x)] : 0.0f;
        float left = m;
        float right = m;
        if (x >= 0 && x < sys_frames) {
          left = m + g_sys * system[static_cast<std::size_t>(2 * x)];
          right = m + g_sys * system[static_cast<std::size_t>(2 * x + 1)];
        }
        for (const auto& t : synced) {
          const std::int64_t k = x - t.start;
          if (k >= 0 && k < static_cast<std::int64_t>(t.samples.size() / 2)) {
            left += t.samples[static_cast<std::size_t>(2 * k)] * t.gain;
            right += t.gain * t.samples[static_cast<std::size_t>(2 * k + 1)];
          }
        }
        const auto o = static_cast<std::size_t>(pos + i) * 2;
        out[o] = fade * left;
        out[o + 1] = fade * right;
      }
    }
    pos += J;
  }

  // Free tracks lie on the edited timeline and play across cuts and speed-ups.
  for (const auto& t : tracks) {
    if (t.clip.sync || t.clip.muted) continue;
    const std::int64_t H = seconds_to_frames(t.clip.offset);
    const auto F = static_cast<std::int64_t>(t.samples.size() / 2);
    const std::int64_t first = std::max<std::int64_t>(0, H);
    const std::int64_t last = std::min(n, H + F - 1);  // the last output frame the track reaches
    for (std::int64_t j = first; j <= last; ++j) {
      const std::int64_t k = j - H;
      const std::int64_t e = std::min({F - k, k, frames - j});
      const float fade =
          e < kFreeTrackFade ? static_cast<float>(e) / static_cast<float>(kFreeTrackFade) : 1.0f;
      const auto o = static_cast<std::size_t>(j) * 2;
      out[o] += fade * (t.samples[static_cast<std::size_t>(2 * k)] * t.clip.volume);
      out[o + 1] += fade * (t.samples[static_cast<std::size_t>(2 * k + 1)] * t.clip.volume);
    }
  }

  for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
  return out;
}

Result<std::filesystem::path> write_export_audio(const std::filesystem::path& folder,
                                                 std::span<const float> mix) {
  auto path = folder / "export_audio.wav";
  auto written = write_wav_pcm16_stereo(path, mix);
  if (!written) {
    // The writer's own text tells the cause; the outer message says what failed, in the interface language.
    Error error = std::move(written.error());
    std::string outer =
        trf("Écriture du son impossible : {}", "Couldn't write the sound: {}", error.message());
    return std::unexpected(std::move(error).context(std::move(outer)));
  }
  return path;
}

}  // namespace vorlami
