// The editor screen in a real GLFW window on a private Xvfb with Mesa's GL, over projects made with the real
// ffmpeg: the lanes' colours and the panels probed in screenshots, the preview upright and equal to what the
// preview renderer drew, the GPU card without a compositor, the keys typed through XTest (also on a French
// keyboard), a zoom dragged on the preview as one undo step, and an export started from the keyboard.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "capture/capture_services.hpp"
#include "capture/displays.hpp"
#include "capture/recording_session.hpp"
#include "capture/session_folder.hpp"
#include "i18n/language.hpp"
#include "platform/xdnd.hpp"
#include "project/folders.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "project/time_model.hpp"
#include "render/compositor.hpp"
#include "render/cursor.hpp"
#include "support/test_support.hpp"
#include "ui/editor/editor_config.hpp"
#include "ui/editor/editor_screen.hpp"
#include "ui/editor/editor_ui.hpp"
#include "ui/editor/export_dialog_ui.hpp"
#include "ui/editor/preview_gpu.hpp"
#include "ui/editor/preview_panel.hpp"
#include "ui/icons.hpp"
#include "ui/timeline/timeline.hpp"
#include "ui/widgets.hpp"
#include "ui/window_fixture.hpp"
#include "util/clock.hpp"
#include "util/process.hpp"

// glfw3native.h's X11 part pulls in Xrandr's headers; the one function needed is declared here.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using test::FakeInput;

constexpr std::uint8_t kReturn = 36;

// A 320 x 180 recording of `seconds` (2 unless told) whose colour changes halfway, with a white patch in its
// top-left corner (a picture upside down or mirrored moves it), a microphone take and, optionally, the items
// of every lane.
LoadedProject make_project(const fs::path& folder, bool items, double seconds = 2) {
  const std::string graph = fmt::format(
      "color=c=0x2060c0:s=320x180:r=30:d={0}[a];color=c=0xc08020:s=320x180:r=30:d={0}[b];"
      "[a][b]concat=n=2,drawbox=x=0:y=0:w=80:h=45:color=white:t=fill[out0]",
      seconds / 2);
  EXPECT_EQ(test::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i '" + graph +
                            "' -pix_fmt yuv420p -c:v libx264 -preset ultrafast '" +
                            (folder / "screen.mp4").string() + "'"),
            0);
  EXPECT_EQ(test::run_shell(fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                                        "'sine=frequency=440:sample_rate=48000:duration={}' -ac 2 -c:a "
                                        "pcm_f32le '{}'",
                                        seconds, (folder / "mic.wav").string())),
            0);
  LoadedProject loaded;
  loaded.folder = folder;
  Recording& r = loaded.recording;
  r.capture_w = 320;
  r.capture_h = 180;
  r.duration = seconds;
  r.created = 1'700'000'000;
  r.mic = AudioTrack{"mic.wav"};
  if (items) r.camera = CameraTrack{"screen.mp4", 0.0, 320, 180, seconds};
  loaded.project = project_from_recording("Demo", r);
  Project& p = loaded.project;
  p.export_ = ExportSettings{ExportFormat::Mp4, 720, 30};
  p.aspect = Aspect::Wide;
  if (items) {
    p.zooms.push_back({2, 0.1, 0.9, 1.8f, false, false, {0.5f, 0.5f}});
    p.speedups.push_back({3, 0.2, 0.9, 2.0f, false});
    BlurMask m;
    m.id = 4;
    m.start = 0.1;
    m.end = 0.9;
    m.rect = {0.1f, 0.1f, 0.2f, 0.2f};
    p.masks.push_back(m);
    p.captions.push_back({5, 0.1, 0.9, "Bonjour", {}});
    p.layouts.push_back({6, 0.1, 0.9, CameraLayout::CameraOnly});
    EXPECT_EQ(test::run_shell("cp '" + (folder / "mic.wav").string() + "' '" +
                              (folder / "audio_7.wav").string() + "'"),
              0);
    AudioClip c;
    c.id = 7;
    c.name = "Musique";
    c.file = "audio_7.wav";
    c.duration = 2;
    c.offset = 0.1;
    p.extra_audio.push_back(c);
    p.next_id = 7;
  }
  return loaded;
}

class EditorWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    set_ui_language(2);
    config_ = config_default();
    config_.editor_tour_done = true;  // the tour would cover the editor; it has tests of its own
    editor_use_config(config_);
    open_window("editor", 1180, 770, 3);
  }
  void TearDown() override {
    if (host_) glfwMakeContextCurrent(host_->window());
    state_.reset();  // its GL objects go while the context is current
    host_.reset();
  }

  void open(bool items, bool with_gpu = true, bool sound = false) {
    EditorServices services = default_editor_services();
    services.sound_output = sound;
    LoadedProject project = make_project(dir_.path(), items, take_seconds_);
    // A steady tone is what a denoiser takes away.
    project.project.audio.denoise = false;
    state_ = open_editor(std::move(project), FileLock{}, std::move(services));
    if (!with_gpu) {
      state_->gpu = std::make_shared<PreviewGpu>();
      state_->gpu->compositor_failed = true;
    }
  }

  void draw(Gui& gui) override {
    if (!state_) return;
    const ImGuiIO& io = ImGui::GetIO();
    // The shell may draw its screens inside a window of its own: the editor is then its child.
    if (nested_) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("shell", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    }
    const bool dragged_over =
        drag_watch_ && drag_watch_->drag_over(static_cast<std::uint32_t>(glfwGetX11Window(host_->window())));
    const EditorOutcome outcome = editor_ui(gui, *state_, ImVec2(0, 0), io.DisplaySize, dragged_over);
    if (nested_) ImGui::End();
    if (outcome.kind != EditorOutcome::Kind::Stay) last_outcome_ = outcome;
  }
  // Waits for the paused preview to show the frame at the playhead (edited time t).
  bool wait_for_frame_at(double edited) {
    const auto position = output_to_source(state_->project.project, edited);
    const double t = position ? position->source : 0.0;
    return wait_until([&] {
      return state_->decoder && state_->decoder->current &&
             std::abs(state_->decoder->current->time - t) < 0.02;
    });
  }
  void point_at(float x, float y) {
    input_.move(ox_ + static_cast<int>(std::lround(x)), oy_ + static_cast<int>(std::lround(y)));
    input_.sync();
  }
  void type(std::uint8_t keycode, bool ctrl = false, bool shift = false) {
    if (ctrl) input_.key(test::keycode::control_l, true);
    if (shift) input_.key(test::keycode::shift_l, true);
    input_.tap(keycode);
    if (shift) input_.key(test::keycode::shift_l, false);
    if (ctrl) input_.key(test::keycode::control_l, false);
    input_.sync();
    run(4);
  }
  // A tap of a key, then frames until `done` holds. On a loaded machine a single frame can take a second or
  // more, so a fixed number of frames may end before the key has acted, or long after what it started.
  bool tap_until(std::uint8_t keycode, const std::function<bool()>& done) {
    input_.tap(keycode);
    input_.sync();
    return wait_until(done);
  }

  test::TempDir dir_;
  double take_seconds_ = 2;  // the length of the recording open() makes
  Config config_;
  std::unique_ptr<EditorState> state_;
  std::optional<EditorOutcome> last_outcome_;
  DragWatch* drag_watch_ = nullptr;  // files dragged over the window, as the shell asks
  bool nested_ = false;
};

std::array<int, 3> rgb(const Image& image, double x, double y) {
  const auto px = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return {px[0], px[1], px[2]};
}

void expect_colour(const Image& image, double x, double y, std::array<int, 3> want, const char* what) {
  const auto got = rgb(image, x, y);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(got[k], want[k], 1) << what << " at " << x << "," << y << " channel " << k;
  }
}

// Mix of the track background and a lane colour, as the lanes fill their bars.
std::array<int, 3> mix(Rgb c, float a) {
  const Rgb m = blend(Rgb{17, 18, 20}, c, a);
  return {m.r, m.g, m.b};
}

