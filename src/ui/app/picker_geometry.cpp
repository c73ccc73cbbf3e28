#include "ui/app/picker_geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vorlami {

namespace {

UiRect spanning(PointF a, PointF b) {
  return UiRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

UiRect reordered(UiRect r) {
  return spanning({r.min_x, r.min_y}, {r.max_x, r.max_y});
}

}  // namespace

std::array<PointF, 8> handle_positions(const UiRect& a) {
  const float cx = (a.min_x + a.max_x) / 2;
  const float cy = (a.min_y + a.max_y) / 2;
  return {{{a.min_x, a.min_y},
           {a.max_x, a.min_y},
           {a.min_x, a.max_y},
           {a.max_x, a.max_y},
           {cx, a.min_y},
           {cx, a.max_y},
           {a.min_x, cy},
           {a.max_x, cy}}};
}

std::optional<std::size_t> hit_test_area_handles(const UiRect& area, PointF point) {
  const auto handles = handle_positions(area);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (std::hypot(handles[i].x - point.x, handles[i].y - point.y) < 11.0f) return i;
  }
  return std::nullopt;
}

HandleCursor handle_cursor(std::size_t handle) {
  switch (handle) {
    case 0:
    case 3:
      return HandleCursor::NwSe;
    case 1:
    case 2:
      return HandleCursor::NeSw;
    case 4:
    case 5:
      return HandleCursor::Vertical;
    default:
      return HandleCursor::Horizontal;
  }
}

UiRect toolbar_rect(const UiRect& screen, float hint_width) {
  const float w = hint_width + 252.0f;
  const float cx = (screen.min_x + screen.max_x) / 2;
  const float cy = screen.max_y - 60.0f;
  return UiRect{cx - w / 2, cy - 24.0f, cx + w / 2, cy + 24.0f};
}

DragMode drag_start(std::optional<UiRect>& area, PointF p, const UiRect& toolbar) {
  const UiRect grown{toolbar.min_x - 6, toolbar.min_y - 6, toolbar.max_x + 6, toolbar.max_y + 6};
  if (grown.contains(p)) return drag_mode::None{};
  if (area) {
    if (auto handle = hit_test_area_handles(*area, p)) return drag_mode::Resizing{*handle, *area};
    if (area->contains(p)) return drag_mode::Moving{p, *area};
  }
  area.reset();
  return drag_mode::Drawing{p};
}

std::optional<UiRect> drag_update(const DragMode& mode, PointF q, const UiRect& screen) {
  q.x = std::clamp(q.x, screen.min_x, screen.max_x);
  q.y = std::clamp(q.y, screen.min_y, screen.max_y);
  if (const auto* d = std::get_if<drag_mode::Drawing>(&mode)) return spanning(d->start, q);
  if (const auto* m = std::get_if<drag_mode::Moving>(&mode)) {
    const UiRect& s = m->start_area;
    UiRect r{q.x - m->grab.x + s.min_x, q.y - m->grab.y + s.min_y, 0, 0};
    r.max_x = r.min_x + s.width();
    r.max_y = r.min_y + s.height();
    const float dx = std::max(screen.min_x - r.min_x, 0.0f) + std::min(screen.max_x - r.max_x, 0.0f);
    const float dy = std::max(screen.min_y - r.min_y, 0.0f) + std::min(screen.max_y - r.max_y, 0.0f);
    return UiRect{r.min_x + dx, r.min_y + dy, r.max_x + dx, r.max_y + dy};
  }
  if (const auto* z = std::get_if<drag_mode::Resizing>(&mode)) {
    const UiRect& s = z->start_area;
    UiRect r = s;
    switch (z->handle) {
      case 0:
        return spanning(q, {s.max_x, s.max_y});
      case 1:
        return spanning({s.min_x, q.y}, {q.x, s.max_y});
      case 2:
        return spanning({q.x, s.min_y}, {s.max_x, q.y});
      case 3:
        return spanning({s.min_x, s.min_y}, q);
      case 4:
        r.min_y = q.y;
        break;
      case 5:
        r.max_y = q.y;
        break;
      case 6:
        r.min_x = q.x;
        break;
      default:
        r.max_x = q.x;
        break;
    }
    return reordered(r);
  }
  return std::nullopt;
}

bool confirm_enabled(const std::optional<UiRect>& area) {
  return area && area->width() > 40.0f && area->height() > 40.0f;
}

std::array<std::int32_t, 4> area_in_display_points(const UiRect& area, const UiRect& screen,
                                                   const DisplayInfo& display) {
  const float dw = static_cast<float>(display.width);
  const float dh = static_cast<float>(display.height);
  const float sw = screen.width();
  const float sh = screen.height();
  return {static_cast<std::int32_t>((area.min_x - screen.min_x) * dw / sw),
          static_cast<std::int32_t>((area.min_y - screen.min_y) * dh / sh),
          static_cast<std::int32_t>(area.width() * dw / sw),
          static_cast<std::int32_t>(area.height() * dh / sh)};
}

std::array<std::int32_t, 4> area_in_display_points(const UiRect& area, const UiRect& screen,
                                                   const WindowRect& window, const DisplayInfo& display) {
  const float sw = screen.width();
  const float sh = screen.height();
  if (sw <= 0 || sh <= 0 || window.width <= 0 || window.height <= 0) {
    return area_in_display_points(area, screen, display);
  }
  // One axis: the start and length in the display's points, the part outside the display cut off.
  auto axis = [](float start, float length, float window_length, float view_length, std::int32_t window_at,
                 std::int32_t display_at, std::int32_t display_length) {
    float at = start * window_length / view_length + static_cast<float>(window_at - display_at);
    float size = length * window_length / view_length;
    if (at < 0) {
      size += at;
      at = 0;
    }
    const auto limit = static_cast<float>(display_length);
    if (at > limit) at = limit;
    if (at + size > limit) size = limit - at;
    return std::pair{static_cast<std::int32_t>(at), static_cast<std::int32_t>(std::max(size, 0.0f))};
  };
  const auto [x, width] = axis(area.min_x - screen.min_x, area.width(), static_cast<float>(window.width), sw,
                               window.x, display.x, display.width);
  const auto [y, height] = axis(area.min_y - screen.min_y, area.height(), static_cast<float>(window.height),
                                sh, window.y, display.y, display.height);
  return {x, y, width, height};
}

std::string area_badge_text(const UiRect& area, float pixels_per_point) {
  return fmt::format("{} × {}", std::lround(area.width() * pixels_per_point),
                     std::lround(area.height() * pixels_per_point));
}

PickerOutcome picker_outcome(bool cancel_clicked, bool escape, bool confirm_clicked, bool enter,
                             bool confirm_allowed) {
  if (cancel_clicked || escape) return PickerOutcome::Cancel;
  if (confirm_clicked || (enter && confirm_allowed)) return PickerOutcome::Confirm;
  return PickerOutcome::Stay;
}

}  // namespace vorlami
