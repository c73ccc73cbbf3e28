#include "render/overlay.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "project/caption_style.hpp"
#include "project/json.hpp"
#include "render/svg.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

// Colour roles of the window frame: bar, text and icons, separator line, address field.
struct ChromeColours {
  const char* bar;
  const char* text;
  const char* separator;
  const char* field;
};
constexpr ChromeColours light_chrome{"#EDEDED", "#4A4A4D", "#D4D4D6", "#FFFFFF"};
constexpr ChromeColours dark_chrome{"#2B2B2E", "#D6D6D9", "#1C1C1E", "#3A3A3D"};

constexpr double key_show_seconds = 1.4;
constexpr double key_fade_seconds = 0.18;
constexpr double caption_fade_seconds = 0.12;

std::string n(float value) {
  return svg_number(value);
}

std::string_view mockup_kind_name(MockupKind kind) {
  switch (kind) {
    case MockupKind::None:
      return "None";
    case MockupKind::MacOS:
      return "MacOS";
    case MockupKind::Browser:
      return "Browser";
    case MockupKind::Windows:
      return "Windows";
  }
  return "None";
}

std::string hex_colour(const Color& c) {
  return fmt::format("#{:02X}{:02X}{:02X}", c[0], c[1], c[2]);
}

// The text without the white space around it.
std::string_view trim(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  if (words.empty()) return {};
  const char* begin = words.front().data();
  const char* end = words.back().data() + words.back().size();
  return {begin, static_cast<std::size_t>(end - begin)};
}

std::string upper_case(std::string_view text) {
  const std::string clean = utf8_lossy(text);
  std::unique_ptr<gchar, decltype(&g_free)> upper(
      g_utf8_strup(clean.data(), static_cast<gssize>(clean.size())), &g_free);
  return upper ? std::string(upper.get()) : clean;
}

std::string join(std::span<const std::string> lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

// The pieces of a text between single spaces (empty pieces kept).
std::vector<std::string> split_at_spaces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, space - start));
    start = space + 1;
  }
}

std::string circles(float f) {
  std::string out;
  const float xs[] = {0.8f * f, 1.42f * f, 2.04f * f};
  const char* fills[] = {"#FF5F57", "#FEBC2E", "#28C840"};
  for (int i = 0; i < 3; ++i) {
    out += fmt::format("<circle cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"{}\"/>", n(xs[i]), n(0.5f * f),
                       n(0.17f * f), fills[i]);
  }
  return out;
}

void upload(Compositor& compositor, std::size_t slot, std::uint32_t width, std::uint32_t height,
            std::span<const std::uint8_t> rgba) {
  // An upload only fails for a bitmap larger than the GPU takes; the frame then draws without it.
  (void)upload_source_texture(compositor, slot, width, height, rgba);
}

