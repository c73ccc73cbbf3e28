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

// Closes the input (ffmpeg then writes its last fragment and exits) and gives it 15 s before killing it.
void finish_encoder(VideoEncoder& enc) {
  enc.stdin_pipe.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    auto status = enc.child.try_wait();
    if (status && *status) return;
    if (!status || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  log_warn("capture", "screen encoder did not finish within 15 s; killed");
  (void)enc.child.kill();
  (void)enc.child.wait();
}

// Waits until the reader has taken everything written so far (or has gone, or 10 s have passed).
void wait_until_read(int fd, Child& reader) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0 || queued <= 0) return;
    auto status = reader.try_wait();
    if (!status || *status || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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

int screen_input_rate(int frame_rate) {
  return std::min(2 * frame_rate, 60);
}

std::vector<std::string> screen_encoder_args(std::uint32_t width, std::uint32_t height, int frame_rate,
                                             bool videotoolbox, const std::filesystem::path& output) {
  std::vector<std::string> a = {
      "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "nv12", "-s",
      fmt::format("{}x{}", width, height),
      // Wall-clock stamps are rounded to the input's time base, 1/25 s unless a rate
      // is given: 2F keeps frames apart without raising the H.264 level at 1080p.
      "-framerate", std::to_string(screen_input_rate(frame_rate)), "-use_wallclock_as_timestamps", "1",
      "-thread_queue_size", "64", "-i", "pipe:0", "-fps_mode", "passthrough"};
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
  std::uint32_t width = 0, height = 0;
  std::uint64_t written = 0;
  for (;;) {
    auto got = frames.recv_timeout(std::chrono::milliseconds(100));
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
    }
    if (frame->width != width || frame->height != height) continue;  // a recording keeps its first size
    if (!write_all(enc->stdin_pipe.get(), frame->data.data(), frame->data.size())) {
      std::string text(
          trim_white_space(enc->stderr_text->copy_when_finished(std::chrono::milliseconds(500))));
      if (text.empty()) text = tr("L'encodeur vidéo s'est arrêté.", "The video encoder stopped.");
      set_error(*shared, std::move(text));
      break;
    }
    if (written++ == 0) {
      // The video's time 0 is the moment ffmpeg read its first frame (its stamps are wall-clock times of
      // reading, counted from the first), which can be a second after the child started on a busy machine:
      // the segment starts once the pipe has been emptied, so that the screen is not placed that much too
      // early against the sound.
      wait_until_read(enc->stdin_pipe.get(), enc->child);
      const std::int64_t t = process_clock_100ns();
      std::lock_guard lock(shared->mutex);
      shared->segments = {SegmentInfo{std::string(screen_segment_name), t, {width, height}}};
      write_segments_json(folder, shared->segments);
    }
  }
  if (enc) {
    finish_encoder(*enc);
    log_info("capture", "screen encoder wrote {} frames of {}x{}", written, width, height);
  }
}

}  // namespace vorlami
