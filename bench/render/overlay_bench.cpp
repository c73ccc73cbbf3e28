// Costs of the overlay bitmaps and pictures: what one redraw of each bitmap takes (they are redrawn only when
// their key changes), the first text of a thread, and decoding pictures.
#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <thread>

#include "render/cursor.hpp"
#include "render/fonts.hpp"
#include "render/images.hpp"
#include "render/overlay.hpp"
#include "render/svg.hpp"
#include "util/channel.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Mean milliseconds of `runs` calls.
double mean_ms(int runs, const std::function<void()>& f) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return ms_since(start) / runs;
}

}  // namespace

int main() {
  using namespace vorlami;
  {
    const auto start = Clock::now();
    font_warmup_thread();
    fmt::print("font warm-up (fontconfig, Inter, system fonts): {:.1f} ms\n", ms_since(start));
  }
  {
    double first = 0;
    std::jthread([&] {
      const auto start = Clock::now();
      (void)measure_svg_text("Bonjour", "Inter", 600, 40.0f);
      first = ms_since(start);
    }).join();
    fmt::print("first measurement on a new thread: {:.1f} ms\n", first);
  }
  fmt::print("measure_svg_text, 3 words: {:.3f} ms\n",
             mean_ms(200, [] { (void)measure_svg_text("Bonjour tout le monde", "Inter", 600, 43.2f); }));

  const Mockup mac{MockupKind::MacOS, false, "Quarterly report"};
  fmt::print("window frame 3840 x 100 (document + rasterise): {:.2f} ms\n",
             mean_ms(20, [&] { (void)rasterize_svg(window_chrome_svg(mac, 3840, 100), 3840, 100); }));

  Project project;
  project.captions = {
      Caption{1, 0.0, 10.0, "Voici comment exporter une vidéo en quelques secondes avec Vorlami", {}}};
  for (CaptionBackground bg :
       {CaptionBackground::Box, CaptionBackground::Outline, CaptionBackground::Shadow}) {
    project.caption_style.bg = bg;
    const auto state = *caption_at(project, 5.0);
    fmt::print("subtitle 1920 x 1080, background {} (wrap + document + rasterise): {:.2f} ms\n",
               static_cast<int>(bg), mean_ms(20, [&] {
                 const SvgBitmap doc = caption_svg(state, project.caption_style, 1920, 1080);
                 (void)rasterize_svg(doc.svg, doc.width, doc.height);
               }));
  }
  fmt::print("key bubble 1920 x 1080 \"Ctrl Shift S\": {:.2f} ms\n", mean_ms(20, [] {
               const SvgBitmap doc = key_bubble_svg("Ctrl Shift S", 64.8f);
               (void)rasterize_svg(doc.svg, doc.width, doc.height);
             }));
  fmt::print("cursor atlas (12 cells): {:.1f} ms\n", mean_ms(5, [] { (void)cursor_atlas_svgs(); }));
  fmt::print("wallpaper decode 2560 x 1440: {:.1f} ms\n", mean_ms(9, [] {
               (void)load_background_image(BackgroundWallpaper{4}, preview_background_max_side);
             }));
  {
    auto [tx, rx] = channel_unbounded<WallpaperThumbnail>();
    const auto start = Clock::now();
    wallpaper_thumbnails_thread(std::move(tx));
    std::size_t bytes = 0;
    while (auto thumb = rx.try_recv()) bytes += thumb->rgba.size();
    fmt::print("nine wallpaper thumbnails: {:.1f} ms, {} bytes\n", ms_since(start), bytes);
  }
  return 0;
}
