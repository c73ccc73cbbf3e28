// The home screen's sources against real servers: a private PulseAudio whose default source is a remapped
// monitor ("vmic", a microphone that hears the null sink), and a private Xvfb with a test window. The device
// list, the choice of microphone (never a monitor), the level meter moving with a tone, the window's
// thumbnail, and the recording request of the Window tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/capture_services.hpp"
#include "support/test_support.hpp"
#include "ui/home/device_watch.hpp"
#include "ui/home/home_fixture.hpp"
#include "ui/home/home_state.hpp"

namespace vorlami {
namespace {

HomeServices sources_services() {
  HomeServices s = HomeServices::real();
  s.upload = [](const Image& img) { return std::make_shared<GlTexture>(0, img.width, img.height); };
  s.wake = [] {};
  return s;
}

class HomeSources : public ::testing::Test {
 protected:
  test::PrivateX x_{"1280x720x24"};
  test::PrivatePulse pulse_;
  test::TempDir root_;
  test::ScopedFolders folders_{root_.path()};
};

TEST_F(HomeSources, MicrophoneLevelWindowAndRequest) {
  ASSERT_TRUE(x_.ok());
  ASSERT_TRUE(pulse_.ok());
  test::TestWindow window({"--title", "Notes", "--class", "NotesApp", "--colours", "ff0000", "--size",
                           "400x300", "--pos", "40,40"});
  ASSERT_NE(window.id(), 0u);

  HomeState home(sources_services());
  Config config;
  config.mic_id = "unplugged";
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.devices_loaded; }));
  const auto ids = [&] {
    std::vector<std::string> v;
    for (const auto& m : home.microphones) v.push_back(m.id);
    return v;
  }();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "vmic"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "vsink.monitor"), ids.end()) << "monitors are not microphones";
  EXPECT_EQ(config.mic_id, "vmic") << "the default source, a listed microphone";

  // The level meter follows a tone played into the sink, which the remapped source hears.
  config.mic_enabled = true;
  EXPECT_TRUE(step_previews(home, config));
  ASSERT_TRUE(home.mic_monitor);
  test::TonePlayer tone(440, 4, 0.6);
  float peak = 0;
  for (int i = 0; i < 300 && peak < 0.1f; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    peak = std::max(peak, home.mic_monitor->level->load());
  }
  EXPECT_GT(peak, 0.1f);
  // Switching the microphone off stops the monitor.
  config.mic_enabled = false;
  step_previews(home, config);
  EXPECT_FALSE(home.mic_monitor);

  // The Window tab lists the test window and gets its picture.
  home.tab = SourceTab::Window;
  refresh_sources(home);
  const auto it = std::find_if(home.windows.begin(), home.windows.end(),
                               [&](const WindowInfo& w) { return w.window_id == window.id(); });
  ASSERT_NE(it, home.windows.end());
  const std::string key = fmt::format("w{}", window.id());
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.thumbnails.contains(key); }));
  EXPECT_EQ(home.thumbnails[key]->width(), 400u) << "a 400-wide window is not enlarged";

  home.selected_window = window.id();
  config.mic_enabled = true;
  config.system_audio = true;
  const auto request = current_recording_request(home, config);
  ASSERT_TRUE(request);
  EXPECT_EQ(std::get<capture_target::Window>(request->target).window.window_id, window.id());
  EXPECT_EQ(request->microphone, "vmic");
  EXPECT_TRUE(request->system_audio);
}

TEST_F(HomeSources, AMonitorAsDefaultSourceIsNotTaken) {
  ASSERT_TRUE(pulse_.ok());
  ASSERT_EQ(pulse_.pactl("set-default-source vsink.monitor"), 0);
  HomeState home(sources_services());
  Config config;
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.devices_loaded; }));
  ASSERT_TRUE(config.mic_id);
  EXPECT_NE(*config.mic_id, "vsink.monitor");
  EXPECT_EQ(*config.mic_id, home.microphones.front().id);
}

