// Preview video: a frame decoder kept near the playhead.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "i18n/language.hpp"
#include "media/player/player.hpp"
#include "project/project_files.hpp"
#include "util/even_side.hpp"
#include "util/gui_wake.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

constexpr Logger kStripLog{"player"};

constexpr auto restart_interval = 70ms;  // while paused, at most one restart per interval
constexpr double preview_fps = 30.0;     // output frames per second of the preview
constexpr double min_speed = 0.1;

// f32 -> u32 truncated toward zero; negative or undefined gives 0.
std::uint32_t trunc_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint32_t scaled_side(std::uint32_t side, float k) {
  return even_side_from(static_cast<float>(side) * k);
}

std::uint32_t saturating_sub(std::uint32_t a, std::uint32_t b) {
  return a > b ? a - b : 0;
}

bool file_metadata_readable(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

Result<FrameDecoder> spawn_with_ffmpeg(const std::filesystem::path& path, VideoSize size,
                                       const std::optional<CropRect>& crop, double start, double rate,
                                       DecoderStart how) {
  // A video that is gone would start an ffmpeg at every restart only to hear so.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return make_error(trf("Vidéo introuvable : {}", "Video not found: {}", path.filename().string()));
  // Asked on the GUI thread, which must wait neither for a probe nor for ffmpeg's start; each frame wakes
  // the GUI, which may sleep.
  return start_preview_frame_decoder(path, size.width, size.height, crop, start, rate, &wake_gui,
                                     preview_decoder_start(how, start));
}

// Where a decoder asked to start at t starts: within the video, short of its last frame's end.
double clamped_start(const PreviewDecoder& d, double t) {
  return std::min(std::max(t, 0.0), std::max(d.duration - 0.05, 0.0));
}

// Ends a decoder on a worker: killed at once (its ffmpeg would go on taking the processors until the worker
// ran), waited for there.
void drop_on_worker(PreviewDecoder& d, FrameDecoder&& decoder) {
  decoder.kill();
  auto old = std::make_shared<FrameDecoder>(std::move(decoder));
  if (!d.dropped) d.dropped = std::make_shared<WorkerSet>("preview decoders");
  // A thread the system refuses leaves `old` to end here, as before.
  (void)d.dropped->start("dropped decoder", [old](std::stop_token) mutable { old.reset(); });
}

// Ends the running decoder, if any.
void drop_decoder(PreviewDecoder& d) {
  if (!d.decoder) return;
  drop_on_worker(d, std::move(*d.decoder));
  d.decoder.reset();
}

// Ends the standby decoder, if any.
void drop_standby(PreviewDecoder& d) {
  if (!d.standby) return;
  drop_on_worker(d, std::move(d.standby->decoder));
  d.standby.reset();
}

constexpr double strip_keyframes_above = 30.0;  // seconds: longer videos give the strip their keyframes only

}  // namespace

std::shared_ptr<const DecodedFrame> ScrubStrip::nearest(double t) const {
  const std::lock_guard lock(mutex_);
  if (pictures_.empty() || !(step > 0.0)) return nullptr;
  t = std::max(t, 0.0);
  if (t > reached_ + step && !complete) return nullptr;
  // The first picture after t and the one before it; the earlier one on a tie.
  const auto after = std::ranges::upper_bound(pictures_, t, {}, [](const auto& p) { return p->time; });
  if (after == pictures_.begin()) return *after;
  const auto before = std::prev(after);
  if (after == pictures_.end() || t - (*before)->time <= (*after)->time - t) return *before;
  return *after;
}

double ScrubStrip::spacing(double t) const {
  const std::lock_guard lock(mutex_);
  const auto after = std::ranges::upper_bound(pictures_, t, {}, [](const auto& p) { return p->time; });
  if (after == pictures_.begin() || after == pictures_.end()) return step;
  return (*after)->time - (*std::prev(after))->time;
}

void ScrubStrip::offer(DecodedFrame picture) {
  const std::lock_guard lock(mutex_);
  reached_ = std::max(reached_, picture.time);
  if (picture.rgba == last_read_) return;
  last_read_ = picture.rgba;
  if (!pictures_.empty() && picture.time < pictures_.back()->time + step - 1e-6) return;
  pictures_.push_back(std::make_shared<const DecodedFrame>(std::move(picture)));
}

