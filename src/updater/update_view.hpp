#pragma once
// What the update dialog shows, decided without the GUI toolkit: whether it is drawn at all, its texts, the
// progress text and how far the bar is filled, and which buttons it offers. The home screen draws it from
// this view once per frame; it keeps no state of its own.

#include <optional>
#include <string>

#include "updater/update_state.hpp"

namespace vorlami {

// Sizes of the dialog, in points.
inline constexpr float update_modal_content_width = 400.0f;
inline constexpr float update_modal_bar_height = 6.0f;
inline constexpr float update_modal_notes_max_height = 140.0f;

enum class UpdateModalButtons {
  None,             // while downloading: the progress instead
  UpdateAndLater,   // "Mettre à jour" / "Update", "Plus tard" / "Later"
  RestartAndLater,  // "Redémarrer et mettre à jour" / "Restart and update", "Plus tard" / "Later"
};

struct UpdateModalView {
  std::string title;                 // "Vorlami {} est disponible" / "Vorlami {} is available"
  std::string version_line;          // "Tu utilises la version {}." / "You're using version {}."
  std::optional<std::string> notes;  // trimmed; none when blank (no scroll area and no space above it)
  std::optional<float> progress;     // while downloading
  std::string progress_text;         // "Téléchargement… {} %" / "Downloading… {}%"
  float bar_fill_width = 0.0f;       // of the 400-point bar
  UpdateModalButtons buttons = UpdateModalButtons::None;
  std::string primary_label;  // the first button's label
  std::string later_label;    // "Plus tard" / "Later"
};

// Shown only for Available, Downloading and Ready; with automatic updates only once Ready; never again
// after "Later".
bool update_modal_visible(const UpdateState& state, bool auto_update, bool dismissed);

// The progress in whole percent (rounded) in the interface language: a space before "%" in French only.
std::string update_progress_text(float progress);

// How many points of the bar the progress fills.
float update_bar_fill_width(float progress);

// The dialog for this frame, none when it is hidden. Texts follow the interface language of the call.
std::optional<UpdateModalView> update_modal_view(const UpdateState& state, bool auto_update, bool dismissed);

}  // namespace vorlami
