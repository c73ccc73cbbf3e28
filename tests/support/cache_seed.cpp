// Prepares the cache folder that every test process of a run starts from (see test_main.cpp): the start-up
// font atlas at the scale the tests draw at, read back when it is still this build's and rebuilt otherwise.
//
//   vorlami_test_cache_seed <folder>
#include <imgui.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "ui/fonts.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || !std::filesystem::path(argv[1]).is_absolute()) {
    std::fprintf(stderr, "usage: %s <absolute cache folder>\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  setenv("XDG_CACHE_HOME", argv[1], 1);
  ImGui::CreateContext();
  const bool built = vorlami::install_fonts(ImGui::GetIO(), 1.0f);
  const bool written = built && vorlami::font_atlas_cache_path() &&
                       std::filesystem::is_regular_file(*vorlami::font_atlas_cache_path(), ec);
  ImGui::DestroyContext();
  if (!written) {
    std::fprintf(stderr, "the font atlas cache could not be prepared in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
