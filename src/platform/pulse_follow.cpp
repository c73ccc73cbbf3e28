#include "platform/pulse_follow.hpp"

#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <map>

#include "util/clock.hpp"

namespace vorlami::pulse {

void place_delivery(StreamTiming& timing, std::int64_t now_100ns, std::int64_t queued_100ns) {
  const std::int64_t captured = now_100ns - queued_100ns;
  if (timing.anchor_100ns) {
    const std::int64_t placed =
        *timing.anchor_100ns + static_cast<std::int64_t>(timing.offset) * 10'000'000 / follow_rate;
    if (captured - placed <= follow_gap_100ns) return;
  }
  timing.anchor_100ns = captured;
  timing.offset = 0;
}

namespace {

// The key of the one stream that records everything the default output plays.
constexpr std::uint32_t whole_output = PA_INVALID_INDEX;
// A stream that keeps failing right after it opens is not opened again forever.
constexpr int max_reopens = 5;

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
  std::map<std::uint32_t, std::unique_ptr<Followed>> streams;  // by sink input (or whole_output)
  std::list<PendingSink> pending;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    if (loop == nullptr) return;
    {
      LoopLock lock(loop);
      closing = true;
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

  Result<void> connect() {
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr) return make_error(pa_strerror(PA_ERR_INTERNAL));
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), request.client_name.c_str());
    if (context == nullptr) return make_error(pa_strerror(PA_ERR_INTERNAL));
    pa_context_set_state_callback(context, &Impl::on_context_state, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return make_error(error_text());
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
    if (pa_context_get_state(c) == PA_CONTEXT_FAILED && self->started && !self->closing) {
      self->report(self->error_text());
    }
    pa_threaded_mainloop_signal(self->loop, 0);
  }

  // Opens a record stream on `source`; for an application stream, only that stream's sound.
  Result<void> open_stream(std::uint32_t input, const char* source, int reopens) {
    auto f = std::make_unique<Followed>();
    f->owner = this;
    f->input = input;
    f->reopens = reopens;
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
    if (pa_stream_connect_record(f->stream, source, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      close_stream(*f);
      return make_error(error_text());
    }
    if (auto old = streams.find(input); old != streams.end()) close_stream(*old->second);
    streams[input] = std::move(f);
    return {};
  }

  static void close_stream(Followed& f) {
    if (f.stream == nullptr) return;
    pa_stream_set_read_callback(f.stream, nullptr, nullptr);
    pa_stream_set_state_callback(f.stream, nullptr, nullptr);
    pa_stream_disconnect(f.stream);
    pa_stream_unref(f.stream);
    f.stream = nullptr;
    f.dead = true;
  }

  static void on_read(pa_stream* s, std::size_t, void* u) {
    auto* f = static_cast<Followed*>(u);
    Impl* self = f->owner;
    while (pa_stream_readable_size(s) > 0) {
      // Everything queued here was captured before now; the oldest of it first.
      const auto queued =
          static_cast<std::int64_t>(pa_bytes_to_usec(pa_stream_readable_size(s), &self->spec)) * 10;
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      place_delivery(f->timing, process_clock_100ns(), queued);
      // A hole (the server had nothing for a stretch) comes without a pointer: its length still counts.
      if (data != nullptr) {
        f->reopens = 0;  // it works: a later move may open it again
        const auto* p = static_cast<const float*>(data);
        MonitorChunk chunk{*f->timing.anchor_100ns, f->timing.offset,
                           std::vector<float>(p, p + bytes / sizeof(float))};
        self->on_chunk(std::move(chunk));
      }
      f->timing.offset += bytes / pa_frame_size(&self->spec);
      pa_stream_drop(s);
    }
  }

  static void on_stream_state(pa_stream* s, void* u) {
    auto* f = static_cast<Followed*>(u);
    Impl* self = f->owner;
    const pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
      f->dead = true;
      if (!self->closing) {
        if (f->input == whole_output) {
          self->report(self->error_text());  // the default output went away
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
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT || self->closing)
      return;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
      if (auto it = self->streams.find(index); it != self->streams.end()) {
        close_stream(*it->second);
        self->streams.erase(it);
      }
      return;
    }
    forget(pa_context_get_sink_input_info(c, index, &Impl::on_sink_input, self));
  }

  static void on_sink_input(pa_context* c, const pa_sink_input_info* i, int eol, void* u) {
    auto* self = static_cast<Impl*>(u);
    pa_threaded_mainloop_signal(self->loop, 0);
    if (eol != 0 || i == nullptr || self->closing || !self->request.pid) return;
    const char* p = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (p == nullptr || std::strtol(p, nullptr, 10) != *self->request.pid) return;
    auto it = self->streams.find(i->index);
    if (it != self->streams.end() && !it->second->dead) return;
    if (it != self->streams.end() && it->second->reopens >= max_reopens) return;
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
    if (i == nullptr || i->monitor_source_name == nullptr || self->closing) return;
    auto it = self->streams.find(pending->input);
    if (it != self->streams.end() && !it->second->dead) return;  // opened meanwhile
    const int reopens = it == self->streams.end() ? 0 : it->second->reopens + 1;
    if (auto r = self->open_stream(pending->input, i->monitor_source_name, reopens); !r) {
      self->report(r.error().message());
    }
  }

  Result<void> follow() {
    LoopLock lock(loop);
    auto r = follow_locked();
    started = r.has_value();
    return r;
  }

  Result<void> follow_locked() {
    if (!request.pid) {
      if (auto r = open_stream(whole_output, "@DEFAULT_MONITOR@", 0); !r) return r;
      Followed& f = *streams[whole_output];
      for (;;) {
        const pa_stream_state_t s = pa_stream_get_state(f.stream);
        if (s == PA_STREAM_READY) return {};
        if (!PA_STREAM_IS_GOOD(s)) return make_error(error_text());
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
    finish(pa_context_get_sink_input_info_list(context, &Impl::on_sink_input, this));
    return {};
  }
};

SoundFollower::SoundFollower(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SoundFollower::~SoundFollower() = default;

Result<std::unique_ptr<SoundFollower>> SoundFollower::start(const FollowRequest& request, OnChunk on_chunk,
                                                            OnError on_error) {
  auto impl = std::make_unique<Impl>();
  impl->request = request;
  impl->on_chunk = std::move(on_chunk);
  impl->on_error = std::move(on_error);
  if (auto r = impl->connect(); !r) return std::unexpected(r.error());
  if (auto r = impl->follow(); !r) return std::unexpected(r.error());
  return std::unique_ptr<SoundFollower>(new SoundFollower(std::move(impl)));
}

}  // namespace vorlami::pulse