BitmapSink compositor_sink(Compositor& compositor) {
  return [&compositor](std::size_t slot, std::uint32_t w, std::uint32_t h,
                       std::span<const std::uint8_t> rgba) { upload(compositor, slot, w, h, rgba); };
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Window frame

std::array<std::uint32_t, 2> window_chrome_size(const CompositorUniforms& uniforms) {
  std::uint32_t width = 64;
  const float v = std::round(2.0f * uniforms.chrome[1]);
  if (std::isfinite(v) && v >= 4096.0f) {
    width = 4096;
  } else if (std::isfinite(v) && v > 0.0f) {
    width = (static_cast<std::uint32_t>(v) + 15u) / 16u * 16u;
    width = std::clamp<std::uint32_t>(width, 64, 4096);
  }
  std::uint32_t height = 8;
  const float b = std::round(2.0f * uniforms.chrome[2]);
  if (std::isfinite(b) && b >= 800.0f) {
    height = 800;
  } else if (std::isfinite(b) && b > 0.0f) {
    height = (static_cast<std::uint32_t>(b) + 1u) / 2u * 2u;
    height = std::clamp<std::uint32_t>(height, 8, 800);
  }
  return {width, height};
}

std::string window_chrome_key(const Mockup& mockup, std::uint32_t width, std::uint32_t height) {
  return fmt::format("{}{}{}{}x{}", mockup_kind_name(mockup.kind), mockup.dark ? "true" : "false",
                     mockup.title, width, height);
}

std::string window_chrome_svg(const Mockup& mockup, std::uint32_t width, std::uint32_t height) {
  const ChromeColours& c = mockup.dark ? dark_chrome : light_chrome;
  const auto k = static_cast<float>(width);
  const auto f = static_cast<float>(height);
  const std::string title = xml_escape(trim(mockup.title));
  const float line = std::max(0.03f * f, 1.0f);
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">"
      "<rect width=\"{0}\" height=\"{1}\" fill=\"{2}\"/>"
      "<rect y=\"{3}\" width=\"{0}\" height=\"{4}\" fill=\"{5}\"/>",
      width, height, c.bar, n(f - line), n(line), c.separator);
  const float l = 0.16f * f;
  switch (mockup.kind) {
    case MockupKind::None:
      break;
    case MockupKind::MacOS:
      svg += circles(f);
      svg += fmt::format(
          "<text x=\"{}\" y=\"{}\" font-family=\"Inter\" font-weight=\"600\" font-size=\"{}\" "
          "text-anchor=\"middle\" fill=\"{}\">{}</text>",
          n(k / 2.0f), n(0.62f * f), n(0.36f * f), c.text, title);
      break;
    case MockupKind::Browser: {
      svg += circles(f);
      svg += fmt::format(
          "<path d=\"M {} {} L {} {} L {} {} M {} {} L {} {} L {} {}\" fill=\"none\" stroke=\"{}\" "
          "stroke-opacity=\"0.55\" stroke-width=\"{}\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>",
          n(3.0f * f + l), n(0.5f * f - l), n(3.0f * f), n(0.5f * f), n(3.0f * f + l), n(0.5f * f + l),
          n(3.9f * f), n(0.5f * f - l), n(3.9f * f + l), n(0.5f * f), n(3.9f * f), n(0.5f * f + l), c.text,
          n(0.06f * f));
      const float field = std::max(0.42f * k, 6.0f * f);
      svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"{}\" fill=\"{}\"/>",
                         n((k - field) / 2.0f), n((f - 0.58f * f) / 2.0f), n(field), n(0.58f * f),
                         n(0.29f * f), c.field);
      svg += fmt::format(
          "<text x=\"{}\" y=\"{}\" font-family=\"Inter\" font-weight=\"500\" font-size=\"{}\" "
          "text-anchor=\"middle\" fill=\"{}\">{}</text>",
          n(k / 2.0f), n(0.615f * f), n(0.32f * f), c.text, title);
      break;
    }
    case MockupKind::Windows: {
      svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"{}\" fill=\"#4F9BFF\"/>",
                         n(0.45f * f), n(0.3f * f), n(0.4f * f), n(0.4f * f), n(0.08f * f));
      svg += fmt::format(
          "<text x=\"{}\" y=\"{}\" font-family=\"Inter\" font-weight=\"400\" font-size=\"{}\" "
          "fill=\"{}\">{}</text>",
          n(1.1f * f), n(0.62f * f), n(0.34f * f), c.text, title);
      const float mid = 0.5f * f;
      const float minimise = k - 4.25f * f;
      const float maximise = k - 2.55f * f;
      const float close = k - 0.85f * f;
      svg += fmt::format(
          "<g fill=\"none\" stroke=\"{}\" stroke-width=\"{}\">"
          "<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>"
          "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/>"
          "<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>"
          "<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/></g>",
          c.text, n(std::max(0.04f * f, 1.0f)), n(minimise - l), n(mid), n(minimise + l), n(mid),
          n(maximise - l), n(mid - l), n(2.0f * l), n(2.0f * l), n(close - l), n(mid - l), n(close + l),
          n(mid + l), n(close + l), n(mid - l), n(close - l), n(mid + l));
      break;
    }
  }
  svg += "</svg>";
  return svg;
}

