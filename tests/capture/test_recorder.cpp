// A recorder for the crash test: records the first display with the default microphone and the computer's
// sound into a session folder of the given projects folder, prints the folder once everything runs, and
// goes on until it is killed.
//
//   vorlami_test_recorder PROJECTS_FOLDER

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "capture/audio_recorder.hpp"
#include "capture/displays.hpp"
#include "capture/recording_session.hpp"
#include "util/clock.hpp"

int main(int argc, char** argv) {
  using namespace vorlami;
  if (argc < 2) return 2;
  const std::filesystem::path projects = argv[1];
  auto displays = list_displays();
  if (displays.empty()) return 3;
  RecordingRequest req;
  req.target = capture_target::Display{displays[0]};
  req.microphone = default_input_device_id();
  req.system_audio = true;
  req.frame_rate = 30;
  auto backend = RecordingBackend::real();
  backend.create_folder = [&] {
    return create_session_folder(projects, unix_seconds(), static_cast<std::int64_t>(::getpid()));
  };
  auto session = start_recording_session(req, backend);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().full().c_str());
    return 4;
  }
  mark_recording_start(*session);
  std::printf("%s\n", session->folder.c_str());
  std::fflush(stdout);
  for (;;) {
    write_pending_track_starts(*session);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
