#include "project/caption_style.hpp"

#include <cstdint>

#include "i18n/language.hpp"
#include "util/utf8.hpp"

namespace vorlami {

namespace {

CaptionStyle preset(float size, CaptionFont font, bool bold, bool uppercase, Color text_color,
                    CaptionBackground bg, Color bg_color, float bg_opacity, CaptionPosition position,
                    float width, CaptionAnimation animation) {
  CaptionStyle s = caption_style_default();
  s.size = size;
  s.font = font;
  s.bold = bold;
  s.uppercase = uppercase;
  s.text_color = text_color;
  s.bg = bg;
  s.bg_color = bg_color;
  s.bg_opacity = bg_opacity;
  s.position = position;
  s.margin = 0.05f;
  s.width = width;
  s.animation = animation;
  s.highlight = {255, 214, 10};
  return s;
}

}  // namespace

CaptionStyle caption_style_default() {
  return CaptionStyle{};
}

std::vector<std::pair<std::string, CaptionStyle>> default_caption_presets() {
  using F = CaptionFont;
  using B = CaptionBackground;
  using P = CaptionPosition;
  using A = CaptionAnimation;
  const Color white{255, 255, 255}, black{0, 0, 0}, night{14, 15, 17}, yellow{255, 214, 10}, ink{20, 21, 24};
  std::vector<std::pair<std::string, CaptionStyle>> out;
  out.reserve(6);
  out.emplace_back(tr("Classique", "Classic"), preset(1.0f, F::Inter, false, false, white, B::Box, night,
                                                      0.78f, P::Bottom, 0.72f, A::Direct));
  out.emplace_back(tr("Contraste", "Contrast"), preset(1.0f, F::Inter, true, false, yellow, B::Outline, black,
                                                       1.0f, P::Bottom, 0.72f, A::Direct));
  out.emplace_back(tr("Minimal", "Minimal"), preset(1.0f, F::Inter, false, false, white, B::Shadow, night,
                                                    0.8f, P::Bottom, 0.72f, A::Direct));
  out.emplace_back(tr("Réseaux", "Social"), preset(1.35f, F::Impact, false, true, white, B::Outline, black,
                                                   1.0f, P::Middle, 0.6f, A::Karaoke));
  out.emplace_back(tr("Télévision", "TV"), preset(0.9f, F::Arial, false, false, white, B::Box, black, 1.0f,
                                                  P::Bottom, 0.72f, A::Direct));
  out.emplace_back(tr("Clair", "Light"), preset(1.0f, F::Inter, true, false, ink, B::Box, white, 0.92f,
                                                P::Bottom, 0.72f, A::Direct));
  return out;
}

bool caption_style_eq(const CaptionStyle& a, const CaptionStyle& b) {
  return a.size == b.size && a.font == b.font && a.bold == b.bold && a.uppercase == b.uppercase &&
         a.text_color == b.text_color && a.bg == b.bg && a.bg_color == b.bg_color &&
         a.bg_opacity == b.bg_opacity && a.position == b.position && a.margin == b.margin &&
         a.width == b.width && a.animation == b.animation && a.highlight == b.highlight;
}

void caption_style_clone_from(CaptionStyle& target, const CaptionStyle& source) {
  const bool show = target.show;
  std::string language = std::move(target.language);
  target = source;
  target.show = show;
  target.language = std::move(language);
}

std::vector<double> caption_words_from_text(double start, double end, std::string_view text,
                                            std::span<const double> words) {
  std::vector<std::size_t> lengths;  // characters of each word
  std::size_t current = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (is_white_space(utf8_next(text, i))) {
      if (current) lengths.push_back(current);
      current = 0;
    } else {
      ++current;
    }
  }
  if (current) lengths.push_back(current);

  std::vector<double> out;
  out.reserve(lengths.size());
  if (!lengths.empty() && words.size() == lengths.size()) {
    for (double t : words) {
      // Written so that an end before the start, or an undefined time, gives the start.
      if (t > end) t = end;
      if (!(t >= start)) t = start;
      out.push_back(t);
    }
    return out;
  }
  double total = 0;
  for (std::size_t n : lengths) total += static_cast<double>(n + 1);
  if (total < 1) total = 1;
  const double length = end - start;
  const double span = (length > 0.1 ? length : 0.1) * 0.85;
  double before = 0;
  for (std::size_t n : lengths) {
    out.push_back(start + span * before / total);
    before += static_cast<double>(n + 1);
  }
  return out;
}

}  // namespace vorlami
