#include "capture/windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "capture/displays.hpp"
#include "capture/screen_capture.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr std::array<std::string_view, 8> kHiddenApps = {"Dock",
                                                         "Vorlami",
                                                         "Window Server",
                                                         "Control Center",
                                                         "SystemUIServer",
                                                         "Centre de contrôle",
                                                         "Notification Center",
                                                         "Centre de notifications"};

}  // namespace

std::vector<WindowInfo> window_list_from(const std::vector<x11::TopLevelWindow>& windows,
                                         std::int32_t own_pid) {
  std::vector<WindowInfo> out;
  for (const auto& w : windows) {
    if (w.override_redirect || !w.normal_type || !w.viewable || w.hidden) continue;
    if (w.bounds.width < 120 || w.bounds.height < 80) continue;
    if (w.pid == own_pid && own_pid != 0) continue;
    // Neither WM_CLASS nor _NET_WM_PID: no application owns it that the list could name.
    if (w.app_name.empty() && w.pid <= 0) continue;
    if (std::find(kHiddenApps.begin(), kHiddenApps.end(), w.app_name) != kHiddenApps.end()) continue;
    std::string title(trim_white_space(w.title));
    if (title.empty()) title = w.app_name;
    out.push_back(WindowInfo{std::move(title), w.app_name, w.id, w.pid});
  }
  return out;
}

std::vector<WindowInfo> list_windows() {
  auto conn = x11::Connection::open();
  if (!conn) return {};
  return window_list_from(x11::top_level_windows(*conn), static_cast<std::int32_t>(::getpid()));
}

std::optional<WindowRect> display_bounds_for_rect(const std::vector<DisplayInfo>& displays, std::int32_t x,
                                                  std::int32_t y, std::int32_t width, std::int32_t height) {
  auto d = display_holding(displays, x + width / 2, y + height / 2);
  if (!d) return std::nullopt;
  return WindowRect{d->x, d->y, d->width, d->height};
}

std::optional<WindowRect> capture_display_bounds(const CaptureTarget& target) {
  if (const auto* w = std::get_if<capture_target::Window>(&target)) {
    auto conn = x11::Connection::open();
    if (!conn) return std::nullopt;
    auto rect = x11::window_rect(*conn, w->window.window_id);
    if (!rect) return std::nullopt;
    return display_bounds_for_rect(displays_from_monitors(x11::active_displays(*conn)), rect->x, rect->y,
                                   rect->width, rect->height);
  }
  const DisplayInfo& d = std::holds_alternative<capture_target::Display>(target)
                             ? std::get<capture_target::Display>(target).display
                             : std::get<capture_target::Area>(target).display;
  return WindowRect{d.x, d.y, d.width, d.height};
}

}  // namespace vorlami
