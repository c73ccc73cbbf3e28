#pragma once
// A widget gallery: one of each control of the kit in a full-window panel, for the window tests and the
// benchmark. It records where each control landed so that a test can click it and probe its pixels.

#include <cstdint>

#include "ui/gui.hpp"
#include "ui/widgets.hpp"

namespace vorlami::test {

struct GalleryState {
  bool toggle = false;
  int toggle_changes = 0;
  float slider = 50;
  int slider_changes = 0;
  std::uint32_t choice = 30;
  int choice_changes = 0;
  bool choice_changed_this_frame = false;
  int disabled_clicks = 0;
  int primary_clicks = 0;
  float level = 0.6f;
  bool tile_selected = true;
  float row_value = 40;
};

struct GalleryLayout {
  Response primary, secondary, ghost, soft_danger, solid_danger, disabled;
  Response toggle;
  ImVec2 slider_min, slider_max;
  float slider_width = 240;
  ImVec2 segment_min;
  float segment_width = 360;
  Response tile;
  ImVec2 glyph_text_pos;
};

void draw_gallery(Gui& gui, GalleryState& state, GalleryLayout& layout);

}  // namespace vorlami::test