void update_window_chrome(std::string& frame_key, const BitmapSink& sink, const Style& style,
                          const CompositorUniforms& uniforms) {
  if (!(uniforms.chrome[0] >= 0.5f)) return;
  const auto [width, height] = window_chrome_size(uniforms);
  std::string key = window_chrome_key(style.mockup, width, height);
  if (key == frame_key) return;
  const std::vector<std::uint8_t> rgba =
      rasterize_svg(window_chrome_svg(style.mockup, width, height), width, height);
  sink(slot_chrome, width, height, rgba);
  frame_key = std::move(key);
}

void update_window_chrome(std::string& frame_key, Compositor& compositor, const Style& style,
                          const CompositorUniforms& uniforms) {
  update_window_chrome(frame_key, compositor_sink(compositor), style, uniforms);
}

// ---------------------------------------------------------------------------------------------------------
// Typed-key bubble

std::optional<KeyBubbleState> key_bubble_at(std::span<const KeyPress> keys, double t) {
  const auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                      [](double time, const KeyPress& key) { return time < key.t; });
  if (after == keys.begin()) return std::nullopt;
  const auto i = static_cast<std::size_t>(after - keys.begin()) - 1;
  const double age = t - keys[i].t;
  const double gap =
      i + 1 < keys.size() ? keys[i + 1].t - keys[i].t : std::numeric_limits<double>::infinity();
  const double shown = std::min(gap, key_show_seconds);
  if (age > shown) return std::nullopt;
  const bool alone_before = i == 0 || keys[i].t - keys[i - 1].t >= key_show_seconds;
  const double fade_in = alone_before ? std::min(age / key_fade_seconds, 1.0) : 1.0;
  const double fade_out = gap > key_show_seconds ? std::min((shown - age) / key_fade_seconds, 1.0) : 1.0;
  return KeyBubbleState{i, static_cast<float>(std::min(fade_in, fade_out))};
}

std::vector<float> key_cap_widths(std::span<const std::string> pieces, float font_size, float cap_height) {
  std::vector<float> widths;
  widths.reserve(pieces.size());
  for (const std::string& piece : pieces) {
    widths.push_back(
        std::max(measure_svg_text(piece, "Inter", 600, font_size) + 1.1f * font_size, cap_height));
  }
  return widths;
}

SvgBitmap key_bubble_svg(std::string_view label, float size) {
  const float h = std::max(std::round(size), 16.0f);
  const float p = 0.16f * h;
  const float c = h - 2.0f * p;
  const float g = 0.36f * h;
  const std::vector<std::string> pieces = split_at_spaces(label);
  const std::vector<float> widths = key_cap_widths(pieces, g, c);
  float total = 2.0f * p + 0.1f * h * static_cast<float>(pieces.size() - 1);
  for (float w : widths) total += w;
  const float box = std::ceil(total);
  SvgBitmap out;
  out.width = static_cast<std::uint32_t>(box) + 2;
  out.height = static_cast<std::uint32_t>(h) + 2;
  out.svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">"
      "<rect x=\"1\" y=\"1\" width=\"{2}\" height=\"{3}\" rx=\"{4}\" fill=\"#141416\" fill-opacity=\"0.86\" "
      "stroke=\"#FFFFFF\" stroke-opacity=\"0.10\" stroke-width=\"1\"/>",
      out.width, out.height, n(box), n(h), n(0.3f * h));
  float x = p + 1.0f;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    out.svg += fmt::format(
        "<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"{}\" fill=\"#2C2C31\" stroke=\"#FFFFFF\" "
        "stroke-opacity=\"0.12\" stroke-width=\"1\"/>"
        "<text x=\"{}\" y=\"{}\" font-family=\"Inter\" font-weight=\"600\" font-size=\"{}\" fill=\"#F2F2F4\" "
        "text-anchor=\"middle\">{}</text>",
        n(x), n(p + 1.0f), n(widths[i]), n(c), n(0.22f * c), n(x + widths[i] / 2.0f),
        n(p + 1.0f + c / 2.0f + 0.36f * g), n(g), xml_escape(pieces[i]));
    x += widths[i] + 0.1f * h;
  }
  out.svg += "</svg>";
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Subtitles

