// Background and logo pictures: formats by extension, bounded sizes in 32-bit float arithmetic, straight
// RGBA, the built-in wallpapers and their thumbnails.
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <thread>

#include "render/images.hpp"
#include "render/overlay_assets.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

// Writes a picture of w x h filled with one colour (with an alpha channel when alpha < 255) through
// gdk-pixbuf.
void write_picture(const fs::path& path, const char* type, int w, int h, std::array<std::uint8_t, 4> colour) {
  const bool alpha = colour[3] != 255;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
  ASSERT_NE(pb, nullptr);
  gdk_pixbuf_fill(
      pb, (guint32{colour[0]} << 24) | (guint32{colour[1]} << 16) | (guint32{colour[2]} << 8) | colour[3]);
  GError* error = nullptr;
  ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), type, &error, nullptr)) << (error ? error->message : "");
  g_object_unref(pb);
}

std::array<int, 4> px(const DecodedImage& img, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

class Images : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(Images, LongerSidesAboveTheLimitScaleWithFloatArithmetic) {
  struct Case {
    int w, h;
    std::uint32_t limit, want_w, want_h;
  };
  const Case cases[] = {
      {6000, 4000, 3840, 3840, 2560},                                  // export background
      {6000, 4000, 2560, 2560, 1706},                                  // preview: 1706.67 truncated
      {4000, 6000, 2560, 1706, 2560},                                  // portrait
      {2561, 1440, 2560, 2560, 1439}, {2560, 1440, 2560, 2560, 1440},  // at the limit: kept
      {300, 200, 1024, 300, 200},                                      // logo within the limit
      {5000, 1, 1024, 1024, 1},                                        // a side never drops to 0
  };
  for (const Case& c : cases) {
    const fs::path path = dir / fmt::format("p{}x{}.jpg", c.w, c.h);
    if (!fs::exists(path)) write_picture(path, "jpeg", c.w, c.h, {40, 160, 90, 255});
    const auto img = load_image_rgba(path, c.limit);
    ASSERT_TRUE(img) << path;
    EXPECT_EQ(img->width, c.want_w) << path;
    EXPECT_EQ(img->height, c.want_h) << path;
    ASSERT_EQ(img->rgba.size(), static_cast<std::size_t>(img->width) * img->height * 4);
    const auto centre = px(*img, img->width / 2, img->height / 2);
    EXPECT_NEAR(centre[0], 40, 3);
    EXPECT_NEAR(centre[1], 160, 3);
    EXPECT_EQ(centre[3], 255);
  }
}

TEST_F(Images, FormatComesFromTheExtensionOnly) {
  write_picture(dir / "a.png", "png", 6, 4, {255, 0, 0, 255});
  write_picture(dir / "b.JPEG", "jpeg", 6, 4, {255, 0, 0, 255});
  write_picture(dir / "c.tif", "tiff", 6, 4, {255, 0, 0, 255});
  fs::copy_file(dir / "a.png", dir / "png-named.jpg");
  fs::copy_file(dir / "a.png", dir / "no-extension");
  test::write_text(dir / "broken.png", "\x89PNG\r\n\x1a\nnot really");
  test::write_text(dir / "logo.svg",
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" "
                   "height=\"4\"/></svg>");
  fs::copy_file(dir / "logo.svg", dir / "logo-svg.png");  // an SVG named as a picture is not sniffed either
  ASSERT_EQ(test::run_shell("ffmpeg -loglevel error -f lavfi -i color=red:s=6x4 -frames:v 1 -y '" +
                            (dir / "d.webp").string() + "'"),
            0);
  for (const char* name : {"a.png", "b.JPEG", "c.tif", "d.webp"}) {
    const auto img = load_image_rgba(dir / name, 1024);
    ASSERT_TRUE(img) << name;
    ASSERT_EQ(img->width, 6u) << name;
    ASSERT_EQ(img->height, 4u) << name;
    EXPECT_NEAR(px(*img, 5, 3)[0], 255, 12) << name;
    EXPECT_EQ(px(*img, 5, 3)[3], 255) << name;
  }
  for (const char* name :
       {"png-named.jpg", "no-extension", "broken.png", "logo.svg", "logo-svg.png", "missing.png"}) {
    EXPECT_FALSE(load_image_rgba(dir / name, 1024)) << name;
  }
  EXPECT_FALSE(load_image_rgba(dir.path(), 1024));  // a folder
}

TEST_F(Images, KeepsStraightAlphaAndPacksRows) {
  // Odd width: gdk-pixbuf pads its rows, the result must not.
  write_picture(dir / "alpha.png", "png", 7, 3, {200, 100, 50, 128});
  write_picture(dir / "rgb.png", "png", 7, 3, {10, 20, 30, 255});
  const auto alpha = load_image_rgba(dir / "alpha.png", 64);
  ASSERT_TRUE(alpha);
  ASSERT_EQ(alpha->rgba.size(), 7u * 3 * 4);
  EXPECT_EQ(px(*alpha, 6, 2), (std::array<int, 4>{200, 100, 50, 128}));
  const auto rgb = load_image_rgba(dir / "rgb.png", 64);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(px(*rgb, 6, 2), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_FLOAT_EQ(rgb->aspect(), 7.0f / 3.0f);
}

TEST_F(Images, HugePicturesAreRefusedFromTheirHeader) {
  write_picture(dir / "wide.png", "png", 16385, 1, {1, 2, 3, 255});
  write_picture(dir / "edge.png", "png", 16384, 1, {1, 2, 3, 255});
  EXPECT_EQ(image_file_size(dir / "wide.png"), (std::array<std::uint32_t, 2>{16385, 1}));
  EXPECT_TRUE(picture_too_large(dir / "wide.png"));
  EXPECT_FALSE(load_image_rgba(dir / "wide.png", 1024));
  EXPECT_FALSE(load_background_image(BackgroundImage{(dir / "wide.png").string()}, 2560));
  EXPECT_FALSE(picture_too_large(dir / "edge.png"));
  const auto edge = load_image_rgba(dir / "edge.png", 1024);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 1024u);
  EXPECT_FALSE(image_file_size(dir / "missing.png"));
  EXPECT_FALSE(picture_too_large(dir / "missing.png"));
}

TEST_F(Images, LargeJpegDecodesAtTheBoundedSize) {
  // 8000 x 8000 would take 192 MB decoded whole; asked for 1024 px it is decoded at a fraction.
  const fs::path big = dir / "big.jpg";
  ASSERT_EQ(
      test::run_shell("ffmpeg -loglevel error -f lavfi -i color=c=0x2080f0:s=8000x8000 -frames:v 1 -y '" +
                      big.string() + "'"),
      0);
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  const auto img = load_image_rgba(big, 1024);
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 1024u);
  EXPECT_EQ(img->height, 1024u);
  EXPECT_NEAR(px(*img, 512, 512)[2], 0xf0, 6);
  // The peak grew by far less than the whole picture (kilobytes).
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024);
}

