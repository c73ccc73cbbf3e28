#pragma once
// Overlay bitmaps: the compositor images that the program draws itself as SVG documents.
//
//   slot_chrome   the window frame's title bar (macOS, browser or Windows look), drawn at twice the window's
//   size; slot_keys     the typed-key bubble showing the shortcut just pressed, one key cap per piece of its
//   label; slot_caption  the subtitle of the moment, wrapped to at most three lines, with its word animation.
//
// update_window_chrome and draw_overlay_bitmaps run once per drawn frame, after frame_uniforms and before
// encode_compositor_pass, in the preview and the export alike. Each bitmap carries a text key of what it
// shows and is drawn again only when that key changes, so a steady frame costs no rasterising: a fading
// caption keeps its bitmap and only its opacity changes. When nothing is shown, a slot keeps its last bitmap
// and its opacity of 0 hides it.
//
// Caption fonts: the families of CaptionFont are drawn with packaged Linux fonts (caption_font_family); every
// subtitle names Inter as its fall-back family.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.hpp"
#include "render/compositor.hpp"
#include "render/frame_uniforms.hpp"

namespace vorlami {

// What the drawing thread keeps between frames, one per Compositor; starts empty so the first frame draws.
struct OverlayCache {
  std::string keys_key;  // what the typed-key bubble in slot_keys shows
  float keys_width = 0.0f;
  float keys_height = 0.0f;
  std::string caption_key;  // what the subtitle in slot_caption shows
  float caption_width = 0.0f;
  float caption_height = 0.0f;
};

// Where drawn bitmaps go: slot, width, height, premultiplied RGBA. The compositor overloads below upload into
// the compositor's slots; the others let a caller (or a test) take the bitmaps itself.
using BitmapSink = std::function<void(std::size_t slot, std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> rgba)>;

// Redraws the window frame into slot_chrome when the uniforms show a frame (`chrome` x at least 0.5) and its
// key differs from `frame_key`, which the caller keeps (one per compositor) and which is updated here.
void update_window_chrome(std::string& frame_key, Compositor& compositor, const Style& style,
                          const CompositorUniforms& uniforms);
void update_window_chrome(std::string& frame_key, const BitmapSink& sink, const Style& style,
                          const CompositorUniforms& uniforms);

// Draws the subtitle (slot_caption) and the typed-key bubble (slot_keys) of recording time t when their keys
// changed, and places them: fills caprect, keysrect and txtp (key-bubble and subtitle opacity) of `uniforms`,
// which frame_uniforms made for this frame.
void draw_overlay_bitmaps(OverlayCache& cache, Compositor& compositor, const FrameInputs& inputs,
                          CompositorUniforms& uniforms, double t);
void draw_overlay_bitmaps(OverlayCache& cache, const BitmapSink& sink, const FrameInputs& inputs,
                          CompositorUniforms& uniforms, double t);

// ---------------------------------------------------------------------------------------------------------
// The pieces behind them.

// An SVG document with the size of the bitmap it is drawn into.
struct SvgBitmap {
  std::string svg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Window frame bitmap size from `chrome` (window width and bar height in output px): width K = twice the
// window width rounded half away from zero, raised to a multiple of 16, then 64 when below 64 and 4096 when
// at 4096 or more; height F = twice the bar height rounded, raised to an even number, limited to 8..800.
std::array<std::uint32_t, 2> window_chrome_size(const CompositorUniforms& uniforms);

// Kind name, "true"/"false" for dark, the title, K, "x", F, run together.
std::string window_chrome_key(const Mockup& mockup, std::uint32_t width, std::uint32_t height);

// The frame's document of K x F pixels for the kind and theme of `mockup` (kind None draws the bare bar).
std::string window_chrome_svg(const Mockup& mockup, std::uint32_t width, std::uint32_t height);

// The typed key shown at time t: the index of the last key pressed at or before t and the bubble's opacity.
// A key shows for min(gap to the next key, 1.4 s); it fades in over 0.18 s unless it follows the previous key
// within 1.4 s, and fades out over 0.18 s unless the next key comes within 1.4 s. Keys sorted by time.
struct KeyBubbleState {
  std::size_t index = 0;
  float opacity = 0.0f;
};
std::optional<KeyBubbleState> key_bubble_at(std::span<const KeyPress> keys, double t);

// Width of each key cap: its piece's text width (Inter 600 at `font_size`) plus 1.1 x font_size, at least
// `cap_height`.
std::vector<float> key_cap_widths(std::span<const std::string> pieces, float font_size, float cap_height);

// The bubble of `label` (one cap per piece between single spaces) at bubble size s_k: h = max(round(s_k), 16)
// high plus a 1-pixel border.
SvgBitmap key_bubble_svg(std::string_view label, float size);

// The family a caption font is drawn with, and its weight (bold: 700, else 600).
struct CaptionFace {
  std::string_view family;
  int weight = 600;
};
CaptionFace caption_face(CaptionFont font, bool bold);

// Splits `text` into lines no wider than `limit` (measured in `family`, `weight`, `size`): words join the
// current line while it fits; a word alone wider than the limit keeps a line of its own and is never broken.
std::vector<std::string> wrap_caption_lines(std::string_view text, float limit, std::string_view family,
                                            int weight, float size);

// The caption drawn at time t: the first caption of the project, in list order, with start <= t < end and a
// text that is not blank, when the style shows captions; with its opacity (0.12 s fades; no fade-in for a
// caption starting with the first clip), the number of words shown and the highlighted word.
struct CaptionState {
  const Caption* caption = nullptr;
  float opacity = 0.0f;
  std::size_t shown_words = 0;
  std::optional<std::size_t> highlighted;  // Karaoke: the word being spoken, counted from 0
};
std::optional<CaptionState> caption_at(const Project& project, double t);

// Cache key of a subtitle: text, output size, words shown, highlighted word and the compact JSON of the
// style, separated by vertical bars.
std::string caption_key(const CaptionState& state, const CaptionStyle& style, float out_width,
                        float out_height);

// The subtitle's document for an output of out_width x out_height px: at most three lines (re-wrapped 1.3
// times wider when there are more, then cut), its decoration, one tspan per word.
SvgBitmap caption_svg(const CaptionState& state, const CaptionStyle& style, float out_width,
                      float out_height);

}  // namespace vorlami
