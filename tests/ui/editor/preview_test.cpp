#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "export/export.hpp"
#include "i18n/language.hpp"
#include "media/player/player.hpp"
#include "render/compositor.hpp"
#include "render/gl_context.hpp"
#include "support/test_support.hpp"
#include "ui/editor/preview_gpu.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

TEST(PreviewRenderSize, FollowsThePictureWithinItsBounds) {
  struct Case {
    float w, h, scale;
    std::uint32_t want_w, want_h;
  };
  const Case cases[] = {
      {640, 360, 1, 640, 360},    {640, 360, 2, 1280, 720}, {1600, 900, 2, 1920, 1080},
      {300.5f, 101, 1, 300, 100}, {5, 3, 1, 16, 16},        {1000, 4000, 1, 480, 1920},
      {0, 0, 1, 16, 16},          {641, 361, 1, 640, 360},
  };
  for (const Case& c : cases) {
    const auto size = preview_render_size(c.w, c.h, c.scale);
    EXPECT_EQ(size[0], c.want_w) << c.w << "x" << c.h << " @" << c.scale;
    EXPECT_EQ(size[1], c.want_h) << c.w << "x" << c.h << " @" << c.scale;
  }
}

// A project whose screen video is one colour in its first second and another in the next, with a white
// patch in the top-left corner (a picture upside down or mirrored would move it).
struct PreviewProject {
  test::TempDir dir;
  LoadedProject loaded;

  PreviewProject() {
    set_ui_language(2);
    const std::string graph =
        "color=c=0x2060c0:s=320x180:r=30:d=1[a];color=c=0xc08020:s=320x180:r=30:d=1[b];"
        "[a][b]concat=n=2,drawbox=x=0:y=0:w=80:h=45:color=white:t=fill[out0]";
    const fs::path screen = dir / "screen.mp4";
    EXPECT_EQ(test::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i '" + graph +
                              "' -pix_fmt yuv420p -c:v libx264 -preset ultrafast '" + screen.string() + "'"),
              0);
    loaded.folder = dir.path();
    Recording& r = loaded.recording;
    r.capture_w = 320;
    r.capture_h = 180;
    r.duration = 2;
    r.created = 1'700'000'000;
    loaded.project = project_from_recording("Preview", r);
    loaded.project.export_ = ExportSettings{ExportFormat::Mp4, 180, 30};  // 320 x 180
    loaded.project.aspect = Aspect::Wide;
  }
};

// The editor on the project without its workers or sound, its GPU preview made on first use in the GL
// context current on this thread.
std::unique_ptr<EditorState> open_preview_editor(const LoadedProject& project) {
  EditorServices services = default_editor_services();
  services.media_workers = false;
  services.sound_output = false;
  services.mix_worker = [](Receiver<Project>, Sender<AudioMixResult>) {};
  return open_editor(project, FileLock{}, std::move(services));
}

std::vector<std::uint8_t> export_frame(const LoadedProject& project, std::uint64_t index) {
  ExportShared shared{std::make_shared<std::atomic<std::uint32_t>>(0), std::make_shared<ExportStage>(),
                      std::stop_source()};
  ExportHooks hooks;
  std::vector<std::uint8_t> kept;
  hooks.on_frame = [&](std::uint64_t i, double, std::span<const std::uint8_t> rgba) {
    if (i == index) kept.assign(rgba.begin(), rgba.end());
  };
  auto slot = std::make_shared<ExportResultSlot>();
  export_job_thread(project, project.folder / "out.mp4", Encoder::Auto, shared, slot, hooks);
  return kept;
}

std::array<int, 3> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                         std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

// The preview's compositor made on its first frame, or made ahead (as the shell does while Home is idle)
// and taken over by the editor: for another take, or for this very take at the size it is drawn at here (its
// screen slot, render target and background cache then serve the editor as they are).
enum class Compositing { MadeByTheEditor, MadeAhead, MadeAheadForTheTake };

void take_compositor(EditorState& state, Compositing how) {
  if (how == Compositing::MadeByTheEditor) return;
  ASSERT_TRUE(state.decoder);
  PreviewForecast forecast = plain_preview_forecast();
  if (how == Compositing::MadeAheadForTheTake) {
    forecast.recording = state.project.recording;
    forecast.project = state.project.project;
    forecast.screen_frames = state.decoder->size;
    forecast.target = {320, 180};
  }
  auto prepared = prepare_preview_gpu(forecast);
  ASSERT_TRUE(prepared) << prepared.error().message();
  state.gpu = std::move(*prepared);
}

