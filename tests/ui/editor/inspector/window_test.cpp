// The side panel in a real GLFW window on a private Xvfb (Mesa llvmpipe), driven by XTest: every tab in both
// languages with its tiles, rings and wallpaper thumbnails probed on screenshots; a picture chosen through a
// zenity stand-in becoming the background as one undo step; the guided tour skipped with Escape and the
// help popup following a rebinding; a logo added, replaced and removed through the stand-in, an unreadable
// one leaving the preview without a logo; an added track imported through ffmpeg and synced automatically
// with the recorded mic; each slider row of the Scene, Cursor and Audio tabs dragged, moving its own member
// alone. Also, headless, every text the panel draws has its glyphs in the fonts.

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "../editor_test_support.hpp"
#include "audio/audio_fixtures.hpp"
#include "render/images.hpp"
#include "ui/editor/inspector/editor_tour.hpp"
#include "ui/editor/inspector/inspector_ui.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/fonts.hpp"
#include "ui/harness.hpp"
#include "ui/widgets.hpp"
#include "ui/window_fixture.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

using test::UiLanguage;

constexpr float kColumnX = 696, kColumnY = 48, kWidth = 1000, kHeight = 780;  // inside the 1280 x 800 screen

class InspectorWindow : public test::WindowTest {
 protected:
  void SetUp() override {
    // The panel's state is made with the window's GL context current, before the first frame.
    ASSERT_NO_FATAL_FAILURE(open_window("inspector", static_cast<int>(kWidth), static_cast<int>(kHeight), 0));
    fx_ = std::make_unique<test::EditorFixture>(recording_);
    fx_->state->config = &config_;
    InspectorHooks hooks = default_inspector_hooks();
    hooks.save_settings = [this](const Config&) -> Result<void> {
      ++saves_;
      return {};
    };
    hooks.exports_folder = [this] { return fx_->dir.path(); };
    set_inspector_hooks(*fx_->state, std::move(hooks));
    inspector_probe() = &probe_;
    settle(5);
  }
  void TearDown() override {
    inspector_probe() = nullptr;
    // GL textures go while the window's context is current.
    fx_.reset();
    host_.reset();
  }

  void draw(Gui& gui) override {
    probe_.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(17, 18, 20, 255));
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    take_thumbnails(*fx_->state);
    EditorFrame f;
    if (rules_) {
      take_import_result(*fx_->state, f);
      take_sync_result(*fx_->state, f);
    }
    if (tour_) editor_tour_start(*fx_->state, config_);
    inspector_ui(gui, *fx_->state, f, ImVec2(kColumnX, kColumnY), ImVec2(kWidth, kHeight));
    if (help_) {
      ImGui::SetCursorScreenPos(ImVec2(20, 10));
      if (ImGui::Button("help")) ImGui::OpenPopup("help-popup");
      ImGui::SetNextWindowSize(ImVec2(300, 0));
      if (ImGui::BeginPopup("help-popup")) {
        show_shortcuts_window(gui, config_, fx_->state->tour_step);
        ImGui::EndPopup();
      }
    }
    ImGui::End();
    if (tour_) editor_tour_frame(gui, *fx_->state, config_, ImVec2(0, 0), ImVec2(kWidth, kHeight));
    if (f.outcome.kind != EditorOutcome::Kind::Stay) notices_.push_back(f.outcome);
  }
  void click(const std::string& id) {
    ASSERT_TRUE(probe_.items.contains(id)) << id;
    const PointF c = probe_.items[id].centre();
    input_.click(ox_ + static_cast<int>(c.x), oy_ + static_cast<int>(c.y));
    run(4);
  }
  // Scrolls the side panel down with the wheel until the item is inside the window.
  void scroll_to(const std::string& id) {
    for (int i = 0; i < 40; ++i) {
      if (probe_.items.contains(id) && probe_.items[id].max_y < kHeight - 8) return;
      input_.move(ox_ + static_cast<int>(kColumnX + 150), oy_ + static_cast<int>(kHeight / 2));
      input_.button(5, true);
      input_.button(5, false);
      run(3);
    }
  }
  // A zenity on PATH that answers with $ZENITY_ANSWER.
  std::filesystem::path zenity_stand_in() {
    const auto bin = fx_->dir / "bin";
    std::filesystem::create_directories(bin);
    test::write_text(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$ZENITY_ANSWER\"\n");
    ::chmod((bin / "zenity").c_str(), 0755);
    return bin;
  }
  std::array<std::uint8_t, 4> px(const Image& img, float x, float y) {
    return img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }
  static bool near(std::array<std::uint8_t, 4> p, Rgb c, int tolerance = 4) {
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
           std::abs(p[2] - c.b) <= tolerance;
  }

  Recording recording_ = test::plain_recording();
  std::unique_ptr<test::EditorFixture> fx_;
  Config config_;
  InspectorProbe probe_;
  int saves_ = 0;
  bool tour_ = false, help_ = false, rules_ = false;
  std::vector<EditorOutcome> notices_;
};

