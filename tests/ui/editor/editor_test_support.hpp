#pragma once
// A small editor on a project built in memory (its folder on disk), without media workers or sound output.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "project/project_folder.hpp"
#include "support/test_support.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"

namespace vorlami::test {

inline Recording plain_recording(double duration = 10) {
  Recording r;
  r.capture_w = 1920;
  r.capture_h = 1080;
  r.duration = duration;
  return r;
}

struct EditorFixture {
  TempDir dir;
  std::unique_ptr<EditorState> state;
  std::vector<Project> saves;  // every project handed to the save
  bool save_fails = false;
  Receiver<Project> mix_requests;
  Sender<AudioMixResult> mix_answers;
  EditorInstant t0 = EditorClock::now();

  // `media_workers` also starts the track levels and the preview proxy, and leaves the thumbnails, wallpapers
  // and fonts to the first frames (deferred_opening). `prepare` puts files into the folder before it opens.
  explicit EditorFixture(Recording recording = plain_recording(), bool keep_mix = true,
                         bool media_workers = false,
                         const std::function<void(const std::filesystem::path&)>& prepare = nullptr) {
    if (prepare) prepare(dir.path());
    LoadedProject loaded;
    loaded.folder = dir.path();
    loaded.recording = recording;
    loaded.project = project_from_recording("Demo", recording);
    EditorServices services = default_editor_services();
    services.media_workers = media_workers;
    services.sound_output = false;
    services.bound_project = nullptr;  // built in memory: the folder holds no media to bound it by
    services.save = [this](const LoadedProject& p) -> Result<void> {
      if (save_fails) return make_error("Disque plein");
      saves.push_back(p.project);
      return {};
    };
    if (keep_mix) {
      services.mix_worker = [this](Receiver<Project> rx, Sender<AudioMixResult> tx) {
        mix_requests = std::move(rx);
        mix_answers = std::move(tx);
      };
    }
    state = open_editor(std::move(loaded), FileLock{}, std::move(services));
  }

  Project& project() { return state->project.project; }
  EditorFrame frame(double seconds) const {
    EditorFrame f;
    f.now = t0 + std::chrono::duration_cast<EditorClock::duration>(std::chrono::duration<double>(seconds));
    return f;
  }
  EditorInstant at(double seconds) const { return frame(seconds).now; }
};

// Runs the source-picture step, frame after frame, until the pictures asked for have come back from their
// worker and been uploaded (at most 20 s).
inline void settle_source_textures(EditorState& state, SourceUploader& uploader) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    update_source_textures(state, uploader);
    if ((!state.background_pending && !state.overlay_pending) || std::chrono::steady_clock::now() > deadline)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace vorlami::test
