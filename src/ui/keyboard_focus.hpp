#pragma once
// Keyboard operation of the widget kit, kept apart from ImGui's own navigation (which would take Space and
// Enter from the editor's shortcuts).
//
// Each focusable control registers itself while it is drawn; the order of registration is the focus order.
// The keys of a frame act on the order registered in the frame before: Tab and Shift+Tab move the focus
// (wrapping around at either end), Space and Enter activate the focused control (as a click), Left and Right
// step a control that takes arrows (the segmented control, the slider), Escape or any pointer press drops
// the focus. A key is taken only when it acts on a control: while no control has the focus, Space, Enter,
// the arrows and Escape reach the screens as before. A focused control that is no longer drawn loses the
// focus at the end of the frame.
//
// Layers: while a menu is open, or a layer that holds the focus shows (the welcome pages), Escape is theirs
// (it closes them) and leaves the focus where it is. A holding layer registers its controls between
// begin_hold and end_hold; the keys then move only among those, whatever is drawn beneath. Shift+F10 and the
// Menu key ask the focused control for its menu.
//
// KeyboardFocus is the pure state machine; route_focus_input feeds it the frame's input list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/ui_rect.hpp"

namespace vorlami {

class Gui;

enum class FocusKey : std::uint8_t { Next, Previous, Activate, Left, Right, Escape, Menu };

// What a control learns when it registers.
struct FocusHit {
  bool focused = false;    // it has the keyboard focus: it draws the ring
  bool activated = false;  // Space or Enter this frame: it acts as if clicked
  int step = 0;            // Right presses minus Left presses this frame (controls that take arrows)
  bool arrived = false;    // the focus came to it this frame (a scrolled panel brings it into view)
  bool menu = false;       // Shift+F10 or the Menu key this frame: it opens its menu, if it has one
};

class KeyboardFocus {
 public:
  // One key of the new frame, in order; true when the key acted on a control and nobody else should see it.
  bool key(FocusKey key);
  // A pointer button went down: the focus goes.
  void pointer_pressed() { drop(); }
  // Registers control `id`, drawn at `rect`, in this frame's order; `arrows` when Left and Right step it.
  FocusHit enter(std::uint32_t id, bool arrows = false, UiRect rect = {});
  // This frame's order becomes the one the next frame's keys move in.
  void end_frame();

  // Whether a menu is open for this frame's keys (the frame's router says so before it hands them over).
  void set_menu_open(bool open) { menu_open_ = open; }
  bool menu_open() const { return menu_open_; }
  // The controls registered from begin_hold to end_hold are those of a layer that holds the focus; while
  // one was drawn in the frame before, controls registered outside it are not reached by the keys.
  void begin_hold();
  void end_hold() { holding_ = false; }
  bool held() const { return held_before_; }

  // The menu `menu` was opened by control `opener`: the opener stays a stop beside the menu's own controls,
  // so that the key that opened the menu closes it again.
  void set_menu_opener(std::uint32_t menu, std::uint32_t opener) { menu_opener_ = {menu, opener}; }
  std::optional<std::uint32_t> menu_opener(std::uint32_t menu) const {
    if (!menu_opener_ || menu_opener_->first != menu) return std::nullopt;
    return menu_opener_->second;
  }
  // Puts the focus on control `id` (its first registration), as if Tab had come to it.
  void give(std::uint32_t id);

  // The focused control: its id and which of the controls registered under that id it is (ids can repeat).
  struct Target {
    std::uint32_t id = 0;
    std::size_t occurrence = 0;
    friend bool operator==(const Target&, const Target&) = default;
  };
  const std::optional<Target>& focused() const { return focused_; }
  bool has_focus() const { return focused_.has_value(); }
  // Where the focused control was last drawn (the ring goes around it); none without focus.
  std::optional<UiRect> focused_rect() const {
    if (!focused_) return std::nullopt;
    return focused_rect_;
  }

 private:
  struct Entry {
    std::uint32_t id;
    bool arrows;
    bool held;  // registered inside a holding layer
  };
  void drop();
  std::optional<std::size_t> focused_index() const;
  Target target_at(std::size_t index) const;

  std::vector<Entry> order_;    // registered in the frame before
  std::vector<Entry> current_;  // registered so far in this frame
  std::optional<Target> focused_;
  UiRect focused_rect_;
  bool seen_ = false;  // the focused control registered this frame
  bool activate_ = false;
  int step_ = 0;
  bool arrived_ = false;
  bool menu_ = false;
  bool menu_open_ = false;
  bool holding_ = false;      // between begin_hold and end_hold
  bool held_now_ = false;     // a holding layer was drawn in this frame
  bool held_before_ = false;  // ... and in the frame before, whose order the keys move in
  std::optional<std::pair<std::uint32_t, std::uint32_t>> menu_opener_;
};

// Hands the frame's key presses and pointer presses to the keyboard focus of `gui` and removes the keys it
// took from the frame's input list. Runs once per frame after ImGui's NewFrame, before anything is drawn.
// While a text field has the keyboard, nothing is routed.
void route_focus_input(Gui& gui);

// ImGui 1.86 moves its own focus with Tab even with its navigation off, and activates the text field it lands
// on: the host hides Tab from ImGui before each NewFrame so that Tab belongs to the kit alone.
void hide_tab_from_imgui();

}  // namespace vorlami
