#include "capture/displays.hpp"

#include <algorithm>

#include "i18n/language.hpp"

namespace vorlami {

std::vector<x11::Monitor> order_active_displays(std::vector<x11::Monitor> monitors) {
  if (monitors.empty()) return monitors;
  auto main = std::find_if(monitors.begin(), monitors.end(), [](const x11::Monitor& m) { return m.primary; });
  if (main == monitors.end()) {
    main = std::find_if(monitors.begin(), monitors.end(),
                        [](const x11::Monitor& m) { return m.bounds.x == 0 && m.bounds.y == 0; });
  }
  if (main == monitors.end()) main = monitors.begin();
  std::rotate(monitors.begin(), main, main + 1);
  // At most 16, as the platform's active display list holds.
  if (monitors.size() > 16) monitors.resize(16);
  return monitors;
}

std::vector<DisplayInfo> displays_from_monitors(const std::vector<x11::Monitor>& active) {
  std::vector<DisplayInfo> out;
  for (std::size_t i = 0; i < active.size(); ++i) {
    const x11::Monitor& m = active[i];
    if (m.bounds.width <= 0) continue;
    DisplayInfo d;
    d.main = i == 0;
    d.name = d.main ? std::string(tr("Écran principal", "Main screen")) : trf("Écran {}", "Screen {}", i + 1);
    d.id = m.id;
    d.x = m.bounds.x;
    d.y = m.bounds.y;
    d.width = m.bounds.width;
    d.height = m.bounds.height;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<DisplayInfo> list_displays() {
  auto conn = x11::Connection::open();
  if (!conn) return {};
  return displays_from_monitors(order_active_displays(x11::randr_monitors(*conn)));
}

}  // namespace vorlami
