#include "ui/editor/small_widgets.hpp"

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

void medium_label(std::string_view text) {
  const FontId font = font_of(FontFamily::Medium, 12);
  const Galley g = measure_text(text, font);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(g.size.x, g.size.y));
  draw_text(ImGui::GetWindowDrawList(), font, at, colour(palette::secondary), text);
}

void toggle_row_switch(Gui& gui, bool& changed, bool& value) {
  changed = toggle_switch(gui, value).changed;
}

}  // namespace vorlami
