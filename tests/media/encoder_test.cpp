#include "media/encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "i18n/language.hpp"
#include "media/decoder.hpp"
#include "media_fixtures.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {
using test::TempDir;

std::vector<std::uint8_t> solid_frame(std::uint32_t w, std::uint32_t h, test::Rgb c) {
  std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < f.size(); i += 4) {
    f[i] = static_cast<std::uint8_t>(c.r);
    f[i + 1] = static_cast<std::uint8_t>(c.g);
    f[i + 2] = static_cast<std::uint8_t>(c.b);
    f[i + 3] = 255;
  }
  return f;
}

// Frames of 64 x 48, written as the export writes them into an encoder of that input.
void write_frames(VideoEncoder& enc, int count, const std::vector<std::uint8_t>& frame,
                  EncoderInput input = EncoderInput::Nv12) {
  std::vector<std::uint8_t> scratch;
  for (int i = 0; i < count; ++i) {
    auto r = encoder_write_rgba(enc, input, frame, 64, 48, scratch);
    ASSERT_TRUE(r) << r.error().full();
  }
}

std::string describe(const std::filesystem::path& file) {
  auto r = run_capture(std::move(Command("ffmpeg").add({"-hide_banner", "-i"}).arg(file.string())));
  return r ? r->err : std::string();
}

TEST(EncoderKind, Labels) {
  set_ui_language(2);
  EXPECT_STREQ(encoder_kind_label(EncoderKind::X264), "x264 (software)");
  EXPECT_STREQ(encoder_kind_label(EncoderKind::Nvenc), "NVIDIA NVENC (hardware)");
  set_ui_language(1);
  EXPECT_STREQ(encoder_kind_label(EncoderKind::X264), "x264 (logiciel)");
  EXPECT_STREQ(encoder_kind_label(EncoderKind::Amf), "AMD AMF (matériel)");
}

// On Linux there is no hardware encoder to probe for: whatever the choice, the software encoder, and no
// trial encode is started.
TEST(EncoderKind, EveryChoiceGivesTheSoftwareEncoderWithoutAProbe) {
  TempDir dir;
  const auto log = dir / "calls.log";
  test::FakeFfmpeg fake(dir / "bin", "echo \"$@\" >> '" + log.string() + "'; exit 0");
  EXPECT_EQ(videotoolbox_probe(), EncoderKind::X264);
  EXPECT_EQ(effective_encoder_kind(Encoder::Auto), EncoderKind::X264);
  EXPECT_EQ(effective_encoder_kind(Encoder::Software), EncoderKind::X264);
  EXPECT_FALSE(std::filesystem::exists(log));
}

// ffprobe's key=value answer for one stream ("v:0", "a:0"); empty when the stream does not exist.
std::string probe_stream(const std::filesystem::path& file, const std::string& stream,
                         const std::string& keys) {
  auto r = run_capture(std::move(Command("ffprobe")
                                     .add({"-v", "error", "-select_streams"})
                                     .arg(stream)
                                     .add({"-show_entries"})
                                     .arg(keys)
                                     .add({"-of", "default=noprint_wrappers=1"})
                                     .arg(file.string())));
  return r ? r->out : std::string();
}

// The file itself: H.264 in 4:2:0 tagged BT.709 with limited range, the index in front (fast start), and the
// sound of the WAV as AAC; without a WAV, no sound track.
TEST(Encoder, Mp4FileIsTaggedBt709WithItsIndexFirst) {
  TempDir dir;
  const auto out = dir / "out.mp4";
  auto enc = start_mp4_encoder(out, 64, 48, 10, test::tone_wav(dir.path(), 3.0), EncoderKind::X264);
  ASSERT_TRUE(enc);
  write_frames(*enc, 10, solid_frame(64, 48, {20, 200, 90}));
  ASSERT_TRUE(finish_encoder_process(std::move(*enc)));
  EXPECT_EQ(probe_stream(out, "v:0",
                         "stream=codec_name,pix_fmt,color_range,color_space,color_transfer,color_primaries"),
            "codec_name=h264\npix_fmt=yuv420p\ncolor_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\n"
            "color_primaries=bt709\n");
  EXPECT_EQ(probe_stream(out, "a:0", "stream=codec_name"), "codec_name=aac\n");
  const std::string bytes = test::read_text(out);
  ASSERT_NE(bytes.find("moov"), std::string::npos);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

  const auto silent = dir / "silent.mp4";
  auto enc2 = start_mp4_encoder(silent, 64, 48, 10, std::nullopt, EncoderKind::X264);
  ASSERT_TRUE(enc2);
  write_frames(*enc2, 5, solid_frame(64, 48, {20, 200, 90}));
  ASSERT_TRUE(finish_encoder_process(std::move(*enc2)));
  EXPECT_EQ(probe_stream(silent, "a:0", "stream=codec_name"), "");
}

