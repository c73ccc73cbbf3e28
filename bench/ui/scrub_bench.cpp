// The preview during a drag of the playhead over a three-minute 1080p take: the player is driven as the
// preview panel drives it, one paused request per 16 ms frame with the playhead's new time. Two series of
// drags:
// - while the proxy is being made: the take has just been opened without its proxy, and the background work
//   that the editor starts at opening runs (the proxy, the timeline thumbnails, the scrub strip from the
//   preview's first request); the preview decodes the screen video itself and moves over to the proxy when
//   it arrives, as the editor does. One decoder for the whole series, as in the editor.
// - once the proxy exists: a decoder on the proxy per drag, each drag started once its scrub strip is whole.
// Printed per drag: the time from the press to the exact picture at the press point; the longest time the
// picture stays unchanged while the playhead moves; how far (seconds of the take) the picture shown is behind
// the playhead (the readout); the longest frame of the loop that stands in for the window (the playhead on
// show is the pointer's of that long ago: one frame is 16.7 ms); and the time from the release to the exact
// frame of the playhead. The references, measured in the same run, are one bare ffmpeg decode of a frame from
// the middle of the video decoded in each series (the screen video, the proxy).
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
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/convert.hpp"
#include "media/decoder.hpp"
#include "media/player/player.hpp"
#include "platform/scheduling.hpp"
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

