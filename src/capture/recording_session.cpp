#include "capture/recording_session.hpp"

#include <unistd.h>

#include "capture/assembly.hpp"
#include "capture/journal.hpp"
#include "i18n/language.hpp"
#include "media/ffmpeg.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"capture"};

double seconds_since_start(const RecordingSession& s) {
  return seconds_between_100ns(s.meta.t0_100ns, s.backend.now_100ns());
}

void write_meta(const RecordingSession& s) {
  write_session_meta_json(s.folder / session_meta_file, s.meta);
}

SourceKind kind_of(const CaptureTarget& target) {
  if (std::holds_alternative<capture_target::Display>(target)) return SourceKind::Display;
  if (std::holds_alternative<capture_target::Window>(target)) return SourceKind::Window;
  return SourceKind::Area;
}

std::string source_name_of(const CaptureTarget& target) {
  if (const auto* d = std::get_if<capture_target::Display>(&target)) return d->display.name;
  if (const auto* w = std::get_if<capture_target::Window>(&target)) {
    return w->window.app_name.empty() ? w->window.title : w->window.app_name;
  }
  return tr("Zone", "Area");
}

void remove_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec) kLog.warn("could not remove {}: {}", folder.string(), ec.message());
}

// Writes "camera.json" from the recorder's two times; false when neither is known yet.
bool write_camera_start(const RecordingSession& s, const CameraRecorder& camera, bool& start_known) {
  const auto first = camera.first_frame_100ns ? camera.first_frame_100ns->get() : std::nullopt;
  const auto start = camera.stream_start_unix ? camera.stream_start_unix->get() : std::nullopt;
  start_known = start.has_value();
  if (!first && !start) return false;
  write_track_start_json(s.folder / camera_track_file, TrackStart{first, start});
  return true;
}

bool running(const RecordingSession& s) {
  return s.capture || s.journal || s.mic || s.system || s.camera;
}

// Whether a stopped take shows any screen picture once its pauses are cut. The encoder starts its video on
// the first frame, so a take without one (a window minimised all along) has neither a segment nor a screen
// file; a window minimised during the countdown leaves only pictures that the countdown's pause cuts. Each
// piece shows from its start for its length; a piece that cannot be measured counts as showing.
bool shows_a_frame(const RecordingSession& s) {
  std::vector<SegmentInfo> pieces;
  if (s.shared) {
    std::lock_guard lock(s.shared->mutex);
    pieces = s.shared->segments;
  }
  prune_missing_segments(pieces, s.folder);
  if (pieces.empty()) {
    // Files without a list start with the session, as the assembly joins them.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(s.folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("screen") && name.ends_with(".mp4")) pieces.push_back({name, s.meta.t0_100ns, {}});
    }
  }
  for (const SegmentInfo& piece : pieces) {
    const double start = seconds_between_100ns(s.meta.t0_100ns, piece.start_100ns);
    const auto length = probe_duration(s.folder / piece.file);
    if (!length || shows_outside_pauses(start, start + *length, s.meta.pauses)) return true;
  }
  return false;
}

}  // namespace

RecordingBackend RecordingBackend::real(std::vector<KeyBinding> own_hotkeys) {
  RecordingBackend b;
  b.create_folder = [] { return create_session_folder(); };
  b.start_capture = [](const CaptureTarget& t, const std::filesystem::path& f,
                       std::shared_ptr<SharedCaptureState> s, int rate,
                       const EncoderOptions& o) { return start_screen_capture(t, f, std::move(s), rate, o); };
  b.journal = [hotkeys = std::move(own_hotkeys)](const CaptureTarget& t, const std::filesystem::path& f,
                                                 const std::atomic<bool>& stop, std::int64_t t0) {
    (void)input_event_recorder(t, f, stop, t0, hotkeys);
  };
  b.start_audio = [](const AudioSource& src, const std::filesystem::path& path) {
    return start_audio_recorder(src, path);
  };
  b.start_camera = [](const std::string& name, const std::filesystem::path& path) -> Result<CameraRecorder> {
    auto camera = start_camera_recorder(name, path);
    if (!camera) return camera;
    return confirm_camera_started(std::move(*camera));
  };
  b.stop_camera = [](CameraRecorder&& c) { stop_camera_recorder(std::move(c)); };
  b.now_100ns = [] { return process_clock_100ns(); };
  return b;
}

