#include "ui/app/faces.hpp"

// Placeholder bodies until the faces are drawn: nothing is painted and nothing is asked for.
namespace vorlami {

void pill_drag_handle(Gui&, ImVec2, ImVec2, PillDrag&, GLFWwindow*) {}

bool countdown_face(Gui&, ImVec2, ImVec2, float, bool, PillDrag&, GLFWwindow*) {
  return false;
}

PillAction recording_face(Gui&, ImVec2, ImVec2, const RecordingFaceView&, PillDrag&, GLFWwindow*) {
  return PillAction::None;
}

PickerOutcome area_picker_frame(Gui&, ImVec2, ImVec2, screen::AreaSelect&, const GlTexture*) {
  return PickerOutcome::Stay;
}

void welcome_pages_frame(Gui&, ImVec2, ImVec2, std::optional<std::size_t>&, Config&,
                         const std::function<void(bool)>&) {}

}  // namespace vorlami
