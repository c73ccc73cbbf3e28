#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "audio/dsp.hpp"
#include "audio_fixtures.hpp"
#include "support/heap_meter.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

using test::TempDir;

struct IntCase {
  const char* name;
  int subtype;
};

class WavIntegerScale : public testing::TestWithParam<IntCase> {};

// Integer samples are divided by 2^(bits - 1) whatever the width: half and minus a quarter of full scale.
TEST_P(WavIntegerScale, DividesByHalfTheRange) {
  TempDir dir;
  const auto path = dir / "take.wav";
  test::write_wav_ints(path, {0x40000000, -0x20000000, 0}, 1, GetParam().subtype);
  const auto wav = load_wav_file(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 1);
  ASSERT_EQ(wav->samples.size(), 3u);
  EXPECT_FLOAT_EQ(wav->samples[0], 0.5f);
  EXPECT_FLOAT_EQ(wav->samples[1], -0.25f);
  EXPECT_FLOAT_EQ(wav->samples[2], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Widths, WavIntegerScale,
                         testing::Values(IntCase{"u8", SF_FORMAT_PCM_U8}, IntCase{"s16", SF_FORMAT_PCM_16},
                                         IntCase{"s24", SF_FORMAT_PCM_24}, IntCase{"s32", SF_FORMAT_PCM_32}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(LoadWav, SixteenBitSampleOf16384ReadsAsHalf) {
  TempDir dir;
  const auto path = dir / "mic.wav";
  test::write_wav_ints(path, {16384 << 16, 16384 << 16}, 2, SF_FORMAT_PCM_16);
  const auto wav = load_wav_file(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->samples, (std::vector<float>{0.5f, 0.5f}));
}

TEST(LoadWav, FloatSamplesAsStoredAndDoubleFilesGiveNone) {
  TempDir dir;
  test::write_wav(dir / "f32.wav", {1.5f, -0.125f, 0.75f}, 3, SF_FORMAT_FLOAT);
  const auto f32 = load_wav_file(dir / "f32.wav");
  ASSERT_TRUE(f32);
  EXPECT_EQ(f32->channels, 3);
  EXPECT_EQ(f32->samples, (std::vector<float>{1.5f, -0.125f, 0.75f}));

  test::write_wav(dir / "f64.wav", {0.5f, 0.25f}, 2, SF_FORMAT_DOUBLE);
  const auto f64 = load_wav_file(dir / "f64.wav");
  ASSERT_TRUE(f64);
  EXPECT_EQ(f64->channels, 2);
  EXPECT_TRUE(f64->samples.empty());
}

TEST(LoadWav, MissingGarbageAndNonWavFilesGiveNothing) {
  TempDir dir;
  EXPECT_FALSE(load_wav_file(dir / "absent.wav"));
  test::write_text(dir / "text.wav", "this is no sound file at all, just some text to read");
  EXPECT_FALSE(load_wav_file(dir / "text.wav"));
  // A file the reader opens but that is no WAV file (AIFF).
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open((dir / "sound.aiff").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  const short s[2] = {1, 2};
  sf_write_short(f, s, 2);
  sf_close(f);
  EXPECT_FALSE(load_wav_file(dir / "sound.aiff"));
  EXPECT_FALSE(read_wav_info(dir / "sound.aiff"));
}

// A take that is a FIFO (opening it would wait for a writer for ever) or a folder is refused by name at once.
TEST(LoadWav, AFifoOrAFolderIsRefusedWithoutWaiting) {
  test::UiLanguage en(true);
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.wav");
  for (const char* name : {"fifo.wav", "folder.wav"}) {
    const auto path = dir / name;
    EXPECT_FALSE(load_wav_file(path)) << name;
    const auto info = read_wav_info(path);
    ASSERT_FALSE(info) << name;
    EXPECT_EQ(info.error().message(), "Cannot read " + path.string() + ": it is not a regular file.");
  }
}

// 1024 channels of 46 frames make a 94 KB file; reading it must not size its blocks by the channel count
// alone (16384 frames x 1024 channels would be 64 MB).
TEST(LoadWav, ManyChannelsAllocateByTheRealData) {
  if (!test::HeapMeter::available()) GTEST_SKIP() << "needs the address sanitizer's allocator";
  TempDir dir;
  const auto path = dir / "wide.wav";
  std::vector<int> ints(1024 * 46);
  for (std::size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int>(i % 1000) << 16;
  test::write_wav_ints(path, ints, 1024, SF_FORMAT_PCM_16);
  ASSERT_LT(std::filesystem::file_size(path), 100000u);

  std::optional<WavSamples> wav;
  std::size_t largest = 0;
  {
    test::HeapMeter meter;
    wav = load_wav_file(path);
    largest = meter.largest_block();
  }
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 1024);
  ASSERT_EQ(wav->samples.size(), ints.size());
  EXPECT_FLOAT_EQ(wav->samples[1023], static_cast<float>(23) / 32768.0f);
  EXPECT_LT(largest, 1u << 20);
}

TEST(ReadWavInfo, GivesHeaderOrTheReadersError) {
  TempDir dir;
  test::write_wav(dir / "a.wav", std::vector<float>(960, 0.1f), 2, SF_FORMAT_FLOAT);
  const auto info = read_wav_info(dir / "a.wav");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frames, 480u);
  EXPECT_EQ(info->channels, 2);
  EXPECT_EQ(info->rate, 48000u);
  const auto missing = read_wav_info(dir / "absent.wav");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message().empty());
}

TEST(WritePcm16, TruncatesTowardZeroAfterClamping) {
  TempDir dir;
  const auto path = dir / "export_audio.wav";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(write_wav_pcm16_stereo(
      path, std::vector<float>{1.0f, -1.0f, 0.5f, -0.25f, 2.0f, -3.0f, 0.99999f, nan}));
  const auto file = test::read_pcm16(path);
  EXPECT_EQ(file.rate, 48000);
  EXPECT_EQ(file.channels, 2);
  EXPECT_EQ(file.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(file.samples, (std::vector<short>{32767, -32767, 16383, -8191, 32767, -32767, 32766, 0}));
}

TEST(WritePcm16, ReplacesAnExistingFileAndReportsFailure) {
  TempDir dir;
  const auto path = dir / "out.wav";
  test::write_text(path, std::string(100000, 'x'));
  ASSERT_TRUE(write_wav_pcm16_stereo(path, std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(test::read_pcm16(path).samples.size(), 2u);
  const auto failed =
      write_wav_pcm16_stereo(dir / "no" / "such" / "folder.wav", std::vector<float>{0.0f, 0.0f});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message().empty());
}

struct ShiftCase {
  double offset;
  std::uint16_t channels;
  std::size_t in_frames;
  std::size_t leading_zeros;  // samples
  std::size_t out_samples;
  float first_kept;  // value of the first sample after the zeros (the ramp's value at that index)
};

class ShiftByOffset : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftByOffset, PlacesTheTakeOnRecordingTime) {
  const auto& c = GetParam();
  std::vector<float> in(c.in_frames * c.channels);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1);
  const auto out = shift_by_offset(in, c.channels, c.offset);
  ASSERT_EQ(out.size(), c.out_samples);
  for (std::size_t i = 0; i < c.leading_zeros; ++i) {
    ASSERT_EQ(out[i], 0.0f) << i;
  }
  if (c.leading_zeros < out.size()) {
    EXPECT_EQ(out[c.leading_zeros], c.first_kept);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ShiftByOffset,
    testing::Values(ShiftCase{0.5, 1, 48000, 24000, 72000, 1.0f},   // half a second of silence in front
                    ShiftCase{-0.5, 1, 48000, 0, 24000, 24001.0f},  // the first half second dropped
                    ShiftCase{-100.0, 1, 480000, 0, 0, 0.0f},       // far before the take: nothing left
                    ShiftCase{0.0, 1, 10, 0, 10, 1.0f},             // unchanged
                    ShiftCase{0.5, 2, 100, 48000, 48200, 1.0f},     // stereo: frames x channels
                    ShiftCase{-0.001, 2, 100, 0, 104, 97.0f},       // 48 frames dropped from stereo
                    ShiftCase{1.5 / 48000, 1, 10, 2, 12, 1.0f},     // halves away from zero
                    ShiftCase{-1.5 / 48000, 1, 10, 0, 8, 3.0f}));

TEST(SecondsToFrames, RoundsHalvesAwayAndNeverOverflows) {
  EXPECT_EQ(seconds_to_frames(0.5), 24000);
  EXPECT_EQ(seconds_to_frames(-2.5 / 48000), -3);
  EXPECT_EQ(seconds_to_frames(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(seconds_to_frames(1e300), std::int64_t{1} << 62);
  EXPECT_EQ(seconds_to_frames(-std::numeric_limits<double>::infinity()), -(std::int64_t{1} << 62));
}

}  // namespace
}  // namespace vorlami
