// Edit history and automatic saving, playback, the tools at the playhead and the keys.

#include <gtest/gtest.h>

#include "editor_test_support.hpp"
#include "project/time_model.hpp"
#include "ui/editor/inspector/zoom_tab.hpp"
#include "ui/timeline/timeline_ui.hpp"

namespace vorlami {
namespace {

using test::EditorFixture;

TEST(EditorHistory, OneDragIsOneUndoStep) {
  EditorFixture f;
  f.project().zooms.push_back({2, 1, 3, 1.8f, false, false, {0.5f, 0.5f}});
  auto frame = f.frame(0);
  commit_edit(*f.state, frame, false);
  ASSERT_EQ(f.state->undo_stack.size(), 1u);

  // Fifty frames of a drag: the project changes every frame, nothing is committed while it runs.
  f.state->timeline_view.drag = DragMoveZoom{0, 0, 2, f.project().zooms[0]};
  for (int i = 1; i <= 50; ++i) {
    f.project().zooms[0].start = 1 + i * 0.01;
    auto during = f.frame(0.01 * i);
    commit_edit(*f.state, during, true);
  }
  EXPECT_EQ(f.state->undo_stack.size(), 1u);
  // Released: the drag ends, and the frame after commits once.
  f.state->timeline_view.drag = DragIdle{};
  auto after = f.frame(0.6);
  commit_edit(*f.state, after, false);
  EXPECT_EQ(f.state->undo_stack.size(), 2u);
  EXPECT_DOUBLE_EQ(f.state->undo_stack.back().zooms[0].start, 1);
}

TEST(EditorHistory, AtMostTwoHundredSteps) {
  EditorFixture f;
  const Project first = f.project();
  for (int i = 0; i < 201; ++i) {
    f.project().name = "edit " + std::to_string(i);
    auto frame = f.frame(i * 0.01);
    commit_edit(*f.state, frame, false);
  }
  EXPECT_EQ(f.state->undo_stack.size(), 200u);
  EXPECT_NE(f.state->undo_stack.front(), first);
  EXPECT_EQ(f.state->undo_stack.front().name, "edit 0");
}

TEST(EditorHistory, UndoRedoRoundTripAndSelection) {
  EditorFixture f;
  const Project original = f.project();
  f.project().name = "edited";
  auto frame = f.frame(0);
  commit_edit(*f.state, frame, false);
  const Project edited = f.project();

  f.state->selection = Selection::clip(0);
  undo(*f.state, f.at(0.1));
  EXPECT_EQ(f.project(), original);
  EXPECT_EQ(f.state->selection, Selection::none());  // also when the item still exists
  redo(*f.state, f.at(0.2));
  EXPECT_EQ(f.project(), edited);

  undo(*f.state, f.at(0.3));
  f.project().name = "other";
  auto again = f.frame(0.4);
  commit_edit(*f.state, again, false);
  EXPECT_TRUE(f.state->redo_stack.empty());

  // Empty stacks change nothing, not even the selection.
  EditorFixture g;
  g.state->selection = Selection::clip(0);
  undo(*g.state, g.at(0));
  redo(*g.state, g.at(0));
  EXPECT_EQ(g.state->selection, Selection::clip(0));
  EXPECT_FALSE(g.state->last_edit);
}

TEST(EditorHistory, SavesMoreThanAnIdleIntervalAfterTheEdit) {
  EditorFixture f;
  f.project().name = "edited";
  auto edit = f.frame(0);
  commit_edit(*f.state, edit, false);
  EXPECT_EQ(edit.repaint_after, 0.85);
  auto exactly = f.frame(0.8);
  commit_edit(*f.state, exactly, false);
  EXPECT_TRUE(f.saves.empty());
  auto after = f.frame(0.85);
  commit_edit(*f.state, after, false);
  ASSERT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.saves[0].name, "edited");
  EXPECT_FALSE(f.state->last_edit);

