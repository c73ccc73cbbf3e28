#pragma once
// The Scene tab: the look presets, the background (gradients, colours, wallpapers, a picture), the frame,
// the recorded window's title bar and mock-up, and the logo overlay.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// Draws the tab for one frame, `w` points wide, and carries out what its sections asked for.
void scene_tab(Gui& gui, EditorState& state, Config& config, EditorFrame& frame, float w);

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
// removed per frame). A choice closes the menu. True when a preset was removed.
bool preset_menu(Gui& gui, const std::vector<Preset>& presets, std::string_view look_name, Project& project,
                 Config& config);
void preset_name_row(Gui& gui, std::string& typed, float width, bool& ok, bool& cancel);

}  // namespace vorlami
