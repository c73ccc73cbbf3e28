// The editor's audio job: one mix per batch of edits, with the costly steps cached across requests.

#include "audio/audio_job.hpp"

#include <exception>

#include "util/log.hpp"

namespace vorlami {

namespace {

constexpr Logger kLog{"audio"};

// The recording with its times bounded by what the folder's media hold, and that bound.
std::pair<Recording, double> bounded(const std::filesystem::path& folder, Recording recording,
                                     std::stop_token stop) {
  const double limit = media_time_limit(recording, measure_media_lengths(folder, recording, std::move(stop)));
  bound_to_media(recording, limit);
  return {std::move(recording), limit};
}

}  // namespace

AudioMixer::AudioMixer(std::filesystem::path folder, Recording recording_in, std::stop_token stop)
    : AudioMixer(folder, bounded(folder, std::move(recording_in), stop), stop) {}

AudioMixer::AudioMixer(const std::filesystem::path& folder, Recording bounded_recording, double limit,
                       std::stop_token stop)
    : AudioMixer(folder, std::pair{std::move(bounded_recording), limit}, std::move(stop)) {}

AudioMixer::AudioMixer(const std::filesystem::path& folder, std::pair<Recording, double> bounded_recording,
                       std::stop_token stop)
    : folder_(folder),
      limit_(bounded_recording.second),
      takes_(load_recorded_audio(folder_, bounded_recording.first, stop, bounded_recording.second)) {
  if (stop.stop_requested()) return;
  const Recording& recording = bounded_recording.first;
  const std::span<const float> mic =
      takes_.mic ? std::span<const float>(*takes_.mic) : std::span<const float>();
  const std::span<const float> sys =
      takes_.system ? std::span<const float>(*takes_.system) : std::span<const float>();
  overview_.peaks = waveform_peaks(mic, sys, 50, recording.duration);
  // Levels of the raw take: whether someone speaks, not how the cleaned voice sounds.
  if (takes_.mic) overview_.mic_levels = rms_envelope(*takes_.mic, 0.0, recording.duration);
}

std::shared_ptr<const std::vector<float>> AudioMixer::mix(const Project& project, std::stop_token stop) {
  const std::pair flags{project.audio.denoise, project.audio.normalize};
  if (takes_.mic && enhanced_flags_ != flags) {
    enhanced_ = enhance_voice(*takes_.mic, flags.first, flags.second, stop);
    enhanced_flags_ = flags;
    ++enhance_runs_;
    if (stop.stop_requested()) enhanced_flags_.reset();
  }
  left_out_.clear();
  std::vector<MixTrack> tracks;
  for (const AudioClip& clip : project.extra_audio) {
    if (stop.stop_requested()) return std::make_shared<const std::vector<float>>();
    auto it = tracks_.find(clip.file);
    if (it == tracks_.end()) {
      ++track_reads_;
      auto samples = read_track_stereo(folder_, clip);
      if (!samples) {
        left_out_.push_back(clip);  // left out of this mix, tried again with the next request
        continue;
      }
      it = tracks_.emplace(clip.file, std::make_shared<const std::vector<float>>(std::move(*samples))).first;
    }
    tracks.push_back({clip, *it->second});
  }
  if (stop.stop_requested()) return std::make_shared<const std::vector<float>>();
  const std::span<const float> mic =
      takes_.mic ? std::span<const float>(enhanced_) : std::span<const float>();
  const std::span<const float> sys =
      takes_.system ? std::span<const float>(*takes_.system) : std::span<const float>();
  // The clips are the document's: bounded like the recording before they size the mix.
  Project edit = project;
  bound_to_media(edit, limit_);
  return std::make_shared<const std::vector<float>>(mix_project_audio(edit, mic, sys, tracks));
}

namespace {

void run_audio_mix(std::filesystem::path folder, Recording recording, Receiver<Project> requests,
                   Sender<AudioMixResult> results) {
  AudioMixer mixer(std::move(folder), std::move(recording));
  bool first = true;
  for (;;) {
    auto request = requests.recv();
    if (!request) return;
    // Edits that piled up while the last mix ran: only the newest one is heard.
    while (auto newer = requests.try_recv()) request = std::move(*newer);
    AudioMixResult result;
    result.mix = mixer.mix(*request);
    if (first) result.overview = mixer.overview();
    first = false;
    if (!results.send(std::move(result))) return;
  }
}

}  // namespace

void player_audio_mix_thread(std::filesystem::path folder, Recording recording, Receiver<Project> requests,
                             Sender<AudioMixResult> results) {
  // An exception must not leave the thread (it would end the program): the job then ends and the editor
  // stays without preview sound, which it already copes with when the job ends.
  try {
    run_audio_mix(std::move(folder), std::move(recording), std::move(requests), std::move(results));
  } catch (const std::exception& e) {
    kLog.error("the preview's audio job stopped: {}", e.what());
  }
}

}  // namespace vorlami