TEST_F(Images, AnimatedGifGivesItsFirstFrame) {
  const fs::path gif = dir / "anim.gif";
  ASSERT_EQ(test::run_shell("ffmpeg -loglevel error -f lavfi -i color=red:s=8x8:r=2:d=1 -f lavfi -i "
                            "color=blue:s=8x8:r=2:d=1 -filter_complex concat=n=2:v=1 -y '" +
                            gif.string() + "'"),
            0);
  const auto img = load_image_rgba(gif, 1024);
  ASSERT_TRUE(img);
  EXPECT_GT(px(*img, 4, 4)[0], 200);
  EXPECT_LT(px(*img, 4, 4)[2], 60);
}

TEST_F(Images, BackgroundsLoadOnlyForPictures) {
  write_picture(dir / "bg.png", "png", 40, 20, {1, 2, 3, 255});
  const auto image = load_background_image(BackgroundImage{(dir / "bg.png").string()}, 2560);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 40u);
  EXPECT_FALSE(load_background_image(BackgroundImage{(dir / "nope.png").string()}, 2560));
  EXPECT_FALSE(load_background_image(BackgroundGradient{1}, 2560));
  EXPECT_FALSE(load_background_image(BackgroundColor{{1, 2, 3}}, 2560));
  EXPECT_FALSE(load_background_image(BackgroundCustom{}, 2560));
  EXPECT_FALSE(load_background_image(BackgroundWallpaper{9}, 2560));  // the fallback colour is drawn
  EXPECT_FALSE(load_background_image(BackgroundWallpaper{UINT64_MAX}, 2560));
}