TEST_F(InspectorWindow, EveryTabInBothLanguages) {
  // The wallpaper thumbnails come from their thread, as when a project opens.
  auto [tx, rx] = channel_unbounded<WallpaperThumbnail>();
  fx_->state->wallpaper_thumbnail_results = std::move(rx);
  std::jthread thumbnails([tx = std::move(tx)]() mutable { wallpaper_thumbnails_thread(std::move(tx)); });
  const float c = (304.0f - 16) / 6;
  for (bool english : {false, true}) {
    UiLanguage lang(english);
    for (std::size_t tab = 0; tab < 6; ++tab) {
      fx_->state->inspector_tab = static_cast<InspectorTab>(tab);
      run(12);
      const auto shot = screenshot();
      ASSERT_TRUE(shot);
      // The column's fill above the tab cells, and the current tab's underline.
      EXPECT_TRUE(near(px(*shot, kColumnX + 5, kColumnY + 3), Rgb{23, 24, 27})) << tab;
      const float cx = kColumnX + 8 + (static_cast<float>(tab) + 0.5f) * c;
      EXPECT_TRUE(near(px(*shot, cx, kColumnY + 57), palette::text)) << tab;
      EXPECT_FALSE(near(px(*shot, cx + c, kColumnY + 57), palette::text)) << tab;
      EXPECT_FALSE(probe_.sections.empty());
      EXPECT_TRUE(probe_.sections.front().second);  // the first section has no separator
      if (tab == 0) {
        // Gradient tiles painted with their colours, the selected one (Fjord) ringed in the accent.
        const UiRect dune = probe_.items.at("grad-tile-1");
        EXPECT_TRUE(near(px(*shot, dune.centre().x, dune.centre().y), Rgb{181, 96, 58}, 24));
        const UiRect fjord = probe_.items.at("grad-tile-0");
        bool ring = false;
        for (float x = fjord.min_x - 4; x <= fjord.min_x; x += 1) {
          const auto p = px(*shot, x, fjord.centre().y);
          ring = ring || (p[2] > 200 && p[0] < 140);
        }
        EXPECT_TRUE(ring);
      }
      if (tab == 2) {
        // No camera recorded: the notice alone.
        EXPECT_EQ(probe_.sections.size(), 1u);
        EXPECT_EQ(probe_.sections.front().first, english ? "Camera" : "Caméra");
      }
    }
    fx_->state->inspector_tab = InspectorTab::Scene;
  }
  // The wallpaper tiles show their thumbnails once they arrived.
  fx_->project().style.background = BackgroundWallpaper{0};
  thumbnails.join();
  run(10);
  const auto shot = screenshot();
  ASSERT_TRUE(shot);
  int painted = 0;
  for (int i = 0; i < 9; ++i) {
    const UiRect r = probe_.items.at("wall-tile-" + std::to_string(i));
    if (!near(px(*shot, r.centre().x, r.centre().y), palette::surface, 2)) ++painted;
  }
  EXPECT_EQ(painted, 9);
  const UiRect first = probe_.items.at("wall-tile-0");
  EXPECT_TRUE(near(px(*shot, first.min_x - 2, first.centre().y), palette::accent, 60));
}

// A PNG of one colour.
void solid_png(const std::filesystem::path& path, Rgb c) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 64 * 36; ++i) rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
  ASSERT_TRUE(save_image_rgba(path, 64, 36, rgba));
}

