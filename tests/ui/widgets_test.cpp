// Rules of the widget kit: pure computations in tables, behaviour through headless ImGui frames with a
// scripted pointer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>

#include "support/test_support.hpp"
#include "ui/harness.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

namespace vorlami {
namespace {

using test::Harness;

TEST(Segmented, CellsAndClicks) {
  Harness h;
  std::uint32_t value = 30;
  bool changed = false;
  int true_frames = 0;
  const std::array<SegmentOption<std::uint32_t>, 3> options{{{30, "30"}, {60, "60"}, {120, "120"}}};
  auto draw = [&](Gui& gui) {
    changed = segmented_control<std::uint32_t>(gui, "seg", value, options, false, 360);
    if (changed) ++true_frames;
  };
  h.frame(draw);
  const SegmentGeometry g = segment_geometry(ImVec2(0, 0), 360, 3, false);
  // (356 - 4) / 3 wide, starting at +2, +121.33, +240.67.
  EXPECT_NEAR(g.cell_width, 117.333f, 1e-3);
  EXPECT_NEAR(g.cell_left(1), 121.333f, 1e-3);
  EXPECT_NEAR(g.cell_left(2), 240.667f, 1e-3);

  const ImVec2 third(g.cell_left(2) + 10, 14);
  h.frame(draw, third, false);
  h.frame(draw, third, true);
  h.frame(draw, third, false);
  EXPECT_TRUE(changed);
  EXPECT_EQ(value, 120u);
  h.frame(draw, third, false);
  EXPECT_FALSE(changed);
  EXPECT_EQ(true_frames, 1);
}

// The pill slides when the choice changes, and only then: a control that moves with its panel (scrolled, or
// laid out anew) asks for no frames.
TEST(Segmented, ThePillSlidesOnlyWhenTheChoiceChanges) {
  Harness h;
  std::uint32_t value = 30;
  const std::array<SegmentOption<std::uint32_t>, 3> options{{{30, "30"}, {60, "60"}, {120, "120"}}};
  float left = 0, width = 360;
  auto draw = [&](Gui& gui) {
    ImGui::SetCursorScreenPos(ImVec2(left, 0));
    (void)segmented_control<std::uint32_t>(gui, "seg", value, options, false, width);
  };
  h.frame(draw);
  EXPECT_FALSE(h.gui.repaint_deadline());
  h.frame(draw);
  EXPECT_FALSE(h.gui.repaint_deadline()) << "still";
  left = 40;
  width = 300;
  h.frame(draw);
  EXPECT_FALSE(h.gui.repaint_deadline()) << "the control moved";
  value = 120;
  h.frame(draw);
  EXPECT_TRUE(h.gui.repaint_deadline()) << "the choice changed";
  for (int i = 0; i < 12; ++i) h.frame(draw);
  EXPECT_FALSE(h.gui.repaint_deadline()) << "the slide ended";
}

TEST(WidgetRules, ColoursMetersTooltipsAndFormats) {
  // The switch halfway: track between the track colour and the accent.
  EXPECT_EQ(blend(palette::track, palette::accent, 0.5f), (Rgb{63, 102, 155}));
  EXPECT_EQ(blend(Rgb{0, 0, 0}, Rgb{1, 3, 5}, 0.5f), (Rgb{1, 2, 3}));  // halves away from zero
  EXPECT_EQ(blend(Rgb{10, 10, 10}, Rgb{20, 20, 20}, 7.0f), (Rgb{20, 20, 20}));

  struct Meter {
    float level;
    int lit;
  };
  for (const Meter& m : std::vector<Meter>{{0.25f, 10}, {1.0f, 20}, {-0.5f, 0}, {0.0f, 0}, {4.0f, 20}})
    EXPECT_EQ(level_meter_lit(m.level), m.lit) << m.level;

  auto [label, keys] = split_tooltip("Rétablir \u00B7 Ctrl⇧Z");
  EXPECT_EQ(label, "Rétablir");
  EXPECT_EQ(keys, std::vector<std::string_view>{"Ctrl⇧Z"});
  std::tie(label, keys) = split_tooltip("Annuler \u00B7 Ctrl+Z");
  EXPECT_EQ(keys, (std::vector<std::string_view>{"Ctrl", "Z"}));
  std::tie(label, keys) = split_tooltip("Pause");
  EXPECT_EQ(label, "Pause");
  EXPECT_TRUE(keys.empty());

  struct Format {
    float value;
    SliderFormat format;
    const char *fr, *en;
  };
  for (const Format& f : std::vector<Format>{
           {24.6f, SliderFormat::Percent, "25%", "25%"},
           {42.3f, SliderFormat::Plain, "42", "42"},
           {40, SliderFormat::Pixels, "40 px", "40 px"},
           {2.24f, SliderFormat::FactorHalf, "2\u00D7", "2\u00D7"},
           {2.3f, SliderFormat::FactorHalf, "2,5\u00D7", "2.5\u00D7"},
           {1.3f, SliderFormat::FactorQuarter, "1,25\u00D7", "1.25\u00D7"},
           {1.84f, SliderFormat::FactorTenth, "1,8\u00D7", "1.8\u00D7"},
           {0.4f, SliderFormat::PercentOrOff, "Désactivé", "Off"},
           {5, SliderFormat::PercentOrOff, "5%", "5%"},
           {400, SliderFormat::Percent, "400%", "400%"},
           {100, SliderFormat::Plain, "100", "100"},
       }) {
    {
      test::UiLanguage fr(false);
      EXPECT_EQ(format_slider_value(f.value, f.format), f.fr) << f.value;
    }
    test::UiLanguage en(true);
    EXPECT_EQ(format_slider_value(f.value, f.format), f.en) << f.value;
  }
  EXPECT_EQ(gradient_at(Rgb{0, 0, 0}, Rgb{100, 100, 100}, Rgb{200, 200, 200}, 0.25f), (Rgb{50, 50, 50}));
  EXPECT_EQ(gradient_at(Rgb{0, 0, 0}, Rgb{100, 100, 100}, Rgb{200, 200, 200}, 0.75f), (Rgb{150, 150, 150}));
}

TEST(Animations, BooleanAndValueMoveLinearly) {
  Gui gui;
  gui.begin_frame(0, 1);
  EXPECT_EQ(gui.animate_bool(1, false, 0.08f), 0.0f);
  EXPECT_EQ(gui.animate_value(2, 10, 0.14f), 10.0f);  // first use: at the target at once
  gui.begin_frame(0.02, 1);
  EXPECT_EQ(gui.animate_value(2, 10, 0.14f), 10.0f);
  EXPECT_FALSE(gui.repaint_deadline());  // nothing moves: no frame is asked for
  gui.begin_frame(0.04, 1);
  EXPECT_NEAR(gui.animate_bool(1, true, 0.08f), 0.5f, 1e-5);
  EXPECT_EQ(gui.animate_value(2, 24, 0.14f), 10.0f);  // the target changed now
  EXPECT_TRUE(gui.repaint_deadline());                // still moving: another frame is asked for
  gui.begin_frame(0.11, 1);
  EXPECT_EQ(gui.animate_bool(1, true, 0.08f), 1.0f);
  EXPECT_NEAR(gui.animate_value(2, 24, 0.14f), 17.0f, 1e-4);
  gui.begin_frame(0.2, 1);
  EXPECT_EQ(gui.animate_value(2, 24, 0.14f), 24.0f);
  EXPECT_FALSE(gui.repaint_deadline());
  // A new target mid-way starts from where the value is.
  gui.begin_frame(0.27, 1);
  EXPECT_EQ(gui.animate_value(2, 10, 0.14f), 24.0f);
  gui.begin_frame(0.34, 1);
  EXPECT_NEAR(gui.animate_value(2, 10, 0.14f), 17.0f, 1e-4);
  gui.begin_frame(0.34, 1);
  EXPECT_NEAR(gui.animate_value(2, 0, 0.14f), 17.0f, 1e-4);
  gui.begin_frame(0.48, 1);
  EXPECT_NEAR(gui.animate_value(2, 0, 0.14f), 0.0f, 1e-4);
}

// A menu row is as wide as its label needs, so that a menu sized to its rows shows every label whole: the
// French "Afficher dans le gestionnaire de fichiers" needs more than the 200-point minimum.
TEST(Widgets, AMenuRowIsAsWideAsItsLabel) {
  Harness h;
  const std::string long_label = "Afficher dans le gestionnaire de fichiers";
  const FontId font = font_of(FontFamily::Proportional, 13);
  const float need = icon_text_button_width(icon_folder_open, long_label);
  EXPECT_GE(need, 8 + 22 + 22 + measure_text(long_label, font).size.x + 8);
  EXPECT_GT(need, 200.0f);
  EXPECT_GT(icon_text_button_width(std::nullopt, "Undo", "Ctrl+Z"),
            icon_text_button_width(std::nullopt, "Undo"));
  // In a popup sized to its content, the row and the popup grow to the label.
  Response row;
  float popup_width = 0;
  auto draw = [&](Gui& gui) {
    if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      row = icon_text_button(gui, icon_folder_open, long_label, false);
      icon_text_button(gui, icon_trash, "Mettre à la corbeille", false);
      popup_width = ImGui::GetWindowWidth();
      ImGui::EndPopup();
    }
  };
  for (int i = 0; i < 4; ++i) h.frame(draw);
  EXPECT_GE(row.max.x - row.min.x, need);
  EXPECT_GE(popup_width, need);
  // Short labels keep the 200-point minimum.
  EXPECT_LT(icon_text_button_width(std::nullopt, "Aide"), 200.0f);
}

TEST(Widgets, ButtonsSwitchSliderAndTiles) {
  Harness h;
  // Never narrower than high.
  EXPECT_EQ(button_width(ButtonKind::Primary, 0, std::nullopt, "R"), 24.0f);
  EXPECT_GT(button_width(ButtonKind::Secondary, 3, icon_folder, "Ouvrir le dossier"), 100.0f);
  EXPECT_EQ(button_metrics(ButtonKind::Secondary, 1).weight, 1);
  EXPECT_EQ(button_metrics(ButtonKind::Secondary, 3).weight, 2);
  EXPECT_EQ(button_metrics(ButtonKind::Primary, 0).weight, 2);

  int enabled_clicks = 0, disabled_clicks = 0, switch_changes = 0, slider_changes = 0;
  bool on = false;
  float value = 0.5f;
  Response enabled, disabled, toggle, tile;
  bool tile_clicked = false;
  auto draw = [&](Gui& gui) {
    enabled = button(gui, ButtonKind::Primary, 1, std::nullopt, "Go");
    disabled = button(gui, ButtonKind::Primary, 1, std::nullopt, "No", false);
    toggle = toggle_switch(gui, "switch", on);
    if (slider(gui, "slider", 0, 1, 114, value)) ++slider_changes;
    tile = press_icon_button(gui, "tile", true, ColourFill{Rgb{1, 2, 3}}, 50);
    enabled_clicks += enabled.clicked;
    disabled_clicks += disabled.clicked;
    switch_changes += toggle.changed;
    tile_clicked = tile_clicked || tile.clicked;
  };
  h.frame(draw);
  auto mid = [](const Response& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); };
  h.click(draw, mid(enabled));
  EXPECT_EQ(enabled_clicks, 1);
  EXPECT_EQ(h.gui.cursor(), CursorShape::PointingHand);
  h.click(draw, mid(disabled));
  EXPECT_EQ(disabled_clicks, 0);
  EXPECT_EQ(h.gui.cursor(), CursorShape::Arrow);
  h.click(draw, mid(toggle));
  EXPECT_TRUE(on);
  EXPECT_EQ(switch_changes, 1);