RecordingSession::RecordingSession(RecordingSession&& o) noexcept
    : meta(std::move(o.meta)),
      capture(std::exchange(o.capture, std::nullopt)),
      folder(std::move(o.folder)),
      camera(std::exchange(o.camera, std::nullopt)),
      shared(std::move(o.shared)),
      journal_stop(std::move(o.journal_stop)),
      journal(std::exchange(o.journal, std::nullopt)),
      mic(std::exchange(o.mic, std::nullopt)),
      system(std::exchange(o.system, std::nullopt)),
      output_hold(std::move(o.output_hold)),
      camera_start_written(o.camera_start_written),
      camera_error(std::move(o.camera_error)),
      lock(std::move(o.lock)),
      backend(std::move(o.backend)) {}

RecordingSession& RecordingSession::operator=(RecordingSession&& o) noexcept {
  if (this != &o) {
    if (running(*this) && backend.now_100ns) stop_recording_session(*this);
    meta = std::move(o.meta);
    capture = std::exchange(o.capture, std::nullopt);
    folder = std::move(o.folder);
    camera = std::exchange(o.camera, std::nullopt);
    shared = std::move(o.shared);
    journal_stop = std::move(o.journal_stop);
    journal = std::exchange(o.journal, std::nullopt);
    mic = std::exchange(o.mic, std::nullopt);
    system = std::exchange(o.system, std::nullopt);
    output_hold = std::move(o.output_hold);
    camera_start_written = o.camera_start_written;
    camera_error = std::move(o.camera_error);
    lock = std::move(o.lock);
    backend = std::move(o.backend);
  }
  return *this;
}

RecordingSession::~RecordingSession() {
  if (running(*this) && backend.now_100ns) stop_recording_session(*this);
}

Result<RecordingSession> start_recording_session(const RecordingRequest& request, RecordingBackend backend) {
  auto created_folder = backend.create_folder();
  if (!created_folder) return std::unexpected(created_folder.error());
  RecordingSession s;
  s.backend = std::move(backend);
  s.folder = created_folder->path;
  s.lock = std::move(created_folder->lock);

  if (request.camera) {
    if (s.backend.before_camera) s.backend.before_camera();
    auto cam = s.backend.start_camera(*request.camera, s.folder / "camera.mp4");
    if (cam) {
      s.camera = std::move(*cam);
    } else {
      kLog.warn("camera did not start: {}", cam.error().full());
      // The innermost message is the reason; the outer ones only say that the camera did not start.
      s.camera_error = cam.error().messages.back();
    }
  }

  s.meta.t0_100ns = s.backend.now_100ns();
  s.meta.t0_unix = unix_seconds_f64();
  s.meta.source_kind = kind_of(request.target);
  s.meta.source_name = source_name_of(request.target);
  s.meta.created = unix_seconds();
  if (const auto* a = std::get_if<capture_target::Area>(&request.target)) {
    s.meta.area =
        std::array<std::int32_t, 6>{a->display.width, a->display.height, a->x, a->y, a->width, a->height};
  }
  write_meta(s);

  s.shared = std::make_shared<SharedCaptureState>();
  EncoderOptions options;
  if (s.lock) options.inherit_fds.push_back(s.lock.fd());
  auto capture = s.backend.start_capture(request.target, s.folder, s.shared, request.frame_rate, options);
  if (!capture) {
    if (s.camera) {
      s.backend.stop_camera(std::move(*s.camera));
      s.camera.reset();
    }
    remove_folder(s.folder);
    return make_error(trf("La capture d'écran n'a pas pu démarrer : {}", "Screen capture couldn't start: {}",
                          capture.error().message()));
  }
  s.capture = std::move(*capture);

  s.journal_stop = std::make_shared<std::atomic<bool>>(false);
  try {
    s.journal.emplace([journal = s.backend.journal, target = request.target, folder = s.folder,
                       stop = s.journal_stop, t0 = s.meta.t0_100ns] { journal(target, folder, *stop, t0); });
  } catch (const std::system_error&) {
    kLog.error("failed to spawn thread");
    std::abort();
  }

  if (request.microphone) {
    s.mic = s.backend.start_audio(audio_source::Microphone{*request.microphone}, s.folder / "mic.wav");
  }
  if (request.system_audio) {
    std::optional<std::int32_t> pid;
    if (const auto* w = std::get_if<capture_target::Window>(&request.target);
        w != nullptr && w->window.pid != 0) {
      pid = w->window.pid;
    }
    s.system = s.backend.start_audio(audio_source::SystemAudio{pid}, s.folder / "system.wav");
    s.output_hold = request.output_hold;
  }
  s.camera_start_written = false;
  return s;
}

void mark_recording_start(RecordingSession& session) {
  session.meta.pauses.push_back(Pause{-1.0, seconds_since_start(session)});
  write_meta(session);
}

