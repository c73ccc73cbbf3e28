#pragma once
// One running recording: its session folder (locked for the whole recording), the screen capture with its
// encoder, the camera, the microphone and computer-sound recorders and the input-event journal, all started
// together and stopped together. Pausing stops nothing: only the pause intervals of "session.json" change,
// and the countdown is recorded and then cut as a pause that starts at -1.0.
//
// A session is owned by one thread at a time (created on the start thread, held by the GUI thread while it
// records, consumed by the stop-and-assemble or cancel thread); none of its operations may run on two
// threads at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "capture/audio_recorder.hpp"
#include "capture/capture_types.hpp"
#include "capture/screen_capture.hpp"
#include "capture/screen_encoder.hpp"
#include "capture/session_folder.hpp"
#include "media/camera.hpp"
#include "platform/hotkeys.hpp"
#include "util/error.hpp"

namespace vorlami {

struct RecordingRequest {
  std::optional<std::string> microphone;  // the device id; none: no microphone
  std::optional<std::string> camera;      // the camera's name; none: no camera
  CaptureTarget target;
  int frame_rate = 30;  // limited to 24..60 by the capture
  bool system_audio = false;
  // The default output held at a short latency since before the take (the home screen's), kept while the
  // take runs, so that the computer's sound that already plays is heard from the take's start.
  std::shared_ptr<OutputHold> output_hold;
};

// What a session starts its parts with. The defaults are the real ones; tests replace them.
struct RecordingBackend {
  std::function<Result<SessionFolder>()> create_folder;
  std::function<Result<CaptureSession>(const CaptureTarget&, const std::filesystem::path&,
                                       std::shared_ptr<SharedCaptureState>, int, const EncoderOptions&)>
      start_capture;
  std::function<void(const CaptureTarget&, const std::filesystem::path&, const std::atomic<bool>&,
                     std::int64_t)>
      journal;
  std::function<AudioRecorder(const AudioSource&, const std::filesystem::path&)> start_audio;
  std::function<Result<CameraRecorder>(const std::string&, const std::filesystem::path&)> start_camera;
  std::function<void(CameraRecorder&&)> stop_camera;
  std::function<std::int64_t()> now_100ns;
  // Waits until whoever else read the camera (the home screen's preview) has let it go: many webcams refuse
  // a second reader. None: nothing to wait for.
  std::function<void()> before_camera;

  // `own_hotkeys`: our system-wide hot keys, whose presses the journal leaves out.
  static RecordingBackend real(std::vector<KeyBinding> own_hotkeys = {});
};

struct RecordingSession {
  SessionMeta meta;
  std::optional<CaptureSession> capture;
  std::filesystem::path folder;
  std::optional<CameraRecorder> camera;
  std::shared_ptr<SharedCaptureState> shared;
  std::shared_ptr<std::atomic<bool>> journal_stop;
  std::optional<std::jthread> journal;
  std::optional<AudioRecorder> mic;
  std::optional<AudioRecorder> system;
  std::shared_ptr<OutputHold> output_hold;  // let go once the computer's sound is recorded no more
  bool camera_start_written = false;
  // Why the requested camera is not recorded (the recording went on without it); the editor tells the user.
  std::optional<std::string> camera_error;
  // Held until the session is dropped; the screen encoder child holds it too while it runs.
  FileLock lock;
  RecordingBackend backend;

  RecordingSession() = default;
  // A moved-from session holds no running part (a plain move would leave its optionals engaged).
  RecordingSession(RecordingSession&& o) noexcept;
  RecordingSession& operator=(RecordingSession&& o) noexcept;
  // A session dropped without `stop_recording_session` stops its parts anyway (in the member order).
  ~RecordingSession();
};

// A camera that cannot start leaves `camera_error` set and the recording goes on without it.
// Errors: the folder's (the system's text); "La capture d'écran n'a pas pu démarrer : {}" / "Screen capture
// couldn't start: {}" (then no folder and no camera are left behind).
Result<RecordingSession> start_recording_session(const RecordingRequest& request,
                                                 RecordingBackend backend = RecordingBackend::real());

void mark_recording_start(RecordingSession& session);
void toggle_pause(RecordingSession& session);
void write_pending_track_starts(RecordingSession& session);
// The encoder's error, else "La source a été fermée." / "The source was closed." once the source went away
// by itself, else none.
std::optional<std::string> poll_capture_error(RecordingSession& session);
// Stops everything in order and writes the final records; the session keeps its folder and `meta`.
void stop_recording_session(RecordingSession& session);
// Stops and removes the folder.
void discard_recording_session(RecordingSession&& session);

// Waits up to `limit` for the camera's first frame. A camera process that ends before sending one did not
// start: it is stopped and the error says "The camera isn't sending any video.". A camera still silent at
// the limit is kept (a slow device).
Result<CameraRecorder> confirm_camera_started(CameraRecorder camera,
                                              std::chrono::milliseconds limit = std::chrono::seconds(5));

// "La caméra n'a pas pu démarrer : {}" / "The camera couldn't start: {}" with the reason of `error`.
std::string camera_notice(const std::string& reason);

// Thread bodies: the start thread's result arrives through its future, whose owner waits for it.
using SessionStart = std::future<Result<RecordingSession>>;
SessionStart spawn_session_start(RecordingRequest request,
                                 RecordingBackend backend = RecordingBackend::real());
Result<RecordingSession> start_session_thread(const RecordingRequest& request, RecordingBackend backend);
void cancel_session_thread(SessionStart start);
// Stops and assembles. A take none of whose screen frames lies outside its pauses (the countdown's
// included; a window minimised all along or during the countdown) is removed instead, with "Aucune image
// n'a été capturée. Vérifie que la fenêtre n'est pas réduite." / "No frames were captured. Make sure the
// window isn't minimized.", whatever sound it holds.
Result<std::filesystem::path> finish_recording_thread(RecordingSession session);

}  // namespace vorlami