class CountingUploader : public SourceUploader {
 public:
  void upload_background(const DecodedImage& image) override { last = image; }
  void upload_logo(const DecodedImage&) override {}
  void clear_logo() override {}
  std::optional<DecodedImage> last;
};

TEST_F(InspectorWindow, PictureFromTheDialogIsOneUndoStep) {
  UiLanguage lang(true);
  // zenity on PATH answers with the picture's path.
  const auto picture = fx_->dir / "orange.png";
  solid_png(picture, Rgb{250, 120, 10});
  const auto bin = fx_->dir / "bin";
  std::filesystem::create_directories(bin);
  test::write_text(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$ZENITY_ANSWER\"\n");
  ::chmod((bin / "zenity").c_str(), 0755);
  test::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  test::ScopedEnv answer("ZENITY_ANSWER", picture.string());

  CountingUploader uploader;
  auto commit = [&](double at) {
    EditorFrame f = fx_->frame(at);
    commit_edit(*fx_->state, f, false);
  };
  fx_->project().style.background = BackgroundGradient{0};
  commit(0);
  run(3);
  click("grad-tile-2");
  commit(1);
  click("bg-kind");  // the middle cell: Color
  EXPECT_TRUE(std::holds_alternative<BackgroundColor>(fx_->project().style.background));
  commit(2);
  fx_->project().style.background = BackgroundWallpaper{3};
  commit(3);
  test::settle_source_textures(*fx_->state, uploader);
  ASSERT_TRUE(uploader.last);
  run(3);
  click("import-image");
  for (int i = 0; i < 300 && !std::holds_alternative<BackgroundImage>(fx_->project().style.background); ++i)
    frame();
  ASSERT_EQ(fx_->project().style.background, Background{BackgroundImage{picture.string()}});
  commit(4);
  // The preview's background picture follows.
  test::settle_source_textures(*fx_->state, uploader);
  ASSERT_TRUE(uploader.last);
  EXPECT_EQ(uploader.last->rgba[0], 250);
  EXPECT_EQ(uploader.last->rgba[1], 120);
  const std::size_t steps = fx_->state->undo_stack.size();
  EXPECT_EQ(steps, 4u);
  // Saved automatically after the idle time.
  commit(5);
  ASSERT_FALSE(fx_->saves.empty());
  EXPECT_EQ(fx_->saves.back().style.background, fx_->project().style.background);
  undo(*fx_->state, fx_->at(6));
  EXPECT_EQ(fx_->project().style.background, Background{BackgroundWallpaper{3}});
  test::settle_source_textures(*fx_->state, uploader);
  EXPECT_NE(uploader.last->rgba[0], 250);
}

// The logo slot as the preview fills it: the red of each logo uploaded, and the clears.
class LogoUploader : public SourceUploader {
 public:
  void upload_background(const DecodedImage&) override {}
  void upload_logo(const DecodedImage& image) override { reds.push_back(image.rgba[0]); }
  void clear_logo() override { ++clears; }
  std::vector<std::uint8_t> reds;
  int clears = 0;
};