// The caption fonts are families of another system; each is drawn here with the packaged Linux family
// closest to it (all installed by scripts/packages.txt):
//
//   CaptionFont  stands for          drawn with              package
//   Inter        Inter               Inter (embedded)        fonts-inter
//   SegoeUi      Segoe UI            Open Sans               fonts-open-sans   humanist sans like Segoe UI
//   Arial        Arial               Liberation Sans         fonts-liberation  metric-compatible with Arial
//   Georgia      Georgia             DejaVu Serif            fonts-dejavu-core large x-height screen serif
//   Consolas     Consolas (Menlo)    DejaVu Sans Mono        fonts-dejavu-core the design Menlo derives from
//   Impact       Impact              Liberation Sans Narrow  fonts-liberation  condensed, drawn bold
//
// Impact has a single, heavy face, so its text is always drawn at 400 there; its stand-in is a family of
// several weights, so it is drawn bold to keep the heavy condensed look.
CaptionFace caption_face(CaptionFont font, bool bold) {
  const int weight = bold ? 700 : 600;
  switch (font) {
    case CaptionFont::Inter:
      return {"Inter", weight};
    case CaptionFont::SegoeUi:
      return {"Open Sans", weight};
    case CaptionFont::Arial:
      return {"Liberation Sans", weight};
    case CaptionFont::Georgia:
      return {"DejaVu Serif", weight};
    case CaptionFont::Consolas:
      return {"DejaVu Sans Mono", weight};
    case CaptionFont::Impact:
      return {"Liberation Sans Narrow", 700};
  }
  return {"Inter", weight};
}

