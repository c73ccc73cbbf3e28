#include "capture/session_wav.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/session_folder.hpp"
#include "platform/pulse_follow.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"audio"};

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

// How long the writer holds sound back, so that every stream's samples for a moment are in before it is
// written: the sound server's delivery in fragments of 20 ms, and a stream that has just opened.
constexpr std::int64_t mix_delay_frames = session_sample_rate / 4;
// A stretch further ahead of the written track than this is not believed.
constexpr std::int64_t max_mix_ahead_frames = std::int64_t{session_sample_rate} * 30;
// The writer waits for streams that have not handed over their sound (the follower caught in a stall of the
// whole process, or a server that stopped answering) at most this long behind the clock.
constexpr std::int64_t max_hold_frames = std::int64_t{session_sample_rate} * 8;
// How long the end of a recording waits for its streams' last sound.
constexpr auto final_wait = std::chrono::milliseconds(1000);
// Chunks waiting for the writer. Chunks that follow each other reach it joined, so that even a whole process
// stopped for minutes leaves far fewer than this; a chunk that finds no room is counted and becomes silence
// in its place.
constexpr std::size_t queued_chunks = 4096;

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
    w.start_file = std::filesystem::path(*path).replace_extension(".json");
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
  if (w.start_file) {
    write_track_start_json(*w.start_file, TrackStart{*w.first, std::nullopt});
    w.start_file.reset();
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

std::int64_t track_frame_at(std::int64_t first, std::int64_t t) {
  const std::int64_t ticks = (t - first) * std::int64_t{session_sample_rate};
  return ticks >= 0 ? ticks / 10'000'000 : -((-ticks + 9'999'999) / 10'000'000);
}

void mix_wav_samples(SessionWavWriter& w, TrackMix& mix, std::int64_t at, std::span<const float> samples) {
  const auto written = static_cast<std::int64_t>(w.written);
  const auto n = static_cast<std::int64_t>(samples.size() / 2);
  const std::int64_t skip = std::max<std::int64_t>(written - at, 0);
  if (skip >= n || at - written > max_mix_ahead_frames) return;
  const auto from = static_cast<std::size_t>(2 * (at + skip - written));
  const auto count = static_cast<std::size_t>(2 * (n - skip));
  if (mix.frames.size() < from + count) mix.frames.resize(from + count, 0.0f);
  const float* src = samples.data() + 2 * skip;
  for (std::size_t i = 0; i < count; ++i) mix.frames[from + i] += src[i];
}

void flush_wav_mix(SessionWavWriter& w, TrackMix& mix, std::uint64_t until, std::atomic<float>& level,
                   std::atomic<std::int64_t>& first_100ns) {
  // Nothing due yet (the streams have not handed their sound over): nothing happened, not even silence, so
  // the level stays where it is.
  if (until <= w.written) return;
  const std::uint64_t n = until - w.written;
  const auto floats = static_cast<std::size_t>(2 * n);
  if (mix.frames.size() < floats) mix.frames.resize(floats, 0.0f);
  append_wav_samples(w, std::span<const float>(mix.frames.data(), floats), process_clock_100ns(), level,
                     first_100ns);
  mix.frames.erase(mix.frames.begin(), mix.frames.begin() + static_cast<std::ptrdiff_t>(floats));
}

Result<void> follow_track_loop(const pulse::FollowRequest& request,
                               std::function<void(pulse::MonitorChunk&)> convert,
                               const std::function<std::string(const std::string&)>& start_error,
                               const std::optional<std::filesystem::path>& path,
                               const std::atomic<bool>& stop, std::atomic<float>& level,
                               std::atomic<std::int64_t>& first_100ns, const SystemSoundHooks& hooks) {
  auto [tx, rx] = channel_bounded<pulse::MonitorChunk>(queued_chunks);
  auto lost_frames = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto follower = pulse::SoundFollower::start(
      request,
      [tx, convert, lost_frames](pulse::MonitorChunk&& c) mutable {
        if (convert) convert(c);
        const std::uint64_t frames = c.samples.size() / 2;
        if (tx.try_send(std::move(c)) != ChannelStatus::Ok) lost_frames->fetch_add(frames);
      },
      [what = request.what](const std::string& text) { kLog.warn("{}: {}", what, text); });
  if (!follower) {
    if (start_error) return make_error(start_error(follower.error().message()));
    return std::unexpected(follower.error());
  }
  tx.reset();  // the follower's copy is the only sender left
  if (!path) {
    // Only a meter: it shows each chunk as it comes, with nothing to place.
    first_100ns.store(process_clock_100ns(), std::memory_order_relaxed);
    while (!stop.load()) {
      float peak = 0.0f;
      auto take = [&](const pulse::MonitorChunk& c) {
        for (float v : c.samples) peak = std::max(peak, std::fabs(v));
      };
      if (auto got = rx.recv_timeout(std::chrono::milliseconds(60))) take(*got);
      while (auto more = rx.try_recv()) take(*more);
      level.store(std::max(peak, level.load(std::memory_order_relaxed) * 0.86f), std::memory_order_relaxed);
    }
    return {};
  }
  auto writer = open_wav_writer(path, false);
  if (!writer) return std::unexpected(writer.error());
  // The track starts when its streams do, even when the first sound comes much later.
  const std::int64_t t0 = process_clock_100ns();
  writer->first = t0;
  first_100ns.store(t0, std::memory_order_relaxed);
  TrackMix mix;
  auto mix_in = [&](const pulse::MonitorChunk& c) {
    mix_wav_samples(*writer, mix, track_frame_at(t0, c.anchor_100ns) + static_cast<std::int64_t>(c.offset),
                    c.samples);
  };
  // Written up to where every stream has handed its sound over, a little behind the clock, but never further
  // behind than the hold allows.
  // One source needs no time for other streams to come in: what it has handed over is written at once, so
  // that a take killed outright loses as little of it as can be.
  const std::int64_t delay = request.source ? 0 : mix_delay_frames;
  auto due_at = [&](std::int64_t now) {
    const std::int64_t clock = track_frame_at(t0, now);
    const std::int64_t through = (*follower)->complete_through_100ns();
    std::int64_t due = clock - delay;
    if (through < now) due = std::min(due, track_frame_at(t0, through));
    return static_cast<std::uint64_t>(std::max<std::int64_t>({due, clock - max_hold_frames, 0}));
  };
  std::uint64_t told_lost = 0;
  auto tell_lost = [&] {
    const std::uint64_t lost = lost_frames->load();
    if (lost == told_lost) return;
    kLog.warn("{}: {} ms of sound found no room on its way to the file; silence in its place", request.what,
              (lost - told_lost) * 1000 / session_sample_rate);
    told_lost = lost;
  };
  while (!stop.load()) {
    auto got = rx.recv_timeout(std::chrono::milliseconds(60));
    if (hooks.before_read) hooks.before_read();
    // Read before the queue is emptied: whatever was captured up to then is in it.
    const std::int64_t now = process_clock_100ns();
    const std::uint64_t due = due_at(now);
    if (got) mix_in(*got);
    while (auto more = rx.try_recv()) mix_in(*more);
    flush_wav_mix(*writer, mix, due, level, first_100ns);
    tell_lost();
  }
  // The track runs to the stop, with everything captured before it.
  const std::int64_t end = process_clock_100ns();
  const auto give_up = std::chrono::steady_clock::now() + final_wait;
  while ((*follower)->complete_through_100ns() < end && std::chrono::steady_clock::now() < give_up) {
    if (auto more = rx.recv_timeout(std::chrono::milliseconds(10))) mix_in(*more);
  }
  follower->reset();
  while (auto more = rx.try_recv()) mix_in(*more);
  tell_lost();
  flush_wav_mix(*writer, mix, static_cast<std::uint64_t>(std::max<std::int64_t>(track_frame_at(t0, end), 0)),
                level, first_100ns);
  return finalise_wav_writer(*writer);
}

Result<void> system_audio_capture_loop(std::optional<std::int32_t> pid,
                                       const std::optional<std::filesystem::path>& path,
                                       const std::atomic<bool>& stop, std::atomic<float>& level,
                                       std::atomic<std::int64_t>& first_100ns,
                                       const SystemSoundHooks& hooks) {
  pulse::FollowRequest request;
  request.pid = pid;
  request.client_name = "Vorlami system sound";
  request.what = "system sound";
  return follow_track_loop(request, nullptr, nullptr, path, stop, level, first_100ns, hooks);
}

}  // namespace vorlami
