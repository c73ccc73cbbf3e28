#pragma once
// The export's encoders: frames written into an ffmpeg child that makes an MP4 (H.264, optionally with the
// mixed sound as AAC) or an animated GIF. The MP4 encoder reads NV12 that `encoder_write_rgba` converts from
// the rendered RGBA, so that ffmpeg runs no scaler; the GIF encoder reads RGBA (its palette is made from
// RGB). Order of use: start, `encoder_write_rgba` (or `encoder_write_frame` with frames already in the
// input format) once per frame in display order, then `finish_encoder_process` (success) or
// `kill_child_and_wait` (abandon). A failed write does not end the encoder: the caller decides.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/ffmpeg.hpp"
#include "project/model.hpp"
#include "util/error.hpp"

namespace vorlami {

// The H.264 encoder of an MP4 export. Only the probe's two answers are ever chosen here; the hardware kinds
// stay for the settings window's label choice.
enum class EncoderKind : std::uint8_t { Nvenc, Qsv, Amf, VideoToolbox, X264 };

// The ffmpeg arguments that follow "-c:v".
std::vector<std::string> encoder_kind_args(EncoderKind kind);

// The label shown as the detected encoder, in the interface language.
const char* encoder_kind_label(EncoderKind kind);

// The hardware encoder the machine offers. The only one ever probed for is VideoToolbox, which exists on no
// Linux system, so the answer is `X264` without starting anything.
EncoderKind videotoolbox_probe();

// The kind an MP4 export uses for the encoder chosen in the settings: `X264` for Software, otherwise the
// probe's answer.
EncoderKind effective_encoder_kind(Encoder preference);

// The raw frames an encoder reads from its standard input.
enum class EncoderInput : std::uint8_t { Rgba, Nv12 };

// The input of each format's encoder: NV12 for MP4, RGBA for GIF.
EncoderInput encoder_input(ExportFormat format);

// The command lines (ffmpeg reads raw frames of width x height from its standard input: NV12 for the MP4,
// in the BT.709 matrix and limited range that the file declares, so players that honour the tags show the
// colours that were rendered; RGBA for the GIF).
Command mp4_encoder_command(const std::filesystem::path& output, std::uint32_t width, std::uint32_t height,
                            std::uint32_t frame_rate, const std::optional<std::filesystem::path>& wav,
                            EncoderKind kind);
Command gif_encoder_command(const std::filesystem::path& output, std::uint32_t width, std::uint32_t height,
                            std::uint32_t frame_rate);

// Start failures: "Couldn't start the video module (ffmpeg)." over the system's error.
Result<VideoEncoder> start_mp4_encoder(const std::filesystem::path& output, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t frame_rate,
                                       const std::optional<std::filesystem::path>& wav, EncoderKind kind);
Result<VideoEncoder> start_gif_encoder(const std::filesystem::path& output, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t frame_rate);

// Writes one rendered RGBA frame of width x height in the encoder's input format: as it is, or converted to
// NV12 into `scratch` (reused from one frame to the next). Errors as `encoder_write_frame`.
Result<void> encoder_write_rgba(VideoEncoder& encoder, EncoderInput input, std::span<const std::uint8_t> rgba,
                                std::uint32_t width, std::uint32_t height,
                                std::vector<std::uint8_t>& scratch);

// Writes one frame straight from the caller's buffer, in pieces of at most 4 MiB. Errors: "The encoder is
// closed.", "The encoder stopped. {ffmpeg's output}", "The encoder stopped ({system error}). {ffmpeg's
// output}"; an encoder ended by a signal adds "Stopped by the signal SIGKILL." (the signal's name) to its
// output.
Result<void> encoder_write_frame(VideoEncoder& encoder, std::span<const std::uint8_t> frame);

// Closes the input, waits for ffmpeg to write the file's end, and releases the handle. A failed encode gives
// "Encoding failed: {last line of ffmpeg's output}" ("unknown error" when it printed nothing); when a signal
// ended it, "stopped by the signal {name}" stands in the line's place, or follows it in brackets.
Result<void> finish_encoder_process(VideoEncoder&& encoder);

}  // namespace vorlami
