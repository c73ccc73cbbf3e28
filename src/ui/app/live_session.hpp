#pragma once
// The recording screens' session over the capture's RecordingSession, and the thread that starts one.

#include "capture/recording_session.hpp"
#include "ui/app/screen_flow.hpp"

namespace vorlami {

class LiveSession : public ShellSession {
 public:
  explicit LiveSession(RecordingSession session) : session_(std::move(session)) {}
  void mark_recording_start() override;
  void toggle_pause() override;
  void write_pending_track_starts() override;
  std::optional<std::string> poll_capture_error() override;
  SessionMeta meta() const override;
  std::optional<float> mic_level() const override;
  Result<std::filesystem::path> stop_and_assemble() override;
  void discard() override;
  std::optional<std::string> notice() const override;

 private:
  RecordingSession session_;
};

// Starts the recording of `request` on a thread of its own; the countdown screen holds its result. An
// exception escaping the start is the start that "panicked". The thread cannot be started: the program
// stops with "failed to spawn thread" (the recording would be left without an owner).
SessionStartFuture spawn_live_session(RecordingRequest request,
                                      RecordingBackend backend = RecordingBackend::real());

}  // namespace vorlami
