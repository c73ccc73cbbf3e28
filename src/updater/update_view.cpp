#include "updater/update_view.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "i18n/language.hpp"
#include "util/utf8.hpp"

namespace vorlami {

bool update_modal_visible(const UpdateState& state, bool auto_update, bool dismissed) {
  const bool ready = std::holds_alternative<UpdateReady>(state);
  const bool offered = ready || std::holds_alternative<UpdateAvailable>(state) ||
                       std::holds_alternative<UpdateDownloading>(state);
  if (!offered) return false;
  // With automatic updates the user only hears of an update once it is ready to install.
  if (auto_update && !ready) return false;
  return !dismissed;
}

std::string update_progress_text(float progress) {
  const long percent = std::lround(static_cast<double>(progress) * 100.0);
  return trf("Téléchargement… {} %", "Downloading… {}%", percent);
}

float update_bar_fill_width(float progress) {
  return std::clamp(progress, 0.0f, 1.0f) * update_modal_content_width;
}

std::optional<UpdateModalView> update_modal_view(const UpdateState& state, bool auto_update, bool dismissed) {
  if (!update_modal_visible(state, auto_update, dismissed)) return std::nullopt;
  const UpdateInfo* info = nullptr;
  UpdateModalView view;
  if (const auto* a = std::get_if<UpdateAvailable>(&state)) {
    info = &a->info;
    view.buttons = UpdateModalButtons::UpdateAndLater;
    view.primary_label = tr("Mettre à jour", "Update");
  } else if (const auto* d = std::get_if<UpdateDownloading>(&state)) {
    info = &d->info;
    view.progress = d->progress;
    view.progress_text = update_progress_text(d->progress);
    view.bar_fill_width = update_bar_fill_width(d->progress);
  } else if (const auto* r = std::get_if<UpdateReady>(&state)) {
    info = &r->info;
    view.buttons = UpdateModalButtons::RestartAndLater;
    view.primary_label = tr("Redémarrer et mettre à jour", "Restart and update");
  }
  if (!info) return std::nullopt;
  if (view.buttons != UpdateModalButtons::None) view.later_label = tr("Plus tard", "Later");
  view.title = trf("Vorlami {} est disponible", "Vorlami {} is available", info->version);
  view.version_line = trf("Tu utilises la version {}.", "You're using version {}.", running_version);
  const std::string_view notes = trim_white_space(info->notes);
  if (!notes.empty()) view.notes = std::string(notes);
  return view;
}

}  // namespace vorlami
