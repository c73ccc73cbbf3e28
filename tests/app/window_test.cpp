// The program as the user meets it, started as a child on a private Xvfb with a private PulseAudio: the
// self-test, the demo, the icons, a crash and its recovery, the main window's screenshot mode with and
// without ffmpeg, the record hot key turning the window into the pill, and SIGTERM during a recording.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "capture/capture_services.hpp"
#include "project/project_folder.hpp"
#include "render/images.hpp"
#include "support/test_support.hpp"
#include "ui/x_session.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window's geometry as xwininfo reports it.
struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<XGeometry> window_geometry(const std::string& display) {
  auto out = run_capture(std::move(Command("xwininfo").add({"-display", display, "-name", "Vorlami"})),
                         std::chrono::seconds(10));
  if (!out || !out->status.success()) return std::nullopt;
  XGeometry g;
  std::smatch m;
  auto number = [&](const char* label) -> std::optional<int> {
    const std::regex re(std::string(label) + R"(:\s+(-?\d+))");
    if (!std::regex_search(out->out, m, re)) return std::nullopt;
    return std::stoi(m[1]);
  };
  auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
  auto w = number("Width"), h = number("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return XGeometry{*x, *y, *w, *h};
}

// The X id of the window named Vorlami.
std::optional<std::uint32_t> window_id(const std::string& display) {
  auto out = run_capture(std::move(Command("xwininfo").add({"-display", display, "-name", "Vorlami"})),
                         std::chrono::seconds(10));
  std::smatch m;
  if (!out || !std::regex_search(out->out, m, std::regex(R"(Window id: (0x[0-9a-f]+))"))) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
}

// What a window manager sends when the user clicks the close button: WM_DELETE_WINDOW.
void send_close_button(const std::string& display, std::uint32_t window) {
  xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
  auto atom = [&](const char* name) {
    auto* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(conn);
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_disconnect(conn);
}

class ProgramOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.ok());
    fs::create_directories(projects);
  }

  // The program's command with a private home, projects folder and the private servers.
  Command command(std::initializer_list<std::string_view> args, std::vector<std::string> extra_env = {},
                  bool with_display = true) {
    Command c("/usr/bin/env");
    if (!with_display) c.add({"-u", "DISPLAY"});
    c.add({"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
           "XDG_DATA_HOME=" + (home / "data").string(), "VORLAMI_PROJECTS_DIR=" + projects.string(),
           "VORLAMI_LANG=en", "VORLAMI_API=http://127.0.0.1:9"});
    if (with_display) c.arg("DISPLAY=" + display);
    for (auto& e : extra_env) c.arg(e);
    c.arg(VORLAMI_EXE);
    c.add(args);
    return c;
  }
  Result<CapturedOutput> run(std::initializer_list<std::string_view> args, std::vector<std::string> env = {},
                             bool with_display = true, std::chrono::seconds limit = 300s) {
    return run_capture(command(args, std::move(env), with_display), limit);
  }
  void write_config(std::string_view json) {
    fs::create_directories(home / "config" / "Vorlami");
    test::write_text(home / "config" / "Vorlami" / "config.json", json);
  }
  // Waits for the home window at its layout's width.
  bool wait_for_home() {
    for (int i = 0; i < 300; ++i) {
      auto g = window_geometry(display);
      if (g && g->width == 1180) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::vector<fs::path> project_folders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(projects)) {
      if (fs::exists(e.path() / "project.json")) out.push_back(e.path());
    }
    return out;
  }

  // The process's own Xvfb (1280 x 800), shared with the fake keyboard.
  std::string display = test::private_display();
  test::PrivatePulse pulse;
  test::TempDir home;
  fs::path projects = home / "projects";
};

