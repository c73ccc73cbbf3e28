// Preview sound: the shared sample list and its playback on PulseAudio's default sink.

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <cmath>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "i18n/language.hpp"
#include "media/player/player.hpp"
#include "util/log.hpp"

namespace vorlami {

namespace {
constexpr Logger kLog{"player"};
}  // namespace

PreviewPlayer& PreviewPlayer::operator=(PreviewPlayer&& other) noexcept {
  if (this != &other) {
    PreviewPlayer old(std::move(*this));  // the previous output thread ends with `old`
    audio = std::move(other.audio);
    output_thread_ = std::move(other.output_thread_);
  }
  return *this;
}

PreviewPlayer::~PreviewPlayer() {
  if (audio) audio->alive.store(false);
  // The thread's destructor then requests a stop, which wakes it at once, and joins it.
}

PreviewPlayer start_preview_player() {
  auto audio = std::make_shared<PlayerAudio>();
  try {
    return PreviewPlayer(audio, std::jthread(audio_output_thread, audio));
  } catch (const std::system_error& e) {
    kLog.warn("audio playback unavailable: no output thread: {}", e.what());
    return PreviewPlayer(std::move(audio), std::jthread());
  }
}

void set_player_buffer(PlayerAudio& audio, std::shared_ptr<const std::vector<float>> samples) {
  if (!samples) samples = std::make_shared<const std::vector<float>>();
  std::shared_ptr<const std::vector<float>> old;
  {
    std::lock_guard lock(audio.buffer_mutex);
    old = std::exchange(audio.buffer, std::move(samples));
  }
  // `old` is released here, outside the lock (or later by a callback still reading it).
}

void player_output_callback(PlayerAudio& audio, PlayerOutputState& state, std::span<float> out) {
  std::shared_ptr<const std::vector<float>> buffer;
  {
    std::lock_guard lock(audio.buffer_mutex);
    buffer = audio.buffer;
  }
  std::uint64_t start = audio.position.load();
  const float gain = audio.gain;
  if (!audio.playing.load()) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  const std::uint32_t channels = std::max<std::uint32_t>(state.channels, 1);
  const std::size_t frames = out.size() / channels;
  const std::size_t samples = buffer ? buffer->size() : 0;
  double v = state.fraction + static_cast<double>(start);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto i = static_cast<std::uint64_t>(std::floor(v));
    float l = 0.0f, r = 0.0f;
    if (i < samples / 2) {  // 2i + 1 < samples
      l = (*buffer)[2 * i] * gain;
      r = (*buffer)[2 * i + 1] * gain;
    }
    float* frame = out.data() + f * channels;
    for (std::uint32_t k = 0; k < channels; ++k) frame[k] = k % 2 == 0 ? l : r;
    v += state.step;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(frames * channels), out.end(), 0.0f);
  const double whole = std::floor(v);
  state.fraction = v - whole;
  // A position the editor wrote meanwhile wins.
  audio.position.compare_exchange_strong(start, static_cast<std::uint64_t>(whole));
}

void player_output_error(const std::string& text) {
  kLog.warn("audio playback: {}", text);
}

void audio_output_thread(std::stop_token stop, std::shared_ptr<PlayerAudio> audio) {
  if (auto r = open_audio_output(*audio, std::move(stop)); !r) {
    kLog.warn("audio playback unavailable: {}", r.error().full());
  }
}

namespace {

// Everything the PulseAudio callbacks touch; they run on the threaded main loop's own thread.
struct PulseSession {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  PlayerAudio* audio = nullptr;
  PlayerOutputState state;
  std::string default_sink;
  bool have_server_info = false;
  std::optional<pa_sample_spec> sink_spec;
  std::optional<pa_channel_map> sink_map;
  bool sink_done = false;
  bool stream_failure_reported = false;
  std::stop_token stop;  // the owner let go: every wait gives up

  ~PulseSession() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (stream) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }
};

std::string context_error(pa_context* c) {
  return pa_strerror(pa_context_errno(c));
}

void on_context_state(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<PulseSession*>(userdata)->loop, 0);
}

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
  auto* s = static_cast<PulseSession*>(userdata);
  if (info && info->default_sink_name) s->default_sink = info->default_sink_name;
  s->have_server_info = true;
  pa_threaded_mainloop_signal(s->loop, 0);
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* s = static_cast<PulseSession*>(userdata);
  if (eol != 0) {
    s->sink_done = true;
    pa_threaded_mainloop_signal(s->loop, 0);
    return;
  }
  if (info) {
    s->sink_spec = info->sample_spec;
    s->sink_map = info->channel_map;
  }
}

void on_stream_state(pa_stream* stream, void* userdata) {
  auto* s = static_cast<PulseSession*>(userdata);
  if (pa_stream_get_state(stream) == PA_STREAM_FAILED && !s->stream_failure_reported) {
    s->stream_failure_reported = true;
    player_output_error(context_error(s->context));
  }
  pa_threaded_mainloop_signal(s->loop, 0);
}

