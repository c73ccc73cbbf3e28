#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "updater/update_view.hpp"

namespace vorlami {
namespace {

UpdateInfo release() {
  UpdateInfo info;
  info.version = "1.2.0";
  info.notes = "  Faster export.\n";
  return info;
}

TEST(UpdateDialog, VisibilityTable) {
  struct Case {
    UpdateState state;
    bool auto_update;
    bool dismissed;
    bool visible;
  };
  const Case cases[] = {
      {UpdateUnreachable{}, false, false, false},
      {UpdateChecking{}, false, false, false},
      {UpdateUpToDate{}, false, false, false},
      {UpdateFailed{"m"}, false, false, false},
      {UpdateAvailable{release()}, false, false, true},
      {UpdateDownloading{release(), 0.5f}, false, false, true},
      {UpdateAvailable{release()}, true, false, false},
      {UpdateDownloading{release(), 0.5f}, true, false, false},
      {UpdateReady{release(), "/x"}, false, false, true},
      {UpdateReady{release(), "/x"}, true, false, true},
      {UpdateReady{release(), "/x"}, true, true, false},
      {UpdateAvailable{release()}, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_modal_visible(c.state, c.auto_update, c.dismissed), c.visible)
        << c.state.index() << " auto " << c.auto_update << " dismissed " << c.dismissed;
    EXPECT_EQ(update_modal_view(c.state, c.auto_update, c.dismissed).has_value(), c.visible);
  }
}

TEST(UpdateDialog, ProgressTextAndBar) {
  {
    test::UiLanguage fr(false);
    EXPECT_EQ(update_progress_text(0.426f), "Téléchargement… 43 %");
  }
  test::UiLanguage en(true);
  EXPECT_EQ(update_progress_text(0.426f), "Downloading… 43%");
  EXPECT_EQ(update_progress_text(0.0f), "Downloading… 0%");
  EXPECT_EQ(update_progress_text(1.0f), "Downloading… 100%");
  EXPECT_NEAR(update_bar_fill_width(0.426f), 170.4f, 1e-3f);
  EXPECT_EQ(update_bar_fill_width(0.0f), 0.0f);
  EXPECT_EQ(update_bar_fill_width(1.0f), 400.0f);
}

TEST(UpdateDialog, ContentPerState) {
  test::UiLanguage en(true);
  auto available = update_modal_view(UpdateAvailable{release()}, false, false).value();
  EXPECT_EQ(available.title, "Vorlami 1.2.0 is available");
  EXPECT_EQ(available.version_line, "You're using version 1.1.0.");
  EXPECT_EQ(available.notes, "Faster export.");
  EXPECT_EQ(available.buttons, UpdateModalButtons::UpdateAndLater);
  EXPECT_EQ(available.primary_label, "Update");
  EXPECT_EQ(available.later_label, "Later");
  EXPECT_FALSE(available.progress);

  auto downloading = update_modal_view(UpdateDownloading{release(), 0.426f}, false, false).value();
  EXPECT_EQ(downloading.buttons, UpdateModalButtons::None);
  EXPECT_EQ(downloading.progress_text, "Downloading… 43%");
  EXPECT_NEAR(downloading.bar_fill_width, 170.4f, 1e-3f);

  UpdateInfo blank = release();
  blank.notes = " \n\t\u00a0";
  auto ready = update_modal_view(UpdateReady{blank, "/x"}, true, false).value();
  EXPECT_EQ(ready.buttons, UpdateModalButtons::RestartAndLater);
  EXPECT_EQ(ready.primary_label, "Restart and update");
  EXPECT_FALSE(ready.notes);

  test::UiLanguage fr(false);
  auto french = update_modal_view(UpdateReady{release(), "/x"}, false, false).value();
  EXPECT_EQ(french.title, "Vorlami 1.2.0 est disponible");
  EXPECT_EQ(french.version_line, "Tu utilises la version 1.1.0.");
  EXPECT_EQ(french.primary_label, "Redémarrer et mettre à jour");
  EXPECT_EQ(french.later_label, "Plus tard");
  EXPECT_EQ(update_modal_view(UpdateAvailable{release()}, false, false)->primary_label, "Mettre à jour");
}

}  // namespace
}  // namespace vorlami