void toggle_pause(RecordingSession& session) {
  const double s = seconds_since_start(session);
  if (session.meta.paused_since) {
    session.meta.pauses.push_back(Pause{*session.meta.paused_since, s});
    session.meta.paused_since.reset();
  } else {
    session.meta.paused_since = s;
  }
  write_meta(session);
}

void write_pending_track_starts(RecordingSession& session) {
  auto track = [&](const std::optional<AudioRecorder>& rec, std::string_view file) {
    if (!rec) return;
    const auto path = session.folder / file;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    if (auto first = rec->first_sample_100ns())
      write_track_start_json(path, TrackStart{*first, std::nullopt});
  };
  track(session.mic, mic_track_file);
  track(session.system, system_track_file);
  if (session.camera && !session.camera_start_written) {
    bool start_known = false;
    if (write_camera_start(session, *session.camera, start_known)) session.camera_start_written = start_known;
  }
}

std::optional<std::string> poll_capture_error(RecordingSession& session) {
  if (!session.shared) return std::nullopt;
  std::lock_guard lock(session.shared->mutex);
  if (session.shared->error) return session.shared->error;
  if (!session.capture) return std::nullopt;
  if (session.capture->stream.stopped && session.capture->stream.stopped->load()) {
    return std::string(tr("La source a été fermée.", "The source was closed."));
  }
  return std::nullopt;
}

void stop_recording_session(RecordingSession& session) {
  const std::int64_t now = session.backend.now_100ns();
  if (session.meta.paused_since) {
    session.meta.pauses.push_back(
        Pause{*session.meta.paused_since, seconds_between_100ns(session.meta.t0_100ns, now)});
    session.meta.paused_since.reset();
  }
  session.meta.ended_100ns = now;
  if (session.journal_stop) session.journal_stop->store(true);
  if (session.journal) {
    session.journal->join();
    session.journal.reset();
  }
  // The stream stops first, then the encoder finishes the frames still queued and closes the video.
  session.capture.reset();
  write_pending_track_starts(session);
  session.mic.reset();
  session.system.reset();
  session.output_hold.reset();
  if (session.camera) {
    CameraRecorder camera = std::move(*session.camera);
    session.camera.reset();
    const auto first = camera.first_frame_100ns ? camera.first_frame_100ns->get() : std::nullopt;
    const auto start = camera.stream_start_unix ? camera.stream_start_unix->get() : std::nullopt;
    session.backend.stop_camera(std::move(camera));
    if (first || start) write_track_start_json(session.folder / camera_track_file, TrackStart{first, start});
  }
  write_meta(session);
}

void discard_recording_session(RecordingSession&& session) {
  RecordingSession s = std::move(session);
  stop_recording_session(s);
  remove_folder(s.folder);
}

Result<CameraRecorder> confirm_camera_started(CameraRecorder camera, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (camera.first_frame_100ns && camera.first_frame_100ns->get()) return camera;
    auto status = camera.child.try_wait();
    if (!status || *status) {
      stop_camera_recorder(std::move(camera));
      return make_error(tr("La caméra n'envoie pas d'image.", "The camera isn't sending any video."));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return camera;
}

std::string camera_notice(const std::string& reason) {
  return trf("La caméra n'a pas pu démarrer : {}", "The camera couldn't start: {}", reason);
}

Result<RecordingSession> start_session_thread(const RecordingRequest& request, RecordingBackend backend) {
  return start_recording_session(request, std::move(backend));
}

SessionStart spawn_session_start(RecordingRequest request, RecordingBackend backend) {
  try {
    return std::async(std::launch::async,
                      [request = std::move(request), backend = std::move(backend)]() mutable {
                        return start_session_thread(request, std::move(backend));
                      });
  } catch (const std::system_error&) {
    kLog.error("failed to spawn thread");
    std::abort();
  }
}

void cancel_session_thread(SessionStart start) {
  if (!start.valid()) return;
  try {
    auto result = start.get();
    if (result) discard_recording_session(std::move(*result));
  } catch (...) {
    // A start thread that failed has nothing to discard.
  }
}

Result<std::filesystem::path> finish_recording_thread(RecordingSession session) {
  stop_recording_session(session);
  // The computer-sound take always holds sound (silence is written while nothing plays), which would make
  // the assembly keep a take without a single picture as a black video: a finished take needs a frame
  // outside its pauses.
  if (!shows_a_frame(session)) {
    kLog.warn("{}: the take has no frame outside its pauses; removed", session.folder.string());
    remove_folder(session.folder);
    return make_error(tr("Aucune image n'a été capturée. Vérifie que la fenêtre n'est pas réduite.",
                         "No frames were captured. Make sure the window isn't minimized."));
  }
  return assemble_session(session.folder);
}

}  // namespace vorlami
