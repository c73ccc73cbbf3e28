#include "capture/screen_encoder.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "media/ffmpeg.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"capture"};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

using Picture = std::shared_ptr<const std::vector<std::uint8_t>>;

// Distinct pictures held for ffmpeg at most (at least one is always taken), whatever the frame size: the
// bound in time below keeps far fewer for the usual sizes.
constexpr std::size_t kMaxHeldBytes = std::size_t{256} << 20;

// How late a picture may reach ffmpeg before pictures are thinned out: a second, which also covers
// ffmpeg's start (a third of a second or more, longer on a busy machine).
std::uint64_t backlog_limit(int frame_rate) {
  return static_cast<std::uint64_t>(std::max(frame_rate, 1));
}

// One slot of the video: its picture (a repeated one is the same buffer again) and its tick's time.
struct Slot {
  Picture picture;
  std::int64_t due_100ns = 0;
};

// Pictures on their way into ffmpeg's input, written by a thread of their own. ffmpeg reads its first frame
// only once it has started and may fall behind for a moment later on; the capture keeps just four frames,
// so the encoder thread goes on taking them and queues them here. A repeated picture is queued as the same
// buffer again: only distinct pictures count against the bound in bytes.
class PictureWriter {
 public:
  PictureWriter(int fd, std::shared_ptr<EncoderStats> stats) {
    auto [tx, rx] = channel_unbounded<Slot>();
    tx_ = std::move(tx);
    thread_ = std::jthread(run, std::move(rx), fd, state_, std::move(stats));
  }
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  ~PictureWriter() { finish(); }

  bool has_room(std::size_t bytes) const {
    const std::size_t held = state_->held.load();
    return held == 0 || held + bytes <= kMaxHeldBytes;
  }
  Picture hold(std::vector<std::uint8_t>&& data) {
    const std::size_t bytes = data.size();
    state_->held.fetch_add(bytes);
    return Picture(new std::vector<std::uint8_t>(std::move(data)),
                   [state = state_, bytes](const std::vector<std::uint8_t>* p) {
                     state->held.fetch_sub(bytes);
                     delete p;
                   });
  }
  // False once the writer has stopped on a failed write.
  bool push(const Picture& picture, std::int64_t due_100ns) {
    if (state_->failed.load()) return false;
    state_->queued.fetch_add(1);
    return tx_.send(Slot{picture, due_100ns});
  }
  bool failed() const { return state_->failed.load(); }
  // Slots queued and not yet taken by ffmpeg's input.
  std::uint64_t backlog() const { return state_->queued.load(); }

  // No more pictures: waits until the queued ones are written (or a write failed) or until `deadline`;
  // true when the writer is done.
  bool drain(std::chrono::steady_clock::time_point deadline) {
    tx_.reset();
    while (!state_->done.load()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
  }
  // Joins the thread; its write must be able to end (the input closed or its reader gone).
  void finish() {
    tx_.reset();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct State {
    std::atomic<std::size_t> held{0};
    std::atomic<std::uint64_t> queued{0};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
  };

  static void run(Receiver<Slot> slots, int fd, std::shared_ptr<State> state,
                  std::shared_ptr<EncoderStats> stats) {
    while (auto s = slots.recv()) {
      if (!write_all(fd, s->picture->data(), s->picture->size())) {
        state->failed.store(true);
        break;
      }
      state->queued.fetch_sub(1);
      if (stats) stats->written.add(std::chrono::nanoseconds((process_clock_100ns() - s->due_100ns) * 100));
    }
    state->done.store(true);
  }

  Sender<Slot> tx_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::jthread thread_;
};

// Lets the writer hand over what is queued, closes the input (ffmpeg then writes its last fragment and
// exits) and gives it 15 s for each before killing it.
void finish_encoder(VideoEncoder& enc, PictureWriter& writer) {
  if (!writer.drain(std::chrono::steady_clock::now() + std::chrono::seconds(15))) {
    kLog.warn("screen encoder did not take its last frames within 15 s; killed");
    (void)enc.child.kill();
  }
  writer.finish();
  enc.stdin_pipe.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    auto status = enc.child.try_wait();
    if (status && *status) return;
    if (!status || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  kLog.warn("screen encoder did not finish within 15 s; killed");
  (void)enc.child.kill();
  (void)enc.child.wait();
}

// ffmpeg has to keep pace with the capture on a busy machine too, or the take is thinned out: at normal
// priority among a few busy programs it takes seconds to start and encodes slower than real time. The
// encoder thread (and the thread feeding ffmpeg, which inherits it) and ffmpeg's main thread, whose nice
// value every thread it starts inherits, ask for a raised nice value; where the system does not permit it,
// everything runs as it is. Logged once.
bool raise_nice(std::int64_t thread_id) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id), -10) == 0;
}

