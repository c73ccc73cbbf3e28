#include "capture/screen_capture.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <stop_token>
#include <variant>

#include "capture/displays.hpp"
#include "capture/single_frame.hpp"
#include "i18n/language.hpp"
#include "platform/randr.hpp"
#include "platform/scheduling.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"capture"};

std::string screen_gone() {
  return tr("Cet écran n'est plus disponible.", "This screen is no longer available.");
}
std::string window_gone() {
  return tr("Cette fenêtre n'est plus disponible.", "This window is no longer available.");
}

// Makes a grabbed image the stream's size. The usual case costs nothing: the grab has the stream's size, or
// one more column or row (the capture size is made even), which is left out by a narrower view of the same
// pixels. Otherwise (a resized window, a display larger than 3840 pixels) the image is scaled into the
// frame with its aspect kept and black bars, as a scaled stream shows it, through a filter that averages
// the pixels it replaces: text and thin lines stay legible instead of losing every other column.
class Fitter {
 public:
  BgrxImage fit(const x11::GrabbedImage& g, std::uint32_t width, std::uint32_t height) {
    BgrxImage src{g.pixels, g.width, g.height, g.stride, g.size};
    if (g.width >= width && g.width <= width + 1 && g.height >= height && g.height <= height + 1) {
      src.width = width;
      src.height = height;
      return src;
    }
    const std::size_t w = width, h = height;
    buffer_.assign(w * h * 4, 0);
    const double s = std::min(static_cast<double>(w) / static_cast<double>(g.width),
                              static_cast<double>(h) / static_cast<double>(g.height));
    const auto dw = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::lround(static_cast<double>(g.width) * s)), 1, w);
    const auto dh = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::lround(static_cast<double>(g.height) * s)), 1, h);
    const std::size_t ox = (w - dw) / 2, oy = (h - dh) / 2;
    resizer_.resize(g.pixels, g.width, g.height, g.stride, buffer_.data() + (oy * w + ox) * 4, dw, dh, w * 4);
    return BgrxImage{buffer_.data(), w, h, w * 4, buffer_.size()};
  }

 private:
  std::vector<std::uint8_t> buffer_;
  PixelResizer resizer_;
};

// A stop request wakes the pacing wait at once.
bool sleep_until_or_stop(std::stop_token st, std::chrono::steady_clock::time_point when) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_until(lock, st, when, [] { return false; });
  return !st.stop_requested();
}

using StartReply = std::optional<std::string>;  // none: started

// A tick has to be grabbed within its period however busy the computer is, and at normal priority a loaded
// machine keeps the capture thread waiting for whole periods. It asks for the lowest real-time priority
// (round robin: it sleeps most of each period), else for a raised nice value; where the system grants
// neither (no CAP_SYS_NICE, no RLIMIT_RTPRIO or RLIMIT_NICE), for a short time slice. Children never inherit
// the priority (reset on fork). What was granted is logged once. True: real-time.
bool raise_capture_priority() {
  static std::atomic<bool> logged{false};
  auto note = [](const char* what) {
    if (!logged.exchange(true)) kLog.debug("capture thread: {}", what);
  };
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_RR);
  if (::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0) {
    note("real-time priority (round robin)");
    return true;
  }
  // On Linux a thread id given to setpriority names that thread alone.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10) == 0) {
    note("nice -10");
    return false;
  }
  // The slice: a grab and its conversion take about 1 ms.
  if (ask_short_time_slice(std::chrono::milliseconds(1))) {
    note("normal priority with a short time slice");
    return false;
  }
  note("normal priority (a raised one is not permitted)");
  return false;
}

