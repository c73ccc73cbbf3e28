#include "ui/editor/inspector/audio_tab.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "project/time_model.hpp"
#include "ui/editor/inspector/inspector_panel.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/popup_frame.hpp"
#include "ui/widgets.hpp"

namespace vorlami {

using namespace section_kit;
using namespace inspector_panel;

void voice_section(Gui& gui, std::string_view title, bool first, bool& denoise, bool& normalize) {
  SectionScope scope(title, first);
  switch_row(gui, tr("Supprimer le bruit de fond", "Remove background noise"), denoise);
  hint_label(tr("Clavier, ventilateur, bruit de la pièce. Traité sur ton ordinateur.",
                "Keyboard, fan, room noise. Processed on your computer."));
  switch_row(gui, tr("Normaliser le volume", "Normalize volume"), normalize);
  hint_label(tr("Volume constant à −16 LUFS, le standard du web et des réseaux sociaux.",
                "Consistent volume at −16 LUFS, the standard for the web and social media."));
}

void recorded_audio_section(Gui& gui, std::string_view title, bool first, RecordedAudioContext& c) {
  SectionScope scope(title, first);
  if (c.has_mic) {
    scaled_row(gui, tr("Micro", "Mic"), c.mic_volume, 100, slider_rows::mic_volume);
    switch_row(gui, tr("Couper le micro", "Mute mic"), c.mic_muted);
  }
  if (c.has_system) {
    scaled_row(gui, tr("Ordinateur", "Computer"), c.system_volume, 100, slider_rows::system_volume);
    switch_row(gui, tr("Couper le son de l'ordinateur", "Mute computer audio"), c.system_muted);
  }
}

void added_track_menu(Gui& gui, std::optional<std::uint64_t>& remove, std::uint64_t id, bool& muted) {
  ImGui::PushID(static_cast<int>(id));
  const Response r = icon_button(gui, 24, icon_trash, false, tr("Retirer la piste", "Remove track"));
  probe_rect(fmt::format("track-remove-{}", id), r.min, r.max);
  if (r.clicked) remove = id;
  ImGui::SameLine();
  // One control in both states, so that it keeps the keyboard focus when pressed.
  const Response m = muted ? icon_button(gui, "mute", 24, icon_speaker_slash, true, tr("Réactiver", "Unmute"))
                           : icon_button(gui, "mute", 24, icon_speaker_high, false, tr("Couper", "Mute"));
  probe_rect(fmt::format("track-mute-{}", id), m.min, m.max);
  if (m.clicked) muted = !muted;
  ImGui::PopID();
}

void track_offset_buttons(Gui& gui, double& offset) {
  if (plain_button(gui, "nudge-plus", ButtonKind::Ghost, 0, std::nullopt, "+10 ms")) offset += 0.01;
  ImGui::SameLine();
  if (plain_button(gui, "nudge-minus", ButtonKind::Ghost, 0, std::nullopt, "−10 ms")) offset -= 0.01;
}

namespace {

void added_track_row(Gui& gui, AudioClip& track, AddedTracksContext& c) {
  const float row_w = c.width - 22;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // Head line: icon, name (clickable), the track's menu at the right.
  const ImVec2 head = ImGui::GetCursorScreenPos();
  text_left_centred(painter, font_of(FontFamily::Icons, 15), head.x, head.y + 12,
                    IM_COL32(111, 207, 151, 255), glyph(icon_music_notes));
  const std::string name = track_display_name(track.name);
  const FontId name_font = font_of(FontFamily::Medium, 13);
  ImGui::SetCursorScreenPos(ImVec2(head.x + 22, head.y));
  const Hit name_hit =
      hit_area(fmt::format("track-name-{}", track.id),
               ImVec2(std::max(std::min(text_width(name, name_font), row_w - 22 - 60), 1.0f), 24));
  text_left_centred(painter, name_font, head.x + 22, head.y + 12, colour(palette::text), name);
  if (name_hit.hovered) gui.set_cursor(CursorShape::PointingHand);
  if (name_hit.clicked) c.requests.select = track.id;
  ImGui::SetCursorScreenPos(ImVec2(head.x + row_w - 52, head.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  added_track_menu(gui, c.requests.remove, track.id, track.muted);
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(ImVec2(head.x, head.y + 24 + ImGui::GetStyle().ItemSpacing.y));

  ImGui::PushID(static_cast<int>(track.id));
  scaled_row(gui, "Volume", track.volume, 100, slider_rows::mic_volume);
  probe_item(fmt::format("track-volume-{}", track.id));
  bool synced = track.sync;
  const std::array<SegmentOption<bool>, 2> modes{{{true, tr("Calée sur la vidéo", "Synced to video")},
                                                  {false, tr("Musique de fond", "Background music")}}};
  if (segmented(gui, fmt::format("amode{}", track.id), synced, modes, row_w)) {
    track.sync = synced;
    if (!synced) {
      track.offset = 0;
      if (track.replaced_mic) {
        track.replaced_mic = false;
        c.requests.unmute_check = true;
      }
    }
  }
  if (!track.sync) {
    hint_label(background_music_hint(track.duration, c.edited_duration));
    ImGui::PopID();
    return;
  }
  if (c.has_recorded_sound) {
    const bool this_one = c.aligning == track.id;
    const std::string label = this_one ? tr("Alignement en cours…", "Syncing…")
                                       : tr("Aligner automatiquement", "Sync automatically");
    if (plain_button(gui, fmt::format("align-{}", track.id), ButtonKind::Secondary, 0, icon_magnet, label,
                     !c.aligning.has_value()))
      c.requests.align = track.id;
    hint_label(
        tr("Compare ce son avec celui enregistré par Vorlami et le cale au millième de seconde près. Idéal "
           "pour un micro externe.",
           "Compares this audio with the audio Vorlami recorded and syncs it to the millisecond. Ideal for "
           "an external mic."));
  }
  if (c.has_mic) {
    if (switch_row(gui, tr("Remplacer le micro enregistré", "Replace recorded mic"), track.replaced_mic))
      c.requests.replaced_mic = track.replaced_mic;
  }
  const ImVec2 line = ImGui::GetCursorScreenPos();
  const std::string offset = offset_text(track.offset);
  text_left_centred(painter, font_of(FontFamily::Medium, 11), line.x, line.y + 12, colour(palette::muted),
                    offset);
  probe_rect(fmt::format("offset-{}", track.id), line, ImVec2(line.x + 100, line.y + 24));
  const float buttons = button_width(ButtonKind::Ghost, 0, std::nullopt, "+10 ms") +
                        button_width(ButtonKind::Ghost, 0, std::nullopt, "−10 ms") + 4;
  ImGui::SetCursorScreenPos(ImVec2(line.x + row_w - buttons, line.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  track_offset_buttons(gui, track.offset);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace

void added_tracks_section(Gui& gui, std::string_view title, bool first, AddedTracksContext& c) {
  SectionScope scope(title, first);
  hint_label(
      tr("Ajoute un micro externe, une voix off ou une musique. Tu peux aussi glisser un fichier sur la "
         "fenêtre.",
         "Add an external mic, a voiceover, or music. You can also drag a file onto the window."));
  for (AudioClip& track : c.tracks) {
    const bool selected = c.selected == track.id;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 10));
    {
      Inset inset(10, std::max(0.0f, ImGui::GetContentRegionAvail().x - c.width) + 10);
      ImGui::BeginGroup();
      added_track_row(gui, track, c);
      ImGui::EndGroup();
    }
    const float bottom = ImGui::GetItemRectMax().y + 10;
    painter->ChannelsSetCurrent(0);
    const ImVec2 max(top.x + c.width, bottom);
    if (selected) {
      painter->AddRectFilled(top, max, colour(palette::surface), 8);
      stroke_inside(painter, top, max, IM_COL32(111, 207, 151, 127), 8, 1);
    } else {
      stroke_inside(painter, top, max, white(15), 8, 1);
    }
    painter->ChannelsMerge();
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(c.width, bottom - top.y));
    probe_item(fmt::format("track-frame-{}", track.id));
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
  }
  const std::string label =
      c.importing ? tr("Import en cours…", "Importing…") : tr("Ajouter un audio…", "Add audio…");
  if (plain_button(gui, "add-audio", ButtonKind::Secondary, 1, icon_plus, label, !c.importing))
    c.requests.add_audio = true;
}

void sped_up_audio_note(Gui& /*gui*/, std::string_view title, bool first) {
  SectionScope scope(title, first);
  hint_label(tr("Le son est coupé sur les portions accélérées pour éviter l'effet « voix aiguë ».",
                "Audio is muted on sped-up sections to avoid the “chipmunk voice” effect."));
}

// ---- The tab

void audio_tab(Gui& gui, EditorState& state, EditorFrame& frame, float w) {
  Project& project = state.project.project;
  const Recording& recording = state.project.recording;
  const bool has_mic = recording.mic.has_value();
  const bool has_system = recording.system.has_value();
  bool first = true;
  if (has_mic) {
    voice_section(gui, tr("Voix", "Voice"), true, project.audio.denoise, project.audio.normalize);
    first = false;
  }
  if (has_mic || has_system) {
    RecordedAudioContext recorded{.has_mic = has_mic,
                                  .mic_volume = project.audio.mic_volume,
                                  .system_volume = project.audio.system_volume,
                                  .mic_muted = project.audio.mic_muted,
                                  .system_muted = project.audio.system_muted,
                                  .has_system = has_system};
    recorded_audio_section(gui, tr("Son enregistré", "Recorded audio"), first, recorded);
    first = false;
  }
  TrackRequests requests;
  std::optional<std::uint64_t> selected;
  if (state.selection.kind == SelectionKind::AudioClip) selected = state.selection.value;
  std::optional<std::uint64_t> aligning;
  if (state.sync_job) aligning = state.sync_job->id;
  AddedTracksContext tracks{.tracks = project.extra_audio,
                            .importing = state.import_job.has_value(),
                            .selected = selected,
                            .width = w,
                            .has_recorded_sound = has_mic || has_system,
                            .aligning = aligning,
                            .has_mic = has_mic,
                            .edited_duration = edited_duration(project),
                            .requests = requests};
  added_tracks_section(gui, tr("Pistes ajoutées", "Added tracks"), first, tracks);
  if (requests.add_audio) open_dialog(state, frame, InspectorDialog::AddedAudio);
  if (requests.select) state.selection = Selection::audio_clip(*requests.select);
  if (requests.align && index_of(project.extra_audio, *requests.align))
    start_track_sync(state, *requests.align);
  if (requests.remove) {
    remove_added_track(project, *requests.remove);
    if (state.selection.is(SelectionKind::AudioClip, *requests.remove)) state.selection = Selection::none();
  }
  if (requests.replaced_mic) {
    if (*requests.replaced_mic) {
      project.audio.mic_muted = true;
    } else {
      release_mic(project);
    }
  }
  if (requests.unmute_check) release_mic(project);
  if (has_sped_up_clip(project))
    sped_up_audio_note(gui, tr("Portions accélérées", "Sped-up sections"), false);
}

}  // namespace vorlami