std::vector<std::string> wrap_caption_lines(std::string_view text, float limit, std::string_view family,
                                            int weight, float size) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view word : split_words(text)) {
    std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && measure_svg_text(candidate, family, weight, size) > limit) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else {
      line = std::move(candidate);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::optional<CaptionState> caption_at(const Project& project, double t) {
  const CaptionStyle& style = project.caption_style;
  if (!style.show) return std::nullopt;
  const auto found = std::find_if(project.captions.begin(), project.captions.end(), [t](const Caption& c) {
    return c.start <= t && t < c.end && !is_blank(c.text);
  });
  if (found == project.captions.end()) return std::nullopt;
  const Caption& caption = *found;
  CaptionState state;
  state.caption = &caption;
  // A caption that opens the video is there from its first frame.
  const bool opens_video = !project.clips.empty() && caption.start <= project.clips.front().start + 0.05;
  const double fade_in = opens_video ? 1.0 : (t - caption.start) / caption_fade_seconds;
  const double fade_out = (caption.end - t) / caption_fade_seconds;
  state.opacity = static_cast<float>(std::clamp(std::min(fade_in, fade_out), 0.0, 1.0));
  const std::size_t words = split_words(caption.text).size();
  state.shown_words = words;
  if (style.animation != CaptionAnimation::Direct) {
    const std::vector<double> times =
        caption_words_from_text(caption.start, caption.end, caption.text, caption.words);
    const auto started =
        static_cast<std::size_t>(std::count_if(times.begin(), times.end(), [t](double w) { return w <= t; }));
    const std::size_t current = std::clamp<std::size_t>(started, 1, std::max<std::size_t>(words, 1));
    if (style.animation == CaptionAnimation::Words) {
      state.shown_words = current;
    } else {
      state.highlighted = current - 1;
    }
  }
  return state;
}

std::string caption_key(const CaptionState& state, const CaptionStyle& style, float out_width,
                        float out_height) {
  std::string json;
  serialize_caption_style_compact(json, style);
  const std::string highlighted =
      state.highlighted ? std::to_string(*state.highlighted) : std::string("none");
  return fmt::format("{}|{}x{}|{}|{}|{}", state.caption != nullptr ? state.caption->text : std::string(),
                     n(out_width), n(out_height), state.shown_words, highlighted, json);
}

SvgBitmap caption_svg(const CaptionState& state, const CaptionStyle& style, float out_width,
                      float out_height) {
  const float m = std::min(out_width, out_height);
  const std::string_view source =
      state.caption != nullptr ? std::string_view(state.caption->text) : std::string_view();
  const std::string text = style.uppercase ? upper_case(source) : std::string(source);
  const CaptionFace face = caption_face(style.font, style.bold);
  const float s = std::max(m * 0.04f * std::clamp(style.size, 0.5f, 2.5f), 10.0f);
  const float limit = out_width * std::clamp(style.width, 0.3f, 0.95f);

  std::vector<std::string> lines = wrap_caption_lines(text, limit, face.family, face.weight, s);
  if (lines.size() > 3) {
    lines = wrap_caption_lines(join(lines), 1.3f * limit, face.family, face.weight, s);
    lines.resize(std::min<std::size_t>(lines.size(), 3));
  }

  const bool box = style.bg == CaptionBackground::Box;
  const float pad_x = box ? 0.7f * s : 0.35f * s;
  const float pad_y = box ? 0.38f * s : 0.3f * s;
  float widest = 0.0f;
  for (const std::string& line : lines)
    widest = std::max(widest, measure_svg_text(line, face.family, face.weight, s));
  const float bw = std::ceil(2.0f * pad_x + widest);
  const float bh = std::ceil(2.0f * pad_y + 1.3f * s * static_cast<float>(lines.size()));

  SvgBitmap out;
  out.width = static_cast<std::uint32_t>(bw) + 2;
  out.height = static_cast<std::uint32_t>(bh) + 2;
  const std::string text_colour = hex_colour(style.text_color);
  const std::string bg_colour = hex_colour(style.bg_color);
  const float opacity = std::clamp(style.bg_opacity, 0.0f, 1.0f);
  out.svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">",
      out.width, out.height);
  std::string decoration;  // extra attributes of every text element
  switch (style.bg) {
    case CaptionBackground::Box:
      out.svg += fmt::format(
          "<rect x=\"1\" y=\"1\" width=\"{}\" height=\"{}\" rx=\"{}\" fill=\"{}\" fill-opacity=\"{}\"/>",
          n(bw), n(bh), n(0.42f * s), bg_colour, n(opacity));
      break;
    case CaptionBackground::Outline:
      decoration = fmt::format(
          " stroke=\"{}\" stroke-opacity=\"{}\" stroke-width=\"{}\" stroke-linejoin=\"round\" "
          "paint-order=\"stroke\"",
          bg_colour, n(opacity), n(0.16f * s));
      break;
    case CaptionBackground::Shadow:
      out.svg += "<defs>" +
                 drop_shadow_filter("s", {"-20%", "-40%", "140%", "180%"}, 0.0f, 0.06f * s, 0.12f * s,
                                    bg_colour, opacity) +
                 "</defs>";
      decoration = " filter=\"url(#s)\"";
      break;
    case CaptionBackground::None:
      break;
  }

  const std::string highlight = hex_colour(style.highlight);
  std::size_t word_index = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float y = 0.65f * s + pad_y + 1.0f + 1.3f * s * static_cast<float>(i) + 0.35f * s;
    out.svg += fmt::format(
        "<text x=\"{}\" y=\"{}\" font-family=\"'{}', Inter\" font-weight=\"{}\" font-size=\"{}\" fill=\"{}\" "
        "text-anchor=\"middle\" xml:space=\"preserve\"{}>",
        n(bw / 2.0f + 1.0f), n(y), face.family, face.weight, n(s), text_colour, decoration);
    bool first = true;
    for (const std::string& word : split_at_spaces(lines[i])) {
      if (!first) out.svg += ' ';
      first = false;
      const char* attributes = "";
      std::string highlighted;
      if (style.animation == CaptionAnimation::Words && word_index >= state.shown_words) {
        attributes = " fill-opacity=\"0\" stroke-opacity=\"0\"";
      } else if (state.highlighted && *state.highlighted == word_index) {
        highlighted = " fill=\"" + highlight + "\"";
        attributes = highlighted.c_str();
      }
      out.svg += fmt::format("<tspan{}>{}</tspan>", attributes, xml_escape(word));
      ++word_index;
    }
    out.svg += "</text>";
  }
  out.svg += "</svg>";
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Both overlays of a frame

