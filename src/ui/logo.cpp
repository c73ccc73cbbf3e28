#include "ui/logo.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "render/svg.hpp"

namespace vorlami {

std::string_view logo_svg() {
  // A rounded square with a blue gradient, a white open ring (the lens) and a short light-blue stroke.
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">)svg"
         R"svg(<defs><linearGradient id="gc" x1="0" y1="0" x2="1" y2="1">)svg"
         R"svg(<stop offset="0" stop-color="#6CB2FF"/><stop offset="1" stop-color="#2F78EC"/></linearGradient></defs>)svg"
         R"svg(<rect x="0" y="0" width="128" height="128" rx="30" ry="30" fill="url(#gc)"/>)svg"
         R"svg(<path d="M 85.2 42.8 A 30 30 0 1 1 42.8 42.8" fill="none" stroke="#fff" stroke-width="17")svg"
         R"svg( stroke-linecap="round"/>)svg"
         R"svg(<path d="M 33 33 L 51 51" stroke="#5FA8FD" stroke-width="9"/></svg>)svg";
}

std::uint8_t unpremultiply(std::uint8_t channel, std::uint8_t alpha) {
  if (alpha == 255) return channel;
  if (alpha == 0) return 0;
  const double v = static_cast<double>(channel) / (static_cast<double>(alpha) / 255.0) + 0.5;
  return static_cast<std::uint8_t>(std::min(255.0, v));
}

std::vector<std::uint8_t> rasterize_logo(std::uint32_t size) {
  if (size == 0) return {};
  std::vector<std::uint8_t> pixels = rasterize_svg(logo_svg(), size, size, static_cast<float>(size) / 128.0f);
  if (pixels.size() != static_cast<std::size_t>(size) * size * 4) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0);
  }
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const std::uint8_t a = pixels[i + 3];
    if (a == 0) {
      pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = unpremultiply(pixels[i + c], a);
  }
  return pixels;
}

std::shared_ptr<GlTexture> app_logo_texture(Gui& gui) {
  const ImGuiID id = ImHashStr("vorlami-logo");
  if (std::shared_ptr<GlTexture> t = ctx_cached_texture(gui, id)) return t;
  Image image{256, 256, rasterize_logo(256)};
  std::shared_ptr<GlTexture> texture = upload_texture(image);
  ctx_store_texture(gui, id, texture);
  return texture;
}

}  // namespace vorlami
