// The kit's keyboard focus: the state machine alone (registration order and keys), then the controls that
// register with it in headless ImGui frames, and the routing of a frame's keys.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ui/harness.hpp"
#include "ui/icons.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/popup_frame.hpp"
#include "ui/widgets.hpp"

namespace vorlami {
namespace {

using test::Harness;

// One frame in which the controls `ids` register in order; the hits of each.
std::vector<FocusHit> frame_of(KeyboardFocus& focus, const std::vector<std::uint32_t>& ids,
                               std::uint32_t arrows_id = 0) {
  std::vector<FocusHit> hits;
  for (std::uint32_t id : ids) hits.push_back(focus.enter(id, id == arrows_id));
  focus.end_frame();
  return hits;
}

std::optional<std::uint32_t> focused_id(const KeyboardFocus& focus) {
  if (!focus.focused()) return std::nullopt;
  return focus.focused()->id;
}

TEST(KeyboardFocusOrder, TabWalksTheDrawingOrderBothWaysAndWraps) {
  const std::vector<std::uint32_t> ids{11, 22, 33};
  struct Case {
    std::vector<FocusKey> keys;
    std::optional<std::uint32_t> want;
  };
  const std::vector<Case> cases{
      {{FocusKey::Next}, 11},
      {{FocusKey::Previous}, 33},
      {{FocusKey::Next, FocusKey::Next, FocusKey::Next}, 33},
      {{FocusKey::Next, FocusKey::Next, FocusKey::Next, FocusKey::Next}, 11},  // wraps forwards
      {{FocusKey::Next, FocusKey::Previous}, 33},                              // wraps backwards
      {{FocusKey::Previous, FocusKey::Previous, FocusKey::Next}, 33},
      {{FocusKey::Next, FocusKey::Escape}, std::nullopt},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    KeyboardFocus focus;
    frame_of(focus, ids);
    for (FocusKey k : cases[c].keys) {
      EXPECT_TRUE(focus.key(k)) << "case " << c;
      frame_of(focus, ids);
    }
    EXPECT_EQ(focused_id(focus), cases[c].want) << "case " << c;
  }

  // Nothing registered: Tab is not taken.
  KeyboardFocus empty;
  frame_of(empty, {});
  EXPECT_FALSE(empty.key(FocusKey::Next));
  EXPECT_FALSE(empty.has_focus());
}

TEST(KeyboardFocusOrder, KeysAreTakenOnlyWhenTheyActOnAControl) {
  KeyboardFocus focus;
  frame_of(focus, {1, 2}, 2);
  // Without focus, Space/Enter, the arrows and Escape belong to the screen.
  for (FocusKey k : {FocusKey::Activate, FocusKey::Left, FocusKey::Right, FocusKey::Escape})
    EXPECT_FALSE(focus.key(k));
  EXPECT_FALSE(focus.has_focus());

  // Control 1 takes no arrows: they stay with the screen, Space activates it once.
  ASSERT_TRUE(focus.key(FocusKey::Next));
  frame_of(focus, {1, 2}, 2);
  EXPECT_FALSE(focus.key(FocusKey::Left));
  EXPECT_TRUE(focus.key(FocusKey::Activate));
  std::vector<FocusHit> hits = frame_of(focus, {1, 2}, 2);
  EXPECT_TRUE(hits[0].focused);
  EXPECT_TRUE(hits[0].activated);
  EXPECT_FALSE(hits[1].focused || hits[1].activated);
  hits = frame_of(focus, {1, 2}, 2);
  EXPECT_TRUE(hits[0].focused);
  EXPECT_FALSE(hits[0].activated) << "an activation lasts one frame";

  // Control 2 takes arrows: presses of one frame add up.
  ASSERT_TRUE(focus.key(FocusKey::Next));
  EXPECT_TRUE(focus.key(FocusKey::Right));
  EXPECT_TRUE(focus.key(FocusKey::Right));
  EXPECT_TRUE(focus.key(FocusKey::Left));
  hits = frame_of(focus, {1, 2}, 2);
  EXPECT_TRUE(hits[1].arrived);
  EXPECT_EQ(hits[1].step, 1);
  EXPECT_EQ(frame_of(focus, {1, 2}, 2)[1].step, 0);

  // A pointer press drops the focus; so does a frame in which the control is not drawn.
  focus.pointer_pressed();
  EXPECT_FALSE(focus.has_focus());
  ASSERT_TRUE(focus.key(FocusKey::Next));
  frame_of(focus, {1, 2});
  ASSERT_EQ(focused_id(focus), 1u);
  frame_of(focus, {2});
  EXPECT_FALSE(focus.has_focus());
}

TEST(KeyboardFocusOrder, ControlsSharingAnIdAreSeparateStops) {
  KeyboardFocus focus;
  const std::vector<std::uint32_t> ids{5, 7, 5};
  frame_of(focus, ids);
  std::vector<std::array<bool, 3>> rings;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(focus.key(FocusKey::Next));
    const std::vector<FocusHit> hits = frame_of(focus, ids);
    rings.push_back({hits[0].focused, hits[1].focused, hits[2].focused});
  }
  const std::vector<std::array<bool, 3>> want{
      {true, false, false}, {false, true, false}, {false, false, true}, {true, false, false}};
  EXPECT_EQ(rings, want);
}

// While a menu is open, Escape is the menu's (it closes it): the focus neither takes it nor goes.
TEST(KeyboardFocusOrder, EscapeIsTheOpenMenusAndKeepsTheFocus) {
  KeyboardFocus focus;
  frame_of(focus, {1, 2});
  ASSERT_TRUE(focus.key(FocusKey::Next));
  frame_of(focus, {1, 2});
  focus.set_menu_open(true);
  EXPECT_FALSE(focus.key(FocusKey::Escape));
  EXPECT_EQ(focused_id(focus), 1u);
  focus.set_menu_open(false);
  EXPECT_TRUE(focus.key(FocusKey::Escape));
  EXPECT_FALSE(focus.has_focus());
}

// Shift+F10 and the Menu key reach the focused control once; without focus they are not taken.
TEST(KeyboardFocusOrder, TheMenuKeyAsksTheFocusedControlOnce) {
  KeyboardFocus focus;
  frame_of(focus, {1, 2});
  EXPECT_FALSE(focus.key(FocusKey::Menu));
  ASSERT_TRUE(focus.key(FocusKey::Next));
  ASSERT_TRUE(focus.key(FocusKey::Next));
  EXPECT_TRUE(focus.key(FocusKey::Menu));
  std::vector<FocusHit> hits = frame_of(focus, {1, 2});
  EXPECT_FALSE(hits[0].menu);
  EXPECT_TRUE(hits[1].menu);
  EXPECT_FALSE(hits[1].activated);
  EXPECT_FALSE(frame_of(focus, {1, 2})[1].menu) << "one frame only";
}

// A layer that holds the focus (drawn over the others, registering between begin_hold and end_hold): the
// keys move among its controls only, from the frame after it first shows; when it goes, all come back.
TEST(KeyboardFocusOrder, AHoldingLayerKeepsTabAmongItsControls) {
  KeyboardFocus focus;
  // Beneath: 1, 2; the layer: 7, 8.
  auto frame = [&](bool layer) {
    std::vector<FocusHit> hits{focus.enter(1), focus.enter(2)};
    if (layer) {
      focus.begin_hold();
      hits.push_back(focus.enter(7));
      hits.push_back(focus.enter(8));
      focus.end_hold();
    }
    focus.end_frame();
    return hits;
  };
  frame(false);
  ASSERT_TRUE(focus.key(FocusKey::Next));
  frame(false);
  ASSERT_EQ(focused_id(focus), 1u);
  // The layer shows: the control beneath keeps no focus once the layer was drawn.
  frame(true);
  std::vector<FocusHit> hits = frame(true);
  EXPECT_FALSE(hits[0].focused);
  EXPECT_FALSE(focus.has_focus());
  std::vector<std::uint32_t> walked;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(focus.key(FocusKey::Next));
    hits = frame(true);
    walked.push_back(*focused_id(focus));
    EXPECT_FALSE(hits[0].focused || hits[1].focused);
  }
  EXPECT_EQ(walked, (std::vector<std::uint32_t>{7, 8, 7, 8, 7}));
  ASSERT_TRUE(focus.key(FocusKey::Previous));
  frame(true);
  EXPECT_EQ(focused_id(focus), 8u) << "Shift+Tab wraps within the layer";
  // Enter activates the layer's control, never one beneath; Escape is the layer's.
  ASSERT_TRUE(focus.key(FocusKey::Activate));
  hits = frame(true);
  EXPECT_TRUE(hits[3].activated);
  EXPECT_FALSE(hits[0].activated || hits[1].activated);
  EXPECT_FALSE(focus.key(FocusKey::Escape));
  EXPECT_EQ(focused_id(focus), 8u);
  // The layer goes: its control is no longer drawn, and Tab walks the screen again.
  frame(false);
  EXPECT_FALSE(focus.has_focus());
  ASSERT_TRUE(focus.key(FocusKey::Next));
  frame(false);
  EXPECT_EQ(focused_id(focus), 1u);
}

