#include "ui/editor/export_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "editor_test_support.hpp"
#include "ui/editor/export_dialog_ui.hpp"
#include "ui/harness.hpp"
#include "ui/keyboard_focus.hpp"

namespace vorlami {
namespace {

using test::EditorFixture;
using namespace std::chrono_literals;

TEST(ExportDialog, SizesAndEstimates) {
  test::UiLanguage english(true);
  struct Case {
    ExportSettings settings;
    Aspect aspect;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {{ExportFormat::Mp4, 1080, 60}, Aspect::Wide, 1920, 1080},
      {{ExportFormat::Mp4, 1080, 60}, Aspect::Vertical, 1080, 1920},
      {{ExportFormat::Mp4, 720, 30}, Aspect::Portrait, 720, 900},
      {{ExportFormat::Gif, 1080, 60}, Aspect::Square, 720, 720},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_dialog_size(c.settings, c.aspect), (std::pair{c.w, c.h}));
  }
  // 45 MB: D = 45e6 / (1920 * 1080 * 60 * 0.09 / 8 + 24000).
  const ExportSettings mp4{ExportFormat::Mp4, 1080, 60};
  const double d = 45e6 / (1920.0 * 1080 * 60 * 0.09 / 8 + 24000);
  EXPECT_EQ(export_summary_text(mp4, Aspect::Wide, d), "1920 × 1080 · 16:9 · ≈ 45 MB");
  EXPECT_EQ(export_summary_text(mp4, Aspect::Vertical, 0.001), "1080 × 1920 · 9:16 · ≈ 0 MB");
  // A GIF's estimate uses 15 frames per second whatever fps holds.
  const ExportSettings gif{ExportFormat::Gif, 720, 60};
  EXPECT_DOUBLE_EQ(export_size_estimate_mb(10, 1280, 720, gif), 10.0 * 1280 * 720 * 15 * 0.06 / 8 / 1e6);

  ExportSettings s{ExportFormat::Gif, 1080, 60};
  limit_gif_resolution(s);
  EXPECT_EQ(s.resolution, 720u);
  s.format = ExportFormat::Mp4;
  limit_gif_resolution(s);
  EXPECT_EQ(s.resolution, 720u);
}

TEST(ExportDialog, SettingsFitTheFormatsChoices) {
  struct Case {
    ExportSettings before;
    ExportSettings after;
  };
  const Case cases[] = {
      // A GIF's 480 is no MP4 choice: the nearest MP4 quality.
      {{ExportFormat::Mp4, 480, 30}, {ExportFormat::Mp4, 720, 30}},
      {{ExportFormat::Gif, 480, 60}, {ExportFormat::Gif, 480, 60}},  // a GIF keeps whatever fps holds
      {{ExportFormat::Gif, 1080, 30}, {ExportFormat::Gif, 720, 30}},
      {{ExportFormat::Gif, 2160, 30}, {ExportFormat::Gif, 720, 30}},
      {{ExportFormat::Gif, 600, 30}, {ExportFormat::Gif, 720, 30}},  // a tie goes to the larger
      {{ExportFormat::Mp4, 1200, 30}, {ExportFormat::Mp4, 1080, 30}},
      {{ExportFormat::Mp4, 1800, 30}, {ExportFormat::Mp4, 2160, 30}},
      {{ExportFormat::Mp4, 4000, 30}, {ExportFormat::Mp4, 2160, 30}},
      {{ExportFormat::Mp4, 0, 30}, {ExportFormat::Mp4, 720, 30}},
      {{ExportFormat::Mp4, 1440, 24}, {ExportFormat::Mp4, 1440, 30}},
      {{ExportFormat::Mp4, 1440, 50}, {ExportFormat::Mp4, 1440, 60}},
  };
  for (const Case& c : cases) {
    ExportSettings s = c.before;
    fit_export_settings(s);
    EXPECT_EQ(s.resolution, c.after.resolution) << c.before.resolution;
    EXPECT_EQ(s.fps, c.after.fps) << c.before.fps;
    // A fitted choice is one the form shows, and fitting again changes nothing.
    const auto choices = export_resolution_choices(s.format);
    EXPECT_NE(std::ranges::find(choices, s.resolution), choices.end());
    ExportSettings again = s;
    fit_export_settings(again);
    EXPECT_EQ(again, s);
  }
}

TEST(ExportDialog, ProgressAndDoneTexts) {
  {
    test::UiLanguage english(true);
    EXPECT_EQ(export_progress_text(420, 65s), "42% · 1:05 left");
    EXPECT_EQ(export_progress_text(5, std::nullopt), "1%");
    EXPECT_EQ(export_saved_to_text("/home/u/Exports/Demo 2.mp4"), "Saved to /home/u/Exports");
  }
  test::UiLanguage french(false);
  test::TempDir dir;
  test::write_text(dir / "Demo.mp4", std::string(12345678, 'x'));
  EXPECT_EQ(export_done_text(dir / "Demo.mp4"), "Demo.mp4 · 12,3 Mo");
  EXPECT_EQ(export_done_text(dir / "absent.mp4"), "absent.mp4 · 0,0 Mo");
  EXPECT_EQ(export_progress_text(420, 65s), "42% · 1:05 restantes");
}

struct FakeExport final : ExportJob {
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::optional<std::expected<std::filesystem::path, std::string>>> result =
      std::make_shared<std::optional<std::expected<std::filesystem::path, std::string>>>();
  std::uint32_t progress_per_mille() const override { return 420; }
  std::string stage() const override { return "Rendering"; }
  std::optional<std::expected<std::filesystem::path, std::string>> take_result() override {
    return std::exchange(*result, std::nullopt);
  }
  void request_cancel() override { cancelled->store(true); }
  bool cancel_requested() const override { return cancelled->load(); }
  std::optional<std::chrono::seconds> remaining() override { return std::nullopt; }
};

struct ExportFixture : EditorFixture {
  Config config;
  int settings_saves = 0;
  std::vector<std::filesystem::path> revealed;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<std::optional<std::expected<std::filesystem::path, std::string>>> result;
  std::optional<LoadedProject> exported;