TEST_F(EditorWindow, BandsLanesAndPreviewAreDrawnUprightAndAsRendered) {
  open(true);
  state_->playhead = 1.5;
  point_at(1100, 300);  // over the side panel, away from every bar
  ASSERT_TRUE(wait_for_frame_at(1.5));
  run(3);
  const auto shot = screenshot();
  ASSERT_TRUE(shot);
  const Image& img = *shot;
  ASSERT_EQ(img.width, 1180u);

  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  expect_colour(img, 730, 6, {23, 24, 27}, "top bar");
  expect_colour(img, layout.preview.min_x + 8, layout.preview.min_y + 8, {10, 11, 12}, "preview panel");
  expect_colour(img, layout.timeline_area.min_x + 100, layout.timeline_area.min_y + 30, {17, 18, 20},
                "tool strip");

  const UiRect rect{layout.timeline_area.min_x, layout.timeline_area.min_y + 40, layout.timeline_area.max_x,
                    layout.timeline_area.max_y};
  const TimelineLayout tl = build_timeline_layout(
      rect, state_->timeline_view, {&state_->project.project, &state_->project.recording, true, true});
  auto probe_bar = [&](double xl, double xr, double top, std::array<int, 3> want, const char* what) {
    expect_colour(img, xl + (xr - xl) * 0.75, top + 3, want, what);
  };
  ASSERT_EQ(tl.zooms.size(), 1u);
  probe_bar(tl.zooms[0].xl, tl.zooms[0].xr, tl.zooms[0].top, mix({79, 155, 255}, 0.2f), "zoom bar");
  ASSERT_EQ(tl.items.size(), 3u);
  const std::array<std::pair<Rgb, const char*>, 3> items{std::pair{Rgb{217, 179, 108}, "speed bar"},
                                                         std::pair{Rgb{224, 138, 123}, "mask bar"},
                                                         std::pair{Rgb{201, 196, 240}, "subtitle bar"}};
  for (std::size_t i = 0; i < 3; ++i) {
    probe_bar(tl.items[i].xl, tl.items[i].xr, tl.items[i].top, mix(items[i].first, 0.18f), items[i].second);
  }
  ASSERT_EQ(tl.layouts.size(), 1u);
  probe_bar(tl.layouts[0].xl, tl.layouts[0].xr, tl.layouts[0].top, {42, 47, 54}, "layout piece");
  const TimelineLane* camera = tl.lane(LaneKind::Camera);
  ASSERT_TRUE(camera);
  expect_colour(img, tl.geometry.x_of(1.2), camera->top + 9, {27, 30, 34}, "camera base bar");
  ASSERT_EQ(tl.tracks.size(), 1u);
  probe_bar(tl.tracks[0].xl, tl.tracks[0].xr, tl.tracks[0].top, mix({111, 207, 151}, 0.16f), "added track");
  // The playhead's head at 1.5 s, in the ruler.
  expect_colour(img, tl.geometry.x_of(1.5), rect.min_y + 6, {237, 238, 240}, "playhead");

  // The picture: the rendered frame, texel for pixel, and upright.
  ASSERT_TRUE(state_->gpu && state_->gpu->render_target);
  const RenderTarget& target = *state_->gpu->render_target;
  std::vector<std::uint8_t> rendered;
  ASSERT_TRUE(read_back_frame(target, rendered));
  const UiRect pic = state_->preview_rect;
  ASSERT_EQ(static_cast<std::uint32_t>(std::lround(pic.width())), target.width);
  ASSERT_EQ(static_cast<std::uint32_t>(std::lround(pic.height())), target.height);
  int worst = 0;
  for (std::uint32_t y = 2; y + 2 < target.height; ++y) {
    for (std::uint32_t x = 2; x + 2 < target.width; ++x) {
      const auto on_screen = rgb(img, pic.min_x + static_cast<float>(x), pic.min_y + static_cast<float>(y));
      const std::size_t at = (static_cast<std::size_t>(y) * target.width + x) * 4;
      for (std::size_t k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(on_screen[k] - int{rendered[at + k]}));
    }
  }
  std::printf("panel vs rendered preview: largest difference %d\n", worst);
  EXPECT_LE(worst, 1);

  const auto c = state_->gpu->last_uniforms.crect;
  auto at = [&](float fx, float fy) {
    return rgb(img, pic.min_x + pic.width() * (c[0] + c[2] * fx),
               pic.min_y + pic.height() * (c[1] + c[3] * fy));
  };
  const auto patch = at(0.1f, 0.1f);
  const auto below = at(0.1f, 0.9f);
  const auto second = at(0.75f, 0.75f);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_GT(patch[k], 235) << k;
  EXPECT_LT(below[2], 100);  // the second second's colour, not the white patch
  EXPECT_NEAR(second[0], 0xc0, 16);
  EXPECT_NEAR(second[1], 0x80, 16);
  EXPECT_NEAR(second[2], 0x20, 16);
}

// The loop as the program runs it: it sleeps until input, a timed repaint or a job's wake-up, then draws. A
// sleep that lasts its whole 30 s means that nothing woke it.
bool woke_by_itself(FrameHost& host) {
  const auto before = std::chrono::steady_clock::now();
  host.wait_for_frame(30.0);
  return std::chrono::steady_clock::now() - before < std::chrono::seconds(29);
}

// Opening draws the whole editor on its first frame (bars, side panel, timeline, and the picture's place as
// an empty card while the compositor is not made yet), and the video's picture follows with no input at all:
// the decoder's frames wake the sleeping loop. After the other jobs have answered, a jump of the playhead is
// shown the same way, woken by the restarted decoder alone.
TEST_F(EditorWindow, TheFirstFrameShowsTheWholeEditorAndThePictureComesWithoutInput) {
  point_at(1100, 300);  // over the side panel, away from every bar
  run(3);
  open(false);
  std::shared_ptr<const Image> first;
  bool asked = false;
  on_frame_ = [&](Gui& gui) {
    if (auto shot = screenshot_event(gui); shot && !first) first = shot;
    if (!std::exchange(asked, true)) gui.request_screenshot();
  };
  draw_frame();
  ASSERT_TRUE(run_until([&] { return first != nullptr; }));
  on_frame_ = nullptr;
  const Image& img = *first;
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  expect_colour(img, 730, 6, {23, 24, 27}, "top bar");
  expect_colour(img, layout.preview.min_x + 8, layout.preview.min_y + 8, {10, 11, 12}, "preview panel");
  const UiRect pic = state_->preview_rect;
  expect_colour(img, (pic.min_x + pic.max_x) / 2, (pic.min_y + pic.max_y) / 2, {23, 24, 27}, "empty picture");
  expect_colour(img, layout.inspector.min_x + 3, layout.inspector.max_y - 3, {23, 24, 27}, "side panel");
  // The timeline: the playhead's head at 0 s in the ruler.
  const UiRect rect{layout.timeline_area.min_x, layout.timeline_area.min_y + 40, layout.timeline_area.max_x,
                    layout.timeline_area.max_y};
  const TimelineLayout tl = build_timeline_layout(
      rect, state_->timeline_view, {&state_->project.project, &state_->project.recording, true, true});
  expect_colour(img, tl.geometry.x_of(0.0), rect.min_y + 6, {237, 238, 240}, "playhead");

  // The picture of the first second (blue) in the middle of the video, drawn by frames nothing but jobs woke.
  auto middle = [&] {
    const auto c = state_->gpu && state_->gpu->compositor ? state_->gpu->last_uniforms.crect
                                                          : std::array<float, 4>{0, 0, 1, 1};
    const auto shot = screenshot();
    if (!shot) return std::array<int, 3>{-1, -1, -1};
    return rgb(*shot, pic.min_x + pic.width() * (c[0] + c[2] * 0.75f),
               pic.min_y + pic.height() * (c[1] + c[3] * 0.75f));
  };
  for (int frames = 0; !(state_->decoder && state_->decoder->current); ++frames) {
    ASSERT_LT(frames, 1000);
    ASSERT_TRUE(woke_by_itself(*host_)) << "the loop slept with the picture on its way";
    draw_frame();
  }
  run(2);
  const auto blue = middle();
  EXPECT_NEAR(blue[0], 0x20, 16);
  EXPECT_NEAR(blue[1], 0x60, 16);
  EXPECT_NEAR(blue[2], 0xc0, 16);

  ASSERT_TRUE(wait_until([&] {
    return !state_->thumbnails.empty() && !state_->mix_pending &&
           std::ranges::all_of(state_->wallpaper_thumbnails, [](const auto& t) { return t.has_value(); });
  }));
  seek_to(*state_, 1.5, EditorClock::now());
  draw_frame();
  for (int frames = 0; !(state_->decoder->current && std::abs(state_->decoder->current->time - 1.5) < 0.02);
       ++frames) {
    ASSERT_LT(frames, 1000);
    ASSERT_TRUE(woke_by_itself(*host_)) << "the loop slept with the playhead's picture on its way";
    draw_frame();
  }
  run(2);
  const auto orange = middle();
  EXPECT_NEAR(orange[0], 0xc0, 16);
  EXPECT_NEAR(orange[1], 0x80, 16);
  EXPECT_NEAR(orange[2], 0x20, 16);
}

