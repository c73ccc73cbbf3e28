#pragma once
// The editor's side panel: the inspector's tabs and sections over `min`..`max`, editing the open project.
// Notices and repaints go through the frame.
//
// The panel reads and writes the application settings through `EditorState::config` (look presets, the last
// look, the caption settings); the shell points it at its Config while the editor is open. Its file dialogs
// run one at a time on a worker (ui/file_dialog_job.hpp) and their answers are applied on a later frame to
// this editor; closing the editor closes a dialog still open.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/file_dialog_job.hpp"
#include "ui/gui.hpp"

namespace vorlami {

void inspector_ui(Gui& gui, EditorState& state, EditorFrame& frame, ImVec2 min, ImVec2 max);

// What the panel reaches outside the editor; tests replace these.
struct InspectorHooks {
  // Whether the speech model (precise or standard) is already downloaded whole.
  std::function<bool(bool precise)> model_complete;
  // Writes the settings file.
  std::function<Result<void>(const Config&)> save_settings;
  // Runs one file dialog (empty: zenity); `wake` is called when its answer is there.
  FileDialogJob::Runner dialog_runner;
  std::function<void()> wake;
  // Makes a GUI texture of a picture (null when there is no GL context).
  std::function<std::shared_ptr<GlTexture>(const Image&)> make_texture;
  // The cursor atlas as straight RGBA; none when it cannot be drawn.
  std::function<std::optional<Image>()> cursor_atlas;
  // The folder the SRT export starts in.
  std::function<std::filesystem::path()> exports_folder;
  // Replaces a file with the bytes.
  std::function<Result<void>(const std::filesystem::path&, std::string_view)> write_file;
};
InspectorHooks default_inspector_hooks();

// The panel's own state inside the editor state.
struct InspectorSession {
  InspectorHooks hooks;
  std::unique_ptr<FileDialogJob> dialogs;
  Config fallback_config;  // used while the shell has given no settings
  bool atlas_tried = false;
};
// Gives the editor's panel these hooks (replacing a session it had, and closing its dialog).
void set_inspector_hooks(EditorState& state, InspectorHooks hooks);

// What a file dialog of the panel was opened for.
enum class InspectorDialog : std::uint32_t {
  BackgroundImage = 1,
  Logo,
  LogoReplace,
  AddedAudio,
  SubtitlesSrt
};

// Applies a dialog's answer to the editor: a cancel changes nothing; an error, a name that is not valid
// UTF-8, a picture too large or a file that is not audio gives a notice; otherwise the background, the logo,
// the pending audio import or the SRT file. Exposed for tests.
void apply_dialog_answer(EditorState& state, const Config& config, EditorFrame& frame,
                         InspectorDialog purpose, const Result<std::optional<std::filesystem::path>>& answer);

// The cursor atlas's premultiplied pixels as straight alpha (ImGui blends straight alpha: a premultiplied
// picture would show dark fringes).
Image unpremultiply(std::uint32_t width, std::uint32_t height,
                    const std::vector<std::uint8_t>& premultiplied);

}  // namespace vorlami