TEST_F(InspectorWindow, LogoAddedReplacedAndRemoved) {
  UiLanguage lang(true);
  const auto red = fx_->dir / "red.png";
  const auto blue = fx_->dir / "blue.png";
  const auto broken = fx_->dir / "broken.png";
  solid_png(red, Rgb{220, 30, 30});
  solid_png(blue, Rgb{20, 40, 230});
  test::write_text(broken, "not a picture");
  test::ScopedEnv path("PATH", zenity_stand_in().string() + ":" + std::getenv("PATH"));
  test::ScopedEnv answer("ZENITY_ANSWER", red.string());
  LogoUploader uploader;
  auto logo_path = [&]() -> std::string {
    return fx_->project().style.overlay ? fx_->project().style.overlay->path : std::string();
  };
  auto choose = [&](const std::string& button, const std::filesystem::path& file) {
    ::setenv("ZENITY_ANSWER", file.c_str(), 1);
    run(3);
    scroll_to(button);
    click(button);
    for (int i = 0; i < 300 && logo_path() != file.string(); ++i) frame();
    ASSERT_EQ(logo_path(), file.string());
    test::settle_source_textures(*fx_->state, uploader);
  };

  choose("add-logo", red);
  ASSERT_EQ(uploader.reds, std::vector<std::uint8_t>{220});
  EXPECT_EQ(fx_->state->overlay_key, std::optional<std::string>(red.string()));
  EXPECT_FLOAT_EQ(fx_->state->overlay_aspect, 64.0f / 36.0f);

  // Replacing keeps the placement and shows the new picture.
  fx_->project().style.overlay->corner = Corner::BottomLeft;
  choose("replace-logo", blue);
  EXPECT_EQ(fx_->project().style.overlay->corner, Corner::BottomLeft);
  ASSERT_EQ(uploader.reds, (std::vector<std::uint8_t>{220, 20}));
  EXPECT_EQ(fx_->state->overlay_key, std::optional<std::string>(blue.string()));

  run(3);
  scroll_to("remove-logo");
  click("remove-logo");
  EXPECT_FALSE(fx_->project().style.overlay);
  test::settle_source_textures(*fx_->state, uploader);
  EXPECT_FALSE(fx_->state->overlay_key);  // the preview draws no logo

  // An unreadable file: the project names it, the preview stays without a logo, and it is not retried.
  choose("add-logo", broken);
  for (int i = 0; i < 5; ++i) test::settle_source_textures(*fx_->state, uploader);
  EXPECT_FALSE(fx_->state->overlay_key);
  EXPECT_EQ(fx_->state->overlay_failed, std::optional<std::string>(broken.string()));
  EXPECT_EQ(uploader.reds.size(), 2u);
  EXPECT_EQ(uploader.clears, 1);
}

// A project whose recording has a microphone take, "mic.wav" (written by the test).
class InspectorWindowWithMic : public InspectorWindow {
 protected:
  InspectorWindowWithMic() { recording_.mic = AudioTrack{"mic.wav", 0.0, 1, 48000}; }
};

TEST_F(InspectorWindowWithMic, AddedAudioSyncedAutomaticallyMutesTheMic) {
  UiLanguage lang(true);
  rules_ = true;
  fx_->state->inspector_tab = InspectorTab::Audio;
  const std::vector<float> mic = test::noise_bursts(10, 11);
  test::write_wav(fx_->dir / "mic.wav", mic, 1, SF_FORMAT_PCM_16);
  // The same sound heard by another recorder, starting 2.5 s into the recording.
  constexpr double offset = 2.5;
  const auto from = static_cast<std::ptrdiff_t>(offset * 48000);
  const std::vector<float> cut(mic.begin() + from, mic.begin() + from + 6 * 48000);
  const auto take = fx_->dir / "Take.WAV";
  test::write_wav(take, test::to_stereo(cut), 2, SF_FORMAT_PCM_16);
  test::ScopedEnv path("PATH", zenity_stand_in().string() + ":" + std::getenv("PATH"));
  test::ScopedEnv answer("ZENITY_ANSWER", take.string());

  run(3);
  scroll_to("add-audio");
  click("add-audio");
  // Converted by ffmpeg into the project folder.
  for (int i = 0; i < 1500 && fx_->project().extra_audio.empty(); ++i) frame();
  ASSERT_EQ(fx_->project().extra_audio.size(), 1u);
  const AudioClip added = fx_->project().extra_audio.front();
  EXPECT_TRUE(std::filesystem::exists(fx_->dir / added.file)) << added.file;
  EXPECT_FALSE(fx_->project().audio.mic_muted);

  // "Synced to video" (the left cell) shows the alignment button.
  const std::string mode = fmt::format("amode{}", added.id);
  run(3);
  scroll_to(mode);
  ASSERT_TRUE(probe_.items.contains(mode));
  const UiRect cells = probe_.items.at(mode);
  input_.click(ox_ + static_cast<int>(cells.min_x + (cells.max_x - cells.min_x) * 0.25f),
               oy_ + static_cast<int>(cells.centre().y));
  run(4);
  ASSERT_TRUE(fx_->project().extra_audio.front().sync);
  const std::string align = fmt::format("align-{}", added.id);
  scroll_to(align);
  click(align);
  ASSERT_TRUE(fx_->state->sync_job);
  for (int i = 0; i < 1500 && fx_->state->sync_job; ++i) frame();
  ASSERT_FALSE(fx_->state->sync_job);
  const AudioClip& synced = fx_->project().extra_audio.front();
  ASSERT_TRUE(synced.sync);
  EXPECT_NEAR(synced.offset, offset, 0.01);
  EXPECT_TRUE(synced.replaced_mic);
  EXPECT_TRUE(fx_->project().audio.mic_muted);

  // Removing the track gives the recorded mic back.
  const std::string remove = fmt::format("track-remove-{}", added.id);
  run(3);
  scroll_to(remove);
  click(remove);
  EXPECT_TRUE(fx_->project().extra_audio.empty());
  EXPECT_FALSE(fx_->project().audio.mic_muted);
}