// How far from the nearest key frame of the video (by its packets' flags) a time between `from` and `to` can
// be: the key frames are all that a drag can show before a decoder catches up with it.
double farthest_from_a_keyframe(const std::filesystem::path& video, double from, double to) {
  Command command("ffprobe");
  command.add(
      {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0"});
  command.arg(video.string());
  auto packets = run_capture(std::move(command));
  if (!packets) return -1.0;
  std::vector<double> keys;
  std::size_t at = 0;
  while (at < packets->out.size()) {
    std::size_t end = packets->out.find('\n', at);
    if (end == std::string::npos) end = packets->out.size();
    const std::string line = packets->out.substr(at, end - at);
    at = end + 1;
    const std::size_t comma = line.find(',');
    if (comma != std::string::npos && line.find('K', comma) != std::string::npos) {
      keys.push_back(std::strtod(line.c_str(), nullptr));
    }
  }
  if (keys.empty()) return -1.0;
  std::sort(keys.begin(), keys.end());
  double farthest = 0.0;
  for (double t = from; t <= to + 1e-9; t += 0.01) {
    const auto after = std::lower_bound(keys.begin(), keys.end(), t);
    double nearest = after == keys.end() ? t - keys.back() : *after - t;
    if (after != keys.begin()) nearest = std::min(nearest, t - *std::prev(after));
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

constexpr double kFrameMs = 1000.0 / 60.0;  // one frame of the window

struct DragFigures {
  double press_ms = -1;         // from the press to the exact picture of the press point
  double longest_still_ms = 0;  // the longest time without a new picture while the playhead moved
  double behind_max = 0;        // seconds of the take between the playhead and the picture shown
  double behind_median = 0;
  int pictures = 0;                 // new pictures shown during the drag
  double longest_frame_ms = 0;      // the longest frame of the loop standing in for the window
  double release_to_exact_ms = -1;  // from the release to the exact frame of the playhead on show
  double strip_ms = -1;             // from the first picture to the whole scrub strip (when waited for)
  int strip_pictures = 0;
};

// What the editor does between two frames besides serving the playhead (the proxy's arrival).
using FrameHook = std::function<void(PreviewDecoder&)>;

bool exact(const PreviewDecoder& d, std::optional<double> shown, double t) {
  return shown && std::abs(*shown - t) < 1.0 / 30.0 && !d.pending_seek && !d.stand_in;
}

DragFigures drag(PreviewDecoder& d, double from, double to, double seconds, bool wait_for_strip,
                 const FrameHook& hook) {
  DragFigures f;
  std::optional<double> shown;
  const auto serve = [&](double t) {
    if (player_seek(d, t, false, 1.0) && preview_picture(d)) {
      const auto picture = *preview_picture(d);
      shown = picture_time(*picture.frame, picture.size);
      return true;
    }
    return false;
  };
  // The time from `since` until the exact picture of time t is on show (-1: not within 20 s).
  const auto until_exact = [&](double t, Clock::time_point since) {
    while (Clock::now() < since + 20s) {
      hook(d);
      (void)serve(t);
      if (exact(d, shown, t)) return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
      std::this_thread::sleep_for(16ms);
    }
    return -1.0;
  };
  // The exact picture at the drag's start first, as after a click there.
  f.press_ms = until_exact(from, Clock::now());
  if (wait_for_strip) {
    // The scrub strip starts with the first picture; a user takes longer than it needs to start a drag.
    const auto strip_start = Clock::now();
    while (Clock::now() < strip_start + 60s && !(d.strip && d.strip->complete)) {
      hook(d);
      (void)serve(from);
      std::this_thread::sleep_for(16ms);
    }
    f.strip_ms = std::chrono::duration<double, std::milli>(Clock::now() - strip_start).count();
    f.strip_pictures = d.strip ? static_cast<int>(d.strip->count()) : 0;
  }
  std::vector<double> behind;
  const auto start = Clock::now();
  auto last_change = start;
  auto last_frame = start;
  auto tick = start;
  for (;;) {
    tick += 16ms;
    std::this_thread::sleep_until(tick);
    const auto now = Clock::now();
    // A frame that came late leaves the playhead on show behind the pointer for that long.
    f.longest_frame_ms =
        std::max(f.longest_frame_ms, std::chrono::duration<double, std::milli>(now - last_frame).count());
    last_frame = now;
    if (tick < now - 16ms) tick = now;  // a late loop does not make up its frames in a burst
    const double k = std::min(std::chrono::duration<double>(now - start).count() / seconds, 1.0);
    const double t = from + (to - from) * k;
    hook(d);
    const std::optional<double> before = shown;
    if (serve(t) && (!before || std::abs(*shown - *before) > 0.02)) {
      f.longest_still_ms =
          std::max(f.longest_still_ms, std::chrono::duration<double, std::milli>(now - last_change).count());
      last_change = now;
      ++f.pictures;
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
  f.release_to_exact_ms = until_exact(to, release);
  return f;
}

struct DragPlan {
  const char* what;
  double from, to, seconds;
};

constexpr DragPlan kDrags[] = {
    {"the whole take in 2.8 s (64 s/s)", 0.0, 179.0, 2.8},
    {"20 s of the take in 4 s (5 s/s)", 60.0, 80.0, 4.0},
    {"9 s of the take in 3 s (3 s/s)", 120.0, 129.0, 3.0},
    {"6 s of the take in 3 s (2 s/s)", 100.0, 106.0, 3.0},
};

void print_drag(const DragPlan& plan, const DragFigures& f, double bare, const char* note) {
  const double speed = (plan.to - plan.from) / plan.seconds;
  std::printf(
      "drag %-34s press %5.0f ms; longest still %5.0f ms (%4.2f x bare), %3d pictures; behind the playhead "
      "max %6.2f s, median %5.2f s; longest frame %4.0f ms (%.1f frames, the playhead %.2f s of the take "
      "behind the pointer); release to the exact frame %5.0f ms",
      plan.what, f.press_ms, f.longest_still_ms, f.longest_still_ms / bare, f.pictures, f.behind_max,
      f.behind_median, f.longest_frame_ms, f.longest_frame_ms / kFrameMs, speed * f.longest_frame_ms / 1000.0,
      f.release_to_exact_ms);
  if (f.strip_ms >= 0) std::printf("; scrub strip of %d pictures in %5.0f ms", f.strip_pictures, f.strip_ms);
  std::printf("%s\n", note);
}

// A folder that holds the take's screen video and no proxy: a take just recorded, or one whose proxy is gone.
bool fresh_take(const std::filesystem::path& from, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  std::filesystem::create_hard_link(from / "screen.mp4", folder / "screen.mp4", ec);
  if (ec) std::filesystem::copy_file(from / "screen.mp4", folder / "screen.mp4", ec);
  return !ec;
}

// The drags while the proxy is made, with the background work that opening the take starts.
void drags_during_the_proxy_build(const std::filesystem::path& folder, const Recording& rec, double bare) {
  using Seconds = std::chrono::duration<double>;
  const std::filesystem::path screen = folder / "screen.mp4";
  // The editor describes its preview file at opening, so that its decoders read the video's own YUV.
  (void)decoder_pipe_for(screen);
  const auto opened = Clock::now();
  auto [proxy_tx, proxy_rx] = channel_unbounded<bool>();
  const VideoSize proxy_size = preview_proxy_size(rec.capture_w, rec.capture_h);
  std::jthread proxy([&screen, &folder, proxy_size, tx = std::move(proxy_tx)](std::stop_token stop) mutable {
    preview_proxy_thread(screen, folder / "proxy.mp4", proxy_size.width, proxy_size.height, std::move(tx),
                         std::move(stop));
  });
  auto [thumb_tx, thumb_rx] = channel_unbounded<TimelineThumbnail>();
  const VideoSize thumb = timeline_thumbnail_size(rec.capture_w, rec.capture_h);
  std::jthread thumbnails([&screen, &rec, thumb, tx = std::move(thumb_tx)](std::stop_token stop) mutable {
    timeline_thumbnails_thread(screen, rec.duration, 0.0, std::nullopt, thumb.width, thumb.height,
                               std::move(tx), std::move(stop));
  });
  PreviewDecoder d = open_preview_source(folder, rec);
  if (d.source_path.filename() != "screen.mp4") {
    std::printf("the take without its proxy is not previewed from its screen video\n");
    return;
  }
  std::optional<double> proxy_at;  // seconds after the opening
  // As the editor takes the proxy's result: the preview moves over to the proxy when it is made.
  const FrameHook take_proxy = [&](PreviewDecoder& decoder) {
    if (proxy_at) return;
    auto made = proxy_rx.try_recv();
    if (!made && made.error() == ChannelStatus::Empty) return;
    proxy_at = Seconds(Clock::now() - opened).count();
    if (made && *made) decoder = open_preview_source(folder, rec);
  };
  for (const auto& plan : kDrags) {
    const bool building = !proxy_at;
    const DragFigures f = drag(d, plan.from, plan.to, plan.seconds, false, take_proxy);
    print_drag(plan, f, bare,
               !building  ? " (proxy already made)"
               : proxy_at ? " (the proxy arrived during the drag)"
                          : "");
  }
  const double drags_end = Seconds(Clock::now() - opened).count();
  while (!proxy_at && Clock::now() < opened + 10min) {
    take_proxy(d);
    std::this_thread::sleep_for(50ms);
  }
  std::printf("the drags ended %.1f s after the opening; the proxy was made %.1f s after it%s\n", drags_end,
              proxy_at.value_or(-1.0), d.source_path.filename() == "proxy.mp4" ? "" : " (not in use)");
}

}  // namespace

int main() {
  // This thread stands in for the window's, which asks for the same slice.
  (void)ask_short_time_slice(std::chrono::milliseconds(1));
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

  const std::filesystem::path building =
      std::filesystem::temp_directory_path() / "vorlami-scrub-bench-building";
  if (!fresh_take(folder, building)) {
    std::printf("could not make a folder holding the take without its proxy\n");
    return 1;
  }
  const double bare_screen = bare_decode_ms(building / "screen.mp4");
  std::printf(
      "while the proxy is made: reference: one bare ffmpeg decode of a frame of the screen video %.0f ms\n",
      bare_screen);
  std::printf("the drags pass times up to %.2f s from the screen video's nearest key frame\n",
              farthest_from_a_keyframe(building / "screen.mp4", 0.0, 179.0));
  drags_during_the_proxy_build(building, rec, bare_screen);
  std::error_code ignored;
  std::filesystem::remove_all(building, ignored);

  if (open_preview_source(folder, rec).source_path.filename() != "proxy.mp4") {
    std::printf("the take is not previewed from its proxy\n");
    return 1;
  }
  // The editor describes its preview file at opening, so that its decoders read the video's own YUV.
  (void)decoder_pipe_for(folder / "proxy.mp4");
  const double bare = bare_decode_ms(folder / "proxy.mp4");
  std::printf("once the proxy exists: reference: one bare ffmpeg decode of a frame of the proxy %.0f ms\n",
              bare);
  for (const auto& plan : kDrags) {
    PreviewDecoder d = open_preview_source(folder, rec);
    const DragFigures f = drag(d, plan.from, plan.to, plan.seconds, true, [](PreviewDecoder&) {});
    print_drag(plan, f, bare, "");
  }
  return 0;
}
