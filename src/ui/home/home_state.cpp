#include "ui/home/home_state.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <system_error>

#include "audio/audio.hpp"
#include "capture/displays.hpp"
#include "capture/windows.hpp"
#include "i18n/language.hpp"
#include "media/decoder.hpp"
#include "platform/pulse_audio.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "render/images.hpp"
#include "ui/frame_host.hpp"
#include "ui/home/home_draw.hpp"
#include "ui/home/home_rules.hpp"
#include "util/gui_wake.hpp"
#include "util/log.hpp"

namespace vorlami {

constexpr Logger kLog{"home"};

namespace fs = std::filesystem;

namespace {

constexpr std::size_t thumbnail_pool_size = 4;
constexpr std::size_t max_window_thumbnails = 24;

std::string project_key(const fs::path& folder) {
  return fmt::format("p{}", folder.string());
}

Image to_image(Picture p) {
  Image img;
  img.width = p.width;
  img.height = p.height;
  img.rgba = std::move(p.rgba);
  return img;
}

}  // namespace

// The project thumbnails waiting for a pool worker, newest project first, and how many workers run.
struct HomeState::ThumbQueue {
  struct Job {
    fs::path folder;
    std::string key;
    std::uint64_t request = 0;
  };
  std::mutex mutex;
  std::deque<Job> jobs;
  std::size_t workers = 0;
};

HomeServices HomeServices::real() {
  HomeServices s;
  s.list_displays = [] { return vorlami::list_displays(); };
  s.list_windows = [] { return vorlami::list_windows(); };
  s.list_devices = [] {
    DevicesMessage m;
    m.microphones = list_input_devices();
    m.cameras = list_camera_devices();
    if (auto server = pulse::query_server()) m.default_source = server->default_source;
    return m;
  };
  s.display_picture = [](const DisplayInfo& d) {
    return capture_single_frame(capture_target::Display{d}, 2880);
  };
  s.window_picture = [](const WindowInfo& w) { return window_thumbnail(w); };
  s.start_camera = [](const std::string& name) { return start_camera_recorder(name, std::nullopt); };
  s.start_mic_monitor = [](const std::string& id) -> std::optional<AudioRecorder> {
    return start_audio_recorder(audio_source::Microphone{id}, std::nullopt);
  };
  s.hold_output = [] { return OutputHold::start(); };
  // Each card's length bounded by its media as the editor bounds the project it opens, from the files'
  // headers: a listing of many folders starts no process.
  s.list_recents = [] {
    return list_recent_projects([](const fs::path& folder, const Recording& recording) {
      return media_time_limit(recording, measure_media_headers(folder, recording));
    });
  };
  s.list_trash = [] { return vorlami::list_trash(); };
  s.upload = [](const Image& img) { return upload_texture(img); };
  s.wake = [] { FrameHost::wake(); };
  return s;
}

std::optional<Picture> recents_thumbnail(const fs::path& folder, std::stop_token stop) {
  return attempt_recents_thumbnail(folder, std::move(stop)).picture;
}

ThumbnailAttempt attempt_recents_thumbnail(const fs::path& folder, std::stop_token stop) {
  const fs::path thumb = folder / "thumb.png";
  std::error_code ec;
  bool again = false;
  if (!fs::exists(fs::symlink_status(thumb, ec))) {
    auto loaded = load_project_dir(folder);
    // A project still being written may read later.
    if (!loaded) again = true;
    if (loaded) {
      const Recording& rec = loaded->recording;
      double sw = rec.capture_w, sh = rec.capture_h;
      if (rec.crop) {
        sw = (*rec.crop)[2];
        sh = (*rec.crop)[3];
      }
      const std::uint32_t h = project_thumb_height(sw, sh);
      const auto video = project_file(folder, "screen.mp4");
      // ffmpeg is not started only to find no file: a folder of many projects whose videos are gone would
      // start two processes per project, again at every retry. The video may still be on its way.
      const bool present = video && fs::is_regular_file(fs::symlink_status(*video, ec));
      if (video && !present) again = true;
      if (present) {
        auto frame = decode_frame_at(*video, thumb_width, h, rec.crop, 0.8, stop);
        const std::size_t need = std::size_t{thumb_width} * h * 4;
        // No frame in time (a busy machine) or a short one: a later attempt may do better.
        if (!frame || frame->size() < need) again = true;
        if (frame && frame->size() >= need) {
          frame->resize(need);
          // Written beside and renamed, so that a crash or a second program never leaves half a picture that
          // would be read back for ever.
          static std::atomic<std::uint64_t> counter{0};
          const fs::path temp =
              folder / fmt::format(".thumb-{}-{}.png", ::getpid(), counter.fetch_add(1) + 1);
          if (save_image_rgba(temp, thumb_width, h, *frame)) {
            fs::rename(temp, thumb, ec);
            if (ec) {
              kLog.warn("cannot rename {}: {}", temp.string(), ec.message());
              again = true;
            }
          } else {
            again = true;
          }
          fs::remove(temp, ec);
        }
      }
    }
  }
  // Only a regular file, with a PNG header small enough to decode.
  if (!fs::is_regular_file(fs::symlink_status(thumb, ec))) return {std::nullopt, again};
  std::string head(24, '\0');
  {
    std::ifstream in(thumb, std::ios::binary);
    if (!in.read(head.data(), 24)) return {};
  }
  const auto size = png_header_size(head);
  if (!size || size->first == 0 || size->second == 0 || size->first > thumb_max_side ||
      size->second > thumb_max_side) {
    return {};
  }
  auto img = load_image_rgba(thumb, thumb_max_side);
  if (!img) return {};
  return {Picture{img->width, img->height, std::move(img->rgba)}, false};
}

HomeState::HomeState(HomeServices s) : services(std::move(s)), thumb_queue(std::make_shared<ThumbQueue>()) {
  auto [send, recv] = gui_channel<HomeMessage>();
  tx = std::move(send);
  rx = std::move(recv);
  {
    Sender<HomeMessage> out = tx;
    auto list = services.list_devices;
    auto wake = services.wake;
    start_worker("home-devices", [out, list, wake](std::stop_token) mutable {
      out.send(list());
      if (wake) wake();
    });
  }
  displays = services.list_displays();
  displays_english = ui_english.load(std::memory_order_relaxed);
  windows_listed_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
  // Home draws at once; the cards arrive with the listing.
  reload_home_lists(*this);
  spawn_display_thumbnails(*this);
}

HomeState::~HomeState() {
  // Workers first: they hold copies of the sender and may be stopping a camera. A start that ends from now
  // on finds the generation raised and stops its own camera.
  std::optional<CameraRecorder> left;
  {
    std::lock_guard lock(camera_hand_over->mutex);
    ++camera_hand_over->generation;
    left.swap(camera_hand_over->started);
  }
  {
    std::lock_guard lock(thumb_queue->mutex);
    thumb_queue->jobs.clear();
  }
  workers_.stop_and_join();
  mic_monitor.reset();
  if (camera_preview) stop_camera_recorder(std::move(*camera_preview));
  if (left) stop_camera_recorder(std::move(*left));
}

bool HomeState::start_worker(std::string label, std::function<void(std::stop_token)> body) {
  workers_.reap();
  try {
    auto started = workers_.start(label, std::move(body));
    if (!started) {
      kLog.warn("cannot start {}: {}", label, started.error().full());
      return false;
    }
  } catch (const std::system_error& e) {
    kLog.warn("cannot start {}: {}", label, e.what());
    return false;
  }
  return true;
}

std::size_t HomeState::workers_running() const {
  return workers_.running();
}

std::size_t HomeState::thumbnails_queued() const {
  std::lock_guard lock(thumb_queue->mutex);
  return thumb_queue->jobs.size();
}

void spawn_display_thumbnails(HomeState& home) {
  Sender<HomeMessage> out = home.tx;
  auto shot = home.services.display_picture;
  auto wake = home.services.wake;
  auto running = home.display_shots;
  home.displays_shot_at = std::chrono::steady_clock::now();
  running->fetch_add(1);
  const bool started = home.start_worker(
      "home-displays", [out, shot, wake, running, displays = home.displays](std::stop_token stop) mutable {
        for (const DisplayInfo& d : displays) {
          if (stop.stop_requested()) break;
          auto pic = shot(d);
          if (!pic) continue;
          Picture small = scale_rgba_to_width(pic->width, pic->height, pic->rgba, 560);
          out.send(ThumbnailMessage{fmt::format("d{}", d.id), 0, std::move(small)});
          if (wake) wake();
        }
        running->fetch_sub(1);
      });
  if (!started) running->fetch_sub(1);
}

double refresh_display_thumbnails(HomeState& home) {
  const auto now = std::chrono::steady_clock::now();
  const double since = std::chrono::duration<double>(now - home.displays_shot_at).count();
  if (since < display_thumbnail_interval) return display_thumbnail_interval - since;
  // One round at a time: on a busy machine a slow capture is not joined by the next one.
  if (home.display_shots->load() == 0) {
    spawn_display_thumbnails(home);
    return display_thumbnail_interval;
  }
  return 0.5;
}

void refresh_windows(HomeState& home) {
  home.windows = home.services.list_windows();
  home.windows_listed_at = std::chrono::steady_clock::now();
  std::vector<WindowInfo> first(
      home.windows.begin(), home.windows.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(home.windows.size(), max_window_thumbnails)));
  Sender<HomeMessage> out = home.tx;
  auto shot = home.services.window_picture;
  auto wake = home.services.wake;
  home.start_worker("home-windows",
                    [out, shot, wake, first = std::move(first)](std::stop_token stop) mutable {
                      for (const WindowInfo& w : first) {
                        if (stop.stop_requested()) return;
                        auto pic = shot(w);
                        if (!pic) continue;
                        Picture small = scale_rgba_to_width(pic->width, pic->height, pic->rgba, 420);
                        out.send(ThumbnailMessage{fmt::format("w{}", w.window_id), 0, std::move(small)});
                        if (wake) wake();
                      }
                    });
}

