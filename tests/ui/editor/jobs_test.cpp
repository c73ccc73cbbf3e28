// Opening rules, the folder lock, dropped files and the audio import, background results and closing.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "editor_test_support.hpp"
#include "project/caption_style.hpp"
#include "project/json.hpp"
#include "project/settings.hpp"
#include "render/cursor.hpp"
#include "util/atomic_file.hpp"
#include "util/gui_wake.hpp"

namespace vorlami {
namespace {

using test::EditorFixture;
using namespace std::chrono_literals;

TEST(EditorOpening, TitleBarTrim) {
  struct Case {
    std::uint32_t w, h, trim;
    CropRect crop;
  };
  const Case cases[] = {
      {1440, 900, 28, {0, 28, 1440, 872}},
      {1440, 60, 28, {0, 0, 1440, 60}},
      {1440, 900, 900, {0, 836, 1440, 64}},
      {1920, 1080, 40, {0, 40, 1920, 1040}},
      {1920, 1080, 1500, {0, 1016, 1920, 64}},
      // Under 16 rows the crop never grows past the frame.
      {320, 10, 4, {0, 0, 320, 10}},
  };
  for (const auto& c : cases) {
    Recording r;
    r.capture_w = c.w;
    r.capture_h = c.h;
    const Recording t = trimmed_recording(r, c.trim);
    ASSERT_TRUE(t.crop);
    EXPECT_EQ(*t.crop, c.crop) << c.w << "x" << c.h << " trim " << c.trim;
  }
  Recording r;
  r.capture_w = 1440;
  r.capture_h = 900;
  EXPECT_EQ(trimmed_recording(r, 0), r);
}

TEST(EditorOpening, ProxyCameraAndDebugVariables) {
  Recording r = test::plain_recording(25);
  r.capture_w = 1280;
  r.capture_h = 720;
  EXPECT_TRUE(preview_proxy_wanted(r));
  r.duration = 15;
  EXPECT_FALSE(preview_proxy_wanted(r));
  r.capture_w = 2560;
  r.capture_h = 1600;
  EXPECT_TRUE(preview_proxy_wanted(r));
  r.crop = CropRect{0, 0, 1200, 1600};
  EXPECT_FALSE(preview_proxy_wanted(r));

  EXPECT_EQ(camera_preview_size({"c", 0, 1920, 1080, 0}), (VideoSize{640, 360}));
  EXPECT_EQ(camera_preview_size({"c", 0, 321, 241, 0}), (VideoSize{320, 240}));
  EXPECT_DOUBLE_EQ(camera_preview_duration(test::plain_recording(10), {"c", 2, 1, 1, 0}), 8);

  EditorFixture f;
  apply_debug_environment(*f.state, "1", std::nullopt);
  EXPECT_EQ(f.state->selection, Selection::none());  // no zoom to select
  f.project().zooms.push_back({7, 1, 2, 1.8f, false, false, {0.5f, 0.5f}});
  apply_debug_environment(*f.state, "1", "audio");
  EXPECT_EQ(f.state->selection, Selection::zoom(7));
  EXPECT_EQ(f.state->inspector_tab, InspectorTab::Audio);
  apply_debug_environment(*f.state, std::nullopt, "zoom");
  EXPECT_EQ(f.state->inspector_tab, InspectorTab::Audio);
  apply_debug_environment(*f.state, std::nullopt, "export");
  EXPECT_TRUE(std::holds_alternative<ExportOptions>(f.state->export_dialog));
}

TEST(EditorOpening, MotionPlanKeyFollowsItsInputsOnly) {
  EditorFixture f;
  const std::string key = editor_motion_plan_key(*f.state);
  EXPECT_EQ(f.state->motion_plan_key, key);
  f.project().style.background = BackgroundColor{{1, 2, 3}};
  EXPECT_EQ(editor_motion_plan_key(*f.state), key);
  f.project().aspect = Aspect::Square;
  EXPECT_NE(editor_motion_plan_key(*f.state), key);
}

TEST(EditorOpening, DeferredWorkWaitsForThePreviewsFirstPicture) {
  struct Case {
    bool shown;
    double since;
    bool may;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case c :
       {Case{false, 0.0, false}, Case{false, 1.99, false}, Case{false, 2.0, true}, Case{false, 30.0, true},
        Case{true, 0.0, true}, Case{true, 1.0, true}, Case{false, -5.0, true}, Case{false, nan, true}}) {
    EXPECT_EQ(deferred_opening_may_start(c.shown, c.since), c.may) << c.shown << " " << c.since;
  }

  // The wiring: the work runs once, on the first frame that may start it; a waiting frame asks to be woken
  // when the fallback delay ends.
  for (const bool shown : {false, true}) {
    EditorFixture f;
    int started = 0;
    f.state->deferred_opening = [&started] { ++started; };
    f.state->opened_at = f.t0;
    EditorFrame early = f.frame(0.5);
    start_deferred_opening(*f.state, early);
    EXPECT_EQ(started, 0);
    ASSERT_TRUE(early.repaint_after);
    EXPECT_NEAR(*early.repaint_after, 1.5, 1e-6);
    f.state->preview_picture_shown = shown;
    EditorFrame next = f.frame(shown ? 0.6 : 2.0);
    start_deferred_opening(*f.state, next);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(next.repaint_after);
    EditorFrame later = f.frame(3.0);
    start_deferred_opening(*f.state, later);
    EXPECT_EQ(started, 1);
  }
}

// The scrub strip of the preview's video decodes the same video as its first picture: opening holds it with
// the rest of the deferred work, and lets it go when that work starts. A long take's strip, which would start
// with the first request, is held from the decoder's start at the open request.
TEST(EditorOpening, TheScrubStripWaitsWithTheDeferredWork) {
  for (const double seconds : {10.0, 60.0}) {
    EditorFixture f(test::plain_recording(seconds), true, true);
    ASSERT_TRUE(f.state->decoder);
    EXPECT_TRUE(f.state->decoder->strip_wanted);
    EXPECT_TRUE(f.state->decoder->strip_held);
    EXPECT_FALSE(f.state->decoder->strip) << seconds;
    f.state->opened_at = f.t0;
    EditorFrame early = f.frame(0.5);
    start_deferred_opening(*f.state, early);
    EXPECT_TRUE(f.state->decoder->strip_held);
    f.state->preview_picture_shown = true;
    EditorFrame next = f.frame(0.6);
    start_deferred_opening(*f.state, next);
    EXPECT_FALSE(f.state->deferred_opening);
    EXPECT_FALSE(f.state->decoder->strip_held);
  }
}

// Opening a project whose video is gone starts no ffmpeg only to hear that it is: neither the preview proxy,
// the timeline's pictures nor the description of the video.
TEST(EditorOpening, AProjectWithoutItsVideoStartsNoFfmpeg) {
  test::TempDir bin;
  const std::filesystem::path starts = bin / "starts";
  test::write_text(bin / "ffmpeg", "#!/bin/sh\necho \"$@\" >> '" + starts.string() + "'\nexit 1\n");
  std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  EditorFixture f(test::plain_recording(30), true, true);  // long enough to want a proxy
  EXPECT_FALSE(f.state->proxy_job);
  ASSERT_TRUE(f.state->deferred_opening);
  std::exchange(f.state->deferred_opening, nullptr)();
  // Every worker ends by itself: whatever it had to start, it has started.
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (f.state->workers->running() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.state->workers->running(), 0u);
  const std::string started = std::filesystem::exists(starts) ? test::read_text(starts) : "";
  EXPECT_EQ(started.find("proxy"), std::string::npos) << started;
  EXPECT_EQ(started.find("-hide_banner -i "), std::string::npos) << started;
  // The timeline's pictures of a 30 s take: 40 over its length.
  EXPECT_EQ(started.find("fps=1.3333"), std::string::npos) << started;
}

std::atomic<int> opening_wakes{0};
void count_opening_wake() {
  ++opening_wakes;
}

// Each wake of the window draws frames, which take the processors from the decoder of the preview's first
// picture: opening wakes it for nothing it has already, nor for the cursor pictures once they are drawn.
TEST(EditorOpening, WakesTheWindowOnlyForWhatItWaitsFor) {
  (void)cursor_atlas();  // drawn by an earlier editor, or with the compositor made ahead
  set_gui_wake(&count_opening_wake);
  opening_wakes = 0;
  {
    EditorFixture f(test::plain_recording(), true, true);
    EXPECT_EQ(opening_wakes.load(), 0);
    EXPECT_FALSE(f.state->cursor_atlas_results);  // no worker draws them again
  }

  // A take with an added track: its levels are read at opening, and their answer wakes the window.
  test::TempDir dir;
  ASSERT_EQ(
      test::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=d=2 -ar 48000 '" +
                      (dir / "audio_3.wav").string() + "'"),
      0);
  LoadedProject loaded;
  loaded.folder = dir.path();
  loaded.recording = test::plain_recording();
  loaded.project = project_from_recording("Demo", loaded.recording);
  AudioClip clip;
  clip.id = 3;
  clip.file = "audio_3.wav";
  clip.duration = 2.0;
  loaded.project.extra_audio.push_back(clip);
  EditorServices services = default_editor_services();
  services.sound_output = false;
  services.bound_project = nullptr;
  services.mix_worker = [](Receiver<Project>, Sender<AudioMixResult>) {};
  opening_wakes = 0;
  auto state = open_editor(std::move(loaded), FileLock{}, std::move(services));
  for (int i = 0; i < 3000 && state->track_peaks.empty(); ++i) {
    take_track_peaks(*state);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(state->track_peaks[3].size(), 100u);  // 50 levels a second
  EXPECT_GE(opening_wakes.load(), 1);
  state.reset();
  set_gui_wake(nullptr);
}

TEST(EditorOpening, ASecondWindowOnTheSameProjectIsRefused) {
  test::TempDir dir;
  std::string text;
  serialize_recording_pretty(text, test::plain_recording());
  test::write_text(dir / "recording.json", text);
  auto first = open_project_folder_locked(dir.path());
  ASSERT_TRUE(first) << first.error().full();
  {
    test::UiLanguage english(true);
    auto second = open_project_folder_locked(dir.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "This project is already open in another window.");
  }
  test::UiLanguage french(false);
  EXPECT_EQ(open_project_folder_locked(dir.path()).error().message(),
            "Ce projet est déjà ouvert dans une autre fenêtre.");
  first = make_error("gone");  // drops the lock
  EXPECT_TRUE(open_project_folder_locked(dir.path()));
}

// ---------------------------------------------------------------------------------------------------------
// Dropped files and imports

// An import job that answers with what the test says, or dies without a word.
struct FakeImport {
  enum class Answer { Track, Error, Silent } answer = Answer::Track;
  std::vector<std::uint64_t> ids;

