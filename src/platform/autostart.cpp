#include "platform/autostart.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"autostart"};

namespace fs = std::filesystem;

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

}  // namespace

std::optional<fs::path> autostart_entry_path() {
  std::optional<fs::path> config = env_path("XDG_CONFIG_HOME");
  if (!config || !config->is_absolute()) {
    auto home = env_path("HOME");
    if (!home) return std::nullopt;
    config = *home / ".config";
  }
  return *config / "autostart" / fmt::format("{}.desktop", bundle_identifier);
}

std::string desktop_exec_value(std::string_view program) {
  // Quoting rule of the Exec key first, then the general string escapes (applied in that order when
  // writing, undone in the reverse order when the session reads the entry).
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string autostart_entry_text(std::string_view program) {
  std::string text = "[Desktop Entry]\nType=Application\nName=Vorlami\nExec=";
  text += desktop_exec_value(utf8_lossy(program));
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

bool set_launch_at_startup(bool enable, const fs::path& program) {
  const auto path = autostart_entry_path();
  if (!path) return !enable;
  std::error_code ec;
  if (!enable) {
    fs::remove(*path, ec);
    return true;
  }
  fs::create_directories(path->parent_path(), ec);
  if (auto ok = write_file_atomic(*path, autostart_entry_text(program.string())); !ok) {
    kLog.warn("cannot write {}: {}", path->string(), ok.error().full());
    return false;
  }
  return true;
}

bool set_launch_at_startup(bool enable) {
  if (!enable) return set_launch_at_startup(false, fs::path());
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  return set_launch_at_startup(true, program);
}

}  // namespace vorlami
