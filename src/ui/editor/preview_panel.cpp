#include "ui/editor/preview_panel.hpp"

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "export/export.hpp"
#include "i18n/language.hpp"
#include "project/look.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "ui/editor/editor_screen.hpp"
#include "ui/editor/export_dialog.hpp"
#include "ui/editor/preview_gpu.hpp"
#include "ui/icons.hpp"
#include "ui/paint.hpp"
#include "ui/timeline/timeline.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

namespace {

float clampf(float v, float lo, float hi) {
  return static_cast<float>(clamp_or_keep(static_cast<double>(v), static_cast<double>(lo),
                                          static_cast<double>(hi), static_cast<double>(v)));
}

bool recording_has_sound(const EditorState& state) {
  return state.project.recording.mic || state.project.recording.system ||
         !state.project.project.extra_audio.empty();
}

}  // namespace

float output_aspect(Aspect aspect) {
  return aspect_shape(aspect).ratio;
}

UiRect picture_area(UiRect panel) {
  return {panel.min_x + 36, panel.min_y + 26, panel.max_x - 36, panel.max_y - 52};
}

UiRect fit_picture(UiRect area, float a) {
  const float w = std::max(area.width(), 0.0f);
  const float h = std::max(area.height(), 0.0f);
  float pw = w, ph = h;
  if (h > 0 && a < w / h) {
    pw = a * h;
  } else {
    ph = a > 0 ? w / a : h;
  }
  const float cx = (area.min_x + area.max_x) / 2, cy = (area.min_y + area.max_y) / 2;
  return {cx - pw / 2, cy - ph / 2, cx + pw / 2, cy + ph / 2};
}

float zoom_fill_factor(float b, float a) {
  if (a < 0.85f * b) return std::clamp(std::sqrt(b / a), 1.0f, 2.4f);
  return 1.0f;
}

float source_aspect(const Recording& recording) {
  float w = static_cast<float>(recording.capture_w);
  float h = static_cast<float>(recording.capture_h);
  if (recording.crop) {
    w = static_cast<float>((*recording.crop)[2]);
    h = static_cast<float>((*recording.crop)[3]);
  }
  return std::max(w, 2.0f) / std::max(h, 2.0f);
}

FrameMapping frame_mapping(const std::array<float, 4>& c) {
  return {{c[0], c[1]}, {std::max(c[2], 0.0001f), std::max(c[3], 0.0001f)}};
}

ZoomBox zoom_box(const ZoomSegment& zoom, float fill, const FrameMapping& map) {
  ZoomBox box;
  box.half = 0.5f / std::max(zoom.level * fill, 1.0f);
  for (std::size_t i = 0; i < 2; ++i) {
    box.centre[i] = clampf(map.o[i] + map.k[i] * zoom.focus[i], box.half, 1.0f - box.half);
  }
  return box;
}

float zoom_level_from_corner(std::array<float, 2> q, std::array<float, 2> centre, float fill) {
  const float d = std::max({std::abs(q[0] - centre[0]), std::abs(q[1] - centre[1]), 0.08f});
  return std::clamp(0.5f / std::min(d, 0.5f) / fill, 1.1f, 5.0f);
}

std::array<float, 2> focus_from_output(std::array<float, 2> out, const FrameMapping& map) {
  return {std::clamp((out[0] - map.o[0]) / map.k[0], 0.0f, 1.0f),
          std::clamp((out[1] - map.o[1]) / map.k[1], 0.0f, 1.0f)};
}

std::array<float, 4> mask_drag_rect(std::uint8_t mode, const std::array<float, 4>& r, std::array<float, 2> p,
                                    std::array<float, 2> q) {
  std::array<float, 2> a{r[0], r[1]};
  std::array<float, 2> b{r[0] + r[2], r[1] + r[3]};
  auto c01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  switch (mode) {
    case 1:
      a = {c01(q[0]), c01(q[1])};
      break;
    case 2:
      b[0] = c01(q[0]);
      a[1] = c01(q[1]);
      break;
    case 3:
      a[0] = c01(q[0]);
      b[1] = c01(q[1]);
      break;
    case 4:
      b = {c01(q[0]), c01(q[1])};
      break;
    case 0:
      for (std::size_t i = 0; i < 2; ++i) {
        // An area larger than the frame (a hand-edited file) does not move along that axis.
        const float d = clampf(q[i] - p[i], -a[i], 1.0f - b[i]);
        const float offset = -a[i] > 1.0f - b[i] ? 0.0f : d;
        a[i] += offset;
        b[i] += offset;
      }
      break;
    default:
      a = {c01(p[0]), c01(p[1])};
      b = {c01(q[0]), c01(q[1])};
      break;
  }
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(std::abs(b[0] - a[0]), 0.01f),
          std::max(std::abs(b[1] - a[1]), 0.01f)};
}