  std::function<void(std::filesystem::path, std::filesystem::path, std::uint64_t, Sender<ImportMessage>,
                     std::stop_token)>
  body() {
    return [this](std::filesystem::path source, std::filesystem::path, std::uint64_t id,
                  Sender<ImportMessage> tx, std::stop_token) {
      ids.push_back(id);
      if (answer == Answer::Silent) return;
      if (answer == Answer::Error) {
        tx.send(std::unexpected(std::string("Fichier audio illisible : x")));
        return;
      }
      AudioClip clip;
      clip.id = id;
      clip.name = source.stem().string();
      clip.file = fmt::format("audio_{}.wav", id);
      clip.duration = 2;
      tx.send(ImportedTrack{clip, {0.5f, 0.25f}});
    };
  }
};

// Runs frames until the import's result is taken.
EditorFrame finish_import(EditorFixture& f) {
  // Up to 60 s: a real conversion by ffmpeg on a busy machine takes far longer than the usual fraction of a
  // second.
  for (int i = 0; i < 30000; ++i) {
    auto frame = f.frame(0);
    take_import_result(*f.state, frame);
    if (!f.state->import_job) return frame;
    std::this_thread::sleep_for(2ms);
  }
  ADD_FAILURE() << "the import never answered";
  return f.frame(0);
}

TEST(EditorImport, DroppedFilesAreFilteredByKind) {
  test::UiLanguage english(true);
  EditorFixture f;
  FakeImport fake;
  f.state->services.import_track = fake.body();
  EXPECT_TRUE(audio_extension_accepted("/x/Talk.MOV"));
  EXPECT_FALSE(audio_extension_accepted("/x/clip.m4v"));
  EXPECT_FALSE(audio_extension_accepted("/x/noext"));
  EXPECT_TRUE(audio_extension_accepted("/x/-rf.wav"));
  EXPECT_TRUE(audio_extension_accepted("/x/concat:a.mp3"));

  const std::string refusal = "Only audio files (mp3, wav, m4a, aac, flac, ogg) can be dropped here.";
  // An audio file and a text file: the audio file is imported and the refusal shown.
  auto frame = f.frame(0);
  handle_dropped_files(*f.state, {"/music/a.mp3", "/notes/b.txt"}, frame);
  EXPECT_EQ(frame.outcome, EditorOutcome::notice(refusal, true));
  ASSERT_TRUE(f.state->import_job);
  finish_import(f);

  // Two audio files: the second is dropped silently.
  auto two = f.frame(0);
  handle_dropped_files(*f.state, {"/music/c.mp3", "/music/d.mp3"}, two);
  EXPECT_EQ(two.outcome.kind, EditorOutcome::Kind::Stay);
  finish_import(f);
  EXPECT_EQ(fake.ids.size(), 2u);

  // A folder (even one named like audio) and a name that is not UTF-8 are refused.
  test::TempDir dir;
  std::filesystem::create_directory(dir / "album.mp3");
  for (const std::string& entry : {(dir / "album.mp3").string(), std::string("/music/\xff\xfe.mp3")}) {
    auto refused = f.frame(0);
    handle_dropped_files(*f.state, {entry}, refused);
    EXPECT_EQ(refused.outcome, EditorOutcome::notice(refusal, true)) << entry;
    EXPECT_FALSE(f.state->import_job);
  }
  // An empty entry ends the list.
  auto empty = f.frame(0);
  handle_dropped_files(*f.state, {"", "/notes/b.txt"}, empty);
  EXPECT_EQ(empty.outcome.kind, EditorOutcome::Kind::Stay);
}

TEST(EditorImport, ResultSelectsTheTrackOrReportsTheFailure) {
  test::UiLanguage english(true);
  EditorFixture f;
  FakeImport fake;
  f.state->services.import_track = fake.body();

  fake.answer = FakeImport::Answer::Error;
  start_audio_import(*f.state, "/music/a.mp3");
  start_audio_import(*f.state, "/music/b.mp3");  // ignored while one runs
  auto failed = finish_import(f);
  EXPECT_EQ(failed.outcome, EditorOutcome::notice("Fichier audio illisible : x", true));
  EXPECT_EQ(f.project().next_id, 2u);  // the id stays used

  fake.answer = FakeImport::Answer::Track;
  start_audio_import(*f.state, "/music/Talk.MOV");
  auto done = finish_import(f);
  EXPECT_EQ(done.outcome, EditorOutcome::notice(
                              "Audio added. Sync it with the video or keep it as background music.", false));
  ASSERT_EQ(f.project().extra_audio.size(), 1u);
  EXPECT_EQ(f.project().extra_audio[0].id, 3u);  // a gap after the failed import
  EXPECT_EQ(f.state->selection, Selection::audio_clip(3));
  EXPECT_EQ(f.state->inspector_tab, InspectorTab::Audio);
  EXPECT_EQ(f.state->track_peaks[3], (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(fake.ids, (std::vector<std::uint64_t>{2, 3}));
}

TEST(EditorImport, AJobThatDiesWithoutAWordDoesNotBlockImports) {
  test::UiLanguage english(true);
  EditorFixture f;
  FakeImport fake;
  fake.answer = FakeImport::Answer::Silent;
  f.state->services.import_track = fake.body();
  start_audio_import(*f.state, "/music/a.mp3");
  auto frame = finish_import(f);
  EXPECT_EQ(frame.outcome, EditorOutcome::notice("Couldn't read the file", true));
  fake.answer = FakeImport::Answer::Track;
  start_audio_import(*f.state, "/music/b.mp3");
  finish_import(f);
  EXPECT_EQ(f.project().extra_audio.size(), 1u);
}

TEST(EditorImport, IdsTakenBackByAnUndoNeverOverwriteATrackFile) {
  EditorFixture f;
  FakeImport fake;
  f.state->services.import_track = fake.body();
  // An undo brought next_id back to 1 while "audio_2.wav" of an earlier import stays on disk.
  test::write_text(f.dir / "audio_2.wav", "earlier");
  start_audio_import(*f.state, "/music/a.mp3");
  finish_import(f);
  EXPECT_EQ(fake.ids, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(test::read_text(f.dir / "audio_2.wav"), "earlier");
  // A result arriving after the counter went back raises it again.
  f.project().next_id = 1;
  start_audio_import(*f.state, "/music/b.mp3");  // audio_2 is taken: 3 is in the project, so 4
  f.project().next_id = 1;                       // an undo while it converts
  finish_import(f);
  EXPECT_EQ(f.project().next_id, 4u);
}

TEST(EditorImport, RealConversionOfNamesThatLookLikeOptions) {
  test::UiLanguage english(true);
  Recording rec = test::plain_recording();
  EditorFixture f(rec);
  test::TempDir src;
  for (const char* name : {"-rf.wav", "concat:x.wav"}) {
    const auto path = src / name;
    ASSERT_EQ(
        test::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=d=1 -ar 48000 "
                        "'file:" +
                        path.string() + "'"),
        0);
    start_audio_import(*f.state, path);
    auto frame = finish_import(f);
    EXPECT_EQ(frame.outcome.is_error, false) << name << ": " << frame.outcome.message;
  }
  ASSERT_EQ(f.project().extra_audio.size(), 2u);
  EXPECT_EQ(f.project().extra_audio[0].name, "-rf");
  EXPECT_FLOAT_EQ(f.project().extra_audio[0].volume, 0.35f);
  EXPECT_NEAR(f.project().extra_audio[1].duration, 1.0, 0.05);
  // The timeline reads 50 track levels per second.
  EXPECT_NEAR(static_cast<double>(f.state->track_peaks[f.project().extra_audio[0].id].size()), 50, 2);
}

// ---------------------------------------------------------------------------------------------------------
// Background results

TEST(EditorBackground, MixIsRequestedOnceAfterADrag) {
  Recording rec = test::plain_recording();
  rec.mic = AudioTrack{"mic.wav"};
  EditorFixture f(rec);
  request_mix(*f.state);
  EXPECT_TRUE(f.state->mix_pending);
  EXPECT_TRUE(f.mix_requests.try_recv());
  f.state->timeline_view.drag = DragMoveItem{ItemLane::Speed, 0, 0, 1, 0, 1};
  for (int i = 0; i < 10; ++i) {
    f.project().speedups = {{9, 1.0 + 0.1 * i, 3, 2.0f, false}};
    request_mix(*f.state);
  }
  EXPECT_FALSE(f.mix_requests.try_recv());
  f.state->timeline_view.drag = DragIdle{};
  request_mix(*f.state);
  request_mix(*f.state);
  EXPECT_TRUE(f.mix_requests.try_recv());
  EXPECT_FALSE(f.mix_requests.try_recv());

  // The answer hands the sound over and ends the wait.
  f.mix_answers.send(AudioMixResult{std::make_shared<const std::vector<float>>(4, 0.5f),
                                    AudioOverview{{0.1f, 0.2f}, std::vector<float>{0.3f}}});
  take_mix_results(*f.state);
  EXPECT_FALSE(f.state->mix_pending);
  EXPECT_EQ(f.state->waveform, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(f.state->player_audio->buffer->size(), 4u);

  // A mix thread that is gone: no endless "Processing audio…".
  f.project().audio.mic_volume = 0.5f;
  request_mix(*f.state);
  EXPECT_TRUE(f.state->mix_pending);
  f.mix_answers.reset();
  take_mix_results(*f.state);
  EXPECT_FALSE(f.state->mix_pending);
  f.mix_requests = Receiver<Project>{};
  f.project().audio.mic_volume = 0.4f;
  request_mix(*f.state);
  EXPECT_FALSE(f.state->mix_pending);
}

// The first mix waits with opening's deferred work for the preview's first picture, and is asked on the
// frame that starts that work.
TEST(EditorBackground, TheFirstMixWaitsForThePreviewsFirstPicture) {
  Recording rec = test::plain_recording();
  rec.mic = AudioTrack{"mic.wav"};
  EditorFixture f(rec);
  int started = 0;
  f.state->deferred_opening = [&started] { ++started; };
  f.state->opened_at = f.t0;
  EditorFrame early = f.frame(0.2);
  run_editor_rules(*f.state, early, config_default(), false, {});
  EXPECT_FALSE(f.state->mix_pending);
  EXPECT_FALSE(f.mix_requests.try_recv());
  f.state->preview_picture_shown = true;
  EditorFrame shown = f.frame(0.5);
  run_editor_rules(*f.state, shown, config_default(), false, {});
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(f.state->mix_pending);
  EXPECT_TRUE(f.mix_requests.try_recv());
}

TEST(EditorBackground, ASilentProjectNeverAsksForAMix) {
  EditorFixture f;
  request_mix(*f.state);
  EXPECT_FALSE(f.state->mix_pending);
  EXPECT_FALSE(f.mix_requests.try_recv());
}

TEST(EditorBackground, TopTrimWaitsForTheButton) {
  EditorFixture f;
  f.project().trim_top = 40;
  apply_top_trim(*f.state, true);
  EXPECT_FALSE(f.state->project.recording.crop);
  apply_top_trim(*f.state, false);
  EXPECT_EQ(f.state->project.recording.crop, (CropRect{0, 40, 1920, 1040}));
  EXPECT_TRUE(f.state->motion_plan_key.empty());
  rebuild_motion_plan(*f.state);
  EXPECT_EQ(f.state->motion_plan_key, editor_motion_plan_key(*f.state));
  f.project().trim_top = 0;
  apply_top_trim(*f.state, false);
  EXPECT_EQ(f.state->project.recording, f.state->loaded_recording);
}

struct CountingUploader final : SourceUploader {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> backgrounds;
  int logos = 0;
  int clears = 0;
  void upload_background(const DecodedImage& image) override {
    backgrounds.emplace_back(image.width, image.height);
  }
  void upload_logo(const DecodedImage&) override { ++logos; }
  void clear_logo() override { ++clears; }
};

TEST(EditorBackground, SourcePicturesLoadOncePerChange) {
  EditorFixture f;
  CountingUploader up;
  f.project().style.background = BackgroundWallpaper{1};
  test::settle_source_textures(*f.state, up);
  ASSERT_EQ(f.state->background_key, std::optional<std::string>("wall:1"));
  const auto wallpaper_uploads = up.backgrounds.size();
  f.project().style.background = BackgroundColor{{1, 2, 3}};
  test::settle_source_textures(*f.state, up);
  ASSERT_EQ(up.backgrounds.size(), wallpaper_uploads + 1);
  EXPECT_EQ(up.backgrounds.back(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  test::settle_source_textures(*f.state, up);
  EXPECT_EQ(up.backgrounds.size(), wallpaper_uploads + 1);
  f.project().style.background = BackgroundWallpaper{1};
  test::settle_source_textures(*f.state, up);
  EXPECT_EQ(f.state->background_key, std::optional<std::string>("wall:1"));

  // A logo that fails to load: no logo, the slot cleared once, and no decoding on later frames.
  Overlay logo;
  logo.path = (f.dir / "missing.png").string();
  f.project().style.overlay = logo;
  for (int i = 0; i < 5; ++i) test::settle_source_textures(*f.state, up);
  EXPECT_FALSE(f.state->overlay_key);
  EXPECT_EQ(f.state->overlay_failed, logo.path);
  EXPECT_EQ(up.clears, 1);
  EXPECT_EQ(up.logos, 0);
}

// A stand-in picture decoder held shut until the test opens it; it notes the thread and file of each call.
struct GatedDecoder {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::vector<std::pair<std::thread::id, std::string>> calls;

  std::optional<DecodedImage> decode(const Background& source) {
    const std::string path = std::get<BackgroundImage>(source).path;
    std::unique_lock lock(mutex);
    calls.emplace_back(std::this_thread::get_id(), path);
    opened.wait(lock, [&] { return open; });
    if (path.ends_with("bad.png")) return std::nullopt;
    const std::uint8_t red = path.ends_with("b.png") ? 200 : 100;
    return DecodedImage{2, 1, {red, 0, 0, 255, red, 0, 0, 255}};
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
  std::size_t count(const std::string& suffix) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(calls, [&](const auto& c) { return c.second.ends_with(suffix); }));
  }
};

struct RecordingUploader final : SourceUploader {
  std::vector<std::uint8_t> background_reds;
  int logos = 0;
  int clears = 0;
  void upload_background(const DecodedImage& image) override { background_reds.push_back(image.rgba[0]); }
  void upload_logo(const DecodedImage&) override { ++logos; }
  void clear_logo() override { ++clears; }
};

TEST(EditorBackground, PicturesDecodeOnAWorkerAndTheLatestChoiceWins) {
  EditorFixture f;
  auto decoder = std::make_shared<GatedDecoder>();
  f.state->services.load_picture = [decoder](const Background& source, std::uint32_t) {
    return decoder->decode(source);
  };
  RecordingUploader up;
  f.project().style.background = BackgroundImage{(f.dir / "a.png").string()};
  // Frames drawn while the decoder is held upload nothing. The wait asks for no frames: the answer wakes the
  // window when it comes.
  for (int i = 0; i < 20; ++i) {
    update_source_textures(*f.state, up);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(up.background_reds.empty());
  EXPECT_FALSE(f.state->background_key);
  EditorFrame waiting = f.frame(0);
  request_waiting_repaints(*f.state, waiting);
  EXPECT_FALSE(waiting.repaint_after);

  // A newer choice replaces the pending one; the older answer is dropped when it comes.
  set_gui_wake(&count_opening_wake);
  opening_wakes = 0;
  f.project().style.background = BackgroundImage{(f.dir / "b.png").string()};
  update_source_textures(*f.state, up);
  decoder->release();
  for (int i = 0; i < 2000 && opening_wakes.load() < 2; ++i) std::this_thread::sleep_for(1ms);
  set_gui_wake(nullptr);
  EXPECT_GE(opening_wakes.load(), 2);  // both answers woke the window
  test::settle_source_textures(*f.state, up);
  ASSERT_EQ(up.background_reds, std::vector<std::uint8_t>{200});
  EXPECT_EQ(f.state->background_key, std::optional<std::string>((f.dir / "b.png").string()));
  EXPECT_FLOAT_EQ(f.state->background_aspect, 2.0f);
  // Let the outdated decode finish too: it changes nothing.
  for (int i = 0; i < 2000 && f.state->workers->running() > 0; ++i) std::this_thread::sleep_for(1ms);
  update_source_textures(*f.state, up);
  EXPECT_EQ(up.background_reds, std::vector<std::uint8_t>{200});

  // An unreadable logo: no logo, the slot cleared once, the path not decoded again.
  f.project().style.overlay = Overlay{(f.dir / "bad.png").string(), Corner::TopRight, 0.12f, 1.0f};
  test::settle_source_textures(*f.state, up);
  for (int i = 0; i < 5; ++i) update_source_textures(*f.state, up);
  EXPECT_EQ(up.logos, 0);
  EXPECT_EQ(up.clears, 1);
  EXPECT_FALSE(f.state->overlay_key);
  EXPECT_EQ(decoder->count("bad.png"), 1u);

  // No picture was decoded on the thread that runs the frames.
  std::lock_guard lock(decoder->mutex);
  EXPECT_EQ(decoder->calls.size(), 3u);
  for (const auto& [thread, path] : decoder->calls) EXPECT_NE(thread, std::this_thread::get_id()) << path;
}

TEST(EditorBackground, AlignmentResults) {
  test::UiLanguage english(true);
  Recording rec = test::plain_recording();
  rec.mic = AudioTrack{"mic.wav"};
  struct Case {
    const char* name;
    SyncMessage message;
    bool track_deleted;
    std::optional<EditorOutcome> notice;
    bool applied;
  };
  const std::string uncertain = "Sync is uncertain: listen to check, and drag the track to adjust it.";
  const std::string synced = "Audio synced with the video. The recorded mic is muted to avoid echo.";
  const Case cases[] = {
      {"confident", AudioAlignment{1.5, 0.8f}, false, EditorOutcome::notice(synced, false), true},
      {"uncertain", AudioAlignment{1.5, 0.15f}, false, EditorOutcome::notice(uncertain, true), true},
      {"confidence not a number", AudioAlignment{1.5, std::nanf("")}, false,
       EditorOutcome::notice(uncertain, true), true},
      {"offset not a number", AudioAlignment{std::nan(""), 0.9f}, false,
       EditorOutcome::notice("Couldn't read the track.", true), false},
      {"job error", std::unexpected(std::string("The tracks are too short to be synced.")), false,
       EditorOutcome::notice("The tracks are too short to be synced.", true), false},
      {"track deleted meanwhile", AudioAlignment{1.5, 0.8f}, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EditorFixture f(rec);
    AudioClip track;
    track.id = 5;
    track.volume = 0.35f;
    f.project().extra_audio = {track};
    f.state->services.sync_track = [&c](std::filesystem::path, Recording, AudioClip, Sender<SyncMessage> tx,
                                        std::stop_token) { tx.send(c.message); };
    start_track_sync(*f.state, 5);
    if (c.track_deleted) f.project().extra_audio.clear();
    const Project before = f.project();
    EditorFrame frame = f.frame(0);
    for (int i = 0; i < 500 && f.state->sync_job; ++i) {
      frame = f.frame(0);
      take_sync_result(*f.state, frame);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(f.state->sync_job) << c.name;
    if (c.notice) {
      EXPECT_EQ(frame.outcome, *c.notice) << c.name;
    } else {
      EXPECT_EQ(frame.outcome.kind, EditorOutcome::Kind::Stay) << c.name;
    }
    if (c.applied) {
      const AudioClip& t = f.project().extra_audio[0];
      EXPECT_DOUBLE_EQ(t.offset, 1.5) << c.name;
      EXPECT_TRUE(t.sync && t.replaced_mic) << c.name;
      EXPECT_FLOAT_EQ(t.volume, 1.0f) << c.name;
      EXPECT_TRUE(f.project().audio.mic_muted) << c.name;
    } else {
      EXPECT_EQ(f.project(), before) << c.name;
    }
  }
}

TEST(EditorBackground, CaptionsAdoptTheConfiguredStyleOnlyOverTheDefault) {
  test::UiLanguage english(true);
  Config config;
  CaptionStyle configured = caption_style_default();
  configured.size = 1.4f;
  config.caption_style = configured;
  for (bool changed_before : {false, true}) {
    EditorFixture f;
    if (changed_before) f.project().caption_style.bold = true;
    std::vector<Caption> list{{1000003, 0, 1, "Bonjour", {}}};
    f.state->captions_job = CaptionsHandle{
        [list]() mutable { return std::optional<std::expected<std::vector<Caption>, std::string>>(list); },
        {},
        {},
        {}};
    auto frame = f.frame(0);
    take_captions_result(*f.state, config, frame);
    EXPECT_EQ(frame.outcome, EditorOutcome::notice("1 subtitle created. Click one to edit its text.", false));
    EXPECT_EQ(f.project().captions.size(), 1u);
    EXPECT_EQ(f.project().next_id, 1000004u);
    EXPECT_TRUE(f.project().caption_style.show);
    EXPECT_EQ(f.project().caption_style.size, changed_before ? 1.0f : 1.4f);
    EXPECT_FALSE(f.state->captions_job);
  }
  // Still running: a repaint later. Failed: the message.
  EditorFixture g;
  bool done = false;
  g.state->captions_job =
      CaptionsHandle{[&]() -> std::optional<std::expected<std::vector<Caption>, std::string>> {
                       if (!done) return std::nullopt;
                       return std::unexpected(std::string("no model"));
                     },
                     {},
                     {},
                     {}};
  auto running = g.frame(0);
  take_captions_result(*g.state, config, running);
  EXPECT_EQ(running.repaint_after, 0.15);
  done = true;
  auto failed = g.frame(0);
  take_captions_result(*g.state, config, failed);
  EXPECT_EQ(failed.outcome, EditorOutcome::notice("no model", true));
}

// ---------------------------------------------------------------------------------------------------------
// Closing

struct FakeExport final : ExportJob {
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::expected<std::filesystem::path, std::string>> result;
  std::uint32_t progress_per_mille() const override { return 420; }
  std::string stage() const override { return "Rendering"; }
  std::optional<std::expected<std::filesystem::path, std::string>> take_result() override {
    return std::exchange(result, std::nullopt);
  }
  void request_cancel() override { cancelled->store(true); }
  bool cancel_requested() const override { return cancelled->load(); }
  std::optional<std::chrono::seconds> remaining() override { return 65s; }
};

TEST(EditorClosing, CancelsTheExportAndTheCaptionsOrStaysWhenTheSaveFails) {
  EditorFixture f;
  auto job = std::make_unique<FakeExport>();
  auto export_cancelled = job->cancelled;
  f.state->export_dialog = ExportRunning{std::move(job)};
  bool captions_cancelled = false;
  f.state->captions_job = CaptionsHandle{{}, [&] { captions_cancelled = true; }, {}, {}};
  f.state->playing = true;

  WorkerSet background("test");
  f.save_fails = true;
  auto refused = close_editor(f.state, background);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Disque plein");
  ASSERT_TRUE(f.state);
  EXPECT_FALSE(f.state->playing);
  EXPECT_FALSE(export_cancelled->load());

  f.save_fails = false;
  ASSERT_TRUE(close_editor(f.state, background));
  EXPECT_FALSE(f.state);
  EXPECT_TRUE(export_cancelled->load());
  EXPECT_TRUE(captions_cancelled);
  EXPECT_EQ(f.saves.size(), 1u);
  background.stop_and_join();
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

// A recording.json claiming 1e12 s over 2 s of sound: the editor opens on what the media hold, so the motion
// plan and the clips have the size of 2 s (plus the export's 1 s of slack), not of days.
TEST(EditorBadInput, AHostileDurationOpensBoundedByTheMedia) {
  test::TempDir dir;
  ASSERT_TRUE(write_wav_pcm16_stereo(dir / "mic.wav", std::vector<float>(2 * 2 * 48000, 0.1f)));
  for (double hostile : {1e12, 1e300}) {
    Recording rec = test::plain_recording(hostile);
    rec.mic = AudioTrack{"mic.wav", 0.0, 2, 48000};
    LoadedProject loaded;
    loaded.folder = dir.path();
    loaded.recording = rec;
    loaded.project = project_from_recording("Long", rec);
    loaded.project.clips = {{0.0, hostile, 1.0f}};

    EditorServices services = default_editor_services();
    services.media_workers = false;
    services.sound_output = false;
    services.mix_worker = [](Receiver<Project>, Sender<AudioMixResult>) {};
    const auto state = open_editor(std::move(loaded), FileLock{}, services);
    EXPECT_DOUBLE_EQ(state->project.recording.duration, 3.0) << hostile;
    EXPECT_DOUBLE_EQ(state->loaded_recording.duration, 3.0) << hostile;
    ASSERT_EQ(state->project.project.clips.size(), 1u);
    EXPECT_DOUBLE_EQ(state->project.project.clips[0].end, 3.0) << hostile;
    EXPECT_EQ(state->motion_plan.view.size(), motion_step_count(3.0)) << hostile;
    EXPECT_EQ(state->motion_plan.cursor_pos.size(), motion_step_count(3.0)) << hostile;
  }
}

// A project.json edited by hand with values no editor writes: the editor opens it and every rule runs on it
// without a crash or undefined behaviour (the sanitizers watch).
TEST(EditorBadInput, HandEditedProjectOpensAndEdits) {
  test::TempDir dir;
  Recording rec = test::plain_recording(12);
  rec.mic = AudioTrack{"mic.wav"};
  std::string text;
  serialize_recording_pretty(text, rec);
  test::write_text(dir / "recording.json", text);
  Project p = project_from_recording("Bad", rec);
  p.clips = {{0, 4, -2.0f}, {9, 5, 1.0f}, {5, 12, 1.0f}};  // negative speed, inverted clip
  p.zooms = {{3, 1, 3, 1e9f, true, false, {0.5f, 0.5f}}, {3, 2, 5, 1.8f, false, false, {9.0f, -4.0f}}};
  p.masks = {{3, 0, 20, {5.0f, -1.0f, -2.0f, 40.0f}, MaskMode::Blur}};
  p.speedups = {{4, 6, 8, -1.0f, false}, {4, 7, 7, 3.0f, true}};
  p.style.background = BackgroundGradient{99};
  p.captions = {{5, 3, 2, "à rebours", {9, -1}}, {5, 1, 2, "", {}}};
  AudioClip track;
  track.id = 6;
  track.file = "../escape.wav";
  track.duration = -3;
  p.extra_audio = {track};
  text.clear();
  serialize_project_pretty(text, p);
  test::write_text(dir / "project.json", text);

  auto opened = open_project_folder_locked(dir.path());
  ASSERT_TRUE(opened) << opened.error().full();
  EditorServices services = default_editor_services();
  services.media_workers = false;
  services.sound_output = false;
  services.save = [](const LoadedProject& l) { return save_project(l); };
  auto state = open_editor(std::move(opened->project), std::move(opened->lock), services);
  EditorState& s = *state;
  Config config;
  const auto now = EditorClock::now();

  const UiRect rect{0, 0, 1200, 500};
  for (double x = 100; x <= 1200; x += 37) {
    for (double y : {10.0, 44.0, 84.0, 124.0, 164.0, 204.0, 244.0, 284.0}) {
      const auto layout = build_timeline_layout(rect, s.timeline_view,
                                                {&s.project.project, &s.project.recording, false, true});
      timeline_press(s.timeline_view, layout, s.project.project, x, y, s.selection);
      timeline_drag_update(s.timeline_view, layout, s.project.project, s.project.recording, x + 50);
      timeline_drag_update(s.timeline_view, layout, s.project.project, s.project.recording, x - 400);
      timeline_drag_end(s.timeline_view, true, false);
    }
  }
  for (double t : {0.0, 1.5, 3.0, 6.5, 100.0}) {
    seek_to(s, t, now);
    add_zoom_at_playhead(s);
    add_speedup_at_playhead(s);
    add_mask_at_playhead(s);
    cut_at_playhead(s);
    jump_to_selected_zoom(s, now);
    delete_selection(s);
  }
  EditorFrame frame;
  run_editor_rules(s, frame, config, false, {"/x/a.txt"});
  commit_edit(s, frame, false);
  undo(s, now);
  redo(s, now);
  EXPECT_FALSE(s.undo_stack.empty());
  EXPECT_GE(s.playhead, 0.0);
  EXPECT_LE(s.playhead, editor_duration(s) + 1e-9);
  // Saved and read back.
  ASSERT_TRUE(save_project(s.project));
  auto again = load_project_dir(dir.path());
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->project, s.project.project);
}

}  // namespace
}  // namespace vorlami
