#include "render/cursor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "render/svg.hpp"

namespace vorlami {
namespace {

constexpr const char* arrow_path = "M8 4 L8 25.5 L13.3 20.6 L16.9 28.6 L20.3 27.1 L16.8 19.3 L24 19.3 Z";
constexpr const char* ibeam_path =
    "M12.5 6.5 h2 a1.5 1.5 0 0 1 1.5 1.5 a1.5 1.5 0 0 1 1.5 -1.5 h2 M16 8 V24 M12.5 25.5 h2 a1.5 1.5 0 0 0 "
    "1.5 "
    "-1.5 a1.5 1.5 0 0 0 1.5 1.5 h2";
constexpr const char* hand_path =
    "M13 5.2 a2 2 0 0 1 4 0 V14 a2 2 0 0 1 4 0 v1 a2 2 0 0 1 4 0 v1.4 a1.9 1.9 0 0 1 3.6 0.9 V22 c0 4 -2.8 7 "
    "-6.8 7 h-3.4 c-2.3 0 -3.9 -0.9 -5.3 -2.8 L7.2 20.6 a2 2 0 0 1 3 -2.6 L13 20.2 Z";

// A drop shadow below the shape, as filter "d".
std::string shadow(float dy, float deviation, float opacity) {
  return "<defs>" +
         drop_shadow_filter("d", {"-50%", "-50%", "200%", "200%"}, 0.0f, dy, deviation, "#000", opacity) +
         "</defs>";
}

std::string document(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">" +
         body + "</svg>";
}

std::string arrow(const char* fill, const char* stroke, const char* width) {
  return shadow(0.8f, 0.9f, 0.35f) +
         fmt::format(
             "<path d=\"{}\" fill=\"{}\" stroke=\"{}\" stroke-width=\"{}\" stroke-linejoin=\"round\" "
             "filter=\"url(#d)\"/>",
             arrow_path, fill, stroke, width);
}

std::string ibeam_strokes(const char* under, const char* over) {
  return fmt::format(
      "<path d=\"{0}\" fill=\"none\" stroke=\"{1}\" stroke-width=\"4\" stroke-linecap=\"round\"/>"
      "<path d=\"{0}\" fill=\"none\" stroke=\"{2}\" stroke-width=\"1.6\" stroke-linecap=\"round\"/>",
      ibeam_path, under, over);
}

std::string hand() {
  return shadow(0.8f, 0.9f, 0.35f) + fmt::format(
                                         "<path d=\"{}\" fill=\"#FFFFFF\" stroke=\"#0E0F11\" "
                                         "stroke-width=\"1.5\" stroke-linejoin=\"round\" "
                                         "filter=\"url(#d)\"/>",
                                         hand_path);
}

}  // namespace

std::string cursor_cell_svg(std::uint32_t cell) {
  switch (cell) {
    case 0:
      return document(arrow("#0E0F11", "#FFFFFF", "1.7"));
    case 1:
      return document(shadow(0.6f, 0.7f, 0.3f) + "<g filter=\"url(#d)\">" +
                      ibeam_strokes("#FFFFFF", "#0E0F11") + "</g>");
    case 2:
    case 5:
      return document(hand());
    case 3:
      return document(arrow("#FFFFFF", "#0E0F11", "1.5"));
    case 4:
      return document(ibeam_strokes("#0E0F11", "#FFFFFF"));
    case 6:
    case 7:
    case 8:
      return document(
          shadow(0.6f, 0.8f, 0.35f) +
          "<circle cx=\"16\" cy=\"16\" r=\"5\" fill=\"#0E0F11\" stroke=\"#FFFFFF\" stroke-width=\"1.8\" "
          "filter=\"url(#d)\"/>");
    case 9:
    case 10:
    case 11:
      return document(
          "<circle cx=\"16\" cy=\"16\" r=\"12\" fill=\"#4F9BFF\" fill-opacity=\"0.26\" stroke=\"#4F9BFF\" "
          "stroke-opacity=\"0.65\" stroke-width=\"1.2\"/>"
          "<circle cx=\"16\" cy=\"16\" r=\"3.2\" fill=\"#4F9BFF\" stroke=\"#FFFFFF\" stroke-width=\"1.2\"/>");
    default:
      return {};
  }
}

CursorAtlas cursor_atlas_svgs() {
  CursorAtlas atlas;
  atlas.rgba.assign(static_cast<std::size_t>(atlas.width) * atlas.height * 4, 0);
  const std::size_t atlas_row = static_cast<std::size_t>(atlas.width) * 4;
  const std::size_t cell_row = static_cast<std::size_t>(cursor_cell_size) * 4;
  for (std::uint32_t cell = 0; cell < cursor_cell_count; ++cell) {
    const std::vector<std::uint8_t> pixels =
        rasterize_svg(cursor_cell_svg(cell), cursor_cell_size, cursor_cell_size, 4.0f);
    for (std::uint32_t y = 0; y < cursor_cell_size; ++y) {
      std::memcpy(atlas.rgba.data() + y * atlas_row + cell * cell_row, pixels.data() + y * cell_row,
                  cell_row);
    }
  }
  return atlas;
}

namespace {
std::atomic<bool> atlas_drawn{false};
}  // namespace

const CursorAtlas& cursor_atlas() {
  static const CursorAtlas atlas = cursor_atlas_svgs();
  atlas_drawn.store(true, std::memory_order_release);
  return atlas;
}

bool cursor_atlas_ready() {
  return atlas_drawn.load(std::memory_order_acquire);
}

}  // namespace vorlami
