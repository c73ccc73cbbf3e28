#pragma once
// The drawn faces of the shell's screens: the recording pill (countdown and recording faces), the area picker
// over a still of the display, and the welcome pages. Each draws one frame from plain state with the widget
// kit and returns what the user asked for; the shell's flow (screen_flow.hpp) acts on it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "capture/capture_types.hpp"
#include "capture/session_folder.hpp"
#include "project/model.hpp"
#include "ui/app/picker_geometry.hpp"
#include "ui/app/screen_flow.hpp"
#include "ui/fonts.hpp"
#include "ui/gui.hpp"

struct GLFWwindow;

namespace vorlami {

// A native drag of the whole window by the pill's background: the screen-space pointer and the window's
// position when the drag started. The window follows the pointer's screen-space movement (ImGui's own delta
// is relative to the window and would feed back as it moves).
struct PillDrag {
  std::optional<ImVec2> pointer_at_start;
  std::optional<ImVec2> window_at_start;
};

// Paints the pill's background over `min`..`max` and moves `window` while its background is dragged (a
// press on a button drawn afterwards does not drag). `window` may be null (tests without a window).
void pill_drag_handle(Gui& gui, ImVec2 min, ImVec2 max, PillDrag& drag, GLFWwindow* window);

// The countdown face: `left` seconds to go, `start_running` while the recording's start thread has not
// finished. True when cancel was asked for (its button or Escape).
bool countdown_face(Gui& gui, ImVec2 min, ImVec2 max, float left, bool start_running, PillDrag& drag,
                    GLFWwindow* window);

// What the recording face shows.
struct RecordingFaceView {
  SessionMeta meta;                // pauses, open pause and start time
  std::int64_t now_100ns = 0;      // the process clock now
  std::optional<float> mic_level;  // none: the session has no microphone
};
PillAction recording_face(Gui& gui, ImVec2 min, ImVec2 max, const RecordingFaceView& view, PillDrag& drag,
                          GLFWwindow* window);

// The area picker over the window rectangle `min`..`max` (it covers the display). `picture` is the display's
// still (none: black). Updates the area and drag mode of `area` and returns the frame's outcome; on Confirm
// the caller converts `area.area` with area_in_display_points.
PickerOutcome area_picker_frame(Gui& gui, ImVec2 min, ImVec2 max, screen::AreaSelect& area,
                                const GlTexture* picture);

// The welcome pages over the window's content `min`..`max` while `page` holds an index. Next, Back, Enter,
// Skip and Get started move `page` (Enter presses the primary button, Escape does what Skip does); the
// pages hold the keyboard focus while they show; finishing sets `config.onboarded`, saves the settings and
// empties `page`. The login switch writes `config.launch_at_startup` and calls `set_launch_at`.
void welcome_pages_frame(Gui& gui, ImVec2 min, ImVec2 max, std::optional<std::size_t>& page, Config& config,
                         const std::function<void(bool)>& set_launch_at);

// The welcome page after this frame's actions on `page` (0..2), in their order of precedence: the primary
// button (Next, or Get started on the last page), Enter (Next; nothing on the last page, where only the
// button finishes the pages), Back, Skip (the Skip button or Escape). None: the pages are done.
std::optional<std::size_t> welcome_next_page(std::size_t page, bool primary, bool enter, bool back,
                                             bool skip);

// ---- Drawing helpers the faces share.

// Whether a press (repeats included) of `key` is among this frame's input events.
bool key_pressed(const Gui& gui, Key key);
// A 1-point stroke on the outermost row of pixels of a rectangle with whole-point edges.
void edge_hairline(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour, float radius);

}  // namespace vorlami