// The shell makes the next editor's compositor while Home is idle, for the take it forecasts from the
// settings. A take recorded with those settings opens on it as it is: the editor's first frame draws into
// the target made then, over the background cached then.
TEST_F(EditorWindow, ANewTakeOpensOnThePreviewMadeAheadForIt) {
  const TakeSources sources{.mic = true};  // make_project's take has a microphone and nothing else
  glfwMakeContextCurrent(host_->window());
  auto prepared =
      prepare_preview_gpu(likely_preview(config_default(), sources, VideoSize{320, 180},
                                         ImGui::GetIO().DisplaySize, host_->gui().pixels_per_point()));
  ASSERT_TRUE(prepared) << prepared.error().full();
  const unsigned target = (*prepared)->render_target ? (*prepared)->render_target->texture.name() : 0;
  const auto background = (*prepared)->compositor->bg_cache_key;
  ASSERT_NE(target, 0u);
  ASSERT_TRUE(background);
  open(false);
  state_->gpu = std::move(*prepared);
  draw_frame();
  ASSERT_TRUE(state_->gpu->render_target);
  EXPECT_EQ(state_->gpu->render_target->texture.name(), target);
  EXPECT_EQ(state_->gpu->compositor->bg_cache_key, background);
  EXPECT_GE(state_->gpu->passes, 1u);
}

// Opened with no compositor made ahead (a project named at start), the editor shows itself first and makes
// its compositor on the next frame, which draws the take's look at once: no frame is asked for to draw it
// again. Nothing else here wakes the window (no decoder, no workers, the cursor pictures drawn already).
TEST_F(EditorWindow, TheFrameThatMakesTheCompositorDrawsTheLookAtOnce) {
  (void)cursor_atlas();
  run(3);
  EditorServices services = default_editor_services();
  services.sound_output = false;
  services.media_workers = false;
  services.mix_worker = [](Receiver<Project>, Sender<AudioMixResult>) {};
  state_ = open_editor(make_project(dir_.path(), false), FileLock{}, std::move(services));
  state_->decoder.reset();
  draw_frame();
  ASSERT_FALSE(state_->gpu && state_->gpu->compositor);
  draw_frame();
  ASSERT_TRUE(state_->gpu && state_->gpu->compositor);
  EXPECT_EQ(state_->gpu->passes, 1u);
  const Gui& gui = host_->gui();
  const std::optional<double> due = gui.repaint_deadline();
  EXPECT_FALSE(due && *due <= gui.now()) << "a frame was asked for at once";
}

TEST_F(EditorWindow, ShowsTheGpuCardWithoutACompositorAlsoInsideTheShellsWindow) {
  nested_ = true;
  open(false, false);
  point_at(1100, 300);
  run(6);
  const auto shot = screenshot();
  ASSERT_TRUE(shot);
  const UiRect pic = state_->preview_rect;
  expect_colour(*shot, pic.min_x + 20, pic.min_y + 20, {23, 24, 27}, "GPU card");
  expect_colour(*shot, pic.max_x - 20, pic.max_y - 20, {23, 24, 27}, "GPU card");
  EXPECT_FALSE(state_->gpu->compositor);
  expect_colour(*shot, 730, 6, {23, 24, 27}, "top bar");
  // The transport's play button answers inside the child window too.
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  point_at((layout.preview.min_x + layout.preview.max_x) / 2 - 150 + 30 + 30 + 17, layout.preview.max_y - 23);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  run(2);
  EXPECT_TRUE(state_->playing);
}

// Counts the pixels of a rectangle of the screen, read back from the X server, that pass `keep` (given red,
// green, blue); none when they cannot be read.
std::optional<std::size_t> count_screen_pixels(xcb_connection_t* conn, int x, int y, int w, int h,
                                               const std::function<bool(int, int, int)>& keep) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  auto* image =
      xcb_get_image_reply(conn,
                          xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                                        static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                                        static_cast<std::uint16_t>(h), ~0u),
                          nullptr);
  if (image == nullptr) return std::nullopt;
  const std::uint8_t* p = xcb_get_image_data(image);
  const int length = xcb_get_image_data_length(image);
  std::size_t count = 0;
  for (int i = 0; i + 4 <= length; i += 4) {
    if (keep(p[i + 2], p[i + 1], p[i])) ++count;  // B, G, R, X
  }
  std::free(image);
  return count;
}

