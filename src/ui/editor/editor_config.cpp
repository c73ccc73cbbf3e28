#include "ui/editor/editor_config.hpp"

#include <optional>

#include "project/settings.hpp"

namespace vorlami {

namespace {
Config* shell_config = nullptr;
std::optional<Config> own_config;
}  // namespace

void editor_use_config(Config& config) {
  shell_config = &config;
}

Config& editor_config() {
  if (shell_config) return *shell_config;
  if (!own_config) own_config = load_config();
  return *own_config;
}

}  // namespace vorlami
