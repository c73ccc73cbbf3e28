#include "ui/timeline/timeline_ui.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "i18n/language.hpp"
#include "project/time_model.hpp"
#include "ui/icons.hpp"
#include "ui/paint.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

namespace {

constexpr Rgb kTrackBg{17, 18, 20};
constexpr Rgb kZoomAccent{79, 155, 255};
constexpr Rgb kSpeed{217, 179, 108};
constexpr Rgb kMasks{224, 138, 123};
constexpr Rgb kSubtitles{201, 196, 240};
constexpr Rgb kCamera{142, 164, 189};
constexpr Rgb kTracks{111, 207, 151};
constexpr Rgb kLight{237, 238, 240};
constexpr Rgb kTitle{162, 165, 172};
constexpr Rgb kDim{107, 111, 119};
constexpr Rgb kHint{74, 77, 83};

ImU32 rgba(Rgb c, int alpha) {
  return IM_COL32(c.r, c.g, c.b, std::clamp(alpha, 0, 255));
}

float f(double v) {
  return static_cast<float>(v);
}

struct LaneLook {
  const char* fr;
  const char* en;
  char32_t icon;
};

LaneLook lane_look(LaneKind kind) {
  switch (kind) {
    case LaneKind::Screen:
      return {"Écran", "Screen", icon_monitor};
    case LaneKind::Zoom:
      return {"Zoom", "Zoom", icon_magnifying_glass_plus};
    case LaneKind::Speed:
      return {"Vitesse", "Speed", icon_gauge};
    case LaneKind::Masks:
      return {"Masques", "Masks", icon_eye_slash};
    case LaneKind::Subtitles:
      return {"Sous-titres", "Subtitles", icon_subtitles};
    case LaneKind::Camera:
      return {"Caméra", "Camera", icon_video_camera};
    case LaneKind::Audio:
      return {"Audio", "Audio", icon_waveform};
    case LaneKind::Track:
      break;
  }
  return {"", "", icon_music_notes};
}

Rgb lane_colour(LaneKind kind) {
  switch (kind) {
    case LaneKind::Speed:
      return kSpeed;
    case LaneKind::Masks:
      return kMasks;
    case LaneKind::Subtitles:
      return kSubtitles;
    default:
      return kZoomAccent;
  }
}

std::string layout_name(CameraLayout layout) {
  switch (layout) {
    case CameraLayout::Overlay:
      return tr("Incrustée", "Overlay");
    case CameraLayout::CameraOnly:
      return tr("Caméra", "Camera");
    case CameraLayout::Split:
      return tr("Partagé", "Split");
    case CameraLayout::ScreenOnly:
      return tr("Écran", "Screen");
  }
  return {};
}

SelectionKind selection_kind_of(LaneKind kind) {
  switch (kind) {
    case LaneKind::Speed:
      return SelectionKind::Speed;
    case LaneKind::Masks:
      return SelectionKind::Mask;
    case LaneKind::Subtitles:
      return SelectionKind::Caption;
    default:
      return SelectionKind::None;
  }
}

// Handles of a selected bar: 3 points wide at xl + 3 and xr - 6.
void handles(ImDrawList* p, double xl, double xr, double top, double bottom, Rgb c) {
  p->AddRectFilled(ImVec2(f(xl + 3), f(top)), ImVec2(f(xl + 6), f(bottom)), colour(c), 2);
  p->AddRectFilled(ImVec2(f(xr - 6), f(top)), ImVec2(f(xr - 3), f(bottom)), colour(c), 2);
}

struct Painter {
  ImDrawList* p;
  const TimelineLayout& layout;
  const TimelineGeometry& g;
  const Project& project;
  const EditTimeline& edit;  // the project's edit, built once for the frame
  const Selection& selection;
  ImVec2 pointer;
  bool pointer_known;
  ImVec4 track_clip;

