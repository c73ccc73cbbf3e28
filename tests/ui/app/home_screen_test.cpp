// The stand-in home screen's recording request: which display or area, and the devices from the settings.
#include <gtest/gtest.h>

#include "ui/app/home_screen.hpp"

namespace vorlami {
namespace {

const DisplayInfo side{"Screen 2", 7, 1920, 0, 1280, 1024, false};
const DisplayInfo main_display{"Main screen", 3, 0, 0, 1920, 1080, true};

TEST(PlaceholderHome, RecordsTheMainDisplayOrTheConfirmedAreaWithTheSettingsDevices) {
  Config config{};  // braces: GCC 12 at -O3 otherwise warns that the empty camera may be used uninitialised
  config.mic_enabled = true;
  config.camera_enabled = true;
  config.camera = "Webcam";
  config.capture_fps = 30;
  config.system_audio = false;

  auto request = placeholder_recording_request(config, {side, main_display}, std::nullopt, "default-mic");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target, CaptureTarget(capture_target::Display{main_display}));
  EXPECT_EQ(request->microphone, "default-mic");
  EXPECT_EQ(request->camera, "Webcam");
  EXPECT_EQ(request->frame_rate, 30);
  EXPECT_FALSE(request->system_audio);

  // The chosen microphone wins over the default; switched off, none; a camera without a name, none.
  config.mic_id = "usb-mic";
  config.camera = std::nullopt;
  request = placeholder_recording_request(config, {main_display}, std::nullopt, "default-mic");
  EXPECT_EQ(request->microphone, "usb-mic");
  EXPECT_EQ(request->camera, std::nullopt);
  config.mic_enabled = false;
  request = placeholder_recording_request(config, {main_display}, std::nullopt, "default-mic");
  EXPECT_EQ(request->microphone, std::nullopt);

  // No display flagged main: the first; none at all: nothing to record.
  request = placeholder_recording_request(config, {side}, std::nullopt, std::nullopt);
  EXPECT_EQ(request->target, CaptureTarget(capture_target::Display{side}));
  EXPECT_FALSE(placeholder_recording_request(config, {}, std::nullopt, std::nullopt));

  // A confirmed area is recorded even when the display list is empty.
  const capture_target::Area area{main_display, 10, 20, 300, 200};
  request = placeholder_recording_request(config, {}, area, std::nullopt);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target, CaptureTarget(area));
}

TEST(PlaceholderHome, TheAreaConfirmedInThePickerBecomesTheHotKeysTarget) {
  auto home = make_placeholder_home([] { return std::vector<DisplayInfo>{main_display}; });
  Config config;
  config.mic_enabled = false;
  auto request = home->current_recording_request(config);
  ASSERT_TRUE(request);
  EXPECT_TRUE(std::holds_alternative<capture_target::Display>(request->target));
  home->hooks().select_area(main_display, {5, 6, 700, 400});
  request = home->current_recording_request(config);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target, CaptureTarget(capture_target::Area{main_display, 5, 6, 700, 400}));
}

// An area and a recording asked in the same frame are both carried out, the area first; once the home
// screen is gone nothing else of that frame is.
TEST(HomeRequests, AnAreaAndARecordingOfOneFrameAreBothCarriedOutTheAreaFirst) {
  std::vector<HomeRequest> requests{
      home_request::Toast{"t", false}, home_request::StartRecording{}, home_request::OpenProject{"/p"},
      home_request::ShowAreaSelect{main_display}, home_request::Toast{"u", true}};
  order_home_requests(requests);
  std::vector<std::size_t> kinds;
  for (const auto& r : requests) kinds.push_back(r.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 2, 5, 5}));
  EXPECT_EQ(std::get<home_request::Toast>(requests[3]).message, "t");

  const AppScreen home = screen::Home{};
  const AppScreen picker = screen::AreaSelect{main_display, nullptr, drag_mode::None{}, std::nullopt};
  const AppScreen editor = screen::Editor{};
  for (const auto& r : requests) EXPECT_TRUE(home_request_carried_out(r, home)) << r.index();
  EXPECT_TRUE(home_request_carried_out(home_request::StartRecording{}, picker));
  EXPECT_FALSE(home_request_carried_out(home_request::OpenProject{"/p"}, picker));
  EXPECT_FALSE(home_request_carried_out(home_request::Toast{"t", false}, picker));
  EXPECT_FALSE(home_request_carried_out(home_request::StartRecording{}, editor));
}

}  // namespace
}  // namespace vorlami