void capture_thread(std::stop_token st, StreamConfig config, Sender<CaptureFrame> sender,
                    std::shared_ptr<std::atomic<bool>> stopped, std::shared_ptr<CaptureStats> stats,
                    Sender<StartReply> started) {
  StreamOutput output(std::move(sender), stopped, config.mode);
  auto conn = x11::Connection::open();
  if (!conn) {
    started.send(conn.error().message());
    return;
  }
  const CaptureSource& src = config.source;
  std::optional<x11::ShmGrabber> screen;
  std::unique_ptr<x11::ComposedGrabber> composed;
  std::optional<x11::WindowGrabber> window;
  if (src.kind == CaptureSource::Kind::Display) {
    screen.emplace(*conn);
    if (src.compose) composed = x11::ComposedGrabber::open(*conn, static_cast<std::int32_t>(::getpid()));
    kLog.info("display stream: {}",
              composed ? "composed from the windows, ours left out" : "plain grab of the screen");
  } else {
    if (!x11::has_composite(*conn)) {
      started.send(std::string("XComposite"));
      return;
    }
    window.emplace(*conn, src.window);
  }
  started.send(std::nullopt);
  started.reset();
  bool real_time = config.mode != OutputMode::AudioOnly && raise_capture_priority();
  std::uint64_t unslept = 0;  // ticks in a row begun at once, without a pause

  Fitter fitter;
  const std::int64_t rate = std::max(config.frame_rate, 1);
  const auto start = std::chrono::steady_clock::now();
  // Tick n is due n/F after the start, computed from n each time so that no rounding adds up.
  auto due = [&](std::uint64_t n) {
    return start + std::chrono::nanoseconds(static_cast<std::int64_t>(n) * 1'000'000'000LL / rate);
  };
  std::uint64_t tick = 0;
  auto since = [](std::chrono::steady_clock::time_point t) { return std::chrono::steady_clock::now() - t; };
  // A picture belongs to the tick whose period holds the moment it was taken. When the thread was kept from
  // running for its tick's whole period (a stopped process, a busy machine), or the X server answered a grab
  // much later, the ticks passed meanwhile are skipped rather than grabbed in a burst (the encoder shows the
  // previous picture for them), and the picture is not placed at a moment before the screen showed it. An
  // answer that is merely slow (within two periods of its tick) keeps its tick: moving it would hold the
  // previous picture one more period for a shift the eye does not see.
  auto catch_up = [&](std::chrono::steady_clock::time_point now, int periods) {
    const std::uint64_t placed = tick_of_moment(tick, start, config.frame_rate, now, periods);
    stats->missed_ticks.fetch_add(placed - tick, std::memory_order_relaxed);
    tick = placed;
  };
  while (!st.stop_requested()) {
    const auto woke = std::chrono::steady_clock::now();
    stats->wake.add(woke - due(tick));
    catch_up(woke, 1);
    x11::GrabbedImage img;
    x11::GrabStatus s = x11::GrabStatus::Failed;
    if (composed) {
      s = composed->grab(src.display_rect, img);
      if (s == x11::GrabStatus::Failed && !conn->broken()) {
        // The composition broke down while the server is still there: the rest of the take is grabbed as
        // shown, starting with this very tick, so no frame is lost.
        kLog.warn("composing the display failed after {} frames: plain grab from now on", stats->sent.load());
        composed.reset();
      }
    }
    if (!composed) s = screen ? screen->grab(conn->root(), src.display_rect, img) : window->grab(img);
    stats->grab.add(since(woke));
    if (s == x11::GrabStatus::Ok) {
      const auto grabbed = std::chrono::steady_clock::now();
      catch_up(grabbed, 2);
      if (config.mode != OutputMode::AudioOnly) {
        const FrameStamp stamp{
            tick,
            std::chrono::duration_cast<std::chrono::nanoseconds>(due(tick) - app_start_instant()).count() /
                100};
        if (output.on_screen_image(fitter.fit(img, src.width, src.height), stamp)) {
          stats->sent.fetch_add(1, std::memory_order_relaxed);
        } else {
          stats->dropped_full.store(output.dropped(), std::memory_order_relaxed);
        }
        stats->convert.add(since(grabbed));
      }
    } else if (s == x11::GrabStatus::Unavailable) {
      stats->unavailable.fetch_add(1, std::memory_order_relaxed);
    } else {
      // The window was destroyed, or the X server went away: the stream ends by itself.
      output.on_stream_stopped();
      break;
    }
    ++tick;
    // A real-time thread that never pauses would hold a processor for good: one whose grabs overrun their
    // ticks for a whole second (a picture too large for the machine) goes back to the normal priority.
    unslept = std::chrono::steady_clock::now() >= due(tick) ? unslept + 1 : 0;
    if (real_time && unslept > static_cast<std::uint64_t>(rate)) {
      sched_param normal{};
      real_time = ::sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &normal) != 0;
      kLog.info("the capture overruns its ticks: back to the normal priority");
    }
    if (!sleep_until_or_stop(st, due(tick))) break;
  }
}

}  // namespace