// A window take with both recorded sounds, two added tracks, a logo and a custom gradient being edited, so
// that every slider row of the Scene, Cursor and Audio tabs is drawn.
class InspectorWindowEveryRow : public InspectorWindow {
 protected:
  InspectorWindowEveryRow() {
    recording_.source_kind = SourceKind::Window;
    recording_.title_bar = 28;
    recording_.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
    recording_.system = AudioTrack{"system.wav", 0.0, 2, 48000};
  }

  // Wheels the side panel until the item lies wholly inside its visible part.
  void bring_into_view(const std::string& id) {
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(probe_.items.contains(id)) << id;
      const UiRect r = probe_.items.at(id);
      int wheel = 0;
      if (r.max_y > kHeight - 8) {
        wheel = 5;
      } else if (r.min_y < kColumnY + 59 + 8) {
        wheel = 4;
      } else {
        return;
      }
      input_.move(ox_ + static_cast<int>(kColumnX + 150), oy_ + static_cast<int>(kHeight / 2));
      input_.button(wheel, true);
      input_.button(wheel, false);
      run(3);
    }
    FAIL() << id << " never came into view";
  }

  // Presses the slider of row `id` at `from` of its travel, moves the pointer to `to` over a few frames and
  // releases it there. The row is the label (72), the slider, the value (40), 10 points apart; the knob
  // travels from 7 points inside either end of the slider.
  void drag_row(const std::string& id, float from, float to) {
    const UiRect r = probe_.items.at(id);
    const float left = r.min_x + 82 + 7, right = r.max_x - 50 - 7;
    const int y = oy_ + static_cast<int>(r.centre().y);
    auto x = [&](float f) { return ox_ + static_cast<int>(left + (right - left) * f); };
    input_.move(x(from), y);
    run(3);
    input_.button(1, true);
    run(3);
    for (int i = 1; i <= 5; ++i) {
      input_.move(x(from + (to - from) * static_cast<float>(i) / 5), y);
      run(2);
    }
    input_.button(1, false);
    run(3);
  }
};

