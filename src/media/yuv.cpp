#include "media/yuv.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vorlami {
namespace {

static_assert(std::endian::native == std::endian::little, "RGBA words are assembled little-endian");

// BT.709 with the limited-range scale folded in (219 / 255 for luma, 224 / 255 for chroma), in 16-bit fixed
// point. Chroma coefficients of each row sum to zero, so grey stays at 128.
constexpr std::int32_t kYr = 11966, kYg = 40254, kYb = 4064;
constexpr std::int32_t kUr = 6596, kUg = 22189, kUb = 28784;
constexpr std::int32_t kVr = 28784, kVg = 26145, kVb = 2639;
constexpr std::int32_t kHalf = 1 << 15;

// One row of luma, R at byte `r` of each pixel and B at byte `b`.
template <int r_at, int b_at>
void luma_row(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::int32_t b = src[4 * x + b_at], g = src[4 * x + 1], r = src[4 * x + r_at];
    dst[x] = static_cast<std::uint8_t>(((kYr * r + kYg * g + kYb * b + kHalf) >> 16) + 16);
  }
}

// Cb, Cr of one pair of rows: each 2 x 2 block is averaged first (sums of four, so the factor 4 is folded
// into the shift).
template <int r_at, int b_at>
void chroma_row(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
                std::uint8_t* __restrict dst, std::size_t width) {
  constexpr std::int32_t kBias = (128 << 18) + (1 << 17);
  for (std::size_t x = 0; x < width / 2; ++x) {
    const std::uint8_t* t = top + 8 * x;
    const std::uint8_t* u = bottom + 8 * x;
    const std::int32_t b = t[b_at] + t[4 + b_at] + u[b_at] + u[4 + b_at];
    const std::int32_t g = t[1] + t[5] + u[1] + u[5];
    const std::int32_t r = t[r_at] + t[4 + r_at] + u[r_at] + u[4 + r_at];
    dst[2 * x] = static_cast<std::uint8_t>((kBias - kUr * r - kUg * g + kUb * b) >> 18);
    dst[2 * x + 1] = static_cast<std::uint8_t>((kBias + kVr * r - kVg * g - kVb * b) >> 18);
  }
}

template <int r_at, int b_at>
void to_nv12(const PackedPicture& p, std::uint8_t* out) {
  const std::size_t w = p.width, h = p.height;
  std::uint8_t* chroma = out + w * h;
  for (std::size_t y = 0; y < h; y += 2) {
    const std::uint8_t* top = p.pixels + y * p.stride;
    const std::uint8_t* bottom = top + p.stride;
    luma_row<r_at, b_at>(top, out + y * w, w);
    luma_row<r_at, b_at>(bottom, out + (y + 1) * w, w);
    chroma_row<r_at, b_at>(top, bottom, chroma + (y / 2) * w, w);
  }
}

// YUV to RGB in 18-bit fixed point (the most that keeps every sum of the row loop within 32 bits, and the
// error below 0.001 of a level): R = y (Y - y0) + rv C_r, G = y (Y - y0) - gu C_b - gv C_r,
// B = y (Y - y0) + bu C_b, with C the chroma less 128.
struct Coefficients {
  std::int32_t y, y0, rv, gu, gv, bu;
};

constexpr std::int32_t fixed(double v) {
  return static_cast<std::int32_t>(v * 262144.0 + (v < 0 ? -0.5 : 0.5));
}

constexpr Coefficients coefficients(double kr, double kb, bool full_range) {
  const double kg = 1.0 - kr - kb;
  const double ys = full_range ? 1.0 : 255.0 / 219.0;
  const double cs = full_range ? 1.0 : 255.0 / 224.0;
  return {fixed(ys),
          full_range ? 0 : 16,
          fixed(cs * 2.0 * (1.0 - kr)),
          fixed(cs * 2.0 * kb * (1.0 - kb) / kg),
          fixed(cs * 2.0 * kr * (1.0 - kr) / kg),
          fixed(cs * 2.0 * (1.0 - kb))};
}

Coefficients coefficients_of(YuvColour c) {
  static constexpr Coefficients table[2][2] = {
      {coefficients(0.299, 0.114, false), coefficients(0.299, 0.114, true)},
      {coefficients(0.2126, 0.0722, false), coefficients(0.2126, 0.0722, true)}};
  return table[c.matrix == YuvMatrix::Bt709 ? 1 : 0][c.full_range ? 1 : 0];
}

