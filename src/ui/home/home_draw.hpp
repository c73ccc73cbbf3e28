#pragma once
// Small drawing steps shared by the home screen and the settings window: text as a layout item or painted at
// a point, vertical space, Escape of this frame, and the dialogs' frame (fill, stroke and shadow).

#include <functional>
#include <memory>
#include <string_view>

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/gui.hpp"
#include "ui/widgets.hpp"

namespace vorlami::home_draw {

// Text as a layout item at the cursor; wraps at `wrap` when positive. Returns its rectangle.
Response text_item(std::string_view text, const FontId& font, Rgb col, float wrap = 0, float alpha = 1);
// Text painted with its top-left corner at `pos`, clipped to `clip` when given.
void text_at(ImDrawList* painter, std::string_view text, const FontId& font, ImVec2 pos, ImU32 col,
             const ImVec4* clip = nullptr);
// Text painted centred on `centre`.
void text_centred_at(ImDrawList* painter, std::string_view text, const FontId& font, ImVec2 centre,
                     ImU32 col);
float text_width(std::string_view text, const FontId& font);
void space(float points);
bool escape_pressed(const Gui& gui);
// The dialogs' look: shadow offset (0, 8) blurred over 24 points in black at 115, fill (28, 29, 33) at 250, a
// 1-point white stroke at 26 inside the edge.
void paint_dialog_frame(ImVec2 min, ImVec2 max, float radius);
// Opens (when needed) and begins the modal `id` centred in the viewport with the dialogs' look; false when
// it is not shown this frame. End it with ImGui::EndPopup when true.
bool begin_dialog(const char* id, float margin, float radius, ImVec2 size = ImVec2(0, 0));
// Closes the popup `id` when it is open (ImGui keeps a popup open until told).
void close_popup(const char* id);

// Puts `image` into `texture`: its pixels are replaced in place (glTexSubImage2D) when the texture has the
// image's size and a GL name, so that a live picture (the camera preview) keeps one texture; otherwise
// `upload` makes a new one.
void replace_texture_image(std::shared_ptr<GlTexture>& texture, const Image& image,
                           const std::function<std::shared_ptr<GlTexture>(const Image&)>& upload);

}  // namespace vorlami::home_draw
