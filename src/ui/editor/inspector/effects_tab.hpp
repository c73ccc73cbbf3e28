#pragma once
// The Effects tab: the selected subtitle, mask or sped-up section, the subtitles and their style, the
// typing passages, the on-screen shortcuts, hidden areas and the motion blur.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// Draws the tab for one frame, `w` points wide, and carries out what its sections asked for.
void effects_tab(Gui& gui, EditorState& state, Config& config, EditorFrame& frame, float w);

void masked_area_section(Gui& gui, std::string_view title, bool first, std::vector<BlurMask>& masks,
                         std::size_t index, float width, bool& delete_request);
void speed_section_item(Gui& gui, std::string_view title, bool first, std::vector<SpeedSegment>& speedups,
                        std::size_t index, bool& delete_request);
void subtitle_item_section(Gui& gui, std::string_view title, bool first, std::vector<Caption>& captions,
                           std::size_t index, float width, bool& delete_request);

struct CaptionsJobView {
  float progress = 0;  // 0..1 (drawn clamped)
  std::string status;
};
struct CaptionsContext {
  float width;
  std::optional<CaptionsJobView> job;
  bool& cancel;
  bool form_requested;
  bool has_recorded_sound;
  bool& show;
  std::string& language;
  bool& form_open;
  CaptionModel& model;
  std::string& vocabulary;
  std::size_t count;
  bool& create;
  bool& export_srt;
  bool& delete_all;
  // Whether the speech model of the chosen accuracy is already downloaded (precise flag).
  std::function<bool(bool)> model_complete;
};
void captions_section(Gui& gui, std::string_view title, bool first, CaptionsContext& c);

struct CaptionStyleContext {
  CaptionStyle& style;
  float width;
  const std::vector<std::pair<std::string, CaptionStyle>>& presets;
  Config& config;
  bool& save_settings;  // "Use as default" clicked: the panel saves the settings
};
void caption_style_section(Gui& gui, std::string_view title, bool first, CaptionStyleContext& c);
// The colour of the Shadow tile's sample as ImGui's straight alpha: `bg` premultiplied by `opacity`, every
// byte (alpha included) times 0.7, rounded.
ImU32 caption_tile_shadow_colour(const Color& bg, float opacity);
// One preview tile of a caption preset; its response's click applies the preset.
bool caption_preset_tile(Gui& gui, std::string_view name, const CaptionStyle& style, bool selected,
                         float width);
// A row of colour tiles with a custom tile opening a picker; true when the colour changed.
bool caption_color_row(Gui& gui, std::string_view id, Color& colour, std::span<const Color> offered);
// The font's name as shown by the chip and the menu: the family it is drawn with (Open Sans for SegoeUi...).
std::string_view caption_font_name(CaptionFont font);

struct TypingContext {
  bool& automatic;
  float& speed;
  bool& switch_changed;
  std::size_t typing_count;
  std::size_t auto_count;
};
void typing_section(Gui& gui, std::string_view title, bool first, TypingContext& c);
void shortcut_keys_section(Gui& gui, std::string_view title, bool first, bool& show_keys, float& keys_size,
                           std::size_t keys_count);
void hide_area_section(Gui& gui, std::string_view title, bool first, bool& add_mask);
void motion_blur_section(Gui& gui, std::string_view title, bool first, float& motion_blur);

}  // namespace vorlami