// The row loops below are also built for AVX2, and the faster build is chosen when the program loads: before
// it, 32-bit integer products take several instructions each, and this conversion runs once per pixel of
// every decoded frame (about 4 ms per 1080p frame on one thread without AVX2, under 2 ms with it).
#define VORLAMI_ROW_LOOP __attribute__((target_clones("avx2", "default")))

// Chroma of an output row at chroma positions, in quarters: 3/4 of the nearer chroma row and 1/4 of the
// other neighbour.
VORLAMI_ROW_LOOP void blend_rows(const std::uint8_t* __restrict near, const std::uint8_t* __restrict far,
                                 std::int16_t* __restrict dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::int16_t>(3 * near[i] + far[i]);
}

// At luma positions, in eighths: even columns on a chroma sample, odd columns halfway to the next one (the
// last column keeps the last sample).
VORLAMI_ROW_LOOP void widen_row(const std::int16_t* __restrict half, std::int16_t* __restrict dst,
                                std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; ++i) {
    dst[2 * i] = static_cast<std::int16_t>(2 * half[i]);
    dst[2 * i + 1] = static_cast<std::int16_t>(half[i] + half[i + 1]);
  }
  dst[2 * n - 2] = static_cast<std::int16_t>(2 * half[n - 1]);
  dst[2 * n - 1] = static_cast<std::int16_t>(2 * half[n - 1]);
}

// One row of RGBA pixels as 32-bit words (R in the low byte on this little-endian system). Luma and chroma
// are in eighths of a level here, so the shift is 18 + 3. Whole words per pixel vectorise far better than
// four byte stores.
VORLAMI_ROW_LOOP void rgba_row(const std::uint8_t* __restrict luma, const std::int16_t* __restrict cb,
                               const std::int16_t* __restrict cr, std::uint32_t* __restrict dst,
                               std::size_t width, const Coefficients k) {
  constexpr std::int32_t round = 1 << 20;
  for (std::size_t x = 0; x < width; ++x) {
    const std::int32_t y = k.y * (8 * (luma[x] - k.y0)) + round;
    const std::int32_t u = cb[x] - 8 * 128, v = cr[x] - 8 * 128;
    const auto r = static_cast<std::uint32_t>(std::clamp((y + k.rv * v) >> 21, 0, 255));
    const auto g = static_cast<std::uint32_t>(std::clamp((y - k.gu * u - k.gv * v) >> 21, 0, 255));
    const auto b = static_cast<std::uint32_t>(std::clamp((y + k.bu * u) >> 21, 0, 255));
    dst[x] = r | (g << 8) | (b << 16) | 0xff000000u;
  }
}

}  // namespace

void packed_to_nv12(const PackedPicture& picture, std::uint8_t* out) {
  if (picture.order == ChannelOrder::Bgrx) {
    to_nv12<2, 0>(picture, out);
  } else {
    to_nv12<0, 2>(picture, out);
  }
}

void i420_to_rgba(const std::uint8_t* yuv, std::size_t width, std::size_t height, YuvColour colour,
                  YuvRows& rows, std::uint8_t* out) {
  if (width < 2 || height < 2) return;
  const std::size_t cw = width / 2, ch = height / 2;
  const std::uint8_t* planes[2] = {yuv + width * height, yuv + width * height + cw * ch};
  rows.half_cb.resize(cw);
  rows.half_cr.resize(cw);
  rows.cb.resize(width);
  rows.cr.resize(width);
  rows.pixels.resize(width);
  std::int16_t* half[2] = {rows.half_cb.data(), rows.half_cr.data()};
  std::int16_t* full[2] = {rows.cb.data(), rows.cr.data()};
  const Coefficients k = coefficients_of(colour);
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t j = y / 2;
    // The neighbour on the far side: the row above for an even row, below for an odd one (the edge rows
    // repeat themselves).
    const std::size_t other = y % 2 == 0 ? (j == 0 ? 0 : j - 1) : std::min(j + 1, ch - 1);
    for (int p = 0; p < 2; ++p) {
      blend_rows(planes[p] + j * cw, planes[p] + other * cw, half[p], cw);
      widen_row(half[p], full[p], cw);
    }
    rgba_row(yuv + y * width, full[0], full[1], rows.pixels.data(), width, k);
    std::memcpy(out + y * width * 4, rows.pixels.data(), width * 4);
  }
}

}  // namespace vorlami
