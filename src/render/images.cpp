#include "render/images.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "render/overlay_assets.hpp"
#include "util/atomic_file.hpp"

namespace vorlami {
namespace {

struct GObjectDeleter {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectDeleter>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectDeleter>;

// The gdk-pixbuf format of a file name's extension; none for every other name.
const char* format_of(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (ext == ".png") return "png";
  if (ext == ".jpg" || ext == ".jpeg") return "jpeg";
  if (ext == ".tif" || ext == ".tiff") return "tiff";
  if (ext == ".gif") return "gif";
  if (ext == ".webp") return "webp";
  return nullptr;
}

// A loader bound to one format: the data is decoded as that format or not at all (no sniffing).
LoaderPtr make_loader(const char* format) {
  GError* error = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(format, &error));
  if (error != nullptr) g_error_free(error);
  return loader;
}

bool feed(GdkPixbufLoader* loader, std::span<const std::uint8_t> bytes) {
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  if (error != nullptr) g_error_free(error);
  return ok;
}

// Closes the loader and takes its picture (the first frame of an animation).
PixbufPtr finish(GdkPixbufLoader* loader, bool fed) {
  GError* error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error != nullptr) g_error_free(error);
  if (!fed || !closed) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr) return nullptr;
  return PixbufPtr(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// The size rule of a decode, applied as soon as the header is read: a picture above max_picture_side is
// given up, a larger one than `max_side` is decoded straight at the bounded size where the format allows it
// (JPEG decodes at a fraction of its size), so the whole picture never needs to fit in memory.
struct SizeRule {
  std::uint32_t max_side;
  bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* rule = static_cast<SizeRule*>(data);
  if (width <= 0 || height <= 0) return;
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  if (w > max_picture_side || h > max_picture_side) {
    rule->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    return;
  }
  const std::uint32_t longer = std::max(w, h);
  if (longer <= rule->max_side) return;
  const float f = static_cast<float>(rule->max_side) / static_cast<float>(longer);
  const auto nw = std::max<std::uint32_t>(static_cast<std::uint32_t>(static_cast<float>(w) * f), 1);
  const auto nh = std::max<std::uint32_t>(static_cast<std::uint32_t>(static_cast<float>(h) * f), 1);
  gdk_pixbuf_loader_set_size(loader, static_cast<int>(nw), static_cast<int>(nh));
}

PixbufPtr decode_file(const std::filesystem::path& path, const char* format, std::uint32_t max_side) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  LoaderPtr loader = make_loader(format);
  if (!loader) return nullptr;
  SizeRule rule{max_side};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &rule);
  std::array<std::uint8_t, 64 * 1024> chunk;
  bool fed = false;
  bool ok = true;
  while (ok && in && !rule.too_large) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    ok = feed(loader.get(), std::span(chunk.data(), n));
    fed = true;
  }
  if (in.bad() || rule.too_large) ok = false;
  return finish(loader.get(), fed && ok);
}

PixbufPtr decode_bytes(std::span<const std::uint8_t> bytes, const char* format) {
  if (bytes.empty()) return nullptr;
  LoaderPtr loader = make_loader(format);
  if (!loader) return nullptr;
  const bool ok = feed(loader.get(), bytes);
  return finish(loader.get(), ok);
}

// Scales down to a longer side of at most max_side (f computed in 32-bit floats, sides truncated), converts
// to tightly packed straight RGBA.
std::optional<DecodedImage> to_bounded_rgba(PixbufPtr pixbuf, std::uint32_t max_side) {
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB) {
    return std::nullopt;
  }
  const auto w = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
  const auto h = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
  if (w == 0 || h == 0) return std::nullopt;
  const std::uint32_t longer = std::max(w, h);
  if (longer > max_side) {
    const float f = static_cast<float>(max_side) / static_cast<float>(longer);
    const auto nw = std::max<std::uint32_t>(static_cast<std::uint32_t>(static_cast<float>(w) * f), 1);
    const auto nh = std::max<std::uint32_t>(static_cast<std::uint32_t>(static_cast<float>(h) * f), 1);
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), static_cast<int>(nw), static_cast<int>(nh),
                                         GDK_INTERP_BILINEAR));
    if (!pixbuf) return std::nullopt;
  }
  // Straight RGBA with 8 bits per channel: pictures without alpha get an opaque alpha channel.
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get())) {
    pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
    if (!pixbuf) return std::nullopt;
  }
  if (gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) return std::nullopt;
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf.get());
  if (stride == row) {
    image.rgba.assign(src, src + row * image.height);
  } else {
    image.rgba.reserve(row * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
      image.rgba.insert(image.rgba.end(), src + y * stride, src + y * stride + row);
  }
  return image;
}

std::optional<DecodedImage> load_wallpaper(std::uint64_t index, std::uint32_t max_side) {
  // The wallpapers are our own JPEG data, so the format is known.
  return to_bounded_rgba(decode_bytes(wallpaper_jpeg(index), "jpeg"), max_side);
}

}  // namespace

