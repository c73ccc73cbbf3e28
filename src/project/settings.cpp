#include "project/settings.hpp"

#include <optional>
#include <string>

#include "i18n/language.hpp"
#include "project/folders.hpp"
#include "project/json.hpp"
#include "util/atomic_file.hpp"

namespace vorlami {

Config config_default() {
  return Config{};
}

std::filesystem::path config_path() {
  return app_config_dir() / "config.json";
}

Config load_config() {
  auto text = read_file(config_path(), document_max_bytes);
  if (!text) return config_default();
  auto config = deserialize_config(*text);
  if (!config) return config_default();
  return std::move(*config);
}

Result<void> save_config(const Config& config) {
  const char* failed = tr("Impossible d'enregistrer les réglages.", "Couldn't save the settings.");
  // Linux file names are bytes; one folder that JSON text cannot hold must not cost every other setting.
  std::string text;
  text.reserve(128);
  if (!serialize_config_pretty(text, config)) {
    text.clear();
    if (auto written = serialize_config_pretty(text, config_with_writable_folders(config)); !written)
      return std::unexpected(std::move(written.error()).context(failed));
  }
  return with_context(write_file_atomic(config_path(), text), failed);
}

void apply_folder_settings(const Config& config) {
  set_folder_overrides(config.projects_dir ? config.projects_dir : config.kept_projects_dir,
                       config.exports_dir);
  encoder_preference.store(config.encoder);
}

}  // namespace vorlami
