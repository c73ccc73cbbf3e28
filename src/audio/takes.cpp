// The recorded takes of a project, read onto recording time.

#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>

#include "audio/audio.hpp"
#include "media/ffmpeg.hpp"
#include "media/mp4_header.hpp"
#include "project/project_folder.hpp"

namespace vorlami {
namespace {

std::optional<WavSamples> load_take(const std::filesystem::path& folder, const AudioTrack& track,
                                    std::stop_token stop) {
  const auto path = project_file(folder, track.file);
  if (!path) return std::nullopt;
  auto wav = load_wav_file(*path, std::move(stop));
  if (!wav || wav->channels == 0) return std::nullopt;
  return wav;
}

// Every frame becomes the mean of its channels; a trailing partial frame is dropped.
std::vector<float> fold_to_mono(const WavSamples& wav) {
  if (wav.channels == 1) return wav.samples;
  const std::size_t ch = wav.channels;
  std::vector<float> out(wav.samples.size() / ch);
  for (std::size_t f = 0; f < out.size(); ++f) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < ch; ++c) sum += wav.samples[f * ch + c];
    out[f] = sum / static_cast<float>(ch);
  }
  return out;
}

// Two channels as they are; one duplicated; of more, the first two of each whole frame.
std::vector<float> to_two_channels(const WavSamples& wav) {
  const std::size_t ch = wav.channels;
  if (ch == 2) return wav.samples;
  if (ch == 1) {
    std::vector<float> out(wav.samples.size() * 2);
    for (std::size_t i = 0; i < wav.samples.size(); ++i) out[2 * i] = out[2 * i + 1] = wav.samples[i];
    return out;
  }
  const std::size_t frames = wav.samples.size() / ch;
  std::vector<float> out(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    out[2 * f] = wav.samples[f * ch];
    out[2 * f + 1] = wav.samples[f * ch + 1];
  }
  return out;
}

// A missing video is never handed to ffmpeg: it would only start a process to say so. Without `probe`, only
// the file's own header is read and a video it says nothing about counts as unmeasured.
std::optional<double> video_length(const std::filesystem::path& folder, std::string_view name,
                                   bool& unmeasured, std::stop_token stop = {}, bool probe = true) {
  const auto path = project_file(folder, name);
  std::error_code ec;
  if (!path || !std::filesystem::exists(*path, ec)) return std::nullopt;
  auto length = probe ? probe_duration(*path, std::move(stop)) : mp4_header_duration(*path);
  if (!length) unmeasured = true;
  return length;
}

std::optional<double> take_length(const std::filesystem::path& folder, const AudioTrack& track) {
  const auto path = project_file(folder, track.file);
  if (!path) return std::nullopt;
  auto info = read_wav_info(*path);
  if (!info) return std::nullopt;
  return static_cast<double>(info->frames) / kSampleRate;
}

double frames_to_seconds(std::size_t samples, std::size_t channels) {
  return static_cast<double>(samples / channels) / kSampleRate;
}

}  // namespace

MediaLengths measure_media_lengths(const std::filesystem::path& folder, const Recording& recording,
                                   std::stop_token stop) {
  MediaLengths lengths;
  lengths.screen = video_length(folder, "screen.mp4", lengths.unmeasured, stop);
  if (recording.camera)
    lengths.camera = video_length(folder, recording.camera->file, lengths.unmeasured, stop);
  if (recording.mic) lengths.mic = take_length(folder, *recording.mic);
  if (recording.system) lengths.system = take_length(folder, *recording.system);
  return lengths;
}

MediaLengths measure_media_headers(const std::filesystem::path& folder, const Recording& recording) {
  MediaLengths lengths;
  lengths.screen = video_length(folder, "screen.mp4", lengths.unmeasured, {}, false);
  if (recording.camera)
    lengths.camera = video_length(folder, recording.camera->file, lengths.unmeasured, {}, false);
  if (recording.mic) lengths.mic = take_length(folder, *recording.mic);
  if (recording.system) lengths.system = take_length(folder, *recording.system);
  return lengths;
}

double bound_loaded_project(LoadedProject& loaded, std::stop_token stop) {
  const double limit =
      media_time_limit(loaded.recording, measure_media_lengths(loaded.folder, loaded.recording, stop));
  bound_to_media(loaded.recording, loaded.project, limit);
  return limit;
}

RecordedTakes load_recorded_audio(const std::filesystem::path& folder, const Recording& recording,
                                  std::stop_token stop, std::optional<double> known_limit) {
  std::optional<WavSamples> mic = recording.mic ? load_take(folder, *recording.mic, stop) : std::nullopt;
  std::optional<WavSamples> system =
      recording.system ? load_take(folder, *recording.system, stop) : std::nullopt;
  // Whoever stopped the reading wants nothing of it.
  if (stop.stop_requested()) return {};

  // The offsets are the document's: bound them by the media before they become lengths of silence. The takes
  // just read usually suffice; the videos are probed only when an offset lies beyond them.
  MediaLengths lengths;
  if (mic) lengths.mic = frames_to_seconds(mic->samples.size(), mic->channels);
  if (system) lengths.system = frames_to_seconds(system->samples.size(), system->channels);
  double limit = known_limit ? *known_limit : media_time_limit(recording, lengths);
  auto beyond = [&](const std::optional<AudioTrack>& t) { return t && !(t->offset <= limit); };
  if (!known_limit && (beyond(recording.mic) || beyond(recording.system))) {
    lengths.screen = video_length(folder, "screen.mp4", lengths.unmeasured, stop);
    if (recording.camera)
      lengths.camera = video_length(folder, recording.camera->file, lengths.unmeasured, stop);
    limit = media_time_limit(recording, lengths);
  }
  // Only a late start adds silence; an early one drops samples, as the document says.
  auto offset = [limit](const AudioTrack& t) { return std::min(t.offset, limit); };

  RecordedTakes takes;
  if (mic) takes.mic = shift_by_offset(fold_to_mono(*mic), 1, offset(*recording.mic));
  if (system) takes.system = shift_by_offset(to_two_channels(*system), 2, offset(*recording.system));
  return takes;
}

RecordedTakes load_recorded_audio(const LoadedProject& project) {
  return load_recorded_audio(project.folder, project.recording);
}

}  // namespace vorlami
