#pragma once
// The displays that can be recorded, main display first.

#include <vector>

#include "capture/capture_types.hpp"
#include "platform/randr.hpp"

namespace vorlami {

// Names and flags the active displays: the main one "Écran principal" / "Main screen", the one at 1-based
// position i "Écran {i}" / "Screen {i}"; a display of width 0 or less is left out but keeps its number.
std::vector<DisplayInfo> displays_from_monitors(const std::vector<x11::Monitor>& active);

// The display list of the X server named by DISPLAY; empty without one. Never waits for long, never fails.
std::vector<DisplayInfo> list_displays();

}  // namespace vorlami
