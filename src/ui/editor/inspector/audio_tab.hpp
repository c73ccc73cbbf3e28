#pragma once
// The Audio tab: the voice clean-up, the recorded sound's volumes and the added tracks.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "project/model.hpp"
#include "ui/editor/editor_frame.hpp"
#include "ui/editor/editor_state.hpp"
#include "ui/gui.hpp"

namespace vorlami {

// Draws the tab for one frame, `w` points wide, and carries out what its sections asked for.
void audio_tab(Gui& gui, EditorState& state, EditorFrame& frame, float w);

void voice_section(Gui& gui, std::string_view title, bool first, bool& denoise, bool& normalize);
struct RecordedAudioContext {
  bool has_mic;
  float& mic_volume;
  float& system_volume;
  bool& mic_muted;
  bool& system_muted;
  bool has_system;
};
void recorded_audio_section(Gui& gui, std::string_view title, bool first, RecordedAudioContext& c);

// The requests of the Added tracks section, cleared by the panel before the call.
struct TrackRequests {
  bool add_audio = false;  // "Add audio…" clicked: the panel opens the dialog
  std::optional<std::uint64_t> select;
  std::optional<std::uint64_t> remove;
  std::optional<std::uint64_t> align;
  std::optional<bool> replaced_mic;  // true: mute the recorded mic; false: release it
  bool unmute_check = false;
};
struct AddedTracksContext {
  std::vector<AudioClip>& tracks;
  bool importing;
  std::optional<std::uint64_t> selected;
  float width;
  bool has_recorded_sound;
  std::optional<std::uint64_t> aligning;
  bool has_mic;
  double edited_duration;
  TrackRequests& requests;
};
void added_tracks_section(Gui& gui, std::string_view title, bool first, AddedTracksContext& c);
void added_track_menu(Gui& gui, std::optional<std::uint64_t>& remove, std::uint64_t id, bool& muted);
void track_offset_buttons(Gui& gui, double& offset);
void sped_up_audio_note(Gui& gui, std::string_view title, bool first);

}  // namespace vorlami