// Each slider row, dragged with the pointer, moves its own member and nothing else of the project. Rows that
// hand the slider a scaled copy of their member once shared one identity (the copy's address): dragging
// Padding moved Shadow, the logo's Size moved its Opacity, Mic moved Computer.
TEST_F(InspectorWindowEveryRow, EachSliderRowMovesOnlyItsOwnMember) {
  UiLanguage lang(true);
  Project& p = fx_->project();
  p.style.background =
      BackgroundCustom{{Color{200, 40, 40}, Color{40, 200, 40}, Color{40, 40, 200}}, 30, false};
  fx_->state->inspector.gradient_editor_open = true;
  p.style.padding = 0.025f;
  p.style.radius = 5;
  p.style.shadow = 0.1f;
  p.trim_top = 40;
  p.style.overlay = Overlay{(fx_->dir / "logo.png").string(), Corner::TopRight, 0.06f, 0.2f};
  p.cursor.size = 0.75f;
  p.audio.mic_volume = 0.2f;
  p.audio.system_volume = 0.2f;
  for (std::uint64_t id : {1, 2}) {
    AudioClip track;
    track.id = id;
    track.name = fmt::format("Track {}", id);
    track.file = fmt::format("track{}.wav", id);
    track.duration = 5;
    track.volume = 0.2f;
    p.extra_audio.push_back(track);
  }

  struct Row {
    InspectorTab tab;
    std::string id;
    std::function<double(const Project&)> get;
    std::function<void(Project&, const Project&)> take;  // the row's member of the second into the first
  };
  auto row = [](InspectorTab tab, std::string id, auto member) {
    return Row{tab, std::move(id), [member](const Project& q) { return static_cast<double>(member(q)); },
               [member](Project& to, const Project& from) { member(to) = member(from); }};
  };
  using enum InspectorTab;
  const std::vector<Row> rows{
      row(
          Scene, "row:Angle",
          [](auto& q) -> auto& { return std::get<BackgroundCustom>(q.style.background).angle; }),
      row(
          Scene, "row:Padding", [](auto& q) -> auto& { return q.style.padding; }),
      row(
          Scene, "row:radius", [](auto& q) -> auto& { return q.style.radius; }),
      row(
          Scene, "row:Shadow", [](auto& q) -> auto& { return q.style.shadow; }),
      row(
          Scene, "row:height", [](auto& q) -> auto& { return q.trim_top; }),
      row(
          Scene, "row:Size", [](auto& q) -> auto& { return q.style.overlay->size; }),
      row(
          Scene, "row:Opacity", [](auto& q) -> auto& { return q.style.overlay->opacity; }),
      row(
          Cursor, "row:Size", [](auto& q) -> auto& { return q.cursor.size; }),
      row(
          Audio, "row:Mic", [](auto& q) -> auto& { return q.audio.mic_volume; }),
      row(
          Audio, "row:Computer", [](auto& q) -> auto& { return q.audio.system_volume; }),
      row(
          Audio, "track-volume-1", [](auto& q) -> auto& { return q.extra_audio[0].volume; }),
      row(
          Audio, "track-volume-2", [](auto& q) -> auto& { return q.extra_audio[1].volume; }),
  };
  for (const Row& r : rows) {
    fx_->state->inspector_tab = r.tab;
    run(5);
    ASSERT_NO_FATAL_FAILURE(bring_into_view(r.id));
    const Project before = fx_->project();
    drag_row(r.id, 0.3f, 0.8f);
    const Project& after = fx_->project();
    EXPECT_NE(r.get(after), r.get(before)) << r.id << " did not move";
    for (const Row& other : rows) {
      if (&other == &r) continue;
      EXPECT_EQ(other.get(after), other.get(before)) << "dragging " << r.id << " moved " << other.id;
    }
    Project want = before;
    r.take(want, after);
    EXPECT_TRUE(want == after) << "dragging " << r.id << " changed more than its member";
  }
}

// The look-preset menu casts the dialogs' shadow: 4 points below its edge the panel is darkened by black at
// 115 x 16/24 (the blur fades over 24 points about the edge moved 8 down), 26 points below and above its top
// left corner the panel is untouched. Probed against a picture of the same panel with the menu closed.
TEST_F(InspectorWindow, LookPresetMenuCastsTheDialogShadow) {
  run(10);
  const auto closed = screenshot();
  ASSERT_TRUE(closed);
  click("look-chip");
  run(6);
  ASSERT_TRUE(probe_.items.contains("preset:0"));
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  ASSERT_TRUE(menu);
  const ImVec2 min = menu->Pos, max(menu->Pos.x + menu->Size.x, menu->Pos.y + menu->Size.y);
  const auto open = screenshot();
  ASSERT_TRUE(open);
  const float cx = std::round((min.x + max.x) / 2);
  auto expect_darkened = [&](float x, float y, double alpha, const char* what) {
    const auto before = px(*closed, x, y), after = px(*open, x, y);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(after[i], before[i] * (1.0 - alpha / 255.0), 2.0) << what << " channel " << i;
  };
  expect_darkened(cx, max.y + 4, 115.0 * 16 / 24, "shadow below");
  expect_darkened(cx, max.y + 26, 0, "past the shadow");
  expect_darkened(min.x - 12, min.y - 8, 0, "no shadow above");
  // The menu's own fill, (27, 28, 32) at alpha 250, covers the panel.
  EXPECT_TRUE(near(px(*open, cx, max.y - 3), Rgb{27, 28, 32}, 3));
}

