#include "capture/stream_output.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vorlami {
namespace {

struct Colour {
  std::uint8_t r, g, b;
  std::uint8_t y, cb, cr;  // BT.709 limited range
};

// A BGRX image of 2 x 2 blocks of one colour each, with `pad` bytes of junk after every row.
std::vector<std::uint8_t> blocks_image(const std::vector<Colour>& colours, std::size_t pad,
                                       std::size_t& stride) {
  const std::size_t w = colours.size() * 2, h = 2;
  stride = w * 4 + pad;
  std::vector<std::uint8_t> img(stride * h, 0xAB);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const Colour& c = colours[x / 2];
      std::uint8_t* p = img.data() + y * stride + x * 4;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      p[3] = 0x00;  // X: whatever the server leaves there
    }
  }
  return img;
}

TEST(Nv12, ReferenceColoursThroughAPaddedStride) {
  const std::vector<Colour> colours = {
      {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},   {255, 0, 0, 63, 102, 240},
      {0, 255, 0, 173, 42, 26},       {0, 0, 255, 32, 240, 118}, {128, 128, 128, 126, 128, 128},
  };
  std::size_t stride = 0;
  auto img = blocks_image(colours, 12, stride);
  const std::size_t w = colours.size() * 2, h = 2;
  BgrxImage in{img.data(), w, h, stride, img.size()};
  std::vector<std::uint8_t> out(w * h * 3 / 2);
  bgrx_to_nv12(in, out.data());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(i);
    const Colour& c = colours[i];
    for (std::size_t y = 0; y < 2; ++y) {
      EXPECT_EQ(out[y * w + 2 * i], c.y);
      EXPECT_EQ(out[y * w + 2 * i + 1], c.y);
    }
    EXPECT_EQ(out[w * h + 2 * i], c.cb);
    EXPECT_EQ(out[w * h + 2 * i + 1], c.cr);
  }
}

TEST(Nv12, ChromaIsTheAverageOfEachBlock) {
  // Left column red, right column blue, in one 2 x 2 block: chroma of the average colour (127.5, 0, 127.5).
  std::vector<std::uint8_t> img = {0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  std::vector<std::uint8_t> out(6);
  bgrx_to_nv12(BgrxImage{img.data(), 2, 2, 8, img.size()}, out.data());
  EXPECT_EQ(out[0], 63);
  EXPECT_EQ(out[1], 32);
  EXPECT_NEAR(out[4], 171, 1);  // 128 + (-0.100644 + 0.439216) x 127.5
  EXPECT_NEAR(out[5], 179, 1);  // 128 + (0.439216 - 0.040274) x 127.5
}

TEST(Rgba, SwapsToRgbAndSetsOpaqueAlpha) {
  std::size_t stride = 0;
  auto img = blocks_image({{10, 20, 30, 0, 0, 0}}, 4, stride);
  std::vector<std::uint8_t> out(2 * 2 * 4);
  bgrx_to_rgba(BgrxImage{img.data(), 2, 2, stride, img.size()}, out.data());
  for (std::size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(out[4 * p], 10);
    EXPECT_EQ(out[4 * p + 1], 20);
    EXPECT_EQ(out[4 * p + 2], 30);
    EXPECT_EQ(out[4 * p + 3], 255);
  }
}

TEST(StreamOutput, SendsFramesOfExactSizeByMode) {
  std::size_t stride = 0;
  auto img = blocks_image({{1, 2, 3, 0, 0, 0}, {4, 5, 6, 0, 0, 0}}, 8, stride);
  BgrxImage in{img.data(), 4, 2, stride, img.size()};
  auto [tx, rx] = channel_bounded<CaptureFrame>(4);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  StreamOutput nv12(tx, stopped, OutputMode::ScreenNv12);
  StreamOutput rgba(tx, stopped, OutputMode::ScreenRgba);
  StreamOutput audio(tx, stopped, OutputMode::AudioOnly);
  EXPECT_TRUE(nv12.on_screen_image(in));
  EXPECT_TRUE(rgba.on_screen_image(in));
  EXPECT_FALSE(audio.on_screen_image(in));  // screen images are ignored in the sound-only mode
  auto a = rx.try_recv();
  ASSERT_TRUE(a);
  auto* f = std::get_if<capture_frame::Nv12>(&*a);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->data.size(), 4u * 2 * 3 / 2);
  auto b = rx.try_recv();
  ASSERT_TRUE(b);
  auto* g = std::get_if<capture_frame::Rgba>(&*b);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->data.size(), 4u * 2 * 4);
  EXPECT_FALSE(rx.try_recv());
  audio.on_stream_stopped();
  EXPECT_TRUE(stopped->load());
}

TEST(StreamOutput, RefusesImagesThatDoNotFitTheirBuffer) {
  std::vector<std::uint8_t> img(4 * 4 * 4, 0);
  auto [tx, rx] = channel_bounded<CaptureFrame>(4);
  StreamOutput out(tx, std::make_shared<std::atomic<bool>>(false), OutputMode::ScreenNv12);
  EXPECT_FALSE(
      out.on_screen_image(BgrxImage{img.data(), 4, 5, 16, img.size()}));  // fewer rows than the height
  EXPECT_FALSE(
      out.on_screen_image(BgrxImage{img.data(), 4, 4, 12, img.size()}));  // rows shorter than the width
  EXPECT_FALSE(out.on_screen_image(BgrxImage{img.data(), 3, 4, 16, img.size()}));  // odd width for NV12
  EXPECT_FALSE(out.on_screen_image(BgrxImage{nullptr, 4, 4, 16, 0}));
  EXPECT_EQ(rx.size(), 0u);
}

TEST(StreamOutput, AFullOrUnreadChannelDropsTheNewestFrameWithoutWaiting) {
  auto [tx, rx] = channel_bounded<CaptureFrame>(4);
  StreamOutput out(tx, std::make_shared<std::atomic<bool>>(false), OutputMode::AudioOnly);
  for (int i = 0; i < 6; ++i) {
    std::array<float, 2> s = {static_cast<float>(i), static_cast<float>(i)};
    out.on_audio(s, 2);
  }
  EXPECT_EQ(out.dropped(), 2u);
  for (int i = 0; i < 4; ++i) {
    auto f = rx.try_recv();
    ASSERT_TRUE(f);
    EXPECT_EQ(std::get<capture_frame::Audio>(*f).samples[0], static_cast<float>(i));
  }
  rx.reset();
  std::array<float, 2> s = {0, 0};
  EXPECT_FALSE(out.on_audio(s, 2));  // no reader any more: dropped, no error, no wait
  EXPECT_EQ(out.dropped(), 3u);
}

TEST(Stereo, ChannelsAreMadeStereo) {
  std::vector<float> out;
  const std::vector<float> mono = {0.1f, 0.2f};
  expand_frames_to_stereo(mono, 1, out);
  EXPECT_EQ(out, (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));
  std::vector<float> six(12);
  for (std::size_t i = 0; i < six.size(); ++i) six[i] = static_cast<float>(i);
  expand_frames_to_stereo(six, 6, out);
  EXPECT_EQ(out, (std::vector<float>{0, 1, 6, 7}));
  std::vector<float> odd(1023, 1.0f);
  expand_frames_to_stereo(odd, 2, out);
  EXPECT_EQ(out.size(), 511u * 2);
  expand_frames_to_stereo(mono, 0, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vorlami