void draw_overlay_bitmaps(OverlayCache& cache, const BitmapSink& sink, const FrameInputs& inputs,
                          CompositorUniforms& uniforms, double t) {
  const float w = uniforms.out_size[0];
  const float h = uniforms.out_size[1];
  const float m = std::min(w, h);
  uniforms.txtp = {};
  uniforms.caprect = {};
  float keys_bottom = h - 0.05f * m;

  if (w > 0.0f && h > 0.0f) {
    if (const auto caption = caption_at(inputs.project, t)) {
      const CaptionStyle& style = inputs.project.caption_style;
      std::string key = caption_key(*caption, style, w, h);
      if (key != cache.caption_key) {
        const SvgBitmap bitmap = caption_svg(*caption, style, w, h);
        const std::vector<std::uint8_t> rgba = rasterize_svg(bitmap.svg, bitmap.width, bitmap.height);
        sink(slot_caption, bitmap.width, bitmap.height, rgba);
        cache.caption_key = std::move(key);
        cache.caption_width = static_cast<float>(bitmap.width);
        cache.caption_height = static_cast<float>(bitmap.height);
      }
      const float margin = m * std::clamp(style.margin, 0.0f, 0.4f);
      float y = margin;
      if (style.position == CaptionPosition::Middle) y = (h - cache.caption_height) / 2.0f;
      if (style.position == CaptionPosition::Bottom) {
        y = h - margin - cache.caption_height;
        keys_bottom = y - 0.02f * m;  // the key bubble sits above the subtitle
      }
      const float x = (w - cache.caption_width) / 2.0f;
      uniforms.caprect = {x / w, y / h, cache.caption_width / w, cache.caption_height / h};
      uniforms.txtp[1] = caption->opacity;
    }
  }

  if (!inputs.project.effects.show_keys || inputs.plan.keys.empty() || !(w > 0.0f && h > 0.0f)) return;
  const auto bubble = key_bubble_at(inputs.plan.keys, t);
  if (!bubble) return;
  const float size = m * 0.06f * std::clamp(inputs.project.effects.keys_size, 0.6f, 1.8f);
  const std::string& label = inputs.plan.keys[bubble->index].label;
  std::string key = fmt::format("{}|{:.1f}", label, size);
  if (key != cache.keys_key) {
    const SvgBitmap bitmap = key_bubble_svg(label, size);
    const std::vector<std::uint8_t> rgba = rasterize_svg(bitmap.svg, bitmap.width, bitmap.height);
    sink(slot_keys, bitmap.width, bitmap.height, rgba);
    cache.keys_key = std::move(key);
    cache.keys_width = static_cast<float>(bitmap.width);
    cache.keys_height = static_cast<float>(bitmap.height);
  }
  uniforms.keysrect = {(w - cache.keys_width) / 2.0f / w, (keys_bottom - cache.keys_height) / h,
                       cache.keys_width / w, cache.keys_height / h};
  uniforms.txtp[0] = bubble->opacity;
}

void draw_overlay_bitmaps(OverlayCache& cache, Compositor& compositor, const FrameInputs& inputs,
                          CompositorUniforms& uniforms, double t) {
  draw_overlay_bitmaps(cache, compositor_sink(compositor), inputs, uniforms, t);
}

}  // namespace vorlami
