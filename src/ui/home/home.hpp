#pragma once
// The home screen: what to record (a display, a window or an area; camera, microphone, computer sound,
// countdown), the recent projects with their thumbnails, the trash, and the Help menu.
//
// How the shell holds and calls it (GUI thread only):
//
//   HomeState home;                       // once, after the GL context exists; owns its workers
//   HomeHooks hooks{[&] { quiet_sources(home); }, [&] { refresh_sources(home); },
//                   [&] { reload_home_lists(home); },
//                   [&](const DisplayInfo& d, std::array<std::int32_t, 4> r) { select_area(home, d, r); }};
//   // each frame on the Home screen, inside the central panel min..max:
//   HomeRequests r = home_ui(gui, home, config, min, max, settings_open);
//   // then, in this order:
//   //   r.area        -> show_area_select(*r.area)
//   //   r.recording   -> save_config(config), start_recording(*r.recording)
//   //   r.open        -> open_project(*r.open)
//   //   r.open_settings (with r.settings_tab when set) -> settings_open = true
//   //   r.replay_intro -> the welcome pages from the first page
//   //   r.toast       -> the shell's toast
//   // while settings_open: SettingsOutcome o = settings_modal(gui, settings_state, config,
//   hotkeys.failed());
//   //   (settings.hpp says what to do with it, and how the hot-key grabs are released while it is open)
//   // the global record hot key on Home: current_recording_request(home, config), none -> its own notice;
//   //   that is ShellFlow::hotkey_action's `start_from_home`.
//
// home_ui never calls the shell: it returns what the user asked for in this frame. It drains the home
// channel, keeps the previews in step with the settings, draws the page, and may change `config` (devices,
// switches, the editor-tour flag, which it saves itself as the Help menu asks).

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/gui.hpp"
#include "ui/home/home_state.hpp"
#include "ui/home/settings_ui.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

// What one frame of the home screen asks the shell to do.
struct HomeRequests {
  std::optional<DisplayInfo> area;                    // show the area picker over this display
  std::optional<RecordingRequest> recording;          // save the settings, then start this recording
  std::optional<std::filesystem::path> open;          // open this project in the editor
  bool open_settings = false;                         // set the settings-open flag
  std::optional<SettingsTab> settings_tab;            // with open_settings: select this tab first
  bool replay_intro = false;                          // show the welcome pages again from the first page
  std::optional<std::pair<std::string, bool>> toast;  // text, is_error
};

// Where the page's parts landed in this frame (screen points), for tests.
struct HomeLayout {
  ImVec2 tabs_min, tabs_max;
  std::vector<Response> display_cards;
  std::vector<std::string> display_titles;
  std::vector<Response> window_cards;
  std::vector<std::pair<std::filesystem::path, Response>> recent_cards;  // only the cards drawn
  std::vector<std::string> recent_titles;
  std::vector<bool> recent_has_texture;
  std::array<std::optional<Response>, 2> recents_arrows;  // left, right, while shown
  float recents_offset = 0;                               // how far the strip is scrolled
  Response record_button;
  Response settings_button, help_button;
  std::vector<Response> help_rows;  // introduction, editor tour, keyboard shortcuts
  std::optional<Response> open_folder_button, trash_button;
  bool empty_state = false;
  bool trash_dialog = false;
  std::vector<Response> trash_restore, trash_delete;
  std::optional<Response> trash_empty, trash_close;
  bool delete_dialog = false;
  std::string delete_dialog_text;
  std::optional<Response> delete_confirm, delete_cancel;
  bool project_menu = false;
  std::optional<Response> menu_reveal, menu_trash;
  std::optional<Response> mic_chip, camera_chip;
  std::optional<Response> draw_area_button;
  float level = 0;  // the level meter's level
};

// One frame of the home screen in the panel min..max.
HomeRequests home_ui(Gui& gui, HomeState& home, Config& config, ImVec2 min, ImVec2 max, bool settings_open,
                     HomeLayout* layout = nullptr);

// One card of the source and recents grids: picture well, title, subtitle, selection ring. Allocates width x
// (picture height + 52) points at the layout cursor.
Response thumbnail_card(Gui& gui, std::string_view id, const GlTexture* texture, std::string_view title,
                        std::string_view subtitle, bool selected, char32_t glyph, float width,
                        float picture_height);

}  // namespace vorlami
