#include "media/decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "i18n/language.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;

Error decoder_start_error() {
  return Error(tr("Le décodeur vidéo n'a pas pu démarrer.", "The video decoder couldn't start."));
}

}  // namespace

FrameDecoder& FrameDecoder::operator=(FrameDecoder&& other) noexcept {
  if (this != &other) {
    FrameDecoder old(std::move(*this));  // the previous decoder ends with `old`
    frames = std::move(other.frames);
    child = std::move(other.child);
    stop = std::move(other.stop);
    start = other.start;
    stderr_text = std::move(other.stderr_text);
    reader = std::move(other.reader);
    stderr_reader = std::move(other.stderr_reader);
  }
  return *this;
}

FrameDecoder::~FrameDecoder() {
  if (stop) stop->store(true);
  if (child) {
    (void)child.kill();
    (void)child.wait();
  }
  frames.reset();
  // The threads are joined as members, after this: the child's pipes have ended and the channel is gone, so
  // neither can block.
}

Command frame_decoder_command(const std::filesystem::path& video, std::uint32_t width, std::uint32_t height,
                              const std::optional<CropRect>& crop, std::optional<std::uint32_t> frame_count,
                              double start, double frame_rate) {
  // The seek lands a margin early and the fps filter counts its frames from `start`: ffmpeg's exact seek
  // drops every frame before the seek point, including the one still on screen at `start` when the video's
  // frames are not evenly spaced. Rounding up makes output frame n the last source frame at or before its
  // time (the default rounds to the nearest one, which shows frames early, then a step back at the next
  // piece).
  double seek = std::round(std::max(start - frame_decoder_seek_margin, 0.0) * 1e4) / 1e4;
  if (!(seek > 0.001)) seek = 0.0;
  const double first = std::max(start - seek, 0.0);

  std::string filter;
  if (crop) filter = fmt::format("crop={}:{}:{}:{},", (*crop)[2], (*crop)[3], (*crop)[0], (*crop)[1]);
  // The scaler reads the matrix and range the video declares; exact rounding and full chroma keep flat
  // colours within a level of what was recorded.
  filter += fmt::format(
      "fps={:.4f}:round=up:start_time={:.6f},scale={}:{}:flags=bicubic+accurate_rnd+full_chroma_int,"
      "format=rgba",
      frame_rate, first, width, height);

  Command c = ffmpeg_base_command();
  if (seek > 0.0) c.add({"-ss"}).arg(fmt::format("{:.4f}", seek));
  c.add({"-i"}).arg(ffmpeg_file_arg(video));
  c.add({"-an", "-vf"}).arg(std::move(filter));
  if (frame_count) c.add({"-frames:v"}).arg(std::to_string(*frame_count));
  c.add({"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return c;
}

Result<FrameDecoder> spawn_frame_decoder(const std::filesystem::path& video, std::uint32_t width,
                                         std::uint32_t height, const std::optional<CropRect>& crop,
                                         std::optional<std::uint32_t> frame_count, double start,
                                         double frame_rate) {
  // An empty frame would make the reader send empty frames forever (and ffmpeg's scaler reads 0 as "keep").
  if (width == 0 || height == 0) return std::unexpected(decoder_start_error());

  Command command = frame_decoder_command(video, width, height, crop, frame_count, start, frame_rate);
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  auto text = std::make_shared<StderrText>();
  auto started = spawn_ffmpeg_child(std::move(command), text);
  if (!started) return std::unexpected(std::move(started.error()));
  if (!started->child.stdout_pipe) return std::unexpected(decoder_start_error());

  FrameDecoder decoder;
  auto [tx, rx] = channel_bounded<DecodedFrame>(frame_decoder_capacity);
  decoder.stop = std::make_shared<std::atomic<bool>>(false);
  decoder.start = start;
  decoder.stderr_text = std::move(text);
  const std::size_t frame_bytes = std::size_t{width} * height * 4;
  auto pipe = std::make_shared<UniqueFd>(std::move(started->child.stdout_pipe));
  auto reader = start_media_thread("frame reader", [pipe, tx = std::move(tx), stop = decoder.stop,
                                                    frame_bytes, start, frame_rate]() mutable {
    decoder_pipe_thread(std::move(*pipe), std::move(tx), std::move(stop), frame_bytes, start, frame_rate);
  });
  if (!reader) return std::unexpected(decoder_start_error());
  decoder.frames = std::move(rx);
  decoder.child = std::move(started->child);
  decoder.reader = std::move(*reader);
  decoder.stderr_reader = std::move(started->stderr_reader);
  return decoder;
}

Result<void> frame_decoder_end(FrameDecoder& decoder) {
  if (!decoder.child) return {};
  auto status = decoder.child.wait();
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->success()) return {};
  std::string line;
  if (decoder.stderr_text) line = ffmpeg_last_words(*decoder.stderr_text);
  if (line.empty()) {
    line = status->signal != 0 ? trf("arrêté par le signal {}", "stopped by signal {}", status->signal)
                               : std::string(tr("erreur inconnue", "unknown error"));
  }
  return make_error(std::move(line));
}

void decoder_pipe_thread(UniqueFd pipe, Sender<DecodedFrame> frames, std::shared_ptr<std::atomic<bool>> stop,
                         std::size_t frame_bytes, double start, double frame_rate) {
  for (std::uint64_t n = 0;; ++n) {
    if (stop->load()) break;
    std::vector<std::uint8_t> buffer(frame_bytes);
    if (!read_exact(pipe.get(), buffer)) break;
    DecodedFrame frame{std::move(buffer), start + static_cast<double>(n) / frame_rate};
    if (!frames.send(std::move(frame))) break;
  }
}

std::optional<std::vector<std::uint8_t>> decode_frame_at(const std::filesystem::path& video,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const std::optional<CropRect>& crop, double time) {
  auto decoder = spawn_frame_decoder(video, width, height, crop, 1u, time, 10.0);
  if (!decoder) return std::nullopt;
  auto frame = decoder->frames.recv_timeout(5s);
  if (!frame) return std::nullopt;
  return std::move(frame->rgba);
}

double timeline_thumbnail_rate(double duration) {
  double r = 40.0 / duration;
  if (!(r >= 0.02)) r = 0.02;  // also a duration that is not a number
  if (r > 4.0) r = 4.0;
  return r;
}

void timeline_thumbnails_thread(std::filesystem::path video, double duration, double offset,
                                std::optional<CropRect> crop, std::uint32_t width, std::uint32_t height,
                                Sender<TimelineThumbnail> thumbnails) {
  auto decoder = spawn_frame_decoder(video, width, height, crop, 48u, 0.0, timeline_thumbnail_rate(duration));
  if (!decoder) return;
  for (;;) {
    auto frame = decoder->frames.recv_timeout(10s);
    if (!frame) break;
    TimelineThumbnail thumb{frame->time + offset, width, height, std::move(frame->rgba)};
    if (!thumbnails.send(std::move(thumb))) break;
  }
}

VideoSize timeline_thumbnail_size(std::uint32_t source_width, std::uint32_t source_height) {
  const float w = static_cast<float>(std::max<std::uint32_t>(source_width, 2));
  const float h = static_cast<float>(std::max<std::uint32_t>(source_height, 2));
  return {even_side_from(54.0f * w / h), 54};
}

}  // namespace vorlami
