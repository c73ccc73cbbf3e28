#include "capture/screen_encoder.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// Distinct pictures held for ffmpeg at most (at least one is always taken): about six seconds of 720p,
// enough for ffmpeg's start and for a short stall of the machine.
constexpr std::size_t kMaxHeldBytes = std::size_t{256} << 20;

// Pictures on their way into ffmpeg's input, written by a thread of their own. ffmpeg reads its first frame
// only once it has started (a third of a second or more) and may fall behind for a moment later on; the
// capture keeps just four frames, so the encoder thread goes on taking them and queues them here. A
// repeated picture is queued as the same buffer again: only distinct pictures count against the bound.
class PictureWriter {
 public:
  explicit PictureWriter(int fd) {
    auto [tx, rx] = channel_unbounded<Picture>();
    tx_ = std::move(tx);
    thread_ = std::jthread(run, std::move(rx), fd, done_, failed_);
  }
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  ~PictureWriter() { finish(); }

  bool has_room(std::size_t bytes) const {
    const std::size_t held = held_->load();
    return held == 0 || held + bytes <= kMaxHeldBytes;
  }
  Picture hold(std::vector<std::uint8_t>&& data) {
    const std::size_t bytes = data.size();
    held_->fetch_add(bytes);
    return Picture(new std::vector<std::uint8_t>(std::move(data)),
                   [held = held_, bytes](const std::vector<std::uint8_t>* p) {
                     held->fetch_sub(bytes);
                     delete p;
                   });
  }
  // False once the writer has stopped on a failed write.
  bool push(const Picture& picture) { return !failed_->load() && tx_.send(picture); }
  bool failed() const { return failed_->load(); }

  // No more pictures: waits until the queued ones are written (or a write failed) or until `deadline`;
  // true when the writer is done.
  bool drain(std::chrono::steady_clock::time_point deadline) {
    tx_.reset();
    while (!done_->load()) {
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
  static void run(Receiver<Picture> pictures, int fd, std::shared_ptr<std::atomic<bool>> done,
                  std::shared_ptr<std::atomic<bool>> failed) {
    while (auto p = pictures.recv()) {
      if (!write_all(fd, (*p)->data(), (*p)->size())) {
        failed->store(true);
        break;
      }
    }
    done->store(true);
  }

  Sender<Picture> tx_;
  std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> failed_ = std::make_shared<std::atomic<bool>>(false);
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

void set_error(SharedCaptureState& shared, std::string text) {
  std::lock_guard lock(shared.mutex);
  shared.error = std::move(text);
}

}  // namespace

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
  std::optional<VideoEncoder> enc;
  std::optional<PictureWriter> writer;
  std::uint32_t width = 0, height = 0;
  std::uint64_t written = 0, repeated = 0, first_tick = 0, last_tick = 0;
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
      auto started = spawn_ffmpeg(std::move(cmd));
      if (!started) {
        const Error& e = started.error();
        const std::string& reason = e.messages.size() > 1 ? e.messages.back() : e.message();
        set_error(*shared, trf("Encodeur vidéo indisponible : {}", "Video encoder unavailable: {}", reason));
        break;
      }
      enc = std::move(*started);
      // A frame is megabytes: a larger pipe takes it in fewer wake-ups of both sides (the system caps the
      // size for us; a refusal keeps the default).
      (void)::fcntl(enc->stdin_pipe.get(), F_SETPIPE_SZ, 1 << 20);
      writer.emplace(enc->stdin_pipe.get());
      // The video's time 0 is its first frame's tick, however long ffmpeg takes to read it.
      std::lock_guard lock(shared->mutex);
      shared->segments = {
          SegmentInfo{std::string(screen_segment_name), frame->stamp.time_100ns, {width, height}}};
      write_segments_json(folder, shared->segments);
    }
    // A recording keeps its first size; a frame of another size, or one that comes too late for its
    // place, is left out and its tick shows the previous picture.
    if (frame->width != width || frame->height != height) continue;
    if (last && frame->stamp.tick <= last_tick) continue;
    bool ok = true;
    if (!last) first_tick = frame->stamp.tick;
    if (last) {
      for (std::uint64_t t = last_tick + 1; ok && t < frame->stamp.tick; ++t, ++repeated)
        ok = writer->push(last);
    }
    if (last && !writer->has_room(frame->data.size())) {
      ++repeated;  // ffmpeg is far behind: the tick shows the previous picture rather than grow the backlog
    } else {
      last = writer->hold(std::move(frame->data));
    }
    ok = ok && writer->push(last);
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
    kLog.info("screen encoder wrote {} frames of {}x{}, {} of them repeating the previous picture", written,
              width, height, repeated);
  }
}

}  // namespace vorlami