void ScrubStrip::add(DecodedFrame picture) {
  auto shared = std::make_shared<const DecodedFrame>(std::move(picture));
  const std::lock_guard lock(mutex_);
  reached_ = std::max(reached_, shared->time);
  pictures_.push_back(std::move(shared));
}

std::size_t ScrubStrip::count() const {
  const std::lock_guard lock(mutex_);
  return pictures_.size();
}

std::shared_ptr<ScrubStrip> new_scrub_strip(VideoSize source, double duration) {
  auto strip = std::make_shared<ScrubStrip>();
  const float w = static_cast<float>(std::max<std::uint32_t>(source.width, 2));
  const float h = static_cast<float>(std::max<std::uint32_t>(source.height, 2));
  const float k = std::min({256.0f / w, 144.0f / h, 1.0f});
  strip->size = VideoSize{even_side_from(w * k), even_side_from(h * k)};
  const double bytes = static_cast<double>(strip->size.width) * strip->size.height * 4.0;
  const double length = std::max(duration, 0.1);
  const double fits = static_cast<double>(scrub_strip_budget) / bytes;  // pictures within the budget
  const double rate = std::min(length > strip_keyframes_above ? 2.0 : 4.0, (fits - 1.0) / length);
  strip->step = 1.0 / std::max(rate, 1e-3);
  return strip;
}

ScrubStripJob::ScrubStripJob(std::shared_ptr<ScrubStrip> strip, std::filesystem::path video,
                             std::optional<CropRect> crop, double duration) {
  auto body = [strip = std::move(strip), video = std::move(video), crop, duration, stop = stop_.get_token()] {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(video, ec)) return;  // no ffmpeg for a video that is gone
    const bool keyframes = duration > strip_keyframes_above;
    const DecoderStart how = keyframes ? DecoderStart::Keyframes : DecoderStart::Exact;
    // A keyframe read sends each keyframe once, at its own time; the rate is then not used.
    const double rate = 1.0 / strip->step;
    // At our priority, unlike the proxy and the thumbnails: on a busy machine a fast drag shows nothing but
    // the strip's pictures, since each step leaves the reach of the preview's own decoder.
    auto decoder = spawn_preview_frame_decoder(video, strip->size.width, strip->size.height, crop, 0.0, rate,
                                               nullptr, how);
    if (!decoder) {
      kStripLog.debug("no scrub strip for {}: {}", video.filename().string(), decoder.error().message());
      return;
    }
    const ChildKillSwitch kill_switch(decoder->child);
    const std::stop_callback kill_on_stop(stop, [&kill_switch] { kill_switch.kill(); });
    // The fps filter of a whole read repeats the last picture past the end; a keyframe read just ends.
    const double last =
        keyframes ? std::numeric_limits<double>::infinity() : std::floor(duration * rate) / rate;
    while (!stop.stop_requested()) {
      // A keyframe-only read at the lowest priority passes long stretches without output; a stop ends the
      // wait at once.
      auto frame = decoder->frames.recv_timeout(background_frame_wait);
      if (!frame) break;
      const double time = frame->time;
      strip->offer(std::move(*frame));
      if (time >= last - 1e-9) break;
    }
    if (!stop.stop_requested()) strip->complete = true;
  };
  if (auto thread = start_media_thread("scrub strip", std::move(body))) thread_ = std::move(*thread);
}

