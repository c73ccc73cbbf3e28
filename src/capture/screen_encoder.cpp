#include "capture/screen_encoder.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <functional>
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

// Distinct pictures held for ffmpeg at most, whatever the frame size: the bound in time keeps far fewer
// for the usual sizes.
constexpr std::size_t kMaxHeldBytes = std::size_t{256} << 20;

// One picture on its way into ffmpeg's input.
struct Pending {
  std::uint64_t tick = 0;
  std::int64_t time_100ns = 0;  // its slot's time in the video
  std::int64_t due_100ns = 0;   // its tick's time on the process clock
  std::vector<std::uint8_t> data;
};

// Pictures on their way into ffmpeg's input, written by a thread of their own. ffmpeg reads its first frame
// only once it has started and may fall behind for a moment later on; the capture keeps just four frames,
// so the encoder thread goes on taking them and queues them here. What waits here is lost should the
// recorder be killed: it is bounded in time, the oldest pictures making way for the new ones.
class PictureWriter {
 public:
  // `first` runs on the writer's thread before anything is written: what it does (a file written and
  // flushed) then keeps the encoder thread from the capture's short queue for no time.
  PictureWriter(int fd, std::vector<std::uint8_t> header, std::uint64_t max_slots,
                std::shared_ptr<EncoderStats> stats, std::function<void()> first)
      : max_slots_(max_slots) {
    thread_ = std::jthread(run, fd, std::move(header), state_, std::move(stats), std::move(first));
  }
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  ~PictureWriter() { finish(); }

  // Queues a picture after leaving out the oldest waiting ones beyond the bounds; how many were left out,
  // or none once the writer has stopped on a failed write.
  std::optional<std::size_t> push(Pending&& p) {
    State& st = *state_;
    std::lock_guard lock(st.mutex);
    if (st.failed) return std::nullopt;
    const std::size_t n = pictures_to_leave_out(st.waiting, st.writing, p.tick, p.data.size(), max_slots_,
                                                kMaxHeldBytes, !st.first_taken);
    const std::size_t from = st.first_taken ? 0 : 1;
    st.queue.erase(st.queue.begin() + static_cast<std::ptrdiff_t>(from),
                   st.queue.begin() + static_cast<std::ptrdiff_t>(from + n));
    st.waiting.erase(st.waiting.begin() + static_cast<std::ptrdiff_t>(from),
                     st.waiting.begin() + static_cast<std::ptrdiff_t>(from + n));
    st.waiting.push_back(WaitingPicture{p.tick, p.data.size()});
    st.queue.push_back(std::move(p));
    st.wake.notify_all();
    return n;
  }
  bool failed() const {
    std::lock_guard lock(state_->mutex);
    return state_->failed;
  }
  // The slots from the oldest waiting picture to the newest one, none when nothing waits: the picture being
  // written is not among them, so that a starved ffmpeg shows as the bound holding what waits behind it.
  std::uint64_t waiting_slots() const {
    std::lock_guard lock(state_->mutex);
    const auto& w = state_->waiting;
    return w.empty() ? 0 : w.back().tick - w.front().tick + 1;
  }

  // No more pictures: waits until the queued ones are written (or a write failed) or until `deadline`;
  // true when the writer is done.
  bool drain(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->wake.notify_all();
    return state_->wake.wait_until(lock, deadline, [&] { return state_->done; });
  }
  // Joins the thread; its write must be able to end (the input closed or its reader gone).
  void finish() {
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      state_->wake.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Pending> queue;
    std::deque<WaitingPicture> waiting;     // the same pictures, as the bound sees them
    std::optional<WaitingPicture> writing;  // the picture ffmpeg's input is taking now
    bool first_taken = false;
    bool closed = false;
    bool done = false;
    bool failed = false;
  };

  static void run(int fd, std::vector<std::uint8_t> header, std::shared_ptr<State> state,
                  std::shared_ptr<EncoderStats> stats, std::function<void()> first) {
    first();
    bool ok = write_all(fd, header.data(), header.size());
    while (ok) {
      Pending p;
      {
        std::unique_lock lock(state->mutex);
        state->wake.wait(lock, [&] { return state->closed || !state->queue.empty(); });
        if (state->queue.empty()) break;
        p = std::move(state->queue.front());
        state->queue.pop_front();
        state->writing = state->waiting.front();
        state->waiting.pop_front();
        state->first_taken = true;
      }
      const auto head = nv12_picture_header(p.time_100ns, p.data.size());
      ok = write_all(fd, head.data(), head.size()) && write_all(fd, p.data.data(), p.data.size());
      {
        std::lock_guard lock(state->mutex);
        state->writing.reset();
      }
      if (ok && stats)
        stats->written.add(std::chrono::nanoseconds((process_clock_100ns() - p.due_100ns) * 100));
    }
    std::lock_guard lock(state->mutex);
    state->failed = !ok;
    state->done = true;
    state->wake.notify_all();
  }