// A microphone plugged in while the home state is live (a null source loaded into the private server) joins
// the list, and the one chosen stays chosen; unplugged, it leaves the list and the choice moves on. A video
// node appearing lists the devices again as well.
TEST_F(HomeSources, DevicesPluggedInWhileRunningJoinTheListsAndTheChoiceStays) {
  ASSERT_TRUE(pulse_.ok());
  test::TempDir dev;
  HomeState home(sources_services());
  std::atomic<int> wakes{0};
  DeviceWatch watch(
      home.tx, home.services.list_devices, [&] { ++wakes; }, dev.path());
  ASSERT_TRUE(watch.watching_sources());
  ASSERT_TRUE(watch.watching_cameras());
  Config config;
  ASSERT_TRUE(test::wait_home(home, config, [&] { return home.devices_loaded; }));
  ASSERT_TRUE(config.mic_id);
  const std::string chosen = *config.mic_id;
  auto listed = [&](const std::string& id) {
    return std::ranges::any_of(home.microphones, [&](const AudioInputDevice& d) { return d.id == id; });
  };
  ASSERT_FALSE(listed("vplug"));

  ASSERT_EQ(pulse_.pactl("load-module module-null-source source_name=vplug"), 0);
  ASSERT_TRUE(test::wait_home(home, config, [&] { return listed("vplug"); }));
  EXPECT_GT(wakes.load(), 0);
  EXPECT_EQ(config.mic_id, chosen) << "the chosen microphone is still there";

  config.mic_id = "vplug";
  ASSERT_EQ(pulse_.pactl("unload-module module-null-source"), 0);
  ASSERT_TRUE(test::wait_home(home, config, [&] { return !listed("vplug"); }));
  ASSERT_TRUE(config.mic_id);
  EXPECT_NE(*config.mic_id, "vplug");
  EXPECT_TRUE(listed(*config.mic_id));

  // A camera node: the devices are listed again (a file is no camera, so the list itself stays empty).
  home.devices_loaded = false;
  test::write_text(dev / "video0", "");
  EXPECT_TRUE(test::wait_home(home, config, [&] { return home.devices_loaded; }));
}

// A window that appears while Home shows a display reaches the display's card: the thumbnails are taken
// again while the stage shows the display, as each frame of the home screen asks.
TEST_F(HomeSources, TheDisplayCardFollowsAWindowThatAppears) {
  ASSERT_TRUE(x_.ok());
  // The pictures the home screen uploads, kept for the check (display thumbnails are 560 wide).
  auto shown = std::make_shared<std::optional<Image>>();
  auto mutex = std::make_shared<std::mutex>();
  HomeServices services = sources_services();
  services.list_devices = [] { return DevicesMessage{}; };
  services.upload = [shown, mutex](const Image& img) {
    if (img.width == 560) {
      std::lock_guard lock(*mutex);
      *shown = img;
    }
    return std::make_shared<GlTexture>(0, img.width, img.height);
  };
  HomeState home(services);
  Config config;
  ASSERT_EQ(home.tab, SourceTab::FullScreen);
  // The middle of the display's picture, as the card shows it.
  auto middle = [&]() -> std::optional<std::array<std::uint8_t, 4>> {
    std::lock_guard lock(*mutex);
    if (!*shown) return std::nullopt;
    return (*shown)->pixel((*shown)->width / 2, (*shown)->height / 2);
  };
  auto frames_until = [&](const std::function<bool()>& done) {
    return test::wait_home(home, config, [&] {
      refresh_display_thumbnails(home);
      return done();
    });
  };
  auto green = [&] {
    const auto m = middle();
    return m && (*m)[1] > 200 && (*m)[0] < 60 && (*m)[2] < 60;
  };
  ASSERT_TRUE(frames_until([&] { return middle().has_value(); }));
  EXPECT_FALSE(green()) << "the screen before the window";

  test::TestWindow window({"--colours", "00ff00", "--size", "480x320", "--pos", "400,200"});
  ASSERT_NE(window.id(), 0u);
  ASSERT_TRUE(frames_until(green)) << "the card still shows the screen without the window";
}

}  // namespace
}  // namespace vorlami
