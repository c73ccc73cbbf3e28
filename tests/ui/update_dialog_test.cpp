// The update dialog drawn headlessly over scripted updater states: whether ImGui really shows the modal, the
// texts it draws, the painted bar read back from the draw list, the height rule for the notes, and the
// requests its buttons return.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <limits>
#include <string>

#include "support/test_support.hpp"
#include "ui/harness.hpp"
#include "ui/update_dialog.hpp"

namespace vorlami {
namespace {

using test::Harness;

UpdateInfo release(std::string notes = "Faster export.") {
  UpdateInfo info;
  info.version = "1.2.0";
  info.notes = std::move(notes);
  info.url = "https://example.invalid/Installer-Vorlami-1.2.0.tar.gz";
  return info;
}

// The dialog as ImGui holds it after the last frame: active and not hidden for auto-fitting.
bool modal_on_screen() {
  const ImGuiWindow* w = ImGui::FindWindowByName("update-modal");
  return w != nullptr && w->Active && !w->Hidden;
}

bool any_popup_open() {
  return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

struct Extent {
  float min_x = std::numeric_limits<float>::max(), max_x = std::numeric_limits<float>::lowest();
  float min_y = std::numeric_limits<float>::max(), max_y = std::numeric_limits<float>::lowest();
  bool found = false;
  void add(ImVec2 p) {
    found = true;
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
};

// The shape the dialog's draw list filled with colour `c`. ImGui's anti-aliased fill puts the opaque
// vertices half a point inside the shape's edge and a transparent fringe half a point outside: the edge lies
// halfway between them.
Extent painted(Rgb c) {
  Extent opaque, fringe, e;
  const ImGuiWindow* w = ImGui::FindWindowByName("update-modal");
  if (!w) return e;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    if (v.col == IM_COL32(c.r, c.g, c.b, 255)) opaque.add(v.pos);
    if (v.col == IM_COL32(c.r, c.g, c.b, 0)) fringe.add(v.pos);
  }
  if (!opaque.found || !fringe.found) return e;
  e.add(ImVec2((opaque.min_x + fringe.min_x) / 2, (opaque.min_y + fringe.min_y) / 2));
  e.add(ImVec2((opaque.max_x + fringe.max_x) / 2, (opaque.max_y + fringe.max_y) / 2));
  return e;
}

struct Dialog {
  UpdateState state;
  bool auto_update = false;
  bool dismissed = false;
  UpdateModalLayout layout;
  UpdateModalRequest last;
  int requests = 0;

  void operator()(Gui& gui) {
    last = show_update_modal(gui, state, auto_update, dismissed, &layout);
    if (last.action != UpdateModalAction::None) ++requests;
  }
};

ImVec2 mid(const Response& r) {
  return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
}

TEST(UpdateModal, ShownOnlyForTheStatesThatOfferAnUpdate) {
  struct Case {
    UpdateState state;
    bool auto_update;
    bool dismissed;
    bool shown;
  };
  const Case cases[] = {
      {UpdateUnreachable{}, false, false, false},
      {UpdateChecking{}, false, false, false},
      {UpdateUpToDate{}, false, false, false},
      {UpdateFailed{"Le téléchargement a échoué."}, false, false, false},
      {UpdateAvailable{release()}, false, false, true},
      {UpdateDownloading{release(), 0.3f}, false, false, true},
      {UpdateReady{release(), "/tmp/x.tar.gz"}, false, false, true},
      {UpdateAvailable{release()}, true, false, false},
      {UpdateDownloading{release(), 0.3f}, true, false, false},
      {UpdateReady{release(), "/tmp/x.tar.gz"}, true, false, true},
      {UpdateAvailable{release()}, false, true, false},
      {UpdateReady{release(), "/tmp/x.tar.gz"}, true, true, false},
  };
  Harness h;
  Dialog d;
  for (const Case& c : cases) {
    d.state = c.state;
    d.auto_update = c.auto_update;
    d.dismissed = c.dismissed;
    for (int i = 0; i < 3; ++i) h.frame(std::ref(d));
    const std::string what = "state " + std::to_string(c.state.index()) + " auto " +
                             std::to_string(c.auto_update) + " dismissed " + std::to_string(c.dismissed);
    EXPECT_EQ(modal_on_screen(), c.shown) << what;
    EXPECT_EQ(d.layout.shown, c.shown) << what;
    // A hidden dialog leaves no open modal behind to block the screen under it.
    EXPECT_EQ(any_popup_open(), c.shown) << what;
  }
}

TEST(UpdateModal, DownloadingShowsRoundedPercentAndTheBarInsteadOfButtons) {
  Harness h;
  Dialog d;
  d.state = UpdateDownloading{release(), 0.426f};
  {
    test::UiLanguage fr(false);
    for (int i = 0; i < 3; ++i) h.frame(std::ref(d));
    EXPECT_EQ(d.layout.progress_text, "Téléchargement… 43 %");
    EXPECT_EQ(d.layout.title, "Vorlami 1.2.0 est disponible");
    EXPECT_EQ(d.layout.version_line, "Tu utilises la version 1.1.0.");
  }
  test::UiLanguage en(true);
  h.frame(std::ref(d));
  EXPECT_EQ(d.layout.progress_text, "Downloading… 43%");
  EXPECT_EQ(d.layout.title, "Vorlami 1.2.0 is available");
  EXPECT_EQ(d.layout.version_line, "You're using version 1.1.0.");

  // What was painted: a 400 x 6 track and 170.4 points of accent from its left edge.
  const Extent track = painted(palette::surface);
  const Extent fill = painted(palette::accent);
  ASSERT_TRUE(track.found);
  ASSERT_TRUE(fill.found);
  EXPECT_NEAR(track.max_x - track.min_x, 400.0f, 1e-3f);
  EXPECT_NEAR(track.max_y - track.min_y, 6.0f, 1e-3f);
  EXPECT_NEAR(fill.min_x, track.min_x, 1e-3f);
  EXPECT_NEAR(fill.max_x - fill.min_x, 170.4f, 1e-3f);
  EXPECT_NEAR(fill.min_y, track.min_y, 1e-3f);
  EXPECT_NEAR(fill.max_y, track.max_y, 1e-3f);
  // The content is 400 points wide inside 24-point margins.
  EXPECT_NEAR(d.layout.window_max.x - d.layout.window_min.x, 448.0f, 1e-3f);
  EXPECT_NEAR(track.min_x - d.layout.window_min.x, 24.0f, 1e-3f);

  EXPECT_EQ(d.layout.primary.id, 0u);
  EXPECT_EQ(d.layout.later.id, 0u);
  // The bar moves without input.
  ASSERT_TRUE(h.gui.repaint_deadline());
  EXPECT_NEAR(*h.gui.repaint_deadline() - h.gui.now(), 0.1, 1e-9);

  // Nothing of the bar at 0, all of it at 1.
  d.state = UpdateDownloading{release(), 0.0f};
  h.frame(std::ref(d));
  EXPECT_EQ(d.layout.progress_text, "Downloading… 0%");
  EXPECT_FALSE(painted(palette::accent).found);
  d.state = UpdateDownloading{release(), 1.0f};
  h.frame(std::ref(d));
  const Extent full = painted(palette::accent);
  EXPECT_NEAR(full.max_x - full.min_x, 400.0f, 1e-3f);
}

TEST(UpdateModal, BlankNotesTakeNoRoom) {
  test::UiLanguage en(true);
  Harness h;
  Dialog d;
  // Margins, title, 4, version line, 16, the 28-point button row.
  const float title = measure_text("Vorlami 1.2.0 is available", font_of(FontFamily::Semibold, 18)).size.y;
  const float version = measure_text("You're using version 1.1.0.", font_of(FontFamily::Medium, 11)).size.y;
  const float bare = 24 + title + 4 + version + 16 + 28 + 24;
  const FontId body = font_of(FontFamily::Proportional, 13);

  struct Case {
    std::string notes;
    bool area;
    float area_height;  // of the notes area when shown
  };
  const std::string long_notes(3000, 'x');
  const Case cases[] = {
      {"", false, 0},
      {" \n\t  \r\n", false, 0},
      {"  Faster export.\n", true, layout_text("Faster export.", body, 400).size.y},
      {long_notes, true, 140},
  };
  for (const Case& c : cases) {
    d.state = UpdateAvailable{release(c.notes)};
    for (int i = 0; i < 4; ++i) h.frame(std::ref(d));
    ASSERT_TRUE(d.layout.shown);
    EXPECT_EQ(d.layout.notes_area, c.area) << c.notes.size();
    const float height = d.layout.window_max.y - d.layout.window_min.y;
    if (!c.area) {
      EXPECT_NEAR(height, bare, 1e-3f) << "notes of " << c.notes.size() << " bytes";
      continue;
    }
    EXPECT_NEAR(d.layout.notes_max.y - d.layout.notes_min.y, c.area_height, 1e-3f);
    EXPECT_NEAR(height, bare + 10 + c.area_height, 1e-3f);
  }
  EXPECT_EQ(d.layout.notes.size(), long_notes.size());
}

TEST(UpdateModal, ButtonsAskAndTheBackdropDoesNotClose) {
  Harness h;
  Dialog d;
  d.state = UpdateAvailable{release()};
  for (int i = 0; i < 3; ++i) h.frame(std::ref(d));
  ASSERT_TRUE(d.layout.shown);
  ASSERT_NE(d.layout.primary.id, 0u);
  // Button row: "Update" then "Later", 8 points apart, both 28 points high.
  EXPECT_NEAR(d.layout.later.min.x - d.layout.primary.max.x, 8.0f, 1e-3f);
  EXPECT_NEAR(d.layout.primary.max.y - d.layout.primary.min.y, 28.0f, 1e-3f);

  // A click on the backdrop changes nothing.
  h.click(std::ref(d), ImVec2(5, 5));
  EXPECT_EQ(d.requests, 0);
  EXPECT_TRUE(modal_on_screen());

  h.click(std::ref(d), mid(d.layout.primary));
  EXPECT_EQ(d.requests, 1);
  // Only the frame of the click asks.
  h.frame(std::ref(d));
  EXPECT_EQ(d.last.action, UpdateModalAction::None);

  Dialog ready;
  ready.state = UpdateReady{release(), "/tmp/Installer-Vorlami-1.2.0.tar.gz"};
  UpdateModalRequest seen;
  auto draw_ready = [&](Gui& gui) {
    ready(gui);
    if (ready.last.action != UpdateModalAction::None) seen = ready.last;
  };
  for (int i = 0; i < 3; ++i) h.frame(draw_ready);
  h.click(draw_ready, mid(ready.layout.primary));
  EXPECT_EQ(seen.action, UpdateModalAction::InstallAndRestart);
  EXPECT_EQ(seen.info, release());

  h.click(draw_ready, mid(ready.layout.later));
  EXPECT_EQ(seen.action, UpdateModalAction::Later);
  EXPECT_EQ(ready.requests, 2);
  // The caller remembers "Later": no dialog even once another installer is ready.
  ready.dismissed = true;
  for (int i = 0; i < 2; ++i) h.frame(draw_ready);
  EXPECT_FALSE(modal_on_screen());
  EXPECT_FALSE(any_popup_open());
}

TEST(UpdateModal, UpdateAsksForTheDownloadOfTheShownRelease) {
  Harness h;
  Dialog d;
  d.state = UpdateAvailable{release()};
  UpdateModalRequest seen;
  auto draw = [&](Gui& gui) {
    d(gui);
    if (d.last.action != UpdateModalAction::None) seen = d.last;
  };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  h.click(draw, mid(d.layout.primary));
  EXPECT_EQ(seen.action, UpdateModalAction::Download);
  EXPECT_EQ(seen.info, release());
  // The next snapshot is Downloading: the same dialog shows the progress, no buttons.
  d.state = UpdateDownloading{release(), 0.0f};
  for (int i = 0; i < 2; ++i) h.frame(draw);
  EXPECT_TRUE(d.layout.bar);
  EXPECT_EQ(d.layout.primary.id, 0u);
}

}  // namespace
}  // namespace vorlami