TEST_F(ProgramOnX, SelftestRecordsExportsAndReadsAFrameBack) {
  auto out = run({"--selftest"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  for (const char* line : {"\nproject: ", "\nexport: Ok(", "\nprobe: Some((", "\nframe: "}) {
    EXPECT_NE(out->err.find(line), std::string::npos) << line << "\n" << out->err;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out->err, m, std::regex(R"(\nrec: \d+x\d+ dur (\d+\.\d+))"))) << out->err;
  EXPECT_NEAR(std::stod(m[1]), 4.0, 0.6);
  // The same lines in the log, without the opening line.
  const std::string log = test::read_text(home / "config" / "Vorlami" / "selftest.log");
  EXPECT_EQ(log.rfind("ffmpeg: ", 0), 0u) << log;
  EXPECT_NE(log.find("\nframe: "), std::string::npos);
}

TEST_F(ProgramOnX, SelftestWithoutADisplayEndsWithNoDisplay) {
  auto out = run({"--selftest"}, {}, false, 60s);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  EXPECT_NE(out->err.find("\nno display\n"), std::string::npos) << out->err;
  EXPECT_EQ(out->err.find("project:"), std::string::npos);
}

TEST_F(ProgramOnX, DemoGivesAFolderThatOpens) {
  auto out = run({"--demo"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  std::string path = out->err;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  auto loaded = load_project_dir(path);
  ASSERT_TRUE(loaded) << out->err << (loaded ? "" : loaded.error().full());
  EXPECT_EQ(loaded->recording.source_name, "Vorlami demo");
  EXPECT_EQ(fs::path(path).parent_path(), projects);
}

TEST_F(ProgramOnX, ExportIconsWritesSevenPictures) {
  const fs::path folder = home / "icons" / "deep";
  auto out = run({"--export-icons", folder.string()}, {}, false, 60s);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->err, "");
  for (std::uint32_t size : {16u, 32u, 64u, 128u, 256u, 512u, 1024u}) {
    auto picture = load_image_rgba(folder / ("icon_" + std::to_string(size) + ".png"), 4096);
    ASSERT_TRUE(picture) << size;
    EXPECT_EQ(picture->width, size);
    EXPECT_EQ(picture->height, size);
  }
}

TEST_F(ProgramOnX, CrashtestEndsWithThreeAndRecoverAssemblesIt) {
  auto crash = run({"--crashtest"});
  ASSERT_TRUE(crash);
  EXPECT_EQ(crash->status.code, 3) << crash->err;
  EXPECT_NE(crash->err.find("crash: " + projects.string()), std::string::npos) << crash->err;
  auto recover = run({"--recover"});
  ASSERT_TRUE(recover);
  EXPECT_TRUE(recover->status.success());
  EXPECT_EQ(recover->err.rfind("recovered: " + projects.string(), 0), 0u) << recover->err;
  ASSERT_EQ(project_folders().size(), 1u);
  EXPECT_TRUE(load_project_dir(project_folders().front()));
}

// A session left behind by a crash is assembled by the window's start-up recovery, off the frames.
TEST_F(ProgramOnX, TheWindowRecoversAnInterruptedRecordingAtStart) {
  write_config(R"({"onboarded": true})");
  auto crash = run({"--crashtest"});
  ASSERT_TRUE(crash);
  ASSERT_EQ(crash->status.code, 3) << crash->err;
  ASSERT_TRUE(project_folders().empty());
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  for (int i = 0; i < 600 && project_folders().empty(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(project_folders().size(), 1u);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_TRUE(load_project_dir(project_folders().front()));
}

// Screenshot mode on the home screen: with ffmpeg, no toast; with a PATH that has no ffmpeg, the amber
// error toast near the bottom.
TEST_F(ProgramOnX, HomeScreenshotShowsTheToastOnlyWithoutFfmpeg) {
  write_config(R"({"onboarded": true})");
  const fs::path empty_bin = home / "bin";
  fs::create_directories(empty_bin);
  for (bool without_ffmpeg : {false, true}) {
    const fs::path shot = home / (without_ffmpeg ? "no-ffmpeg.png" : "home.png");
    std::vector<std::string> env{"VORLAMI_SHOT=" + shot.string(), "VORLAMI_SHOT_FRAMES=+12"};
    if (without_ffmpeg) env.push_back("PATH=" + empty_bin.string());
    auto out = run({}, env, true, 120s);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->status.success()) << out->err;
    auto image = load_image_rgba(shot, 4096);
    ASSERT_TRUE(image) << out->err;
    const std::uint32_t w = image->width, h = image->height;
    auto pixel = [&](std::uint32_t px, std::uint32_t py) {
      const std::size_t i = (std::size_t{py} * w + px) * 4;
      return std::array<int, 3>{image->rgba[i], image->rgba[i + 1], image->rgba[i + 2]};
    };
    // Below the text, inside the box (its bottom edge is 40 points above the window's).
    const auto under_text = pixel(w / 2, h - 44);
    // An amber icon pixel in the band of the box.
    bool amber = false;
    for (std::uint32_t py = h - 80; py < h - 40 && !amber; ++py) {
      for (std::uint32_t px = 0; px < w && !amber; ++px) {
        const auto p = pixel(px, py);
        amber = std::abs(p[0] - 245) < 12 && std::abs(p[1] - 184) < 12 && std::abs(p[2] - 61) < 12;
      }
    }
    if (without_ffmpeg) {
      EXPECT_EQ(under_text, (std::array<int, 3>{34, 36, 40}));
      EXPECT_TRUE(amber);
    } else {
      EXPECT_EQ(under_text, (std::array<int, 3>{17, 18, 20}));
      EXPECT_FALSE(amber);
    }
  }
}

// VORLAMI_OPEN opens the project in the editor (its layout: 0.88 of the work area); a folder that does not
// open leaves the home screen without a message.
TEST_F(ProgramOnX, ProjectNamedAtStartOpensTheEditorAndAnUnreadableOneStaysHome) {
  write_config(R"({"onboarded": true})");
  auto demo = run({"--demo"});
  ASSERT_TRUE(demo && demo->status.success());
  std::string folder = demo->err;
  while (!folder.empty() && folder.back() == '\n') folder.pop_back();
  ASSERT_TRUE(fs::exists(fs::path(folder) / "project.json")) << demo->err;

  for (const fs::path& open : {fs::path(folder), home / "no-such-project"}) {
    const fs::path shot = home / "open.png";
    fs::remove(shot);
    auto out =
        run({}, {"VORLAMI_SHOT=" + shot.string(), "VORLAMI_SHOT_FRAMES=12", "VORLAMI_OPEN=" + open.string()},
            true, 120s);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->status.success()) << out->err;
    auto image = load_image_rgba(shot, 4096);
    ASSERT_TRUE(image) << out->err;
    if (open == fs::path(folder)) {
      // 0.88 of the 1280 x 800 screen.
      EXPECT_EQ(image->width, 1126u);
      EXPECT_EQ(image->height, 704u);
    } else {
      EXPECT_EQ(image->width, 1180u);
      EXPECT_EQ(image->height, 768u);
      const std::size_t i = (std::size_t{image->height - 44} * image->width + image->width / 2) * 4;
      EXPECT_EQ(image->rgba[i], 17);  // no toast
    }
  }
}

TEST_F(ProgramOnX, WithoutADisplayTheWindowFailsWithGlfwsText) {
  auto out = run({}, {}, false, 60s);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.code, 1);
  // GLFW's own text, after whatever the log said.
  EXPECT_NE(out->err.find("Error: X11: The DISPLAY environment variable is missing\n"), std::string::npos)
      << out->err;
}

// Ctrl+Shift+R anywhere starts the countdown in the pill, centred 20 points below the display's top; SIGTERM
// during the recording stops it and assembles a project before the program ends.
TEST_F(ProgramOnX, RecordHotKeyTurnsTheWindowIntoThePillAndSigtermKeepsTheRecording) {
  write_config(R"({"onboarded": true, "countdown_secs": 1, "mic_enabled": false, "system_audio": false})");
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_home()) << "no home window";
  std::this_thread::sleep_for(500ms);
  std::optional<XGeometry> g;

  test::FakeInput input;
  input.key(test::keycode::control_l, true);
  input.key(test::keycode::shift_l, true);
  input.tap(test::keycode::r);
  input.key(test::keycode::shift_l, false);
  input.key(test::keycode::control_l, false);

  for (int i = 0; i < 100; ++i) {
    g = window_geometry(display);
    if (g && g->width == 252) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 252);
  EXPECT_EQ(g->height, 48);
  EXPECT_EQ(g->x, (1280 - 252) / 2);
  EXPECT_EQ(g->y, 20);

  // Past the countdown and well into the recording.
  std::this_thread::sleep_for(4s);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  const auto folders = project_folders();
  ASSERT_EQ(folders.size(), 1u);
  auto loaded = load_project_dir(folders.front());
  ASSERT_TRUE(loaded) << loaded.error().full();
  EXPECT_GT(loaded->recording.duration, 1.0);
}