// give() puts the focus on a control as Tab would.
TEST(KeyboardFocusOrder, GivenFocusLandsOnThatControl) {
  KeyboardFocus focus;
  frame_of(focus, {1, 2, 3});
  focus.give(2);
  const std::vector<FocusHit> hits = frame_of(focus, {1, 2, 3});
  EXPECT_TRUE(hits[1].focused);
  EXPECT_TRUE(hits[1].arrived);
  ASSERT_TRUE(focus.key(FocusKey::Next));
  frame_of(focus, {1, 2, 3});
  EXPECT_EQ(focused_id(focus), 3u);
}

KeyEvent press(Key key, bool shift = false, bool repeat = false) {
  KeyEvent e{key, true, repeat, {}};
  e.modifiers.shift = shift;
  return e;
}

TEST(KeyboardFocusWidgets, TabSpaceAndArrowsOperateTheKit) {
  Harness h;
  int clicks = 0, disabled_clicks = 0, tile_clicks = 0;
  bool on = false;
  float level = 50;
  std::uint32_t fps = 30;
  bool seg_changed = false;
  const std::array<SegmentOption<std::uint32_t>, 3> options{{{30, "30"}, {60, "60"}, {120, "120"}}};
  std::vector<std::string> left_over;  // keys the kit left to the screen, in the frame's order
  auto draw = [&](Gui& gui) {
    route_focus_input(gui);
    left_over.clear();
    for (const InputEvent& e : gui.input.events) {
      if (const auto* k = std::get_if<KeyEvent>(&e)) left_over.emplace_back(key_name(k->key));
    }
    clicks += button(gui, ButtonKind::Primary, 1, std::nullopt, "Go").clicked;
    disabled_clicks += button(gui, ButtonKind::Primary, 1, std::nullopt, "No", false).clicked;
    toggle_switch(gui, "switch", on);
    slider(gui, "level", 0, 100, 114, level);
    seg_changed = segmented_control<std::uint32_t>(gui, "fps", fps, options, true, 200) || seg_changed;
    tile_clicks += press_icon_button(gui, "tile", false, ColourFill{Rgb{1, 2, 3}}, 40).clicked;
  };
  auto keys = [&](std::vector<KeyEvent> events) {
    for (const KeyEvent& e : events) h.gui.input.events.emplace_back(e);
    h.frame(draw);
    h.gui.input.events.clear();
  };
  h.frame(draw);

  // No focus: Space and the arrows reach the screen untouched.
  keys({press(Key::Space), press(Key::ArrowRight)});
  EXPECT_EQ(left_over, (std::vector<std::string>{"Space", "ArrowRight"}));
  EXPECT_EQ(clicks, 0);

  // Tab: the first button; Enter clicks it and is taken from the screen.
  keys({press(Key::Tab)});
  keys({press(Key::Enter)});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(left_over.empty());
  // A held key repeats: no second click.
  keys({press(Key::Enter, false, true)});
  EXPECT_EQ(clicks, 1);

  // The disabled button is no stop: the next Tab reaches the switch, Space flips it.
  keys({press(Key::Tab)});
  keys({press(Key::Space)});
  EXPECT_TRUE(on);
  EXPECT_EQ(disabled_clicks, 0);

  // The slider moves by 1 % of its range per arrow.
  keys({press(Key::Tab)});
  keys({press(Key::ArrowRight), press(Key::ArrowRight)});
  EXPECT_NEAR(level, 52.0f, 1e-4);
  keys({press(Key::ArrowLeft)});
  EXPECT_NEAR(level, 51.0f, 1e-4);

  // The segmented control: Right twice chooses 60 then 120, a third stays at the last cell.
  keys({press(Key::Tab)});
  keys({press(Key::ArrowRight)});
  EXPECT_EQ(fps, 60u);
  EXPECT_TRUE(seg_changed);
  seg_changed = false;
  keys({press(Key::ArrowRight)});
  keys({press(Key::ArrowRight)});
  EXPECT_EQ(fps, 120u);
  keys({press(Key::ArrowLeft)});
  EXPECT_EQ(fps, 60u);

  // Shift+Tab from the first control wraps to the tile; Escape lets go, and Space is the screen's again.
  keys({press(Key::Tab)});
  keys({press(Key::Space)});
  EXPECT_EQ(tile_clicks, 1);
  keys({press(Key::Escape)});
  EXPECT_FALSE(h.gui.keyboard.has_focus());
  keys({press(Key::Space)});
  EXPECT_EQ(left_over, (std::vector<std::string>{"Space"}));
  keys({press(Key::Tab), press(Key::Tab, true)});
  keys({press(Key::Enter)});
  EXPECT_EQ(tile_clicks, 2);

  // A pointer press anywhere drops the focus.
  h.frame(draw, ImVec2(700, 500), true);
  h.frame(draw, ImVec2(700, 500), false);
  EXPECT_FALSE(h.gui.keyboard.has_focus());
}

