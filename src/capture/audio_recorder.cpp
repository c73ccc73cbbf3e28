#include "capture/audio_recorder.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "capture/stream_output.hpp"
#include "i18n/language.hpp"
#include "platform/pulse_audio.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"audio"};

std::optional<pulse::Source> choose_microphone(const pulse::ServerState& server,
                                               const std::optional<std::string>& id) {
  auto is_mic = [](const pulse::Source& s) { return !s.is_monitor; };
  if (id) {
    for (const auto& s : server.sources) {
      if (is_mic(s) && s.name == *id) return s;
    }
  }
  // The default microphone: the server's default source, unless that is a monitor (PulseAudio falls back
  // to one when no input exists); then the first real input.
  for (const auto& s : server.sources) {
    if (is_mic(s) && s.name == server.default_source) return s;
  }
  for (const auto& s : server.sources) {
    if (is_mic(s)) return s;
  }
  return std::nullopt;
}

}  // namespace

AudioRecorder& AudioRecorder::operator=(AudioRecorder&& o) noexcept {
  if (this != &o) {
    drop_audio_recorder();
    stop = std::move(o.stop);
    level = std::move(o.level);
    first_100ns = std::move(o.first_100ns);
    error_ = std::move(o.error_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

std::optional<std::int64_t> AudioRecorder::first_sample_100ns() const {
  if (!first_100ns) return std::nullopt;
  const std::int64_t v = first_100ns->load(std::memory_order_relaxed);
  if (v == no_first_sample) return std::nullopt;
  return v;
}

std::optional<std::string> AudioRecorder::error() const {
  if (!error_ || thread_.joinable()) return std::nullopt;
  return *error_;
}

void AudioRecorder::drop_audio_recorder() {
  if (!thread_.joinable()) return;
  stop->store(true);
  thread_.join();
  if (error_ && *error_) kLog.warn("audio: {}", **error_);
}

AudioRecorder start_audio_recorder(const AudioSource& source,
                                   const std::optional<std::filesystem::path>& path) {
  AudioRecorder r;
  r.stop = std::make_shared<std::atomic<bool>>(false);
  r.level = std::make_shared<std::atomic<float>>(0.0f);
  r.first_100ns = std::make_shared<std::atomic<std::int64_t>>(no_first_sample);
  r.error_ = std::make_shared<std::optional<std::string>>();
  try {
    r.thread_ =
        std::jthread([source, path, stop = r.stop, level = r.level, first = r.first_100ns, err = r.error_] {
          Result<void> res = std::holds_alternative<audio_source::Microphone>(source)
                                 ? mic_capture_thread(std::get<audio_source::Microphone>(source).id, path,
                                                      *stop, *level, *first)
                                 : system_audio_capture_loop(std::get<audio_source::SystemAudio>(source).pid,
                                                             path, *stop, *level, *first);
          if (!res) *err = res.error().message();
        });
  } catch (const std::system_error& e) {
    // Without a thread there is no track; the recording goes on, as with any other recorder failure.
    *r.error_ = e.what();
    kLog.warn("audio: {}", e.what());
  }
  return r;
}

std::shared_ptr<OutputHold> OutputHold::start() {
  std::shared_ptr<OutputHold> hold(new OutputHold());
  try {
    hold->thread_ = std::jthread([holding = hold->holding_](std::stop_token stop) {
      pulse::FollowRequest request;
      request.source = "@DEFAULT_MONITOR@";
      request.client_name = "Vorlami output hold";
      request.what = "output hold";
      auto follower = pulse::SoundFollower::start(
          request, [](pulse::MonitorChunk&&) {},
          [](const std::string& text) { kLog.info("output hold: {}", text); });
      if (!follower) {
        kLog.info("the output is not held at a short latency: {}", follower.error().message());
        return;
      }
      holding->store(true);
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      wake.wait(lock, stop, [] { return false; });
      holding->store(false);
    });
  } catch (const std::system_error& e) {
    kLog.warn("the output is not held at a short latency: {}", e.what());
    return nullptr;
  }
  return hold;
}

// The thread waits for its stop; the stream closes with the follower.
OutputHold::~OutputHold() = default;

std::vector<AudioInputDevice> list_input_devices() {
  std::vector<AudioInputDevice> out;
  auto server = pulse::query_server();
  if (!server) return out;
  for (const auto& s : server->sources) {
    if (!s.is_monitor) out.push_back(AudioInputDevice{s.name, s.description});
  }
  return out;
}

std::optional<std::string> default_input_device_id() {
  auto server = pulse::query_server();
  if (!server) return std::nullopt;
  auto mic = choose_microphone(*server, std::nullopt);
  if (!mic) return std::nullopt;
  return mic->name;
}

void resample_stereo_linear(ResamplerState& state, std::span<const float> stereo, std::vector<float>& out) {
  const std::size_t n = stereo.size() / 2;
  if (std::abs(state.ratio - 1.0) < 1e-9) {
    out.insert(out.end(), stereo.begin(), stereo.begin() + static_cast<std::ptrdiff_t>(2 * n));
    return;
  }
  double b = state.position;
  while (b < static_cast<double>(n)) {
    const auto i = static_cast<std::size_t>(std::floor(b));
    const auto f = static_cast<float>(b - static_cast<double>(i));
    for (std::size_t c = 0; c < 2; ++c) {
      const float prev = i == 0 ? state.last[c] : stereo[2 * (i - 1) + c];
      const float cur = stereo[2 * i + c];
      out.push_back(prev + (cur - prev) * f);
    }
    b += state.ratio;
  }
  state.position = b - static_cast<double>(n);
  if (n >= 1) {
    state.last[0] = stereo[2 * (n - 1)];
    state.last[1] = stereo[2 * (n - 1) + 1];
  }
}

void mic_on_samples(MicCallbackState& state, pulse::MonitorChunk& chunk) {
  const std::size_t channels = std::max<std::size_t>(state.channels, 1);
  const std::uint64_t frames_in = chunk.samples.size() / channels;
  const std::uint64_t out_offset =
      state.anchor_100ns == chunk.anchor_100ns && chunk.offset == state.next_in
          ? state.next_out
          : chunk.offset * session_sample_rate / std::max<std::uint32_t>(state.rate, 1);
  expand_frames_to_stereo(chunk.samples, state.channels, state.scratch);
  std::vector<float> out;
  out.reserve(state.scratch.size() * session_sample_rate / std::max<std::uint32_t>(state.rate, 1) + 4);
  resample_stereo_linear(state.resampler, state.scratch, out);
  state.anchor_100ns = chunk.anchor_100ns;
  state.next_in = chunk.offset + frames_in;
  state.next_out = out_offset + out.size() / 2;
  chunk.offset = out_offset;
  chunk.samples = std::move(out);
}

Result<void> mic_capture_thread(const std::optional<std::string>& device_id,
                                const std::optional<std::filesystem::path>& path,
                                const std::atomic<bool>& stop, std::atomic<float>& level,
                                std::atomic<std::int64_t>& first_100ns) {
  auto server = pulse::query_server();
  if (!server) return make_error(tr("Aucun micro disponible.", "No microphone available."));
  auto mic = choose_microphone(*server, device_id);
  if (!mic) return make_error(tr("Aucun micro disponible.", "No microphone available."));
  if (mic->rate == 0 || mic->channels == 0) {
    return make_error(trf("Micro indisponible : {}", "Microphone unavailable: {}", "sample specification"));
  }
  auto state = std::make_shared<MicCallbackState>();
  state->channels = mic->channels;
  state->rate = mic->rate;
  state->resampler.ratio = static_cast<double>(mic->rate) / session_sample_rate;
  pulse::FollowRequest req;
  req.source = mic->name;
  req.rate = mic->rate;  // the device's own rate and channels, converted here as for any device
  req.channels = mic->channels;
  req.client_name = "Vorlami microphone";
  req.what = "microphone";
  return follow_track_loop(
      req, [state](pulse::MonitorChunk& c) { mic_on_samples(*state, c); },
      [](const std::string& text) {
        return trf("Le micro n'a pas pu démarrer : {}", "The microphone couldn't start: {}", text);
      },
      path, stop, level, first_100ns);
}

}  // namespace vorlami
