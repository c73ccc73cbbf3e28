#include "platform/pulse_follow.hpp"

#include <pulse/pulseaudio.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <list>
#include <map>

#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami::pulse {

bool wanted_stream(std::int32_t stream_pid, std::optional<std::int32_t> pid, bool pid_running,
                   std::int32_t own_pid,
                   const std::function<std::optional<std::int32_t>(std::int32_t)>& parent_of) {
  if (!pid || !pid_running) return stream_pid != own_pid;
  // Up the family line: a loop in it (a process id reused meanwhile) ends within a bounded number of steps.
  std::optional<std::int32_t> p = stream_pid;
  for (int steps = 0; p && *p > 1 && steps < 64; ++steps) {
    if (*p == *pid) return true;
    p = parent_of(*p);
  }
  return false;
}

std::int64_t captured_at(const ServerTiming& server, std::uint64_t frame, std::uint32_t rate) {
  const auto ahead = static_cast<std::int64_t>(server.written) - static_cast<std::int64_t>(frame);
  return server.at_100ns - server.latency_100ns - ahead * 10'000'000 / std::max<std::uint32_t>(rate, 1);
}

std::uint64_t place_chunk(StreamTiming& timing, const ServerTiming& server, std::uint64_t frame,
                          std::uint32_t rate) {
  const std::int64_t captured = captured_at(server, frame, rate);
  if (timing.anchor_100ns && frame >= timing.anchor_frame) {
    const std::uint64_t offset = frame - timing.anchor_frame;
    const std::int64_t counted = *timing.anchor_100ns + static_cast<std::int64_t>(offset) * 10'000'000 /
                                                            std::max<std::uint32_t>(rate, 1);
    if (std::abs(captured - counted) <= follow_tolerance_100ns) return offset;
  }
  timing.anchor_100ns = captured;
  timing.anchor_frame = frame;
  return 0;
}

namespace {

constexpr Logger kLog{"pulse"};

// The key of the one stream that records everything the default output plays.
constexpr std::uint32_t whole_output = PA_INVALID_INDEX;
// A stream that keeps failing right after it opens is not opened again forever.
constexpr int max_reopens = 5;
// How often the server is asked for its account of every stream, so that a quiet stream's silence is known
// to be complete too.
constexpr pa_usec_t timing_interval_usec = 100'000;
// A new stretch further off than this is worth a line in the log.
constexpr std::int64_t notable_jump_100ns = 1'000'000;
// Pauses between tries to reach a sound server that went away, or to record a source again.
constexpr pa_usec_t first_retry_usec = 200'000;
constexpr pa_usec_t longest_retry_usec = 3'000'000;

// A process's parent and whether it is still running (not a zombie), from /proc; none once it is gone.
struct ProcessStat {
  char state = 0;
  std::int32_t parent = 0;
};
std::optional<ProcessStat> process_stat(std::int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold anything, spaces and parentheses included: the fields follow the last.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  ProcessStat st;
  st.state = line[close + 2];
  st.parent = static_cast<std::int32_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
  return st;
}

std::optional<std::int32_t> parent_process(std::int32_t pid) {
  auto st = process_stat(pid);
  if (!st) return std::nullopt;
  return st->parent;
}

bool process_running(std::int32_t pid) {
  auto st = process_stat(pid);
  return st && st->state != 'Z' && st->state != 'X';
}

// The process-clock time of a wall-clock instant (the server's time stamps are wall-clock).
std::int64_t process_time_of(const struct timeval& tv) {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  const std::int64_t now_local = process_clock_100ns();
  const std::int64_t ago_usec = (static_cast<std::int64_t>(now.tv_sec) - tv.tv_sec) * 1'000'000 +
                                (static_cast<std::int64_t>(now.tv_usec) - tv.tv_usec);
  return now_local - ago_usec * 10;
}

struct LoopLock {
  explicit LoopLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;
  pa_threaded_mainloop* loop;
};

}  // namespace