// A clickable area that a screen draws itself joins the order where it is drawn, reports where it is, and
// takes Space or Enter as its click.
TEST(KeyboardFocusWidgets, AScreensOwnAreaIsAStopInDrawingOrder) {
  Harness h;
  int clicks = 0, area = 0;
  auto draw = [&](Gui& gui) {
    route_focus_input(gui);
    clicks += button(gui, ButtonKind::Primary, 1, std::nullopt, "Go").clicked;
    area += focus_area(gui, 77, ImVec2(100, 200), ImVec2(160, 230), 8);
  };
  auto keys = [&](std::vector<KeyEvent> events) {
    for (const KeyEvent& e : events) h.gui.input.events.emplace_back(e);
    h.frame(draw);
    h.gui.input.events.clear();
  };
  h.frame(draw);
  EXPECT_FALSE(h.gui.keyboard.focused_rect());
  keys({press(Key::Tab)});
  keys({press(Key::Tab)});
  EXPECT_EQ(h.gui.keyboard.focused_rect(), (UiRect{100, 200, 160, 230}));
  keys({press(Key::Space)});
  keys({press(Key::Enter)});
  EXPECT_EQ(area, 2);
  EXPECT_EQ(clicks, 0);
  keys({press(Key::Tab, true)});
  EXPECT_NE(h.gui.keyboard.focused_rect(), (UiRect{100, 200, 160, 230})) << "back on the button";
  keys({press(Key::Escape)});
  EXPECT_FALSE(h.gui.keyboard.focused_rect());
}