std::uint8_t mask_press_mode(ImVec2 p, ImVec2 min, ImVec2 max) {
  const ImVec2 corners[4] = {min, ImVec2(max.x, min.y), ImVec2(min.x, max.y), max};
  for (std::uint8_t i = 0; i < 4; ++i) {
    if (std::hypot(p.x - corners[i].x, p.y - corners[i].y) <= 12.0f) return static_cast<std::uint8_t>(i + 1);
  }
  if (p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y) return 0;
  return 5;
}

std::string transport_time(double seconds) {
  const double s = std::max(seconds, 0.0);
  const auto minutes = static_cast<long long>(std::floor(s / 60.0));
  return fmt::format("{:02}:{:05.2f}", minutes, s - static_cast<double>(minutes) * 60.0);
}

std::string output_size_text(const Project& project) {
  const auto [w, h] = export_dialog_size(project.export_, project.aspect);
  return trf("{} × {} · {} ips", "{} × {} · {} fps", w, h, project.export_.fps);
}

namespace {

struct Mapped {
  UiRect pic;
  FrameMapping map;
  ImVec2 screen(std::array<float, 2> out) const {
    return ImVec2(pic.min_x + pic.width() * out[0], pic.min_y + pic.height() * out[1]);
  }
  std::array<float, 2> output(ImVec2 p) const {
    return {(p.x - pic.min_x) / std::max(pic.width(), 1.0f),
            (p.y - pic.min_y) / std::max(pic.height(), 1.0f)};
  }
  std::array<float, 2> source(ImVec2 p) const {
    const auto o = output(p);
    return {(o[0] - map.o[0]) / map.k[0], (o[1] - map.o[1]) / map.k[1]};
  }
};

void handle_square(ImDrawList* p, ImVec2 c, ImU32 fill, ImU32 outline) {
  p->AddRectFilled(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), fill, 2);
  p->AddRect(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), outline, 2, 0, 1);
}

// Fills outer less inner (inside it) as four bands.
void fill_around(ImDrawList* p, ImVec2 outer_min, ImVec2 outer_max, ImVec2 inner_min, ImVec2 inner_max,
                 ImU32 fill) {
  p->AddRectFilled(outer_min, ImVec2(outer_max.x, inner_min.y), fill);
  p->AddRectFilled(ImVec2(outer_min.x, inner_max.y), outer_max, fill);
  p->AddRectFilled(ImVec2(outer_min.x, inner_min.y), ImVec2(inner_min.x, inner_max.y), fill);
  p->AddRectFilled(ImVec2(inner_max.x, inner_min.y), ImVec2(outer_max.x, inner_max.y), fill);
}

