#pragma once
// The sound of a project: the recorded takes read onto recording time, the cleaned voice, the mix of takes
// and added tracks over the edit list (the preview's sound and the export's "export_audio.wav"), the import
// and alignment of added tracks, and the editor's background audio jobs. Sample-level processing is in
// dsp.hpp, included here. All audio is 32-bit float at 48000 Hz, stereo interleaved left, right.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/dsp.hpp"
#include "project/model.hpp"
#include "project/project_folder.hpp"
#include "util/channel.hpp"
#include "util/error.hpp"

namespace vorlami {

// ---- recorded takes ----

struct RecordedTakes {
  std::optional<std::vector<float>> mic;     // mono; absent without a microphone take or when unreadable
  std::optional<std::vector<float>> system;  // stereo; likewise for the computer's sound
};

// Reads "mic" (channels averaged to mono) and "system" (mono duplicated, first two of more channels kept)
// from the project folder and places each on recording time by its offset. Only the folder and the
// recording are read. A take whose file is missing, unreadable or a symbolic link is left out. An offset is
// held at most at media_time_limit, so a hand-edited offset cannot prepend hours of silence. A stop requested
// through `stop` ends the reading of a take within a block (no take is returned then) and kills a running
// probe of the videos (the lengths then count as unknown). A caller that already knows the folder's
// media_time_limit hands it over as `known_limit`, and the videos are not probed again.
RecordedTakes load_recorded_audio(const std::filesystem::path& folder, const Recording& recording,
                                  std::stop_token stop = {},
                                  std::optional<double> known_limit = std::nullopt);
RecordedTakes load_recorded_audio(const LoadedProject& project);

// What the media of a project folder really hold: the probed durations of "screen.mp4" and the camera video,
// the takes' lengths by their real data (at 48000 Hz, as the takes are read). A stop kills a running probe
// (the lengths then count as unknown).
MediaLengths measure_media_lengths(const std::filesystem::path& folder, const Recording& recording,
                                   std::stop_token stop = {});

// The same from the files' own headers, starting no process: a video whose header does not tell its length
// counts as unmeasured. For lists of many projects, where a probe per folder would cost a process each.
MediaLengths measure_media_headers(const std::filesystem::path& folder, const Recording& recording);

// Measures the folder's media and bounds the recording and the project's clips by them (bound_to_media), so
// that every size derived from the documents afterwards stays proportional to the real media; returns the
// limit used (media_time_limit), for whoever bounds more of the same project later without measuring again.
// The export calls it on its own copy before anything else; so does the editor's audio job.
double bound_loaded_project(LoadedProject& loaded, std::stop_token stop = {});

// ---- mix ----

// One added track handed to the mix: the clip's settings and its stereo samples (borrowed).
struct MixTrack {
  AudioClip clip;
  std::span<const float> samples;
};

// The project's sound on the edited timeline: n + 1 stereo frames for an edited length of n frames. Pieces
// at normal speed carry the microphone (after enhancement), the computer sound and the synchronised tracks,
// with 12 ms fades at both ends; sped-up pieces keep their length but are silent; free tracks are laid on the
// edited timeline with 30 ms fades. Every sample is clamped to -1..1. An absent take is an empty span.
std::vector<float> mix_project_audio(const Project& project, std::span<const float> mic,
                                     std::span<const float> system, std::span<const MixTrack> tracks);

// Writes "export_audio.wav" (48000 Hz stereo 16-bit PCM) in the project folder and returns its path.
Result<std::filesystem::path> write_export_audio(const std::filesystem::path& folder,
                                                 std::span<const float> mix);

// ---- the editor's audio job ----

struct AudioOverview {
  std::vector<float> peaks;                      // waveform peaks of both takes, 50 per second
  std::optional<std::vector<float>> mic_levels;  // level envelope of the raw microphone, 50 per second
};

struct AudioMixResult {
  std::shared_ptr<const std::vector<float>> mix;  // handed to the preview player without copying
  std::optional<AudioOverview> overview;          // only in the job's first message
};

// Body of the editor's audio job. Reads the takes and computes the overview once, then answers each request
// (a copy of the edited project) with a new mix; requests waiting together are merged into the newest one.
// Ends when the request channel closes or the editor stops receiving.
void player_audio_mix_thread(std::filesystem::path folder, Recording recording, Receiver<Project> requests,
                             Sender<AudioMixResult> results);

// ---- added tracks ----

inline constexpr float kAddedTrackVolume = 0.35f;

// Converts any audio or video file into "audio_{id}.wav" (48000 Hz stereo float) in the project folder and
// describes it as a clip named after the source file. Errors are user messages. A stop kills the conversion
// and leaves no file ("Annulé." / "Canceled.").
Result<AudioClip> import_audio_track(const std::filesystem::path& source, const std::filesystem::path& folder,
                                     std::uint64_t id, std::stop_token stop = {});

// The clip name for a source path: its file name without the last extension, "Audio" when it has none.
std::string audio_clip_name(const std::filesystem::path& source);

// The clip's samples as interleaved stereo (one channel duplicated); nothing when the file cannot be read.
std::optional<std::vector<float>> read_track_stereo(const std::filesystem::path& folder,
                                                    const AudioClip& clip);

// What the import job sends: the new clip with its peaks, or the error message.
struct ImportedTrack {
  AudioClip clip;
  std::vector<float> peaks;
};
using ImportMessage = std::expected<ImportedTrack, std::string>;

// What the sync job sends: the alignment, or the error message.
using SyncMessage = std::expected<AudioAlignment, std::string>;

// What the peaks job sends when the clip's file can be read.
struct TrackPeaks {
  std::uint64_t id = 0;
  std::vector<float> peaks;
};

// Editor jobs, each run on a thread of its own and sending at most one message. The import and the alignment
// end promptly once a stop is requested (their owner went away): ffmpeg killed, the import's file removed,
// and the message is "Annulé." / "Canceled.".
void read_added_track_thread(std::filesystem::path source, std::filesystem::path folder, std::uint64_t id,
                             Sender<ImportMessage> done, std::stop_token stop = {});
void sync_added_track_thread(std::filesystem::path folder, Recording recording, AudioClip clip,
                             Sender<SyncMessage> done, std::stop_token stop = {});
void added_track_peaks_thread(std::filesystem::path folder, AudioClip clip, Sender<TrackPeaks> done);

}  // namespace vorlami
