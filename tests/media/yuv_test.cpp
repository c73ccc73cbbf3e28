#include "media/yuv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "media/decoder.hpp"

namespace vorlami {
namespace {

struct Matrix {
  YuvColour colour;
  double kr, kb;
};

const Matrix matrices[] = {{{YuvMatrix::Bt601, false}, 0.299, 0.114},
                           {{YuvMatrix::Bt601, true}, 0.299, 0.114},
                           {{YuvMatrix::Bt709, false}, 0.2126, 0.0722},
                           {{YuvMatrix::Bt709, true}, 0.2126, 0.0722}};

// The textbook conversion in double precision: R, G, B before rounding.
std::array<double, 3> exact_rgb(const Matrix& m, int y, int cb, int cr) {
  const bool full = m.colour.full_range;
  const double l = full ? y : (y - 16) * 255.0 / 219.0;
  const double u = (cb - 128) * (full ? 1.0 : 255.0 / 224.0);
  const double v = (cr - 128) * (full ? 1.0 : 255.0 / 224.0);
  const double kg = 1.0 - m.kr - m.kb;
  return {l + 2.0 * (1.0 - m.kr) * v,
          l - 2.0 * m.kb * (1.0 - m.kb) / kg * u - 2.0 * m.kr * (1.0 - m.kr) / kg * v,
          l + 2.0 * (1.0 - m.kb) * u};
}

// Every luma level against a spread of chroma pairs, in each matrix and range: each channel is the exact
// value rounded to the nearest level and clamped (a value within two thousandths of a half may go either
// way).
TEST(I420ToRgba, MatchesTheExactConversionRoundedToNearest) {
  // Pictures 4 wide and 2 high per (Y, Cb, Cr): both chroma samples of a group are equal, so the first three
  // columns see that chroma unblended.
  std::vector<std::array<int, 3>> triples;
  for (int y = 0; y < 256; y += 1) {
    for (int cb = 0; cb < 256; cb += 15) {
      for (int cr = 0; cr < 256; cr += 17) triples.push_back({y, cb, cr});
    }
  }
  triples.push_back({255, 255, 255});
  const std::size_t w = 4 * triples.size(), h = 2;
  std::vector<std::uint8_t> yuv(i420_bytes(w, h));
  for (std::size_t k = 0; k < triples.size(); ++k) {
    for (std::size_t x = 0; x < 4; ++x) {
      yuv[4 * k + x] = yuv[w + 4 * k + x] = static_cast<std::uint8_t>(triples[k][0]);
    }
    for (std::size_t x = 0; x < 2; ++x) {
      yuv[w * h + 2 * k + x] = static_cast<std::uint8_t>(triples[k][1]);
      yuv[w * h + w / 2 + 2 * k + x] = static_cast<std::uint8_t>(triples[k][2]);
    }
  }
  std::vector<std::uint8_t> rgba(w * h * 4);
  YuvRows rows;
  for (const Matrix& m : matrices) {
    SCOPED_TRACE(testing::Message() << "BT." << (m.colour.matrix == YuvMatrix::Bt709 ? "709" : "601")
                                    << (m.colour.full_range ? " full" : " limited"));
    i420_to_rgba(yuv.data(), w, h, m.colour, rows, rgba.data());
    int wrong = 0;
    for (std::size_t k = 0; k < triples.size() && wrong < 5; ++k) {
      const auto [y, cb, cr] = triples[k];
      const auto want = exact_rgb(m, y, cb, cr);
      for (std::size_t row = 0; row < h; ++row) {
        for (std::size_t x = 0; x < 3; ++x) {
          const std::uint8_t* px = rgba.data() + (row * w + 4 * k + x) * 4;
          for (int c = 0; c < 3; ++c) {
            const double clamped = std::clamp(want[c], 0.0, 255.0);
            const double rounded = std::floor(clamped + 0.5);
            const bool tie = std::abs(clamped - std::floor(clamped) - 0.5) < 2e-3;
            const bool ok = px[c] == rounded || (tie && std::abs(px[c] - rounded) <= 1.0);
            if (!ok) {
              ++wrong;
              ADD_FAILURE() << "Y " << y << " Cb " << cb << " Cr " << cr << " channel " << c << ": " << +px[c]
                            << " for " << want[c];
            }
          }
          EXPECT_EQ(px[3], 255);
        }
      }
    }
  }
}

// Chroma sits level with the even columns and halfway between two rows: odd columns take the mean of their
// two neighbours, each row takes 3/4 of its own chroma row and 1/4 of the next one out, and the edges repeat.
TEST(I420ToRgba, InterpolatesChromaAtItsSitedPositions) {
  constexpr std::size_t w = 4, h = 4;
  std::vector<std::uint8_t> yuv(i420_bytes(w, h), 128);
  std::fill_n(yuv.begin(), w * h, 126);  // luma that is grey in full range
  // Cr (second plane): a step along each row, and a different row below.
  std::uint8_t* cr = yuv.data() + w * h + 4;
  cr[0] = 128, cr[1] = 208;  // chroma row 0
  cr[2] = 48, cr[3] = 48;    // chroma row 1
  std::vector<std::uint8_t> rgba(w * h * 4);
  YuvRows rows;
  const Matrix m = matrices[1];  // BT.601, full range
  i420_to_rgba(yuv.data(), w, h, m.colour, rows, rgba.data());
  // The Cr each pixel should see, by row and column.
  const double row0[] = {128, 168, 208, 208}, row1[] = {48, 48, 48, 48};
  for (std::size_t y = 0; y < h; ++y) {
    const double near_weight = (y == 0 || y == 3) ? 1.0 : 0.75;
    const double* own = y < 2 ? row0 : row1;
    const double* other = y < 2 ? row1 : row0;
    for (std::size_t x = 0; x < w; ++x) {
      const double v = near_weight * own[x] + (1.0 - near_weight) * other[x];
      const double red = std::clamp(126 + 2.0 * (1.0 - m.kr) * (v - 128), 0.0, 255.0);
      EXPECT_NEAR(rgba[(y * w + x) * 4], red, 0.51) << "row " << y << " column " << x;
    }
  }
}

// The NV12 made from RGBA or BGRX (the export's read-back and the screen capture) stands for the colours it
// was made from: flat patches come back through the decoder's conversion within a level.
TEST(PackedToNv12, FlatColoursComeBackThroughTheDecoderConversion) {
  const std::array<int, 3> colours[] = {{255, 0, 0},  {0, 255, 0},     {0, 0, 255},
                                        {166, 7, 6},  {128, 128, 128}, {235, 200, 170},
                                        {16, 16, 16}, {255, 255, 255}, {0, 0, 0}};
  constexpr std::size_t w = 6, h = 4;
  for (ChannelOrder order : {ChannelOrder::Rgbx, ChannelOrder::Bgrx}) {
    for (const auto& c : colours) {
      std::vector<std::uint8_t> packed(w * h * 4, 7);
      const bool bgrx = order == ChannelOrder::Bgrx;
      for (std::size_t i = 0; i < w * h; ++i) {
        packed[4 * i] = static_cast<std::uint8_t>(bgrx ? c[2] : c[0]);
        packed[4 * i + 1] = static_cast<std::uint8_t>(c[1]);
        packed[4 * i + 2] = static_cast<std::uint8_t>(bgrx ? c[0] : c[2]);
      }
      std::vector<std::uint8_t> nv12(w * h * 3 / 2);
      packed_to_nv12(PackedPicture{packed.data(), w, h, w * 4, order}, nv12.data());
      // NV12 to I420: the same luma, the interleaved chroma split into two planes.
      std::vector<std::uint8_t> i420(i420_bytes(w, h));
      std::copy_n(nv12.begin(), w * h, i420.begin());
      for (std::size_t i = 0; i < w * h / 4; ++i) {
        i420[w * h + i] = nv12[w * h + 2 * i];
        i420[w * h + w * h / 4 + i] = nv12[w * h + 2 * i + 1];
      }
      std::vector<std::uint8_t> rgba(w * h * 4);
      YuvRows rows;
      i420_to_rgba(i420.data(), w, h, YuvColour{YuvMatrix::Bt709, false}, rows, rgba.data());
      for (std::size_t i = 0; i < w * h; ++i) {
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(rgba[4 * i + k], c[k], 1) << c[0] << "," << c[1] << "," << c[2] << " pixel " << i;
        }
      }
    }
  }
}

// What "ffmpeg -i" says about a video decides the pipe: its own 4:2:0 YUV with the declared matrix and
// range (BT.601 and the format's range when it declares none), RGBA for what the converter does not take.
TEST(DecoderPipe, FollowsTheDescribedFormat) {
  const DecoderPipe rgba{};
  auto yuv = [](const char* fmt, YuvMatrix m, bool full) { return DecoderPipe{fmt, YuvColour{m, full}}; };
  const std::string head = "Input #0, mov,mp4 from 'a.mp4':\n  Stream #0:0[0x1](und): Video: ";
  struct Case {
    std::string line;
    DecoderPipe want;
  } cases[] = {
      {"h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 1920x1080 [SAR 1:1 DAR 16:9], 30 "
       "fps",
       yuv("yuv420p", YuvMatrix::Bt709, false)},
      {"h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 320x180, 10 fps",
       yuv("yuv420p", YuvMatrix::Bt601, false)},
      {"h264 (High), yuv420p, 320x180", yuv("yuv420p", YuvMatrix::Bt601, false)},
      {"h264 (High), yuv420p(tv, smpte170m/smpte170m/bt709, progressive), 64x64",
       yuv("yuv420p", YuvMatrix::Bt601, false)},
      {"h264 (High), yuv420p(pc, bt709, progressive), 64x64", yuv("yuv420p", YuvMatrix::Bt709, true)},
      {"mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 640x480",
       yuv("yuvj420p", YuvMatrix::Bt601, true)},
      {"h264 (High), yuvj420p(progressive), 64x64", yuv("yuvj420p", YuvMatrix::Bt601, true)},
      {"hevc (Main 10), yuv420p10le(tv, bt2020nc/bt2020/smpte2084), 3840x2160", rgba},
      {"h264 (High), yuv420p(tv, bt2020nc/bt2020/bt709, progressive), 64x64", rgba},
      {"h264 (High 4:4:4 Predictive), yuv444p(tv, bt709, progressive), 64x64", rgba},
      {"rawvideo (RGB[24] / 0x18424752), rgb24, 64x64", rgba},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decoder_pipe(head + c.line + "\n"), c.want) << c.line;
  EXPECT_EQ(parse_decoder_pipe("a.mp4: No such file or directory\n"), rgba);
  EXPECT_EQ(parse_decoder_pipe(""), rgba);
}

}  // namespace
}  // namespace vorlami