// Colours come back as rendered from a player that honours the file's tags (ffmpeg reading BT.709 limited
// range, with exact rounding), each channel within 2 levels.
TEST(Encoder, Mp4ColoursSurviveATagHonouringReadBack) {
  TempDir dir;
  const std::vector<test::Rgb> patches = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {166, 7, 6},
                                          {128, 128, 128}, {235, 200, 170}, {141, 85, 36}, {16, 16, 16},
                                          {255, 255, 255}, {0, 0, 0}};
  const auto out = dir / "colours.mp4";
  auto enc = start_mp4_encoder(out, 64, 48, 10, std::nullopt, EncoderKind::X264);
  ASSERT_TRUE(enc);
  for (const auto& c : patches) write_frames(*enc, 1, solid_frame(64, 48, c));
  ASSERT_TRUE(finish_encoder_process(std::move(*enc)));

  const auto raw = dir / "colours.rgb";
  test::run_ffmpeg({"-i", out.string(), "-vf", "scale=flags=accurate_rnd+full_chroma_int,format=rgb24", "-f",
                    "rawvideo", raw.string()});
  const std::string rgb = test::read_text(raw);
  ASSERT_EQ(rgb.size(), patches.size() * 64 * 48 * 3);
  for (std::size_t k = 0; k < patches.size(); ++k) {
    const std::size_t at = k * 64 * 48 * 3 + (24 * 64 + 32) * 3;
    const test::Rgb got{static_cast<std::uint8_t>(rgb[at]), static_cast<std::uint8_t>(rgb[at + 1]),
                        static_cast<std::uint8_t>(rgb[at + 2])};
    EXPECT_TRUE(test::near(got, patches[k], 2)) << k << ": " << got.r << "," << got.g << "," << got.b;
  }
}

TEST(EncoderCommand, Gif) {
  Command c = gif_encoder_command("/o/out.gif", 64, 48, 15);
  EXPECT_EQ(c.args,
            (std::vector<std::string>{
                "-hide_banner",
                "-nostdin",
                "-loglevel",
                "error",
                "-y",
                "-f",
                "rawvideo",
                "-pix_fmt",
                "rgba",
                "-s",
                "64x48",
                "-r",
                "15",
                "-i",
                "pipe:0",
                "-vf",
                "split[a][b];[a]palettegen=stats_mode=diff:max_colors=200[p];[b][p]paletteuse=dither=bayer:"
                "bayer_scale=4:diff_mode=rectangle",
                "-loop",
                "0",
                "/o/out.gif"}));
}

TEST(Encoder, Mp4WithoutSoundKeepsThePictures) {
  TempDir dir;
  const auto out = dir / "out.mp4";
  auto enc = start_mp4_encoder(out, 64, 48, 10, std::nullopt, EncoderKind::X264);
  ASSERT_TRUE(enc) << enc.error().full();
  write_frames(*enc, 10, solid_frame(64, 48, {255, 0, 0}));
  EXPECT_TRUE(encoder_write_frame(*enc, {}));  // an empty frame writes nothing
  auto done = finish_encoder_process(std::move(*enc));
  ASSERT_TRUE(done) << done.error().full();

  EXPECT_EQ(probe_video_size(out), (VideoSize{64, 48}));
  ASSERT_TRUE(probe_duration(out));
  EXPECT_NEAR(*probe_duration(out), 1.0, 0.05);
  EXPECT_EQ(describe(out).find("Audio:"), std::string::npos);
  auto frame = decode_frame_at(out, 64, 48, std::nullopt, 0.5);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(test::near(test::mean_colour(*frame), {255, 0, 0}, 30));
}

