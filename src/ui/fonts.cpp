#include "ui/fonts.hpp"

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <vector>

#include "render/overlay_assets.hpp"
#include "ui/icons.hpp"
#include "ui/ui_assets.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

// Text ranges baked from Inter: Latin with Latin-1 and Extended-A, general punctuation, the euro sign,
// arrows, mathematical operators (the minus sign), miscellaneous technical (the modifier symbols) and
// geometric shapes. Code points Inter lacks are simply not baked.
constexpr std::array<ImWchar, 15> text_ranges{0x0020, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF,
                                              0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF, 0};
// Taken from Symbola: the arrow symbols of the arrow keys' shortcut texts, which Inter lacks.
constexpr std::array<ImWchar, 3> symbol_ranges{0x23F4, 0x23F7, 0};
constexpr std::array<ImWchar, 3> icon_ranges{static_cast<ImWchar>(icon_range_first),
                                             static_cast<ImWchar>(icon_range_last), 0};

// Each named icon as its own one-code-point range, for the text families.
const std::vector<ImWchar>& named_icon_ranges() {
  static const std::vector<ImWchar> ranges = [] {
    std::vector<ImWchar> r;
    for (char32_t cp : named_icons) {
      r.push_back(static_cast<ImWchar>(cp));
      r.push_back(static_cast<ImWchar>(cp));
    }
    r.push_back(0);
    return r;
  }();
  return ranges;
}

// The sizes the widgets and screens name; a size in between draws the nearest larger one scaled down (the
// countdown digit's 22 to 26.64 points from 27).
constexpr std::array<float, 8> text_sizes{11, 11.5f, 12, 13, 14, 16, 20, 27};
// Icon sizes: those named, and round(0.58 x side) of the usual icon buttons (24 to 40 points).
constexpr std::array<float, 6> icon_sizes{12, 14, 15, 16, 19, 23};
constexpr std::array<float, 3> icon_fill_sizes{14, 16, 20};
constexpr std::array<float, 1> mono_sizes{13};

struct Baked {
  float size;
  ImFont* font;
};
struct FontSet {
  std::array<std::vector<Baked>, 6> families;
};
FontSet& font_set() {
  static FontSet set;
  return set;
}

ImFont* add(ImGuiIO& io, std::span<const std::uint8_t> data, float pixels, const ImWchar* ranges,
            bool merge) {
  ImFontConfig cfg;
  // The data is static memory of the program: the atlas must not free it.
  cfg.FontDataOwnedByAtlas = false;
  cfg.MergeMode = merge;
  return io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                        pixels, &cfg, ranges);
}

}  // namespace

std::span<const float> baked_sizes(FontFamily family) {
  switch (family) {
    case FontFamily::Icons:
      return icon_sizes;
    case FontFamily::IconsFill:
      return icon_fill_sizes;
    case FontFamily::Monospace:
      return mono_sizes;
    default:
      return text_sizes;
  }
}

bool install_fonts(ImGuiIO& io, float pixels_per_point) {
  const auto inter = embedded_inter_fonts();
  const std::span<const std::uint8_t> phosphor = phosphor_regular_data();
  const std::span<const std::uint8_t> phosphor_fill = phosphor_fill_data();
  const std::span<const std::uint8_t> symbols = symbol_font_data();
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  FontSet& set = font_set();
  for (auto& f : set.families) f.clear();

  auto family_index = [](FontFamily f) { return static_cast<std::size_t>(f); };
  const std::array<std::pair<FontFamily, std::span<const std::uint8_t>>, 3> text_families{{
      {FontFamily::Proportional, inter[0].data},
      {FontFamily::Medium, inter[1].data},
      {FontFamily::Semibold, inter[2].data},
  }};
  for (const auto& [family, face] : text_families) {
    for (float size : text_sizes) {
      const float px = size * pixels_per_point;
      ImFont* font = add(io, face, px, text_ranges.data(), false);
      add(io, phosphor, px, named_icon_ranges().data(), true);
      add(io, symbols, px, symbol_ranges.data(), true);
      set.families[family_index(family)].push_back({size, font});
    }
  }
  const std::array<std::pair<FontFamily, std::span<const std::uint8_t>>, 2> icon_families{{
      {FontFamily::Icons, phosphor},
      {FontFamily::IconsFill, phosphor_fill},
  }};
  for (const auto& [family, face] : icon_families) {
    for (float size : baked_sizes(family)) {
      const float px = size * pixels_per_point;
      ImFont* font = add(io, face, px, icon_ranges.data(), false);
      add(io, inter[0].data, px, text_ranges.data(), true);
      add(io, symbols, px, symbol_ranges.data(), true);
      set.families[family_index(family)].push_back({size, font});
    }
  }
  {
    ImFontConfig cfg;
    cfg.SizePixels = 13 * pixels_per_point;
    set.families[family_index(FontFamily::Monospace)].push_back({13, atlas.AddFontDefault(&cfg)});
  }
  if (!atlas.Build()) {
    log_error("ui", "the font atlas could not be built");
    return false;
  }
  log_debug("ui", "font atlas {} x {}", atlas.TexWidth, atlas.TexHeight);
  // Fonts are baked in pixels while layout is in points.
  io.FontGlobalScale = 1.0f / pixels_per_point;
  io.FontDefault = font_of(FontFamily::Proportional, 13).font;
  return true;
}

