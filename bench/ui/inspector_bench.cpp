// GUI-thread cost of one inspector frame (headless ImGui, no GPU) on the ten-minute project of the editor's
// bench with ten added tracks: the Scene tab, the Audio tab (10 tracks) and the Effects tab (300 subtitles,
// a selected subtitle). Each figure is printed beside a deep copy of the project measured in the same run,
// as a ratio.

#include <cstdio>

#include "bench_support.hpp"
#include "busy_project.hpp"
#include "project/project_folder.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/inspector/inspector_ui.hpp"
#include "ui/harness.hpp"

using namespace vorlami;
using bench::micros_per_run;

int main() {
  set_ui_language(2);
  Recording rec;
  rec.capture_w = 1920;
  rec.capture_h = 1080;
  rec.duration = 600;
  rec.mic = AudioTrack{"mic.wav"};
  rec.system = AudioTrack{"system.wav"};
  LoadedProject loaded;
  loaded.folder = std::filesystem::temp_directory_path() / "vorlami-inspector-bench";
  std::filesystem::create_directories(loaded.folder);
  loaded.recording = rec;
  Project& p = loaded.project;
  p = project_from_recording("bench", rec);
  std::uint64_t id = 1;
  bench::add_busy_edit(p, id);
  for (int i = 0; i < 10; ++i) {
    AudioClip c;
    c.id = ++id;
    c.name = "piste " + std::to_string(i);
    c.file = "audio.wav";
    c.duration = 300;
    c.offset = i * 50.0;
    c.sync = i % 2 == 1;
    p.extra_audio.push_back(c);
  }
  p.next_id = id;
  const std::uint64_t caption_id = p.captions[150].id;

  EditorServices services = default_editor_services();
  services.media_workers = false;
  services.sound_output = false;
  services.save = [](const LoadedProject&) -> Result<void> { return {}; };
  services.mix_worker = [](Receiver<Project>, Sender<AudioMixResult>) {};
  auto state = open_editor(std::move(loaded), FileLock{}, std::move(services));
  Config config;
  state->config = &config;
  InspectorHooks hooks;
  hooks.model_complete = [](bool) { return true; };
  hooks.save_settings = [](const Config&) -> Result<void> { return {}; };
  set_inspector_hooks(*state, std::move(hooks));

  test::Harness harness;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
  auto frame = [&] {
    harness.frame([&](Gui& gui) {
      EditorFrame f;
      inspector_ui(gui, *state, f, ImVec2(976, 48), ImVec2(1280, 800));
    });
  };
  auto tab_cost = [&](InspectorTab tab) {
    state->inspector_tab = tab;
    for (int i = 0; i < 10; ++i) frame();
    return micros_per_run(200, frame);
  };
  const double empty = micros_per_run(200, [&] { harness.frame([](Gui&) {}); });
  const double scene = tab_cost(InspectorTab::Scene);
  const double audio = tab_cost(InspectorTab::Audio);
  state->selection = Selection::caption(caption_id);
  const double effects = tab_cost(InspectorTab::Effects);

  std::size_t sink = 0;
  const Project& live = state->project.project;
  const double copy = micros_per_run(200, [&] {
    Project c = live;
    sink += c.captions.size();
  });
  std::printf("reference: deep copy of the project %.1f us; empty ImGui frame %.1f us\n", copy, empty);
  std::printf("inspector frame, Scene tab:                 %8.1f us (%.2f x the copy)\n", scene,
              scene / copy);
  std::printf("inspector frame, Audio tab (10 tracks):     %8.1f us (%.2f x the copy)\n", audio,
              audio / copy);
  std::printf("inspector frame, Effects tab (300 captions): %7.1f us (%.2f x the copy)\n", effects,
              effects / copy);
  std::printf("(sink %zu)\n", sink);
  std::filesystem::remove_all(state->project.folder);
  return 0;
}