void on_stream_write(pa_stream* stream, std::size_t nbytes, void* userdata) {
  auto* s = static_cast<PulseSession*>(userdata);
  const std::size_t frame_bytes = sizeof(float) * s->state.channels;
  while (nbytes >= frame_bytes) {
    void* data = nullptr;
    std::size_t n = nbytes;
    if (pa_stream_begin_write(stream, &data, &n) < 0 || !data) {
      player_output_error(context_error(s->context));
      return;
    }
    n -= n % frame_bytes;
    if (n == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    player_output_callback(*s->audio, s->state,
                           std::span<float>(static_cast<float*>(data), n / sizeof(float)));
    if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      player_output_error(context_error(s->context));
      return;
    }
    nbytes -= std::min(nbytes, n);
  }
}

// Waits on the main loop (its lock held) until `done` holds; false when the context fails or a stop is
// requested first.
template <class Done>
bool wait_for(PulseSession& s, Done done) {
  while (!done()) {
    if (s.stop.stop_requested()) return false;
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(s.context))) return false;
    pa_threaded_mainloop_wait(s.loop);
  }
  return true;
}

// Holds the main loop's lock for one scope: the callbacks cannot run meanwhile.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

std::unexpected<Error> no_audio_output() {
  return make_error(tr("aucune sortie audio", "no audio output"));
}

// Starts the main loop's thread and asks the sound server for a connection. No autospawn: a desktop session
// has its sound server running; without one the preview is silent.
Result<void> start_connecting(PulseSession& s) {
  s.loop = pa_threaded_mainloop_new();
  if (!s.loop) return no_audio_output();
  s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "Vorlami");
  if (!s.context) return no_audio_output();
  pa_context_set_state_callback(s.context, on_context_state, &s);
  if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return no_audio_output();
  if (pa_threaded_mainloop_start(s.loop) < 0) return no_audio_output();
  return {};
}

// The name of the default output device, once the connection is up.
Result<std::string> default_sink_name(PulseSession& s) {
  if (!wait_for(s, [&] { return pa_context_get_state(s.context) == PA_CONTEXT_READY; }))
    return no_audio_output();
  if (pa_operation* op = pa_context_get_server_info(s.context, on_server_info, &s)) {
    pa_operation_unref(op);
    wait_for(s, [&] { return s.have_server_info; });
  }
  if (s.default_sink.empty()) return no_audio_output();
  return s.default_sink;
}

// The stream's format: the device's channel count and sample rate, always carrying 32-bit floats (the
// server converts to whatever the device takes).
Result<pa_sample_spec> float_stream_spec(PulseSession& s, const std::string& sink) {
  if (pa_operation* op = pa_context_get_sink_info_by_name(s.context, sink.c_str(), on_sink_info, &s)) {
    pa_operation_unref(op);
    wait_for(s, [&] { return s.sink_done; });
  }
  if (!s.sink_spec) return no_audio_output();
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = s.sink_spec->rate;
  spec.channels = s.sink_spec->channels;
  if (!pa_sample_spec_valid(&spec)) {
    return make_error(trf("format de sortie non pris en charge : {}", "unsupported output format: {}",
                          pa_sample_format_to_string(s.sink_spec->format)));
  }
  return spec;
}

// Connects a playback stream to the sink, fed by player_output_callback, and waits until it runs. The
// buffer is short so that the sound follows play and seek promptly.
Result<void> open_playback_stream(PulseSession& s, const std::string& sink, const pa_sample_spec& spec) {
  s.state = PlayerOutputState{0.0, spec.channels, static_cast<double>(player_sample_rate) / spec.rate};
  s.stream = pa_stream_new(s.context, tr("Aperçu", "Preview"), &spec, s.sink_map ? &*s.sink_map : nullptr);
  if (!s.stream) return make_error(context_error(s.context));
  pa_stream_set_state_callback(s.stream, on_stream_state, &s);
  pa_stream_set_write_callback(s.stream, on_stream_write, &s);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40'000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_INTERPOLATE_TIMING);
  if (pa_stream_connect_playback(s.stream, sink.c_str(), &attr, flags, nullptr, nullptr) < 0)
    return make_error(context_error(s.context));
  const bool ready = wait_for(s, [&] {
    const pa_stream_state_t st = pa_stream_get_state(s.stream);
    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
  });
  if (!ready || pa_stream_get_state(s.stream) != PA_STREAM_READY) {
    s.stream_failure_reported = true;
    return make_error(context_error(s.context));
  }
  return {};
}

// Keeps the stream open (silent while not playing) until the editor lets go. The owner's stop request ends
// the wait at once; `alive` is looked at every 100 ms.
void play_until_released(const PlayerAudio& audio, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  while (audio.alive.load() && !stop.stop_requested())
    wake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
}

}  // namespace

Result<void> open_audio_output(PlayerAudio& audio, std::stop_token stop) {
  PulseSession s;
  s.audio = &audio;
  s.stop = stop;
  if (auto started = start_connecting(s); !started) return started;
  // A stop request wakes whichever wait below is running; declared after `s`, so it goes first.
  std::stop_callback wake(stop, [&s] {
    MainloopLock lock(s.loop);
    pa_threaded_mainloop_signal(s.loop, 0);
  });
  {
    MainloopLock lock(s.loop);
    auto sink = default_sink_name(s);
    if (!sink) return std::unexpected(std::move(sink.error()));
    auto spec = float_stream_spec(s, *sink);
    if (!spec) return std::unexpected(std::move(spec.error()));
    if (auto opened = open_playback_stream(s, *sink, *spec); !opened) return opened;
  }
  play_until_released(audio, std::move(stop));
  return {};
}

}  // namespace vorlami
