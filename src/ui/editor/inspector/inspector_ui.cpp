#include "ui/editor/inspector/inspector_ui.hpp"

namespace vorlami {

// Placeholder until the panel is drawn: the column stays empty.
void inspector_ui(Gui&, EditorState&, EditorFrame&, ImVec2, ImVec2) {}

}  // namespace vorlami