  // An edit and an undo within the interval: one save, of the restored project, after the undo.
  f.project().name = "second";
  auto e2 = f.frame(1.0);
  commit_edit(*f.state, e2, false);
  undo(*f.state, f.at(1.5));
  auto early = f.frame(2.0);
  commit_edit(*f.state, early, false);
  EXPECT_EQ(f.saves.size(), 1u);
  auto late = f.frame(2.4);
  commit_edit(*f.state, late, false);
  ASSERT_EQ(f.saves.size(), 2u);
  EXPECT_EQ(f.saves[1].name, "edited");
}

TEST(EditorHistory, AFailedSaveTellsOnceAndTriesAgainLater) {
  EditorFixture f;
  f.save_fails = true;
  f.project().name = "edited";
  auto edit = f.frame(0);
  commit_edit(*f.state, edit, false);
  auto first = f.frame(0.9);
  commit_edit(*f.state, first, false);
  EXPECT_EQ(first.outcome, EditorOutcome::notice("Disque plein", true));
  ASSERT_TRUE(f.state->last_edit);  // the edit still waits to be saved
  // Not again on the next frame, nor on the next try.
  auto next = f.frame(0.95);
  commit_edit(*f.state, next, false);
  EXPECT_EQ(next.outcome.kind, EditorOutcome::Kind::Stay);
  auto retry = f.frame(1.8);
  commit_edit(*f.state, retry, false);
  EXPECT_EQ(retry.outcome.kind, EditorOutcome::Kind::Stay);
  EXPECT_TRUE(f.state->last_edit);
  // The disk has room again: the next try saves.
  f.save_fails = false;
  auto ok = f.frame(2.7);
  commit_edit(*f.state, ok, false);
  EXPECT_EQ(f.saves.size(), 1u);
  EXPECT_FALSE(f.state->last_edit);
}

TEST(EditorPlayback, ClockSeeksAndEnds) {
  EditorFixture f;  // 10 s
  toggle_playback(*f.state, f.at(0));
  auto later = f.frame(2.5);
  advance_playback(*f.state, later);
  EXPECT_NEAR(f.state->playhead, 2.5, 1e-6);
  EXPECT_EQ(later.repaint_after, 0.0);
  seek_to(*f.state, 20, f.at(3));
  EXPECT_DOUBLE_EQ(f.state->playhead, 10);
  auto end = f.frame(3.1);
  advance_playback(*f.state, end);
  EXPECT_FALSE(f.state->playing);
  EXPECT_DOUBLE_EQ(f.state->playhead, 10);
  // Play at the end starts over.
  f.state->playhead = 9.97;
  toggle_playback(*f.state, f.at(4));
  EXPECT_DOUBLE_EQ(f.state->playhead, 0);
  EXPECT_EQ(f.state->player_audio->position.load(), 0u);
  EXPECT_TRUE(f.state->player_audio->playing.load());
  toggle_preview_mute(*f.state);
  EXPECT_FALSE(f.state->player_audio->playing.load());
  f.state->playhead = 1.5;
  toggle_preview_mute(*f.state);
  EXPECT_EQ(f.state->player_audio->position.load(), 72000u);
  EXPECT_TRUE(f.state->player_audio->playing.load());

  // No clip: D = 0, every seek lands on 0.
  f.project().clips.clear();
  seek_to(*f.state, 5, f.at(5));
  EXPECT_DOUBLE_EQ(f.state->playhead, 0);
}

struct InsertCase {
  const char* name;
  double playhead;
  std::vector<std::pair<double, double>> existing;
  std::optional<std::pair<double, double>> added;
};

TEST(EditorTools, ZoomInsertRules) {
  const InsertCase cases[] = {
      {"inside an existing zoom", 5.0, {{4, 6}}, std::nullopt},
      {"one second before the next", 3.0, {{4, 6}}, std::pair{3.0, 4.0}},
      {"0.4 s before the next", 3.6, {{4, 6}}, std::nullopt},
      {"two seconds before the end", 8.0, {}, std::pair{8.0, 10.0}},
      {"0.4 s before the end", 9.6, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EditorFixture f;
    std::uint64_t id = 50;
    for (auto [a, b] : c.existing)
      f.project().zooms.push_back({id++, a, b, 1.8f, false, false, {0.5f, 0.5f}});
    f.state->playhead = c.playhead;
    const auto before = f.project().zooms.size();
    add_zoom_at_playhead(*f.state);
    if (!c.added) {
      EXPECT_EQ(f.project().zooms.size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(f.project().zooms.size(), before + 1) << c.name;
    const auto& z = f.project().zooms.front();
    EXPECT_DOUBLE_EQ(z.start, c.added->first) << c.name;
    EXPECT_DOUBLE_EQ(z.end, c.added->second) << c.name;
    EXPECT_EQ(z.id, 2u) << c.name;  // a new project's first item
    EXPECT_EQ(f.state->selection, Selection::zoom(2)) << c.name;
    EXPECT_EQ(f.state->inspector_tab, InspectorTab::Zoom) << c.name;
  }
}

TEST(EditorTools, MasksLayoutsCutAndDelete) {
  EditorFixture f;
  f.state->playhead = 2;
  add_mask_at_playhead(*f.state);
  add_mask_at_playhead(*f.state);
  ASSERT_EQ(f.project().masks.size(), 2u);
  EXPECT_EQ(f.project().masks[0].rect, f.project().masks[1].rect);
  EXPECT_EQ(f.project().masks[1].id, 3u);
  f.state->playhead = 9.75;
  add_mask_at_playhead(*f.state);
  EXPECT_EQ(f.project().masks.size(), 2u);

  add_layout_at_playhead(*f.state);  // no camera: no tool
  EXPECT_TRUE(f.project().layouts.empty());

  Recording with_camera = test::plain_recording();
  with_camera.camera = CameraTrack{"camera.mp4", 0, 640, 480, 10};
  EditorFixture g(with_camera);
  g.project().camera.layout = CameraLayout::CameraOnly;
  add_layout_at_playhead(*g.state);
  ASSERT_EQ(g.project().layouts.size(), 1u);
  EXPECT_EQ(g.project().layouts[0].layout, CameraLayout::Overlay);
  EXPECT_EQ(g.state->inspector_tab, InspectorTab::Camera);

  // Deleting the only clip does nothing and keeps the selection; a second clip can go.
  f.state->selection = Selection::clip(0);
  delete_selection(*f.state);
  EXPECT_EQ(f.project().clips.size(), 1u);
  EXPECT_EQ(f.state->selection, Selection::clip(0));
  f.state->playhead = 5;
  ASSERT_TRUE(cut_at_playhead(*f.state));
  EXPECT_EQ(f.state->selection, Selection::none());
  f.state->playhead = 9;
  f.state->selection = Selection::clip(1);
  delete_selection(*f.state);
  EXPECT_EQ(f.project().clips.size(), 1u);
  EXPECT_DOUBLE_EQ(f.state->playhead, 5);  // the new end
}

TEST(EditorTools, DeletingTheTrackThatReplacedTheMicrophone) {
  EditorFixture f;
  auto track = [](std::uint64_t id, bool replaced) {
    AudioClip c;
    c.id = id;
    c.replaced_mic = replaced;
    return c;
  };
  f.project().audio.mic_muted = true;
  f.project().extra_audio = {track(5, true), track(6, true)};
  f.state->selection = Selection::audio_clip(5);
  delete_selection(*f.state);
  EXPECT_TRUE(f.project().audio.mic_muted);
  f.state->selection = Selection::audio_clip(6);
  delete_selection(*f.state);
  EXPECT_FALSE(f.project().audio.mic_muted);
  EXPECT_EQ(f.state->selection, Selection::none());
}

// Hints that name a key name the key bound to the action, in both languages: "Add a zoom" rebound to X.
TEST(EditorTools, KeyHintsNameTheBoundKey) {
  const Shortcut x{false, false, false, "X"};
  const Shortcut ctrl_shift_plus{true, true, false, "Plus"};
  test::UiLanguage english(true);
  EXPECT_EQ(no_zooms_hint(Shortcuts{}.zoom), "No zooms · press Z to add one at the playhead");
  EXPECT_EQ(no_zooms_hint(x), "No zooms · press X to add one at the playhead");
  EXPECT_EQ(zoom_add_hint_text(x), "Place the playhead, then press X, or use “Zoom” in the timeline.");
  EXPECT_EQ(zoom_add_hint_text(ctrl_shift_plus),
            "Place the playhead, then press Ctrl + ⇧ + +, or use “Zoom” in the timeline.");
  test::UiLanguage french(false);
  EXPECT_EQ(no_zooms_hint(x), "Aucun zoom · appuie sur X pour en ajouter un à la tête de lecture");
  EXPECT_EQ(zoom_add_hint_text(Shortcut{false, false, false, "Space"}),
            "Place la tête de lecture puis appuie sur Espace, ou utilise « Zoom » dans la timeline.");
}

TEST(EditorTools, ToolStripVisibility) {
  Recording rec = test::plain_recording();
  rec.mic = AudioTrack{"mic.wav"};
  EditorFixture f(rec);
  auto v = tool_visibility(*f.state);
  EXPECT_TRUE(v.subtitles);
  EXPECT_FALSE(v.layout);
  EXPECT_FALSE(v.delete_);
  f.state->captions_job = CaptionsHandle{};
  EXPECT_FALSE(tool_visibility(*f.state).subtitles);
  f.state->captions_job.reset();
  f.project().captions.push_back({});
  EXPECT_FALSE(tool_visibility(*f.state).subtitles);
  f.state->selection = Selection::clip(0);
  EXPECT_TRUE(tool_visibility(*f.state).delete_);
}

TEST(EditorKeys, ActingOrder) {
  EditorFixture f;
  f.project().name = "edited";
  auto frame = f.frame(0);
  commit_edit(*f.state, frame, false);
  undo(*f.state, f.at(0));
  // Redo and undo in one frame: redo only.
  EditorKeys both;
  both.redo = both.undo = true;
  apply_editor_keys(*f.state, both, 10, f.at(0.1));
  EXPECT_EQ(f.project().name, "edited");
  EXPECT_EQ(f.state->undo_stack.size(), 1u);

  EditorKeys step;
  step.right = step.shift = true;
  f.state->playhead = 9.5;
  apply_editor_keys(*f.state, step, 10, f.at(0.2));
  EXPECT_DOUBLE_EQ(f.state->playhead, 10);
  step.shift = false;
  step.right = false;
  step.left = true;
  apply_editor_keys(*f.state, step, 10, f.at(0.3));
  EXPECT_NEAR(f.state->playhead, 10 - 1.0 / 30, 1e-12);

  EditorKeys other;
  other.escape = other.export_ = true;
  f.state->selection = Selection::clip(0);
  apply_editor_keys(*f.state, other, 10, f.at(0.4));
  EXPECT_EQ(f.state->selection, Selection::none());
  EXPECT_TRUE(std::holds_alternative<ExportOptions>(f.state->export_dialog));
}

TEST(EditorSelection, SelectingAZoomJumpsIntoIt) {
  EditorFixture f;
  f.project().zooms.push_back({4, 6, 8, 1.8f, false, false, {0.5f, 0.5f}});
  f.state->playhead = 6.5;
  f.state->selection = Selection::zoom(4);
  jump_to_selected_zoom(*f.state, f.at(0));
  EXPECT_DOUBLE_EQ(f.state->playhead, 6.5);  // already inside
  f.state->selection = Selection::none();
  jump_to_selected_zoom(*f.state, f.at(0));
  f.state->playhead = 1;
  f.state->selection = Selection::zoom(4);
  jump_to_selected_zoom(*f.state, f.at(0));
  EXPECT_NEAR(f.state->playhead, 6.6, 1e-12);
}

TEST(EditorGestures, FocusLossEndsGesturesAndLetsTheCommitRun) {
  EditorFixture f;
  f.project().zooms.push_back({2, 1, 3, 1.8f, false, false, {0.5f, 0.5f}});
  f.state->timeline_view.drag = DragMoveZoom{0, 0, 2, f.project().zooms[0]};
  f.state->mask_drag.active = true;
  f.project().zooms[0].start = 2;  // dragged so far
  end_gestures_on_focus_loss(*f.state);
  auto frame = f.frame(0);
  commit_edit(*f.state, frame, false);
  EXPECT_FALSE(f.state->mask_drag.active);
  EXPECT_EQ(f.state->undo_stack.size(), 1u);
  EXPECT_DOUBLE_EQ(f.project().zooms[0].start, 2);
}

}  // namespace
}  // namespace vorlami

namespace vorlami {
namespace {

std::vector<EditorKeyPress> presses(std::initializer_list<EditorKeyPress> list) {
  return list;
}

TEST(EditorKeys, ReadingOrderAndConsumption) {
  const Shortcuts bindings;
  // Ctrl+Y and the redo binding in one frame: one redo, and one of the two presses stays unread.
  auto both = presses({{"Z", true, true, false}, {"Y", true, false, false}});
  auto keys = read_editor_keys(both, bindings, false);
  EXPECT_TRUE(keys.redo);
  EXPECT_EQ(both.size(), 1u);
  // Ctrl+Y alone redoes too; the undo binding needs exactly Ctrl.
  auto y = presses({{"Y", true, false, false}, {"Z", true, false, true}});
  keys = read_editor_keys(y, bindings, false);
  EXPECT_TRUE(keys.redo);
  EXPECT_FALSE(keys.undo);
  // Arrows take any modifiers and are not consumed.
  auto arrows = presses({{"ArrowRight", false, true, false}, {"S", false, false, false}});
  keys = read_editor_keys(arrows, bindings, true);
  EXPECT_TRUE(keys.right && keys.shift && keys.split);
  EXPECT_EQ(arrows.size(), 1u);

  // Backspace deletes only while the delete binding's key is exactly "Delete", with or without modifiers.
  auto back = presses({{"Backspace", false, false, false}});
  EXPECT_TRUE(read_editor_keys(back, bindings, false).delete_);
  Shortcuts with_ctrl = bindings;
  with_ctrl.delete_ = {true, false, false, "Delete"};
  back = presses({{"Backspace", false, false, false}});
  EXPECT_TRUE(read_editor_keys(back, with_ctrl, false).delete_);
  Shortcuts other = bindings;
  other.delete_ = {false, false, false, "X"};
  back = presses({{"Backspace", false, false, false}});
  EXPECT_FALSE(read_editor_keys(back, other, false).delete_);

  // A changed binding applies at once.
  Shortcuts play_p = bindings;
  play_p.play = {false, false, false, "P"};
  auto space = presses({{"Space", false, false, false}});
  EXPECT_FALSE(read_editor_keys(space, play_p, false).play);
  auto p =
      presses({{"P", false, false, false}, {"Escape", false, false, false}, {"Home", false, false, false}});
  keys = read_editor_keys(p, play_p, false);
  EXPECT_TRUE(keys.play && keys.escape && keys.home && !keys.end);
}

}  // namespace
}  // namespace vorlami
