#include "ui/editor/editor_ui.hpp"

#include "i18n/language.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

// Until the editor is drawn: the project's name and a Close button.
EditorOutcome editor_ui(Gui& gui, EditorState& state, ImVec2 min, ImVec2 /*max*/) {
  ImGui::SetCursorScreenPos(ImVec2(min.x + 24, min.y + 24));
  ImGui::TextUnformatted(state.project.project.name.c_str());
  ImGui::SetCursorScreenPos(ImVec2(min.x + 24, min.y + 56));
  if (button(gui, ButtonKind::Secondary, 1, std::nullopt, tr("Fermer", "Close")).clicked) {
    return EditorOutcome::close();
  }
  return EditorOutcome::stay();
}

}  // namespace vorlami
