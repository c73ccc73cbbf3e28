#include "project/look.hpp"

#include <algorithm>

#include "i18n/language.hpp"

namespace vorlami {

const BuiltinGradient& builtin_gradient(std::uint64_t index) {
  return builtin_gradients[std::min<std::uint64_t>(index, builtin_gradients.size() - 1)];
}

std::string gradient_display_name(std::string_view french_name) {
  if (ui_english.load(std::memory_order_relaxed)) {
    static constexpr std::array<std::array<std::string_view, 2>, 4> english{{
        {"Sauge", "Sage"},
        {"Aube", "Dawn"},
        {"Corail", "Coral"},
        {"Nuit", "Night"},
    }};
    for (const auto& [fr, en] : english)
      if (french_name == fr) return std::string(en);
  }
  return std::string(french_name);
}

std::string wallpaper_display_name(std::uint64_t index) {
  if (index >= builtin_wallpapers.size()) return {};
  const auto& row = builtin_wallpapers[index];
  return std::string(ui_english.load(std::memory_order_relaxed) ? row.name_en : row.name_fr);
}

void apply_preset(Project& project, const Preset& preset) {
  project.style = preset.style;
  const CameraLayout layout = project.camera.layout;
  project.camera = preset.camera;
  project.camera.layout = layout;
  project.cursor = preset.cursor;
}

}  // namespace vorlami
