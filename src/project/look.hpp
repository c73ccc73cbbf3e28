#pragma once
// Built-in backgrounds and the look operations: the nine gradients and nine wallpapers that the Gradient and
// Wallpaper variants of Background point into, their display names, and applying a saved look to a project.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "project/model.hpp"

namespace vorlami {

// A built-in gradient: the same three members as a user's Custom gradient, and its French name.
struct BuiltinGradient {
  std::string_view name;  // French; gradient_display_name gives the text to show
  float angle;            // degrees
  std::array<Color, 3> stops;
  bool radial;
};

inline constexpr std::array<BuiltinGradient, 9> builtin_gradients{{
    {"Fjord", 0.0f, {{{63, 110, 140}, {29, 52, 71}, {14, 26, 38}}}, true},
    {"Dune", 135.0f, {{{232, 176, 122}, {181, 96, 58}, {92, 42, 30}}}, false},
    {"Sauge", 160.0f, {{{157, 184, 160}, {79, 111, 90}, {34, 53, 43}}}, false},
    {"Aube", 150.0f, {{{246, 209, 184}, {227, 154, 140}, {122, 78, 85}}}, false},
    {"Graphite", 160.0f, {{{74, 79, 87}, {36, 39, 44}, {20, 21, 24}}}, false},
    {"Glacier", 140.0f, {{{207, 227, 242}, {127, 167, 201}, {61, 94, 128}}}, false},
    {"Olive", 140.0f, {{{201, 192, 138}, {110, 106, 62}, {51, 49, 28}}}, false},
    {"Corail", 140.0f, {{{244, 164, 140}, {194, 85, 63}, {94, 35, 24}}}, false},
    {"Nuit", 0.0f, {{{42, 58, 84}, {18, 26, 39}, {10, 14, 21}}}, true},
}};

// The row a Gradient index draws with: indexes are not checked on reading, so any index above 8 is row 8.
const BuiltinGradient& builtin_gradient(std::uint64_t index);

// A built-in wallpaper: its display names. The pictures (2560 x 1440 JPEG) are assets of the program, in the
// same order.
struct BuiltinWallpaper {
  std::string_view name_fr;
  std::string_view name_en;
};

inline constexpr std::array<BuiltinWallpaper, 9> builtin_wallpapers{{
    {"Fjord", "Fjord"},
    {"Aurore", "Aurora"},
    {"Sommet", "Summit"},
    {"Falaises", "Cliffs"},
    {"Vallée", "Valley"},
    {"Couchant", "Sunset"},
    {"Prisme", "Prism"},
    {"Vagues", "Waves"},
    {"Bulles", "Bubbles"},
}};

// The name to show for a built-in gradient's French name, in the interface language at the moment of the
// call; any other text comes back as given.
std::string gradient_display_name(std::string_view french_name);

// The display name of a built-in wallpaper in the interface language; empty for an index above 8.
std::string wallpaper_display_name(std::uint64_t index);

// Gives the project the preset's look: its style (logo and paths included) and cursor whole, its camera style
// except the layout, which stays the project's. The preset's name and everything else are untouched.
void apply_preset(Project& project, const Preset& preset);

}  // namespace vorlami