// An export left alone once started: its success view shows as soon as the file is complete, while the loop
// sleeps as the program's does, until something wakes it. A second thread watches the file and the screen
// and wakes the loop only when it gives up.
TEST_F(EditorWindow, AFinishedExportShowsAtOnceWithoutInput) {
  using Clock = std::chrono::steady_clock;
  const fs::path exports = dir_ / "exports";
  fs::create_directories(exports);
  set_folder_overrides(std::nullopt, exports);
  open(false);
  point_at(400, 200);
  run(4);
  type(test::keycode::e, true);
  type(kReturn);
  ASSERT_TRUE(std::holds_alternative<ExportRunning>(state_->export_dialog));
  const ExportDialogLayout dialog = last_export_dialog_layout();
  ASSERT_TRUE(dialog.shown);
  const int x = sx(dialog.min.x), y = sy(dialog.min.y);
  const int w = static_cast<int>(dialog.max.x - dialog.min.x),
            h = static_cast<int>(dialog.max.y - dialog.min.y);

  std::atomic<bool> finished{false};
  std::optional<Clock::time_point> complete_at, shown_at;
  std::string watch_error;
  std::thread watcher([&] {
    xcb_connection_t* conn = xcb_connect(test::private_display().c_str(), nullptr);
    const auto give_up = Clock::now() + std::chrono::seconds(180);
    while (Clock::now() < give_up) {
      if (!complete_at) {
        for (const auto& e : fs::directory_iterator(exports)) {
          // The file is complete once its index, written last, can be read.
          if (test::run_shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                              e.path().string() + "' > /dev/null 2>&1") == 0)
            complete_at = Clock::now();
        }
      }
      // The success view's check mark is the dialog's only green.
      const auto green = count_screen_pixels(
          conn, x, y, w, h, [](int r, int g, int b) { return g >= 150 && g - r >= 80 && g - b >= 40; });
      if (!green) {
        watch_error = "the screen could not be read";
        break;
      }
      if (*green >= 10) {
        shown_at = Clock::now();
        break;
      }
      if (complete_at && Clock::now() > *complete_at + std::chrono::seconds(5)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    xcb_disconnect(conn);
    finished = true;
    FrameHost::wake();
  });
  while (!finished) {
    host_->wait_for_frame();
    draw_frame();
  }
  watcher.join();
  ASSERT_EQ(watch_error, "");
  ASSERT_TRUE(complete_at) << "the export never completed its file";
  ASSERT_TRUE(shown_at) << "the success view did not show within 5 s of the file's completion";
  EXPECT_TRUE(std::holds_alternative<ExportDone>(state_->export_dialog));
}

class EditorWindowKeys : public EditorWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(EditorWindowKeys, CutZoomUndoRedoByTheLabelledKeys) {
  const std::string layout = GetParam();
  test::set_layout(layout);
  open(false);
  point_at(400, 200);
  run(4);
  state_->playhead = 1.0;
  // The keys labelled S and Z: the same on both layouts for S, the US W position for Z on a French one.
  const std::uint8_t s = test::keycode::s;
  const std::uint8_t z = layout == "fr" ? test::keycode::w : test::keycode::z;
  type(s);
  EXPECT_EQ(state_->project.project.clips.size(), 2u);
  type(z);
  ASSERT_EQ(state_->project.project.zooms.size(), 1u);
  EXPECT_EQ(state_->selection.kind, SelectionKind::Zoom);
  run(3);
  const std::size_t steps = state_->undo_stack.size();
  EXPECT_EQ(steps, 2u);  // the cut and the zoom

  // A drag on the preview's zoom box moves the zoom and is one undo step.
  ASSERT_TRUE(wait_until([&] { return state_->gpu && state_->gpu->render_target; }));
  run(2);
  const UiRect pic = state_->preview_rect;
  const ZoomSegment before = state_->project.project.zooms[0];
  const FrameMapping map = frame_mapping(state_->gpu->last_uniforms.crect);
  const float fill = zoom_fill_factor(source_aspect(state_->project.recording), output_aspect(Aspect::Wide));
  const ZoomBox box = zoom_box(before, fill, map);
  const float cx = pic.min_x + pic.width() * box.centre[0];
  const float cy = pic.min_y + pic.height() * box.centre[1];
  point_at(cx, cy);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  for (int i = 1; i <= 6; ++i) {
    point_at(cx - 8.0f * static_cast<float>(i), cy - 4.0f * static_cast<float>(i));
    run(2);
  }
  EXPECT_EQ(state_->undo_stack.size(), steps);  // nothing committed while the button is down
  input_.button(1, false);
  input_.sync();
  run(4);
  EXPECT_EQ(state_->undo_stack.size(), steps + 1);
  EXPECT_LT(state_->project.project.zooms[0].focus[0], before.focus[0]);

  type(z, true);  // Ctrl+Z: the drag goes back
  EXPECT_EQ(state_->project.project.zooms[0], before);
  type(z, true, true);  // Ctrl+Shift+Z: it comes again
  EXPECT_LT(state_->project.project.zooms[0].focus[0], before.focus[0]);
  type(z, true);
  type(z, true);  // the zoom itself
  EXPECT_TRUE(state_->project.project.zooms.empty());
  type(test::keycode::s, true);  // Ctrl+S is no binding: nothing happens
  EXPECT_EQ(state_->project.project.clips.size(), 2u);
  test::set_layout("us");
}

INSTANTIATE_TEST_SUITE_P(Layouts, EditorWindowKeys, ::testing::Values("us", "fr"));

TEST_F(EditorWindow, CtrlEThenEnterExportsAndCancelLeavesNoFile) {
  const fs::path exports = dir_ / "exports";
  fs::create_directories(exports);
  set_folder_overrides(std::nullopt, exports);
  open(false);
  point_at(400, 200);
  run(4);
  type(test::keycode::e, true);
  ASSERT_TRUE(std::holds_alternative<ExportOptions>(state_->export_dialog));
  run(2);
  EXPECT_TRUE(last_export_dialog_layout().shown);
  type(kReturn);
  ASSERT_TRUE(wait_until([&] { return !std::holds_alternative<ExportRunning>(state_->export_dialog); }, 180));
  ASSERT_TRUE(std::holds_alternative<ExportDone>(state_->export_dialog))
      << (std::holds_alternative<ExportFailed>(state_->export_dialog)
              ? std::get<ExportFailed>(state_->export_dialog).message
              : std::string("other state"));
  const fs::path out = std::get<ExportDone>(state_->export_dialog).path;
  EXPECT_EQ(out.parent_path(), exports);
  const fs::path probe = dir_ / "probe.txt";
  ASSERT_EQ(test::run_shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                            "-show_entries format=duration -of default=nw=1 '" +
                            out.string() + "' > '" + probe.string() + "'"),
            0);
  const std::string text = test::read_text(probe);
  EXPECT_NE(text.find("width=1280"), std::string::npos) << text;
  EXPECT_NE(text.find("height=720"), std::string::npos) << text;
  const auto d = text.find("duration=");
  ASSERT_NE(d, std::string::npos);
  EXPECT_NEAR(std::stod(text.substr(d + 9)), 2.0, 1.0 / 30 + 1e-3) << text;
  // The look was stored as the last preset.
  ASSERT_TRUE(config_.last_preset);
  EXPECT_EQ(config_.last_preset->name, "");
  type(kReturn);  // Enter closes the success view
  EXPECT_TRUE(std::holds_alternative<ExportClosed>(state_->export_dialog));

  // A second export, cancelled from its progress view: the dialog closes with a plain notice, no file stays.
  fs::remove(out);
  type(test::keycode::e, true);
  type(kReturn);
  ASSERT_TRUE(std::holds_alternative<ExportRunning>(state_->export_dialog));
  run(2);
  const ExportDialogLayout& dialog = last_export_dialog_layout();
  ASSERT_TRUE(dialog.shown);
  point_at((dialog.primary_min.x + dialog.primary_max.x) / 2,
           (dialog.primary_min.y + dialog.primary_max.y) / 2);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  ASSERT_TRUE(wait_until([&] { return std::holds_alternative<ExportClosed>(state_->export_dialog); }, 120));
  ASSERT_TRUE(last_outcome_);
  EXPECT_EQ(last_outcome_->message, "Export canceled.");
  EXPECT_FALSE(last_outcome_->is_error);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(exports)) {
    ++files;
    ADD_FAILURE() << "left behind: " << e.path();
  }
  EXPECT_EQ(files, 0u);
  set_folder_overrides(std::nullopt, std::nullopt);
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

// A drag source as other programs are during an XDND drag: a client of its own that owns XdndSelection.
class DragSource {
 public:
  DragSource() : conn_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, 13, "XdndSelection"), nullptr);
    selection_ = atom->atom;
    std::free(atom);
  }
  ~DragSource() { xcb_disconnect(conn_); }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;
  void own(bool owned) {
    xcb_set_selection_owner(conn_, owned ? window_ : XCB_NONE, selection_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }

 private:
  xcb_connection_t* conn_;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = XCB_NONE;
};

// Whether the drop card's green border crosses row y left of the centre.
bool drop_card_border(const Image& image, float cx, float cy) {
  for (int x = static_cast<int>(cx) - 194; x <= static_cast<int>(cx) - 186; ++x) {
    const auto px = image.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(cy));
    if (px[1] > 150 && px[0] < 150 && px[2] < 190) return true;
  }
  return false;
}

TEST_F(EditorWindow, TheDropCardShowsWhileADragIsOverTheWindowAndGoesWithIt) {
  open(false);
  DragWatch watch;
  drag_watch_ = &watch;
  DragSource source;
  point_at(400, 200);
  run(4);
  const float cx = 1180 / 2.0f, cy = 770 / 2.0f;
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  EXPECT_FALSE(drop_card_border(*shot, cx, cy));
  const auto backdrop_before = rgb(*shot, 40, 300);

  // A drag whose pointer is elsewhere on the screen shows nothing.
  xcb_get_geometry_reply_t* root = xcb_get_geometry_reply(
      input_.connection(), xcb_get_geometry(input_.connection(), input_.root()), nullptr);
  const bool room_outside = root && root->width > ox_ + 1180 + 40;
  std::free(root);
  source.own(true);
  if (room_outside) {
    point_at(1180 + 20, 200);
    run(3);
    shot = screenshot();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(drop_card_border(*shot, cx, cy)) << "pointer outside the window";
  }

  // Over the window: the card, on a darkened screen, with its text.
  point_at(400, 200);
  run(3);
  shot = screenshot();
  ASSERT_TRUE(shot);
  EXPECT_TRUE(drop_card_border(*shot, cx, cy));
  expect_colour(*shot, cx - 170, cy + 50, {23, 24, 27}, "card fill");
  const auto dimmed = rgb(*shot, 40, 300);
  EXPECT_LT(dimmed[0] + dimmed[1] + dimmed[2], backdrop_before[0] + backdrop_before[1] + backdrop_before[2]);
  // While the card shows, frames keep coming without input so that its end is seen.
  ASSERT_TRUE(host_->gui().repaint_deadline());

  // The drag ends (dropped elsewhere or cancelled): the card goes.
  source.own(false);
  run(3);
  shot = screenshot();
  ASSERT_TRUE(shot);
  EXPECT_FALSE(drop_card_border(*shot, cx, cy));
  EXPECT_EQ(rgb(*shot, 40, 300), backdrop_before);
}