// A row whose section stores the value rounded to the row's step, as the speed rows do: each arrow press
// moves the stored value by one step instead of being rounded away.
TEST(KeyboardFocusWidgets, ArrowsMoveARoundingSliderRowByOneShownStep) {
  Harness h;
  float speed = 2.0f;  // what the section stores
  float shown = 0;     // the row's display value, derived from it every frame
  auto draw = [&](Gui& gui) {
    route_focus_input(gui);
    shown = speed;
    if (slider_row(gui, "Vitesse", shown, slider_rows::typing_speed)) speed = std::round(shown * 2) / 2;
  };
  h.frame(draw);
  auto keys = [&](std::vector<KeyEvent> events) {
    for (const KeyEvent& e : events) h.gui.input.events.emplace_back(e);
    h.frame(draw);
    h.gui.input.events.clear();
  };
  keys({press(Key::Tab)});
  keys({press(Key::ArrowRight)});
  EXPECT_FLOAT_EQ(speed, 2.5f);
  keys({press(Key::ArrowLeft), press(Key::ArrowLeft), press(Key::ArrowLeft)});
  EXPECT_FLOAT_EQ(speed, 1.5f);
  keys({press(Key::ArrowLeft)});
  EXPECT_FLOAT_EQ(speed, 1.5f) << "kept within the range";
  EXPECT_FLOAT_EQ(slider_key_step(0, 200, 100, 3), 106.0f);
  EXPECT_FLOAT_EQ(slider_key_step(0, 48, 47.5f, 1, 1.0f), 48.0f);
}

TEST(KeyboardFocusWidgets, AnOpenPopupKeepsTheFocusInside) {
  Harness h;
  int behind = 0, inside = 0;
  auto draw = [&](Gui& gui) {
    route_focus_input(gui);
    behind += button(gui, ButtonKind::Secondary, 1, std::nullopt, "Behind").clicked;
    if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      inside += icon_text_button(gui, std::nullopt, "Inside", false).clicked;
      ImGui::EndPopup();
    }
  };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  for (int i = 0; i < 3; ++i) {
    h.gui.input.events.emplace_back(press(Key::Tab));
    h.frame(draw);
    h.gui.input.events.clear();
  }
  h.gui.input.events.emplace_back(press(Key::Enter));
  h.frame(draw);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(behind, 0);
}

