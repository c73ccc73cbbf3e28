#include "render/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "render/overlay_assets.hpp"
#include "render/svg.hpp"

namespace vorlami {
namespace {

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// fontconfig only takes fonts by file name. A memory file holds the embedded bytes and stays open for the
// life of the process; /proc/self/fd/N names it for fontconfig and FreeType, without touching the disk.
bool register_font(FcConfig* config, const EmbeddedFont& font) {
  const int fd = ::memfd_create(std::string(font.file_name).c_str(), MFD_CLOEXEC);
  if (fd < 0) return false;
  if (!write_all(fd, font.data.data(), font.data.size())) {
    ::close(fd);
    return false;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    ::close(fd);
    return false;
  }
  return true;
}

bool register_fonts() {
  if (!FcInit()) return false;
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr) return false;
  // A periodic rescan would rebuild the configuration and drop the application fonts with it.
  FcConfigSetRescanInterval(config, 0);
  bool ok = true;
  for (const EmbeddedFont& font : embedded_inter_fonts()) ok = register_font(config, font) && ok;
  return ok;
}

}  // namespace

bool ensure_overlay_fonts() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = register_fonts(); });
  return ok;
}

void font_warmup_thread() {
  ensure_overlay_fonts();
  // A family that is not Inter makes fontconfig sort the whole system font list once.
  (void)measure_svg_text("Vorlami", "DejaVu Serif", 600, 24.0f);
  (void)measure_svg_text("Vorlami", "Inter", 600, 24.0f);
}

}  // namespace vorlami