  // The slider (114 wide: 100 points of travel) takes the value from the click point; clicking the same
  // point again changes nothing.
  // The slider sits on the row below the switch.
  const ImVec2 slider_point(toggle.min.x + 7 + 30, toggle.max.y + ImGui::GetStyle().ItemSpacing.y + 9);
  h.click(draw, slider_point);
  EXPECT_NEAR(value, 0.30f, 1e-5);
  EXPECT_EQ(slider_changes, 1);
  h.click(draw, slider_point);
  EXPECT_EQ(slider_changes, 1);

  // A tile pressed for 0.08 s is drawn at 94 %; a release over its outer margin still counts as a click.
  const auto [min, max] = pressed_rect(tile.min, tile.max, 1.0f - 0.06f);
  EXPECT_NEAR(max.x - min.x, 47.0f, 1e-4);
  h.frame(draw, mid(tile), false);
  h.frame(draw, mid(tile), true, 0.1);
  h.frame(draw, ImVec2(tile.min.x + 1, tile.min.y + 1), true);
  h.frame(draw, ImVec2(tile.min.x + 1, tile.min.y + 1), false);
  EXPECT_TRUE(tile_clicked);
}

// Rows that hand their slider or switch one shared temporary (a scaled copy of the member) are still separate
// controls, each named by its label: pressing one moves that row alone.
TEST(Widgets, RowsFedFromOneTemporaryAreSeparateControls) {
  Harness h;
  float a = 0.2f, b = 0.2f;
  bool x = false, y = false;
  std::array<std::pair<ImVec2, ImVec2>, 4> rects{};
  auto draw = [&](Gui& gui) {
    float shown = a * 100;
    if (slider_row(gui, "A", shown, 0, 100, SliderFormat::Percent)) a = shown / 100;
    rects[0] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    shown = b * 100;
    if (slider_row(gui, "B", shown, 0, 100, SliderFormat::Percent)) b = shown / 100;
    rects[1] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    bool flag = x;
    if (row_with_result(gui, "X", flag)) x = flag;
    rects[2] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    flag = y;
    if (row_with_result(gui, "Y", flag)) y = flag;
    rects[3] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  };
  h.frame(draw);
  // Row A's slider (after the 72-point label and 10 of spacing, 7 more to the start of the knob's travel) at
  // 80 % of its travel.
  const auto [a_min, a_max] = rects[0];
  const float left = a_min.x + 82 + 7, right = a_max.x - 50 - 7;
  h.click(draw, ImVec2(left + (right - left) * 0.8f, (a_min.y + a_max.y) / 2));
  EXPECT_NEAR(a, 0.8f, 0.01f);
  EXPECT_FLOAT_EQ(b, 0.2f);
  // Row Y's switch, at the right end of its row.
  const auto [y_min, y_max] = rects[3];
  h.click(draw, ImVec2(y_max.x - 15, (y_min.y + y_max.y) / 2));
  EXPECT_TRUE(y);
  EXPECT_FALSE(x);
}

}  // namespace
}  // namespace vorlami
