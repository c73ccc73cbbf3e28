#pragma once
// What the inspector's tabs reach of the side panel: its session (hooks and file dialog), the settings save
// and the panel's file dialogs. Defined in inspector_ui.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/editor/inspector/inspector_ui.hpp"

namespace vorlami::inspector_panel {

// The editor's panel session, made with the program's hooks on first use, its dialog job started.
InspectorSession& session_of(EditorState& state);
// Writes the settings through the hooks; a failure is logged only.
void save_settings(EditorState& state, const Config& config);
// Opens the file dialog for `purpose` unless one is open already.
void open_dialog(EditorState& state, EditorFrame& frame, InspectorDialog purpose);

// The position of the item with `id` in the list.
template <class T>
std::optional<std::size_t> index_of(const std::vector<T>& list, std::uint64_t id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return std::nullopt;
}

}  // namespace vorlami::inspector_panel
