#include "ui/app/faces.hpp"

// Only GLFW's window calls are needed here, none of the GL headers it would pull in.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "i18n/language.hpp"
#include "ui/app/shell_rules.hpp"
#include "ui/icons.hpp"
#include "ui/paint.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

bool key_pressed(const Gui& gui, Key key) {
  return std::any_of(gui.input.events.begin(), gui.input.events.end(), [key](const InputEvent& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k && k->pressed && k->key == key;
  });
}

void edge_hairline(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 col, float radius) {
  // ImGui's AddRect already lays its path half a pixel inside the rectangle: on whole-point edges the
  // 1-point stroke of the rectangle grown by that half covers exactly the outermost row of pixels.
  stroke_inside(painter, ImVec2(min.x - 0.5f, min.y - 0.5f), ImVec2(max.x + 0.5f, max.y + 0.5f), col, radius,
                1);
}

namespace {

constexpr Rgb pill_red{255, 77, 66};

ImVec2 window_position(GLFWwindow* window) {
  int wx = 0, wy = 0;
  glfwGetWindowPos(window, &wx, &wy);
  return ImVec2(static_cast<float>(wx), static_cast<float>(wy));
}

// A clickable rectangle at an absolute place; hovered and held as ImGui's buttons report them.
Response clickable(ImGuiID id, ImVec2 min, ImVec2 max) {
  Response r;
  r.id = id;
  r.min = min;
  r.max = max;
  const ImRect bb(min, max);
  if (!ImGui::ItemAdd(bb, id)) return r;
  r.visible = true;
  r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held);
  return r;
}

}  // namespace

void pill_drag_handle(Gui& gui, ImVec2 min, ImVec2 max, PillDrag& drag, GLFWwindow* window) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(min, max, colour(palette::card));
  edge_hairline(painter, min, max, white(26), 0);

  // The background senses presses under everything drawn after it: with overlap allowed, a button drawn
  // later over the same spot takes the hover and the press.
  const ImGuiID id = ImGui::GetID("pill-drag");
  const ImRect bb(min, max);
  bool hovered = false, held = false;
  if (ImGui::ItemAdd(bb, id)) {
    ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
  }
  if (!held) {
    drag = PillDrag{};
    return;
  }
  if (!drag.pointer_at_start) {
    // In the frame of the press both the background and a button under the pointer may take it, the button
    // last; a press that is still the background's one frame later is a drag of the window.
    if (GImGui->ActiveIdPreviousFrame != id) return;
    const ImVec2 pressed = ImGui::GetIO().MouseClickedPos[0];
    const float ppp = gui.pixels_per_point();
    const ImVec2 window_pos = window ? window_position(window) : ImVec2(0, 0);
    drag.window_at_start = window_pos;
    drag.pointer_at_start = ImVec2(window_pos.x + pressed.x * ppp, window_pos.y + pressed.y * ppp);
  }
  if (!window) return;
  // The pointer inside the window stays put while the window follows it, so the movement is measured on
  // the screen (the window's position plus the pointer inside it), never from ImGui's window-relative
  // positions.
  const ImVec2 now_at = window_position(window);
  double cx = 0, cy = 0;
  glfwGetCursorPos(window, &cx, &cy);
  const double pointer_x = now_at.x + cx, pointer_y = now_at.y + cy;
  const int x = static_cast<int>(std::lround(drag.window_at_start->x + pointer_x - drag.pointer_at_start->x));
  const int y = static_cast<int>(std::lround(drag.window_at_start->y + pointer_y - drag.pointer_at_start->y));
  if (x != static_cast<int>(now_at.x) || y != static_cast<int>(now_at.y)) glfwSetWindowPos(window, x, y);
}

