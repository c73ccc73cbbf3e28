#include "capture/session_wav.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/stream_output.hpp"
#include "platform/pulse_audio.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

void write_frames(SessionWavWriter& w, const float* samples, std::size_t frames) {
  if (w.file && frames > 0) {
    (void)sf_writef_float(w.file.get(), samples, static_cast<sf_count_t>(frames));
  }
}

void write_silence(SessionWavWriter& w, std::uint64_t frames) {
  if (!w.file) return;
  static const std::vector<float> zeros(2 * 4800, 0.0f);
  while (frames > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(frames, zeros.size() / 2);
    write_frames(w, zeros.data(), static_cast<std::size_t>(n));
    frames -= n;
  }
}

// The process-wide sound server's monitor to listen to, and the one application stream when asked for.
Result<pulse::RecordRequest> audio_content_filter(std::optional<std::int32_t> pid) {
  auto server = pulse::query_server();
  if (!server) return std::unexpected(server.error());
  pulse::RecordRequest req;
  req.stream_name = "Vorlami system sound";
  req.rate = session_sample_rate;
  req.channels = 2;
  req.fragment_ms = 20;
  if (pid) {
    auto in = std::find_if(server->sink_inputs.begin(), server->sink_inputs.end(),
                           [&](const pulse::SinkInput& s) { return s.pid == *pid; });
    if (in != server->sink_inputs.end()) {
      auto sink = std::find_if(server->sinks.begin(), server->sinks.end(),
                               [&](const pulse::Sink& s) { return s.index == in->sink; });
      if (sink != server->sinks.end()) {
        req.source = sink->monitor_source;
        req.monitor_sink_input = in->index;
        return req;
      }
    }
    // The application plays nothing right now: all of the computer's sound, as without a process.
  }
  auto sink = std::find_if(server->sinks.begin(), server->sinks.end(),
                           [&](const pulse::Sink& s) { return s.name == server->default_sink; });
  if (sink == server->sinks.end()) return make_error("no sound output to record the computer's sound from");
  req.source = sink->monitor_source;
  return req;
}

}  // namespace

Result<SessionWavWriter> open_wav_writer(const std::optional<std::filesystem::path>& path, bool fill_gaps) {
  SessionWavWriter w;
  w.fill_gaps = fill_gaps;
  w.last_flush = std::chrono::steady_clock::now();
  if (path) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(session_sample_rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path->c_str(), SFM_WRITE, &info);
    if (f == nullptr) return make_error(sf_strerror(nullptr));
    w.file.reset(f);
  }
  return w;
}

void append_wav_samples(SessionWavWriter& w, std::span<const float> samples, std::int64_t t,
                        std::atomic<float>& level, std::atomic<std::int64_t>& first_100ns) {
  const std::size_t n = samples.size() / 2;
  if (!w.first) {
    const std::int64_t chunk_ticks = static_cast<std::int64_t>(n) * 10'000'000 / session_sample_rate;
    w.first = t - chunk_ticks;
    first_100ns.store(*w.first, std::memory_order_relaxed);
  }
  if (w.fill_gaps) {
    const std::int64_t since = std::max<std::int64_t>(t - *w.first, 0);
    const auto expected = static_cast<std::uint64_t>(since * std::int64_t{session_sample_rate} / 10'000'000);
    if (expected > w.written + n + 2400) {
      // Back to 10 ms behind the clock, never ahead of it.
      const std::uint64_t silence = expected - (w.written + n) - 480;
      write_silence(w, silence);
      w.written += silence;
    }
  }
  for (float s : samples) w.peak = std::max(w.peak, std::fabs(s));
  write_frames(w, samples.data(), n);
  w.written += n;
  const auto now = std::chrono::steady_clock::now();
  if (now - w.last_flush >= std::chrono::seconds(1)) {
    if (w.file) {
      sf_command(w.file.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);
      sf_write_sync(w.file.get());
    }
    w.last_flush = now;
  }
  level.store(std::max(w.peak, level.load(std::memory_order_relaxed) * 0.86f), std::memory_order_relaxed);
  w.peak = 0.0f;
}

Result<void> finalise_wav_writer(SessionWavWriter& w) {
  if (!w.file) return {};
  SNDFILE* f = w.file.release();
  sf_write_sync(f);
  const int err = sf_close(f);
  if (err != 0) return make_error(sf_error_number(err));
  return {};
}

Result<void> system_audio_capture_loop(std::optional<std::int32_t> pid,
                                       const std::optional<std::filesystem::path>& path,
                                       const std::atomic<bool>& stop, std::atomic<float>& level,
                                       std::atomic<std::int64_t>& first_100ns) {
  auto request = audio_content_filter(pid);
  if (!request) return std::unexpected(request.error());
  auto [tx, rx] = channel_bounded<CaptureFrame>(256);
  auto output = std::make_shared<StreamOutput>(std::move(tx), std::make_shared<std::atomic<bool>>(false),
                                               OutputMode::AudioOnly);
  auto stream = pulse::RecordStream::open(
      *request, [output](std::span<const float> s, std::size_t channels) { output->on_audio(s, channels); },
      [](const std::string& text) { log_warn("audio", "system sound: {}", text); });
  if (!stream) return std::unexpected(stream.error());
  auto writer = open_wav_writer(path, true);
  if (!writer) return std::unexpected(writer.error());
  // The track starts when its stream does, even when the first sound comes much later.
  const std::int64_t t0 = process_clock_100ns();
  writer->first = t0;
  first_100ns.store(t0, std::memory_order_relaxed);
  for (;;) {
    if (stop.load()) {
      stream->reset();  // queued chunks are not written
      return finalise_wav_writer(*writer);
    }
    auto got = rx.recv_timeout(std::chrono::milliseconds(60));
    if (got) {
      if (auto* a = std::get_if<capture_frame::Audio>(&*got)) {
        append_wav_samples(*writer, a->samples, process_clock_100ns(), level, first_100ns);
      }
    } else {
      append_wav_samples(*writer, {}, process_clock_100ns(), level, first_100ns);
    }
  }
}

}  // namespace vorlami