  ExportFixture() {
    state->services.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
    state->services.start_export = [this](LoadedProject p, std::filesystem::path, Encoder) {
      auto job = std::make_unique<FakeExport>();
      cancelled = job->cancelled;
      result = job->result;
      exported = std::move(p);
      return std::unique_ptr<ExportJob>(std::move(job));
    };
  }
  void start() {
    auto frame = this->frame(0);
    start_export_from_dialog(*state, config, "/out/Demo.mp4", frame,
                             [this](const Config&) { ++settings_saves; });
  }
  EditorFrame poll() {
    auto frame = this->frame(0);
    poll_running_export(*state, config, frame);
    return frame;
  }
};

TEST(ExportDialog, StartSavesProjectAndLookThenFollowsTheJob) {
  ExportFixture f;
  f.config.reveal_after_export = true;
  f.project().style.padding = 0.2f;
  f.start();
  EXPECT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.settings_saves, 1);
  ASSERT_TRUE(f.config.last_preset);
  EXPECT_EQ(f.config.last_preset->name, "");
  EXPECT_EQ(f.config.last_preset->style, f.project().style);
  ASSERT_TRUE(f.exported);
  EXPECT_EQ(f.exported->project, f.project());
  ASSERT_TRUE(std::holds_alternative<ExportRunning>(f.state->export_dialog));

  EXPECT_EQ(f.poll().repaint_after, 0.1);
  *f.result = std::filesystem::path("/out/Demo.mp4");
  f.poll();
  ASSERT_TRUE(std::holds_alternative<ExportDone>(f.state->export_dialog));
  f.poll();
  EXPECT_EQ(f.revealed, (std::vector<std::filesystem::path>{"/out/Demo.mp4"}));
}

TEST(ExportDialog, CancelAndFailure) {
  test::UiLanguage english(true);
  ExportFixture f;
  f.start();
  std::get<ExportRunning>(f.state->export_dialog).job->request_cancel();
  EXPECT_EQ(f.poll().outcome.kind, EditorOutcome::Kind::Stay);  // the view stays until the job reports
  *f.result = std::unexpected(std::string("Export canceled."));
  EXPECT_EQ(f.poll().outcome, EditorOutcome::notice("Export canceled.", false));
  EXPECT_TRUE(std::holds_alternative<ExportClosed>(f.state->export_dialog));

  f.start();
  *f.result = std::unexpected(std::string("Couldn't create the OpenGL context."));
  f.poll();
  ASSERT_TRUE(std::holds_alternative<ExportFailed>(f.state->export_dialog));
  EXPECT_EQ(std::get<ExportFailed>(f.state->export_dialog).message, "Couldn't create the OpenGL context.");
}

// GIF 480p, then MP4 chosen in the form: the form shows 720p, its summary says 1280 × 720, and the file that
// Export writes (real ffmpeg, the export's own GL context) is 1280 × 720.
TEST(ExportDialog, SwitchingFromGifToMp4ExportsTheSizeTheFormShows) {
  test::UiLanguage english(true);
  Recording r = test::plain_recording(1);
  r.capture_w = 320;
  r.capture_h = 180;
  EditorFixture f(r);
  ASSERT_EQ(test::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                            "'color=c=0x2060c0:s=320x180:r=30:d=1' -pix_fmt yuv420p -c:v libx264 "
                            "-preset ultrafast '" +
                            (f.dir / "screen.mp4").string() + "'"),
            0);
  f.project().export_ = ExportSettings{ExportFormat::Gif, 480, 30};
  f.state->export_dialog = ExportOptions{};
  Config config;
  test::Harness h;
  ImGui::GetIO().DisplaySize = ImVec2(1180, 770);
  std::vector<InputEvent> keys;
  EditorFrame last;
  auto draw = [&](Gui& gui) {
    gui.input.events = std::exchange(keys, {});
    EditorFrame frame = f.frame(0);
    export_dialog_ui(gui, *f.state, config, frame);
    if (frame.outcome.kind != EditorOutcome::Kind::Stay) last = frame;
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(f.project().export_.resolution, 480u);
  f.project().export_.format = ExportFormat::Mp4;  // what a click on "MP4 video" does
  h.frame(draw);
  EXPECT_EQ(f.project().export_.resolution, 720u);
  EXPECT_TRUE(export_summary_text(f.project().export_, f.project().aspect, 1).starts_with("1280 × 720 · "));
  keys.push_back(KeyEvent{Key::Enter, true, false, {}});
  h.frame(draw);
  ASSERT_TRUE(std::holds_alternative<ExportRunning>(f.state->export_dialog));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::holds_alternative<ExportRunning>(f.state->export_dialog) &&
         std::chrono::steady_clock::now() < deadline) {
    h.frame(draw);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(std::holds_alternative<ExportDone>(f.state->export_dialog))
      << (std::holds_alternative<ExportFailed>(f.state->export_dialog)
              ? std::get<ExportFailed>(f.state->export_dialog).message
              : std::string("other state"));
  const std::filesystem::path out = std::get<ExportDone>(f.state->export_dialog).path;
  EXPECT_EQ(out.extension(), ".mp4");
  const std::filesystem::path probe = f.dir / "probe.txt";
  ASSERT_EQ(test::run_shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                            "-of default=nw=1 '" +
                            out.string() + "' > '" + probe.string() + "'"),
            0);
  EXPECT_EQ(test::read_text(probe), "width=1280\nheight=720\n");
  std::filesystem::remove(out);
}

