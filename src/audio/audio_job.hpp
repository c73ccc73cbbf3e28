#pragma once
// The state of the editor's audio job, apart from its thread so that its caching can be checked directly.
// Owned by one thread; nothing here is shared.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio.hpp"

namespace vorlami {

class AudioMixer {
 public:
  // Reads the takes and computes the overview (once per opening of a project). The recording's times and
  // every request's clips are first bounded by what the folder's media hold. A stop request ends the reading
  // early: the mixer then holds no take and no overview.
  AudioMixer(std::filesystem::path folder, Recording recording, std::stop_token stop = {});
  // The same for a recording already bounded by `limit` (bound_loaded_project's): the media are not measured
  // again.
  AudioMixer(const std::filesystem::path& folder, Recording bounded_recording, double limit,
             std::stop_token stop);

  const AudioOverview& overview() const { return overview_; }
  const RecordedTakes& takes() const { return takes_; }

  // The mix for one edited project. The enhanced voice is kept until `denoise` or `normalize` changes, and
  // every added track file read once; a file that could not be read is tried again next time. After a stop
  // request the result is unfinished and nothing half done is kept.
  std::shared_ptr<const std::vector<float>> mix(const Project& project, std::stop_token stop = {});

  // The added tracks the last mix left out because their file could not be read.
  const std::vector<AudioClip>& left_out() const { return left_out_; }

  // How often the voice was enhanced and track files were read (for tests).
  std::size_t enhance_runs() const { return enhance_runs_; }
  std::size_t track_reads() const { return track_reads_; }

 private:
  AudioMixer(const std::filesystem::path& folder, std::pair<Recording, double> bounded_recording,
             std::stop_token stop);

  std::filesystem::path folder_;
  double limit_ = 0.0;  // media_time_limit of the folder
  RecordedTakes takes_;
  AudioOverview overview_;
  std::optional<std::pair<bool, bool>> enhanced_flags_;  // (denoise, normalize) of enhanced_
  std::vector<float> enhanced_;
  std::map<std::string, std::shared_ptr<const std::vector<float>>> tracks_;  // by AudioClip::file
  std::vector<AudioClip> left_out_;
  std::size_t enhance_runs_ = 0;
  std::size_t track_reads_ = 0;
};

}  // namespace vorlami