TEST(Encoder, Mp4WithSoundFromAWav) {
  TempDir dir;
  const auto out = dir / "out.mp4";
  auto wav = test::tone_wav(dir.path(), 3.0);
  auto enc = start_mp4_encoder(out, 64, 48, 10, wav, EncoderKind::X264);
  ASSERT_TRUE(enc);
  write_frames(*enc, 10, solid_frame(64, 48, {0, 255, 0}));
  ASSERT_TRUE(finish_encoder_process(std::move(*enc)));
  const std::string info = describe(out);
  EXPECT_NE(info.find("Audio: aac"), std::string::npos) << info;
  ASSERT_TRUE(probe_duration(out));
  EXPECT_LT(*probe_duration(out), 1.5);  // -shortest: the 1 s picture ends the file, not the 3 s sound
}

TEST(Encoder, Gif) {
  TempDir dir;
  const auto out = dir / "out.gif";
  auto enc = start_gif_encoder(out, 64, 48, 15);
  ASSERT_TRUE(enc);
  write_frames(*enc, 15, solid_frame(64, 48, {0, 0, 255}), EncoderInput::Rgba);
  ASSERT_TRUE(finish_encoder_process(std::move(*enc)));
  EXPECT_TRUE(test::read_text(out).starts_with("GIF89a"));
  EXPECT_EQ(probe_video_size(out), (VideoSize{64, 48}));
  ASSERT_TRUE(probe_duration(out));
  EXPECT_NEAR(*probe_duration(out), 1.0, 0.1);
}

