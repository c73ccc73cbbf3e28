// The preview during a drag of the playhead over a three-minute 1080p take previewed from its proxy: the
// player is driven as the preview panel drives it, one paused request per 16 ms frame with the playhead's
// new time. Printed per drag: the longest time the picture stays unchanged while the playhead moves, how far
// (seconds of the take) the picture shown is behind the playhead, and the time from the release to the exact
// frame of the playhead. The reference, measured in the same run, is one bare ffmpeg decode of a frame from
// the middle of the same proxy.
//
// Each picture of the take carries its own time in two flat grey boxes at its top left (the whole take over
// the first, six seconds over the second), so the time shown is read from the picture itself.
//
// Run pinned to two cores: taskset -c 0,1 scrub_bench

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/convert.hpp"
#include "media/player/player.hpp"
#include "util/process.hpp"

using namespace vorlami;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTake = 180.0;  // seconds
constexpr double kFine = 6.0;    // period of the second box, seconds

bool make_take(const std::filesystem::path& folder) {
  const std::filesystem::path screen = folder / "screen.mp4";
  if (!std::filesystem::exists(screen)) {
    // Grey levels 16..235 over the whole take (left box) and over each six seconds (right box).
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=180 "
        "-f lavfi -i \"color=c=gray:s=32x16:r=30:d=180,format=yuv444p,"
        "geq=lum='if(lt(X\\,16)\\,16+219*T/180\\,16+219*mod(T\\,6)/6)':cb=128:cr=128,"
        "scale=640x320:flags=neighbor\" -filter_complex \"[0][1]overlay=0:0,format=yuv420p\" "
        "-c:v libx264 -preset ultrafast -crf 26 -g 60 -f mp4 '" +
        screen.string() + ".part' && mv '" + screen.string() + ".part' '" + screen.string() + "'";
    if (std::system(command.c_str()) != 0) return false;
  }
  const std::filesystem::path proxy = folder / "proxy.mp4";
  if (!std::filesystem::exists(proxy)) {
    // The editor's own proxy of a take this long.
    const VideoSize size = preview_proxy_size(1920, 1080);
    if (!make_preview_proxy(screen, proxy, size.width, size.height)) return false;
  }
  return true;
}

// The time a decoded picture of the take shows.
double picture_time(const DecodedFrame& frame, VideoSize size) {
  const auto grey = [&](std::uint32_t x, std::uint32_t y) {
    x = x * size.width / 1920;
    y = y * size.height / 1080;
    return frame.rgba[(std::size_t{y} * size.width + x) * 4] / 255.0;
  };
  const double coarse = kTake * grey(160, 160);
  const double fine = kFine * grey(480, 160);
  return fine + kFine * std::round((coarse - fine) / kFine);
}

double bare_decode_ms(const std::filesystem::path& video) {
  Command command("ffmpeg");
  command.add({"-hide_banner", "-nostdin", "-loglevel", "error", "-ss", "90", "-i"}).arg(video.string());
  command.add({"-an", "-frames:v", "1", "-f", "null", "-"});
  const auto t0 = Clock::now();
  auto status = run_and_wait(std::move(command), std::chrono::milliseconds(60000));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return status && status->success() ? ms : -1.0;
}

struct DragFigures {
  double longest_still_ms = 0;  // the longest time without a new picture while the playhead moved
  double behind_max = 0;        // seconds of the take between the playhead and the picture shown
  double behind_median = 0;
  int pictures = 0;                 // new pictures shown during the drag
  double release_to_exact_ms = -1;  // from the release to the exact frame of the playhead on show
  double strip_ms = 0;              // from the first picture to the whole scrub strip
  int strip_pictures = 0;
};

