#include "ui/app/home_screen.hpp"

#include <algorithm>

#include "capture/audio_recorder.hpp"
#include "capture/displays.hpp"
#include "i18n/language.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

std::optional<RecordingRequest> placeholder_recording_request(
    const Config& config, const std::vector<DisplayInfo>& displays,
    const std::optional<capture_target::Area>& selected_area, const std::optional<std::string>& default_mic) {
  RecordingRequest request;
  if (selected_area) {
    request.target = *selected_area;
  } else {
    if (displays.empty()) return std::nullopt;
    const DisplayInfo* main = &displays.front();
    for (const auto& d : displays) {
      if (d.main) {
        main = &d;
        break;
      }
    }
    request.target = capture_target::Display{*main};
  }
  if (config.mic_enabled) request.microphone = config.mic_id ? config.mic_id : default_mic;
  if (config.camera_enabled && config.camera) request.camera = config.camera;
  request.frame_rate = static_cast<int>(config.capture_fps);
  request.system_audio = config.system_audio;
  return request;
}

void order_home_requests(std::vector<HomeRequest>& requests) {
  // The variant's order is the order of carrying out.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const HomeRequest& a, const HomeRequest& b) { return a.index() < b.index(); });
}

bool home_request_carried_out(const HomeRequest& request, const AppScreen& screen) {
  if (std::holds_alternative<screen::Home>(screen)) return true;
  return std::holds_alternative<screen::AreaSelect>(screen) &&
         std::holds_alternative<home_request::StartRecording>(request);
}

namespace {

class PlaceholderHome : public HomeScreen {
 public:
  explicit PlaceholderHome(std::function<std::vector<DisplayInfo>()> list) : list_displays_(std::move(list)) {
    if (!list_displays_) list_displays_ = [] { return list_displays(); };
  }

  HomeHooks hooks() override {
    HomeHooks h;
    // Nothing is previewed or listed here: the sources have nothing to stop or reload.
    h.quiet_sources = [] {};
    h.refresh_sources = [] {};
    h.reload_home_lists = [] {};
    h.select_area = [this](const DisplayInfo& display, std::array<std::int32_t, 4> area) {
      area_ = capture_target::Area{display, area[0], area[1], area[2], area[3]};
    };
    return h;
  }

  std::optional<RecordingRequest> current_recording_request(const Config& config) override {
    std::optional<std::string> default_mic;
    if (config.mic_enabled && !config.mic_id) default_mic = default_input_device_id();
    return placeholder_recording_request(config, list_displays_(), area_, default_mic);
  }

  std::vector<HomeRequest> draw(Gui& gui, Config& config, ImVec2 min, ImVec2 max, bool) override {
    std::vector<HomeRequest> requests;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const FontId title = font_id(2, 20);
    const std::string heading = tr("Que veux-tu enregistrer ?", "What do you want to record?");
    const Galley size = measure_text(heading, title);
    const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    draw_text(painter, title, ImVec2(centre.x - size.size.x / 2, centre.y - 60), colour(palette::text),
              heading);

    const std::string main_label = tr("Enregistrer l'écran principal", "Record main display");
    const std::string area_label = tr("Enregistrer une zone", "Record area");
    const float w1 = button_width(ButtonKind::Primary, 2, std::nullopt, main_label);
    const float w2 = button_width(ButtonKind::Secondary, 2, std::nullopt, area_label);
    ImGui::SetCursorScreenPos(ImVec2(centre.x - (w1 + w2 + 12) / 2, centre.y - 10));
    if (button(gui, ButtonKind::Primary, 2, std::nullopt, main_label).clicked) {
      if (auto request = current_recording_request_for_display(config)) {
        requests.emplace_back(home_request::StartRecording{std::move(*request)});
      }
    }
    ImGui::SameLine(0, 12);
    if (button(gui, ButtonKind::Secondary, 2, std::nullopt, area_label).clicked) {
      const auto displays = list_displays_();
      for (const auto& d : displays) {
        if (d.main) {
          requests.emplace_back(home_request::ShowAreaSelect{d});
          break;
        }
      }
    }
    return requests;
  }

  void settings_opened(std::optional<SettingsTab>) override {}

  SettingsOutcome settings(Gui&, Config&, std::span<const std::uint32_t>) override {
    SettingsOutcome outcome;
    outcome.closed = true;
    return outcome;
  }

 private:
  // The button records the main display, whatever area was confirmed before.
  std::optional<RecordingRequest> current_recording_request_for_display(const Config& config) {
    std::optional<std::string> default_mic;
    if (config.mic_enabled && !config.mic_id) default_mic = default_input_device_id();
    return placeholder_recording_request(config, list_displays_(), std::nullopt, default_mic);
  }

  std::function<std::vector<DisplayInfo>()> list_displays_;
  std::optional<capture_target::Area> area_;
};

}  // namespace

std::unique_ptr<HomeScreen> make_placeholder_home(std::function<std::vector<DisplayInfo>()> list_displays) {
  return std::make_unique<PlaceholderHome>(std::move(list_displays));
}

}  // namespace vorlami