struct SoundFollower::Impl {
  // One record stream: the monitor of one application stream, or of the whole default output.
  struct Followed {
    Impl* owner = nullptr;
    std::uint32_t input = whole_output;
    pa_stream* stream = nullptr;
    StreamTiming timing;
    bool dead = false;
    int reopens = 0;
    // Samples received but not placed yet: they wait for an account of the server taken after they were
    // written, the first frame of each with them.
    std::deque<std::pair<std::uint64_t, std::vector<float>>> pending;
    std::uint64_t received = 0;      // frames received so far, holes included
    pa_operation* asking = nullptr;  // the timing request on its way
    // Up to when this stream's sound has been handed over (process clock).
    std::int64_t complete_through = 0;
  };
  // A sink looked up for an application stream that is about to be followed.
  struct PendingSink {
    Impl* owner = nullptr;
    std::uint32_t input = 0;
  };

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  FollowRequest request;
  OnChunk on_chunk;
  OnError on_error;
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, follow_rate, 2};
  bool closing = false;
  bool started = false;  // failures before this are the start's error, not reported again
  bool reported = false;
  bool whole = false;  // every stream failed over to the default output's monitor
  // A display's take records the default output's whole monitor in place of the streams that play to it, as
  // long as none of them is ours: a monitor of one stream hears only what the output renders after it
  // attaches, and an output left at its default latency renders seconds ahead, so a stream that was already
  // playing would be missing from the take's first seconds; the whole monitor hears it at once. Once a stream
  // of ours plays there, the output's other streams are followed one by one for the rest of the take.
  bool default_whole = false;
  std::uint32_t default_sink = PA_INVALID_INDEX;
  std::string default_monitor;
  bool looked = false;       // the outputs and their streams have been looked at once
  bool told_gone = false;    // the log has said that the requested process ended
  bool lost = false;         // the connection broke; it is being made again
  bool single_down = false;  // the one stream failed; it is being opened again
  pa_time_event* retry = nullptr;
  pa_usec_t retry_usec = first_retry_usec;
  std::int32_t own_pid = static_cast<std::int32_t>(::getpid());
  std::map<std::uint32_t, std::unique_ptr<Followed>> streams;  // by sink input (or whole_output)
  std::list<PendingSink> pending;
  pa_time_event* ticker = nullptr;
  std::atomic<std::int64_t> complete_through{std::numeric_limits<std::int64_t>::max()};

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    if (loop == nullptr) return;
    {
      LoopLock lock(loop);
      closing = true;
      if (ticker != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(ticker);
      ticker = nullptr;
      if (retry != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(retry);
      retry = nullptr;
      for (auto& [input, f] : streams) close_stream(*f);
      streams.clear();
      if (context != nullptr) {
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_set_state_callback(context, nullptr, nullptr);
      }
    }
    // Stopping joins the library's thread; only then may the context go.
    pa_threaded_mainloop_stop(loop);
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
  }

  std::string error_text() const { return pa_strerror(pa_context_errno(context)); }

  // A new context that starts connecting (lock held, or before the loop runs); false when it cannot even
  // start.
  bool new_context() {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), request.client_name.c_str());
    if (context == nullptr) return false;
    pa_context_set_state_callback(context, &Impl::on_context_state, this);
    return pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  }

  Result<void> connect() {
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr) return make_error(pa_strerror(PA_ERR_INTERNAL));
    if (!new_context()) {
      return make_error(context == nullptr ? pa_strerror(PA_ERR_INTERNAL) : error_text());
    }
    if (pa_threaded_mainloop_start(loop) < 0) return make_error(pa_strerror(PA_ERR_INTERNAL));
    LoopLock lock(loop);
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(context);
      if (s == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(s)) return make_error(error_text());
      pa_threaded_mainloop_wait(loop);
    }
  }

  // Waits (lock held) until the operation has run its callbacks.
  void finish(pa_operation* op) {
    if (op == nullptr) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }

  static void forget(pa_operation* op) {
    if (op != nullptr) pa_operation_unref(op);
  }

  // Once per follower: later failures are mostly the same one again.
  void report(const std::string& text) {
    if (reported || !started || closing) return;
    reported = true;
    if (on_error) on_error(text);
  }

  static void on_context_state(pa_context* c, void* u) {
    auto* self = static_cast<Impl*>(u);
    const pa_context_state_t st = pa_context_get_state(c);
    if (c == self->context && self->started && !self->closing) {
      if (st == PA_CONTEXT_READY && self->lost) {
        self->reconnected();
      } else if (!PA_CONTEXT_IS_GOOD(st)) {
        self->connection_lost();
      }
    }
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  // The server went away (or the new connection to it failed): what the streams hold is kept, and the
  // track goes on in silence until the connection is made again.
  void connection_lost() {
    if (!lost) {
      kLog.warn("{}: the sound server connection is lost ({}); connecting again while the take runs",
                request.what, error_text());
      lost = true;
      retry_usec = first_retry_usec;
    }
    for (auto& [input, f] : streams) {
      hand_over_pending(*f);
      close_stream(*f);
    }
    streams.clear();
    update_complete_through();
    schedule_retry();
  }

  void reconnected() {
    lost = false;
    retry_usec = first_retry_usec;
    kLog.info("{}: the sound server is back; recording again", request.what);
    pa_context_set_subscribe_callback(context, &Impl::on_subscription, this);
    if (!request.source && !whole) {
      forget(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
      if (request.pid) {
        forget(pa_context_get_sink_input_info_list(context, &Impl::on_sink_input, this));
      } else {
        look_at_outputs();
      }
    } else {
      reopen_single();
    }
  }

  // The one stream of a source, or of the default output in place of every application's stream.
  const char* single_source() const {
    if (request.source) return request.source->c_str();
    return default_whole && !default_monitor.empty() ? default_monitor.c_str() : "@DEFAULT_MONITOR@";
  }
  // Whether the one stream on `single_source()` is what is recorded (alone, or for the default output).
  bool single_wanted() const { return request.source || whole || default_whole; }

  void reopen_single() {
    if (auto r = open_stream(whole_output, single_source(), 0); !r) {
      kLog.warn("{}: {}", request.what, r.error().message());
      schedule_retry();
    }
  }

  // One try after a pause that grows from try to try.
  void schedule_retry() {
    if (retry != nullptr || closing) return;
    retry = pa_context_rttime_new(context, pa_rtclock_now() + retry_usec, &Impl::on_retry, this);
    retry_usec = std::min(retry_usec * 2, longest_retry_usec);
  }

  static void on_retry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* u) {
    auto* self = static_cast<Impl*>(u);
    api->time_free(e);
    self->retry = nullptr;
    if (self->closing) return;
    const pa_context_state_t st = pa_context_get_state(self->context);
    if (st == PA_CONTEXT_READY) {
      // Connected, but the single stream failed (its source went away): record it again.
      if (self->single_wanted() && !self->streams.contains(whole_output)) self->reopen_single();
      return;
    }
    if (PA_CONTEXT_IS_GOOD(st)) {
      self->schedule_retry();  // still connecting
      return;
    }
    // The broken context goes, and a new one tries; its state decides what comes next.
    pa_context_set_state_callback(self->context, nullptr, nullptr);
    pa_context_set_subscribe_callback(self->context, nullptr, nullptr);
    pa_context_disconnect(self->context);
    pa_context_unref(self->context);
    self->context = nullptr;
    if (!self->new_context()) {
      if (self->context == nullptr) {
        self->context = pa_context_new(api, self->request.client_name.c_str());
      }
      if (self->context != nullptr) self->schedule_retry();
    }
  }

  // Opens a record stream on `source`; for an application stream, only that stream's sound.
  Result<void> open_stream(std::uint32_t input, const char* source, int reopens) {
    auto f = std::make_unique<Followed>();
    f->owner = this;
    f->input = input;
    f->reopens = reopens;
    f->complete_through = process_clock_100ns();  // it hears nothing from before it opened
    f->stream = pa_stream_new(context, request.client_name.c_str(), &spec, nullptr);
    if (f->stream == nullptr) return make_error(error_text());
    if (input != whole_output && pa_stream_set_monitor_stream(f->stream, input) < 0) {
      pa_stream_unref(f->stream);
      return make_error(error_text());
    }
    pa_stream_set_read_callback(f->stream, &Impl::on_read, f.get());
    pa_stream_set_state_callback(f->stream, &Impl::on_stream_state, f.get());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // every field "server's choice" but the fragment: 20 ms
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
    // A microphone is not moved to whatever source the server picks when it goes (a monitor, perhaps): the
    // stream fails, and the same microphone is opened again when it is back.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | (request.source ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS));
    if (pa_stream_connect_record(f->stream, source, &attr, flags) < 0) {
      close_stream(*f);
      return make_error(error_text());
    }
    if (auto old = streams.find(input); old != streams.end()) close_stream(*old->second);
    streams[input] = std::move(f);
    update_complete_through();
    return {};
  }

  static void close_stream(Followed& f) {
    if (f.asking != nullptr) {
      pa_operation_cancel(f.asking);  // its callback must not meet a stream that is gone
      pa_operation_unref(f.asking);
      f.asking = nullptr;
    }
    if (f.stream == nullptr) return;
    pa_stream_set_read_callback(f.stream, nullptr, nullptr);
    pa_stream_set_state_callback(f.stream, nullptr, nullptr);
    pa_stream_disconnect(f.stream);
    pa_stream_unref(f.stream);
    f.stream = nullptr;
    f.dead = true;
  }

  static void on_read(pa_stream*, std::size_t, void* u) {
    auto* f = static_cast<Followed*>(u);
    take_readable(*f);
    f->owner->ask_timing(*f);
  }

  // Moves what the library holds for the stream into its pending samples.
  static void take_readable(Followed& fr) {
    Followed* f = &fr;
    Impl* self = f->owner;
    pa_stream* s = f->stream;
    if (s == nullptr || pa_stream_get_state(s) != PA_STREAM_READY) return;
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
      const std::uint64_t frames = bytes / pa_frame_size(&self->spec);
      // A hole (the server had nothing for a stretch) comes without a pointer: its length still counts.
      if (data != nullptr) {
        f->reopens = 0;  // it works: a later move may open it again
        if (self->single_down && f->input == whole_output) {
          self->single_down = false;
          kLog.info("{}: recording again", self->request.what);
        }
        const auto* p = static_cast<const float*>(data);
        f->pending.emplace_back(f->received, std::vector<float>(p, p + bytes / sizeof(float)));
      }
      f->received += frames;
      pa_stream_drop(s);
    }
  }

  // Asks the server where the stream stands; one request at a time per stream.
  void ask_timing(Followed& f) {
    if (f.asking || f.dead || f.stream == nullptr || closing) return;
    if (pa_stream_get_state(f.stream) != PA_STREAM_READY) return;
    f.asking = pa_stream_update_timing_info(f.stream, &Impl::on_timing, &f);
  }

  static void on_timing(pa_stream* s, int success, void* u) {
    auto* f = static_cast<Followed*>(u);
    Impl* self = f->owner;
    if (f->asking != nullptr) pa_operation_unref(f->asking);
    f->asking = nullptr;
    if (success == 0 || f->dead || self->closing) return;
    const pa_timing_info* info = pa_stream_get_timing_info(s);
    if (info == nullptr) return;
    const std::size_t frame_size = pa_frame_size(&self->spec);
    ServerTiming server;
    server.at_100ns = process_time_of(info->timestamp);
    server.written = info->write_index > 0 ? static_cast<std::uint64_t>(info->write_index) / frame_size : 0;
    // Record latency as the library reckons it: the source's, less the sink's for a monitor.
    server.latency_100ns =
        (static_cast<std::int64_t>(info->source_usec) - static_cast<std::int64_t>(info->sink_usec)) * 10;
    // Everything written before this account has been placed once it has arrived; what arrived later waits
    // for the next one. Chunks that follow each other go on as one (after a stall, a burst of small ones).
    const std::uint32_t rate = self->spec.rate;
    const std::size_t channels = self->spec.channels;
    std::optional<MonitorChunk> out;
    while (!f->pending.empty()) {
      auto& [first, samples] = f->pending.front();
      const std::uint64_t end = first + samples.size() / channels;
      if (end > server.written) break;
      const auto before = f->timing.anchor_100ns;
      const std::uint64_t counted_from = f->timing.anchor_frame;
      const std::uint64_t offset = place_chunk(f->timing, server, first, rate);
      if (before && offset == 0 && first != counted_from) {
        const std::int64_t counted =
            *before + static_cast<std::int64_t>(first - counted_from) * 10'000'000 / rate;
        const std::int64_t jump = *f->timing.anchor_100ns - counted;
        if (std::abs(jump) > notable_jump_100ns) {
          kLog.info("{}: stream {} goes on {} ms from where its count had it", self->request.what, f->input,
                    jump / 10'000);
        }
      }
      if (out && out->anchor_100ns == *f->timing.anchor_100ns &&
          out->offset + out->samples.size() / channels == offset) {
        out->samples.insert(out->samples.end(), samples.begin(), samples.end());
      } else {
        if (out) self->on_chunk(std::move(*out));
        out = MonitorChunk{*f->timing.anchor_100ns, offset, std::move(samples)};
      }
      f->pending.pop_front();
    }
    if (out) self->on_chunk(std::move(*out));
    const std::uint64_t known = std::min(server.written, f->received);
    f->complete_through = std::max(f->complete_through, captured_at(server, known, rate));
    self->update_complete_through();
    if (!f->pending.empty()) self->ask_timing(*f);
  }

  // A stream that goes away hands over what it still holds, placed by its count; with `until`, only the
  // sound captured before that time.
  void hand_over_pending(Followed& f, std::optional<std::int64_t> until = std::nullopt) {
    if (f.timing.anchor_100ns) {
      const std::int64_t anchor = *f.timing.anchor_100ns;
      const std::size_t channels = spec.channels;
      for (auto& [first, samples] : f.pending) {
        if (first < f.timing.anchor_frame) continue;
        const std::uint64_t offset = first - f.timing.anchor_frame;
        if (until) {
          const std::int64_t before = (*until - anchor) * static_cast<std::int64_t>(spec.rate) / 10'000'000 -
                                      static_cast<std::int64_t>(offset);
          if (before <= 0) continue;
          samples.resize(std::min(samples.size(), static_cast<std::size_t>(before) * channels));
        }
        on_chunk(MonitorChunk{anchor, offset, std::move(samples)});
      }
    }
    f.pending.clear();
  }

  void update_complete_through() {
    std::int64_t through = std::numeric_limits<std::int64_t>::max();
    for (const auto& [input, f] : streams) {
      if (!f->dead) through = std::min(through, f->complete_through);
    }
    complete_through.store(through);
  }

  static void on_tick(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* u) {
    auto* self = static_cast<Impl*>(u);
    if (self->closing) return;
    for (auto& [input, f] : self->streams) self->ask_timing(*f);
    pa_context_rttime_restart(self->context, e, pa_rtclock_now() + timing_interval_usec);
  }

  static void on_stream_state(pa_stream* s, void* u) {
    auto* f = static_cast<Followed*>(u);
    Impl* self = f->owner;
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
      f->dead = true;
      if (!self->closing) self->hand_over_pending(*f);
      self->update_complete_through();
      if (!self->closing && self->started) {
        if (f->input == whole_output) {
          // The source (or the default output) went away, or the server did: the track goes on in silence
          // and the stream is opened again when it can be.
          if (!self->lost) {
            if (!self->single_down) {
              kLog.warn("{}: the recording stream stopped ({}); trying again while the take runs",
                        self->request.what, self->error_text());
            }
            self->single_down = true;
            close_stream(*f);
            self->streams.erase(f->input);  // `f` is gone from here on
            self->update_complete_through();
            self->schedule_retry();
          }
        } else {
          // Killed when the application's stream moved to another output, or gone with it: look again.
          forget(pa_context_get_sink_input_info(self->context, f->input, &Impl::on_sink_input, self));
        }
      }
    }
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  static void on_subscription(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* u) {
    auto* self = static_cast<Impl*>(u);
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT || self->closing ||
        self->request.source)
      return;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
      if (auto it = self->streams.find(index); it != self->streams.end()) {
        // What the server sent before the stream went is here already: it is kept.
        take_readable(*it->second);
        self->hand_over_pending(*it->second);
        close_stream(*it->second);
        self->streams.erase(it);
        self->update_complete_through();
      }
      return;
    }
    forget(pa_context_get_sink_input_info(c, index, &Impl::on_sink_input, self));
  }

  // Whether a stream played by `stream_pid` is heard, the requested process's family read now.
  bool wanted(std::int32_t stream_pid) {
    const bool running = request.pid && process_running(*request.pid);
    if (request.pid && !running && !told_gone) {
      told_gone = true;
      kLog.info("{}: process {} has ended, every stream but ours is heard", request.what, *request.pid);
    }
    return wanted_stream(stream_pid, request.pid, running, own_pid, &parent_process);
  }

  // Where a stream cannot be recorded on its own, the whole default output is recorded in place of every
  // stream (a display's sound, ours included, rather than none).
  void fall_back(const std::string& why) {
    if (whole || closing) return;
    kLog.warn("{}: {}; recording the default output's monitor instead", request.what, why);
    whole = true;
    for (auto it = streams.begin(); it != streams.end();) {
      // The default output's whole monitor, already open, goes on as it is.
      if (it->first == whole_output && !it->second->dead) {
        ++it;
        continue;
      }
      hand_over_pending(*it->second);
      close_stream(*it->second);
      it = streams.erase(it);
    }
    if (!streams.contains(whole_output)) {
      if (auto r = open_stream(whole_output, "@DEFAULT_MONITOR@", 0); !r) report(r.error().message());
    }
    update_complete_through();
  }

  static void on_sink_input(pa_context* c, const pa_sink_input_info* i, int eol, void* u) {
    auto* self = static_cast<Impl*>(u);
    pa_threaded_mainloop_signal(self->loop, 0);
    if (eol != 0 || i == nullptr || self->closing || self->whole) return;
    const char* p = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    const auto stream_pid = p == nullptr ? 0 : static_cast<std::int32_t>(std::strtol(p, nullptr, 10));
    if (self->default_whole) {
      // The look at the outputs that follows lists this stream again once the default output is known.
      if (self->default_sink == PA_INVALID_INDEX) return;
      if (i->sink == self->default_sink) {
        // Heard through the output's whole monitor, unless it is ours.
        if (stream_pid == self->own_pid) self->leave_default_whole();
        return;
      }
    }
    auto it = self->streams.find(i->index);
    if (it != self->streams.end() && !it->second->dead) return;
    if (!self->wanted(stream_pid)) return;
    if (it != self->streams.end() && it->second->reopens >= max_reopens) {
      if (!self->request.pid) self->fall_back("a stream keeps failing to be recorded");
      return;
    }
    // The record stream goes on the monitor of the output this stream plays to.
    self->pending.push_back(PendingSink{self, i->index});
    forget(pa_context_get_sink_info_by_index(c, i->sink, &Impl::on_sink, &self->pending.back()));
  }

  static void on_sink(pa_context*, const pa_sink_info* i, int eol, void* u) {
    auto* pending = static_cast<PendingSink*>(u);
    Impl* self = pending->owner;
    if (eol != 0) {
      self->pending.remove_if([&](const PendingSink& p) { return &p == pending; });
      return;
    }
    if (i == nullptr || i->monitor_source_name == nullptr || self->closing || self->whole) return;
    if (self->default_whole && i->index == self->default_sink) return;  // its whole monitor hears it
    auto it = self->streams.find(pending->input);
    if (it != self->streams.end() && !it->second->dead) return;  // opened meanwhile
    const int reopens = it == self->streams.end() ? 0 : it->second->reopens + 1;
    if (auto r = self->open_stream(pending->input, i->monitor_source_name, reopens); !r) {
      if (self->request.pid) {
        self->report(r.error().message());
      } else {
        self->fall_back("a stream could not be recorded (" + r.error().message() + ")");
      }
    }
  }

  Result<void> follow() {
    LoopLock lock(loop);
    auto r = follow_locked();
    started = r.has_value();
    if (started) {
      ticker = pa_context_rttime_new(context, pa_rtclock_now() + timing_interval_usec, &Impl::on_tick, this);
    }
    return r;
  }

  Result<void> follow_locked() {
    if (request.source) {
      // One source: it is recording once the server has accepted the stream.
      if (auto r = open_stream(whole_output, request.source->c_str(), 0); !r) return r;
      for (;;) {
        auto it = streams.find(whole_output);
        if (it == streams.end() || it->second->stream == nullptr) return make_error(error_text());
        const pa_stream_state_t st = pa_stream_get_state(it->second->stream);
        if (st == PA_STREAM_READY) return {};
        if (!PA_STREAM_IS_GOOD(st)) return make_error(error_text());
        pa_threaded_mainloop_wait(loop);
      }
    }
    // Subscribed before the first look, so that no stream started in between is missed.
    pa_context_set_subscribe_callback(context, &Impl::on_subscription, this);
    finish(pa_context_subscribe(
        context, PA_SUBSCRIPTION_MASK_SINK_INPUT,
        [](pa_context*, int, void* u) { pa_threaded_mainloop_signal(static_cast<Impl*>(u)->loop, 0); },
        this));
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return make_error(error_text());
    if (request.pid) {
      finish(pa_context_get_sink_input_info_list(context, &Impl::on_sink_input, this));
      return {};
    }
    look_at_outputs();
    while (!looked) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return make_error(error_text());
      pa_threaded_mainloop_wait(loop);
    }
    return {};
  }

  // A display's take: which output is the default, then every stream that plays; the default output's whole
  // monitor opens once none of the streams that play to it is ours.
  void look_at_outputs() {
    default_whole = true;
    default_sink = PA_INVALID_INDEX;
    default_monitor.clear();
    if (pa_operation* op = pa_context_get_server_info(context, &Impl::on_server_info, this)) {
      pa_operation_unref(op);
    } else {
      list_streams();
    }
  }

  static void on_server_info(pa_context* c, const pa_server_info* i, void* u) {
    auto* self = static_cast<Impl*>(u);
    if (self->closing) return;
    pa_operation* op = nullptr;
    if (i != nullptr && i->default_sink_name != nullptr) {
      op = pa_context_get_sink_info_by_name(c, i->default_sink_name, &Impl::on_default_sink, self);
    }
    if (op != nullptr) {
      pa_operation_unref(op);
    } else {
      self->list_streams();
    }
  }

  static void on_default_sink(pa_context*, const pa_sink_info* i, int eol, void* u) {
    auto* self = static_cast<Impl*>(u);
    if (eol == 0) {
      if (i != nullptr && i->monitor_source_name != nullptr) {
        self->default_sink = i->index;
        self->default_monitor = i->monitor_source_name;
      }
      return;
    }
    if (!self->closing) self->list_streams();
  }

  // Every stream that plays: each followed on its own, or heard through the default output's monitor.
  void list_streams() {
    if (default_sink == PA_INVALID_INDEX) default_whole = false;  // no default output: stream by stream
    if (pa_operation* op = pa_context_get_sink_input_info_list(context, &Impl::on_listed_input, this)) {
      pa_operation_unref(op);
    } else {
      looked = true;
      pa_threaded_mainloop_signal(loop, 0);
    }
  }

  static void on_listed_input(pa_context* c, const pa_sink_input_info* i, int eol, void* u) {
    auto* self = static_cast<Impl*>(u);
    if (eol == 0) {
      on_sink_input(c, i, eol, u);
      return;
    }
    if (!self->closing && self->default_whole && !self->whole && !self->streams.contains(whole_output)) {
      if (auto r = self->open_stream(whole_output, self->default_monitor.c_str(), 0); !r) {
        kLog.warn("{}: the output's monitor cannot be recorded ({}); recording its streams one by one",
                  self->request.what, r.error().message());
        self->default_whole = false;
        forget(pa_context_get_sink_input_info_list(c, &Impl::on_sink_input, self));
      }
    }
    self->looked = true;
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  // A stream of ours plays to the default output: its whole monitor would hear it. What that monitor
  // captured before now is kept; from now on the output's other streams are followed one by one.
  void leave_default_whole() {
    default_whole = false;
    kLog.info("{}: a stream of ours plays to the output; its other streams are recorded one by one",
              request.what);
    if (auto it = streams.find(whole_output); it != streams.end()) {
      take_readable(*it->second);
      hand_over_pending(*it->second, process_clock_100ns());
      close_stream(*it->second);
      streams.erase(it);
      update_complete_through();
    }
    forget(pa_context_get_sink_input_info_list(context, &Impl::on_sink_input, this));
  }
};

SoundFollower::SoundFollower(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SoundFollower::~SoundFollower() = default;

std::int64_t SoundFollower::complete_through_100ns() const {
  return impl_->complete_through.load();
}

Result<std::unique_ptr<SoundFollower>> SoundFollower::start(const FollowRequest& request, OnChunk on_chunk,
                                                            OnError on_error) {
  auto impl = std::make_unique<Impl>();
  impl->request = request;
  if (request.source) {
    impl->spec.rate = request.rate;
    impl->spec.channels = request.channels;
    if (pa_sample_spec_valid(&impl->spec) == 0) return make_error(pa_strerror(PA_ERR_INVALID));
  }
  impl->on_chunk = std::move(on_chunk);
  impl->on_error = std::move(on_error);
  if (auto r = impl->connect(); !r) return std::unexpected(r.error());
  if (auto r = impl->follow(); !r) return std::unexpected(r.error());
  return std::unique_ptr<SoundFollower>(new SoundFollower(std::move(impl)));
}

}  // namespace vorlami::pulse