DragFigures drag(const std::filesystem::path& folder, const Recording& rec, double from, double to,
                 double seconds) {
  DragFigures f;
  PreviewDecoder d = open_preview_source(folder, rec);
  std::optional<double> shown;
  // The picture at the drag's start first, as after a click there.
  const auto settle = Clock::now() + 20s;
  while (Clock::now() < settle) {
    if (player_seek(d, from, false, 1.0) && d.current) shown = picture_time(*d.current, d.size);
    if (shown && !d.pending_seek) break;
    std::this_thread::sleep_for(16ms);
  }
  // The scrub strip starts with the first picture; a user takes longer than it needs to start a drag.
  const auto strip_start = Clock::now();
  while (Clock::now() < strip_start + 60s && !(d.strip && d.strip->complete)) {
    (void)player_seek(d, from, false, 1.0);
    std::this_thread::sleep_for(16ms);
  }
  f.strip_ms = std::chrono::duration<double, std::milli>(Clock::now() - strip_start).count();
  f.strip_pictures = d.strip ? static_cast<int>(d.strip->count()) : 0;
  std::vector<double> behind;
  const auto start = Clock::now();
  auto last_change = start;
  auto tick = start;
  for (;;) {
    tick += 16ms;
    std::this_thread::sleep_until(tick);
    const auto now = Clock::now();
    const double k = std::min(std::chrono::duration<double>(now - start).count() / seconds, 1.0);
    const double t = from + (to - from) * k;
    if (player_seek(d, t, false, 1.0) && preview_picture(d)) {
      const auto picture = *preview_picture(d);
      const double p = picture_time(*picture.frame, picture.size);
      if (!shown || std::abs(p - *shown) > 0.02) {
        f.longest_still_ms = std::max(f.longest_still_ms,
                                      std::chrono::duration<double, std::milli>(now - last_change).count());
        last_change = now;
        ++f.pictures;
      }
      shown = p;
    }
    if (shown) behind.push_back(std::abs(t - *shown));
    if (k >= 1.0) break;
  }
  const auto release = Clock::now();
  f.longest_still_ms =
      std::max(f.longest_still_ms, std::chrono::duration<double, std::milli>(release - last_change).count());
  std::sort(behind.begin(), behind.end());
  if (!behind.empty()) {
    f.behind_max = behind.back();
    f.behind_median = behind[behind.size() / 2];
  }
  const auto limit = release + 20s;
  while (Clock::now() < limit) {
    if (player_seek(d, to, false, 1.0) && preview_picture(d)) {
      const auto picture = *preview_picture(d);
      shown = picture_time(*picture.frame, picture.size);
    }
    if (shown && std::abs(*shown - to) < 1.0 / 30.0 && !d.pending_seek && !d.stand_in) {
      f.release_to_exact_ms = std::chrono::duration<double, std::milli>(Clock::now() - release).count();
      break;
    }
    std::this_thread::sleep_for(16ms);
  }
  return f;
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorlami-scrub-bench";
  std::filesystem::create_directories(folder);
  if (!make_take(folder)) {
    std::printf("ffmpeg could not make the take or its proxy\n");
    return 1;
  }
  Recording rec;
  rec.capture_w = 1920;
  rec.capture_h = 1080;
  rec.duration = kTake;
  if (open_preview_source(folder, rec).source_path.filename() != "proxy.mp4") {
    std::printf("the take is not previewed from its proxy\n");
    return 1;
  }
  // The editor describes its preview file at opening, so that its decoders read the video's own YUV.
  (void)decoder_pipe_for(folder / "proxy.mp4");
  const double bare = bare_decode_ms(folder / "proxy.mp4");
  std::printf("reference: one bare ffmpeg decode of a frame of the proxy %.0f ms\n", bare);
  const struct {
    const char* what;
    double from, to, seconds;
  } drags[] = {
      {"the whole take in 2.8 s (64 s/s)", 0.0, 179.0, 2.8},
      {"20 s of the take in 4 s (5 s/s)", 60.0, 80.0, 4.0},
      {"9 s of the take in 3 s (3 s/s)", 120.0, 129.0, 3.0},
      {"6 s of the take in 3 s (2 s/s)", 100.0, 106.0, 3.0},
  };
  for (const auto& d : drags) {
    const DragFigures f = drag(folder, rec, d.from, d.to, d.seconds);
    std::printf(
        "drag %-34s longest still %5.0f ms (%4.2f x bare), %2d pictures; behind the playhead max %6.2f s, "
        "median %6.2f s; release to the exact frame %5.0f ms; scrub strip of %d pictures in %5.0f ms\n",
        d.what, f.longest_still_ms, f.longest_still_ms / bare, f.pictures, f.behind_max, f.behind_median,
        f.release_to_exact_ms, f.strip_pictures, f.strip_ms);
  }
  return 0;
}