// A menu opened from its button: the button stays a stop ahead of the menu's rows, Enter on it closes the
// menu again, Escape closes it and the focus goes back to the button, and the rows are reached with Tab.
TEST(KeyboardFocusWidgets, AMenuButtonOpensAndClosesItsMenuFromTheKeyboard) {
  Harness h;
  int behind = 0, row = 0;
  bool open = false;
  Response opener;
  auto draw = [&](Gui& gui) {
    route_focus_input(gui);
    behind += button(gui, ButtonKind::Secondary, 1, std::nullopt, "Behind").clicked;
    opener = icon_button(gui, 28, icon_question, false, "Help");
    if (opener.clicked) toggle_menu(gui, "menu", opener);
    open = false;
    if (ImGui::BeginPopup("menu")) {
      open = true;
      row += icon_text_button(gui, std::nullopt, "Row", false).clicked;
      close_menu_on_escape(gui);
      ImGui::EndPopup();
    }
  };
  auto keys = [&](std::initializer_list<KeyEvent> events) {
    for (const KeyEvent& e : events) {
      h.gui.input.events.emplace_back(e);
      h.frame(draw);
      h.gui.input.events.clear();
    }
    h.frame(draw);
  };
  auto opener_focused = [&] {
    const auto& f = h.gui.keyboard.focused();
    return f && f->id == opener.id;
  };
  h.frame(draw);
  keys({press(Key::Tab), press(Key::Tab)});
  ASSERT_TRUE(opener_focused());
  keys({press(Key::Enter)});
  EXPECT_TRUE(open);
  EXPECT_TRUE(opener_focused()) << "the button keeps the focus while its menu shows";
  keys({press(Key::Escape)});
  EXPECT_FALSE(open) << "Escape closes the menu";
  EXPECT_TRUE(opener_focused());
  keys({press(Key::Enter)});
  EXPECT_TRUE(open);
  keys({press(Key::Enter)});
  EXPECT_FALSE(open) << "Enter on the button closes its menu again";
  // Into the menu: Tab goes from the button to the row (not to what lies behind); Escape from the row
  // closes the menu and gives the focus back to the button.
  keys({press(Key::Enter), press(Key::Tab)});
  ASSERT_TRUE(open);
  EXPECT_FALSE(opener_focused());
  keys({press(Key::Escape)});
  EXPECT_FALSE(open);
  EXPECT_TRUE(opener_focused());
  keys({press(Key::Enter), press(Key::Tab), press(Key::Enter)});
  EXPECT_EQ(row, 1);
  EXPECT_EQ(behind, 0);
}

// A control named by a key keeps the focus when its glyph or label changes with its state: Space on it flips
// the state, the focus stays, and the next Space reaches it again.
TEST(KeyboardFocusWidgets, AKeyedControlKeepsTheFocusWhenItsLookChanges) {
  Harness h;
  using Control = std::function<bool(Gui&, bool)>;
  const std::vector<std::pair<std::string, Control>> cases{
      {"icon button",
       [](Gui& gui, bool on) {
         return icon_button(gui, "pause", 28, on ? icon_play : icon_pause, false, on ? "Resume" : "Pause")
             .clicked;
       }},
      {"button",
       [](Gui& gui, bool on) {
         return button(gui, "next", ButtonKind::Primary, 1, std::nullopt, on ? "Get started" : "Next")
             .clicked;
       }},
      {"chip",
       [](Gui& gui, bool on) { return chip_button(gui, "font", 160, on ? "Georgia" : "Inter").clicked; }},
  };
  for (const auto& [name, control] : cases) {
    bool on = false;
    int clicks = 0;
    auto draw = [&](Gui& gui) {
      route_focus_input(gui);
      if (control(gui, on)) {
        on = !on;
        ++clicks;
      }
    };
    auto keys = [&](std::vector<KeyEvent> events) {
      for (const KeyEvent& e : events) h.gui.input.events.emplace_back(e);
      h.frame(draw);
      h.gui.input.events.clear();
    };
    h.frame(draw);
    keys({press(Key::Tab)});
    keys({press(Key::Space)});
    keys({press(Key::Space)});
    EXPECT_EQ(clicks, 2) << name;
    EXPECT_FALSE(on) << name;
    EXPECT_TRUE(h.gui.keyboard.has_focus()) << name;
    keys({press(Key::Escape)});
  }
}

}  // namespace
}  // namespace vorlami