  bool over(double xl, double xr, double top, double bottom) const {
    return pointer_known && pointer.x >= xl && pointer.x <= xr && pointer.y >= top && pointer.y <= bottom;
  }
  ImVec4 bar_clip(double xl, double top, double xr, double bottom, double inset) const {
    return clip_and(ImVec4(f(xl + inset), f(top + inset), f(xr - inset), f(bottom - inset)), track_clip);
  }
};

void draw_ruler(const Painter& P) {
  const TimelineGeometry& g = P.g;
  const double y0 = g.rect.min_y;
  const double step = ruler_step(g.scale);
  const FontId font = font_of(FontFamily::Medium, 10);
  for (double t : ruler_ticks(g, step)) {
    const double x = g.x_of(t);
    if (x > g.rect.max_x + 1) continue;
    P.p->AddLine(ImVec2(f(x), f(y0 + 17)), ImVec2(f(x), f(y0 + 24)), white(41), 1);
    text_left_centred(P.p, font, f(x + 4), f(y0 + 13), colour(kDim), ruler_label(t, step), &P.track_clip);
    for (double k : {0.25, 0.5, 0.75}) {
      const double xm = g.x_of(t + step * k);
      if (xm < g.track_left() || xm > g.rect.max_x) continue;
      P.p->AddLine(ImVec2(f(xm), f(y0 + 21)), ImVec2(f(xm), f(y0 + 24)), white(26), 1);
    }
  }
}

void draw_screen_lane(const Painter& P, const TimelineDrawInput& in, const TimelineLane& lane) {
  const TimelineGeometry& g = P.g;
  const double top = lane.top + kBarInset;
  const double bottom = lane.top + kLaneHeight - kBarInset;
  const double cy = (top + bottom) / 2;
  const EditTimeline& edit = P.edit;
  for (const ClipBar& bar : P.layout.clips) {
    const ImVec2 a(f(bar.xl), f(top)), b(f(bar.xr), f(bottom));
    P.p->AddRectFilled(a, b, colour(Rgb{30, 32, 35}), 6);
    const ImVec4 clip = P.bar_clip(bar.xl, top, bar.xr, bottom, 0);
    if (!in.thumbnails.empty() && bar.xr - bar.xl > 8) {
      P.p->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
      const double w = 28.0 * 16.0 / 9.0;
      for (double left = bar.xl; left < bar.xr; left += w) {
        if (left + w < g.track_left() || left > g.rect.max_x) continue;
        const double t = std::clamp(g.time_at(left + w / 2), bar.out_start, bar.out_end);
        const auto at = output_to_source(edit, t);
        const std::size_t i = thumbnail_for(in.thumbnails, at ? at->source : 0.0);
        P.p->AddImage(in.thumbnails[i].second, ImVec2(f(left), f(top)), ImVec2(f(left + w), f(bottom)),
                      ImVec2(0, 0), ImVec2(1, 1), white(150));
      }
      P.p->PopClipRect();
      P.p->AddRectFilled(a, b, black(70), 6);
    }
    const bool selected = P.selection.is(SelectionKind::Clip, bar.index);
    if (selected) {
      stroke_inside(P.p, a, b, colour(kLight), 6, 1.5f);
    } else {
      stroke_inside(P.p, a, b, white(26), 6, 1);
    }
    if (bar.xr - bar.xl > 60) {
      text_left_centred(P.p, font_of(FontFamily::Semibold, 11), f(bar.xl + 8), f(cy), colour(kLight),
                        format_minutes_seconds(bar.out_end - bar.out_start), &clip);
    }
    const float speed = bar.index < P.project.clips.size() ? P.project.clips[bar.index].speed : 1.0f;
    if (bar.xr - bar.xl > 30 && std::abs(speed - 1.0f) > 0.01f) {
      const FontId font = font_of(FontFamily::Semibold, 11);
      const std::string text = format_f32_trimmed(speed) + "×";
      const float tw = text_width(text, font);
      const ImVec2 pa(f(bar.xr) - tw - 16, f(cy - 9)), pb(f(bar.xr - 6), f(cy + 9));
      P.p->AddRectFilled(pa, pb, colour(Rgb{61, 53, 39}), 4);
      text_centred(P.p, font, ImVec2((pa.x + pb.x) / 2, f(cy)), colour(kSpeed), text, &clip);
    }
    if (selected) handles(P.p, bar.xl, bar.xr, top + 7, top + 21, kLight);
  }
}

void draw_zoom_lane(const Painter& P, const TimelineDrawInput& in, const TimelineLane& lane) {
  const double cy = lane.top + kLaneHeight / 2;
  for (const SegmentBar& bar : P.layout.zooms) {
    if (bar.item >= P.project.zooms.size()) continue;
    const ZoomSegment& z = P.project.zooms[bar.item];
    const ImVec2 a(f(bar.xl), f(bar.top)), b(f(bar.xr), f(bar.bottom));
    const float mix = P.over(bar.xl, bar.xr, bar.top, bar.bottom) ? 0.27f : 0.2f;
    P.p->AddRectFilled(a, b, colour(blend(kTrackBg, kZoomAccent, mix)), 6);
    const bool selected = P.selection.is(SelectionKind::Zoom, z.id);
    if (selected) {
      stroke_inside(P.p, a, b, colour(kZoomAccent), 6, 1.5f);
    } else {
      stroke_inside(P.p, a, b, rgba(kZoomAccent, 114), 6, 1);
    }
    if (bar.xr - bar.xl > 34) {
      const ImVec4 clip = P.bar_clip(bar.xl, bar.top, bar.xr, bar.bottom, 2);
      const FontId level_font = font_of(FontFamily::Semibold, 11);
      const std::string level = format_f32_trimmed(z.level) + "×";
      text_left_centred(P.p, level_font, f(bar.xl + 10), f(cy), colour(kZoomAccent), level, &clip);
      const std::string mode = z.auto_    ? std::string("Auto")
                               : z.follow ? tr("Suivi", "Follow")
                                          : tr("Fixe", "Fixed");
      text_left_centred(P.p, font_of(FontFamily::Medium, 11),
                        f(bar.xl + 10) + text_width(level, level_font) + 6, f(cy), colour(Rgb{108, 159, 226}),
                        mode, &clip);
    }
    if (selected) handles(P.p, bar.xl, bar.xr, bar.top + 7, bar.top + 21, kZoomAccent);
  }
  if (P.project.zooms.empty()) {
    text_left_centred(P.p, font_of(FontFamily::Medium, 11), f(P.g.origin_x + 6), f(cy), colour(kHint),
                      no_zooms_hint(in.zoom_shortcut), &P.track_clip);
  }
}

void draw_item_lanes(const Painter& P) {
  const std::vector<TimelineItem> speed = speed_items(P.project.speedups);
  const std::vector<TimelineItem> masks = mask_items(P.project.masks);
  const std::vector<TimelineItem> captions = caption_items(P.project.captions);
  for (const SegmentBar& bar : P.layout.items) {
    const std::vector<TimelineItem>& items = bar.lane == LaneKind::Speed   ? speed
                                             : bar.lane == LaneKind::Masks ? masks
                                                                           : captions;
    if (bar.item >= items.size()) continue;
    const TimelineItem& item = items[bar.item];
    const Rgb c = lane_colour(bar.lane);
    const auto rows_it = P.layout.item_rows.find(bar.lane);
    const std::size_t rows = rows_it == P.layout.item_rows.end() ? 1 : rows_it->second;
    const double h = item_row_height(rows);
    const double row_top = bar.top;
    const ImVec2 a(f(bar.xl), f(bar.top)), b(f(bar.xr), f(bar.bottom));
    const float mix = P.over(bar.xl, bar.xr, row_top, row_top + h) ? 0.27f : 0.18f;
    P.p->AddRectFilled(a, b, colour(blend(kTrackBg, c, mix)), 6);
    const bool selected = P.selection.is(selection_kind_of(bar.lane), item.id);
    if (selected) {
      stroke_inside(P.p, a, b, colour(c), 6, 1.5f);
    } else {
      stroke_inside(P.p, a, b, rgba(c, 114), 6, 1);
    }
    if (bar.xr - bar.xl > 26 && h >= 11) {
      const ImVec4 clip = P.bar_clip(bar.xl, bar.top, bar.xr, bar.bottom, 1);
      const FontId font = font_of(FontFamily::Semibold, rows < 2 ? 11.0f : 10.0f);
      const float cy = f((bar.top + bar.bottom) / 2);
      text_left_centred(P.p, font, f(bar.xl + 9), cy, colour(c), item.label, &clip);
      if (!item.tag.empty()) {
        text_left_centred(P.p, font_of(FontFamily::Medium, 11),
                          f(bar.xl + 9) + text_width(item.label, font) + 6, cy,
                          colour(blend(c, kTitle, 0.35f)), item.tag, &clip);
      }
    }
    if (selected) {
      const double m = std::min(h / 4, 7.0);
      handles(P.p, bar.xl, bar.xr, row_top + m, row_top + m + std::max(h - 2 * m, 2.0), c);
    }
  }
  if (P.project.speedups.empty()) {
    if (const TimelineLane* lane = P.layout.lane(LaneKind::Speed)) {
      text_left_centred(P.p, font_of(FontFamily::Medium, 11), f(P.g.origin_x + 6),
                        f(lane->top + kLaneHeight / 2), colour(kHint),
                        tr("Aucun passage accéléré · « Accélérer » en ajoute un à la tête de lecture",
                           "No sped-up sections · \"Speed up\" adds one at the playhead"),
                        &P.track_clip);
    }
  }
}

void draw_camera_lane(const Painter& P, const TimelineLane& lane) {
  const TimelineGeometry& g = P.g;
  const double top = lane.top + kBarInset;
  const double bottom = lane.top + kLaneHeight - kBarInset;
  const double cy = (top + bottom) / 2;
  const double bl = g.x_of(0) + 1, br = g.x_of(g.duration) - 1;
  const ImVec2 a(f(bl), f(top)), b(f(br), f(bottom));
  P.p->AddRectFilled(a, b, colour(Rgb{27, 30, 34}), 6);
  stroke_inside(P.p, a, b, rgba(kCamera, 56), 6, 1);
  const ImVec4 base_clip = P.bar_clip(bl, top, br, bottom, 0);
  text_left_centred(P.p, font_of(FontFamily::Medium, 11), f(std::max(bl, g.track_left()) + 8), f(cy),
                    rgba(kCamera, 178), layout_name(P.project.camera.layout), &base_clip);
  for (const SegmentBar& bar : P.layout.layouts) {
    if (bar.item >= P.project.layouts.size()) continue;
    const LayoutSegment& s = P.project.layouts[bar.item];
    const ImVec2 sa(f(bar.xl), f(bar.top)), sb(f(bar.xr), f(bar.bottom));
    P.p->AddRectFilled(sa, sb, colour(Rgb{42, 47, 54}), 6);
    const bool selected = P.selection.is(SelectionKind::Layout, s.id);
    if (selected) {
      stroke_inside(P.p, sa, sb, colour(kCamera), 6, 1.5f);
    } else {
      stroke_inside(P.p, sa, sb, rgba(kCamera, 114), 6, 1);
    }
    const ImVec4 clip = P.bar_clip(bar.xl, bar.top, bar.xr, bar.bottom, 2);
    text_left_centred(P.p, font_of(FontFamily::Semibold, 11), f(bar.xl + 10), f(cy), colour(kCamera),
                      layout_name(s.layout), &clip);
    if (selected) handles(P.p, bar.xl, bar.xr, bar.top + 7, bar.top + 21, kCamera);
  }
}

void draw_audio_lane(const Painter& P, const TimelineDrawInput& in, const TimelineLane& lane) {
  const TimelineGeometry& g = P.g;
  const double cy = lane.top + kLaneHeight / 2;
  const EditTimeline& edit = P.edit;
  const double end = std::min<double>(g.x_of(g.duration), g.rect.max_x);
  const std::vector<float> empty;
  const std::vector<float>& levels = in.levels ? *in.levels : empty;
  for (double x = g.origin_x; x < end; x += 2) {
    const auto at = output_to_source(edit, g.time_at(x));
    if (!at) continue;
    const double index = std::trunc(at->source * 50.0);
    double half = 0.5;
    if (index >= 0 && index < static_cast<double>(levels.size())) {
      half = std::max(
          std::sqrt(std::max(static_cast<double>(levels[static_cast<std::size_t>(index)]), 0.0)) * 12.0, 0.5);
    }
    const std::size_t clip = at->segment.clip;
    const bool fast = clip < P.project.clips.size() && std::abs(P.project.clips[clip].speed - 1.0f) > 0.01f;
    P.p->AddLine(ImVec2(f(x), f(cy - half)), ImVec2(f(x), f(cy + half)),
                 fast ? colour(kHint) : rgba(kTitle, 153), 1.2f);
  }
}

void draw_track_lanes(const Painter& P, const TimelineDrawInput& in) {
  const TimelineGeometry& g = P.g;
  const EditTimeline& edit = P.edit;
  for (const TrackBar& bar : P.layout.tracks) {
    if (bar.track >= P.project.extra_audio.size()) continue;
    const AudioClip& clip = P.project.extra_audio[bar.track];
    const ImVec2 a(f(bar.xl), f(bar.top)), b(f(bar.xr), f(bar.bottom));
    P.p->AddRectFilled(a, b, colour(blend(kTrackBg, kTracks, clip.muted ? 0.06f : 0.16f)), 6);
    const ImVec4 clip_rect = P.bar_clip(bar.xl, bar.top, bar.xr, bar.bottom, 0);
    const double cy = (bar.top + bar.bottom) / 2;
    if (in.track_peaks) {
      if (auto it = in.track_peaks->find(clip.id); it != in.track_peaks->end()) {
        const std::vector<float>& peaks = it->second;
        P.p->PushClipRect(ImVec2(clip_rect.x, clip_rect.y), ImVec2(clip_rect.z, clip_rect.w), true);
        for (double x = std::max(bar.xl, g.track_left()); x < std::min<double>(bar.xr, g.rect.max_x);
             x += 2) {
          double t = g.time_at(x);
          if (clip.sync) {
            const auto at = output_to_source(edit, t);
            if (!at) continue;
            t = at->source;
          }
          const double local = t - clip.offset;
          if (local < 0) continue;
          const double index = std::trunc(local * 50.0);
          double amplitude = 0;
          if (index < static_cast<double>(peaks.size())) {
            amplitude = std::sqrt(std::max(static_cast<double>(peaks[static_cast<std::size_t>(index)]), 0.0));
          }
          const double half = std::max(amplitude * 10.0, 0.5);
          P.p->AddLine(ImVec2(f(x), f(cy - half)), ImVec2(f(x), f(cy + half)),
                       rgba(kTracks, clip.muted ? 63 : 178), 1.2f);
        }
        P.p->PopClipRect();
      }
    }
    const bool selected = P.selection.is(SelectionKind::AudioClip, clip.id);
    if (selected) {
      stroke_inside(P.p, a, b, colour(kTracks), 6, 1.5f);
    } else {
      stroke_inside(P.p, a, b, rgba(kTracks, 114), 6, 1);
    }
    if (bar.xr - bar.xl > 50) {
      const ImVec4 clip_in = P.bar_clip(bar.xl, bar.top, bar.xr, bar.bottom, 2);
      const FontId font = font_of(FontFamily::Semibold, 11);
      const std::string label = clip.sync ? trf("{} · calé", "{} · synced", clip.name) : clip.name;
      const Galley size = measure_text(label, font);
      P.p->PushClipRect(ImVec2(clip_in.x, clip_in.y), ImVec2(clip_in.z, clip_in.w), true);
      P.p->AddRectFilled(ImVec2(f(bar.xl + 6), f(bar.top + 4)),
                         ImVec2(f(bar.xl + 6) + size.size.x + 8, f(bar.top + 4) + size.size.y + 2),
                         rgba(kTrackBg, 191), 4);
      draw_text(P.p, font, ImVec2(f(bar.xl + 10), f(bar.top + 5)), colour(kTracks), label, 0.0f, &clip_in);
      P.p->PopClipRect();
    }
  }
}

void draw_playhead(const Painter& P, double playhead) {
  const TimelineGeometry& g = P.g;
  const double x = g.x_of(playhead);
  if (x < g.track_left() || x > g.rect.max_x) return;
  const float y0 = f(g.rect.min_y);
  const float xf = f(x);
  P.p->AddLine(ImVec2(xf, y0 + 2), ImVec2(xf, f(g.rect.max_y)), colour(kLight), 1);
  const ImVec2 pts[5] = {ImVec2(xf - 5.5f, y0 + 2), ImVec2(xf + 5.5f, y0 + 2), ImVec2(xf + 5.5f, y0 + 10),
                         ImVec2(xf, y0 + 15), ImVec2(xf - 5.5f, y0 + 10)};
  P.p->AddConvexPolyFilled(pts, 5, colour(kLight));
}

}  // namespace