  std::uint64_t max_slots_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::jthread thread_;
};

// Matroska's elements: an identifier as its bytes, a size in eight bytes, the content.
void put_id(std::vector<std::uint8_t>& out, std::uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out.push_back(static_cast<std::uint8_t>(id >> shift));
  }
}
void put_size(std::vector<std::uint8_t>& out, std::uint64_t size) {
  out.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
}
void put_element(std::vector<std::uint8_t>& out, std::uint32_t id, const std::vector<std::uint8_t>& content) {
  put_id(out, id);
  put_size(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}
void put_uint(std::vector<std::uint8_t>& out, std::uint32_t id, std::uint64_t value) {
  std::vector<std::uint8_t> v;
  for (int shift = 56; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(value >> shift));
  put_element(out, id, v);
}
void put_text(std::vector<std::uint8_t>& out, std::uint32_t id, std::string_view text) {
  put_element(out, id, std::vector<std::uint8_t>(text.begin(), text.end()));
}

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

// Waits until ffmpeg has read everything its input holds (it has started and is opening the stream), has
// ended, or `limit` has passed.
void wait_until_read(VideoEncoder& enc, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int queued = 0;
    if (::ioctl(enc.stdin_pipe.get(), FIONREAD, &queued) != 0 || queued == 0) return;
    auto status = enc.child.try_wait();
    if (!status || *status) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      kLog.info("ffmpeg had not started reading after {} ms; the capture starts all the same", limit.count());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// "1 picture", "2 pictures".
std::string count_of_pictures(std::uint64_t n) {
  return fmt::format("{} {}", n, n == 1 ? "picture" : "pictures");
}

bool shared_error_set(SharedCaptureState& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.error.has_value();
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

std::size_t pictures_to_leave_out(const std::deque<WaitingPicture>& waiting,
                                  const std::optional<WaitingPicture>& writing, std::uint64_t tick,
                                  std::size_t bytes, std::uint64_t max_ticks, std::size_t max_bytes,
                                  bool keep_first) {
  const std::size_t from = keep_first && !waiting.empty() ? 1 : 0;
  // The pictures that stay whatever they cost: the one being written, the video's first one.
  std::optional<WaitingPicture> oldest_kept = writing;
  if (!oldest_kept && from > 0) oldest_kept = waiting.front();
  std::size_t held = bytes + (writing ? writing->bytes : 0);
  for (std::size_t i = 0; i < from; ++i) held += waiting[i].bytes;
  auto too_old = [&](const WaitingPicture& w) { return tick < w.tick || tick - w.tick + 1 > max_ticks; };
  if (oldest_kept && too_old(*oldest_kept)) return waiting.size() - from;
  // The newest pictures are kept as long as both bounds hold; everything older than them goes.
  std::size_t kept = 0;
  for (std::size_t i = waiting.size(); i-- > from;) {
    const WaitingPicture& w = waiting[i];
    if (too_old(w) || held + w.bytes > max_bytes) break;
    held += w.bytes;
    ++kept;
  }
  return waiting.size() - from - kept;
}

std::uint64_t waiting_slots_limit(int frame_rate) {
  return static_cast<std::uint64_t>(std::max(std::max(frame_rate, 1) - 5, 1));
}

std::int64_t slot_time_100ns(std::uint64_t first_tick, std::uint64_t tick, int frame_rate) {
  const auto n = static_cast<std::int64_t>(tick - first_tick);
  return n * 10'000'000 / std::max(frame_rate, 1);
}

std::vector<std::uint8_t> nv12_stream_header(std::uint32_t width, std::uint32_t height, int frame_rate) {
  std::vector<std::uint8_t> out, ebml, info, video, track, tracks;
  put_uint(ebml, 0x4286, 1);  // EBML version
  put_uint(ebml, 0x42F7, 1);  // version needed to read
  put_uint(ebml, 0x42F2, 4);  // longest identifier
  put_uint(ebml, 0x42F3, 8);  // longest size
  put_text(ebml, 0x4282, "matroska");
  put_uint(ebml, 0x4287, 4);  // document version
  put_uint(ebml, 0x4285, 2);  // document version needed to read
  put_element(out, 0x1A45DFA3, ebml);
  // The segment goes on until the input ends: its size is "unknown" (all ones).
  put_id(out, 0x18538067);
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  put_uint(info, 0x2AD7B1, 100);  // time stamps in 100 ns units
  put_text(info, 0x4D80, "vorlami");
  put_text(info, 0x5741, "vorlami");
  put_element(out, 0x1549A966, info);
  put_uint(video, 0xB0, width);
  put_uint(video, 0xBA, height);
  put_text(video, 0x2EB524, "NV12");  // the pixel layout of uncompressed video
  put_uint(track, 0xD7, 1);           // track number
  put_uint(track, 0x73C5, 1);         // track identifier
  put_uint(track, 0x83, 1);           // video
  // The nominal frame time: without it ffmpeg would read frames ahead to guess the rate before starting.
  put_uint(track, 0x23E383, static_cast<std::uint64_t>(1'000'000'000 / std::max(frame_rate, 1)));
  put_text(track, 0x86, "V_UNCOMPRESSED");
  put_element(track, 0xE0, video);
  put_element(tracks, 0xAE, track);
  put_element(out, 0x1654AE6B, tracks);
  return out;
}

std::vector<std::uint8_t> nv12_picture_header(std::int64_t time_100ns, std::size_t bytes) {
  // One cluster per picture: its time stamp, then a simple block of track 1 at the cluster's time, a key
  // frame, whose data follows this header.
  std::vector<std::uint8_t> stamp;
  put_uint(stamp, 0xE7, static_cast<std::uint64_t>(std::max<std::int64_t>(time_100ns, 0)));
  const std::vector<std::uint8_t> block_head = {0x81, 0x00, 0x00, 0x80};
  std::vector<std::uint8_t> out;
  put_id(out, 0x1F43B675);
  put_size(out, stamp.size() + 1 + 8 + block_head.size() + bytes);
  out.insert(out.end(), stamp.begin(), stamp.end());
  put_id(out, 0xA3);
  put_size(out, block_head.size() + bytes);
  out.insert(out.end(), block_head.begin(), block_head.end());
  return out;
}

std::int64_t screen_bit_rate(std::uint32_t width, std::uint32_t height, int frame_rate) {
  const auto pixels = static_cast<std::uint64_t>(width) * height;
  const double b = static_cast<double>(frame_rate) * static_cast<double>(pixels) * 0.11;
  return static_cast<std::int64_t>(std::clamp(b, 8'000'000.0, 60'000'000.0));
}

std::vector<std::string> screen_encoder_args(std::uint32_t width, std::uint32_t height, int frame_rate,
                                             bool videotoolbox, const std::filesystem::path& output) {
  std::vector<std::string> a = {
      "-hide_banner", "-loglevel", "error", "-f", "matroska", "-thread_queue_size", "64", "-i", "pipe:0",
      // Each picture comes stamped with its tick's time and keeps it: a tick the capture missed leaves the
      // previous picture on show a slot longer and costs the encoder nothing, so a busy machine never makes
      // it encode repeats while it is already behind. Counted in 1/F, every time is a whole tick.
      "-fps_mode", "passthrough", "-enc_time_base:v", fmt::format("1/{}", frame_rate)};
  const std::string gop = std::to_string(2 * frame_rate);
  if (videotoolbox) {
    a.insert(a.end(),
             {"-c:v", "h264_videotoolbox", "-b:v", std::to_string(screen_bit_rate(width, height, frame_rate)),
              "-realtime", "1", "-allow_sw", "1", "-profile:v", "high", "-g", gop, "-pix_fmt", "yuv420p"});
  } else {
    // libx264 takes the NV12 pictures as they come (its own layout; the video is 4:2:0 all the same): a
    // conversion to planar 4:2:0 would run on every picture on ffmpeg's one thread that also reads them,
    // which is what falls behind first on a busy machine.
    a.insert(a.end(),
             {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "20", "-g", gop, "-pix_fmt", "nv12"});
  }
  a.insert(a.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-movflags",
                     "+frag_keyframe+empty_moov+default_base_moof",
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
  std::uint64_t pictures = 0, left_out = 0, first_tick = 0, last_tick = 0;
  // Pictures left out since ffmpeg fell behind; none while it keeps up.
  std::uint64_t behind = 0;
  bool placed = false;
  auto writer_failed = [&] {
    std::string text(trim_white_space(enc->stderr_text->copy_when_finished(std::chrono::milliseconds(500))));
    if (text.empty()) text = tr("L'encodeur vidéo s'est arrêté.", "The video encoder stopped.");
    set_error(*shared, std::move(text));
  };
  const std::uint64_t limit = waiting_slots_limit(frame_rate);
  // The frame size travels in the stream, so ffmpeg can start before the first frame (except with the
  // hardware encoder, whose bit rate follows the size): its start, a third of a second or more on a busy
  // machine, then holds up no frame, and the thread is never away from the capture's short queue for it.
  auto start_ffmpeg = [&] {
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
      return false;
    }
    enc = std::move(*started);
    // Right after the start, before ffmpeg starts the encoder's threads.
    note_priority(raised && raise_nice(enc->child.pid()));
    // A frame is megabytes: a larger pipe takes it in fewer wake-ups of both sides (the system caps the
    // size for us; a refusal keeps the default).
    (void)::fcntl(enc->stdin_pipe.get(), F_SETPIPE_SZ, 1 << 20);
    return true;
  };
  if (!options.videotoolbox && !start_ffmpeg()) {
    if (options.ready) options.ready();
    return;
  }
  // With the size known, ffmpeg reads the stream's head while the capture has not started yet.
  bool head_sent = false;
  if (enc && options.frame_size) {
    width = (*options.frame_size)[0];
    height = (*options.frame_size)[1];
    const auto head = nv12_stream_header(width, height, frame_rate);
    head_sent = write_all(enc->stdin_pipe.get(), head.data(), head.size());
    if (head_sent) wait_until_read(*enc, std::chrono::seconds(2));
  }
  if (options.ready) options.ready();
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
    if (!writer && !head_sent) {
      width = static_cast<std::uint32_t>(frame->width);
      height = static_cast<std::uint32_t>(frame->height);
    }
    if (!enc && !start_ffmpeg()) break;
    if (!writer) {
      // The video's time 0 is its first frame's tick, however long ffmpeg takes to read it.
      first_tick = frame->stamp.tick;
      SegmentInfo segment{std::string(screen_segment_name), frame->stamp.time_100ns, {width, height}};
      writer.emplace(enc->stdin_pipe.get(),
                     head_sent ? std::vector<std::uint8_t>{} : nv12_stream_header(width, height, frame_rate),
                     limit, options.stats, [shared, folder, segment] {
                       std::lock_guard lock(shared->mutex);
                       shared->segments = {segment};
                       write_segments_json(folder, shared->segments);
                     });
    }
    // A recording keeps its first size; a frame of another size, or one that comes too late for its
    // place, is left out and its tick shows the previous picture.
    if (frame->width != width || frame->height != height) continue;
    if (placed && frame->stamp.tick <= last_tick) continue;
    if (options.stats) {
      options.stats->arrival.add(
          std::chrono::nanoseconds((process_clock_100ns() - frame->stamp.time_100ns) * 100));
      options.stats->backlog.add(std::chrono::nanoseconds(static_cast<std::int64_t>(writer->waiting_slots()) *
                                                          1'000'000'000LL / std::max(frame_rate, 1)));
    }
    // Each picture is stamped with its own tick's time, so the slots between two pictures cost nothing
    // here and a picture after a stall is placed at its own moment whatever waits before it.
    const std::uint64_t tick = frame->stamp.tick;
    auto dropped = writer->push(Pending{tick, slot_time_100ns(first_tick, tick, frame_rate),
                                        frame->stamp.time_100ns, std::move(frame->data)});
    if (!dropped) {
      writer_failed();
      break;
    }
    placed = true;
    last_tick = tick;
    ++pictures;
    left_out += *dropped;
    if (*dropped > 0 && behind == 0)
      kLog.warn("the screen encoder is a second behind: the oldest waiting pictures are left out");
    behind += *dropped;
    if (behind > 0 && *dropped == 0 && writer->waiting_slots() <= limit / 2) {
      kLog.info("the screen encoder caught up; {} left out meanwhile", count_of_pictures(behind));
      behind = 0;
    }
  }
  const std::uint64_t ticks = placed ? last_tick - first_tick + 1 : 0;
  const std::uint64_t held = ticks - (pictures - left_out);  // ticks without a picture of their own
  if (enc && !writer) {
    // No frame came: ffmpeg has nothing to write and no file to leave.
    (void)enc->child.kill();
    (void)enc->child.wait();
  } else if (enc) {
    const bool failed_before = shared_error_set(*shared);
    finish_encoder(*enc, *writer);
    // A write that failed after the last frame came (ffmpeg gone meanwhile) is reported too.
    if (writer->failed() && !failed_before) writer_failed();
    kLog.info(
        "screen encoder wrote {} of {}x{} over {} ticks, {} of them holding the previous picture "
        "({} left out because ffmpeg was behind)",
        count_of_pictures(pictures - left_out), width, height, ticks, held, count_of_pictures(left_out));
  }
  if (options.stats) {
    options.stats->late_pictures = left_out;
    options.stats->held = held;
  }
}

}  // namespace vorlami