// The close button minimises instead when the settings ask for it (the window stays), but a quit signal
// closes all the same, saving the settings.
TEST_F(ProgramOnX, CloseToTaskbarKeepsTheProgramButASignalStillQuits) {
  write_config(R"({"onboarded": true, "close_to_taskbar": true})");
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_home());
  auto id = window_id(display);
  ASSERT_TRUE(id);
  send_close_button(display, *id);
  std::this_thread::sleep_for(1500ms);
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running) << "the close button ended the program";
  ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  const std::string saved = test::read_text(home / "config" / "Vorlami" / "config.json");
  EXPECT_NE(saved.find("\"close_to_taskbar\": true"), std::string::npos) << saved;
}

// The close button during a recording (the pill) closes the program, which assembles the recording first.
TEST_F(ProgramOnX, CloseButtonDuringARecordingLeavesAnAssembledProject) {
  write_config(
      R"({"onboarded": true, "close_to_taskbar": true, "countdown": false, "mic_enabled": false, "system_audio": false})");
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_home());
  std::this_thread::sleep_for(500ms);
  test::FakeInput input;
  input.key(test::keycode::control_l, true);
  input.key(test::keycode::shift_l, true);
  input.tap(test::keycode::r);
  input.key(test::keycode::shift_l, false);
  input.key(test::keycode::control_l, false);
  std::optional<XGeometry> g;
  for (int i = 0; i < 100 && !(g && g->width == 252); ++i) {
    std::this_thread::sleep_for(100ms);
    g = window_geometry(display);
  }
  ASSERT_TRUE(g && g->width == 252);
  std::this_thread::sleep_for(3s);
  auto id = window_id(display);
  ASSERT_TRUE(id);
  send_close_button(display, *id);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  const auto folders = project_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(load_project_dir(folders.front()));
}

