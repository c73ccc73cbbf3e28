#include "capture/single_frame.hpp"

#include <algorithm>
#include <cmath>

#include "capture/screen_capture.hpp"
#include "capture/stream_output.hpp"
#include "platform/x11_capture.hpp"

namespace vorlami {
namespace {

// Weights of a triangle filter along one axis: for each output position, the input indices and weights.
struct Taps {
  std::vector<std::size_t> start;
  std::vector<std::size_t> count;
  std::vector<float> weights;  // `count` per output, concatenated
  std::size_t max_count = 0;
};

Taps triangle_taps(std::size_t in, std::size_t out) {
  Taps t;
  const double ratio = static_cast<double>(in) / static_cast<double>(out);
  const double support = std::max(1.0, ratio);
  for (std::size_t o = 0; o < out; ++o) {
    const double centre = (static_cast<double>(o) + 0.5) * ratio;
    const auto lo = static_cast<std::ptrdiff_t>(std::floor(centre - support));
    const auto hi = static_cast<std::ptrdiff_t>(std::ceil(centre + support));
    std::vector<float> w;
    std::size_t first = 0;
    bool any = false;
    double sum = 0.0;
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(lo, 0);
         i < std::min<std::ptrdiff_t>(hi, static_cast<std::ptrdiff_t>(in)); ++i) {
      const double d = std::abs((static_cast<double>(i) + 0.5 - centre) / support);
      const double wt = std::max(0.0, 1.0 - d);
      if (!any) {
        first = static_cast<std::size_t>(i);
        any = true;
      }
      w.push_back(static_cast<float>(wt));
      sum += wt;
    }
    if (!any || sum <= 0.0) {
      first = std::min(in - 1, static_cast<std::size_t>(centre));
      w.assign(1, 1.0f);
      sum = 1.0;
    }
    for (auto& x : w) x = static_cast<float>(x / sum);
    t.start.push_back(first);
    t.count.push_back(w.size());
    t.max_count = std::max(t.max_count, w.size());
    t.weights.insert(t.weights.end(), w.begin(), w.end());
  }
  return t;
}

}  // namespace

Picture resize_rgba(const Picture& src, std::uint32_t width, std::uint32_t height) {
  Picture out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return out;
  const Taps tx = triangle_taps(src.width, width);
  const Taps ty = triangle_taps(src.height, height);
  // Horizontal pass into floats, then vertical pass into bytes.
  std::vector<float> mid(std::size_t{width} * src.height * 4);
  for (std::size_t y = 0; y < src.height; ++y) {
    const std::uint8_t* row = src.rgba.data() + y * src.width * 4;
    std::size_t wi = 0;
    for (std::size_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tx.count[x]; ++k) {
        const float w = tx.weights[wi + k];
        const std::uint8_t* p = row + (tx.start[x] + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
      }
      wi += tx.count[x];
      for (int c = 0; c < 4; ++c) mid[(y * width + x) * 4 + static_cast<std::size_t>(c)] = acc[c];
    }
  }
  std::size_t wi = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < ty.count[y]; ++k) {
        const float w = ty.weights[wi + k];
        const float* p = mid.data() + ((ty.start[y] + k) * width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c) {
        out.rgba[(y * width + x) * 4 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
      }
    }
    wi += ty.count[y];
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> single_frame_size(std::uint32_t w, std::uint32_t h,
                                                          double max_width) {
  const double e = std::min(max_width / static_cast<double>(w), 1.0);
  auto side = [e](std::uint32_t v) {
    auto n = static_cast<std::uint32_t>(std::max(0.0, e * static_cast<double>(v)));
    n &= ~std::uint32_t{1};
    return n < 3 ? std::uint32_t{2} : n;
  };
  return {side(w), side(h)};
}

Picture scale_rgba_to_width(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba,
                            std::uint32_t target_width) {
  if (target_width >= width) return Picture{width, height, rgba};
  Picture src{width, height, rgba};
  if (rgba.size() < std::size_t{width} * 4 * height) src = Picture{1, 1, {0, 0, 0, 0}};
  const float h = std::round(static_cast<float>(target_width) / static_cast<float>(src.width) *
                             static_cast<float>(src.height));
  const auto new_height = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::max(h, 0.0f)), 1);
  return resize_rgba(src, target_width, new_height);
}

std::optional<Picture> capture_single_frame(const CaptureTarget& target, double max_width) {
  auto conn = x11::Connection::open();
  if (!conn) return std::nullopt;
  auto source = content_filter_for_target(target, *conn);
  if (!source) return std::nullopt;
  x11::GrabbedImage img;
  x11::GrabStatus status;
  std::optional<x11::ShmGrabber> screen;
  std::optional<x11::WindowGrabber> window;
  if (source->kind == CaptureSource::Kind::Display) {
    screen.emplace(*conn);
    status = screen->grab(conn->root(), source->display_rect, img);
  } else {
    if (!x11::has_composite(*conn)) return std::nullopt;
    window.emplace(*conn, source->window);
    status = window->grab(img);
  }
  if (status != x11::GrabStatus::Ok) return std::nullopt;
  Picture full{static_cast<std::uint32_t>(img.width), static_cast<std::uint32_t>(img.height), {}};
  full.rgba.resize(img.width * img.height * 4);
  bgrx_to_rgba(BgrxImage{img.pixels, img.width, img.height, img.stride, img.size}, full.rgba.data());
  const auto [w, h] = single_frame_size(source->width, source->height, max_width);
  if (w == full.width && h == full.height) return full;
  return resize_rgba(full, w, h);
}

std::optional<Picture> window_thumbnail(const WindowInfo& window) {
  return capture_single_frame(capture_target::Window{window}, 1200.0);
}

}  // namespace vorlami