// While a control has the keyboard focus, Space is the control's; a click on the preview gives it back to
// playback.
TEST_F(EditorWindow, SpaceGoesToTheFocusedControlUntilAClickOnThePreview) {
  constexpr std::uint8_t tab_key = 23;
  open(false);
  point_at(400, 200);
  run(4);
  type(tab_key);
  ASSERT_TRUE(host_->gui().keyboard.has_focus());
  type(test::keycode::space);
  EXPECT_FALSE(state_->playing);
  // The first stop is the back button: Space pressed it.
  ASSERT_TRUE(last_outcome_);
  EXPECT_EQ(last_outcome_->kind, EditorOutcome::Kind::Close);

  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  point_at((layout.preview.min_x + layout.preview.max_x) / 2,
           (layout.preview.min_y + layout.preview.max_y) / 2);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  run(3);
  EXPECT_FALSE(host_->gui().keyboard.has_focus());
  type(test::keycode::space);
  EXPECT_TRUE(state_->playing);
  type(test::keycode::space);
  EXPECT_FALSE(state_->playing);

  // Escape lets go of the focus as well.
  type(tab_key);
  ASSERT_TRUE(host_->gui().keyboard.has_focus());
  type(test::keycode::escape);
  EXPECT_FALSE(host_->gui().keyboard.has_focus());
  type(test::keycode::space);
  EXPECT_TRUE(state_->playing);
}

// Tab walks the top bar from left to right, then reaches the play button, the inspector's tabs and the
// timeline's bars, each showing its ring; Space or Enter there does what a click does.
TEST_F(EditorWindow, TabWalksTheTopBarInReadingOrderAndReachesEveryClickableArea) {
  namespace kc = test::keycode;
  open(true);
  point_at(400, 200);
  run(4);
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));

  // From no focus: back, name, aspect, undo, redo, help and Export, each right of the one before, then a
  // stop below the bar.
  std::vector<UiRect> seen;
  ASSERT_TRUE(tab_until([&](const UiRect& r) {
    seen.push_back(r);
    return seen.size() == 8;
  }));
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_LE(seen[i].max_y, layout.top_bar.max_y) << "stop " << i;
    if (i > 0) {
      EXPECT_GT(seen[i].min_x, seen[i - 1].max_x) << "stop " << i;
    }
  }
  EXPECT_FLOAT_EQ(seen[0].min_x, 10) << "the back button comes first";
  EXPECT_FLOAT_EQ(seen[6].max_x, 1180 - 12) << "Export comes last";
  EXPECT_GT(seen[7].min_y, layout.top_bar.max_y);
  const UiRect name = seen[1];

  const float pcx = (layout.preview.min_x + layout.preview.max_x) / 2, yc = layout.preview.max_y - 23;
  const UiRect play{pcx - 150 + 60, yc - 17, pcx - 150 + 94, yc + 17};
  const float cell = (layout.inspector.width() - 16) / 6;
  const UiRect zoom_tab{layout.inspector.min_x + 8 + 3 * cell, layout.inspector.min_y + 6,
                        layout.inspector.min_x + 8 + 4 * cell, layout.inspector.min_y + 58};
  const UiRect track_area{layout.timeline_area.min_x, layout.timeline_area.min_y + 40,
                          layout.timeline_area.max_x, layout.timeline_area.max_y};
  const TimelineLayout tl = build_timeline_layout(
      track_area, state_->timeline_view, {&state_->project.project, &state_->project.recording, true, true});
  auto bar_of = [&](Selection selection) {
    for (const TimelineStop& stop : timeline_focus_stops(tl)) {
      if (stop.selection == selection) return stop.rect;
    }
    ADD_FAILURE() << "no stop for the bar";
    return UiRect{};
  };
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  EXPECT_FALSE(test::ring_shown(*shot, play)) << "no ring before the focus comes";

  struct Stop {
    const char* what;
    UiRect rect;
    bool backwards;  // the shorter way round from the stop before
    std::uint8_t key;
    std::function<bool()> acted;
  };
  const std::vector<Stop> stops{
      {"the inspector's Zoom tab", zoom_tab, false, kc::enter,
       [&] { return state_->inspector_tab == InspectorTab::Zoom; }},
      {"the zoom bar", bar_of(Selection::zoom(2)), true, kc::enter,
       [&] { return state_->selection == Selection::zoom(2); }},
      {"the camera layout piece", bar_of(Selection::layout(6)), false, kc::space,
       [&] { return state_->selection == Selection::layout(6); }},
      {"the play button", play, false, kc::space, [&] { return state_->playing; }},
  };
  for (const Stop& stop : stops) {
    ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, stop.rect); }, stop.backwards))
        << stop.what;
    shot = screenshot();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(test::ring_shown(*shot, stop.rect)) << stop.what;
    press_key(stop.key);
    EXPECT_TRUE(run_until(stop.acted)) << stop.what;
  }
  // Space on the focused play button pauses as well: the key went to the button alone, once.
  press_key(kc::space);
  EXPECT_TRUE(run_until([&] { return !state_->playing; }));

  // The project's name: Enter opens its field, which keeps the keyboard.
  ASSERT_TRUE(tab_until([&](const UiRect& r) { return test::same_rect(r, name); }, true));
  press_key(kc::enter);
  run(4);
  ASSERT_TRUE(state_->rename_buffer);
  EXPECT_EQ(*state_->rename_buffer, "Demo");
}

// The help menu ("?") of the top bar from the keyboard: Enter on the focused button opens it, Escape closes
// it with the focus kept on the button, and Enter on the button closes it again.
TEST_F(EditorWindow, TheHelpMenuClosesWithEscapeAndWithEnterOnItsButton) {
  namespace kc = test::keycode;
  open(true);
  point_at(400, 200);
  run(4);
  // Back, name, aspect, undo, redo, then help.
  std::vector<UiRect> seen;
  ASSERT_TRUE(tab_until([&](const UiRect& r) {
    seen.push_back(r);
    return seen.size() == 6;
  }));
  const auto help = host_->gui().keyboard.focused();
  ASSERT_TRUE(help);
  auto menu_open = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; };
  ASSERT_FALSE(menu_open());
  press_key(kc::enter);
  ASSERT_TRUE(run_until(menu_open, 200));
  state_->selection = Selection::zoom(2);
  const Selection selection = state_->selection;
  press_key(kc::escape);
  EXPECT_TRUE(run_until([&] { return !menu_open(); }, 200)) << "Escape closes the help menu";
  EXPECT_EQ(host_->gui().keyboard.focused(), help);
  EXPECT_EQ(state_->selection, selection) << "the Escape that closed the menu went no further";
  press_key(kc::enter);
  ASSERT_TRUE(run_until(menu_open, 200));
  press_key(kc::enter);
  EXPECT_TRUE(run_until([&] { return !menu_open(); }, 200)) << "Enter on the button closes it again";
}

// X key codes of the editing keys (evdev numbering + 8).
namespace editing_key {
constexpr std::uint8_t home = 110, end = 115, left = 113, right = 114, backspace = 22, a = 38, c = 54, v = 55,
                       x = 53, z = 52, q = 24, w = 25, e = 26, r = 27, t = 28, s = 39, d = 40, f = 41, g = 42;
}

