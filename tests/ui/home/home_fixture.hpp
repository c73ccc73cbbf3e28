#pragma once
// Test helpers of the home screen: real project folders (a "recording.json", a "project.json" and a
// "screen.mp4" of one colour made by ffmpeg), and stand-in services for frames without a window, an X
// server or a sound server.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "project/folders.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "support/test_support.hpp"
#include "ui/home/home_state.hpp"

namespace vorlami::test {

struct Colour3 {
  int r, g, b;
};

// A project folder `name` in `parent`, created at `created`, recorded at w x h; with a 2 s video of one
// colour unless `video` is false.
inline std::filesystem::path make_project(const std::filesystem::path& parent, const std::string& name,
                                          std::uint64_t created, Colour3 colour, std::uint32_t w = 1920,
                                          std::uint32_t h = 1080, bool video = true) {
  const std::filesystem::path dir = parent / name;
  std::filesystem::create_directories(dir);
  Recording rec;
  rec.source_name = name;
  rec.capture_w = w;
  rec.capture_h = h;
  rec.duration = 2;
  rec.created = created;
  std::string text;
  serialize_recording_pretty(text, rec);
  write_text(dir / "recording.json", text);
  LoadedProject loaded;
  loaded.folder = dir;
  loaded.recording = rec;
  loaded.project = project_from_recording(name, rec);
  if (!save_project(loaded)) throw std::runtime_error("cannot save the project");
  if (video) {
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i 'color=c=0x" +
                            fmt::format("{:02x}{:02x}{:02x}", colour.r, colour.g, colour.b) +
                            ":s=" + std::to_string(w) + "x" + std::to_string(h) +
                            ":d=2:r=10' -pix_fmt yuv420p -c:v libx264 -preset ultrafast '" +
                            (dir / "screen.mp4").string() + "'";
    if (run_shell(cmd) != 0) throw std::runtime_error("ffmpeg failed");
  }
  return dir;
}

// Stand-ins: two displays, three windows, two microphones (the default source a monitor), no camera,
// pictures of one grey, textures without a GL name.
inline HomeServices fake_services() {
  HomeServices s;
  s.list_displays = [] {
    return std::vector<DisplayInfo>{{"Main screen", 11, 0, 0, 1920, 1080, true},
                                    {"Screen 2", 12, 1920, 0, 1280, 1024, false}};
  };
  s.list_windows = [] {
    return std::vector<WindowInfo>{
        {"Notes", "Editor", 101, 10}, {"Term", "", 102, 11}, {"Web", "Browser", 103, 12}};
  };
  s.list_devices = [] {
    DevicesMessage m;
    m.microphones = {{"mic-a", "Mic A"}, {"mic-b", "Mic B"}};
    m.default_source = "sink.monitor";
    return m;
  };
  s.display_picture = [](const DisplayInfo&) -> std::optional<Picture> {
    return Picture{8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 128)};
  };
  s.window_picture = [](const WindowInfo&) -> std::optional<Picture> {
    return Picture{8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 90)};
  };
  s.start_camera = [](const std::string&) -> Result<CameraRecorder> { return make_error("no camera here"); };
  s.start_mic_monitor = [](const std::string&) -> std::optional<AudioRecorder> { return std::nullopt; };
  s.list_recents = [] { return list_recent_projects(); };
  s.list_trash = [] { return list_trash(); };
  s.upload = [](const Image& img) { return std::make_shared<GlTexture>(0, img.width, img.height); };
  s.wake = [] {};
  return s;
}

// Points both folder overrides into `root` for one scope.
struct ScopedFolders {
  explicit ScopedFolders(const std::filesystem::path& root) {
    set_folder_overrides(root / "projects", root / "exports");
    std::filesystem::create_directories(root / "projects");
  }
  ~ScopedFolders() { set_folder_overrides(std::nullopt, std::nullopt); }
  ScopedFolders(const ScopedFolders&) = delete;
  ScopedFolders& operator=(const ScopedFolders&) = delete;
};

// Drains the home channel until `done` holds or 20 s pass.
template <class Done>
bool wait_home(HomeState& home, Config& config, Done done) {
  for (int i = 0; i < 2000; ++i) {
    drain_home_messages(home, config, 100);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Drains the home channel until the newest listing of the recents and the trash is shown.
inline bool wait_lists(HomeState& home, Config& config) {
  return wait_home(home, config, [&] { return !home.lists_pending(); });
}

}  // namespace vorlami::test
