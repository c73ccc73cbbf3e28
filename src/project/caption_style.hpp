#pragma once
// Caption style operations: the default style, the six built-in presets, comparing and copying a style's look
// (everything but its visibility and spoken language), and the start time of every word of a caption.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/model.hpp"

namespace vorlami {

// The default caption style; its `language` is "en" or "fr" by the interface language at the moment of the
// call.
CaptionStyle caption_style_default();

// The six built-in styles with their display names, in menu order; names and `language` follow the interface
// language at the moment of the call. The first one equals the default style.
std::vector<std::pair<std::string, CaptionStyle>> default_caption_presets();

// Same look: every member but `show` and `language` equal.
bool caption_style_eq(const CaptionStyle& a, const CaptionStyle& b);

// Gives `target` the look of `source`; the target keeps its own `show` and `language`.
void caption_style_clone_from(CaptionStyle& target, const CaptionStyle& source);

// The source time at which each word of a caption's text begins; words are the runs between Unicode white
// space. Stored `words` are used (clamped into [start, end]) when there is one per word; otherwise the words
// are spread over 85 % of the caption (at least 0.1 s) in proportion to their length in characters plus one.
// A caption whose end lies before its start gives `start` for every stored time.
std::vector<double> caption_words_from_text(double start, double end, std::string_view text,
                                            std::span<const double> words);

}  // namespace vorlami