class PreviewPicture : public testing::TestWithParam<Compositing> {};
INSTANTIATE_TEST_SUITE_P(Either, PreviewPicture,
                         testing::Values(Compositing::MadeByTheEditor, Compositing::MadeAhead,
                                         Compositing::MadeAheadForTheTake));

TEST_P(PreviewPicture, EqualsTheExportedFrameAtAPausedTime) {
  PreviewProject made;
  const std::vector<std::uint8_t> exported = export_frame(made.loaded, 45);  // 1.5 s at 30 fps
  ASSERT_EQ(exported.size(), 320u * 180u * 4u);

  auto context = GlContext::create_headless();
  ASSERT_TRUE(context) << context.error().message();
  ASSERT_TRUE(context->make_current());
  std::vector<std::uint8_t> preview;
  CompositorUniforms uniforms{};
  {
    auto state = open_preview_editor(made.loaded);
    state->decoder = open_preview_source(state->project);
    take_compositor(*state, GetParam());
    state->playhead = 1.5;

    // The decoder answers asynchronously: draw frames until the frame for the playhead has arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(render_preview_frame(*state, 320, 180));
      arrived = state->decoder->current && std::abs(state->decoder->current->time - 1.5) < 0.02;
      if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(arrived);
    ASSERT_TRUE(render_preview_frame(*state, 320, 180));
    ASSERT_TRUE(state->gpu && state->gpu->render_target);
    EXPECT_EQ(state->gpu->render_target->width, 320u);
    ASSERT_TRUE(read_back_frame(*state->gpu->render_target, preview));
    uniforms = state->gpu->last_uniforms;
    state.reset();  // its GL objects go while the context is current
  }
  ASSERT_EQ(preview.size(), exported.size());

  int worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < preview.size(); ++i) {
    const int d = std::abs(int{preview[i]} - int{exported[i]});
    if (d > worst) {
      worst = d;
      worst_at = i;
    }
  }
  std::printf("preview vs export: largest difference %d at byte %zu\n", worst, worst_at);
  EXPECT_LE(worst, 1);

  // Independent of both pipelines: the second second's colour shows in the window, the white patch at its
  // top-left (the picture is upright, top row first).
  const Vec4 c = uniforms.crect;
  ASSERT_GT(c[2], 0.2f);
  ASSERT_GT(c[3], 0.2f);
  const auto at = [&](float fx, float fy) {
    return pixel(preview, 320, static_cast<std::uint32_t>((c[0] + c[2] * fx) * 320),
                 static_cast<std::uint32_t>((c[1] + c[3] * fy) * 180));
  };
  const std::array<int, 3> second = at(0.75f, 0.75f);
  const std::array<int, 3> patch = at(0.1f, 0.1f);
  const std::array<int, 3> want{0xc0, 0x80, 0x20};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(second[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 12) << k;
    EXPECT_GT(patch[static_cast<std::size_t>(k)], 235) << k;
  }
}

