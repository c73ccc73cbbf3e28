#include "render/svg.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "render/fonts.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

struct GObjectDeleter {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using HandlePtr = std::unique_ptr<RsvgHandle, GObjectDeleter>;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

HandlePtr parse_svg(std::string_view svg) {
  if (svg.empty()) return nullptr;
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (error != nullptr) g_error_free(error);
  return HandlePtr(handle);
}

// Cairo's ARGB32 is premultiplied, one native-endian 32-bit word per pixel, rows `stride` bytes apart.
void copy_argb32_to_rgba(const unsigned char* src, int stride, std::uint32_t width, std::uint32_t height,
                         std::uint8_t* dst) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t px;
      std::memcpy(&px, row + 4 * static_cast<std::size_t>(x), 4);
      dst[0] = static_cast<std::uint8_t>(px >> 16);
      dst[1] = static_cast<std::uint8_t>(px >> 8);
      dst[2] = static_cast<std::uint8_t>(px);
      dst[3] = static_cast<std::uint8_t>(px >> 24);
      dst += 4;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> rasterize_svg(std::string_view svg, std::uint32_t width, std::uint32_t height,
                                        float scale) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
  // Cairo's image surfaces stop at 32767 pixels a side.
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return out;
  ensure_overlay_fonts();
  HandlePtr handle = parse_svg(svg);
  if (!handle) return out;

  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return out;
  bool ok = false;
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    double doc_w = 0.0;
    double doc_h = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &doc_w, &doc_h)) {
      doc_w = width / static_cast<double>(scale);
      doc_h = height / static_cast<double>(scale);
    }
    const RsvgRectangle viewport{0.0, 0.0, doc_w * scale, doc_h * scale};
    GError* error = nullptr;
    ok = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
    if (error != nullptr) g_error_free(error);
    ok = ok && cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
  }
  if (!ok) return out;
  cairo_surface_flush(surface.get());
  copy_argb32_to_rgba(cairo_image_surface_get_data(surface.get()),
                      cairo_image_surface_get_stride(surface.get()), width, height, out.data());
  return out;
}

float measure_svg_text(std::string_view text, std::string_view family, int weight, float size) {
  const auto chars = static_cast<float>(utf8_scalar_count(text));
  if (is_blank(text)) return 0.3f * size * chars;
  const float fallback = 0.55f * size * chars;
  ensure_overlay_fonts();
  const std::string s = svg_number(size);
  const std::string doc = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
      "<text x=\"0\" y=\"{}\" font-family=\"{}\" font-weight=\"{}\" font-size=\"{}\" "
      "xml:space=\"preserve\">{}"
      "</text></svg>",
      s, xml_escape(family), weight, s, xml_escape(text));
  HandlePtr handle = parse_svg(doc);
  if (!handle) return fallback;
  const RsvgRectangle viewport{0.0, 0.0, 10.0, 10.0};
  RsvgRectangle ink{};
  RsvgRectangle logical{};
  GError* error = nullptr;
  const bool ok =
      rsvg_handle_get_geometry_for_layer(handle.get(), nullptr, &viewport, &ink, &logical, &error);
  if (error != nullptr) g_error_free(error);
  if (!ok || !(ink.width > 0.0)) return fallback;
  return static_cast<float>(ink.width) + 0.08f * size;
}

std::string xml_escape(std::string_view text) {
  const std::string clean = utf8_lossy(text);
  std::string out;
  out.reserve(clean.size() + clean.size() / 8);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
    if (u == 0xEF && i + 2 < clean.size() && static_cast<unsigned char>(clean[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(clean[i + 2]) == 0xBE ||
         static_cast<unsigned char>(clean[i + 2]) == 0xBF)) {
      i += 2;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string svg_number(float value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0.0f) return "0";  // also for -0
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (r.ec != std::errc{}) return "0";
  return std::string(buf.data(), r.ptr);
}

std::string drop_shadow_filter(std::string_view id, FilterRegion region, float dx, float dy, float deviation,
                               std::string_view colour, float opacity) {
  return fmt::format(
      "<filter id=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" color-interpolation-filters=\"sRGB\">"
      "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"{}\"/>"
      "<feOffset dx=\"{}\" dy=\"{}\" result=\"blur\"/>"
      "<feFlood flood-color=\"{}\" flood-opacity=\"{}\"/>"
      "<feComposite in2=\"blur\" operator=\"in\"/>"
      "<feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter>",
      id, region.x, region.y, region.width, region.height, svg_number(deviation), svg_number(dx),
      svg_number(dy), colour, svg_number(opacity));
}

bool is_blank(std::string_view text) {
  return split_words(text).empty();
}

}  // namespace vorlami
