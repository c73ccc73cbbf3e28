#pragma once
// What the main window needs of its home screen, and a plain stand-in for it.
//
// The shell holds one HomeScreen for the life of the window. Each Home frame it calls `draw` over the
// window's content and carries out the requests returned (start a recording, open the area picker, open a
// project, open the settings); while the settings window is open it calls `settings` each frame and acts on
// its outcome. `current_recording_request` serves the record hot key, and `hooks` the screens that quiet
// and bring back the home screen's sources.
//
// The stand-in offers two buttons, "record main display" and "record area"; its recording request is the
// main display (or the area last confirmed in the picker) with the settings' microphone, camera, frame rate
// and computer sound; its settings window closes at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "capture/capture_types.hpp"
#include "capture/recording_session.hpp"
#include "project/model.hpp"
#include "ui/app/screen_flow.hpp"
#include "ui/gui.hpp"
#include "ui/home/settings_ui.hpp"

namespace vorlami {

namespace home_request {
struct StartRecording {
  RecordingRequest request;
};
struct ShowAreaSelect {
  DisplayInfo display;
};
struct OpenProject {
  std::filesystem::path folder;
};
struct OpenSettings {
  std::optional<SettingsTab> tab;  // select this tab first
};
struct ReplayIntro {};  // the welcome pages again from the first page
struct Toast {
  std::string message;
  bool is_error = false;
};
}  // namespace home_request
// In the order of carrying out.
using HomeRequest =
    std::variant<home_request::ShowAreaSelect, home_request::StartRecording, home_request::OpenProject,
                 home_request::OpenSettings, home_request::ReplayIntro, home_request::Toast>;

// One Home frame's requests in the order they are carried out: the area picker, the recording, the project,
// then the rest (settings, welcome pages, toast), each kind keeping its own order.
void order_home_requests(std::vector<HomeRequest>& requests);

// Whether a request is still carried out once the ones before it in the same frame have made `screen` the
// current screen: every one while it is still Home; after the area picker opened, a recording request too
// (an area and a recording asked in one frame are both carried out, the area first); nothing else once the
// home screen is gone.
bool home_request_carried_out(const HomeRequest& request, const AppScreen& screen);

class HomeScreen {
 public:
  virtual ~HomeScreen() = default;
  // The services the screens call; valid while the HomeScreen lives.
  virtual HomeHooks hooks() = 0;
  // What waits (on any thread) until the camera preview, once quieted, has let its device go; none when
  // the screen has no preview.
  virtual std::function<void()> camera_released() { return {}; }
  // What the record hot key records; none when nothing is selected.
  virtual std::optional<RecordingRequest> current_recording_request(const Config& config) = 0;
  // One frame of the home screen over `min`..`max`.
  // `settings_open`: the settings window is drawn over it this frame.
  virtual std::vector<HomeRequest> draw(Gui& gui, Config& config, ImVec2 min, ImVec2 max,
                                        bool settings_open) = 0;
  // The settings window opens on `tab` (none: where it was).
  virtual void settings_opened(std::optional<SettingsTab> tab) = 0;
  // One frame of the settings window; `failed_hotkeys` are the actions whose system-wide registration failed.
  virtual SettingsOutcome settings(Gui& gui, Config& config,
                                   std::span<const std::uint32_t> failed_hotkeys) = 0;
};

// The stand-in home screen. `list_displays` gives the display list (the real one by default).
std::unique_ptr<HomeScreen> make_placeholder_home(
    std::function<std::vector<DisplayInfo>()> list_displays = nullptr);

// The placeholder's request for a display list and a confirmed area: the area when one was confirmed, else
// the main display (the first one flagged main, else the first); none without a display. The devices come
// from the settings: the microphone when enabled (the chosen one, else `default_mic`), the camera when
// enabled and named, the frame rate and the computer sound.
std::optional<RecordingRequest> placeholder_recording_request(
    const Config& config, const std::vector<DisplayInfo>& displays,
    const std::optional<capture_target::Area>& selected_area, const std::optional<std::string>& default_mic);

}  // namespace vorlami
