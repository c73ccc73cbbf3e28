#include "updater/update_files.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "i18n/language.hpp"
#include "updater/update_state.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view installer_prefix = "Installer-Vorlami-";
constexpr std::string_view installer_suffix = ".tar.gz";
constexpr std::string_view part_suffix = ".part";

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

// $XDG_DATA_HOME when it is absolute (relative values are invalid by the XDG rules), else ~/.local/share.
std::optional<fs::path> data_home() {
  if (auto x = env_path("XDG_DATA_HOME"); x && x->is_absolute()) return x;
  if (auto home = env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::uint32_t read_version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

fs::path updates_dir() {
  fs::path base;
  if (auto home = data_home()) {
    base = *home;
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  fs::path dir = base / "Vorlami" / "updates";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

std::string clean_version_for_file_name(std::string_view version) {
  std::string out;
  for (char c : version) {
    if (c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

std::string installer_file_name(std::string_view version) {
  return std::string(installer_prefix) + clean_version_for_file_name(version) + std::string(installer_suffix);
}

std::string part_file_name(std::string_view version) {
  return std::string(installer_prefix) + clean_version_for_file_name(version) + std::string(part_suffix);
}

std::vector<std::uint32_t> version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  for (;;) {
    const auto dot = version.find('.');
    parts.push_back(read_version_piece(version.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool version_greater(std::string_view a, std::string_view b) {
  return version_parts(a) > version_parts(b);
}

void clean_old_updates() {
  clean_old_updates(updates_dir());
}

void clean_old_updates(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory || type_ec) continue;
    const std::string name = utf8_lossy(path.filename().native());
    bool remove = false;
    if (name.ends_with(part_suffix)) {
      remove = true;
    } else if (name.size() >= installer_prefix.size() + installer_suffix.size() &&
               name.starts_with(installer_prefix) && name.ends_with(installer_suffix)) {
      const std::string_view v = std::string_view(name).substr(
          installer_prefix.size(), name.size() - installer_prefix.size() - installer_suffix.size());
      remove = !version_greater(v, running_version);
    }
    if (remove) {
      std::error_code rm_ec;
      fs::remove(path, rm_ec);
    }
  }
}

std::string write_error_text(std::string_view system_error) {
  return trf("Écriture impossible : {}", "Couldn't write the file: {}", system_error);
}

}  // namespace vorlami
