#include "media/decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "i18n/language.hpp"
#include "media/mp4_header.hpp"
#include "util/atomic_file.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;

// Stopped from the start: a probe asked with it runs nothing and answers only from what is already known.
std::stop_token answered_from_memory() {
  static const std::stop_source stopped = [] {
    std::stop_source s;
    s.request_stop();
    return s;
  }();
  return stopped.get_token();
}

Error decoder_start_error() {
  return Error(tr("Le décodeur vidéo n'a pas pu démarrer.", "The video decoder couldn't start."));
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits at the separator where no parenthesis is open.
std::vector<std::string_view> split_outside_parentheses(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')') --depth;
    if (s[i] == separator && depth == 0) {
      parts.push_back(trimmed(s.substr(from, i - from)));
      from = i + 1;
    }
  }
  parts.push_back(trimmed(s.substr(from)));
  return parts;
}

// ffmpeg's names of the matrices the YUV pipe does not convert.
constexpr std::string_view other_matrices[] = {"gbr",
                                               "fcc",
                                               "smpte240m",
                                               "ycgco",
                                               "bt2020nc",
                                               "bt2020c",
                                               "smpte2085",
                                               "chroma-derived-nc",
                                               "chroma-derived-c",
                                               "ictcp",
                                               "reserved"};

}  // namespace

