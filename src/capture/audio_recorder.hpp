#pragma once
// Audio recorders: one thread each, recording the microphone or the computer's sound into a session WAV
// file, or, without a file, only measuring the level for a meter. The microphone's samples are made stereo
// and resampled to 48000 Hz in the sound server's callback, so that the recorder thread only places them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "capture/session_wav.hpp"
#include "platform/pulse_follow.hpp"
#include "util/error.hpp"

namespace vorlami {

namespace audio_source {
struct Microphone {
  std::optional<std::string> id;  // none: the default microphone
  friend bool operator==(const Microphone&, const Microphone&) = default;
};
struct SystemAudio {
  std::optional<std::int32_t> pid;  // only this application's sound; none: all of it
  friend bool operator==(const SystemAudio&, const SystemAudio&) = default;
};
}  // namespace audio_source
using AudioSource = std::variant<audio_source::Microphone, audio_source::SystemAudio>;

// The handle of one recorder thread. Dropping it stops the thread, waits for it and logs its error.
class AudioRecorder {
 public:
  AudioRecorder() = default;
  AudioRecorder(AudioRecorder&&) noexcept = default;
  AudioRecorder& operator=(AudioRecorder&& o) noexcept;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;
  ~AudioRecorder() { drop_audio_recorder(); }

  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<float>> level;
  std::shared_ptr<std::atomic<std::int64_t>> first_100ns;  // no_first_sample until the first sample

  // The first sample's time, once known.
  std::optional<std::int64_t> first_sample_100ns() const;
  // Sets `stop`, joins the thread and logs "audio: {}" when it ended with an error. Idempotent.
  void drop_audio_recorder();
  // The thread's error, once it has ended with one (for tests and logs).
  std::optional<std::string> error() const;

 private:
  friend AudioRecorder start_audio_recorder(const AudioSource&, const std::optional<std::filesystem::path>&);
  std::shared_ptr<std::optional<std::string>> error_;
  std::jthread thread_;
};

AudioRecorder start_audio_recorder(const AudioSource& source,
                                   const std::optional<std::filesystem::path>& path);

// Holds the default output at a short latency while it lives: a record stream of its monitor whose sound
// goes nowhere. An output left to its default latency renders seconds ahead, and a monitor of one stream (a
// window's take) hears only what the output renders after it attaches: held from before a take, the output
// renders in short blocks, so that such a take hears a stream that was already playing at once. The hold's
// own thread connects and waits; dropping the hold stops it and joins the thread.
class OutputHold {
 public:
  // None when no thread could be started (logged). Without a sound server the hold holds nothing.
  static std::shared_ptr<OutputHold> start();
  ~OutputHold();
  OutputHold(const OutputHold&) = delete;
  OutputHold& operator=(const OutputHold&) = delete;

  // Whether the output is held (its monitor stream is open), once the thread has tried.
  bool holding() const { return holding_->load(); }

 private:
  OutputHold() = default;
  std::shared_ptr<std::atomic<bool>> holding_ = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread_;
};

struct AudioInputDevice {
  std::string id;    // the sound server's source name, kept in the settings
  std::string name;  // its description
  friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

// Sources that are not monitors of an output, in the server's order.
std::vector<AudioInputDevice> list_input_devices();
// The server's default source when it is a microphone, else the first microphone; none without one.
std::optional<std::string> default_input_device_id();

// Linear resampling to 48000 Hz with the last frame of the previous call carried over, so that calls join
// without a step.
struct ResamplerState {
  double ratio = 1.0;  // device rate / 48000
  double position = 0.0;
  float last[2] = {0.0f, 0.0f};
};
void resample_stereo_linear(ResamplerState& state, std::span<const float> stereo, std::vector<float>& out);

// The state of the microphone's callback.
struct MicCallbackState {
  std::vector<float> scratch;
  std::size_t channels = 1;
  std::uint32_t rate = 48000;
  ResamplerState resampler;
  // Where the previous chunk ended, in the device's frames and in the track's, so that a chunk that follows
  // it goes on from there without a one-frame step from rounding.
  std::optional<std::int64_t> anchor_100ns;
  std::uint64_t next_in = 0;
  std::uint64_t next_out = 0;
};
// One device chunk, placed in its stretch by device frames: made stereo and 48000 Hz, its place counted in
// the track's frames.
void mic_on_samples(MicCallbackState& state, pulse::MonitorChunk& chunk);

// Thread bodies.
Result<void> mic_capture_thread(const std::optional<std::string>& device_id,
                                const std::optional<std::filesystem::path>& path,
                                const std::atomic<bool>& stop, std::atomic<float>& level,
                                std::atomic<std::int64_t>& first_100ns);

}  // namespace vorlami
