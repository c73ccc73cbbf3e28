// The recorded takes of a project, read onto recording time.

#include "audio/audio.hpp"
#include "project/project_files.hpp"

namespace vorlami {
namespace {

std::optional<WavSamples> load_take(const std::filesystem::path& folder, const AudioTrack& track) {
  const auto path = project_file(folder, track.file);
  if (!path) return std::nullopt;
  auto wav = load_wav_file(*path);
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

}  // namespace

RecordedTakes load_recorded_audio(const std::filesystem::path& folder, const Recording& recording) {
  RecordedTakes takes;
  if (recording.mic) {
    if (auto wav = load_take(folder, *recording.mic)) {
      takes.mic = shift_by_offset(fold_to_mono(*wav), 1, recording.mic->offset);
    }
  }
  if (recording.system) {
    if (auto wav = load_take(folder, *recording.system)) {
      takes.system = shift_by_offset(to_two_channels(*wav), 2, recording.system->offset);
    }
  }
  return takes;
}

RecordedTakes load_recorded_audio(const LoadedProject& project) {
  return load_recorded_audio(project.folder, project.recording);
}

}  // namespace vorlami