// The project-name field owns the keyboard: the editing keys edit the name (one step per press, also when a
// key's press and release reach the window between two frames), and none of them moves the playhead, undoes
// a project edit or opens the export dialog.
TEST_F(EditorWindow, TextFieldOwnsTheEditingKeys) {
  namespace k = editing_key;
  open(false);
  point_at(400, 200);
  run(4);
  state_->playhead = 1.0;
  point_at(60, 24);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  run(4);
  ASSERT_TRUE(state_->rename_buffer);
  const std::string& name = *state_->rename_buffer;
  EXPECT_EQ(name, "Demo");

  type(k::a, true);  // Ctrl+A selects all: typing replaces it
  type(k::w);
  EXPECT_EQ(name, "w");
  type(k::q);
  type(k::home);
  type(k::e);
  EXPECT_EQ(name, "ewq") << "Home moves the caret to the start";
  type(k::end);
  type(k::r);
  EXPECT_EQ(name, "ewqr");
  type(k::left);
  type(k::left);
  type(k::t);
  EXPECT_EQ(name, "ewtqr") << "one character per press of Left";
  type(k::right);
  type(k::w);
  EXPECT_EQ(name, "ewtqwr");

  // Shift+Left selects, Ctrl+C copies through the clipboard, Ctrl+V pastes at the end.
  type(k::home);
  type(k::right, false, true);
  type(k::right, false, true);
  type(k::c, true);
  type(k::end);
  type(k::v, true);
  EXPECT_EQ(name, "ewtqwrew");
  // Ctrl+X cuts the selection, Ctrl+Z brings it back.
  type(k::home);
  type(k::right, false, true);
  type(k::x, true);
  EXPECT_EQ(name, "wtqwrew");
  type(k::z, true);
  EXPECT_EQ(name, "ewtqwrew");

  EXPECT_DOUBLE_EQ(state_->playhead, 1.0) << "Home, End, Left and Right stayed in the field";
  EXPECT_TRUE(std::holds_alternative<ExportClosed>(state_->export_dialog));
  EXPECT_EQ(state_->project.project.name, "Demo");
  type(kReturn);
  EXPECT_FALSE(state_->rename_buffer);
  EXPECT_EQ(state_->project.project.name, "ewtqwrew");
  // With the field gone, Home is the editor's again.
  type(k::home);
  EXPECT_DOUBLE_EQ(state_->playhead, 0.0);
}

// Bursts of one key typed faster than frames are drawn, all reaching the window between two frames: each
// press acts once, in the project-name field and on the playhead.
TEST_F(EditorWindow, EveryPressOfAQuickBurstActs) {
  namespace k = editing_key;
  open(false);
  point_at(400, 200);
  run(4);
  state_->playhead = 1.0;
  point_at(60, 24);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  run(4);
  ASSERT_TRUE(state_->rename_buffer);
  const std::string& name = *state_->rename_buffer;
  // Taps 12 ms apart (a quick typist's pace; presses of one key within the same millisecond count as one on
  // X) without a frame between them; Shift held around them all when asked.
  auto burst = [&](std::initializer_list<std::uint8_t> keys, bool shift = false) {
    if (shift) input_.key(test::keycode::shift_l, true);
    for (std::uint8_t key : keys) {
      input_.tap(key);
      input_.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
    if (shift) input_.key(test::keycode::shift_l, false);
    input_.sync();
  };

  struct Case {
    const char* what;
    std::uint8_t key;
    bool shift;
    std::uint8_t start;  // where the caret starts: Home or End
    const char* want;    // after the burst and an x typed
  };
  const Case cases[] = {
      {"Left", k::left, false, k::end, "qwertxasdfg"},
      {"Right", k::right, false, k::home, "qwertxasdfg"},
      {"Backspace", k::backspace, false, k::end, "qwertx"},
      {"Shift+Left", k::left, true, k::end, "qwertx"},
  };
  for (const Case& c : cases) {
    type(k::a, true);  // Ctrl+A: the burst below replaces the whole name
    burst({k::q, k::w, k::e, k::r, k::t, k::a, k::s, k::d, k::f, k::g});
    ASSERT_TRUE(run_until([&] { return name == "qwertasdfg"; })) << c.what << ": typed " << name;
    type(c.start);
    burst({c.key, c.key, c.key, c.key, c.key}, c.shift);
    burst({k::x});
    EXPECT_TRUE(run_until([&] { return name == c.want; })) << c.what << " five times: " << name;
  }
  EXPECT_DOUBLE_EQ(state_->playhead, 1.0) << "the field kept its keys";
  type(kReturn);
  ASSERT_FALSE(state_->rename_buffer);

  // Five presses of Right 12 ms apart step the playhead five frames on; five of Left bring it back.
  const double step = 1.0 / 30;
  for (const auto& [key, want] : {std::pair{k::right, 1.0 + 5 * step}, std::pair{k::left, 1.0}}) {
    burst({key, key, key, key, key});
    EXPECT_TRUE(run_until([&] { return std::abs(state_->playhead - want) < 1e-6; }))
        << "playhead " << state_->playhead << ", wanted " << want;
  }
}

TEST_F(EditorWindow, RenameTypesSpacesWheelZoomsAndDropsAreFiltered) {
  open(false);
  point_at(400, 200);
  run(4);
  // The name's label: a click opens the field, which keeps the keyboard while typing (Space is no Play).
  point_at(60, 24);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  run(4);
  ASSERT_TRUE(state_->rename_buffer);
  type(test::keycode::space);
  type(53);  // x
  type(test::keycode::space);
  EXPECT_FALSE(state_->playing);
  type(kReturn);
  EXPECT_FALSE(state_->rename_buffer);
  const std::string name = state_->project.project.name;
  EXPECT_NE(name.find('x'), std::string::npos) << name;
  EXPECT_EQ(name.back(), 'x') << "trailing space kept: " << name;
  // Keys reach the editor again once the field is gone.
  type(test::keycode::space);
  EXPECT_TRUE(state_->playing);
  type(test::keycode::space);
  EXPECT_FALSE(state_->playing);

  // Ctrl + wheel over the timeline zooms around the pointer; the plain wheel then scrolls.
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  const UiRect rect{layout.timeline_area.min_x, layout.timeline_area.min_y + 40, layout.timeline_area.max_x,
                    layout.timeline_area.max_y};
  const double px = rect.min_x + 104 + (rect.max_x - rect.min_x - 104) * 0.6;
  const double before_time = timeline_geometry(rect, editor_duration(*state_), state_->timeline_view.zoom,
                                               state_->timeline_view.scroll)
                                 .time_at(px);
  point_at(static_cast<float>(px), static_cast<float>(rect.min_y + 60));
  run(2);
  input_.key(test::keycode::control_l, true);
  input_.sync();
  for (int i = 0; i < 3; ++i) {
    input_.button(4, true);
    input_.button(4, false);
    input_.sync();
    run(2);
  }
  input_.key(test::keycode::control_l, false);
  input_.sync();
  run(2);
  const TimelineView view = state_->timeline_view;
  EXPECT_GT(view.zoom, 1.3f);
  const double after_time =
      timeline_geometry(rect, editor_duration(*state_), view.zoom, view.scroll).time_at(px);
  EXPECT_NEAR(after_time, before_time, 1e-3);
  input_.button(5, true);
  input_.button(5, false);
  input_.sync();
  run(3);
  EXPECT_GT(state_->timeline_view.scroll, view.scroll);
  EXPECT_EQ(state_->timeline_view.zoom, view.zoom);

  // Dropped files from the frame's input list: a text file is refused with the notice.
  last_outcome_.reset();
  test::write_text(dir_ / "notes.txt", "x");
  bool dropped = false;
  on_frame_ = [&](Gui& gui) {
    if (!dropped) gui.input.dropped.push_back((dir_ / "notes.txt").string());
    dropped = true;
  };
  run(2);
  on_frame_ = nullptr;
  ASSERT_TRUE(last_outcome_);
  EXPECT_TRUE(last_outcome_->is_error);
  EXPECT_EQ(last_outcome_->message, "Only audio files (mp3, wav, m4a, aac, flac, ogg) can be dropped here.");
  EXPECT_FALSE(state_->import_job);
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

// Root mean square of `seconds` of what the null sink plays, from its monitor (16-bit samples). The samples
// are counted rather than the time: parec hands its samples over in chunks, and on a loaded machine a fixed
// time can end before the first one. The first 0.2 s are recorded and left out, so that what the sink still
// held when the call began does not count; a deadline only fails.
double sink_level(const fs::path& folder, double seconds) {
  constexpr std::size_t frame_bytes = 4;  // two 16-bit channels
  const auto skipped = static_cast<std::size_t>(0.2 * 48000) * frame_bytes;
  const auto wanted = static_cast<std::size_t>(seconds * 48000) * frame_bytes;
  const fs::path raw = folder / "monitor.raw";
  test::run_shell(fmt::format(
      "timeout 60 parec --latency-msec=100 --device=vorlami_null.monitor --raw --format=s16le --rate=48000 "
      "--channels=2 2>/dev/null | head -c {} > '{}'",
      skipped + wanted, raw.string()));
  const std::string bytes = test::read_text(raw);
  EXPECT_EQ(bytes.size(), skipped + wanted) << "the sink's monitor gave too little within 60 s";
  if (bytes.size() <= skipped) return 0;
  const std::size_t n = (bytes.size() - skipped) / 2;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int16_t v = 0;
    std::memcpy(&v, bytes.data() + skipped + 2 * i, 2);
    sum += static_cast<double>(v) * static_cast<double>(v);
  }
  return std::sqrt(sum / static_cast<double>(n)) / 32768.0;
}

TEST_F(EditorWindow, SpacePlaysTheMixIntoTheSinkAndSpaceOrMuteSilenceIt) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server (PULSE_SERVER unset)";
  // Long enough that no slow frame, nor the sink's measure, outlasts the take while it should play.
  take_seconds_ = 30;
  open(false, true, true);
  point_at(400, 200);
  // The first mix arrives on its own.
  ASSERT_TRUE(wait_until([&] { return !state_->mix_pending && !state_->mix_key.empty(); }, 60));
  run(4);
  const double quiet = sink_level(dir_.path(), 0.5);
  ASSERT_TRUE(tap_until(test::keycode::space, [&] { return state_->playing; }))
      << "playhead " << state_->playhead;
  const double playing = sink_level(dir_.path(), 0.6);
  std::printf("sink level: stopped %.4f, playing %.4f\n", quiet, playing);
  EXPECT_GT(playing, 0.02);
  EXPECT_LT(quiet, 0.002);

  ASSERT_TRUE(state_->playing) << "playhead " << state_->playhead;
  ASSERT_TRUE(tap_until(test::keycode::space, [&] { return !state_->playing; }));
  EXPECT_LT(sink_level(dir_.path(), 0.4), 0.002);

  // Playing again, then the preview's mute button: silence while the playhead goes on.
  ASSERT_TRUE(tap_until(110, [&] { return state_->playhead == 0.0; }));  // Home
  ASSERT_TRUE(tap_until(test::keycode::space, [&] { return state_->playing; }))
      << "playhead " << state_->playhead;
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  point_at(layout.preview.max_x - 12 - 14, layout.preview.max_y - 23);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  ASSERT_TRUE(wait_until([&] { return state_->preview_muted; }));
  EXPECT_LT(sink_level(dir_.path(), 0.4), 0.002);
  EXPECT_TRUE(state_->playing) << "playhead " << state_->playhead;
}

}  // namespace
}  // namespace vorlami

