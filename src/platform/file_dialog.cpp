#include "platform/file_dialog.hpp"

#include "i18n/language.hpp"

namespace vorlami {

// Not yet wired to zenity.
Result<std::optional<std::filesystem::path>> run_file_dialog(const FileDialogRequest&) {
  return make_error(tr("Les fenêtres de choix de fichier ne sont pas encore disponibles.",
                       "File dialogs are not available yet."));
}

}  // namespace vorlami
