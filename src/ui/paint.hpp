#pragma once
// Small painting helpers the screens share: strokes kept inside a rectangle (ImGui centres them on the path),
// text placed by its left centre or its centre, and the painter's clip as ImGui wants it.

#include <string_view>

#include <imgui.h>

#include "ui/fonts.hpp"

namespace vorlami {

// A stroke of `thickness` inside the rectangle's edge: the path is inset by half the thickness.
void stroke_inside(ImDrawList* p, ImVec2 min, ImVec2 max, ImU32 col, float radius, float thickness);

// Text with its left edge at x and its vertical centre at cy, clipped to `clip` when given.
void text_left_centred(ImDrawList* p, const FontId& f, float x, float cy, ImU32 col, std::string_view text,
                       const ImVec4* clip = nullptr);

// Text centred on c, clipped to `clip` when given.
void text_centred(ImDrawList* p, const FontId& f, ImVec2 c, ImU32 col, std::string_view text,
                  const ImVec4* clip = nullptr);

float text_width(std::string_view text, const FontId& f);

// The intersection of two clip rectangles (min x, min y, max x, max y).
ImVec4 clip_and(ImVec4 a, ImVec4 b);

}  // namespace vorlami
