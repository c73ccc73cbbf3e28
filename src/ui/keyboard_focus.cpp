#include "ui/keyboard_focus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "ui/gui.hpp"

namespace vorlami {

void KeyboardFocus::drop() {
  focused_.reset();
  activate_ = false;
  step_ = 0;
  arrived_ = false;
  menu_ = false;
}

void KeyboardFocus::give(std::uint32_t id) {
  drop();
  focused_ = Target{id, 0};
  focused_rect_ = UiRect{};
  arrived_ = true;
}

void KeyboardFocus::begin_hold() {
  holding_ = true;
  held_now_ = true;
}

KeyboardFocus::Target KeyboardFocus::target_at(std::size_t index) const {
  const std::uint32_t id = order_[index].id;
  const auto before = std::count_if(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(index),
                                    [id](const Entry& e) { return e.id == id; });
  return Target{id, static_cast<std::size_t>(before)};
}

std::optional<std::size_t> KeyboardFocus::focused_index() const {
  if (!focused_) return std::nullopt;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (order_[i].id != focused_->id) continue;
    if (seen++ == focused_->occurrence) return i;
  }
  return std::nullopt;
}

bool KeyboardFocus::key(FocusKey key) {
  const std::optional<std::size_t> at = focused_index();
  switch (key) {
    case FocusKey::Next:
    case FocusKey::Previous: {
      if (order_.empty()) return false;
      const std::size_t n = order_.size();
      std::size_t next = 0;
      if (!at) {
        next = key == FocusKey::Next ? 0 : n - 1;
      } else {
        next = key == FocusKey::Next ? (*at + 1) % n : (*at + n - 1) % n;
      }
      focused_ = target_at(next);
      focused_rect_ = UiRect{};
      activate_ = false;
      step_ = 0;
      menu_ = false;
      arrived_ = true;
      return true;
    }
    case FocusKey::Activate:
      if (!at) return false;
      activate_ = true;
      return true;
    case FocusKey::Left:
    case FocusKey::Right:
      if (!at || !order_[*at].arrows) return false;
      step_ += key == FocusKey::Right ? 1 : -1;
      return true;
    case FocusKey::Escape:
      // An open menu or a holding layer closes on Escape: the focus stays for what comes back.
      if (!focused_ || menu_open_ || held_before_) return false;
      drop();
      return true;
    case FocusKey::Menu:
      if (!at) return false;
      menu_ = true;
      return true;
  }
  return false;
}

FocusHit KeyboardFocus::enter(std::uint32_t id, bool arrows, UiRect rect) {
  FocusHit hit;
  // Beneath a layer that holds the focus, a control is drawn but not reached.
  const bool beneath = held_before_ && !holding_;
  if (focused_ && focused_->id == id && !beneath) {
    // Counted as the order of the next frame counts them: inside a holding layer, its own controls only.
    const bool layer = holding_;
    const auto occurrence = std::count_if(current_.begin(), current_.end(), [id, layer](const Entry& e) {
      return e.id == id && (e.held || !layer);
    });
    if (static_cast<std::size_t>(occurrence) == focused_->occurrence) {
      hit.focused = true;
      hit.activated = std::exchange(activate_, false);
      hit.step = arrows ? std::exchange(step_, 0) : 0;
      hit.arrived = std::exchange(arrived_, false);
      hit.menu = std::exchange(menu_, false);
      focused_rect_ = rect;
      seen_ = true;
    }
  }
  current_.push_back(Entry{id, arrows, holding_});
  return hit;
}

void KeyboardFocus::end_frame() {
  // A focused control that was not drawn has gone away with its screen, panel or popup.
  if (focused_ && !seen_) drop();
  // A key's effect is for this frame only.
  activate_ = false;
  step_ = 0;
  arrived_ = false;
  menu_ = false;
  seen_ = false;
  if (held_now_) std::erase_if(current_, [](const Entry& e) { return !e.held; });
  order_ = std::move(current_);
  current_.clear();
  held_before_ = std::exchange(held_now_, false);
  holding_ = false;
}

void hide_tab_from_imgui() {
  ImGuiIO& io = ImGui::GetIO();
  const int tab = io.KeyMap[ImGuiKey_Tab];
  if (tab >= 0 && tab < static_cast<int>(std::size(io.KeysDown))) io.KeysDown[tab] = false;
}

void route_focus_input(Gui& gui) {
  KeyboardFocus& focus = gui.keyboard;
  const ImGuiIO& io = ImGui::GetIO();
  // A text field keeps every key it is given.
  if (io.WantTextInput) return;
  if (std::any_of(std::begin(io.MouseClicked), std::end(io.MouseClicked), [](bool c) { return c; }))
    focus.pointer_pressed();
  // Escape belongs to an open menu (a dialog's Escape is its own: it takes the focus first, as before).
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool menu_open =
      g.OpenPopupStack.Size > 0 && (g.OpenPopupStack.back().Window == nullptr ||
                                    (g.OpenPopupStack.back().Window->Flags & ImGuiWindowFlags_Modal) == 0);
  focus.set_menu_open(menu_open);
  if (std::exchange(gui.input.menu_key, false)) focus.key(FocusKey::Menu);
  std::vector<InputEvent>& events = gui.input.events;
  for (auto it = events.begin(); it != events.end();) {
    const auto* k = std::get_if<KeyEvent>(&*it);
    std::optional<FocusKey> key;
    if (k && k->pressed && !k->modifiers.command && !k->modifiers.alt && !k->modifiers.control) {
      switch (k->key) {
        case Key::Tab:
          key = k->modifiers.shift ? FocusKey::Previous : FocusKey::Next;
          break;
        case Key::Space:
        case Key::Enter:
          // Holding the key does not activate the control again and again.
          if (!k->repeat && !k->modifiers.shift) key = FocusKey::Activate;
          break;
        case Key::ArrowLeft:
          key = FocusKey::Left;
          break;
        case Key::ArrowRight:
          key = FocusKey::Right;
          break;
        case Key::Escape:
          if (!k->repeat) key = FocusKey::Escape;
          break;
        case Key::F10:
          if (k->modifiers.shift && !k->repeat) key = FocusKey::Menu;
          break;
        default:
          break;
      }
    }
    if (key && focus.key(*key)) {
      it = events.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vorlami