std::size_t thumbnail_for(const std::vector<std::pair<double, ImTextureID>>& thumbnails, double source) {
  auto it = std::upper_bound(thumbnails.begin(), thumbnails.end(), source,
                             [](double t, const std::pair<double, ImTextureID>& e) { return t < e.first; });
  if (it == thumbnails.begin()) return 0;
  return static_cast<std::size_t>(it - thumbnails.begin()) - 1;
}

std::string no_zooms_hint(const Shortcut& zoom) {
  return trf("Aucun zoom · appuie sur {} pour en ajouter un à la tête de lecture",
             "No zooms · press {} to add one at the playhead", shortcut_text(zoom));
}

TimelineResult timeline_ui(Gui& gui, ImVec2 min, ImVec2 max, TimelineView& view, TimelineDrawInput& in) {
  Project& project = *in.project;
  ImDrawList* p = ImGui::GetWindowDrawList();
  const UiRect rect{min.x, min.y, max.x, max.y};
  // One edit for the whole frame: with thousands of clips, each rebuild is a pass over all of them.
  const EditTimeline built = in.edit ? EditTimeline{} : edit_timeline(project);
  const EditTimeline& edit = in.edit ? *in.edit : built;
  TimelineGeometry geometry = timeline_geometry(rect, edited_duration(edit), view.zoom, view.scroll);

  p->AddLine(ImVec2(min.x + f(kLabelColumn), min.y), ImVec2(min.x + f(kLabelColumn), max.y), white(15), 1);

  // The track area senses presses and drags; its hover gates the wheel.
  const ImVec2 area_min(min.x + f(kLabelColumn), min.y);
  const ImVec2 saved_cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(area_min);
  ImGui::InvisibleButton("tl-area",
                         ImVec2(std::max(max.x - area_min.x, 1.0f), std::max(max.y - min.y, 1.0f)));
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const bool pressed = ImGui::IsItemActivated();
  ImGui::SetCursorScreenPos(saved_cursor);

  const ImGuiIO& io = ImGui::GetIO();
  const MultiTouch touch = ctx_multi_touch(gui);
  TimelineScrollInput scroll_input;
  scroll_input.dx = static_cast<double>(touch.scroll_delta.x * kWheelPoints);
  scroll_input.dy = static_cast<double>(touch.scroll_delta.y * kWheelPoints);
  scroll_input.pinch = static_cast<double>(touch.zoom_factor);
  scroll_input.command = touch.command;
  const bool pointer_known = io.MousePos.x > -FLT_MAX / 2;
  if (pointer_known) scroll_input.pointer_x = static_cast<double>(io.MousePos.x);
  timeline_zoom_and_scroll(view, geometry, scroll_input, hovered, in.playhead);
  timeline_follow_playback(view, geometry, in.playhead, in.playing);

  const TimelineLayout layout = build_timeline_layout(
      rect, view, TimelineInputs{&project, in.recording, in.has_camera, in.has_audio, &edit});
  const ImVec4 track_clip(area_min.x, min.y, max.x, max.y);
  const Painter P{p,           layout,        layout.geometry, project, edit, *in.selection,
                  io.MousePos, pointer_known, track_clip};

  // Lane titles.
  for (const TimelineLane& lane : layout.lanes) {
    const float cy = f(lane.top + kLaneHeight / 2);
    const LaneLook look = lane_look(lane.kind);
    text_left_centred(p, font_of(FontFamily::Icons, 14), min.x + 14, cy, colour(kDim), glyph(look.icon));
    const std::string title = lane.kind == LaneKind::Track && lane.track < project.extra_audio.size()
                                  ? track_lane_title(project.extra_audio[lane.track].name)
                                  : tr(look.fr, look.en);
    const ImVec4 title_clip(min.x, min.y, min.x + f(kLabelColumn) - 4, max.y);
    text_left_centred(p, font_of(FontFamily::Medium, 11), min.x + 34, cy, colour(kTitle), title, &title_clip);
  }

  p->PushClipRect(ImVec2(track_clip.x, track_clip.y), ImVec2(track_clip.z, track_clip.w), true);
  draw_ruler(P);
  if (const TimelineLane* lane = layout.lane(LaneKind::Screen)) draw_screen_lane(P, in, *lane);
  if (const TimelineLane* lane = layout.lane(LaneKind::Zoom)) draw_zoom_lane(P, in, *lane);
  draw_item_lanes(P);
  if (const TimelineLane* lane = layout.lane(LaneKind::Camera)) draw_camera_lane(P, *lane);
  if (const TimelineLane* lane = layout.lane(LaneKind::Audio)) draw_audio_lane(P, in, *lane);
  draw_track_lanes(P, in);
  // The bars as keyboard stops, after all of them are painted so that no neighbour covers a ring.
  const ImGuiID stops_seed = ImGui::GetID("tl-stop");
  for (const TimelineStop& stop : timeline_focus_stops(layout)) {
    const auto kind = static_cast<std::uint8_t>(stop.selection.kind);
    const std::uint64_t value = stop.selection.value;
    const ImGuiID id = ImHashData(&value, sizeof value, ImHashData(&kind, sizeof kind, stops_seed));
    if (focus_area(gui, id, ImVec2(stop.rect.min_x, stop.rect.min_y),
                   ImVec2(stop.rect.max_x, stop.rect.max_y), 8)) {
      *in.selection = stop.selection;
    }
  }
  p->PopClipRect();
  draw_playhead(P, in.playhead);

  // Cursor shape, then the press and the drag.
  bool over_edge = false;
  if (pointer_known && hovered) {
    over_edge = timeline_hit_test(layout, io.MousePos.x, io.MousePos.y).over_edge;
  }
  const TimelineCursor cursor = timeline_cursor(view, over_edge);
  if (cursor == TimelineCursor::ResizeHorizontal && (hovered || !drag_is_idle(view.drag))) {
    gui.set_cursor(CursorShape::ResizeHorizontal);
  } else if (cursor == TimelineCursor::Grabbing) {
    gui.set_cursor(CursorShape::ClosedHand);
  }

  TimelineResult result;
  if (pressed && pointer_known) {
    timeline_press(view, layout, project, io.MousePos.x, io.MousePos.y, *in.selection);
  }
  if (!drag_is_idle(view.drag) && pointer_known && io.MouseDown[0]) {
    result = timeline_drag_update(view, layout, project, *in.recording, io.MousePos.x);
  }
  timeline_drag_end(view, ImGui::IsMouseReleased(0), io.MouseDown[0]);
  return result;
}

}  // namespace vorlami
