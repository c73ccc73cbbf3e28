# Third-party libraries, all from Debian packages (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)

# pkg-config modules, imported as PkgConfig::<NAME>. All are required: a missing package stops the
# configuration with its name instead of failing some target later. GLFW, XCB*, XKBCOMMONX11, SODIUM and
# CURL serve the shell, the recorder and the updater.
foreach(spec
    "EPOXY epoxy" "EGL egl" "GLFW glfw3" "RSVG librsvg-2.0" "CAIRO cairo" "PANGOCAIRO pangocairo"
    "FONTCONFIG fontconfig" "GDKPIXBUF gdk-pixbuf-2.0" "GLIB glib-2.0" "PULSE libpulse" "SPEEXDSP speexdsp"
    "EBUR128 libebur128" "FFTW3F fftw3f" "SNDFILE sndfile" "XCB xcb" "XCBSHM xcb-shm"
    "XCBCOMPOSITE xcb-composite" "XCBRENDER xcb-render" "XCBRANDR xcb-randr" "XCBXFIXES xcb-xfixes" "XCBXTEST xcb-xtest"
    "XCBSHAPE xcb-shape"
    "XKBCOMMONX11 xkbcommon-x11"
    "XCBXKB xcb-xkb" "XCBXINPUT xcb-xinput" "IMGUI imgui" "FREETYPE freetype2"
    "SODIUM libsodium" "CURL libcurl")
  separate_arguments(parts UNIX_COMMAND "${spec}")
  list(GET parts 0 name)
  list(GET parts 1 module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
endforeach()
