#include "ui/app/real_home.hpp"

#include <utility>

#include "ui/home/device_watch.hpp"
#include "ui/home/home.hpp"
#include "ui/home/home_state.hpp"
#include "ui/home/settings_ui.hpp"

namespace vorlami {

namespace {

class RealHome final : public HomeScreen {
 public:
  HomeHooks hooks() override {
    return HomeHooks{
        [this] { quiet_sources(home_); },
        [this] { refresh_sources(home_); },
        [this] { reload_home_lists(home_); },
        [this](const DisplayInfo& display, std::array<std::int32_t, 4> rect) {
          select_area(home_, display, rect);
        },
    };
  }

  std::function<void()> camera_released() override { return vorlami::camera_released(home_); }

  std::optional<RecordingRequest> current_recording_request(const Config& config) override {
    return vorlami::current_recording_request(home_, config);
  }

  std::vector<HomeRequest> draw(Gui& gui, Config& config, ImVec2 min, ImVec2 max,
                                bool settings_open) override {
    HomeRequests r = home_ui(gui, home_, config, min, max, settings_open);
    // In the order the home screen's requests are carried out.
    std::vector<HomeRequest> out;
    if (r.area) out.emplace_back(home_request::ShowAreaSelect{std::move(*r.area)});
    if (r.recording) out.emplace_back(home_request::StartRecording{std::move(*r.recording)});
    if (r.open) out.emplace_back(home_request::OpenProject{std::move(*r.open)});
    if (r.open_settings) out.emplace_back(home_request::OpenSettings{r.settings_tab});
    if (r.replay_intro) out.emplace_back(home_request::ReplayIntro{});
    if (r.toast) out.emplace_back(home_request::Toast{std::move(r.toast->first), r.toast->second});
    return out;
  }

  void settings_opened(std::optional<SettingsTab> tab) override {
    settings_.notice.reset();
    if (tab) settings_.tab = *tab;
  }

  SettingsOutcome settings(Gui& gui, Config& config, std::span<const std::uint32_t> failed_hotkeys) override {
    SettingsOutcome outcome = settings_modal(gui, settings_, config, failed_hotkeys);
    if (outcome.closed || outcome.replay_intro) settings_.notice.reset();
    return outcome;
  }

 private:
  HomeState home_;
  SettingsUiState settings_;
  // Devices plugged in or out while the program runs; goes before the home state it sends to.
  DeviceWatch devices_{home_.tx, home_.services.list_devices, home_.services.wake};
};

}  // namespace

std::unique_ptr<HomeScreen> make_home_screen() {
  return std::make_unique<RealHome>();
}

}  // namespace vorlami