ScrubStripJob::~ScrubStripJob() {
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool scrub_stand_in_wanted(double t, std::optional<double> decoder_time, double strip_time,
                           double decoder_reach) {
  if (!decoder_time) return true;
  const double own = std::abs(*decoder_time - t);
  return own > decoder_reach && std::abs(strip_time - t) + 1.0 / preview_fps < own;
}

std::optional<PreviewPicture> preview_picture(const PreviewDecoder& d) {
  if (d.stand_in && d.strip) return PreviewPicture{d.strip->size, d.stand_in.get()};
  if (d.current) return PreviewPicture{d.size, &*d.current};
  if (d.next) return PreviewPicture{d.size, &*d.next};
  return std::nullopt;
}

double preview_decoder_rate(double speed) {
  return preview_fps / std::max(speed, min_speed);
}

double preview_drag_rate(double speed, double pace) {
  // Past 30 s of video a second a drag shows the scrub strip's pictures: no decoder's first picture comes
  // soon enough to be shown before the playhead has left it.
  return preview_decoder_rate(std::max(speed, std::isfinite(pace) ? std::min(pace, 30.0) : 0.0));
}

PreviewDecoder new_preview_decoder(std::filesystem::path source_path, double duration,
                                   std::optional<CropRect> crop, VideoSize size, PlayerInstant now,
                                   PreviewDecoderSpawner spawn) {
  PreviewDecoder d;
  d.source_path = std::move(source_path);
  d.duration = duration;
  d.crop = crop;
  d.size = size;
  d.last_restart = now - 1s;
  d.decoder_speed = 0.0;
  d.last_reported = std::numeric_limits<double>::quiet_NaN();
  d.last_wanted = std::numeric_limits<double>::quiet_NaN();
  d.last_moved = now - 1s;
  d.spawn = spawn ? std::move(spawn) : PreviewDecoderSpawner(spawn_with_ffmpeg);
  return d;
}

VideoSize preview_frame_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t w = std::max<std::uint32_t>(width, 2);
  const std::uint32_t h = std::max<std::uint32_t>(height, 2);
  const float k = std::min({1920.0f / static_cast<float>(w), 1200.0f / static_cast<float>(h), 1.0f});
  return VideoSize{scaled_side(w, k), scaled_side(h, k)};
}

PreviewDecoder open_preview_source(const LoadedProject& project) {
  return open_preview_source(project.folder, project.recording);
}

PreviewDecoder open_preview_source(const std::filesystem::path& folder, const Recording& r) {
  const auto at_least_2 = [](std::uint32_t v) { return v < 3 ? 2u : v; };
  const std::uint32_t src_w = at_least_2(r.crop ? (*r.crop)[2] : r.capture_w);
  const std::uint32_t src_h = at_least_2(r.crop ? (*r.crop)[3] : r.capture_h);
  const double duration = std::max(r.duration - r.screen_offset, 0.1);

  // Both files are refused when they are symbolic links: a refused screen video leaves the preview empty
  // (its decoder reports the missing file), a refused proxy is not used.
  const auto proxy_file = project_file(folder, "proxy.mp4");
  const std::filesystem::path proxy = proxy_file.value_or(std::filesystem::path());
  const bool large = r.capture_w > 1920 || r.capture_h > 1200 || r.duration > 20.0;
  const bool wide_crop =
      !r.crop || static_cast<float>((*r.crop)[2]) >= 0.7f * static_cast<float>(r.capture_w);
  if (large && wide_crop && proxy_file && file_metadata_readable(proxy)) {
    // The proxy was made at the capture size bounded by 1920 x 1200.
    const float kp = std::min({1920.0f / static_cast<float>(std::max<std::uint32_t>(r.capture_w, 2)),
                               1200.0f / static_cast<float>(std::max<std::uint32_t>(r.capture_h, 2)), 1.0f});
    const VideoSize t{scaled_side(r.capture_w, kp), scaled_side(r.capture_h, kp)};
    std::optional<CropRect> crop;
    VideoSize b = t;
    if (r.crop) {
      // The crop rectangle in proxy pixels.
      const float v =
          static_cast<float>(t.width) / static_cast<float>(std::max<std::uint32_t>(r.capture_w, 1));
      const auto& c = *r.crop;
      const std::uint32_t ox = std::min(saturating_sub(t.width, 4), trunc_u32(static_cast<float>(c[0]) * v));
      const std::uint32_t oy = std::min(saturating_sub(t.height, 4), trunc_u32(static_cast<float>(c[1]) * v));
      b.width = round_down_to_even(std::min(t.width - ox, trunc_u32(static_cast<float>(c[2]) * v)));
      b.height = round_down_to_even(std::min(t.height - oy, trunc_u32(static_cast<float>(c[3]) * v)));
      crop = CropRect{ox, oy, b.width, b.height};
    }
    const float fw = static_cast<float>(src_w), fh = static_cast<float>(src_h);
    float k = std::min({static_cast<float>(b.width) / fw, static_cast<float>(b.height) / fh, 1.0f});
    k = std::min({std::trunc(k * fw) / fw, std::trunc(k * fh) / fh, 1.0f});
    PreviewDecoder d =
        new_preview_decoder(proxy, duration, crop, VideoSize{scaled_side(src_w, k), scaled_side(src_h, k)});
    d.strip_wanted = true;
    return d;
  }
  PreviewDecoder d = new_preview_decoder(project_file(folder, "screen.mp4").value_or(std::filesystem::path()),
                                         duration, r.crop, preview_frame_size(src_w, src_h));
  d.strip_wanted = true;
  return d;
}

