#include "capture/single_frame.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "capture/screen_capture.hpp"
#include "capture/stream_output.hpp"
#include "platform/x11_capture.hpp"

namespace vorlami {
namespace {

// How long a one-frame capture lets the windows repaint after their redirection began.
constexpr std::chrono::milliseconds kRepaintTime{150};

// Weights of a triangle filter along one axis: for each output position, the input indices and weights.
PixelResizer::Taps triangle_taps(std::size_t in, std::size_t out) {
  PixelResizer::Taps t;
  const double ratio = static_cast<double>(in) / static_cast<double>(out);
  const double support = std::max(1.0, ratio);
  std::vector<float> w;
  for (std::size_t o = 0; o < out; ++o) {
    const double centre = (static_cast<double>(o) + 0.5) * ratio;
    const auto lo = static_cast<std::ptrdiff_t>(std::floor(centre - support));
    const auto hi = static_cast<std::ptrdiff_t>(std::ceil(centre + support));
    w.clear();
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
    t.weights.insert(t.weights.end(), w.begin(), w.end());
  }
  return t;
}

}  // namespace

void PixelResizer::resize(const std::uint8_t* src, std::size_t src_width, std::size_t src_height,
                          std::size_t src_stride, std::uint8_t* dst, std::size_t dst_width,
                          std::size_t dst_height, std::size_t dst_stride) {
  if (src_width == 0 || src_height == 0 || dst_width == 0 || dst_height == 0) return;
  if (src_width != sw_ || dst_width != dw_) tx_ = triangle_taps(src_width, dst_width);
  if (src_height != sh_ || dst_height != dh_) ty_ = triangle_taps(src_height, dst_height);
  sw_ = src_width;
  sh_ = src_height;
  dw_ = dst_width;
  dh_ = dst_height;
  // Horizontal pass into floats, then vertical pass into bytes.
  mid_.resize(dst_width * src_height * 4);
  for (std::size_t y = 0; y < src_height; ++y) {
    const std::uint8_t* row = src + y * src_stride;
    float* out = mid_.data() + y * dst_width * 4;
    std::size_t wi = 0;
    for (std::size_t x = 0; x < dst_width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const std::uint8_t* p = row + tx_.start[x] * 4;
      for (std::size_t k = 0; k < tx_.count[x]; ++k, p += 4) {
        const float w = tx_.weights[wi + k];
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
      }
      wi += tx_.count[x];
      for (int c = 0; c < 4; ++c) out[x * 4 + static_cast<std::size_t>(c)] = acc[c];
    }
  }
  std::size_t wi = 0;
  for (std::size_t y = 0; y < dst_height; ++y) {
    std::uint8_t* out = dst + y * dst_stride;
    for (std::size_t x = 0; x < dst_width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < ty_.count[y]; ++k) {
        const float w = ty_.weights[wi + k];
        const float* p = mid_.data() + ((ty_.start[y] + k) * dst_width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c) {
        out[x * 4 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
      }
    }
    wi += ty_.count[y];
  }
}

Picture resize_rgba(const Picture& src, std::uint32_t width, std::uint32_t height) {
  Picture out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return out;
  PixelResizer().resize(src.rgba.data(), src.width, src.height, std::size_t{src.width} * 4, out.rgba.data(),
                        width, height, std::size_t{width} * 4);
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
  std::unique_ptr<x11::ComposedGrabber> composed;
  std::optional<x11::WindowGrabber> window;
  if (source->kind == CaptureSource::Kind::Display) {
    screen.emplace(*conn);
    if (source->compose) composed = x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid()));
    status = x11::GrabStatus::Failed;
    if (composed) {
      // A window that our own covered gets those parts back once its client has answered the exposure the
      // redirection caused; until then its pixmap holds what the screen showed there: ours.
      if (composed->freshly_redirected()) std::this_thread::sleep_for(kRepaintTime);
      status = composed->grab(source->display_rect, img);
    }
    if (status != x11::GrabStatus::Ok) status = screen->grab(conn->root(), source->display_rect, img);
  } else {
    if (!x11::has_composite(*conn)) return std::nullopt;
    window.emplace(*conn, source->window);
    // Until its client has answered the exposure that the redirection causes, the window's new off-screen
    // picture holds whatever covered it (our own windows too) or the black the server clears it to: the
    // picture is taken after that moment, as a display's is. A window that someone redirected just before
    // (the home screen keeps the desktop redirected) may be as fresh, so the wait is not skipped then.
    status = window->redirect();
    if (status == x11::GrabStatus::Ok) {
      std::this_thread::sleep_for(kRepaintTime);
      status = window->grab(img);
    }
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
