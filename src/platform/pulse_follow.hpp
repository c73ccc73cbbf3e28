#pragma once
// The computer's sound as PulseAudio plays it, followed for the whole length of a recording: either the
// default output's monitor, or every stream one application plays, each through a monitor record stream of
// its own that opens when the stream appears and closes when it goes. Samples are 48000 Hz stereo floats,
// dated by the count of samples the stream has delivered since its start rather than by when they arrive,
// so that a reader that falls behind moves nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace vorlami::pulse {

inline constexpr std::uint32_t follow_rate = 48000;

// One chunk of a followed stream. Frame `offset` of the stretch that starts at `anchor_100ns` (process clock)
// is the chunk's first frame; a stretch lasts while the stream delivers without a break, holes included.
struct MonitorChunk {
  std::int64_t anchor_100ns = 0;
  std::uint64_t offset = 0;
  std::vector<float> samples;  // interleaved stereo
};

struct FollowRequest {
  std::optional<std::int32_t> pid;  // only this process's streams; none: everything the default output plays
  std::string client_name = "Vorlami";
};

// The connection, its thread and its record streams. The callbacks run on the client library's thread and
// must not block; dropping the object closes every stream and joins the thread, and no callback runs after
// the destructor returns.
class SoundFollower {
 public:
  using OnChunk = std::function<void(MonitorChunk&&)>;
  using OnError = std::function<void(const std::string& text)>;

  // Connects and starts following. Error: PulseAudio's text (no server, no output to monitor).
  static Result<std::unique_ptr<SoundFollower>> start(const FollowRequest& request, OnChunk on_chunk,
                                                      OnError on_error);
  ~SoundFollower();
  SoundFollower(const SoundFollower&) = delete;
  SoundFollower& operator=(const SoundFollower&) = delete;

  struct Impl;

 private:
  explicit SoundFollower(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The place of a stream's next frames. `queued_100ns` is how much sound the client library holds unread at
// `now_100ns`, the oldest of it next. A stretch starts at the first delivery, dated by its arrival less what
// is queued, and goes on by the count of frames delivered (holes included) however late the reader takes
// them; a new stretch starts only when the stream has fallen more than `follow_gap_100ns` behind the clock,
// because the device delivered nothing meanwhile (a paused application, an output that slept). The server's
// own latency figure is not used: a sleeping output reports one that has nothing to do with its samples.
// Pure, so that it can be tested without a server.
struct StreamTiming {
  std::optional<std::int64_t> anchor_100ns;
  std::uint64_t offset = 0;
};
inline constexpr std::int64_t follow_gap_100ns = 2'000'000;  // 200 ms
void place_delivery(StreamTiming& timing, std::int64_t now_100ns, std::int64_t queued_100ns);

}  // namespace vorlami::pulse