// Under a window manager the pill floats above other windows (EWMH state "above").
TEST_F(ProgramOnX, UnderAWindowManagerThePillIsAbove) {
  auto wm = spawn(std::move(Command("openbox").add({"--sm-disable"})));  // on our DISPLAY
  ASSERT_TRUE(wm) << wm.error().full();
  std::this_thread::sleep_for(1s);
  auto wm_running = wm->try_wait();
  ASSERT_TRUE(wm_running && !*wm_running) << "openbox ended";
  auto root = run_capture(std::move(Command("xprop").add({"-root", "_NET_SUPPORTING_WM_CHECK"})), 10s);
  ASSERT_TRUE(root);
  ASSERT_NE(root->out.find("window id"), std::string::npos) << root->out;
  write_config(R"({"onboarded": true, "mic_enabled": false, "system_audio": false})");
  auto child = spawn(command({}));
  ASSERT_TRUE(child);
  // The App answers the hot key once its home layout is applied.
  ASSERT_TRUE(wait_for_home());
  auto id = window_id(display);
  ASSERT_TRUE(id);
  test::FakeInput input;
  input.key(test::keycode::control_l, true);
  input.key(test::keycode::shift_l, true);
  input.tap(test::keycode::r);
  input.key(test::keycode::shift_l, false);
  input.key(test::keycode::control_l, false);
  std::string state;
  for (int i = 0; i < 100 && state.find("_NET_WM_STATE_ABOVE") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    auto out = run_capture(
        std::move(Command("xprop").add({"-display", display, "-id", std::to_string(*id), "_NET_WM_STATE"})),
        std::chrono::seconds(10));
    if (out) state = out->out;
  }
  const auto g = window_geometry(display);
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos)
      << state << (g ? fmt::format(" at {},{} {}x{}", g->x, g->y, g->width, g->height) : " no window");
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

}  // namespace
}  // namespace vorlami