void refresh_sources(HomeState& home) {
  home.sources_active = true;
  home.displays = home.services.list_displays();
  home.displays_english = ui_english.load(std::memory_order_relaxed);
  spawn_display_thumbnails(home);
  if (home.tab == SourceTab::Window) refresh_windows(home);
}

void follow_language(HomeState& home) {
  const bool english = ui_english.load(std::memory_order_relaxed);
  if (english == home.displays_english) return;
  home.displays_english = english;
  // Names only: a display plugged in or out meanwhile waits for the next refresh, so that the selection
  // (an index into the list) keeps meaning the same display.
  const std::vector<DisplayInfo> named = home.services.list_displays();
  auto rename = [&](DisplayInfo& d) {
    for (const DisplayInfo& n : named) {
      if (n.id == d.id) d.name = n.name;
    }
  };
  for (DisplayInfo& d : home.displays) rename(d);
  if (home.area) rename(home.area->display);
}

namespace {

void apply_home_lists(HomeState& home, std::vector<RecentProject> recents, std::vector<TrashEntry> trash) {
  home.recents = std::move(recents);
  home.trash = std::move(trash);
  // A folder that went away and comes back (a restore, a new project under an old name) must not show the
  // picture of what was there before: forget everything of the folders no longer listed.
  std::map<std::string, bool> listed;
  for (const auto& r : home.recents) listed[project_key(r.dir)] = true;
  for (auto it = home.thumbs_requested.begin(); it != home.thumbs_requested.end();) {
    if (!listed.contains(it->first)) {
      home.thumbnails.erase(it->first);
      it = home.thumbs_requested.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(home.pending_uploads,
                [&](const ThumbnailMessage& m) { return m.key.starts_with('p') && !listed.contains(m.key); });
  std::erase_if(home.thumb_retries, [&](const auto& r) { return !listed.contains(r.first); });
  std::lock_guard lock(home.thumb_queue->mutex);
  std::erase_if(home.thumb_queue->jobs,
                [&](const HomeState::ThumbQueue::Job& j) { return !listed.contains(j.key); });
}

}  // namespace

void reload_home_lists(HomeState& home) {
  const std::uint64_t generation = home.lists_requested->fetch_add(1) + 1;
  Sender<HomeMessage> out = home.tx;
  auto requested = home.lists_requested;
  auto recents = home.services.list_recents;
  auto trash = home.services.list_trash;
  auto wake = home.services.wake;
  const bool started = home.start_worker(
      "home-lists", [out, requested, recents, trash, wake, generation](std::stop_token stop) mutable {
        ListsMessage m;
        m.generation = generation;
        m.recents = recents();
        // A newer listing was asked for meanwhile: this one would be dropped.
        if (stop.stop_requested() || requested->load() != generation) return;
        m.trash = trash();
        m.kept_projects_dir = kept_default_projects_dir();
        out.send(std::move(m));
        if (wake) wake();
      });
  if (!started) reload_home_lists_now(home);
}

void reload_home_lists_now(HomeState& home) {
  const std::uint64_t generation = home.lists_requested->fetch_add(1) + 1;
  apply_home_lists(home, home.services.list_recents(), home.services.list_trash());
  home.lists_applied = generation;
}

std::optional<double> request_recent_thumbnails(HomeState& home) {
  const auto now = std::chrono::steady_clock::now();
  std::optional<double> next_retry;
  {
    std::lock_guard lock(home.thumb_queue->mutex);
    for (const RecentProject& r : home.recents) {
      const std::string key = project_key(r.dir);
      if (home.thumbs_requested.contains(key)) continue;
      const std::uint64_t request = ++home.next_request;
      home.thumbs_requested[key] = request;
      home.thumb_queue->jobs.push_back({r.dir, key, request});
    }
    for (auto& [key, retry] : home.thumb_retries) {
      if (!retry.due) continue;
      if (*retry.due <= now) {
        retry.due.reset();
        home.thumb_queue->jobs.push_back({retry.folder, key, retry.request});
      } else {
        const double left = std::chrono::duration<double>(*retry.due - now).count();
        next_retry = next_retry ? std::min(*next_retry, left) : left;
      }
    }
  }
  // Workers are started whenever jobs wait, not only when some were just added: a worker that could not
  // start before is tried again here.
  for (;;) {
    {
      std::lock_guard lock(home.thumb_queue->mutex);
      if (home.thumb_queue->workers >= thumbnail_pool_size ||
          home.thumb_queue->workers >= home.thumb_queue->jobs.size()) {
        return next_retry;
      }
      ++home.thumb_queue->workers;
    }
    auto queue = home.thumb_queue;
    Sender<HomeMessage> out = home.tx;
    auto wake = home.services.wake;
    const bool started =
        home.start_worker("home-thumbnails", [queue, out, wake](std::stop_token stop) mutable {
          for (;;) {
            HomeState::ThumbQueue::Job job;
            {
              std::lock_guard lock(queue->mutex);
              if (queue->jobs.empty() || stop.stop_requested()) {
                --queue->workers;
                return;
              }
              job = std::move(queue->jobs.front());
              queue->jobs.pop_front();
            }
            ThumbnailAttempt attempt = attempt_recents_thumbnail(job.folder, stop);
            if (attempt.picture) {
              out.send(ThumbnailMessage{job.key, job.request, std::move(*attempt.picture)});
            } else if (attempt.again) {
              out.send(ThumbnailFailed{job.key, job.request, job.folder});
            } else {
              continue;
            }
            if (wake) wake();
          }
        });
    if (!started) {
      // The cards keep their placeholder; the requests stay queued for a worker that does start.
      std::lock_guard lock(home.thumb_queue->mutex);
      --home.thumb_queue->workers;
      return next_retry;
    }
  }
}

namespace {

// Counts a camera worker from its start (on the GUI thread) to the end of its body.
class CameraWorkerCount {
 public:
  explicit CameraWorkerCount(std::shared_ptr<HomeState::CameraWorkers> w) : w_(std::move(w)) {
    std::lock_guard lock(w_->mutex);
    ++w_->running;
  }
  CameraWorkerCount(CameraWorkerCount&& o) noexcept = default;
  CameraWorkerCount& operator=(CameraWorkerCount&&) = delete;
  ~CameraWorkerCount() {
    if (!w_) return;
    std::lock_guard lock(w_->mutex);
    if (--w_->running == 0) w_->idle.notify_all();
  }

 private:
  std::shared_ptr<HomeState::CameraWorkers> w_;
};

void stop_camera_on_worker(HomeState& home, CameraRecorder recorder) {
  auto holder = std::make_shared<CameraRecorder>(std::move(recorder));
  auto count = std::make_shared<CameraWorkerCount>(home.camera_workers);
  if (!home.start_worker("home-camera-stop", [holder, count](std::stop_token) mutable {
        stop_camera_recorder(std::move(*holder));
        holder.reset();
        count.reset();
      })) {
    // No thread: dropping it sends "q", waits 200 ms and kills it, which is still bounded.
    holder.reset();
  }
}

void stop_preview(HomeState& home) {
  // A camera that a worker left for the request being dropped goes back like the running preview.
  std::optional<CameraRecorder> left;
  {
    std::lock_guard lock(home.camera_hand_over->mutex);
    ++home.camera_hand_over->generation;
    left.swap(home.camera_hand_over->started);
  }
  if (left) stop_camera_on_worker(home, std::move(*left));
  home.camera_starting = false;
  if (home.camera_preview) {
    stop_camera_on_worker(home, std::move(*home.camera_preview));
    home.camera_preview.reset();
  }
  home.camera_texture.reset();
}

}  // namespace

std::function<void()> camera_released(const HomeState& home) {
  return [w = home.camera_workers] {
    // Bounded: a worker stuck in a device probe must not hold the recording back for good.
    std::unique_lock lock(w->mutex);
    if (!w->idle.wait_for(lock, std::chrono::seconds(15), [&] { return w->running == 0; }))
      kLog.warn("the camera preview is still busy; the recording opens the camera anyway");
  };
}

void quiet_sources(HomeState& home) {
  home.sources_active = false;
  home.mic_monitor.reset();
  home.output_hold.reset();
  home.output_hold_tried = false;
  stop_preview(home);
  home.preview_camera.reset();
}

void select_area(HomeState& home, const DisplayInfo& display, std::array<std::int32_t, 4> rect) {
  home.area = AreaSelection{display, rect};
  home.tab = SourceTab::Area;
}

std::optional<CaptureTarget> selected_capture_target(const HomeState& home) {
  switch (home.tab) {
    case SourceTab::FullScreen:
      if (home.selected_display < home.displays.size()) {
        return capture_target::Display{home.displays[home.selected_display]};
      }
      return std::nullopt;
    case SourceTab::Window:
      if (!home.selected_window) return std::nullopt;
      for (const WindowInfo& w : home.windows) {
        if (w.window_id == *home.selected_window) return capture_target::Window{w};
      }
      return std::nullopt;
    case SourceTab::Area:
      if (!home.area) return std::nullopt;
      return capture_target::Area{home.area->display, home.area->rect[0], home.area->rect[1],
                                  home.area->rect[2], home.area->rect[3]};
  }
  return std::nullopt;
}

std::optional<RecordingRequest> current_recording_request(const HomeState& home, const Config& config) {
  auto target = selected_capture_target(home);
  if (!target) return std::nullopt;
  RecordingRequest r;
  if (config.mic_enabled && config.mic_id && !config.mic_id->empty()) r.microphone = config.mic_id;
  if (config.camera_enabled) r.camera = config.camera;
  r.target = std::move(*target);
  r.frame_rate = static_cast<int>(std::min<std::uint32_t>(config.capture_fps, 1000));
  r.system_audio = config.system_audio;
  if (config.system_audio) r.output_hold = home.output_hold;
  return r;
}

bool drain_home_messages(HomeState& home, Config& config, std::size_t max_uploads) {
  while (auto m = home.rx.try_recv()) {
    if (auto* d = std::get_if<DevicesMessage>(&*m)) {
      home.microphones = std::move(d->microphones);
      home.cameras = std::move(d->cameras);
      home.devices_loaded = true;
      settle_devices(config, home.microphones, home.cameras, d->default_source);
    } else if (auto* t = std::get_if<ThumbnailMessage>(&*m)) {
      if (t->key.starts_with('p')) {
        auto it = home.thumbs_requested.find(t->key);
        if (it == home.thumbs_requested.end() || it->second != t->request) continue;
        home.thumb_retries.erase(t->key);
      }
      // A later picture of a key replaces one still waiting.
      std::erase_if(home.pending_uploads, [&](const ThumbnailMessage& p) { return p.key == t->key; });
      home.pending_uploads.push_back(std::move(*t));
    } else if (auto* f = std::get_if<ThumbnailFailed>(&*m)) {
      auto it = home.thumbs_requested.find(f->key);
      if (it == home.thumbs_requested.end() || it->second != f->request) continue;
      HomeState::ThumbRetry& retry = home.thumb_retries[f->key];
      retry.folder = f->folder;
      retry.request = f->request;
      ++retry.failures;
      if (retry.failures >= thumbnail_max_failures) {
        kLog.info("no thumbnail for {} after {} attempts", f->folder.string(), retry.failures);
        retry.due.reset();
        continue;
      }
      retry.due = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(thumbnail_retry_delay(retry.failures)));
    } else if (auto* l = std::get_if<ListsMessage>(&*m)) {
      if (l->generation != home.lists_requested->load()) continue;  // a newer listing is on its way
      apply_home_lists(home, std::move(l->recents), std::move(l->trash));
      home.lists_applied = l->generation;
      // The default folder is named in the interface language: stored, it stays where the projects are. It
      // is kept apart from a folder the user chose.
      if (l->kept_projects_dir && !config.projects_dir && !config.kept_projects_dir) {
        config.kept_projects_dir = l->kept_projects_dir;
        if (auto saved = save_config(config); !saved) kLog.warn("{}", saved.error().full());
      }
    } else if (auto* c = std::get_if<CameraStarted>(&*m)) {
      std::optional<CameraRecorder> started;
      bool current = false;
      {
        std::lock_guard lock(home.camera_hand_over->mutex);
        current = c->generation == home.camera_hand_over->generation && home.preview_camera == c->camera;
        if (current) started.swap(home.camera_hand_over->started);
      }
      if (current) home.camera_starting = false;
      if (c->error) kLog.info("camera preview: {}", c->error->full());
      if (!started) continue;
      if (home.sources_active) {
        home.camera_preview = std::move(*started);
      } else {
        stop_camera_on_worker(home, std::move(*started));
      }
    }
  }
  std::size_t uploaded = 0;
  while (!home.pending_uploads.empty() && uploaded < max_uploads) {
    ThumbnailMessage t = std::move(home.pending_uploads.front());
    home.pending_uploads.pop_front();
    if (t.picture.width == 0 || t.picture.height == 0 ||
        t.picture.rgba.size() < std::size_t{t.picture.width} * t.picture.height * 4) {
      continue;
    }
    home.thumbnails[t.key] = home.services.upload(to_image(std::move(t.picture)));
    ++uploaded;
  }
  return !home.pending_uploads.empty();
}

bool step_previews(HomeState& home, const Config& config) {
  if (!home.sources_active || !home.devices_loaded) return false;
  bool running = false;
  if (config.mic_enabled) {
    if (!home.mic_monitor && config.mic_id)
      home.mic_monitor = home.services.start_mic_monitor(*config.mic_id);
    else if (home.mic_monitor && !config.mic_id)
      home.mic_monitor.reset();
  } else {
    home.mic_monitor.reset();
  }
  if (home.mic_monitor) running = true;

  if (!config.system_audio) {
    home.output_hold.reset();
    home.output_hold_tried = false;
  } else if (!home.output_hold_tried && home.services.hold_output) {
    home.output_hold_tried = true;
    home.output_hold = home.services.hold_output();
  }

  const std::optional<std::string> wanted = config.camera_enabled ? config.camera : std::nullopt;
  if (wanted != home.preview_camera) {
    stop_preview(home);
    home.preview_camera = wanted;
    if (wanted) {
      std::uint64_t generation = 0;
      {
        std::lock_guard lock(home.camera_hand_over->mutex);
        generation = ++home.camera_hand_over->generation;
      }
      Sender<HomeMessage> out = home.tx;
      auto start = home.services.start_camera;
      auto wake = home.services.wake;
      auto hand = home.camera_hand_over;
      auto count = std::make_shared<CameraWorkerCount>(home.camera_workers);
      home.camera_starting = home.start_worker("home-camera", [out, start, wake, hand, generation, count,
                                                               name = *wanted](std::stop_token) mutable {
        Result<CameraRecorder> result = start(name);
        std::optional<Error> error;
        std::optional<CameraRecorder> refused;
        if (!result) {
          error = std::move(result.error());
        } else {
          std::lock_guard lock(hand->mutex);
          if (hand->generation == generation && !hand->started) {
            hand->started = std::move(*result);
          } else {
            refused = std::move(*result);
          }
        }
        // Asked for by an earlier choice, or the home screen was left meanwhile: the device goes back at
        // once, before a recording tries to open it.
        if (refused) stop_camera_recorder(std::move(*refused));
        out.send(CameraStarted{generation, name, std::move(error)});
        if (wake) wake();
        // Only now: whoever waits for the camera workers finds the camera either stopped or taken over.
        count.reset();
      });
    }
  }
  if (home.camera_preview) {
    running = true;
    if (auto frame = home.camera_preview->latest_frame->take();
        frame && frame->size() >= camera_preview_bytes) {
      Image img;
      img.width = camera_preview_width;
      img.height = camera_preview_height;
      img.rgba = std::move(*frame);
      img.rgba.resize(camera_preview_bytes);
      home_draw::replace_texture_image(home.camera_texture, img, home.services.upload);
    }
  }
  return running;
}

const RecentProject* recent_of(const HomeState& home, const fs::path& folder) {
  for (const RecentProject& r : home.recents) {
    if (same_folder(r.dir, folder)) return &r;
  }
  return nullptr;
}

namespace {
std::pair<std::string, bool> open_elsewhere_notice() {
  return {tr("Ce projet est ouvert dans une autre fenêtre.", "This project is open in another window."),
          true};
}
}  // namespace

std::optional<std::pair<std::string, bool>> trash_project(HomeState& home, const fs::path& folder) {
  if (project_folder_locked(folder)) return open_elsewhere_notice();
  auto moved = move_project_to_trash(folder);
  if (!moved) {
    kLog.warn("cannot move {} to the trash: {}", folder.string(), moved.error().full());
    home.pending_delete = folder;
    return std::nullopt;
  }
  reload_home_lists_now(home);
  if (moved->marker_error) {
    return std::pair{moved->marker_error->message(), true};
  }
  return std::pair{std::string(tr("Projet placé dans la corbeille. Tu peux le restaurer pendant 30 jours.",
                                  "Project moved to Trash. You can restore it for 30 days.")),
                   false};
}

std::optional<std::pair<std::string, bool>> delete_pending_project(HomeState& home) {
  std::optional<std::pair<std::string, bool>> notice;
  if (home.pending_delete) {
    const fs::path folder = *home.pending_delete;
    if (project_folder_locked(folder)) {
      notice = open_elsewhere_notice();
    } else if (deletable_project_folder(folder, projects_dir())) {
      if (!remove_folder_tree(folder)) {
        notice = std::pair{std::string(tr("Le projet n'a pas pu être supprimé entièrement.",
                                          "The project couldn't be deleted completely.")),
                           true};
      }
    } else {
      kLog.warn("not deleting {}: not a project folder of the projects folder", folder.string());
    }
  }
  home.pending_delete.reset();
  reload_home_lists_now(home);
  return notice;
}

void cancel_pending_delete(HomeState& home) {
  home.pending_delete.reset();
  reload_home_lists_now(home);
}

std::optional<std::pair<std::string, bool>> restore_trashed(HomeState& home, const fs::path& folder) {
  auto restored = restore_project_from_trash(folder);
  reload_home_lists_now(home);
  if (home.trash.empty()) home.trash_open = false;
  if (!restored) {
    kLog.warn("cannot restore {}: {}", folder.string(), restored.error().full());
    return std::nullopt;
  }
  return std::pair{std::string(tr("Projet restauré dans les récents.", "Project restored to Recents.")),
                   false};
}

void delete_trashed(HomeState& home, const std::vector<fs::path>& folders) {
  // Through a trash that is a link, a "trashed" folder would lie elsewhere: nothing is deleted then.
  const std::optional<fs::path> trash = trash_folder();
  for (const fs::path& f : folders) {
    if (!trash || !deletable_trash_folder(f, *trash)) {
      kLog.warn("not deleting {}: not inside the trash", f.string());
      continue;
    }
    remove_folder_tree(f);
  }
  reload_home_lists_now(home);
  if (home.trash.empty()) home.trash_open = false;
}

}  // namespace vorlami
