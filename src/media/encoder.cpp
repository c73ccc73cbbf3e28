#include "media/encoder.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "i18n/language.hpp"
#include "media/yuv.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {
using namespace std::chrono_literals;

constexpr std::size_t write_piece = 4 * 1024 * 1024;

// How long a failed write waits for ffmpeg, which has closed its input, to end and for its last error lines
// to be collected. ffmpeg closes its input only as it ends, so this is reached only by a program that hangs.
constexpr auto last_words_limit = 10s;

void add_raw_input(Command& c, EncoderInput input, std::uint32_t width, std::uint32_t height,
                   std::uint32_t frame_rate) {
  c.add({"-y", "-f", "rawvideo", "-pix_fmt", input == EncoderInput::Nv12 ? "nv12" : "rgba", "-s"});
  c.arg(fmt::format("{}x{}", width, height));
  c.add({"-r"}).arg(std::to_string(frame_rate));
  c.add({"-i", "pipe:0"});
}

// ffmpeg's last words, and the signal that ended it, when one did: a killed encoder says nothing of its own.
std::string with_signal(std::string words, int signal) {
  if (signal == 0) return words;
  if (!words.empty()) words += ' ';
  return words + trf("Arrêté par le signal {}.", "Stopped by the signal {}.", signal_name(signal));
}

}  // namespace

EncoderInput encoder_input(ExportFormat format) {
  return format == ExportFormat::Gif ? EncoderInput::Rgba : EncoderInput::Nv12;
}

std::vector<std::string> encoder_kind_args(EncoderKind kind) {
  switch (kind) {
    case EncoderKind::Nvenc:
      return {"h264_nvenc", "-preset", "p5",       "-rc", "vbr",      "-cq", "20",
              "-b:v",       "0",       "-maxrate", "40M", "-bufsize", "80M"};
    case EncoderKind::Qsv:
      return {"h264_qsv", "-preset", "medium", "-global_quality", "21"};
    case EncoderKind::Amf:
      return {"h264_amf", "-quality", "quality", "-rc", "cqp", "-qp_i", "19", "-qp_p", "21"};
    case EncoderKind::VideoToolbox:
      return {"h264_videotoolbox", "-b:v", "28M",       "-maxrate", "48M", "-bufsize", "96M",
              "-profile:v",        "high", "-allow_sw", "1"};
    case EncoderKind::X264:
      break;
  }
  return {"libx264", "-preset", "faster", "-crf", "18"};
}

const char* encoder_kind_label(EncoderKind kind) {
  switch (kind) {
    case EncoderKind::Nvenc:
      return tr("NVIDIA NVENC (matériel)", "NVIDIA NVENC (hardware)");
    case EncoderKind::Qsv:
      return tr("Intel Quick Sync (matériel)", "Intel Quick Sync (hardware)");
    case EncoderKind::Amf:
      return tr("AMD AMF (matériel)", "AMD AMF (hardware)");
    case EncoderKind::VideoToolbox:
      return tr("Apple VideoToolbox (matériel)", "Apple VideoToolbox (hardware)");
    case EncoderKind::X264:
      break;
  }
  return tr("x264 (logiciel)", "x264 (software)");
}

EncoderKind videotoolbox_probe() {
  return EncoderKind::X264;
}

EncoderKind effective_encoder_kind(Encoder preference) {
  if (preference != Encoder::Auto) return EncoderKind::X264;
  return videotoolbox_probe();
}

Command mp4_encoder_command(const std::filesystem::path& output, std::uint32_t width, std::uint32_t height,
                            std::uint32_t frame_rate, const std::optional<std::filesystem::path>& wav,
                            EncoderKind kind) {
  Command c = ffmpeg_base_command();
  add_raw_input(c, EncoderInput::Nv12, width, height, frame_rate);
  if (wav) c.add({"-i"}).arg(ffmpeg_file_arg(*wav));
  // The encoder takes NV12 as it is (H.264 4:2:0, as yuv420p would give); the tags say how it was made.
  c.add({"-c:v"}).add(encoder_kind_args(kind));
  c.add({"-pix_fmt", "nv12", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
         "-color_range", "tv"});
  if (wav) c.add({"-c:a", "aac", "-b:a", "192k", "-shortest"});
  c.add({"-movflags", "+faststart"}).arg(ffmpeg_file_arg(output));
  return c;
}

