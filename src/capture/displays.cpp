#include "capture/displays.hpp"

#include "i18n/language.hpp"

namespace vorlami {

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
  return displays_from_monitors(x11::active_displays(*conn));
}

}  // namespace vorlami
