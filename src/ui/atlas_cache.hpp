#pragma once
// The start-up font atlas kept between runs.
//
// Rasterising every family at every size takes most of the start-up time, and its result only depends on the
// font data, the ranges and sizes, the scale and the versions of ImGui and FreeType. So the atlas built
// before any glyph on demand is written to the user's cache folder (the alpha texture, the atlas's white
// pixel and line coordinates, and every font's metrics and glyph table) and read back at the next start.
// The file carries a key over all those inputs and a checksum of its content: a file of another key, or
// a damaged or truncated one, is ignored and replaced by a fresh build.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

namespace vorlami {

// What the start-up atlas is made from besides the versions of ImGui and FreeType: the font files, the
// code-point ranges and the baked sizes, each in the order the atlas build uses them.
struct AtlasInputs {
  std::vector<std::span<const std::uint8_t>> fonts;
  std::vector<std::span<const ImWchar>> ranges;
  std::vector<std::span<const float>> sizes;
};

// A key over the inputs and the versions. The font data is large: hash it once per process and keep this.
std::uint64_t atlas_inputs_key(const AtlasInputs& inputs);
// The key a cache file carries: the inputs' key and the scale the atlas was baked at.
std::uint64_t atlas_cache_key(std::uint64_t inputs_key, float pixels_per_point);

// $XDG_CACHE_HOME (~/.cache when that is unset or relative); none without a home.
std::optional<std::filesystem::path> user_cache_home();

// Puts the atlas kept in `path` into `atlas`, whose fonts were registered as for a build and not built.
// False, and the atlas untouched, when there is no such file, when it is damaged, when its key is not `key`
// or when it does not describe those fonts: the caller builds the atlas itself then.
bool read_atlas_cache(const std::filesystem::path& path, std::uint64_t key, ImFontAtlas& atlas);
// Writes the built `atlas` to `path` under `key` (atomically; a failure is logged, the atlas is still used).
void write_atlas_cache(const std::filesystem::path& path, std::uint64_t key, const ImFontAtlas& atlas);

}  // namespace vorlami
