#pragma once
// Sound as PulseAudio hands it over, followed for the whole length of a recording: the computer's sound
// (every stream one application (and its helper processes) plays, or every stream but this program's own,
// each through a monitor record stream of its own that opens when the stream appears and closes when it
// goes), or one source (a microphone). Samples are dated by the sound server's own account of each stream
// (how many frames it has written and how long ago the next one was captured) rather than by when they reach
// this process, so that a reader that falls behind, or a whole process that stops for a while, moves nothing.
// When the server goes away (it was restarted), the follower connects again, with growing pauses between
// tries, and follows what the new server plays from then on.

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
  std::vector<float> samples;  // interleaved: stereo, or a source's own channels
};

struct FollowRequest {
  // With a process (a window's): the streams of that process and of its descendants, for an application
  // that plays from a helper process; once that process has ended, every stream but this program's own.
  // Without: every stream but this program's own: the default output's whole monitor for the streams that
  // play to it while none of them is ours (it hears a stream that was already playing from the first moment),
  // else each stream on its own; the default output's monitor in place of every stream when a stream cannot
  // be recorded on its own.
  std::optional<std::int32_t> pid;
  // One source (a microphone) recorded in its own rate and channels, in place of the computer's sound.
  std::optional<std::string> source;
  std::uint32_t rate = follow_rate;  // with a source
  std::uint8_t channels = 2;         // with a source
  std::string client_name = "Vorlami";
  std::string what = "system sound";  // in the log's lines
};

// Whether the stream that process `stream_pid` plays is heard (0: the server does not know who plays it).
// `pid_running` says whether the requested process still runs; `parent_of` gives a process's parent, none
// once the process is gone. Pure, so that it can be tested without a server or processes.
bool wanted_stream(std::int32_t stream_pid, std::optional<std::int32_t> pid, bool pid_running,
                   std::int32_t own_pid,
                   const std::function<std::optional<std::int32_t>(std::int32_t)>& parent_of);

// The connection, its thread and its record streams. The callbacks run on the client library's thread and
// must not block; dropping the object closes every stream and joins the thread, and no callback runs after
// the destructor returns.
class SoundFollower {
 public:
  using OnChunk = std::function<void(MonitorChunk&&)>;
  using OnError = std::function<void(const std::string& text)>;

  // Connects and starts following. Error: PulseAudio's text (no server, no output to monitor, a source that
  // cannot be recorded).
  static Result<std::unique_ptr<SoundFollower>> start(const FollowRequest& request, OnChunk on_chunk,
                                                      OnError on_error);
  ~SoundFollower();
  SoundFollower(const SoundFollower&) = delete;
  SoundFollower& operator=(const SoundFollower&) = delete;

  // The process-clock time up to which every followed stream has handed over what it captured: sound
  // captured before it has been passed to `on_chunk`. Larger than any time while nothing is followed. Any
  // thread may ask.
  std::int64_t complete_through_100ns() const;

  struct Impl;

 private:
  explicit SoundFollower(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What the sound server said about one record stream at one moment: at `at_100ns` (process clock) it had
// written `written` frames into the stream, and the frame it writes next was captured `latency_100ns` before
// that moment (the source's own latency less, for a monitor, the time its sink still takes to play it: sound
// is dated when it is heard). Only the count of frames links a sample to the server's clock, so samples that
// reach this process late, after a stall of the reader or of the whole process, keep their place.
struct ServerTiming {
  std::int64_t at_100ns = 0;
  std::uint64_t written = 0;
  std::int64_t latency_100ns = 0;
};
// The capture time of frame `frame` of the stream (`rate` frames a second) by that account.
std::int64_t captured_at(const ServerTiming& server, std::uint64_t frame, std::uint32_t rate = follow_rate);

// The place of a stream's frames: frame `anchor_frame` was captured at `anchor_100ns`, and the frames after
// it follow by their count. A chunk starts a new stretch only when the server's account of it differs from
// the count by more than `follow_tolerance_100ns`: the stream delivered nothing for a while (a paused
// application, an output that slept) or the server dropped samples it could not hand over. Pure, so that it
// can be tested without a server.
struct StreamTiming {
  std::optional<std::int64_t> anchor_100ns;
  std::uint64_t anchor_frame = 0;
};
inline constexpr std::int64_t follow_tolerance_100ns = 1'000'000;  // 100 ms
// Places the chunk whose first frame is `frame`, by a server account taken after the chunk was written (its
// `written` at or past the chunk's end); returns the chunk's offset from the (possibly new) anchor.
std::uint64_t place_chunk(StreamTiming& timing, const ServerTiming& server, std::uint64_t frame,
                          std::uint32_t rate = follow_rate);

}  // namespace vorlami::pulse