void zoom_editing(Gui& gui, EditorState& state, const Mapped& m, ZoomSegment& zoom) {
  ImDrawList* p = ImGui::GetWindowDrawList();
  const float fill =
      zoom_fill_factor(source_aspect(state.project.recording), output_aspect(state.project.project.aspect));
  const ZoomBox box = zoom_box(zoom, fill, m.map);
  const ImVec2 a = m.screen({box.centre[0] - box.half, box.centre[1] - box.half});
  const ImVec2 b = m.screen({box.centre[0] + box.half, box.centre[1] + box.half});
  const UiRect& pic = m.pic;
  fill_around(p, ImVec2(pic.min_x, pic.min_y), ImVec2(pic.max_x, pic.max_y), a, b, black(120));
  p->AddRect(a, b, white(255), 3, 0, 2);
  const ImVec2 corners[4] = {a, ImVec2(b.x, a.y), ImVec2(a.x, b.y), b};
  for (const ImVec2& c : corners) handle_square(p, c, white(255), colour(palette::accent));

  const FontId font = font_of(FontFamily::Semibold, 11);
  const std::string level = format_f32_trimmed(std::round(zoom.level * 10.0f) / 10.0f) + "×";
  const Galley g = measure_text(level, font);
  const ImVec2 pill_min(a.x + 6, a.y + 6);
  const ImVec2 pill_max(pill_min.x + g.size.x + 12, pill_min.y + g.size.y + 6);
  p->AddRectFilled(pill_min, pill_max, IM_COL32(79, 155, 255, 229), 4);
  text_centred(p, font, ImVec2((pill_min.x + pill_max.x) / 2, (pill_min.y + pill_max.y) / 2),
               colour(palette::on_accent), level);

  ImGui::SetCursorScreenPos(ImVec2(pic.min_x, pic.min_y));
  ImGui::InvisibleButton("zoom-edit", ImVec2(std::max(pic.width(), 1.0f), std::max(pic.height(), 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const ImGuiIO& io = ImGui::GetIO();
  auto near_corner = [&](ImVec2 q) {
    return std::ranges::any_of(corners, [&](ImVec2 c) { return std::hypot(q.x - c.x, q.y - c.y) <= 12.0f; });
  };
  auto inside = [&](ImVec2 q) { return q.x >= a.x && q.x <= b.x && q.y >= a.y && q.y <= b.y; };
  auto jump_to = [&](ImVec2 q) {
    zoom.focus = focus_from_output(m.output(q), m.map);
    zoom.auto_ = false;
    zoom.follow = false;
  };

  if (active && state.zoom_drag.mode == 2 && ImGui::IsMouseDragging(0)) {
    const ImVec2 press = io.MouseClickedPos[0];
    state.zoom_drag.press = {press.x, press.y};
    state.zoom_drag.centre = box.centre;
    if (near_corner(press)) {
      state.zoom_drag.mode = 1;
    } else {
      state.zoom_drag.mode = 0;
      if (!inside(press)) {
        jump_to(press);
        state.zoom_drag.centre = m.output(press);
      }
    }
  }
  if (active && state.zoom_drag.mode != 2) {
    gui.set_cursor(state.zoom_drag.mode == 1 ? CursorShape::ResizeNwSe : CursorShape::ClosedHand);
    if (state.zoom_drag.mode == 1) {
      zoom.level = zoom_level_from_corner(m.output(io.MousePos), state.zoom_drag.centre, fill);
    } else {
      const std::array<float, 2> centre{
          state.zoom_drag.centre[0] +
              (io.MousePos.x - state.zoom_drag.press[0]) / std::max(pic.width(), 1.0f),
          state.zoom_drag.centre[1] +
              (io.MousePos.y - state.zoom_drag.press[1]) / std::max(pic.height(), 1.0f)};
      zoom.focus = focus_from_output(centre, m.map);
    }
    zoom.auto_ = false;
    zoom.follow = false;
  } else if (hovered) {
    gui.set_cursor(near_corner(io.MousePos) ? CursorShape::ResizeNwSe
                   : inside(io.MousePos)    ? CursorShape::OpenHand
                                            : CursorShape::Crosshair);
  }
  if (ImGui::IsItemDeactivated()) {
    if (state.zoom_drag.mode == 2 && !inside(io.MouseClickedPos[0])) jump_to(io.MouseClickedPos[0]);
    state.zoom_drag.mode = 2;
  }
}

void mask_editing(Gui& gui, EditorState& state, const Mapped& m, BlurMask& mask, bool visible) {
  ImDrawList* p = ImGui::GetWindowDrawList();
  const auto& r = mask.rect;
  const ImVec2 a = m.screen({m.map.o[0] + m.map.k[0] * r[0], m.map.o[1] + m.map.k[1] * r[1]});
  const ImVec2 b =
      m.screen({m.map.o[0] + m.map.k[0] * (r[0] + r[2]), m.map.o[1] + m.map.k[1] * (r[1] + r[3])});
  const ImU32 line = visible ? white(255) : white(140);
  p->AddRect(a, b, line, 3, 0, 2);
  const ImVec2 corners[4] = {a, ImVec2(b.x, a.y), ImVec2(a.x, b.y), b};
  for (const ImVec2& c : corners) handle_square(p, c, line, IM_COL32(224, 138, 123, 255));
  const FontId font = font_of(FontFamily::Semibold, 11);
  const std::string label = mask.mode == MaskMode::Blur ? tr("Flou", "Blur") : tr("Pixels", "Pixelate");
  const Galley g = measure_text(label, font);
  const ImVec2 pill_min(a.x, a.y - g.size.y - 10);
  const ImVec2 pill_max(pill_min.x + g.size.x + 12, pill_min.y + g.size.y + 6);
  p->AddRectFilled(pill_min, pill_max, IM_COL32(224, 138, 123, 242), 4);
  text_centred(p, font, ImVec2((pill_min.x + pill_max.x) / 2, (pill_min.y + pill_max.y) / 2), white(255),
               label);

  const UiRect& pic = m.pic;
  ImGui::SetCursorScreenPos(ImVec2(pic.min_x, pic.min_y));
  ImGui::InvisibleButton("mask-edit", ImVec2(std::max(pic.width(), 1.0f), std::max(pic.height(), 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const ImGuiIO& io = ImGui::GetIO();
  if (active && !state.mask_drag.active && ImGui::IsMouseDragging(0)) {
    const ImVec2 press = io.MouseClickedPos[0];
    const auto s = m.source(press);
    state.mask_drag = MaskDrag{true, mask.rect, {s[0], s[1]}, mask_press_mode(press, a, b)};
  }
  if (active && state.mask_drag.active) {
    mask.rect = mask_drag_rect(state.mask_drag.mode, state.mask_drag.rect, state.mask_drag.press,
                               m.source(io.MousePos));
  } else if (hovered) {
    const std::uint8_t mode = mask_press_mode(io.MousePos, a, b);
    gui.set_cursor(mode == 1 || mode == 4   ? CursorShape::ResizeNwSe
                   : mode == 2 || mode == 3 ? CursorShape::ResizeNeSw
                   : mode == 0              ? CursorShape::OpenHand
                                            : CursorShape::Crosshair);
  }
  if (ImGui::IsItemDeactivated()) state.mask_drag.active = false;
}

void transport(Gui& gui, EditorState& state, EditorFrame& frame, ImVec2 min, ImVec2 max) {
  ImDrawList* p = ImGui::GetWindowDrawList();
  const float yc = max.y - 23;
  text_left_centred(p, font_of(FontFamily::Medium, 11), min.x + 16, yc, colour(palette::muted),
                    output_size_text(state.project.project));

  const double d = editor_duration(state);
  float x = (min.x + max.x) / 2 - 150 + 30;
  ImGui::SetCursorScreenPos(ImVec2(x, yc - 14));
  if (icon_button(gui, 28, icon_caret_left, false, tr("Image précédente · ←", "Previous frame · ←"))
          .clicked) {
    seek_to(state, state.playhead - 1.0 / 30.0, frame.now);
  }
  x += 28 + 2;
  ImGui::SetCursorScreenPos(ImVec2(x, yc - 17));
  bool clicked = ImGui::InvisibleButton("play-pause", ImVec2(34, 34));
  const bool hovered = ImGui::IsItemHovered();
  const ImGuiID play_id = ImGui::GetItemID();
  const float fade = gui.animate_bool(ImGui::GetID("play-hov"), hovered, 0.08f);
  const ImVec2 c(x + 17, yc);
  if (fade > 0) p->AddCircleFilled(c, 17, colour(Rgb{38, 40, 44}, fade), 32);
  if (hovered) gui.set_cursor(CursorShape::PointingHand);
  text_centred(p, font_of(FontFamily::IconsFill, 18), ImVec2(c.x + (state.playing ? 0.0f : 1.0f), c.y),
               colour(palette::text), glyph(state.playing ? icon_pause : icon_play));
  // The ring of the round button is a circle around it.
  if (focus_area(gui, play_id, ImVec2(x, yc - 17), ImVec2(x + 34, yc + 17), 19)) clicked = true;
  Response play_response;
  play_response.id = play_id;
  play_response.hovered = hovered;
  with_tooltip(
      gui, play_response,
      state.playing ? tr("Pause · Espace", "Pause · Space") : tr("Lecture · Espace", "Play · Space"));
  if (clicked) toggle_playback(state, frame.now);
  x += 34 + 2;
  ImGui::SetCursorScreenPos(ImVec2(x, yc - 14));
  if (icon_button(gui, 28, icon_caret_right, false, tr("Image suivante · →", "Next frame · →")).clicked) {
    seek_to(state, state.playhead + 1.0 / 30.0, frame.now);
  }
  x += 28 + 8;
  const FontId time_font = font_of(FontFamily::Medium, 13);
  const std::string now = transport_time(state.playhead);
  text_left_centred(p, time_font, x, yc, colour(palette::text), now);
  x += text_width(now, time_font) + 2;
  text_left_centred(p, time_font, x, yc, colour(palette::muted), "/ " + transport_time(d));

  float right = max.x - 12;
  if (recording_has_sound(state)) {
    right -= 28;
    ImGui::SetCursorScreenPos(ImVec2(right, yc - 14));
    const bool muted = state.preview_muted;
    if (icon_button(gui, "preview-mute", 28, muted ? icon_speaker_slash : icon_speaker_high, false,
                    muted ? tr("Réactiver le son de l'aperçu", "Unmute preview")
                          : tr("Couper le son de l'aperçu", "Mute preview"))
            .clicked) {
      toggle_preview_mute(state);
    }
  }
  if (state.mix_pending) {
    const FontId f = font_of(FontFamily::Medium, 11);
    const std::string text = tr("Traitement audio…", "Processing audio…");
    text_left_centred(p, f, right - 6 - text_width(text, f), yc, colour(palette::muted), text);
  }
}

}  // namespace

void editor_preview_panel(Gui& gui, EditorState& state, EditorFrame& frame, ImVec2 min, ImVec2 max) {
  ImDrawList* p = ImGui::GetWindowDrawList();
  const ImU32 panel_fill = colour(Rgb{10, 11, 12});
  const UiRect pic = preview_picture_rect({min.x, min.y, max.x, max.y}, state.project.project.aspect,
                                          gui.pixels_per_point());
  state.preview_rect = pic;

  // The window's GL context is current on the GUI thread; without one (headless drawing) there is no GPU.
  bool drawn = false;
  bool waiting = false;
  if (glfwGetCurrentContext() != nullptr && pic.width() > 0 && pic.height() > 0) {
    const bool had_compositor = state.gpu && state.gpu->compositor;
    if (!had_compositor && !std::exchange(state.first_frame_drawn, true)) {
      // Making the compositor holds a frame: the editor's first frame shows the whole screen without it, and
      // the next one makes it before anything is drawn (editor_ui).
      waiting = true;
      frame.repaint(0);
    } else {
      const auto size = preview_render_size(pic.width(), pic.height(), gui.pixels_per_point());
      drawn = render_preview_frame(state, size[0], size[1]);
      // The work opening put off starts on the frame after the one showing the first picture.
      if (state.preview_picture_shown && state.deferred_opening) frame.repaint(0);
    }
  }
  const bool shows_picture = !waiting && drawn && state.gpu && state.gpu->render_target;
  if (shows_picture) {
    // The picture is opaque: the panel's fill goes around it, not under it, which spares a software GL
    // the picture's area once more on every frame.
    fill_around(p, min, max, ImVec2(pic.min_x, pic.min_y), ImVec2(pic.max_x, pic.max_y), panel_fill);
  } else {
    p->AddRectFilled(min, max, panel_fill);
  }
  if (waiting) {
    // The picture's place, empty until the compositor draws it.
    p->AddRectFilled(ImVec2(pic.min_x, pic.min_y), ImVec2(pic.max_x, pic.max_y), colour(palette::card), 6);
  } else if (shows_picture) {
    const auto texture = static_cast<std::uintptr_t>(state.gpu->render_target->texture.name());
    p->AddImage(reinterpret_cast<ImTextureID>(texture), ImVec2(pic.min_x, pic.min_y),
                ImVec2(pic.max_x, pic.max_y), ImVec2(0, 0), ImVec2(1, 1), white(255));
  } else {
    p->AddRectFilled(ImVec2(pic.min_x, pic.min_y), ImVec2(pic.max_x, pic.max_y), colour(palette::card), 6);
    text_centred(p, font_of(FontFamily::Medium, 13),
                 ImVec2((pic.min_x + pic.max_x) / 2, (pic.min_y + pic.max_y) / 2), colour(palette::muted),
                 tr("Aperçu indisponible (GPU)", "Preview unavailable (GPU)"));
  }
  p->AddRect(ImVec2(pic.min_x, pic.min_y), ImVec2(pic.max_x, pic.max_y), white(8), 0, 0, 1);

  const std::array<float, 4> content =
      state.gpu ? state.gpu->last_uniforms.crect : std::array<float, 4>{0, 0, 1, 1};
  const Mapped m{pic, frame_mapping(content[2] > 0 ? content : std::array<float, 4>{0, 0, 1, 1})};
  Project& project = state.project.project;
  std::string hint;
  if (state.selection.kind == SelectionKind::Zoom) {
    auto zoom = std::ranges::find_if(project.zooms,
                                     [&](const ZoomSegment& z) { return z.id == state.selection.value; });
    if (zoom != project.zooms.end()) {
      hint = tr("Glisse le cadre pour choisir la zone · tire un coin pour régler le zoom",
                "Drag the frame to choose the area · drag a corner to set the zoom");
      if (!state.playing) zoom_editing(gui, state, m, *zoom);
    }
  } else if (state.selection.kind == SelectionKind::Mask && !state.playing) {
    auto mask =
        std::ranges::find_if(project.masks, [&](const BlurMask& b) { return b.id == state.selection.value; });
    if (mask != project.masks.end()) {
      const auto at = output_to_source(editor_edit(state), state.playhead);
      const bool visible = at && mask->start <= at->source && at->source < mask->end;
      mask_editing(gui, state, m, *mask, visible);
      hint = visible ? tr("Déplace le cadre ou tire un coin · trace un nouveau cadre ailleurs",
                          "Move the frame or drag a corner · draw a new frame elsewhere")
                     : tr("Ce masque n'est pas visible à cet instant de la vidéo",
                          "This mask isn't visible at this point in the video");
    }
  }
  if (!hint.empty()) {
    text_centred(p, font_of(FontFamily::Medium, 11), ImVec2((pic.min_x + pic.max_x) / 2, pic.min_y - 13),
                 colour(palette::secondary), hint);
  }
  transport(gui, state, frame, min, max);
}

UiRect preview_picture_rect(UiRect panel, Aspect aspect, float pixels_per_point) {
  const UiRect pic = fit_picture(picture_area(panel), output_aspect(aspect));
  const float ppp = pixels_per_point;
  auto snap = [ppp](float v) { return std::round(v * ppp) / ppp; };
  return {snap(pic.min_x), snap(pic.min_y), snap(pic.max_x), snap(pic.max_y)};
}

PreviewForecast likely_preview(const Config& config, TakeSources sources, VideoSize screen_frames,
                               ImVec2 window_points, float pixels_per_point) {
  PreviewForecast f;
  f.screen_frames = screen_frames;
  f.recording.capture_w = screen_frames.width;
  f.recording.capture_h = screen_frames.height;
  f.recording.duration = 1.0;
  if (sources.mic) f.recording.mic = AudioTrack{"mic.wav"};
  if (sources.system) f.recording.system = AudioTrack{"system.wav"};
  if (sources.camera) f.recording.camera = CameraTrack{};
  f.project = project_from_recording("", f.recording);
  if (config.last_preset) apply_preset(f.project, *config.last_preset);
  const EditorLayout layout = editor_layout(f.project, f.recording, ImVec2(0, 0), window_points);
  const UiRect pic = preview_picture_rect(layout.preview, f.project.aspect, pixels_per_point);
  f.target = preview_render_size(pic.width(), pic.height(), pixels_per_point);
  return f;
}

VideoSize likely_screen_frames() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr || mode->width <= 0 || mode->height <= 0) return VideoSize{18, 10};
  return preview_frame_size(static_cast<std::uint32_t>(mode->width),
                            static_cast<std::uint32_t>(mode->height));
}

}  // namespace vorlami
