#include "project/look.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace vorlami {
namespace {

using test::UiLanguage;

TEST(Look, BuiltinGradients) {
  const char* names[] = {"Fjord", "Dune", "Sauge", "Aube", "Graphite", "Glacier", "Olive", "Corail", "Nuit"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(builtin_gradients[i].name, names[i]);
  EXPECT_EQ(builtin_gradients[0].angle, 0.0f);
  EXPECT_TRUE(builtin_gradients[0].radial);
  EXPECT_EQ(builtin_gradients[1].stops,
            (std::array<Color, 3>{{{232, 176, 122}, {181, 96, 58}, {92, 42, 30}}}));
  EXPECT_EQ(builtin_gradients[3].angle, 150.0f);
  EXPECT_EQ(builtin_gradients[7].stops[2], (Color{94, 35, 24}));
  EXPECT_TRUE(builtin_gradients[8].radial);
  EXPECT_EQ(builtin_gradients[8].stops[0], (Color{42, 58, 84}));
  // Indexes are not checked on reading; a larger one draws as the last row.
  EXPECT_EQ(&builtin_gradient(12), &builtin_gradients[8]);
  EXPECT_EQ(&builtin_gradient(5), &builtin_gradients[5]);
}

TEST(Look, DisplayNames) {
  struct Case {
    const char* french;
    const char* english;
  } gradients[] = {{"Fjord", "Fjord"},       {"Dune", "Dune"},       {"Sauge", "Sage"},  {"Aube", "Dawn"},
                   {"Graphite", "Graphite"}, {"Glacier", "Glacier"}, {"Olive", "Olive"}, {"Corail", "Coral"},
                   {"Nuit", "Night"},        {"nuit", "nuit"},       {"Nuit ", "Nuit "}, {"", ""}};
  for (const auto& c : gradients) {
    {
      UiLanguage fr(false);
      EXPECT_EQ(gradient_display_name(c.french), c.french);
    }
    UiLanguage en(true);
    EXPECT_EQ(gradient_display_name(c.french), c.english);
  }

  const char* fr[] = {"Fjord",    "Aurore", "Sommet", "Falaises", "Vallée",
                      "Couchant", "Prisme", "Vagues", "Bulles"};
  const char* en[] = {"Fjord", "Aurora", "Summit", "Cliffs", "Valley", "Sunset", "Prism", "Waves", "Bubbles"};
  for (std::uint64_t i = 0; i < 9; ++i) {
    {
      UiLanguage french(false);
      EXPECT_EQ(wallpaper_display_name(i), fr[i]);
    }
    UiLanguage english(true);
    EXPECT_EQ(wallpaper_display_name(i), en[i]);
  }
  EXPECT_EQ(wallpaper_display_name(9), "");
  EXPECT_EQ(wallpaper_display_name(UINT64_MAX), "");
}

TEST(Look, ApplyPreset) {
  Project project;
  project.name = "Projet";
  project.style.overlay = Overlay{"/old.png", Corner::TopRight, 0.1f, 1.0f};
  project.camera.layout = CameraLayout::Split;
  project.zoom.default_level = 2.4f;

  Preset preset;
  preset.name = "Look";
  preset.style.background = BackgroundImage{"/fond.jpg"};
  preset.style.padding = 0.2f;
  preset.camera =
      CameraStyle{CameraLayout::CameraOnly, 0.4f, CameraShape::Square, Corner::TopLeft, false, false, true};
  preset.cursor = CursorStyle{CursorTheme::Dot, false, 0.5f, CursorSmoothing::Off, ClickEffect::None, false};

  Project expected = project;
  apply_preset(project, preset);
  expected.style = preset.style;  // the preset has no logo, so the project's goes
  expected.camera = preset.camera;
  expected.camera.layout = CameraLayout::Split;
  expected.cursor = preset.cursor;
  EXPECT_EQ(project, expected);
  EXPECT_FALSE(project.style.overlay);

  preset.style.overlay = Overlay{"/new.png", Corner::BottomLeft, 0.3f, 0.5f};
  apply_preset(project, preset);
  EXPECT_EQ(project.style.overlay->path, "/new.png");
  EXPECT_EQ(project.name, "Projet");
}

}  // namespace
}  // namespace vorlami