TEST(Wallpapers, NineBuiltInPicturesOf2560x1440) {
  std::vector<std::vector<std::uint8_t>> seen;
  for (std::uint64_t i = 0; i < 9; ++i) {
    const auto jpeg = wallpaper_jpeg(i);
    ASSERT_GT(jpeg.size(), 10'000u) << i;
    EXPECT_LT(jpeg.size(), 600'000u) << i;  // the program carries them: keep them small
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    seen.emplace_back(jpeg.begin(), jpeg.end());
    // Kept as they are in the preview: the longer side equals the limit.
    const auto img = load_background_image(BackgroundWallpaper{i}, preview_background_max_side);
    ASSERT_TRUE(img) << i;
    EXPECT_EQ(img->width, 2560u);
    EXPECT_EQ(img->height, 1440u);
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
  EXPECT_TRUE(wallpaper_jpeg(9).empty());
}

TEST(Wallpapers, ThumbnailThreadSendsNineThumbnailsOf240x135InOrder) {
  auto [tx, rx] = channel_unbounded<WallpaperThumbnail>();
  std::jthread worker(wallpaper_thumbnails_thread, std::move(tx));
  std::uint64_t expected = 0;
  while (auto thumb = rx.recv()) {
    EXPECT_EQ(thumb->index, expected++);
    EXPECT_EQ(thumb->width, 240u);
    EXPECT_EQ(thumb->height, 135u);
    EXPECT_EQ(thumb->rgba.size(), 240u * 135 * 4);
    EXPECT_EQ(thumb->rgba[3], 255);
  }
  EXPECT_EQ(expected, 9u);
}

TEST(Wallpapers, ThumbnailThreadStopsWhenTheEditorIsGone) {
  const std::size_t threads = test::thread_count();
  auto [tx, rx] = channel_bounded<WallpaperThumbnail>(0);
  std::jthread worker(wallpaper_thumbnails_thread, std::move(tx));
  // The editor takes the first thumbnail and goes away.
  auto first = rx.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index, 0u);
  rx.reset();
  // The thread ends by itself (nobody joins it yet): it is gone from the process's task list.
  EXPECT_EQ(test::wait_for_thread_count(threads), threads);
}

TEST(BoxDownscale, EverySourcePixelCountsForExactlyOneThumbnailPixel) {
  DecodedImage img{6, 1, {}};
  const int values[] = {0, 100, 200, 30, 60, 90};
  for (int v : values)
    img.rgba.insert(img.rgba.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
  const DecodedImage out = box_downscale(img, 4, 4);  // 6 x 1 fits 4 wide: 4 x 1
  ASSERT_EQ(out.width, 4u);
  ASSERT_EQ(out.height, 1u);
  // Columns map to x * 4 / 6: 0,0,1,2,2,3.
  EXPECT_EQ(out.rgba[0], 50);
  EXPECT_EQ(out.rgba[4], 200);
  EXPECT_EQ(out.rgba[8], 45);
  EXPECT_EQ(out.rgba[12], 90);
  // A picture within the box is kept.
  EXPECT_EQ(box_downscale(img, 6, 1).rgba, img.rgba);
  // A tall picture fits by its height.
  DecodedImage tall{10, 40, std::vector<std::uint8_t>(10 * 40 * 4, 255)};
  const DecodedImage t = box_downscale(tall, 240, 20);
  EXPECT_EQ(t.width, 5u);
  EXPECT_EQ(t.height, 20u);
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

TEST(SaveImage, WritesTheFormatOfTheExtensionAndReadsBackTheSamePixels) {
  test::TempDir dir;
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 3 * 2; ++i) {
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(40 * i), 200, 17, 255});
  }
  const auto path = dir / "shot.PNG";
  ASSERT_TRUE(save_image_rgba(path, 3, 2, rgba));
  const auto back = load_image_rgba(path, 100);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->rgba, rgba);
  EXPECT_TRUE(save_image_rgba(dir / "shot.bmp", 3, 2, rgba));
}

TEST(SaveImage, RefusesShortBuffersUnknownExtensionsAndUnwritableFolders) {
  test::TempDir dir;
  const std::vector<std::uint8_t> rgba(3 * 2 * 4, 255);
  EXPECT_FALSE(save_image_rgba(dir / "a.png", 3, 3, rgba));
  EXPECT_FALSE(save_image_rgba(dir / "a.svg", 3, 2, rgba));
  EXPECT_FALSE(save_image_rgba(dir / "a", 3, 2, rgba));
  EXPECT_FALSE(save_image_rgba(dir / "missing" / "a.png", 3, 2, rgba));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
}

}  // namespace
}  // namespace vorlami
