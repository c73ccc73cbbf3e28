#pragma once
// The inspector's sections and their small widgets. Each section draws itself at the layout cursor for one
// frame over a small context of references (the members it edits, the request flags it raises); none keeps
// state between frames and none touches the editor state. The side panel (inspector_ui.cpp) builds the
// contexts, clears the request flags before each call and carries the requests out afterwards, in order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// ---- Test probe: where the inspector's widgets landed this frame, by id. Tests install one; the program
// never does.

struct ProbeRect {
  ImVec2 min, max;
  ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};
struct InspectorProbe {
  std::map<std::string, ProbeRect, std::less<>> items;
  // The sections drawn this frame, in order, with their `first` flag.
  std::vector<std::pair<std::string, bool>> sections;
  void clear() {
    items.clear();
    sections.clear();
  }
};
// The installed probe, or null.
InspectorProbe*& inspector_probe();
// Records the last item's rectangle under `id` when a probe is installed.
void probe_item(std::string_view id);
void probe_rect(std::string_view id, ImVec2 min, ImVec2 max);

// ---- Shared pieces

// The heading of every section: a separator above unless first, the title, then a section item spacing of
// 10 points. The scope ends the section with 8 points of space.
class SectionScope {
 public:
  SectionScope(std::string_view title, bool first);
  ~SectionScope();
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;
};
void inspector_section_header(std::string_view title, bool first);
// A label in "medium" 12 points, #A2A5AC.
void medium_label(std::string_view text);
// The switch row of the sections: label at the left, switch at the right, 24 points high; true on change.
bool toggle_row_switch(Gui& gui, std::string_view label, bool& value);
// The body of a caption's or the vocabulary's multi-line field with a painted placeholder when empty.
bool multiline_field(const char* id, std::string& text, float width, float rows, float font_size,
                     std::string_view placeholder);

// ---- Scene tab

struct BackgroundContext {
  Style& style;
  float width;
  bool& gradient_editor_open;
  bool& color_editor_open;
  std::array<std::optional<ImTextureID>, 9> wallpapers;  // thumbnails that arrived
  bool& import_request;                                  // "Import an image…" clicked
};
void background_section(Gui& gui, std::string_view title, bool first, BackgroundContext& c);

void frame_style_section(Gui& gui, std::string_view title, bool first, Style& style);

struct WindowFrameContext {
  bool window_recording;
  Style& style;
  std::uint32_t& trim_top;
  std::uint32_t title_bar;
  float trim_limit;
  float width;
};
void window_frame_section(Gui& gui, std::string_view title, bool first, WindowFrameContext& c);

struct OverlayContext {
  Style& style;
  float width;
  bool& add_request;      // "Add a logo" clicked
  bool& replace_request;  // "Replace" clicked
  bool& remove_request;   // "Remove" clicked: the overlay goes at the end of the frame
};
void logo_overlay_section(Gui& gui, std::string_view title, bool first, OverlayContext& c);

struct LookRowContext {
  const std::string& look_name;
  float width;
  const std::vector<Preset>& presets;
  Project& project;
  std::optional<std::string>& preset_name_input;
  Config& config;
  bool& save_settings;  // a user preset was deleted from the menu: the panel saves the settings
};
void look_preset_row(Gui& gui, LookRowContext& c);
// The chip's menu: every look (applied on a click), then a delete entry per user preset (at most one
// removed per frame). True when a preset was removed.
bool preset_menu(Gui& gui, const std::vector<Preset>& presets, std::string_view look_name, Project& project,
                 Config& config);
void preset_name_row(Gui& gui, std::string& typed, float width, bool& ok, bool& cancel);

// ---- Cursor tab

void cursor_visibility_row(Gui& gui, std::string_view title, bool first, bool& show);
void cursor_look_section(Gui& gui, std::string_view title, bool first, float width, CursorTheme& theme,
                         float& size, std::optional<ImTextureID> atlas);
void cursor_smoothing_section(Gui& gui, std::string_view title, bool first, CursorSmoothing& smoothing,
                              bool& hide_idle, float width);
void click_effect_section(Gui& gui, std::string_view title, bool first, ClickEffect& effect, float width);
// The grey of a theme tile: 112 L + 30, 132 L + 32, 154 L + 35 rounded, L 0.18 under the pointer else 0.1.
std::array<std::uint8_t, 3> theme_tile_grey(bool hovered);

// ---- Camera tab

void camera_missing_notice(Gui& gui, std::string_view title, bool first);
// `id` names the row's tiles ("{id}-{i}"): two rows may show in one tab.
void layout_tile_row(Gui& gui, CameraLayout& layout, float width, std::string_view id = "layout-tile");
void layout_segment_section(Gui& gui, std::string_view title, bool first, float width, CameraLayout& layout,
                            bool& delete_request);
void layout_hint(Gui& gui, std::string_view title, bool first, float width, CameraLayout& layout);
void camera_style_section(Gui& gui, std::string_view title, bool first, bool bubble_in_use,
                          CameraStyle& camera, float width);
void smart_camera_section(Gui& gui, std::string_view title, bool first, bool& avoid_cursor,
                          bool& hide_silence, bool has_mic);

// ---- Zoom tab

void zoom_selected_section(Gui& gui, std::string_view title, bool first, std::vector<ZoomSegment>& zooms,
                           std::size_t index, bool& delete_request);
struct AutoZoomContext {
  bool& automatic;
  float& default_level;
  bool& recalculate;
  bool& remove;
  std::size_t auto_count;
};
void auto_zoom_section(Gui& gui, std::string_view title, bool first, AutoZoomContext& c);
void zoom_speed_section(Gui& gui, std::string_view title, bool first, ZoomSpeed& speed, float width);
void zoom_add_hint(Gui& gui, std::string_view title, bool first);

// ---- Audio tab

void voice_section(Gui& gui, std::string_view title, bool first, bool& denoise, bool& normalize);
struct RecordedAudioContext {
  bool has_mic;
  float& mic_volume;
  float& system_volume;
  bool& mic_muted;
  bool& system_muted;
  bool has_system;
};
void recorded_audio_section(Gui& gui, std::string_view title, bool first, RecordedAudioContext& c);

// The requests of the Added tracks section, cleared by the panel before the call.
struct TrackRequests {
  bool add_audio = false;  // "Add audio…" clicked: the panel opens the dialog
  std::optional<std::uint64_t> select;
  std::optional<std::uint64_t> remove;
  std::optional<std::uint64_t> align;
  std::optional<bool> replaced_mic;  // true: mute the recorded mic; false: release it
  bool unmute_check = false;
};
struct AddedTracksContext {
  std::vector<AudioClip>& tracks;
  bool importing;
  std::optional<std::uint64_t> selected;
  float width;
  bool has_recorded_sound;
  std::optional<std::uint64_t> aligning;
  bool has_mic;
  double edited_duration;
  TrackRequests& requests;
};
void added_tracks_section(Gui& gui, std::string_view title, bool first, AddedTracksContext& c);
void added_track_menu(Gui& gui, std::optional<std::uint64_t>& remove, std::uint64_t id, bool& muted);
void track_offset_buttons(Gui& gui, double& offset);
void sped_up_audio_note(Gui& gui, std::string_view title, bool first);

// ---- Effects tab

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