void player_restart_decoder(PreviewDecoder& d, double t, double speed, PlayerInstant now, DecoderStart how) {
  if (d.decoder && !d.current) {
    d.first_frame_wait = std::min(d.first_frame_wait * 2, std::chrono::milliseconds(8000));
  } else if (d.current) {
    d.first_frame_wait = preview_first_frame_wait;
  }
  drop_decoder(d);
  drop_standby(d);
  if (d.current) d.held = std::move(d.current);
  d.current.reset();
  d.next.reset();
  const double start = clamped_start(d, t);
  // A drag's decoder sends pictures at the drag's pace; any other at the playback speed.
  const double rate = how == DecoderStart::Fast ? preview_drag_rate(speed, std::abs(d.drag_velocity))
                                                : preview_decoder_rate(speed);
  if (d.spawn) {
    if (auto dec = d.spawn(d.source_path, d.size, d.crop, start, rate, how)) {
      d.decoder.emplace(std::move(*dec));
    }
  }
  d.decoder_speed = speed;
  d.decoder_rate = rate;
  d.decoder_asked = start;
  d.decoder_start = how;
  d.last_restart = now;
  d.first_picture_at.reset();
}

double drag_lead(const PreviewDecoder& d, double t, bool still, PlayerInstant now) {
  if (still || !d.decoder || !d.first_picture_at) return 0.0;
  const double lived = std::chrono::duration<double>(now - d.last_restart).count();
  const double wait = std::chrono::duration<double>(*d.first_picture_at - d.last_restart).count();
  if (!(lived > 0.0)) return 0.0;
  return std::max(t - d.decoder->start, 0.0) / lived * wait;
}

DecoderStart preview_decoder_start(DecoderStart how, double start) {
  return how == DecoderStart::Exact && start <= 0.0 ? DecoderStart::Fast : how;
}

bool paused_restart_allowed(const PreviewDecoder& d, PlayerInstant now) {
  const auto since = now - d.last_restart;
  if (since <= restart_interval) return false;
  // `current` is emptied at each restart and filled once the new decoder's first picture was served.
  return !d.decoder || d.current.has_value() || since >= d.first_frame_wait;
}