TEST_F(InspectorWindow, TourSkippedWithEscapeAndHelpPopup) {
  UiLanguage lang(true);
  test::ScopedEnv shot("VORLAMI_SHOT", std::nullopt);
  test::ScopedEnv debug("VORLAMI_DEBUG_TOUR", std::nullopt);
  fx_->state->tour_targets = {UiRect{0, 48, 696, 560}, UiRect{696, 48, 1000, 780}, UiRect{0, 560, 696, 780},
                              UiRect{820, 10, 880, 38}, UiRect{900, 10, 990, 38}};
  tour_ = true;
  run(5);
  ASSERT_EQ(fx_->state->tour_step, 0u);
  const auto image = screenshot();
  ASSERT_TRUE(image);
  // Dimmed outside the preview, the card drawn, and a click outside the card reaches nothing under it.
  ASSERT_TRUE(probe_.items.contains("tour-card"));
  const UiRect card = probe_.items.at("tour-card");
  EXPECT_TRUE(near(px(*image, card.min_x + 8, card.max_y - 8), Rgb{23, 24, 27}, 3));
  const auto dim = px(*image, 850, 20);
  EXPECT_LT(dim[0], 12);
  const InspectorTab tab = fx_->state->inspector_tab;
  input_.click(ox_ + static_cast<int>(kColumnX + 8 + 4.5f * (288.0f / 6)),
               oy_ + static_cast<int>(kColumnY + 30));
  run(4);
  EXPECT_EQ(fx_->state->inspector_tab, tab);
  click("tour-next");
  EXPECT_EQ(fx_->state->tour_step, 1u);
  input_.tap(test::keycode::escape);
  run(4);
  EXPECT_FALSE(fx_->state->tour_step);
  EXPECT_TRUE(config_.editor_tour_done);
  EXPECT_EQ(saves_, 1);

  // The help popup shows a rebinding at once and replays the tour.
  help_ = true;
  config_.shortcuts.split = Shortcut{true, false, false, "K"};
  run(2);
  input_.click(ox_ + 30, oy_ + 18);
  run(4);
  EXPECT_TRUE(probe_.items.contains("help-keys:Ctrl + K"));
  config_.shortcuts.split = Shortcut{false, true, false, "J"};
  run(2);
  EXPECT_TRUE(probe_.items.contains("help-keys:⇧ + J"));
  EXPECT_FALSE(probe_.items.contains("help-keys:Ctrl + K"));
  click("help-replay");
  EXPECT_EQ(fx_->state->tour_step, 0u);
  EXPECT_FALSE(probe_.items.contains("help-replay"));  // the popup closed
  // Ending a replayed tour does not save again.
  input_.tap(test::keycode::escape);
  run(4);
  EXPECT_FALSE(fx_->state->tour_step);
  EXPECT_EQ(saves_, 1);
}

// Every text literal of the panel's sources has its glyphs in the text fonts: nothing renders as '?'.
TEST(InspectorGlyphs, EveryTextHasItsGlyphs) {
  test::Harness harness;
  const std::filesystem::path dir = std::filesystem::path(VORLAMI_SOURCE_DIR) / "src/ui/editor/inspector";
  const std::regex literal("\"((?:[^\"\\\\]|\\\\.)*)\"");
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto it = std::sregex_iterator(source.begin(), source.end(), literal); it != std::sregex_iterator();
         ++it) {
      const std::string text = (*it)[1].str();
      if (text.find('\\') != std::string::npos || text.starts_with("##")) continue;
      for (FontFamily family : {FontFamily::Proportional, FontFamily::Medium, FontFamily::Semibold}) {
        ImFont* font = font_of(family, 13).font;
        ASSERT_NE(font, nullptr);
        std::size_t i = 0;
        while (i < text.size()) {
          const char32_t cp = utf8_next(text, i);
          if (cp < 0x20) continue;
          EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
              << "U+" << std::hex << static_cast<unsigned>(cp) << " in \"" << text << "\"";
        }
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 300u);
}

}  // namespace
}  // namespace vorlami
