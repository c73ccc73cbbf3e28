// The side panel driven headless: which sections each tab draws and which is first, clicks on tiles,
// segments, switches and buttons through the widgets' recorded rectangles, the requests the panel carries
// out, and the file dialogs answered from a queue.

#include <gtest/gtest.h>

#include "panel_support.hpp"
#include "project/caption_style.hpp"
#include "project/look.hpp"
#include "render/images.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"

namespace vorlami {
namespace {

using test::Panel;
using test::UiLanguage;

Recording full_recording() {
  Recording r = test::plain_recording();
  r.mic = AudioTrack{"mic.wav", 0, 2, 48000};
  r.system = AudioTrack{"system.wav", 0, 2, 48000};
  r.camera = CameraTrack{"camera.mp4", 0, 640, 480, 10};
  return r;
}

TEST(InspectorPanel, SceneTabSectionsInBothLanguages) {
  for (bool english : {false, true}) {
    UiLanguage lang(english);
    Panel p;
    p.frame();
    const std::vector<std::pair<std::string, bool>> expected =
        english ? std::vector<std::pair<std::string, bool>>{{"Background", true},
                                                            {"Frame", false},
                                                            {"Window", false},
                                                            {"Overlay", false}}
                : std::vector<std::pair<std::string, bool>>{
                      {"Arrière-plan", true}, {"Cadre", false}, {"Fenêtre", false}, {"Incrustation", false}};
    EXPECT_EQ(p.probe.sections, expected);
    // The look row, ten gradient tiles in rows of six and four, no title-bar switch for a display recording.
    EXPECT_TRUE(p.has("look-chip"));
    EXPECT_EQ(p.rect("grad-tile-5").min_y, p.rect("grad-tile-0").min_y);
    EXPECT_GT(p.rect("grad-tile-6").min_y, p.rect("grad-tile-0").max_y);
    EXPECT_EQ(p.rect("grad-tile-9").min_y, p.rect("grad-tile-6").min_y);
    EXPECT_NEAR(p.rect("grad-tile-0").max_x - p.rect("grad-tile-0").min_x, (272.0f - 40) / 6, 0.01f);
    EXPECT_FALSE(p.has("row:height"));
    // Showing the Scene tab writes the look into the settings (not the file).
    ASSERT_TRUE(p.config.last_preset);
    EXPECT_EQ(p.config.last_preset->style, p.project().style);
    EXPECT_TRUE(p.events.empty());
  }
}

TEST(InspectorPanel, BackgroundTilesAndEditors) {
  UiLanguage lang(true);
  Panel p;
  Style& style = p.project().style;
  p.click("grad-tile-1");
  EXPECT_EQ(style.background, Background{BackgroundGradient{1}});
  p.click("grad-tile-9");
  const auto custom = std::get<BackgroundCustom>(style.background);
  EXPECT_EQ(custom.stops, builtin_gradients[1].stops);
  EXPECT_EQ(custom.angle, 135.0f);
  EXPECT_TRUE(p.state().inspector.gradient_editor_open);
  p.frame();
  ASSERT_TRUE(p.has("gradient-reverse"));
  p.click("gradient-reverse");
  EXPECT_EQ(std::get<BackgroundCustom>(style.background).stops[0], builtin_gradients[1].stops[2]);
  p.click("gradient-reverse");
  EXPECT_EQ(std::get<BackgroundCustom>(style.background).stops, builtin_gradients[1].stops);
  // A built-in gradient hides the editor; the custom tile shows it again without touching close.
  p.click("grad-tile-3");
  p.frame();
  EXPECT_FALSE(p.has("gradient-close"));
  p.click("grad-tile-9");
  p.frame();
  EXPECT_TRUE(p.has("gradient-close"));
  EXPECT_EQ(std::get<BackgroundCustom>(style.background).stops, builtin_gradients[3].stops);
  p.click("gradient-close");
  EXPECT_FALSE(p.state().inspector.gradient_editor_open);
  // "Gradient" while Custom keeps it; "Color" gives #2B3440; "Image" gives the wallpaper Fjord.
  p.segment("bg-kind", 0, 3);
  EXPECT_TRUE(std::holds_alternative<BackgroundCustom>(style.background));
  p.segment("bg-kind", 1, 3);
  EXPECT_EQ(style.background, Background(BackgroundColor{Color{43, 52, 64}}));
  // The custom colour tile shows and hides the colour editor without changing the colour.
  p.click("colour-tile-9");
  p.frame();
  EXPECT_TRUE(p.has("colour-picker"));
  p.click("colour-tile-9");
  p.frame();
  EXPECT_FALSE(p.has("colour-picker"));
  EXPECT_EQ(style.background, Background(BackgroundColor{Color{43, 52, 64}}));
  p.click("colour-tile-6");
  EXPECT_EQ(style.background, Background(BackgroundColor{Color{69, 214, 181}}));
  p.segment("bg-kind", 2, 3);
  EXPECT_EQ(style.background, Background{BackgroundWallpaper{0}});
  p.click("wall-tile-4");
  EXPECT_EQ(style.background, Background{BackgroundWallpaper{4}});
  // Each change became one undo step at the editor's end-of-frame commit.
  EditorFrame f = p.fx.frame(0);
  commit_edit(p.state(), f, false);
  EXPECT_EQ(p.state().undo_stack.size(), 1u);
}

TEST(InspectorPanel, ImageFromTheDialog) {
  UiLanguage lang(true);
  Panel p;
  p.project().style.background = BackgroundWallpaper{2};
  const auto picture = p.fx.dir / "shot.png";
  ASSERT_TRUE(save_image_rgba(picture, 4, 4, std::vector<std::uint8_t>(64, 200)));
  p.answers->push_back(std::optional<std::filesystem::path>(picture));
  p.click("import-image");
  p.settle_dialog();
  ASSERT_EQ(p.asked.size(), 1u);
  EXPECT_EQ(p.asked[0].filters.at(0).name, "Images");
  EXPECT_EQ(p.project().style.background, Background{BackgroundImage{picture.string()}});
  p.frame();
  EXPECT_TRUE(p.has("image-name"));
  // A cancelled dialog changes nothing; a failing one tells why.
  p.click("import-image");
  p.settle_dialog();
  EXPECT_EQ(p.project().style.background, Background{BackgroundImage{picture.string()}});
  p.answers->push_back(std::unexpected(Error("The file dialog couldn't open: code 5")));
  p.click("import-image");
  p.settle_dialog();
  ASSERT_FALSE(p.notices.empty());
  EXPECT_EQ(p.notices.back().message, "The file dialog couldn't open: code 5");
  EXPECT_TRUE(p.notices.back().is_error);
}

TEST(InspectorPanel, DialogAnswersThatAreRefused) {
  UiLanguage lang(true);
  Panel p;
  const Project before = p.project();
  auto answer = [&](InspectorDialog purpose, const std::filesystem::path& path) {
    EditorFrame f;
    apply_dialog_answer(p.state(), p.config, f, purpose, std::optional<std::filesystem::path>(path));
    return f.outcome;
  };
  const auto bad_name = answer(InspectorDialog::BackgroundImage, p.fx.dir / "caf\xe9.png");
  EXPECT_TRUE(bad_name.is_error);
  EXPECT_NE(bad_name.message.find("UTF-8"), std::string::npos);
  const auto huge = p.fx.dir / "huge.png";
  ASSERT_TRUE(save_image_rgba(huge, 16385, 1, std::vector<std::uint8_t>(16385 * 4, 9)));
  const auto too_large = answer(InspectorDialog::Logo, huge);
  EXPECT_EQ(too_large.message, "Picture too large: 16385 × 1 pixels (at most 16,384 on each side).");
  EXPECT_FALSE(load_image_rgba(huge, 1024));
  const auto not_audio = answer(InspectorDialog::AddedAudio, p.fx.dir / "notes.txt");
  EXPECT_TRUE(not_audio.is_error);
  EXPECT_EQ(p.project(), before);
  EXPECT_FALSE(p.state().inspector.pending_audio_path);
  // Upper-case extensions are audio too.
  EXPECT_EQ(answer(InspectorDialog::AddedAudio, p.fx.dir / "Talk.MOV").kind, EditorOutcome::Kind::Stay);
  EXPECT_TRUE(p.state().inspector.pending_audio_path);
}

TEST(InspectorPanel, LogoAddReplaceRemove) {
  UiLanguage lang(true);
  Panel p;
  p.answers->push_back(std::optional<std::filesystem::path>(p.fx.dir / "a.png"));
  p.click("add-logo");
  p.settle_dialog();
  ASSERT_TRUE(p.project().style.overlay);
  EXPECT_EQ(*p.project().style.overlay,
            (Overlay{(p.fx.dir / "a.png").string(), Corner::TopRight, 0.12f, 1.0f}));
  p.project().style.overlay->corner = Corner::BottomLeft;
  p.project().style.overlay->size = 0.3f;
  p.answers->push_back(std::optional<std::filesystem::path>(p.fx.dir / "b.jpg"));
  p.click("replace-logo");
  p.settle_dialog();
  EXPECT_EQ(*p.project().style.overlay,
            (Overlay{(p.fx.dir / "b.jpg").string(), Corner::BottomLeft, 0.3f, 1.0f}));
  p.click("remove-logo");
  EXPECT_FALSE(p.project().style.overlay);
  p.answers->push_back(std::optional<std::filesystem::path>(p.fx.dir / "c.png"));
  p.click("add-logo");
  p.settle_dialog();
  EXPECT_EQ(*p.project().style.overlay,
            (Overlay{(p.fx.dir / "c.png").string(), Corner::TopRight, 0.12f, 1.0f}));
}

TEST(InspectorPanel, WindowTitleBarSwitch) {
  UiLanguage lang(true);
  // The title bar's own height when it is 9 or more, else 32.
  for (auto [title_bar, expected] : {std::pair{28u, 28u}, std::pair{52u, 52u}, std::pair{4u, 32u}}) {
    Recording r = test::plain_recording();
    r.source_kind = SourceKind::Window;
    r.title_bar = title_bar;
    Panel p(r);
    p.state().loaded_recording = r;
    p.toggle("Hide the recorded window's title bar");
    EXPECT_EQ(p.project().trim_top, expected);
    p.frame();
    EXPECT_TRUE(p.has("row:height"));
    p.toggle("Hide the recorded window's title bar");
    EXPECT_EQ(p.project().trim_top, 0u);
  }
  // The frame kind None keeps the stored title for a later frame.
  Panel p;
  p.project().style.mockup.title = "kept";
  p.segment("mockup", 2, 4);
  EXPECT_EQ(p.project().style.mockup.kind, MockupKind::Browser);
  p.frame();
  EXPECT_TRUE(p.has("##mockup-title"));
  p.segment("mockup", 0, 4);
  p.frame();
  EXPECT_FALSE(p.has("##mockup-title"));
  EXPECT_EQ(p.project().style.mockup.title, "kept");
}

TEST(InspectorPanel, LookPresetSaveField) {
  UiLanguage lang(true);
  Panel p;
  p.click("look-save");
  EXPECT_EQ(p.state().inspector.preset_name_input, std::string());
  p.frame();
  EXPECT_TRUE(p.has("preset-name"));
  // OK with a blank name keeps the field open.
  *p.state().inspector.preset_name_input = "  ";
  p.click("preset-ok");
  EXPECT_TRUE(p.state().inspector.preset_name_input);
  *p.state().inspector.preset_name_input = " Mine ";
  p.click("preset-ok");
  EXPECT_FALSE(p.state().inspector.preset_name_input);
  ASSERT_EQ(p.config.presets.size(), 1u);
  EXPECT_EQ(p.config.presets[0].name, "Mine");
  EXPECT_EQ(p.events, std::vector<std::string>{"save"});
  p.frame();
  EXPECT_EQ(current_look_name(p.project(), combined_look_presets(p.config)), "Vorlami");
}

TEST(InspectorPanel, PresetMenuAppliesAndDeletes) {
  UiLanguage lang(true);
  Panel p;
  p.config.presets = {Preset{"One", {}, {}, {}}, Preset{"Two", {}, {}, {}}, Preset{"Three", {}, {}, {}}};
  p.project().camera.layout = CameraLayout::Split;
  p.click("look-chip");
  p.frame();
  ASSERT_TRUE(p.has("preset:3"));
  EXPECT_FALSE(p.has("preset-delete:3"));  // built-in looks have no delete entry
  p.click("preset:3");                     // "Browser"
  const Preset browser = builtin_look_presets()[3];
  EXPECT_EQ(p.project().style, browser.style);
  EXPECT_EQ(p.project().camera.layout, CameraLayout::Split);
  p.frame();
  EXPECT_EQ(current_look_name(p.project(), combined_look_presets(p.config)), "Browser");
  if (!p.has("preset-delete:1")) p.click("look-chip");
  p.click("preset-delete:1");
  ASSERT_EQ(p.config.presets.size(), 2u);
  EXPECT_EQ(p.config.presets[0].name, "One");
  EXPECT_EQ(p.config.presets[1].name, "Three");
  EXPECT_EQ(std::ranges::count(p.events, "save"), 1);
}

TEST(InspectorPanel, PresetNameFieldKeepsTheFocusWhileTyping) {
  UiLanguage lang(true);
  Panel p;
  p.click("look-save");
  p.frame();
  p.frame();
  ImGui::GetIO().AddInputCharactersUTF8("Ab");
  p.frame();
  ImGui::GetIO().AddInputCharactersUTF8("c");
  p.frame();
  EXPECT_EQ(p.state().inspector.preset_name_input, std::string("Abc"));
  // Enter from the frame's key list stores it; Escape closes without storing.
  p.harness.gui.input.events.push_back(KeyEvent{Key::Enter, true, false, {}});
  p.frame();
  p.harness.gui.input.events.clear();
  EXPECT_FALSE(p.state().inspector.preset_name_input);
  ASSERT_EQ(p.config.presets.size(), 1u);
  EXPECT_EQ(p.config.presets[0].name, "Abc");
  p.click("look-save");
  p.harness.gui.input.events.push_back(KeyEvent{Key::Escape, true, false, {}});
  p.frame();
  p.harness.gui.input.events.clear();
  EXPECT_FALSE(p.state().inspector.preset_name_input);
  EXPECT_EQ(p.config.presets.size(), 1u);
}

TEST(InspectorPanel, BadValuesDrawWithoutHarm) {
  UiLanguage lang(true);
  Panel p;
  // A gradient index past the table, a missing picture, a missing logo and an unreadable one.
  p.project().style.background = BackgroundGradient{99};
  p.frame();
  EXPECT_TRUE(p.has("grad-tile-8"));
  p.project().style.background = BackgroundImage{(p.fx.dir / "gone.png").string()};
  p.project().style.overlay = Overlay{(p.fx.dir / "gone-logo.png").string(), Corner::TopRight, 0.12f, 1.0f};
  p.frame();
  EXPECT_TRUE(p.has("image-name"));
  struct Uploader : SourceUploader {
    int logos = 0, cleared = 0;
    void upload_background(const DecodedImage&) override {}
    void upload_logo(const DecodedImage&) override { ++logos; }
    void clear_logo() override { ++cleared; }
  } uploader;
  test::settle_source_textures(p.state(), uploader);
  EXPECT_EQ(uploader.logos, 0);
  EXPECT_EQ(uploader.cleared, 1);
  test::write_text(p.fx.dir / "text.png", "not a picture");
  p.project().style.overlay->path = (p.fx.dir / "text.png").string();
  test::settle_source_textures(p.state(), uploader);
  EXPECT_EQ(uploader.logos, 0);  // the preview stays without a logo
  // A caption edited to more words than its word times is drawn from spread times.
  p.state().inspector_tab = InspectorTab::Effects;
  p.project().caption_style.animation = CaptionAnimation::Karaoke;
  p.project().captions = {Caption{1, 0, 2, "one two three four five", {0.0, 0.5}}};
  p.state().selection = Selection::caption(1);
  p.frame();
  EXPECT_EQ(caption_words_from_text(0, 2, p.project().captions[0].text, p.project().captions[0].words).size(),
            5u);
  EXPECT_TRUE(p.has("##caption-text"));
}

TEST(InspectorPanel, CursorTab) {
  UiLanguage lang(true);
  Panel p;
  p.state().inspector_tab = InspectorTab::Cursor;
  p.frame();
  EXPECT_EQ(p.section_titles(), (std::vector<std::string>{"Cursor", "Style", "Motion", "Clicks"}));
  p.click("theme-tile-2");
  EXPECT_EQ(p.project().cursor.theme, CursorTheme::Dot);
  p.toggle("Show cursor");
  p.frame();
  EXPECT_EQ(p.section_titles(), std::vector<std::string>{"Cursor"});
  EXPECT_EQ(p.project().cursor.theme, CursorTheme::Dot);
  EXPECT_EQ(p.atlas_calls, 1);  // made once, not again on every frame
}

TEST(InspectorPanel, CameraTab) {
  UiLanguage lang(true);
  {
    Panel p;  // no camera: the notice only, whatever the selection
    p.state().inspector_tab = InspectorTab::Camera;
    p.project().layouts.push_back(LayoutSegment{7, 1, 2, CameraLayout::Split});
    p.state().selection = Selection::layout(7);
    p.frame();
    EXPECT_EQ(p.probe.sections, (std::vector<std::pair<std::string, bool>>{{"Camera", true}}));
  }
  Panel p(full_recording());
  p.state().inspector_tab = InspectorTab::Camera;
  p.project().camera.layout = CameraLayout::Split;
  p.project().layouts = {LayoutSegment{7, 1, 2, CameraLayout::CameraOnly},
                         LayoutSegment{8, 3, 4, CameraLayout::Split}};
  p.state().selection = Selection::layout(8);
  p.frame();
  EXPECT_EQ(p.section_titles(), (std::vector<std::string>{"Selected segment", "Layout", "Style"}));
  EXPECT_FALSE(p.has("cam-shape"));
  // The selected segment to Overlay brings the bubble's controls back.
  p.click("segment-layout-tile-0");
  EXPECT_EQ(p.project().layouts[1].layout, CameraLayout::Overlay);
  EXPECT_TRUE(p.has("cam-shape"));
  EXPECT_EQ(p.section_titles().back(), "Smart camera");
  p.click("delete-segment");
  ASSERT_EQ(p.project().layouts.size(), 1u);
  EXPECT_EQ(p.project().layouts[0].id, 7u);
  EXPECT_TRUE(p.state().selection == Selection::none());
  p.frame();
  EXPECT_EQ(p.probe.sections.front(), (std::pair<std::string, bool>{"Layout", true}));
}

TEST(InspectorPanel, ZoomTab) {
  UiLanguage lang(true);
  Panel p;
  p.state().inspector_tab = InspectorTab::Zoom;
  p.project().zoom.default_level = 2.0f;
  p.project().zooms = {ZoomSegment{1, 1, 2, 1.5f, true}, ZoomSegment{2, 3, 4, 3.0f, false},
                       ZoomSegment{3, 5, 6, 1.5f, true}};
  p.state().selection = Selection::zoom(3);
  p.frame();
  EXPECT_EQ(p.section_titles(),
            (std::vector<std::string>{"Selected zoom", "Automatic zoom", "Transition speed", "Add"}));
  // Opening the tab makes the automatic zooms follow the default level: an edit of its own.
  EXPECT_EQ(p.project().zooms[0].level, 2.0f);
  EXPECT_EQ(p.project().zooms[1].level, 3.0f);
  EditorFrame f = p.fx.frame(0);
  commit_edit(p.state(), f, false);
  EXPECT_EQ(p.state().undo_stack.size(), 1u);
  p.click("delete-zoom");
  EXPECT_EQ(p.project().zooms.size(), 2u);
  EXPECT_TRUE(p.state().selection == Selection::none());
  p.frame();
  EXPECT_EQ(p.probe.sections.front(), (std::pair<std::string, bool>{"Automatic zoom", true}));
  p.state().selection = Selection::zoom(2);
  p.frame();
  p.toggle("Zoom on clicks");
  EXPECT_FALSE(p.project().zoom.auto_);
  ASSERT_EQ(p.project().zooms.size(), 1u);
  EXPECT_EQ(p.project().zooms[0].id, 2u);
  EXPECT_TRUE(p.state().selection == Selection::none());
}

TEST(InspectorPanel, AudioTabSectionsAndTracks) {
  UiLanguage lang(true);
  {
    Panel p;
    p.state().inspector_tab = InspectorTab::Audio;
    p.frame();
    EXPECT_EQ(p.probe.sections, (std::vector<std::pair<std::string, bool>>{{"Added tracks", true}}));
  }
  Recording system_only = test::plain_recording();
  system_only.system = AudioTrack{"system.wav", 0, 2, 48000};
  {
    Panel p(system_only);
    p.state().inspector_tab = InspectorTab::Audio;
    p.frame();
    EXPECT_EQ(p.probe.sections,
              (std::vector<std::pair<std::string, bool>>{{"Recorded audio", true}, {"Added tracks", false}}));
    EXPECT_FALSE(p.has("row:Mic"));
  }
  Panel p(full_recording());
  p.state().inspector_tab = InspectorTab::Audio;
  AudioClip a;
  a.id = 5;
  a.name = std::string(40, 'n');
  a.sync = true;
  a.replaced_mic = true;
  a.duration = 3;
  AudioClip b;
  b.id = 6;
  b.name = "music";
  b.sync = true;
  p.project().extra_audio = {a, b};
  p.project().audio.mic_muted = true;
  p.project().clips.at(0).speed = 2.0f;
  p.frame();
  EXPECT_EQ(p.section_titles(),
            (std::vector<std::string>{"Voice", "Recorded audio", "Added tracks", "Sped-up sections"}));
  // While track 6 is being aligned, track 5's button does nothing.
  p.state().sync_job = SyncJob{6, Receiver<SyncMessage>()};
  p.click("align-5");
  EXPECT_EQ(p.state().sync_job->id, 6u);
  p.state().sync_job.reset();
  // Background music: offset 0, no longer standing in for the mic, which is unmuted.
  p.project().extra_audio[0].offset = 1.5;
  p.segment("amode5", 1, 2);
  EXPECT_FALSE(p.project().extra_audio[0].sync);
  EXPECT_EQ(p.project().extra_audio[0].offset, 0.0);
  EXPECT_FALSE(p.project().extra_audio[0].replaced_mic);
  EXPECT_FALSE(p.project().audio.mic_muted);
  // Nudges and mute; the name row selects the track.
  p.click("nudge-minus");
  EXPECT_DOUBLE_EQ(p.project().extra_audio[1].offset, -0.01);
  p.click("track-mute-6");
  EXPECT_TRUE(p.project().extra_audio[1].muted);
  p.click("track-name-6");
  EXPECT_TRUE(p.state().selection == Selection::audio_clip(6));
  p.click("track-remove-6");
  ASSERT_EQ(p.project().extra_audio.size(), 1u);
  EXPECT_TRUE(p.state().selection == Selection::none());
}

TEST(InspectorPanel, AddAudioFromTheDialogStartsTheImport) {
  UiLanguage lang(true);
  Panel p;
  p.state().inspector_tab = InspectorTab::Audio;
  p.answers->push_back(std::optional<std::filesystem::path>(p.fx.dir / "Talk.MOV"));
  p.click("add-audio");
  p.settle_dialog();
  p.frame();
  ASSERT_EQ(p.asked.size(), 1u);
  EXPECT_EQ(p.asked[0].filters.at(0).patterns.size(), 12u);
  EXPECT_TRUE(p.state().import_job);
  EXPECT_FALSE(p.state().inspector.pending_audio_path);
  p.frame();
  EXPECT_TRUE(p.has("add-audio"));  // "Importing…", disabled
}

TEST(InspectorPanel, EffectsTabItemSections) {
  UiLanguage lang(true);
  Panel p;
  p.state().inspector_tab = InspectorTab::Effects;
  p.project().speedups = {SpeedSegment{4, 1, 2, 3.0f, true}};
  p.state().selection = Selection::speed(4);
  p.frame();
  EXPECT_EQ(p.probe.sections.front(), (std::pair<std::string, bool>{"Sped-up section", true}));
  EXPECT_EQ(p.probe.sections[1], (std::pair<std::string, bool>{"Subtitles", false}));
  p.click("delete-speed");
  EXPECT_TRUE(p.project().speedups.empty());
  EXPECT_TRUE(p.state().selection == Selection::none());
  // An id that no longer exists draws no item section.
  p.state().selection = Selection::mask(99);
  p.frame();
  EXPECT_EQ(p.probe.sections.front(), (std::pair<std::string, bool>{"Subtitles", true}));
  p.click("add-mask");
  ASSERT_EQ(p.project().masks.size(), 1u);
  EXPECT_TRUE(p.state().selection == Selection::mask(p.project().masks[0].id));
  p.frame();
  EXPECT_EQ(p.probe.sections.front(), (std::pair<std::string, bool>{"Masked area", true}));
  p.click("delete-mask");
  EXPECT_TRUE(p.project().masks.empty());
}

TEST(InspectorPanel, SubtitlesViewsAndRequests) {
  UiLanguage lang(true);
  Panel p(full_recording());
  p.state().inspector_tab = InspectorTab::Effects;
  // Form view: the download hint follows the accuracy (the precise model is missing here).
  p.frame();
  EXPECT_TRUE(p.has("captions-create"));
  EXPECT_TRUE(p.has("download-hint"));
  p.segment("cap-model", 0, 2);
  EXPECT_EQ(p.config.caption_model, CaptionModel::Standard);
  p.frame();
  EXPECT_FALSE(p.has("download-hint"));
  // A language of another code shows French and is replaced only by a click.
  p.project().caption_style.language = "de";
  p.frame();
  EXPECT_EQ(p.project().caption_style.language, "de");
  p.segment("cap-lang", 2, 3);
  EXPECT_EQ(p.project().caption_style.language, "auto");
  // Create saves the settings, then starts the job.
  p.click("captions-create");
  EXPECT_EQ(p.events, (std::vector<std::string>{"save", "start"}));
  ASSERT_TRUE(p.state().captions_job);
  // The running view wins, even with the form open.
  bool cancelled = false;
  p.state().captions_job->request_cancel = [&] { cancelled = true; };
  p.state().captions_job->progress_per_mille = [] { return 1500u; };
  p.state().captions_job->status = [] { return std::string("Transcribing…"); };
  p.state().inspector.captions_form_open = true;
  p.frame();
  EXPECT_TRUE(p.has("captions-status"));
  EXPECT_FALSE(p.has("captions-create"));
  EXPECT_NEAR(p.rect("captions-progress").max_x - p.rect("captions-progress").min_x, 272, 0.01);  // clamped
  p.click("captions-cancel");
  EXPECT_TRUE(cancelled);
  p.state().captions_job.reset();
  p.state().inspector.captions_form_open = false;
  p.project().captions = {Caption{1, 0.5, 2, "hello there", {}}, Caption{2, 3, 4, "again", {}}};
  p.frame();
  EXPECT_TRUE(p.has("export-srt"));
  EXPECT_EQ(p.probe.sections.back().first, "Motion blur");
  const auto titles = p.section_titles();
  EXPECT_NE(std::ranges::find(titles, "Subtitle style"), titles.end());
  p.click("captions-redo");
  EXPECT_TRUE(p.state().inspector.captions_form_open);
  p.click("captions-form-cancel");
  EXPECT_FALSE(p.state().inspector.captions_form_open);
  p.click("captions-delete-all");
  EXPECT_TRUE(p.project().captions.empty());
}

TEST(InspectorPanel, SrtExport) {
  UiLanguage lang(true);
  Panel p(full_recording());
  p.state().inspector_tab = InspectorTab::Effects;
  p.project().name = "  My demo ";
  p.project().captions = {Caption{1, 0.5, 2, "hello there", {}}};
  const auto out = p.fx.dir / "out.srt";
  test::write_text(out, "old content");
  p.answers->push_back(std::optional<std::filesystem::path>(out));
  p.click("export-srt");
  p.settle_dialog();
  ASSERT_EQ(p.asked.size(), 1u);
  EXPECT_EQ(p.asked[0].kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(p.asked[0].start, p.fx.dir / "exports" / "My demo.srt");
  EXPECT_EQ(p.asked[0].filters.at(0).name, "Subtitles");
  EXPECT_NE(test::read_text(out).find("hello there"), std::string::npos);
  ASSERT_FALSE(p.notices.empty());
  EXPECT_EQ(p.notices.back(), EditorOutcome::notice("Subtitles exported.", false));
  // A path under a plain file cannot be written: the error toast with the system's text.
  const auto plain = p.fx.dir / "plain";
  test::write_text(plain, "x");
  p.answers->push_back(std::optional<std::filesystem::path>(plain / "sub.srt"));
  p.click("export-srt");
  p.settle_dialog();
  EXPECT_TRUE(p.notices.back().is_error);
  EXPECT_TRUE(p.notices.back().message.starts_with("Couldn't write the file: ")) << p.notices.back().message;
}

TEST(InspectorPanel, SubtitleStyleSection) {
  UiLanguage lang(true);
  Panel p(full_recording());
  p.state().inspector_tab = InspectorTab::Effects;
  p.project().captions = {Caption{1, 0.5, 2, "hello there", {}}};
  p.project().caption_style.font = CaptionFont::Impact;
  p.project().caption_style.bold = true;
  p.frame();
  EXPECT_FALSE(p.has("switch:Bold"));
  EXPECT_TRUE(p.has("switch:Uppercase"));
  p.project().caption_style.font = CaptionFont::Inter;
  p.project().caption_style.bg = CaptionBackground::None;
  p.project().caption_style.position = CaptionPosition::Middle;
  p.frame();
  EXPECT_TRUE(p.has("switch:Bold"));
  EXPECT_FALSE(p.has("cap-bg-color-0"));
  EXPECT_FALSE(p.has("row:Margin"));
  EXPECT_TRUE(p.project().caption_style.bold);
  // A preset tile copies the whole style; the default-style button stores it in the settings.
  const auto presets = default_caption_presets();
  p.click("cap-preset:" + presets[1].first);
  EXPECT_EQ(p.project().caption_style, presets[1].second);
  p.click("cap-use-default");
  ASSERT_TRUE(p.config.caption_style);
  EXPECT_EQ(*p.config.caption_style, presets[1].second);
  EXPECT_EQ(p.events.back(), "save");
  p.frame();
  EXPECT_TRUE(p.has("cap-default-note"));
}

TEST(InspectorPanel, CaptionFontMenuShowsTheFamiliesThatDraw) {
  UiLanguage lang(true);
  Panel p(full_recording());
  p.state().inspector_tab = InspectorTab::Effects;
  p.project().captions = {Caption{1, 0.5, 2, "hello there", {}}};
  p.frame();
  p.click("cap-font");
  p.frame();
  // The menu names the families the subtitles are drawn with; the project keeps the font's own value.
  const std::array<std::pair<const char*, CaptionFont>, 6> entries{
      {{"Inter", CaptionFont::Inter},
       {"Open Sans", CaptionFont::SegoeUi},
       {"Liberation Sans", CaptionFont::Arial},
       {"DejaVu Serif", CaptionFont::Georgia},
       {"DejaVu Sans Mono", CaptionFont::Consolas},
       {"Liberation Sans Narrow", CaptionFont::Impact}}};
  for (const auto& [family, font] : entries) {
    EXPECT_EQ(caption_font_name(font), family);
    // A choice closes the menu: open it again.
    p.frame();
    if (!p.has(std::string("font:") + family)) {
      p.click("cap-font");
      p.frame();
    }
    p.click(std::string("font:") + family);
    EXPECT_EQ(p.project().caption_style.font, font) << family;
  }
  EXPECT_FALSE(p.has("font:Helvetica Neue"));
  EXPECT_FALSE(p.has("font:Menlo"));
}

TEST(InspectorPanel, TypingSwitchRemovesAutomaticSections) {
  UiLanguage lang(true);
  Panel p;
  p.state().inspector_tab = InspectorTab::Effects;
  p.project().typing.speed = 4.0f;
  p.project().speedups = {SpeedSegment{1, 0, 1, 2, true}, SpeedSegment{2, 2, 3, 5, false}};
  p.frame();
  EXPECT_EQ(p.project().speedups[0].speed, 4.0f);
  EXPECT_TRUE(p.has("row:typing-speed"));
  p.toggle("Speed up when I type");
  EXPECT_FALSE(p.project().typing.auto_);
  ASSERT_EQ(p.project().speedups.size(), 1u);
  EXPECT_EQ(p.project().speedups[0].id, 2u);
  p.frame();
  EXPECT_FALSE(p.has("row:typing-speed"));
}

}  // namespace
}  // namespace vorlami