std::optional<std::array<std::uint32_t, 2>> image_file_size(const std::filesystem::path& path) {
  gint w = 0, h = 0;
  if (gdk_pixbuf_get_file_info(path.c_str(), &w, &h) == nullptr || w <= 0 || h <= 0) return std::nullopt;
  return std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

bool picture_too_large(const std::filesystem::path& path) {
  const auto size = image_file_size(path);
  return size && ((*size)[0] > max_picture_side || (*size)[1] > max_picture_side);
}

std::optional<DecodedImage> load_image_rgba(const std::filesystem::path& path, std::uint32_t max_side) {
  const char* format = format_of(path);
  if (format == nullptr) return std::nullopt;
  // A FIFO or a device would hold the decoder for ever.
  if (auto regular = refuse_special_file(path); !regular) return std::nullopt;
  // The header says how much decoding would take: a huge picture is refused before any pixel is read.
  if (picture_too_large(path)) return std::nullopt;
  return to_bounded_rgba(decode_file(path, format, max_side), max_side);
}

bool save_image_rgba(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgba) {
  const char* format = format_of(path);
  if (format == nullptr || std::string_view(format) == "gif" || std::string_view(format) == "webp") {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    if (ext == ".bmp") {
      format = "bmp";
    } else if (ext == ".ico") {
      format = "ico";
    } else {
      return false;
    }
  }
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return false;
  const std::size_t needed = std::size_t{width} * height * 4;
  if (rgba.size() < needed) return false;
  // gdk-pixbuf reads the caller's rows without copying them; the buffer outlives the pixbuf.
  PixbufPtr pixbuf(gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                            static_cast<int>(height), static_cast<int>(width * 4), nullptr,
                                            nullptr));
  if (!pixbuf) return false;
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pixbuf.get(), path.c_str(), format, &error, nullptr);
  if (error) g_error_free(error);
  return ok;
}

std::optional<DecodedImage> load_background_image(const Background& background, std::uint32_t max_side) {
  if (const auto* image = std::get_if<BackgroundImage>(&background)) {
    return load_image_rgba(image->path, max_side);
  }
  if (const auto* wallpaper = std::get_if<BackgroundWallpaper>(&background)) {
    return load_wallpaper(wallpaper->index, max_side);
  }
  return std::nullopt;
}

DecodedImage box_downscale(const DecodedImage& image, std::uint32_t max_width, std::uint32_t max_height) {
  const std::uint64_t sw = image.width;
  const std::uint64_t sh = image.height;
  if (sw == 0 || sh == 0 || (sw <= max_width && sh <= max_height) || max_width == 0 || max_height == 0) {
    return image;
  }
  std::uint64_t tw = max_width;
  std::uint64_t th = max_height;
  if (sw * max_height >= sh * max_width) {
    th = std::max<std::uint64_t>((sh * max_width + sw / 2) / sw, 1);
  } else {
    tw = std::max<std::uint64_t>((sw * max_height + sh / 2) / sh, 1);
  }
  // Source column x belongs to thumbnail column x * tw / sw: the columns (and rows) split without overlap.
  std::vector<std::uint64_t> sums(tw * th * 4, 0);
  std::vector<std::uint64_t> counts(tw * th, 0);
  for (std::uint64_t y = 0; y < sh; ++y) {
    const std::uint64_t ty = y * th / sh;
    const std::uint8_t* row = image.rgba.data() + y * sw * 4;
    for (std::uint64_t x = 0; x < sw; ++x) {
      const std::uint64_t cell = ty * tw + x * tw / sw;
      for (int c = 0; c < 4; ++c) sums[cell * 4 + c] += row[x * 4 + c];
      ++counts[cell];
    }
  }
  DecodedImage out;
  out.width = static_cast<std::uint32_t>(tw);
  out.height = static_cast<std::uint32_t>(th);
  out.rgba.resize(tw * th * 4);
  for (std::uint64_t cell = 0; cell < tw * th; ++cell) {
    const std::uint64_t n = counts[cell];
    for (int c = 0; c < 4; ++c)
      out.rgba[cell * 4 + c] = static_cast<std::uint8_t>((sums[cell * 4 + c] + n / 2) / n);
  }
  return out;
}

void wallpaper_thumbnails_thread(Sender<WallpaperThumbnail> sender) {
  for (std::uint64_t index = 0; index < wallpaper_count; ++index) {
    std::optional<DecodedImage> picture = load_wallpaper(index, UINT32_MAX);
    if (!picture) continue;
    DecodedImage thumb = box_downscale(*picture, wallpaper_thumbnail_width, wallpaper_thumbnail_height);
    if (!sender.send(WallpaperThumbnail{index, thumb.width, thumb.height, std::move(thumb.rgba)})) return;
  }
}

}  // namespace vorlami
