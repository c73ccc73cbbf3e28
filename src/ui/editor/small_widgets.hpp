#pragma once
// Two small widgets the editor's forms share: a grey label in the medium font, and the switch of a labelled
// on/off row that tells whether it changed the value this frame.

#include <string_view>

#include "ui/gui.hpp"

namespace vorlami {

// A label in "medium" 12 points, colour (162, 165, 172); defined with the inspector's sections, which
// use it too.
void medium_label(std::string_view text);

// A switch bound to `value`; `changed` tells whether the switch changed it this frame.
void toggle_row_switch(Gui& gui, bool& changed, bool& value);

}  // namespace vorlami