FrameDecoder& FrameDecoder::operator=(FrameDecoder&& other) noexcept {
  if (this != &other) {
    FrameDecoder old(std::move(*this));  // the previous decoder ends with `old`
    frames = std::move(other.frames);
    spares = std::move(other.spares);
    child = std::move(other.child);
    late_child = std::move(other.late_child);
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
  if (late_child) {
    // The reader kills a child it starts after this.
    const std::lock_guard lock(late_child->mutex);
    late_child->dropped = true;
    child = std::move(late_child->child);
  }
  if (child) {
    // A destructor has nobody to tell; the Child reaps what the wait could not.
    (void)child.kill();
    (void)child.wait();
  }
  frames.reset();
  // The threads are joined as members, after this: the child's pipes have ended and the channel is gone, so
  // neither can block.
}

void FrameDecoder::recycle(std::vector<std::uint8_t>&& rgba) {
  if (spares) (void)spares.try_send(std::move(rgba));
}

void FrameDecoder::kill() {
  if (stop) stop->store(true);
  if (late_child) {
    const std::lock_guard lock(late_child->mutex);
    late_child->dropped = true;
    if (late_child->child) (void)late_child->child.kill();
  }
  if (child) (void)child.kill();
}

DecoderPipe parse_decoder_pipe(std::string_view describe) {
  std::size_t at = describe.find("Video:");
  if (at == std::string_view::npos) return {};
  std::string_view line = describe.substr(at + 6);
  line = line.substr(0, line.find('\n'));
  const auto fields = split_outside_parentheses(line, ',');
  if (fields.size() < 2) return {};
  const std::string_view format = fields[1];
  const std::string_view name = format.substr(0, format.find('('));
  if (name != "yuv420p" && name != "yuvj420p") return {};
  YuvColour colour{YuvMatrix::Bt601, name == "yuvj420p"};
  if (std::size_t open = format.find('('); open != std::string_view::npos && format.back() == ')') {
    for (std::string_view token :
         split_outside_parentheses(format.substr(open + 1, format.size() - open - 2), ',')) {
      if (token == "tv") colour.full_range = false;
      if (token == "pc") colour.full_range = true;
      // The matrix comes first, alone or as matrix/primaries/transfer.
      const std::string_view matrix = token.substr(0, token.find('/'));
      if (matrix == "bt709") colour.matrix = YuvMatrix::Bt709;
      if (std::find(std::begin(other_matrices), std::end(other_matrices), matrix) !=
          std::end(other_matrices)) {
        return {};
      }
    }
  }
  return DecoderPipe{std::string(name), colour};
}

DecoderPipe decoder_pipe_for(const std::filesystem::path& video, std::stop_token stop,
                             std::chrono::milliseconds time_limit) {
  // ffmpeg_describe keeps what it read per file version, so each version is probed once in a process.
  return parse_decoder_pipe(ffmpeg_describe(video, std::move(stop), time_limit));
}

std::optional<DecoderPipe> header_decoder_pipe(const std::filesystem::path& video) {
  const auto colours = mp4_header_avc_colours(video);
  // The full range comes out of ffmpeg's H.264 decoder in a format of its own (yuvj420p); it is left to the
  // probe, like every matrix but the two the pipe converts.
  if (!colours || colours->full_range) return std::nullopt;
  switch (colours->matrix) {
    case 1:
      return DecoderPipe{"yuv420p", YuvColour{YuvMatrix::Bt709, false}};
    case 2:  // unspecified: BT.601, as ffmpeg's scaler takes it
    case 5:  // BT.470 BG
    case 6:  // SMPTE 170M
      return DecoderPipe{"yuv420p", YuvColour{YuvMatrix::Bt601, false}};
    default:
      return std::nullopt;
  }
}

DecoderPipe known_decoder_pipe(const std::filesystem::path& video) {
  // A stop requested before the start runs nothing: only the description kept from an earlier probe counts.
  const std::string described = ffmpeg_describe(video, answered_from_memory());
  if (!described.empty()) return parse_decoder_pipe(described);
  // Not probed yet (a project being opened): an H.264 video in an MP4 file tells its format in its header.
  return header_decoder_pipe(video).value_or(DecoderPipe{});
}

Command frame_decoder_command(const std::filesystem::path& video, std::uint32_t width, std::uint32_t height,
                              const std::optional<CropRect>& crop, std::optional<std::uint32_t> frame_count,
                              double start, double frame_rate, std::string_view pix_fmt, DecoderStart how,
                              ChildPriority priority) {
  // The seek lands a margin early and the fps filter counts its frames from `start`: ffmpeg's exact seek
  // drops every frame before the seek point, including the one still on screen at `start` when the video's
  // frames are not evenly spaced. Rounding up makes output frame n the last source frame at or before its
  // time (the default rounds to the nearest one, which shows frames early, then a step back at the next
  // piece).
  // A keyframe read needs no margin: its frames carry their own times, none stands for the picture on screen
  // at the start.
  const double margin = how == DecoderStart::Fast        ? frame_decoder_fast_margin
                        : how == DecoderStart::Keyframes ? 0.0
                                                         : frame_decoder_seek_margin;
  double seek = std::round(std::max(start - margin, 0.0) * 1e4) / 1e4;
  if (!(seek > 0.001)) seek = 0.0;
  const double first = std::max(start - seek, 0.0);

  std::string filter;
  if (crop) filter = fmt::format("crop={}:{}:{}:{},", (*crop)[2], (*crop)[3], (*crop)[0], (*crop)[1]);
  // Made into RGBA, the scaler reads the matrix and range the video declares; exact rounding and full chroma
  // keep flat colours within a level of what was recorded. A YUV pipe keeps the video's format, and the
  // scaler has nothing to do when the size is the video's own.
  // A keyframe read passes each keyframe once, with no fps filter: showinfo reports its time (at the info
  // level, without the progress line that level also prints).
  const std::string fps = fmt::format("fps={:.4f}:round=up:start_time={:.6f}", frame_rate, first);
  const std::string scale =
      fmt::format("scale={}:{}:flags=bicubic+accurate_rnd+full_chroma_int", width, height);
  filter += how == DecoderStart::Keyframes ? scale + ",showinfo" : fps + "," + scale;
  filter += fmt::format(",format={}", pix_fmt);

  Command c = ffmpeg_base_command();
  c.priority = priority;
  if (how == DecoderStart::Keyframes) {
    const auto level = std::ranges::find(c.args, "-loglevel");
    if (level != c.args.end() && std::next(level) != c.args.end()) *std::next(level) = "info";
    c.add({"-nostats"});
  }
  // A keyframe read goes no faster on more threads (its keyframes are few and its reading serial): on one,
  // it leaves the other processors to the preview's own decoder, whose first picture it would delay.
  if (priority == ChildPriority::Batch || how == DecoderStart::Keyframes) c.add({"-threads", "1"});
  if (how == DecoderStart::Fast) c.add({"-thread_type", "slice"});
  if (how == DecoderStart::Keyframes) c.add({"-skip_frame", "nokey"});
  if (seek > 0.0) c.add({"-ss"}).arg(fmt::format("{:.4f}", seek));
  c.add({"-i"}).arg(ffmpeg_file_arg(video));
  c.add({"-an", "-vf"}).arg(std::move(filter));
  if (frame_count) c.add({"-frames:v"}).arg(std::to_string(*frame_count));
  if (how == DecoderStart::Keyframes) c.add({"-fps_mode", "passthrough"});
  c.add({"-f", "rawvideo", "-pix_fmt"}).arg(std::string(pix_fmt)).arg("pipe:1");
  return c;
}

namespace {

// Refused before anything starts: an empty frame would make the reader send empty frames forever (and
// ffmpeg's scaler reads 0 as "keep"); a FIFO or a device would hold ffmpeg, and whoever waits for its frames,
// for ever.
Result<void> check_decoder_input(const std::filesystem::path& video, std::uint32_t width,
                                 std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(decoder_start_error());
  return refuse_special_file(video);
}

// The ffmpeg command of a decoder whose frames come through its standard output.
Command decoder_child_command(const std::filesystem::path& video, std::uint32_t width, std::uint32_t height,
                              const std::optional<CropRect>& crop, std::optional<std::uint32_t> frame_count,
                              double start, double frame_rate, const DecoderPipe& pipe_format,
                              DecoderStart how, ChildPriority priority) {
  Command command = frame_decoder_command(video, width, height, crop, frame_count, start, frame_rate,
                                          pipe_format.pix_fmt, how, priority);
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  return command;
}

// A decoder before its reader starts: its channels, stop flag and error text, with the reader's ends of the
// channels.
struct DecoderShell {
  FrameDecoder decoder;
  Sender<DecodedFrame> frames;
  Receiver<std::vector<std::uint8_t>> spares;
};

// The error collector's part in a keyframe read: the times that showinfo reports, one per frame, go to the
// frame reader (`shape`); showinfo's other lines are left out of the error text too. None for other reads.
StderrReport frame_times_report(DecoderStart how, DecoderFrames& shape) {
  if (how != DecoderStart::Keyframes) return {};
  auto [tx, rx] = channel_unbounded<double>();
  shape.times = std::move(rx);
  return [times = std::move(tx)](std::string_view line) mutable {
    if (line.find("[Parsed_showinfo_") == std::string_view::npos) return false;
    if (const auto time = showinfo_frame_time(line)) (void)times.send(*time);
    return true;
  };
}

DecoderShell new_decoder_shell(double start, ChannelWake wake) {
  DecoderShell shell;
  auto [tx, rx] = channel_bounded<DecodedFrame>(frame_decoder_capacity, wake);
  auto [spare_tx, spare_rx] = channel_bounded<std::vector<std::uint8_t>>(frame_decoder_capacity + 2);
  shell.decoder.frames = std::move(rx);
  shell.decoder.spares = std::move(spare_tx);
  shell.decoder.stop = std::make_shared<std::atomic<bool>>(false);
  shell.decoder.start = start;
  shell.decoder.stderr_text = std::make_shared<StderrText>();
  shell.frames = std::move(tx);
  shell.spares = std::move(spare_rx);
  return shell;
}

// Starts ffmpeg and the frame reader for a pipe already chosen.
Result<FrameDecoder> spawn_decoder_child(const std::filesystem::path& video, std::uint32_t width,
                                         std::uint32_t height, const std::optional<CropRect>& crop,
                                         std::optional<std::uint32_t> frame_count, double start,
                                         double frame_rate, const DecoderPipe& pipe_format, ChannelWake wake,
                                         DecoderStart how, ChildPriority priority) {
  DecoderShell shell = new_decoder_shell(start, wake);
  DecoderFrames shape{width, height, pipe_format.yuv, start, frame_rate, {}};
  StderrReport report = frame_times_report(how, shape);
  auto started = spawn_ffmpeg_child(decoder_child_command(video, width, height, crop, frame_count, start,
                                                          frame_rate, pipe_format, how, priority),
                                    shell.decoder.stderr_text, std::move(report));
  if (!started) return std::unexpected(std::move(started.error()));
  if (!started->child.stdout_pipe) return std::unexpected(decoder_start_error());

  auto pipe = std::make_shared<UniqueFd>(std::move(started->child.stdout_pipe));
  auto reader = start_media_thread("frame reader",
                                   [pipe, tx = std::move(shell.frames), spare_rx = std::move(shell.spares),
                                    stop = shell.decoder.stop, shape = std::move(shape)]() mutable {
                                     decoder_pipe_thread(std::move(*pipe), std::move(tx), std::move(spare_rx),
                                                         std::move(stop), std::move(shape));
                                   });
  if (!reader) return std::unexpected(decoder_start_error());
  FrameDecoder& decoder = shell.decoder;
  decoder.child = std::move(started->child);
  decoder.reader = std::move(*reader);
  decoder.stderr_reader = std::move(started->stderr_reader);
  return std::move(decoder);
}

// The pipe of a preview's decoder, which cannot wait for a probe (known_decoder_pipe); odd sides come as
// RGBA. Refused as check_decoder_input refuses.
Result<DecoderPipe> preview_decoder_pipe(const std::filesystem::path& video, std::uint32_t width,
                                         std::uint32_t height) {
  if (auto usable = check_decoder_input(video, width, height); !usable)
    return std::unexpected(std::move(usable.error()));
  if (width % 2 != 0 || height % 2 != 0) return DecoderPipe{};
  return known_decoder_pipe(video);
}

}  // namespace

Result<FrameDecoder> spawn_frame_decoder(const std::filesystem::path& video, std::uint32_t width,
                                         std::uint32_t height, const std::optional<CropRect>& crop,
                                         std::optional<std::uint32_t> frame_count, double start,
                                         double frame_rate, std::stop_token stop,
                                         std::chrono::milliseconds probe_limit, ChildPriority priority) {
  if (auto usable = check_decoder_input(video, width, height); !usable)
    return std::unexpected(std::move(usable.error()));

  // Odd sides would give the YUV planes rounded-up chroma sizes; those frames come as RGBA.
  DecoderPipe pipe_format;
  if (width % 2 == 0 && height % 2 == 0) pipe_format = decoder_pipe_for(video, stop, probe_limit);
  if (stop.stop_requested()) return std::unexpected(media_cancelled_error());
  return spawn_decoder_child(video, width, height, crop, frame_count, start, frame_rate, pipe_format, nullptr,
                             DecoderStart::Exact, priority);
}

Result<FrameDecoder> spawn_preview_frame_decoder(const std::filesystem::path& video, std::uint32_t width,
                                                 std::uint32_t height, const std::optional<CropRect>& crop,
                                                 double start, double frame_rate, ChannelWake wake,
                                                 DecoderStart how, ChildPriority priority) {
  auto pipe_format = preview_decoder_pipe(video, width, height);
  if (!pipe_format) return std::unexpected(std::move(pipe_format.error()));
  return spawn_decoder_child(video, width, height, crop, std::nullopt, start, frame_rate, *pipe_format, wake,
                             how, priority);
}

Result<FrameDecoder> start_preview_frame_decoder(const std::filesystem::path& video, std::uint32_t width,
                                                 std::uint32_t height, const std::optional<CropRect>& crop,
                                                 double start, double frame_rate, ChannelWake wake,
                                                 DecoderStart how) {
  auto pipe_format = preview_decoder_pipe(video, width, height);
  if (!pipe_format) return std::unexpected(std::move(pipe_format.error()));
  Command command = decoder_child_command(video, width, height, crop, std::nullopt, start, frame_rate,
                                          *pipe_format, how, ChildPriority::Normal);
  DecoderShell shell = new_decoder_shell(start, wake);
  FrameDecoder& decoder = shell.decoder;
  decoder.late_child = std::make_shared<LateChild>();
  DecoderFrames shape{width, height, pipe_format->yuv, start, frame_rate, {}};
  StderrReport report = frame_times_report(how, shape);
  auto reader = start_media_thread(
      "frame reader", [command = std::move(command), text = decoder.stderr_text, late = decoder.late_child,
                       tx = std::move(shell.frames), spare_rx = std::move(shell.spares), stop = decoder.stop,
                       shape = std::move(shape), report = std::move(report)]() mutable {
        auto started = spawn_ffmpeg_child(std::move(command), std::move(text), std::move(report));
        UniqueFd pipe;
        {
          const std::lock_guard lock(late->mutex);
          if (!started) {
            late->failed = std::move(started.error());
            return;
          }
          if (!started->child.stdout_pipe) {
            late->failed = decoder_start_error();
          } else if (!late->dropped) {
            pipe = std::move(started->child.stdout_pipe);
            late->child = std::move(started->child);
          }
        }
        // Dropped before its child started (or without its pipe): that child ends here.
        if (started->child) {
          (void)started->child.kill();
          (void)started->child.wait();
          return;
        }
        decoder_pipe_thread(std::move(pipe), std::move(tx), std::move(spare_rx), std::move(stop),
                            std::move(shape));
        // The error output ends with the child: killed by the decoder's owner, or done.
        started->stderr_reader = {};
      });
  if (!reader) return std::unexpected(decoder_start_error());
  decoder.reader = std::move(*reader);
  return std::move(decoder);
}

Result<void> frame_decoder_end(FrameDecoder& decoder) {
  if (decoder.late_child && !decoder.child) {
    const std::lock_guard lock(decoder.late_child->mutex);
    if (decoder.late_child->failed) return std::unexpected(*decoder.late_child->failed);
    decoder.child = std::move(decoder.late_child->child);
  }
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

void decoder_pipe_thread(UniqueFd pipe, Sender<DecodedFrame> frames,
                         Receiver<std::vector<std::uint8_t>> spares, std::shared_ptr<std::atomic<bool>> stop,
                         DecoderFrames shape) {
  const std::size_t rgba_bytes = std::size_t{shape.width} * shape.height * 4;
  std::vector<std::uint8_t> yuv(shape.yuv ? i420_bytes(shape.width, shape.height) : 0);
  YuvRows rows;
  for (std::uint64_t n = 0;; ++n) {
    if (stop->load()) break;
    // A buffer handed back is overwritten whole, so only a new one is ever cleared.
    std::vector<std::uint8_t> buffer;
    if (auto spare = spares.try_recv(); spare && spare->size() == rgba_bytes) {
      buffer = std::move(*spare);
    } else {
      buffer = std::vector<std::uint8_t>(rgba_bytes);
    }
    if (shape.yuv) {
      if (!read_exact(pipe.get(), yuv)) break;
      i420_to_rgba(yuv.data(), shape.width, shape.height, *shape.yuv, rows, buffer.data());
    } else if (!read_exact(pipe.get(), buffer)) {
      break;
    }
    double time = static_cast<double>(n) / shape.frame_rate;
    if (shape.times) {
      // Reported before the frame is written, on another pipe: here by now, or soon.
      const auto reported = shape.times.recv();
      if (!reported) break;
      if (std::isnan(*reported)) continue;
      time = *reported;
    }
    DecodedFrame frame{std::move(buffer), shape.start + time};
    if (!frames.send(std::move(frame))) break;
  }
}

std::optional<double> showinfo_frame_time(std::string_view line) {
  const std::size_t tag = line.find("[Parsed_showinfo_");  // after colour codes, when a user asked for them
  if (tag == std::string_view::npos) return std::nullopt;
  line.remove_prefix(tag);
  const std::size_t tag_end = line.find("] ");
  if (tag_end == std::string_view::npos) return std::nullopt;
  std::string_view report = line.substr(tag_end + 2);
  if (!report.starts_with("n:")) return std::nullopt;  // showinfo's other lines of a frame, or its setup
  const std::size_t at = report.find(" pts_time:");
  if (at == std::string_view::npos) return std::nullopt;
  report = report.substr(at + 10);
  report = report.substr(0, report.find(' '));
  if (report == "NOPTS") return std::numeric_limits<double>::quiet_NaN();
  double time = 0.0;
  const auto [end, ec] = std::from_chars(report.data(), report.data() + report.size(), time);
  if (ec != std::errc{} || end != report.data() + report.size() || !std::isfinite(time)) return std::nullopt;
  return time;
}

std::optional<std::vector<std::uint8_t>> decode_frame_at(const std::filesystem::path& video,
                                                         std::uint32_t width, std::uint32_t height,
                                                         const std::optional<CropRect>& crop, double time,
                                                         std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  auto decoder =
      spawn_frame_decoder(video, width, height, crop, 1u, time, 10.0, stop, std::chrono::milliseconds(5000));
  if (!decoder) return std::nullopt;
  // A stop kills the decoder: its pipe ends and the wait below returns at once.
  const ChildKillSwitch kill_switch(decoder->child);
  const std::stop_callback kill_on_stop(stop, [&kill_switch] { kill_switch.kill(); });
  auto frame = decoder->frames.recv_timeout(
      std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  if (!frame || stop.stop_requested()) return std::nullopt;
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
                                Sender<TimelineThumbnail> thumbnails, std::stop_token stop) {
  // Made while the editor opens and the preview is dragged: background work, which must not slow either.
  auto decoder = spawn_frame_decoder(video, width, height, crop, 48u, 0.0, timeline_thumbnail_rate(duration),
                                     stop, describe_time_limit, ChildPriority::Batch);
  if (!decoder) return;
  const ChildKillSwitch kill_switch(decoder->child);
  const std::stop_callback kill_on_stop(stop, [&kill_switch] { kill_switch.kill(); });
  while (!stop.stop_requested()) {
    auto frame = decoder->frames.recv_timeout(background_frame_wait);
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
