#include "ui/app/live_session.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vorlami {

void LiveSession::mark_recording_start() {
  vorlami::mark_recording_start(session_);
}

void LiveSession::toggle_pause() {
  vorlami::toggle_pause(session_);
}

void LiveSession::write_pending_track_starts() {
  vorlami::write_pending_track_starts(session_);
}

std::optional<std::string> LiveSession::poll_capture_error() {
  return vorlami::poll_capture_error(session_);
}

SessionMeta LiveSession::meta() const {
  return session_.meta;
}

std::optional<float> LiveSession::mic_level() const {
  if (!session_.mic || !session_.mic->level) return std::nullopt;
  return session_.mic->level->load();
}

Result<std::filesystem::path> LiveSession::stop_and_assemble() {
  return finish_recording_thread(std::move(session_));
}

std::optional<std::string> LiveSession::notice() const {
  if (!session_.camera_error) return std::nullopt;
  return camera_notice(*session_.camera_error);
}

void LiveSession::discard() {
  discard_recording_session(std::move(session_));
}

SessionStartFuture spawn_live_session(RecordingRequest request, RecordingBackend backend) {
  try {
    return std::async(std::launch::async,
                      [request = std::move(request), backend = std::move(backend)]() -> Result<SessionPtr> {
                        auto session = start_session_thread(request, backend);
                        if (!session) return std::unexpected(session.error());
                        return SessionPtr(std::make_unique<LiveSession>(std::move(*session)));
                      });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

}  // namespace vorlami
