#pragma once
// SVG rasterising and the small text tools of the overlay bitmaps.
//
// The overlays are SVG documents that the program writes itself and turns into bitmaps with librsvg and
// cairo. Bitmaps are premultiplied RGBA, 4 bytes per pixel, rows top to bottom, tightly packed: what the
// compositor's slots take for drawn bitmaps. Any thread may rasterise or measure; fonts come from the one
// fontconfig configuration set up by fonts.hpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.hpp"

namespace vorlami {

// Renders `svg` at its own size in pixels (its width and height attributes, identity transform) into a
// width x height bitmap, the document scaled by `scale` (4 draws a 32-unit document over 128 pixels).
// Returns width x height x 4 bytes; every byte stays 0 when the text does not parse or does not render.
std::vector<std::uint8_t> rasterize_svg(std::string_view svg, std::uint32_t width, std::uint32_t height,
                                        float scale = 1.0f);

// The drawn width in px of `text` set in `family` at `weight` and `size` px, as measured from the bounding
// box of a one-text SVG document, plus 0.08 x size. A blank text (only white space) measures 0.3 x size per
// character; a text that cannot be laid out, 0.55 x size per character.
float measure_svg_text(std::string_view text, std::string_view family, int weight, float size);

// The text ready to be element content or a double-quoted attribute value: "&" written "&amp;" (first), then
// "<" "&lt;", ">" "&gt;" and the double quote "&quot;"; single quotes stay. Characters that XML cannot hold
// at all (C0 controls other than tab, line feed and carriage return; U+FFFE, U+FFFF) are dropped, so that a
// window title or caption holding one still gives a document that parses; ill-formed UTF-8 becomes U+FFFD.
std::string xml_escape(std::string_view text);

// The shortest plain decimal text that reads back as the same 32-bit float ("0.5", "12", "-3.25"); 0 for a
// value that is not finite, which SVG cannot hold.
std::string svg_number(float value);

// A filter element with id `id` that draws a drop shadow under its element, as feDropShadow would: the
// element's alpha blurred by `deviation`, moved by (dx, dy), filled with `colour` at `opacity`, the element
// on top. librsvg 2.54 leaves an element with feDropShadow undrawn, so the shadow is spelled out in the
// primitives feDropShadow stands for. `region` is the filter region (x, y, width, height), e.g.
// "-50%", "-50%", "200%", "200%".
struct FilterRegion {
  std::string_view x, y, width, height;
};
std::string drop_shadow_filter(std::string_view id, FilterRegion region, float dx, float dy, float deviation,
                               std::string_view colour, float opacity);

// True when the text holds nothing but white space (Unicode White_Space), the empty text included.
bool is_blank(std::string_view text);

}  // namespace vorlami
