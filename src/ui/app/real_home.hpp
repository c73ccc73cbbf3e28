#pragma once
// The home screen and settings window of src/ui/home, held by the shell through HomeScreen.

#include <memory>

#include "ui/app/home_screen.hpp"

namespace vorlami {

// Made once the window's GL context exists (its thumbnails become textures).
std::unique_ptr<HomeScreen> make_home_screen();

}  // namespace vorlami