FontId font_of(FontFamily family, float size) {
  const auto& baked = font_set().families[static_cast<std::size_t>(family)];
  if (baked.empty()) return FontId{ImGui::GetFont(), size, family};
  for (const Baked& b : baked) {
    if (b.size >= size - 0.001f) return FontId{b.font, size, family};
  }
  return FontId{baked.back().font, size, family};
}

FontId font_id(int weight, float size) {
  if (weight == 0) return font_of(FontFamily::Proportional, size);
  if (weight == 1) return font_of(FontFamily::Medium, size);
  return font_of(FontFamily::Semibold, size);
}

FontId font_family(std::string_view name, float size) {
  if (name == "medium") return font_of(FontFamily::Medium, size);
  if (name == "semibold") return font_of(FontFamily::Semibold, size);
  if (name == "icons") return font_of(FontFamily::Icons, size);
  if (name == "icons-fill") return font_of(FontFamily::IconsFill, size);
  if (name == "monospace") return font_of(FontFamily::Monospace, size);
  return font_of(FontFamily::Proportional, size);
}

void draw_text(ImDrawList* painter, const FontId& font, ImVec2 pos, ImU32 colour, std::string_view text,
               float wrap_width, const ImVec4* clip) {
  if (text.empty()) return;
  painter->AddText(font.font, font.size, pos, colour, text.data(), text.data() + text.size(), wrap_width,
                   clip);
}

std::string glyph(char32_t code_point) {
  char buf[5];
  return std::string(ImTextCharToUtf8(buf, static_cast<unsigned int>(code_point)));
}

void apply_app_style(ImGuiStyle& style) {
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  style.ItemSpacing = ImVec2(8, 8);
  style.FramePadding = ImVec2(12, 6);
  style.WindowPadding = ImVec2(12, 12);
  style.WindowMinSize = ImVec2(28, 28);
  style.PopupRounding = 12;
  style.WindowRounding = 12;
  style.ChildRounding = 6;
  style.FrameRounding = 6;
  style.GrabRounding = 6;
  style.TabRounding = 6;
  style.ScrollbarRounding = 6;
  style.ScrollbarSize = 6;
  style.GrabMinSize = 10;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
  style.FrameBorderSize = 1;
  style.DisplaySafeAreaPadding = ImVec2(5, 5);
  style.CellPadding = ImVec2(5, 5);

  auto rgb = [](int r, int g, int b, int a = 255) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                  static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f);
  };
  ImVec4* c = style.Colors;
  const ImVec4 text = rgb(237, 238, 240);
  const ImVec4 accent = rgb(79, 155, 255);
  c[ImGuiCol_Text] = text;
  c[ImGuiCol_TextDisabled] = rgb(162, 165, 172);
  c[ImGuiCol_WindowBg] = rgb(23, 24, 27);
  c[ImGuiCol_ChildBg] = rgb(17, 18, 20, 0);
  c[ImGuiCol_PopupBg] = rgb(23, 24, 27);
  // Translucent whites, written premultiplied where they are given (26, 26, 26, 26), are straight here.
  c[ImGuiCol_Border] = rgb(255, 255, 255, 26);
  c[ImGuiCol_BorderShadow] = rgb(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = rgb(30, 32, 35);
  c[ImGuiCol_FrameBgHovered] = rgb(38, 40, 44);
  c[ImGuiCol_FrameBgActive] = rgb(47, 49, 54);
  c[ImGuiCol_TitleBg] = rgb(23, 24, 27);
  c[ImGuiCol_TitleBgActive] = rgb(23, 24, 27);
  c[ImGuiCol_TitleBgCollapsed] = rgb(23, 24, 27);
  c[ImGuiCol_MenuBarBg] = rgb(23, 24, 27);
  c[ImGuiCol_ScrollbarBg] = rgb(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = rgb(255, 255, 255, 41);
  c[ImGuiCol_ScrollbarGrabHovered] = rgb(255, 255, 255, 64);
  c[ImGuiCol_ScrollbarGrabActive] = rgb(255, 255, 255, 90);
  c[ImGuiCol_CheckMark] = accent;
  c[ImGuiCol_SliderGrab] = rgb(244, 245, 246);
  c[ImGuiCol_SliderGrabActive] = rgb(244, 245, 246);
  c[ImGuiCol_Button] = rgb(30, 32, 35);
  c[ImGuiCol_ButtonHovered] = rgb(38, 40, 44);
  c[ImGuiCol_ButtonActive] = rgb(47, 49, 54);
  c[ImGuiCol_Header] = rgb(38, 40, 44);
  c[ImGuiCol_HeaderHovered] = rgb(38, 40, 44);
  c[ImGuiCol_HeaderActive] = rgb(47, 49, 54);
  c[ImGuiCol_Separator] = rgb(255, 255, 255, 15);
  c[ImGuiCol_TextSelectedBg] = rgb(80, 155, 255, 89);
  c[ImGuiCol_NavHighlight] = accent;
  c[ImGuiCol_ModalWindowDimBg] = rgb(0, 0, 0, 115);
  c[ImGuiCol_TableHeaderBg] = rgb(30, 32, 35);
  c[ImGuiCol_TableRowBgAlt] = rgb(30, 32, 35);
}

}  // namespace vorlami