// ---------------------------------------------------------------------------------------------------------
// Killed editors: the editor runs in a child process (this test program again, in the child test below) and
// is killed with SIGKILL; what it saved must open.

namespace vorlami {
namespace {

// The child: opens the project of VORLAMI_EDITOR_CHILD_DIR in a window on the parent's display and edits it.
// "once": adds a zoom, writes "edited", then idles in the program's own frame loop (timed repaints only).
// "churn": changes the zoom's level on every frame, writing "edited" after the first.
TEST(EditorChild, EditsUntilKilled) {
  const char* dir = std::getenv("VORLAMI_EDITOR_CHILD_DIR");
  const char* mode = std::getenv("VORLAMI_EDITOR_CHILD_MODE");
  if (!dir || !mode) GTEST_SKIP() << "runs only as the child of the killed-editor test";
  set_ui_language(2);
  Config config = config_default();
  config.editor_tour_done = true;
  editor_use_config(config);
  auto host = FrameHost::create(WindowOptions{"editor child", 900, 600, true, std::nullopt});
  ASSERT_TRUE(host) << host.error().message();
  auto loaded = load_project_dir(dir);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EditorServices services = default_editor_services();
  services.sound_output = false;
  auto state = open_editor(std::move(*loaded), FileLock{}, std::move(services));
  const bool churn = std::string(mode) == "churn";
  bool edited = false;
  for (std::uint64_t n = 0;; ++n) {
    (*host)->wait_for_frame(churn ? std::optional<double>(0.0) : std::nullopt);
    (*host)->run_frame([&](Gui& gui) {
      if (!edited) {
        state->playhead = 0.5;
        add_zoom_at_playhead(*state);
      } else if (churn && !state->project.project.zooms.empty()) {
        state->project.project.zooms[0].level = 1.1f + static_cast<float>(n % 30) * 0.1f;
      }
      editor_ui(gui, *state, ImVec2(0, 0), ImGui::GetIO().DisplaySize);
    });
    if (!edited) {
      edited = true;
      test::write_text(fs::path(dir) / "edited", "1");
    }
  }
}

Child start_child(const fs::path& dir, const std::string& mode) {
  test::ScopedEnv d("VORLAMI_EDITOR_CHILD_DIR", dir.string());
  test::ScopedEnv m("VORLAMI_EDITOR_CHILD_MODE", mode);
  Command command(fs::read_symlink("/proc/self/exe").string());
  command.arg("--gtest_filter=EditorChild.EditsUntilKilled");
  auto child = spawn(command);
  EXPECT_TRUE(child) << child.error().message();
  return child ? std::move(*child) : Child{};
}

bool wait_for_file(const fs::path& path, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(EditorKilled, AnEditIdleForASecondSurvivesAKillAndEveryKillLeavesAProjectThatOpens) {
  test::private_display();
  test::TempDir dir;
  LoadedProject project = make_project(dir.path(), false);
  std::string recording;
  serialize_recording_pretty(recording, project.recording);
  test::write_text(dir / "recording.json", recording);
  ASSERT_TRUE(save_project(project));

  // Edit, then no input at all: the idle editor saves on its own (its timed wake-up carries the automatic
  // save), and a SIGKILL after that keeps the edit. A loaded machine can delay the idle frame past a second,
  // so the file is watched rather than a fixed time waited.
  {
    Child child = start_child(dir.path(), "once");
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_for_file(dir / "edited", 120));
    const auto saved_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < saved_by) {
      auto on_disk = load_project_dir(dir.path());
      if (on_disk && !on_disk->project.zooms.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(child.kill());
    ASSERT_TRUE(child.wait());
    auto reopened = load_project_dir(dir.path());
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(reopened->project.zooms.size(), 1u);
  }
  // Edits on every frame, killed at random instants: project.json always opens.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> after_ms(100, 1500);
  for (int round = 0; round < 2; ++round) {
    fs::remove(dir / "edited");
    Child child = start_child(dir.path(), "churn");
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_for_file(dir / "edited", 120));
    const int wait = after_ms(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    ASSERT_TRUE(child.kill());
    ASSERT_TRUE(child.wait());
    auto reopened = load_project_dir(dir.path());
    ASSERT_TRUE(reopened) << "killed " << wait << " ms after the first edit: " << reopened.error().message();
    EXPECT_FALSE(reopened->project.zooms.empty());
  }
}

}  // namespace
}  // namespace vorlami

// ---------------------------------------------------------------------------------------------------------
// A project made by the recording session on this display, then opened in the editor.

namespace vorlami {
namespace {

TEST_F(EditorWindow, OpensAProjectRecordedOnThisDisplayWithSoundClicksAndKeys) {
  test::PrivatePulse pulse;
  if (!pulse.ok()) GTEST_SKIP() << "no PulseAudio daemon for the recording";
  test::TempDir projects;
  const auto displays = list_displays();
  ASSERT_FALSE(displays.empty());
  RecordingRequest request;
  request.microphone = "vmic";
  request.target = capture_target::Display{displays[0]};
  request.frame_rate = 30;
  auto backend = RecordingBackend::real();
  backend.create_folder = [&] {
    return create_session_folder(projects.path(), unix_seconds(), static_cast<std::int64_t>(::getpid()));
  };
  auto session = start_recording_session(request, backend);
  ASSERT_TRUE(session) << session.error().message();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  mark_recording_start(*session);
  {
    test::TonePlayer tone(440.0, 3.0, 0.5);
    const auto start = std::chrono::steady_clock::now();
    bool clicked = false, typed = false;
    xcb_window_t focus_back = XCB_NONE;
    while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(3500)) {
      write_pending_track_starts(*session);
      ASSERT_FALSE(poll_capture_error(*session)) << *poll_capture_error(*session);
      const auto since = std::chrono::steady_clock::now() - start;
      // Held for a while: the journal samples the pointer and the keys.
      if (!clicked && since > std::chrono::milliseconds(1000)) {
        // Beside the editor's window (1180 x 770 at the origin): a press on a window of ours is no click
        // of the recording.
        input_.move(ox_ + 1500, oy_ + 900);
        input_.button(1, true);
        input_.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        input_.button(1, false);
        input_.sync();
        clicked = true;
      }
      if (!typed && since > std::chrono::milliseconds(1500)) {
        // Keys that go to a window of ours are no typing of the recording: the focus follows the pointer,
        // which lies beside the editor's window, while the keys are pressed, and goes back after.
        xcb_connection_t* conn = input_.connection();
        auto focus = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
        ASSERT_TRUE(focus);
        focus_back = focus->focus;
        std::free(focus);
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                            XCB_CURRENT_TIME);
        input_.key(test::keycode::control_l, true);
        input_.key(54, true);  // C
        input_.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        input_.key(54, false);
        input_.key(test::keycode::control_l, false);
        input_.sync();
        typed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a pass of the journal reads the focus
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, focus_back, XCB_CURRENT_TIME);
        input_.sync();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  auto folder = finish_recording_thread(std::move(*session));
  ASSERT_TRUE(folder) << folder.error().full();
  auto loaded = load_project_dir(*folder);
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(loaded->recording.mic);
  EXPECT_FALSE(loaded->events.clicks.empty());
  EXPECT_FALSE(loaded->events.keys.empty());

  EditorServices services = default_editor_services();
  services.sound_output = false;
  state_ = open_editor(std::move(*loaded), FileLock{}, std::move(services));
  point_at(1100, 300);
  state_->playhead = 1.0;
  ASSERT_TRUE(wait_until(
      [&] { return state_->decoder && state_->decoder->current && !state_->waveform.empty(); }, 60));
  // The recorded tone shows as levels in the Audio lane's source.
  EXPECT_GT(*std::max_element(state_->waveform.begin(), state_->waveform.end()), 0.05f);
  run(3);
  const auto shot = screenshot();
  ASSERT_TRUE(shot);
  const UiRect pic = state_->preview_rect;
  ASSERT_TRUE(state_->gpu && state_->gpu->render_target);
  // A picture, not the unavailable card.
  const auto centre = rgb(*shot, (pic.min_x + pic.max_x) / 2, (pic.min_y + pic.max_y) / 2);
  EXPECT_FALSE(centre[0] == 23 && centre[1] == 24 && centre[2] == 27);
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  const UiRect rect{layout.timeline_area.min_x, layout.timeline_area.min_y + 40, layout.timeline_area.max_x,
                    layout.timeline_area.max_y};
  const TimelineLayout tl = build_timeline_layout(
      rect, state_->timeline_view, {&state_->project.project, &state_->project.recording, false, true});
  ASSERT_TRUE(tl.lane(LaneKind::Audio));
  // The waveform's bars at the lane's centre, lighter than the track's background.
  const double cy = tl.lane(LaneKind::Audio)->top + kLaneHeight / 2;
  int lit = 0;
  for (double x = tl.geometry.origin_x; x < tl.geometry.x_of(tl.geometry.duration) - 2; x += 1) {
    if (rgb(*shot, x, cy)[0] > 60) ++lit;
  }
  EXPECT_GT(lit, 20);
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

TEST_F(EditorWindow, BlurToolThenANewRectangleDrawnOnThePreviewIsOneUndoStep) {
  open(false);
  point_at(1100, 300);
  run(4);
  state_->playhead = 0.5;
  ASSERT_TRUE(wait_until([&] { return state_->gpu && state_->gpu->render_target; }));
  // The Blur tool, fourth in the strip.
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  float x = layout.timeline_area.min_x + 10;
  const std::array<std::pair<char32_t, const char*>, 3> before{std::pair{icon_scissors, "Cut"},
                                                               std::pair{icon_magnifying_glass_plus, "Zoom"},
                                                               std::pair{icon_fast_forward, "Speed up"}};
  for (const auto& [icon, label] : before) x += button_width(ButtonKind::Ghost, 0, icon, label) + 2;
  const float w = button_width(ButtonKind::Ghost, 0, icon_eye_slash, "Blur");
  point_at(x + w / 2, layout.timeline_area.min_y + 20);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  input_.button(1, false);
  input_.sync();
  run(4);
  ASSERT_EQ(state_->project.project.masks.size(), 1u);
  ASSERT_EQ(state_->selection.kind, SelectionKind::Mask);
  const std::size_t steps = state_->undo_stack.size();

  // Drawn from right to left, away from the mask: a new rectangle.
  run(2);
  const UiRect pic = state_->preview_rect;
  const FrameMapping map = frame_mapping(state_->gpu->last_uniforms.crect);
  auto screen = [&](float sx, float sy) {
    return ImVec2(pic.min_x + pic.width() * (map.o[0] + map.k[0] * sx),
                  pic.min_y + pic.height() * (map.o[1] + map.k[1] * sy));
  };
  const ImVec2 from = screen(0.25f, 0.05f);
  const ImVec2 to = screen(0.05f, 0.3f);
  point_at(from.x, from.y);
  run(2);
  input_.button(1, true);
  input_.sync();
  run(2);
  for (int i = 1; i <= 5; ++i) {
    const float t = static_cast<float>(i) / 5;
    point_at(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    run(2);
  }
  input_.button(1, false);
  input_.sync();
  run(4);
  const auto rect = state_->project.project.masks[0].rect;
  EXPECT_NEAR(rect[0], 0.05f, 0.02f);
  EXPECT_NEAR(rect[1], 0.05f, 0.02f);
  EXPECT_NEAR(rect[2], 0.2f, 0.02f);
  EXPECT_NEAR(rect[3], 0.25f, 0.02f);
  EXPECT_EQ(state_->undo_stack.size(), steps + 1);
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

TEST_F(EditorWindow, TimelineScrubsFromTheRulerAndAZoomBarDragIsOneUndoStep) {
  open(true);
  point_at(1100, 300);
  run(4);
  const EditorLayout layout = editor_layout(*state_, ImVec2(0, 0), ImVec2(1180, 770));
  const UiRect rect{layout.timeline_area.min_x, layout.timeline_area.min_y + 40, layout.timeline_area.max_x,
                    layout.timeline_area.max_y};
  const TimelineLayout tl = build_timeline_layout(
      rect, state_->timeline_view, {&state_->project.project, &state_->project.recording, true, true});
  auto drag = [&](double x0, double y, double x1, bool play = false) {
    point_at(static_cast<float>(x0), static_cast<float>(y));
    run(2);
    // The project is short: playback starts right before the press.
    if (play) toggle_playback(*state_, EditorClock::now());
    input_.button(1, true);
    input_.sync();
    run(2);
    for (int i = 1; i <= 4; ++i) {
      point_at(static_cast<float>(x0 + (x1 - x0) * i / 4), static_cast<float>(y));
      run(2);
    }
    input_.button(1, false);
    input_.sync();
    run(3);
  };

  // A press in the ruler while playing: playback stops, the playhead follows the pointer, the selection
  // stays.
  state_->selection = Selection::zoom(2);
  run(2);
  drag(tl.geometry.x_of(0.2), rect.min_y + 12, tl.geometry.x_of(1.2), true);
  EXPECT_FALSE(state_->playing);
  EXPECT_NEAR(state_->playhead, 1.2, 2.0 / tl.geometry.scale);
  EXPECT_EQ(state_->selection, Selection::zoom(2));

  // The zoom's body dragged right by 0.3 edited seconds: the same length, later, one undo step.
  run(3);
  const std::size_t steps = state_->undo_stack.size();
  const ZoomSegment before = state_->project.project.zooms[0];
  ASSERT_EQ(tl.zooms.size(), 1u);
  const SegmentBar& bar = tl.zooms[0];
  const double mid = (bar.xl + bar.xr) / 2;
  drag(mid, (bar.top + bar.bottom) / 2, mid + 0.3 * tl.geometry.scale);
  const ZoomSegment after = state_->project.project.zooms[0];
  EXPECT_GT(after.start, before.start + 0.1);
  EXPECT_NEAR(after.end - after.start, before.end - before.start, 1e-6);
  EXPECT_EQ(state_->undo_stack.size(), steps + 1);
  EXPECT_EQ(state_->selection, Selection::zoom(2));
  EXPECT_EQ(state_->inspector_tab, InspectorTab::Zoom);
}

}  // namespace
}  // namespace vorlami