TEST(Encoder, WriteAfterCloseIsRefused) {
  set_ui_language(2);
  TempDir dir;
  auto enc = start_mp4_encoder(dir / "out.mp4", 64, 48, 10, std::nullopt, EncoderKind::X264);
  ASSERT_TRUE(enc);
  enc->stdin_pipe.reset();
  auto r = encoder_write_frame(*enc, solid_frame(64, 48, {0, 0, 0}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The encoder is closed.");
  set_ui_language(1);
  EXPECT_EQ(encoder_write_frame(*enc, {}).error().message(), "L'encodeur est fermé.");
  kill_child_and_wait(std::move(*enc));
}

// ffmpeg cannot open the output: it stops reading, the writes fail with its message, and finishing reports
// its last line.
TEST(Encoder, FailuresQuoteFfmpeg) {
  set_ui_language(2);
  TempDir dir;
  const auto out = dir / "no-such-folder" / "out.mp4";
  auto enc = start_mp4_encoder(out, 64, 48, 10, std::nullopt, EncoderKind::X264);
  ASSERT_TRUE(enc);
  const auto frame = solid_frame(64, 48, {0, 0, 0});
  Result<void> r;
  for (int i = 0; i < 2000 && r; ++i) r = encoder_write_frame(*enc, frame);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("The encoder stopped (" + errno_text(EPIPE) + "). "))
      << r.error().message();
  EXPECT_NE(r.error().message().find("No such file or directory"), std::string::npos) << r.error().message();

  auto done = finish_encoder_process(std::move(*enc));
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().message().starts_with("Encoding failed: ")) << done.error().message();
  EXPECT_NE(done.error().message().find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// An encoder that stops reading says why only as it ends; on a loaded machine that can be well after its
// input closed. The failed write still quotes it.
TEST(Encoder, AFailedWriteWaitsForTheEncodersLastWords) {
  set_ui_language(2);
  TempDir dir;
  test::FakeFfmpeg fake(dir / "bin",
                        "head -c 10 > /dev/null; exec 0<&-; sleep 2; echo 'late reason' >&2; exit 1");
  auto enc = start_gif_encoder(dir / "out.gif", 4, 4, 15);
  ASSERT_TRUE(enc);
  const auto frame = solid_frame(4, 4, {1, 2, 3});
  Result<void> r;
  for (int i = 0; i < 100000 && r; ++i) r = encoder_write_frame(*enc, frame);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The encoder stopped (" + errno_text(EPIPE) + "). late reason");
  kill_child_and_wait(std::move(*enc));
}

// An encoder killed by a signal while frames were written to it was reported as "The encoder stopped (Broken
// pipe)." with nothing more: the signal is named.
TEST(Encoder, AWriteIntoAKilledEncoderNamesTheSignal) {
  TempDir dir;
  struct Case {
    const char* signal;
    int lang;
    std::string want;
  } cases[] = {
      {"KILL", 2, "The encoder stopped (" + errno_text(EPIPE) + "). Stopped by the signal SIGKILL."},
      {"TERM", 1, "L'encodeur s'est arrêté (" + errno_text(EPIPE) + "). Arrêté par le signal SIGTERM."},
  };
  for (const auto& c : cases) {
    test::FakeFfmpeg fake(dir / "bin", std::string("head -c 10 > /dev/null; kill -s ") + c.signal + " $$");
    set_ui_language(static_cast<std::uint8_t>(c.lang));
    auto enc = start_gif_encoder(dir / "out.gif", 4, 4, 15);
    ASSERT_TRUE(enc);
    const auto frame = solid_frame(4, 4, {1, 2, 3});
    Result<void> r;
    for (int i = 0; i < 100000 && r; ++i) r = encoder_write_frame(*enc, frame);
    ASSERT_FALSE(r) << c.signal;
    EXPECT_EQ(r.error().message(), c.want);
    kill_child_and_wait(std::move(*enc));
  }
}

TEST(Encoder, FinishingQuotesTheLastLineOrUnknownError) {
  TempDir dir;
  struct Case {
    const char* script;
    int lang;
    const char* want;
  } cases[] = {
      {"cat > /dev/null; exit 1", 2, "Encoding failed: unknown error"},
      {"cat > /dev/null; exit 1", 1, "L'encodage a échoué : erreur inconnue"},
      {"cat > /dev/null; printf 'first\\nsecond line\\r\\n\\n  \\n' >&2; exit 1", 2,
       "Encoding failed: second line"},
      {"cat > /dev/null; printf 'noise' >&2; exit 0", 2, nullptr},
      // A killed encoder prints nothing of its own: the signal is the reason.
      {"cat > /dev/null; kill -s TERM $$", 2, "Encoding failed: stopped by the signal SIGTERM"},
      {"cat > /dev/null; echo 'last words' >&2; kill -s KILL $$", 1,
       "L'encodage a échoué : last words (arrêté par le signal SIGKILL)"},
  };
  for (const auto& c : cases) {
    test::FakeFfmpeg fake(dir / "bin", c.script);
    set_ui_language(static_cast<std::uint8_t>(c.lang));
    auto enc = start_gif_encoder(dir / "out.gif", 4, 4, 15);
    ASSERT_TRUE(enc);
    ASSERT_TRUE(encoder_write_frame(*enc, solid_frame(4, 4, {1, 2, 3})));
    auto done = finish_encoder_process(std::move(*enc));
    if (c.want == nullptr) {
      EXPECT_TRUE(done) << c.script;
    } else {
      ASSERT_FALSE(done) << c.script;
      EXPECT_EQ(done.error().message(), c.want);
    }
  }
}

TEST(Encoder, AbandonedEncoderLeavesNoProcess) {
  TempDir dir;
  auto enc = start_mp4_encoder(dir / "out.mp4", 64, 48, 10, std::nullopt, EncoderKind::X264);
  ASSERT_TRUE(enc);
  write_frames(*enc, 3, solid_frame(64, 48, {9, 9, 9}));
  const pid_t pid = enc->child.pid();
  kill_child_and_wait(std::move(*enc));
  EXPECT_FALSE(test::in_process_table(pid));

  pid_t dropped = -1;
  {
    auto other = start_gif_encoder(dir / "out.gif", 8, 8, 15);
    ASSERT_TRUE(other);
    dropped = other->child.pid();
  }
  EXPECT_FALSE(test::in_process_table(dropped));
}

}  // namespace
}  // namespace vorlami