// The dialog drawn in headless frames with the kit's keyboard routing, keys given one per frame.
struct DialogFrames {
  ExportFixture& f;
  test::Harness h;
  ExportDialogLayout layout;
  std::vector<InputEvent> keys;

  explicit DialogFrames(ExportFixture& fixture) : f(fixture) {
    ImGui::GetIO().DisplaySize = ImVec2(1180, 770);
  }
  void frame() {
    h.frame([&](Gui& gui) {
      gui.input.events = std::exchange(keys, {});
      route_focus_input(gui);
      EditorFrame frame = f.frame(0);
      export_dialog_ui(gui, *f.state, f.config, frame, &layout);
    });
  }
  void key(Key k) {
    keys.push_back(KeyEvent{k, true, false, {}});
    frame();
    frame();
  }
};

// Tab walks the buttons as they read, left to right: "Cancel" before "Export", in each view.
TEST(ExportDialog, TabWalksTheButtonsLeftToRight) {
  test::UiLanguage english(true);
  ExportFixture f;
  f.state->export_dialog = ExportOptions{};
  DialogFrames d(f);
  for (int i = 0; i < 3; ++i) d.frame();
  // Past the segmented controls to the two buttons: the last two stops of the order.
  std::vector<float> lefts;
  for (int i = 0; i < 8; ++i) {
    d.key(Key::Tab);
    const auto rect = d.h.gui.keyboard.focused_rect();
    ASSERT_TRUE(rect);
    lefts.push_back(rect->min_x);
  }
  // Three segmented controls (format, quality, frame rate), then Cancel, then Export, then round again.
  const float export_left = d.layout.primary_min.x;
  const auto at_export = std::find(lefts.begin(), lefts.end(), export_left);
  ASSERT_NE(at_export, lefts.end());
  ASSERT_NE(at_export, lefts.begin());
  EXPECT_LT(*(at_export - 1), export_left) << "Cancel, left of Export, comes just before it";
  EXPECT_GT(*(at_export - 1), d.layout.min.x + 100) << "and it is a button of the row";
}

// A failure whose message is many lines of the encoder's own output (a full disk) keeps the view within the
// window: one line says what happened, and "Try again" and "Close" stay on screen.
TEST(ExportDialog, AFailureOfManyEncoderLinesKeepsItsButtonsInView) {
  test::UiLanguage english(true);
  ExportFixture f;
  std::string raw =
      "The encoder stopped (Broken pipe). av_interleaved_write_frame(): No space left on device\n";
  for (int i = 0; i < 60; ++i) {
    raw +=
        "Last message repeated 3 times\nError writing trailer of /media/exports/Demo.mp4: No space left on "
        "device\n";
  }
  f.state->export_dialog = ExportFailed{raw};
  DialogFrames d(f);
  for (int i = 0; i < 4; ++i) d.frame();
  ASSERT_TRUE(d.layout.shown);
  EXPECT_LT(d.layout.max.y - d.layout.min.y, 300.0f)
      << "the message is one bounded line, not the whole output";
  EXPECT_GE(d.layout.min.y, 0.0f);
  EXPECT_LE(d.layout.max.y, 770.0f);
  EXPECT_GT(d.layout.primary_min.y, d.layout.min.y);
  EXPECT_LT(d.layout.primary_max.y, d.layout.max.y) << "Try again is inside the dialog";
  d.key(Key::Escape);
  EXPECT_TRUE(std::holds_alternative<ExportClosed>(f.state->export_dialog));
}

TEST(ExportDialog, OptionsStopPlayback) {
  ExportFixture f;
  toggle_playback(*f.state, f.at(0));
  export_options_frame(*f.state);
  EXPECT_FALSE(f.state->playing);
  EXPECT_FALSE(f.state->player_audio->playing.load());
}

}  // namespace
}  // namespace vorlami