void note_priority(bool raised) {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    kLog.debug("screen encoder and ffmpeg: {}",
               raised ? "nice -10" : "normal priority (a raised one is not permitted)");
}

void set_error(SharedCaptureState& shared, std::string text) {
  std::lock_guard lock(shared.mutex);
  shared.error = std::move(text);
}

}  // namespace

void DurationSpread::add(std::chrono::nanoseconds d) {
  const double ms = std::max(0.0, std::chrono::duration<double, std::milli>(d).count());
  const auto tenths = static_cast<std::size_t>(std::min(ms * 10.0, 1e9));
  const std::size_t i =
      tenths < kFine ? tenths : std::min(kFine + (tenths - kFine) / 10, buckets_.size() - 1);
  ++buckets_[i];
  ++count_;
  max_ms_ = std::max(max_ms_, ms);
}

double DurationSpread::percentile_ms(double p) const {
  if (count_ == 0) return 0;
  const auto wanted =
      static_cast<std::uint64_t>(std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(count_)));
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    seen += buckets_[i];
    if (seen >= std::max<std::uint64_t>(wanted, 1)) {
      if (i + 1 == buckets_.size()) return max_ms_;
      const double upper =
          i < kFine ? static_cast<double>(i + 1) / 10.0 : 10.0 + static_cast<double>(i - kFine + 1);
      return std::min(upper, max_ms_);
    }
  }
  return max_ms_;
}

FramePlan plan_frame(std::optional<std::uint64_t> last_tick, std::uint64_t taken_tick, std::uint64_t tick,
                     std::uint64_t backlog, std::uint64_t max_backlog) {
  FramePlan plan;
  if (!last_tick) {
    plan.take = true;
    return plan;
  }
  if (tick <= *last_tick) {
    plan.skip = true;
    return plan;
  }
  plan.repeats = tick - *last_tick - 1;
  // The new picture reaches ffmpeg after everything queued and the repeats before it.
  const std::uint64_t ahead = backlog + plan.repeats;
  const std::uint64_t limit = std::max<std::uint64_t>(max_backlog, 1);
  const std::uint64_t stride = ahead <= limit ? 1 : ahead / limit + (ahead % limit != 0 ? 1 : 0);
  plan.take = tick - std::min(taken_tick, tick) >= stride;
  return plan;
}

std::int64_t screen_bit_rate(std::uint32_t width, std::uint32_t height, int frame_rate) {
  const auto pixels = static_cast<std::uint64_t>(width) * height;
  const double b = static_cast<double>(frame_rate) * static_cast<double>(pixels) * 0.11;
  return static_cast<std::int64_t>(std::clamp(b, 8'000'000.0, 60'000'000.0));
}

std::vector<std::string> screen_encoder_args(std::uint32_t width, std::uint32_t height, int frame_rate,
                                             bool videotoolbox, const std::filesystem::path& output) {
  std::vector<std::string> a = {
      "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "nv12", "-s",
      fmt::format("{}x{}", width, height),
      // Frame n of the input is the picture of the capture's tick n: its time is exactly n / F.
      "-framerate", std::to_string(frame_rate), "-thread_queue_size", "64", "-i", "pipe:0", "-fps_mode",
      "passthrough"};
  const std::string gop = std::to_string(2 * frame_rate);
  if (videotoolbox) {
    a.insert(a.end(),
             {"-c:v", "h264_videotoolbox", "-b:v", std::to_string(screen_bit_rate(width, height, frame_rate)),
              "-realtime", "1", "-allow_sw", "1", "-profile:v", "high", "-g", gop});
  } else {
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "20", "-g", gop});
  }
  a.insert(a.end(), {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                     "bt709", "-movflags", "+frag_keyframe+empty_moov+default_base_moof",
                     // Without this the muxer holds finished fragments back for up to 256 KiB, which a killed
                     // encoder would take with it.
                     "-flush_packets", "1", "-y", output.string()});
  return a;
}