bool player_seek(PreviewDecoder& d, double t, bool playing, double speed, PlayerInstant now) {
  const double tt = t > 0.0 ? t : 0.0;
  // The very first request is a jump, not a drag: it gets the exact picture at once.
  if (tt != d.last_wanted && !std::isnan(d.last_wanted)) {
    // The velocity of a drag, from its moves. The first move after the playhead stayed put has none, nor
    // has a move more than three times faster or slower than the drag so far, or against it: either may be
    // a jump (a click elsewhere on the timeline). The move after it starts the estimate afresh.
    const double since = std::chrono::duration<double>(now - d.last_moved).count();
    const double velocity = since > 0.0 ? (tt - d.last_wanted) / since : 0.0;
    const double ratio = d.drag_velocity != 0.0 ? velocity / d.drag_velocity : 1.0;
    if (now - d.last_moved >= preview_settle_time || ratio > 3.0 || ratio < 1.0 / 3.0) {
      d.drag_velocity = 0.0;
    } else {
      d.drag_velocity = d.drag_velocity != 0.0 ? 0.5 * (d.drag_velocity + velocity) : velocity;
    }
    d.last_moved = now;
  }
  d.last_wanted = tt;
  const bool steady = now - d.last_moved >= preview_settle_time;
  if (d.standby) {
    if (playing || !d.decoder) {
      // Playback goes on from the exact decoder (the standby is dropped once that shows its picture).
      drop_standby(d);
    } else if (!steady && (!d.held || tt != d.held->time)) {
      // A drag went on before the exact picture came: back to the drag's decoder, whose picture is on show
      // and whose next ones are ready; the exact picture is owed where the drag stops.
      drop_decoder(d);
      PreviewStandby& s = *d.standby;
      d.decoder.emplace(std::move(s.decoder));
      d.next = std::move(s.next);
      d.current = std::move(d.held);
      d.held.reset();
      d.decoder_rate = s.rate;
      d.decoder_asked = s.asked;
      d.decoder_speed = s.speed;
      d.decoder_start = DecoderStart::Fast;
      d.last_restart = s.last_restart;
      d.first_picture_at = s.first_picture_at;
      d.standby.reset();
      d.pending_seek = tt;
      d.exact_owed = true;
    }
  }

  // Source seconds between the running decoder's frames (those a restart would start).
  const double p = 1.0 / (d.decoder ? d.decoder_rate : preview_decoder_rate(speed));
  const bool allowed = playing || paused_restart_allowed(d, now);

  const double pace = std::abs(d.drag_velocity);
  const auto restart = [&](double at) {
    // A moving playhead while paused wants a picture soon more than the exact one, which is left pending at
    // the same time: taken once the playhead stays put, replaced by the next time while it keeps moving.
    // Its decoder starts where the drag will be when its first picture comes, as long after the restart as
    // the last decoder's came.
    const bool fast = !playing && !steady;
    // At most 3 s ahead: a faster drag shows the strip's pictures, and a jump right after a drag is no pace.
    // None when the playhead has not moved for a few frames: the drag may have stopped there.
    const bool moving = now - d.last_moved <= 50ms;
    const double aim = fast && moving ? std::clamp(d.drag_velocity * d.first_wait, -3.0, 3.0) : 0.0;
    player_restart_decoder(d, std::max(at + aim, 0.0), speed, now,
                           fast ? DecoderStart::Fast : DecoderStart::Exact);
    d.decoder_asked = clamped_start(d, at);
    d.pending_seek.reset();
    d.exact_owed = fast;
    if (fast) d.pending_seek = at;
  };

  bool must_restart = !d.decoder || std::abs(d.decoder_speed - speed) > 0.001;
  if (!must_restart) {
    const double pos = d.current ? d.current->time : d.decoder_asked;
    // A decoder that sends more pictures than the drag's pace wants (one started before the drag, or for a
    // slower one) is not keeping up with it: it gets no lead, and is replaced by one started for the pace
    // once its picture lies as far behind as any decoder's may.
    const bool outpaced =
        !playing && !steady && pace > 0.0 && d.decoder_rate > 2.5 * preview_drag_rate(speed, pace);
    must_restart =
        tt < pos - 1.5 * p || tt > pos + 1.2 + (outpaced ? 0.0 : drag_lead(d, tt, playing || steady, now));
    // A drag that slowed down gets too few pictures from a decoder started for a faster one: it is replaced
    // when the pace wants more than 2.5 times its rate. One sending more pictures than a faster drag wants
    // is kept as long as it keeps up (a restart costs a first picture). Playback wants its own rate.
    if (playing) {
      must_restart = must_restart || std::abs(d.decoder_rate - preview_decoder_rate(d.decoder_speed)) > 1e-6;
    } else if (!steady && pace > 0.0) {
      must_restart = must_restart || preview_drag_rate(speed, pace) > 2.5 * d.decoder_rate;
    }
  }

  // Past 30 s of video a second, a drag shows the strip's pictures: a decoder's first picture comes seconds
  // of video behind such a drag, and its ffmpeg takes the processors from the strip's, which a drag in the
  // first seconds after opening may still be ahead of. Only the exact picture where the drag stops is owed.
  const bool strip_only = !playing && !steady && pace > 30.0 && d.strip;
  if (must_restart) {
    if (strip_only) {
      d.pending_seek = tt;
      d.exact_owed = true;
    } else if (allowed) {
      restart(tt);
    } else {
      d.pending_seek = tt;
      d.exact_owed = false;
    }
  } else if (d.pending_seek && d.exact_owed) {
    if (playing) {
      // Playback goes on from the running decoder: an exact picture at a time it has left is owed to nobody.
      d.pending_seek.reset();
      d.exact_owed = false;
    } else {
      // Owed where the playhead is, once it stays there; while it moves within the running decoder's reach,
      // that decoder follows it. A drag's decoder that shows that very time is kept on standby until the
      // exact one shows its first picture.
      d.pending_seek = tt;
      if (steady && allowed) {
        std::optional<PreviewStandby> standby;
        if (d.decoder && d.decoder_start == DecoderStart::Fast && d.current &&
            std::abs(d.current->time - tt) <= 0.5 * p) {
          standby = PreviewStandby{std::move(*d.decoder),
                                   std::move(d.next),
                                   d.decoder_rate,
                                   d.decoder_asked,
                                   d.decoder_speed,
                                   d.last_restart,
                                   d.first_picture_at.value_or(now)};
          d.decoder.reset();
        }
        restart(tt);
        d.standby = std::move(standby);
      }
    }
  } else if (auto pending = std::exchange(d.pending_seek, std::nullopt)) {
    if (!playing && !steady) {
      // Put off while a decoder waited for its first picture in a drag: that decoder now reaches the
      // playhead, and a restart at a time the playhead has passed would only start that wait again (a drag
      // faster than a decoder starts would replace each decoder as soon as it showed a picture). What stays
      // owed is the exact picture where the playhead stops.
      d.pending_seek = tt;
      d.exact_owed = true;
    } else if (!playing && allowed) {
      restart(*pending);
    } else {
      d.pending_seek = pending;
    }
  }

  if (d.decoder) {
    for (;;) {
      if (d.next) {
        if (d.next->time > tt + 0.5 * p && d.current) break;
        d.current = std::move(d.next);
        d.next.reset();
        continue;
      }
      auto frame = d.decoder->frames.try_recv();
      if (!frame) break;
      d.next = std::move(*frame);
    }
    if (d.current && !d.first_picture_at) {
      d.first_picture_at = now;
      d.first_wait = std::chrono::duration<double>(now - d.last_restart).count();
    }
    if (d.current) drop_standby(d);
  }

  // A long video's strip starts with the first request: its keyframes cover a long take within a second or
  // two, ahead of a drag in the first seconds. A short one's decodes every frame, which would delay the first
  // picture: it starts once that picture is on show. An owner that opens a project holds either until its
  // first picture is on the screen, which would otherwise share the processors with the strip.
  if (d.strip_wanted && !d.strip_held && !d.strip && !d.source_path.empty() &&
      (d.current || d.duration > strip_keyframes_above)) {
    d.strip = new_scrub_strip(d.size, d.duration);
    d.strip_job = std::make_unique<ScrubStripJob>(d.strip, d.source_path, d.crop, d.duration);
  }
  d.stand_in.reset();
  if (!playing && d.strip) {
    if (auto picture = d.strip->nearest(tt)) {
      const DecodedFrame* own = d.current ? &*d.current : d.held ? &*d.held : nullptr;
      // The decoder's picture is kept while it lies within three quarters of the farthest the strip's
      // pictures can be from t there (half their spacing): a recording's keyframes are seconds apart.
      const double reach = 0.375 * d.strip->spacing(tt);
      if (scrub_stand_in_wanted(tt, own ? std::optional(own->time) : std::nullopt, picture->time, reach))
        d.stand_in = std::move(picture);
    }
  }

  if (d.current) d.held.reset();
  const DecodedFrame* shown = d.stand_in ? d.stand_in.get() : d.current ? &*d.current : nullptr;
  if (!shown) return false;
  const bool stand_in = d.stand_in != nullptr;
  if (shown->time == d.last_reported && stand_in == d.stand_in_reported) return false;
  d.last_reported = shown->time;
  d.stand_in_reported = stand_in;
  return true;
}

}  // namespace vorlami