Command gif_encoder_command(const std::filesystem::path& output, std::uint32_t width, std::uint32_t height,
                            std::uint32_t frame_rate) {
  Command c = ffmpeg_base_command();
  add_raw_input(c, EncoderInput::Rgba, width, height, frame_rate);
  c.add({"-vf",
         "split[a][b];[a]palettegen=stats_mode=diff:max_colors=200[p];[b][p]paletteuse=dither=bayer:bayer_"
         "scale=4:"
         "diff_mode=rectangle",
         "-loop", "0"});
  c.arg(ffmpeg_file_arg(output));
  return c;
}

Result<VideoEncoder> start_mp4_encoder(const std::filesystem::path& output, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t frame_rate,
                                       const std::optional<std::filesystem::path>& wav, EncoderKind kind) {
  return spawn_ffmpeg(mp4_encoder_command(output, width, height, frame_rate, wav, kind));
}

Result<VideoEncoder> start_gif_encoder(const std::filesystem::path& output, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t frame_rate) {
  return spawn_ffmpeg(gif_encoder_command(output, width, height, frame_rate));
}

Result<void> encoder_write_frame(VideoEncoder& encoder, std::span<const std::uint8_t> frame) {
  if (!encoder.stdin_pipe) return make_error(tr("L'encodeur est fermé.", "The encoder is closed."));
  auto last_words = [&] {
    // Its reason is complete once it has ended, however long a loaded machine takes to collect it.
    const auto deadline = std::chrono::steady_clock::now() + last_words_limit;
    int signal = 0;
    if (auto end = encoder.child.wait_bounded(deadline)) {
      kMediaLog.warn("the encoder closed its input: exit code {}, signal {}{}", end->status.code,
                     end->status.signal, end->timed_out ? ", killed after it hung" : "");
      // Our own kill of a hung encoder is no reason of its.
      if (!end->timed_out) signal = end->status.signal;
    }
    const auto left =
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
    return with_signal(std::string(trim_white_space(encoder.stderr_text->copy_when_finished(
                           std::chrono::duration_cast<std::chrono::milliseconds>(left)))),
                       signal);
  };
  while (!frame.empty()) {
    const std::size_t piece = std::min(frame.size(), write_piece);
    ssize_t n = ::write(encoder.stdin_pipe.get(), frame.data(), piece);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return make_error(trf("L'encodeur s'est arrêté ({}). {}", "The encoder stopped ({}). {}",
                            errno_text(err), last_words()));
    }
    if (n == 0) {
      return make_error(trf("L'encodeur s'est arrêté. {}", "The encoder stopped. {}", last_words()));
    }
    frame = frame.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> encoder_write_rgba(VideoEncoder& encoder, EncoderInput input, std::span<const std::uint8_t> rgba,
                                std::uint32_t width, std::uint32_t height,
                                std::vector<std::uint8_t>& scratch) {
  if (input == EncoderInput::Rgba) return encoder_write_frame(encoder, rgba);
  const std::size_t w = width, h = height;
  if (w % 2 != 0 || h % 2 != 0 || rgba.size() < w * h * 4) {
    return make_error(tr("L'encodeur a reçu une image de la mauvaise taille.",
                         "The encoder was given a picture of the wrong size."));
  }
  scratch.resize(w * h * 3 / 2);
  packed_to_nv12(PackedPicture{rgba.data(), w, h, w * 4, ChannelOrder::Rgbx}, scratch.data());
  return encoder_write_frame(encoder, scratch);
}

Result<void> finish_encoder_process(VideoEncoder&& encoder) {
  VideoEncoder e = std::move(encoder);  // released on every path
  e.stdin_pipe.reset();
  auto status = e.child.wait();
  if (!status) return std::unexpected(status.error());
  if (status->success()) return {};
  std::string line = ffmpeg_last_words(*e.stderr_text);
  if (status->signal != 0) {
    std::string by = trf("arrêté par le signal {}", "stopped by the signal {}", signal_name(status->signal));
    line = line.empty() ? std::move(by) : fmt::format("{} ({})", line, by);
  }
  if (line.empty()) line = tr("erreur inconnue", "unknown error");
  return make_error(trf("L'encodage a échoué : {}", "Encoding failed: {}", line));
}

}  // namespace vorlami
