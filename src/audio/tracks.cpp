// Added audio tracks: import through ffmpeg, reading, and the editor's three background jobs.

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "audio/audio.hpp"
#include "i18n/language.hpp"
#include "media/convert.hpp"
#include "project/project_files.hpp"
#include "util/utf8.hpp"

namespace vorlami {

std::string audio_clip_name(const std::filesystem::path& source) {
  // The last named component, so that "music/song.mp3/" still names the song.
  std::filesystem::path last;
  for (const auto& part : source) {
    if (!part.empty()) last = part;
  }
  const std::string name = last.string();
  if (name.empty() || name == "/" || name == "." || name == "..") return "Audio";
  std::string stem = utf8_lossy(last.stem().string());
  return stem.empty() ? std::string("Audio") : stem;
}

Result<AudioClip> import_audio_track(const std::filesystem::path& source, const std::filesystem::path& folder,
                                     std::uint64_t id, std::stop_token stop) {
  const std::string file = fmt::format("audio_{}.wav", id);
  const auto target = folder / file;
  if (auto converted = extract_audio_wav(source, target, stop); !converted)
    return std::unexpected(converted.error());
  if (stop.stop_requested()) {
    // Stopped just after ffmpeg ended: the owner is gone and nobody will adopt the file.
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return std::unexpected(media_cancelled_error());
  }
  auto info = read_wav_info(target);
  if (!info) {
    Error error = std::move(info.error());
    std::string outer = trf("Fichier audio illisible : {}", "Unreadable audio file: {}", error.message());
    return std::unexpected(std::move(error).context(std::move(outer)));
  }
  AudioClip clip;
  clip.id = id;
  clip.name = audio_clip_name(source);
  clip.file = file;
  clip.offset = 0.0;
  clip.duration =
      static_cast<double>(info->frames) / static_cast<double>(std::max<std::uint32_t>(info->rate, 1));
  clip.volume = kAddedTrackVolume;
  clip.muted = false;
  clip.sync = false;
  clip.replaced_mic = false;
  return clip;
}

std::optional<std::vector<float>> read_track_stereo(const std::filesystem::path& folder,
                                                    const AudioClip& clip) {
  const auto path = project_file(folder, clip.file);
  if (!path) return std::nullopt;
  auto wav = load_wav_file(*path);
  if (!wav) return std::nullopt;
  if (wav->channels != 1) return std::move(wav->samples);
  std::vector<float> out(wav->samples.size() * 2);
  for (std::size_t i = 0; i < wav->samples.size(); ++i) out[2 * i] = out[2 * i + 1] = wav->samples[i];
  return out;
}

void read_added_track_thread(std::filesystem::path source, std::filesystem::path folder, std::uint64_t id,
                             Sender<ImportMessage> done, std::stop_token stop) {
  auto clip = import_audio_track(source, folder, id, stop);
  if (!clip) {
    (void)done.send(std::unexpected(clip.error().message()));
    return;
  }
  const auto samples = read_track_stereo(folder, *clip);
  if (!samples) {
    (void)done.send(std::unexpected(std::string(tr("Lecture impossible", "Couldn't read the file"))));
    return;
  }
  (void)done.send(ImportedTrack{std::move(*clip), track_peaks(*samples)});
}

void sync_added_track_thread(std::filesystem::path folder, Recording recording, AudioClip clip,
                             Sender<SyncMessage> done, std::stop_token stop) {
  const auto stopped = [&] {
    if (!stop.stop_requested()) return false;
    (void)done.send(std::unexpected(media_cancelled_error().message()));
    return true;
  };
  RecordedTakes takes = load_recorded_audio(folder, recording, stop);
  if (stopped()) return;
  std::vector<float> reference;
  if (takes.mic) {
    reference = std::move(*takes.mic);
  } else if (takes.system) {
    reference = stereo_to_mono(*takes.system);
  } else {
    (void)done.send(std::unexpected(std::string(tr("Aucun son enregistré pour servir de référence.",
                                                   "There's no recorded audio to use as a reference."))));
    return;
  }
  const auto track = read_track_stereo(folder, clip);
  if (stopped()) return;
  if (!track) {
    (void)done.send(std::unexpected(std::string(tr("Piste illisible.", "Couldn't read the track."))));
    return;
  }
  const auto found = find_audio_offset(reference, *track, stop);
  if (stopped()) return;
  if (!found) {
    (void)done.send(std::unexpected(std::string(
        tr("Pistes trop courtes pour être alignées.", "The tracks are too short to be synced."))));
    return;
  }
  (void)done.send(*found);
}

void added_track_peaks_thread(std::filesystem::path folder, AudioClip clip, Sender<TrackPeaks> done) {
  const auto samples = read_track_stereo(folder, clip);
  if (!samples) return;
  (void)done.send(TrackPeaks{clip.id, track_peaks(*samples)});
}

}  // namespace vorlami