std::uint64_t tick_of_moment(std::uint64_t tick, std::chrono::steady_clock::time_point start, int rate,
                             std::chrono::steady_clock::time_point now, int periods) {
  const std::int64_t f = std::max(rate, 1);
  const auto due = start + std::chrono::nanoseconds(static_cast<std::int64_t>(tick) * 1'000'000'000LL / f);
  const std::chrono::nanoseconds late = now - due;
  // The tick of `now` in whole periods of 1/F, from the exact tick times rather than a rounded period.
  if (late.count() * f < std::int64_t{periods} * 1'000'000'000LL) return tick;
  const auto since_start = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  const auto holding = static_cast<std::uint64_t>(since_start * f / 1'000'000'000LL);
  return std::max(holding, tick);
}

CaptureSize capture_pixel_size(double width_points, double height_points, double scale) {
  double w = width_points * scale, h = height_points * scale;
  const double longer = std::max(w, h);
  if (longer > 3840.0) {
    w *= 3840.0 / longer;
    h *= 3840.0 / longer;
  }
  auto side = [](double v) {
    const double r = std::round(v);  // halves away from zero
    auto n = r <= 0.0 ? std::uint32_t{0} : static_cast<std::uint32_t>(std::min(r, 1e9));
    n &= ~std::uint32_t{1};
    return std::max<std::uint32_t>(n, 2);
  };
  return CaptureSize{side(w), side(h)};
}

int clamp_capture_rate(int requested) {
  return std::clamp(requested, 24, 60);
}

std::optional<DisplayInfo> display_holding(const std::vector<DisplayInfo>& displays, std::int32_t px,
                                           std::int32_t py) {
  for (const auto& d : displays) {
    if (d.x <= px && px < d.x + d.width && d.y <= py && py < d.y + d.height) return d;
  }
  return std::nullopt;
}

Result<CaptureSource> content_filter_for_target(const CaptureTarget& target, const x11::Connection& conn) {
  CaptureSource src;
  if (const auto* w = std::get_if<capture_target::Window>(&target)) {
    auto rect = x11::window_rect(conn, w->window.window_id);
    if (!rect) return make_error(window_gone());
    // Points are pixels on X11: every display has the scale 1.
    const CaptureSize size = capture_pixel_size(rect->width, rect->height, 1.0);
    src.kind = CaptureSource::Kind::Window;
    src.window = w->window.window_id;
    src.width = size.width;
    src.height = size.height;
    return src;
  }
  const DisplayInfo& info = std::holds_alternative<capture_target::Display>(target)
                                ? std::get<capture_target::Display>(target).display
                                : std::get<capture_target::Area>(target).display;
  const auto monitors = x11::randr_monitors(conn);
  auto m = std::find_if(monitors.begin(), monitors.end(),
                        [&](const x11::Monitor& mon) { return mon.id == info.id; });
  if (m == monitors.end()) return make_error(screen_gone());
  // Only the part of the monitor that lies on the X screen can be grabbed.
  WindowRect r = m->bounds;
  const std::int32_t right = std::min(r.x + r.width, conn.screen_width());
  const std::int32_t bottom = std::min(r.y + r.height, conn.screen_height());
  r.x = std::max(r.x, 0);
  r.y = std::max(r.y, 0);
  r.width = right - r.x;
  r.height = bottom - r.y;
  if (r.width <= 0 || r.height <= 0) return make_error(screen_gone());
  const CaptureSize size = capture_pixel_size(info.width, info.height, 1.0);
  src.kind = CaptureSource::Kind::Display;
  src.display_rect = r;
  src.width = size.width;
  src.height = size.height;
  return src;
}

void CaptureStream::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
  if (stats) {
    kLog.info("stream stopped: {} frames sent, {} dropped on a full queue, {} ticks missed, {} empty",
              stats->sent.load(), stats->dropped_full.load(), stats->missed_ticks.load(),
              stats->unavailable.load());
  }
}

Result<CaptureStream> start_stream(const StreamConfig& config) {
  auto [tx, rx] = channel_bounded<CaptureFrame>(config.capacity);
  return start_stream(config, std::move(tx), std::move(rx));
}

Result<CaptureStream> start_stream(const StreamConfig& config, Sender<CaptureFrame> tx,
                                   Receiver<CaptureFrame> rx) {
  auto [start_tx, start_rx] = channel_bounded<StartReply>(1);
  CaptureStream s;
  s.frames = std::move(rx);
  s.stopped = std::make_shared<std::atomic<bool>>(false);
  s.stats = std::make_shared<CaptureStats>();
  try {
    s.thread_ = std::jthread(capture_thread, config, std::move(tx), s.stopped, s.stats, std::move(start_tx));
  } catch (const std::system_error& e) {
    return make_error(trf("La capture n'a pas pu démarrer : {}", "Capture couldn't start: {}", e.what()));
  }
  auto reply = start_rx.recv_timeout(std::chrono::seconds(6));
  if (!reply) {
    return make_error(tr("La capture ne répond pas.", "Capture isn't responding."));
  }
  if (*reply)
    return make_error(trf("La capture n'a pas pu démarrer : {}", "Capture couldn't start: {}", **reply));
  return s;
}

void CaptureSession::drop_capture_session() {
  stream.stop();
  if (encoder_stop) encoder_stop->store(true);
  if (encoder_.joinable()) encoder_.join();
}

Result<CaptureSession> start_screen_capture(const CaptureTarget& target, const std::filesystem::path& folder,
                                            std::shared_ptr<SharedCaptureState> shared, int frame_rate,
                                            const EncoderOptions& options) {
  auto conn = x11::Connection::open();
  if (!conn) return std::unexpected(conn.error());
  auto source = content_filter_for_target(target, *conn);
  if (!source) return std::unexpected(source.error());
  return start_source_capture(*source, folder, std::move(shared), frame_rate, options);
}

Result<CaptureSession> start_source_capture(const CaptureSource& source, const std::filesystem::path& folder,
                                            std::shared_ptr<SharedCaptureState> shared, int frame_rate,
                                            const EncoderOptions& options) {
  const int rate = clamp_capture_rate(frame_rate);
  const StreamConfig config{source, rate, OutputMode::ScreenNv12, 4};
  auto [tx, rx] = channel_bounded<CaptureFrame>(config.capacity);
  auto [ready_tx, ready_rx] = channel_bounded<bool>(1);
  EncoderOptions encoder_options = options;
  encoder_options.frame_size = std::array<std::uint32_t, 2>{source.width, source.height};
  encoder_options.ready = [ready_tx]() mutable { (void)ready_tx.try_send(true); };
  CaptureSession session;
  session.encoder_stop = std::make_shared<std::atomic<bool>>(false);
  try {
    session.encoder_ = std::jthread(screen_encoder_thread, rx, folder, std::move(shared),
                                    session.encoder_stop, rate, std::move(encoder_options));
  } catch (const std::system_error& e) {
    return make_error(trf("La capture n'a pas pu démarrer : {}", "Capture couldn't start: {}", e.what()));
  }
  // The encoder gives up waiting for ffmpeg on its own; this only guards against an encoder that never says.
  (void)ready_rx.recv_timeout(std::chrono::seconds(3));
  auto stream = start_stream(config, std::move(tx), std::move(rx));
  if (!stream) return std::unexpected(stream.error());  // the session's drop ends the encoder
  session.stream = std::move(*stream);
  return session;
}

}  // namespace vorlami
