#include "platform/pulse_audio.hpp"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <utility>

namespace vorlami::pulse {
namespace {

// A threaded main loop with one connected context. Everything below runs with the loop's lock held, as the
// client library asks.
class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
  }

  Result<void> connect(const char* name) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return make_error(pa_strerror(PA_ERR_INTERNAL));
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
    if (context_ == nullptr) return make_error(pa_strerror(PA_ERR_INTERNAL));
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return make_error(pa_strerror(pa_context_errno(context_)));
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return make_error(pa_strerror(PA_ERR_INTERNAL));
    Lock lock(loop_);
    for (;;) {
      pa_context_state_t s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) return {};
      if (!PA_CONTEXT_IS_GOOD(s)) return make_error(pa_strerror(pa_context_errno(context_)));
      pa_threaded_mainloop_wait(loop_);
    }
  }

  struct Lock {
    explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    pa_threaded_mainloop* loop;
  };

  // Waits (lock held) until the operation has run its callbacks.
  void finish(pa_operation* op) {
    if (op == nullptr) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct QueryState {
  ServerState state;
  pa_threaded_mainloop* loop = nullptr;
};

void signal_loop(QueryState* q) {
  pa_threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

Result<ServerState> query_server() {
  Client client;
  if (auto r = client.connect("Vorlami"); !r) return std::unexpected(r.error());
  QueryState q;
  q.loop = client.loop();
  Client::Lock lock(client.loop());
  pa_context* c = client.context();
  client.finish(pa_context_get_server_info(
      c,
      [](pa_context*, const pa_server_info* i, void* u) {
        auto* qs = static_cast<QueryState*>(u);
        if (i != nullptr) {
          qs->state.default_source = i->default_source_name != nullptr ? i->default_source_name : "";
          qs->state.default_sink = i->default_sink_name != nullptr ? i->default_sink_name : "";
        }
        signal_loop(qs);
      },
      &q));
  client.finish(pa_context_get_source_info_list(
      c,
      [](pa_context*, const pa_source_info* i, int eol, void* u) {
        auto* qs = static_cast<QueryState*>(u);
        if (eol == 0 && i != nullptr) {
          qs->state.sources.push_back(
              Source{i->name != nullptr ? i->name : "", i->description != nullptr ? i->description : "",
                     i->monitor_of_sink != PA_INVALID_INDEX, i->sample_spec.rate, i->sample_spec.channels});
        }
        signal_loop(qs);
      },
      &q));
  client.finish(pa_context_get_sink_info_list(
      c,
      [](pa_context*, const pa_sink_info* i, int eol, void* u) {
        auto* qs = static_cast<QueryState*>(u);
        if (eol == 0 && i != nullptr) {
          qs->state.sinks.push_back(Sink{i->index, i->name != nullptr ? i->name : "",
                                         i->monitor_source_name != nullptr ? i->monitor_source_name : ""});
        }
        signal_loop(qs);
      },
      &q));
  client.finish(pa_context_get_sink_input_info_list(
      c,
      [](pa_context*, const pa_sink_input_info* i, int eol, void* u) {
        auto* qs = static_cast<QueryState*>(u);
        if (eol == 0 && i != nullptr) {
          std::int32_t pid = 0;
          if (const char* p = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID)) {
            pid = static_cast<std::int32_t>(std::strtol(p, nullptr, 10));
          }
          qs->state.sink_inputs.push_back(SinkInput{i->index, i->sink, pid});
        }
        signal_loop(qs);
      },
      &q));
  return std::move(q.state);
}

struct SourceWatch::Impl {
  Client client;
  std::function<void()> on_change;
};

SourceWatch::SourceWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The client's destructor stops its loop (joining the thread) before the callback's target goes.
SourceWatch::~SourceWatch() = default;

Result<std::unique_ptr<SourceWatch>> SourceWatch::start(std::function<void()> on_change) {
  auto impl = std::make_unique<Impl>();
  impl->on_change = std::move(on_change);
  if (auto connected = impl->client.connect("Vorlami device watch"); !connected) {
    return std::unexpected(connected.error());
  }
  Impl* raw = impl.get();
  Client::Lock lock(raw->client.loop());
  pa_context_set_subscribe_callback(
      raw->client.context(),
      [](pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* data) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Sources added or removed, or the server's defaults changed; a source's volume changing is not news.
        const bool news =
            (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE) ||
            facility == PA_SUBSCRIPTION_EVENT_SERVER;
        if (news) static_cast<Impl*>(data)->on_change();
      },
      raw);
  pa_operation* op = pa_context_subscribe(
      raw->client.context(),
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
      nullptr);
  if (op == nullptr) return make_error(pa_strerror(pa_context_errno(raw->client.context())));
  pa_operation_unref(op);
  return std::unique_ptr<SourceWatch>(new SourceWatch(std::move(impl)));
}

}  // namespace vorlami::pulse