bool countdown_face(Gui& gui, ImVec2 min, ImVec2 max, float left, bool start_running, PillDrag& drag,
                    GLFWwindow* window) {
  ImGui::PushClipRect(min, max, false);
  pill_drag_handle(gui, min, max, drag, window);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float cy = (min.y + max.y) * 0.5f;

  const std::optional<int> number = countdown_number(left);
  if (number) {
    text_centred(painter, font_of(FontFamily::Semibold, countdown_number_size(left)), ImVec2(min.x + 34, cy),
                 colour(palette::text), std::to_string(*number));
  } else {
    const double pulse = std::fabs(std::sin(6.0 * gui.now())) * 0.5 + 0.5;
    painter->AddCircleFilled(ImVec2(min.x + 34, cy), 5, colour(pill_red, static_cast<float>(pulse)), 24);
  }
  const char* first = (number || !start_running)
                          ? tr("L'enregistrement démarre", "Recording is starting")
                          : tr("Préparation de la capture\u2026", "Preparing capture\u2026");
  text_left_centred(painter, font_of(FontFamily::Medium, 12), min.x + 62, cy - 7, colour(palette::text),
                    first);
  text_left_centred(painter, font_of(FontFamily::Medium, 11), min.x + 62, cy + 8, colour(palette::muted),
                    tr("Échap pour annuler", "Esc to cancel"));

  // No tooltips in the pill: 48 points leave no room where one would hide no control, and the face says
  // "Esc to cancel" already.
  ImGui::SetCursorScreenPos(ImVec2(max.x - 24 - 14, cy - 14));
  const Response cancel = icon_button(gui, 28, icon_x, false);
  ImGui::PopClipRect();
  return cancel.clicked || key_pressed(gui, Key::Escape);
}

PillAction recording_face(Gui& gui, ImVec2 min, ImVec2 max, const RecordingFaceView& view, PillDrag& drag,
                          GLFWwindow* window) {
  ImGui::PushClipRect(min, max, false);
  pill_drag_handle(gui, min, max, drag, window);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const float cy = (min.y + max.y) * 0.5f;
  const bool paused = view.meta.paused_since.has_value();

  if (paused) {
    painter->AddCircleFilled(ImVec2(min.x + 18, cy), 5, IM_COL32(107, 111, 119, 89), 24);
  } else {
    const double pulse = std::fabs(std::sin(3.2 * gui.now())) * 0.45 + 0.55;
    painter->AddCircleFilled(ImVec2(min.x + 18, cy), 5, colour(pill_red, static_cast<float>(pulse)), 24);
  }

  const std::string timer = elapsed_text(pill_elapsed_seconds(view.meta, view.now_100ns));
  text_left_centred(painter, font_of(FontFamily::Semibold, 14), min.x + 30, cy,
                    colour(paused ? palette::secondary : palette::text), timer);

  if (view.mic_level) {
    const int lit = pill_meter_bars_lit(*view.mic_level);
    constexpr float heights[4] = {5, 8, 11, 14};
    for (int i = 0; i < 4; ++i) {
      const float x = min.x + 80 + 5 * static_cast<float>(i);
      const float h = heights[i];
      painter->AddRectFilled(ImVec2(x - 1.5f, cy - h / 2), ImVec2(x + 1.5f, cy + h / 2),
                             colour(i < lit ? palette::meter_green : palette::track), 1);
    }
  }

  // The buttons, left to right from 108 points before the right edge, vertically centred, 4 points apart.
  // Without tooltips: in a window 48 points high any tooltip would lie over the pill's own buttons ("Resume"
  // hid Delete and Finish).
  PillAction action = PillAction::None;
  float x = max.x - 108;
  ImGui::SetCursorScreenPos(ImVec2(x, cy - 14));
  // One control in both states: its glyph changes when pressed, its identity (and keyboard focus) does not.
  const Response pause = icon_button(gui, "pill-pause", 28, paused ? icon_play : icon_pause, false);
  if (pause.clicked) action = PillAction::PauseResume;
  x += 28 + 4;
  ImGui::SetCursorScreenPos(ImVec2(x, cy - 14));
  const Response delete_button = icon_button(gui, 28, icon_trash, false);
  if (delete_button.clicked) action = PillAction::Delete;
  x += 28 + 4;

  Response finish = clickable(ImGui::GetID("pill-finish"), ImVec2(x, cy - 16), ImVec2(x + 32, cy + 16));
  if (focus_area(gui, finish.id, finish.min, finish.max, 10)) finish.clicked = true;
  if (finish.visible) {
    const float h = gui.animate_bool(ImHashStr("hov", 0, finish.id), finish.hovered, 0.08f);
    if (finish.hovered) gui.set_cursor(CursorShape::PointingHand);
    painter->AddRectFilled(finish.min, finish.max, colour(blend(palette::danger, palette::danger_hover, h)),
                           8);
    const ImVec2 c(x + 16, cy);
    painter->AddRectFilled(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), white(255), 2);
  }
  if (finish.clicked) action = PillAction::Finish;
  ImGui::PopClipRect();
  return action;
}

}  // namespace vorlami
