#pragma once
// The settings the editor screen reads and changes (shortcuts, caption style, the look stored at an export,
// reveal after export). The shell points the editor at its own `Config` once; until it does, the editor uses
// a copy read from "config.json" on first use.

#include "project/model.hpp"

namespace vorlami {

// The editor reads and writes `config` from now on; it must outlive the editor screen.
void editor_use_config(Config& config);

// The settings in use.
Config& editor_config();

}  // namespace vorlami