void screen_encoder_thread(Receiver<CaptureFrame> frames, std::filesystem::path folder,
                           std::shared_ptr<SharedCaptureState> shared,
                           std::shared_ptr<std::atomic<bool>> encoder_stop, int frame_rate,
                           EncoderOptions options) {
  const bool raised = raise_nice(::gettid());
  std::optional<VideoEncoder> enc;
  std::optional<PictureWriter> writer;
  std::uint32_t width = 0, height = 0;
  std::uint64_t written = 0, repeated = 0, late = 0, first_tick = 0, last_tick = 0, taken_tick = 0;
  std::int64_t first_100ns = 0;
  Picture last;
  auto writer_failed = [&] {
    std::string text(trim_white_space(enc->stderr_text->copy_when_finished(std::chrono::milliseconds(500))));
    if (text.empty()) text = tr("L'encodeur vidéo s'est arrêté.", "The video encoder stopped.");
    set_error(*shared, std::move(text));
  };
  for (;;) {
    auto got = frames.recv_timeout(std::chrono::milliseconds(100));
    if (writer && writer->failed()) {
      writer_failed();
      break;
    }
    if (!got) {
      if (got.error() == ChannelStatus::Timeout) {
        // Looked at only here, so the frames still queued when the stream stopped are encoded first.
        if (encoder_stop->load()) break;
        continue;
      }
      break;  // no sender left
    }
    auto* frame = std::get_if<capture_frame::Nv12>(&*got);
    if (frame == nullptr) continue;
    if (!enc) {
      width = static_cast<std::uint32_t>(frame->width);
      height = static_cast<std::uint32_t>(frame->height);
      Command cmd(options.program.empty() ? ffmpeg_path() : options.program);
      cmd.add(
          screen_encoder_args(width, height, frame_rate, options.videotoolbox, folder / screen_segment_name));
      cmd.inherit_fds = options.inherit_fds;
      // Should the recorder die, ffmpeg still holds up to a whole group of pictures that no fragment has
      // written yet. It is left to outlive us: our death closes its input, and at that end it writes what it
      // holds and ends on its own (a signal, even SIGTERM, would make it end without writing them). The
      // session folder's lock it keeps makes recovery wait for it.
      cmd.dies_with_us = false;
      auto started = spawn_ffmpeg(std::move(cmd));
      if (!started) {
        const Error& e = started.error();
        const std::string& reason = e.messages.size() > 1 ? e.messages.back() : e.message();
        set_error(*shared, trf("Encodeur vidéo indisponible : {}", "Video encoder unavailable: {}", reason));
        break;
      }
      enc = std::move(*started);
      // Right after the start, before ffmpeg starts the encoder's threads.
      note_priority(raised && raise_nice(enc->child.pid()));
      // A frame is megabytes: a larger pipe takes it in fewer wake-ups of both sides (the system caps the
      // size for us; a refusal keeps the default).
      (void)::fcntl(enc->stdin_pipe.get(), F_SETPIPE_SZ, 1 << 20);
      writer.emplace(enc->stdin_pipe.get(), options.stats);
      // The video's time 0 is its first frame's tick, however long ffmpeg takes to read it.
      std::lock_guard lock(shared->mutex);
      shared->segments = {
          SegmentInfo{std::string(screen_segment_name), frame->stamp.time_100ns, {width, height}}};
      write_segments_json(folder, shared->segments);
    }
    // A recording keeps its first size; a frame of another size, or one that comes too late for its
    // place, is left out and its tick shows the previous picture.
    if (frame->width != width || frame->height != height) continue;
    const std::uint64_t backlog = writer->backlog();
    if (options.stats) {
      options.stats->arrival.add(
          std::chrono::nanoseconds((process_clock_100ns() - frame->stamp.time_100ns) * 100));
      options.stats->backlog.add(std::chrono::nanoseconds(static_cast<std::int64_t>(backlog) *
                                                          1'000'000'000LL / std::max(frame_rate, 1)));
    }
    const FramePlan plan = plan_frame(last ? std::optional(last_tick) : std::nullopt, taken_tick,
                                      frame->stamp.tick, backlog, backlog_limit(frame_rate));
    if (plan.skip) continue;
    bool ok = true;
    if (!last) {
      first_tick = frame->stamp.tick;
      first_100ns = frame->stamp.time_100ns;
    }
    // A slot's time, from its tick: the stamps of the capture are its ticks' times.
    auto due = [&](std::uint64_t t) {
      return first_100ns + static_cast<std::int64_t>((t - first_tick) * 10'000'000ULL /
                                                     static_cast<std::uint64_t>(std::max(frame_rate, 1)));
    };
    for (std::uint64_t t = last_tick + 1; ok && last && t < frame->stamp.tick; ++t, ++repeated)
      ok = writer->push(last, due(t));
    if (last && !(plan.take && writer->has_room(frame->data.size()))) {
      // ffmpeg is far behind: the tick shows the previous picture rather than let the video lag further.
      ++repeated;
      ++late;
    } else {
      last = writer->hold(std::move(frame->data));
      taken_tick = frame->stamp.tick;
    }
    ok = ok && writer->push(last, frame->stamp.time_100ns);
    last_tick = frame->stamp.tick;
    if (!ok) {
      writer_failed();
      break;
    }
    written = last_tick - first_tick + 1;
  }
  last.reset();
  if (enc) {
    finish_encoder(*enc, *writer);
    kLog.info(
        "screen encoder wrote {} frames of {}x{}, {} of them repeating the previous picture ({} pictures "
        "left "
        "out because ffmpeg was behind)",
        written, width, height, repeated, late);
  }
  if (options.stats) {
    options.stats->late_pictures = late;
    options.stats->repeated = repeated;
  }
}

}  // namespace vorlami