// The compositor is made before the video's first picture: its screen slot already has the size of the
// decoder's frames (the passes drawn while that picture is decoded are the ones that show it), and the
// picture, when it comes, is written into that texture rather than a new one. Made ahead for the take, the
// editor draws into the target made then, over the background cached then.
TEST_P(PreviewPicture, TheScreenSlotHasTheFramesSizeBeforeTheFirstPicture) {
  PreviewProject made;
  auto context = GlContext::create_headless();
  ASSERT_TRUE(context) << context.error().message();
  ASSERT_TRUE(context->make_current());
  auto state = open_preview_editor(made.loaded);
  state->decoder = open_preview_source(state->project);
  take_compositor(*state, GetParam());
  const VideoSize size = state->decoder->size;
  ASSERT_GT(size.width, 2u);
  const unsigned prepared = state->gpu ? state->gpu->compositor->slots[slot_screen].texture.name() : 0;
  const unsigned prepared_target =
      state->gpu && state->gpu->render_target ? state->gpu->render_target->texture.name() : 0;
  const auto prepared_background = state->gpu ? state->gpu->compositor->bg_cache_key : std::nullopt;

  ASSERT_TRUE(render_preview_frame(*state, 320, 180));
  ASSERT_TRUE(state->gpu && state->gpu->compositor);
  EXPECT_FALSE(state->decoder->current);
  const SourceSlot& slot = state->gpu->compositor->slots[slot_screen];
  EXPECT_EQ(slot.width, size.width);
  EXPECT_EQ(slot.height, size.height);
  const unsigned texture = slot.texture.name();
  // Made ahead for the take, the slot, the target and the cached background are the ones made then.
  if (GetParam() == Compositing::MadeAheadForTheTake) {
    EXPECT_EQ(texture, prepared);
    EXPECT_EQ(state->gpu->render_target->texture.name(), prepared_target);
    ASSERT_TRUE(prepared_background);
    EXPECT_EQ(state->gpu->compositor->bg_cache_key, prepared_background);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!state->preview_picture_shown && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(render_preview_frame(*state, 320, 180));
    if (!state->preview_picture_shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(state->preview_picture_shown);
  EXPECT_EQ(state->gpu->compositor->slots[slot_screen].texture.name(), texture);
  state.reset();  // its GL objects go while the context is current
}

// Home draws the compositor it made ahead again when the take it forecasts changes (a source turned off
// shrinks the timeline, another monitor gives other frames): at the new sizes, with the programs it has.
TEST(PreviewMadeAhead, IsDrawnAgainForAnotherForecastWithItsPrograms) {
  auto context = GlContext::create_headless();
  ASSERT_TRUE(context) << context.error().message();
  ASSERT_TRUE(context->make_current());
  const PreviewForecast first = plain_preview_forecast(VideoSize{320, 180});
  auto gpu = prepare_preview_gpu(first);
  ASSERT_TRUE(gpu) << gpu.error().message();
  PreviewGpu& made = **gpu;
  EXPECT_TRUE(preview_drawn_for(made, first));
  const std::size_t programs = made.compositor->variants.size();

  PreviewForecast second = first;
  second.screen_frames = VideoSize{640, 360};
  second.target = {256, 144};
  EXPECT_FALSE(preview_drawn_for(made, second));
  ASSERT_TRUE(draw_preview_forecast(made, second));
  EXPECT_TRUE(preview_drawn_for(made, second));
  EXPECT_FALSE(preview_drawn_for(made, first));
  EXPECT_EQ(made.compositor->slots[slot_screen].width, 640u);
  ASSERT_TRUE(made.compositor->bg_cache_key);
  EXPECT_EQ((*made.compositor->bg_cache_key)[0], 256.0f);  // the background cached at the new size
  EXPECT_EQ(made.compositor->variants.size(), programs);
  gpu = make_error("dropped while the context is current");
}

// Frames that change nothing the picture is made from keep the last composited picture; any change (a
// style edit, another size) composites again.
TEST(PreviewFrame, CompositesOnlyWhenItsInputsChange) {
  PreviewProject made;
  auto context = GlContext::create_headless();
  ASSERT_TRUE(context) << context.error().message();
  ASSERT_TRUE(context->make_current());
  auto state = open_preview_editor(made.loaded);
  state->playhead = 1.0;

  ASSERT_TRUE(render_preview_frame(*state, 320, 180));
  ASSERT_TRUE(state->gpu);
  const std::uint64_t first = state->gpu->passes;
  EXPECT_EQ(first, 1u);
  std::vector<std::uint8_t> before;
  ASSERT_TRUE(read_back_frame(*state->gpu->render_target, before));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(render_preview_frame(*state, 320, 180));
  EXPECT_EQ(state->gpu->passes, first);

  state->project.project.style.padding = 0.2f;
  ASSERT_TRUE(render_preview_frame(*state, 320, 180));
  EXPECT_EQ(state->gpu->passes, first + 1);
  std::vector<std::uint8_t> after;
  ASSERT_TRUE(read_back_frame(*state->gpu->render_target, after));
  EXPECT_NE(before, after);

  state->playhead = 1.5;
  ASSERT_TRUE(render_preview_frame(*state, 320, 180));
  const std::uint64_t moved = state->gpu->passes;
  ASSERT_TRUE(render_preview_frame(*state, 320, 180));
  EXPECT_EQ(state->gpu->passes, moved);

  ASSERT_TRUE(render_preview_frame(*state, 160, 90));
  EXPECT_EQ(state->gpu->passes, moved + 1);
  EXPECT_EQ(state->gpu->render_target->width, 160u);
  state.reset();  // its GL objects go while the context is current
}

}  // namespace
}  // namespace vorlami
