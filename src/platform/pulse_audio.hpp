#pragma once
// PulseAudio (or PipeWire's PulseAudio service) for recording: what the server offers (sources, sinks, the
// streams that applications play) and a watch on its sources. Recording itself follows the server
// (pulse_follow.hpp). Errors are PulseAudio's own texts.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace vorlami::pulse {

struct Source {
  std::string name;         // stable identifier
  std::string description;  // shown to people
  bool is_monitor = false;  // the monitor of a sink: computer sound, not a microphone
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

struct Sink {
  std::uint32_t index = 0;
  std::string name;
  std::string monitor_source;
};

// A stream an application plays.
struct SinkInput {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  std::int32_t pid = 0;  // application.process.id, 0 when unknown
};

struct ServerState {
  std::string default_source;
  std::string default_sink;
  std::vector<Source> sources;
  std::vector<Sink> sinks;
  std::vector<SinkInput> sink_inputs;
};

// One look at the server.
Result<ServerState> query_server();

// Watches the server for sources coming and going (a microphone plugged in or out) and for a new default
// source: `on_change` runs on the watch's own client thread after each such event and must not block.
// Dropping the watch stops its thread and joins it; no call of `on_change` runs after the destructor.
class SourceWatch {
 public:
  static Result<std::unique_ptr<SourceWatch>> start(std::function<void()> on_change);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  struct Impl;

 private:
  explicit SourceWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlami::pulse
