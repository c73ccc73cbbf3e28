#include "ui/editor/small_widgets.hpp"

#include "ui/widgets.hpp"

namespace vorlami {

void toggle_row_switch(Gui& gui, bool& changed, bool& value) {
  changed = toggle_switch(gui, value).changed;
}

}  // namespace vorlami
