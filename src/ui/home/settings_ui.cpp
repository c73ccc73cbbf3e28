#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "i18n/language.hpp"
#include "platform/autostart.hpp"
#include "platform/file_dialog.hpp"
#include "platform/open.hpp"
#include "project/folders.hpp"
#include "project/settings.hpp"
#include "project/time_model.hpp"
#include "ui/fonts.hpp"
#include "ui/frame_host.hpp"
#include "ui/home/home_draw.hpp"
#include "ui/home/home_rules.hpp"
#include "ui/home/settings_ui.hpp"
#include "ui/icons.hpp"
#include "ui/logo.hpp"
#include "ui/shortcuts.hpp"
#include "updater/update_check.hpp"
#include "updater/update_download.hpp"
#include "updater/update_state.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {

constexpr Logger kLog{"settings"};

namespace fs = std::filesystem;
using namespace home_draw;

namespace {

constexpr Rgb heading{237, 238, 240};
constexpr float window_w = 760, window_h = 540;

void put(ImVec2 at) {
  ImGui::SetCursorScreenPos(at);
}

// Exports use the software H.264 encoder on Linux: no hardware encoder is probed here.
std::string encoder_display_name() {
  return tr("x264 (logiciel)", "x264 (software)");
}

struct Tab {
  Gui& gui;
  SettingsUiState& state;
  Config& config;
  SettingsOutcome& outcome;
  SettingsLayout& layout;
  std::span<const std::uint32_t> failed;
  float width;
};

void section_header(std::string_view text, bool first) {
  if (!first) space(14);
  text_item(text, font_of(FontFamily::Semibold, 12), palette::muted);
  space(2);
}

// One setting in a card: label (and hint) on the left, `control` drawn right to left from the right edge.
// `control` receives the right edge and the row's vertical centre and returns the width it used.
template <class Control>
void settings_row(float width, std::string_view label, std::optional<std::string_view> hint,
                  Control&& control) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float inner = width - 28;
  const FontId lf = font_of(FontFamily::Medium, 13);
  const FontId hf = font_of(FontFamily::Proportional, 11.5f);
  const float label_h = measure_text(label, lf).size.y;
  const float hint_wrap = at_least_one(inner * 0.55f);
  const float hint_h = hint ? layout_text(*hint, hf, hint_wrap).size.y : 0.0f;
  const float content_h = hint ? label_h + 2 + hint_h : std::max(label_h, 28.0f);
  const float h = std::max(content_h, 28.0f) + 20;
  const ImVec2 max(min.x + width, min.y + h);
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRectFilled(min, max, colour(Rgb{30, 32, 35}), 8);
  const float cy = min.y + h / 2;
  if (hint) {
    const float top = cy - content_h / 2;
    text_at(p, label, lf, ImVec2(min.x + 14, top), colour(heading));
    draw_text(p, hf, ImVec2(min.x + 14, top + label_h + 2), colour(palette::muted), *hint, hint_wrap);
  } else {
    text_at(p, label, lf, ImVec2(min.x + 14, cy - label_h / 2), colour(heading));
  }
  ImGui::PushID(label.data(), label.data() + label.size());
  control(max.x - 14, cy);
  ImGui::PopID();
  put(ImVec2(min.x, max.y));
  ImGui::Dummy(ImVec2(width, 6));
}

// Places a widget of width w with its right edge at `right` and centred on cy (height hgt).
void at_right(float right, float cy, float w, float hgt) {
  put(ImVec2(right - w, cy - hgt / 2));
}

template <class T>
Response segmented(Gui& gui, float right, float cy, const char* id, T& value,
                   const std::vector<SegmentOption<T>>& options, float width, bool* changed = nullptr) {
  at_right(right, cy, width, 26);
  Response r;
  r.min = ImGui::GetCursorScreenPos();
  r.max = ImVec2(r.min.x + width, r.min.y + 26);
  const bool c = segmented_control<T>(gui, id, value, options, true, width);
  if (changed) *changed = c;
  r.changed = c;
  return r;
}

Response toggle_at(Gui& gui, float right, float cy, bool& value) {
  at_right(right, cy, 30, 18);
  return toggle_switch(gui, "switch", value);
}

Response button_at(Gui& gui, float right, float cy, ButtonKind kind, int size, std::optional<char32_t> icon,
                   std::string_view label, bool enabled = true) {
  const float w = button_width(kind, size, icon, label);
  at_right(right, cy, w, button_metrics(kind, size).height);
  return button(gui, kind, size, icon, label, enabled);
}

// ---- Folder dialogs.

// What the folder dialog was opened for.
constexpr std::uint32_t dialog_projects = 1;
constexpr std::uint32_t dialog_exports = 2;

void start_folder_dialog(SettingsUiState& state, std::uint32_t purpose, const fs::path& start) {
  if (!state.folder_dialog)
    state.folder_dialog = std::make_unique<FileDialogJob>(state.services.choose_folder, state.services.wake);
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Folder;
  // A start folder whose name is not text is not handed to the dialog.
  if (utf8_valid(start.string())) request.start = start;
  if (state.folder_dialog->busy()) return;
  if (!state.folder_dialog->start(std::move(request), purpose)) {
    state.notice = std::pair{std::string(tr("La fenêtre de choix du dossier n'a pas pu s'ouvrir.",
                                            "The folder picker couldn't open.")),
                             true};
  }
}

void poll_folder_dialog(SettingsUiState& state, Config& config, SettingsOutcome& outcome) {
  if (!state.folder_dialog) return;
  std::optional<FileDialogAnswer> answer = state.folder_dialog->take();
  if (!answer) return;
  if (!answer->result) {
    state.notice = std::pair{trf("La fenêtre de choix du dossier n'a pas pu s'ouvrir : {}",
                                 "The folder picker couldn't open: {}", answer->result.error().message()),
                             true};
    return;
  }
  if (!*answer->result) return;  // cancelled
  const fs::path chosen = **answer->result;
  if (!utf8_valid(chosen.string())) {
    state.notice =
        std::pair{std::string(tr("Ce dossier ne peut pas être utilisé : son nom contient des caractères "
                                 "illisibles. Choisis-en un autre.",
                                 "This folder can't be used: its name holds unreadable characters. "
                                 "Choose another one.")),
                  true};
    return;
  }
  if (answer->purpose == dialog_projects) {
    change_projects_folder(state, config, outcome, chosen);
  } else {
    config.exports_dir = chosen;
    outcome.folders_changed = true;
  }
}

struct FolderRowClicks {
  Response change, open;
  std::optional<Response> reset;
};

FolderRowClicks folder_row(Gui& gui, float width, std::string_view label, const fs::path& folder, bool is_set,
                           bool dialog_running) {
  FolderRowClicks clicks;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float h = 10 + 18 + 4 + 18 + 6 + 24 + 10;
  const ImVec2 max(min.x + width, min.y + h);
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRectFilled(min, max, colour(Rgb{30, 32, 35}), 8);
  text_at(p, label, font_of(FontFamily::Medium, 13), ImVec2(min.x + 14, min.y + 10), colour(heading));
  text_at(p, glyph(icon_folder), font_of(FontFamily::Icons, 14), ImVec2(min.x + 14, min.y + 32),
          colour(palette::muted));
  text_at(p, shorten_folder_path(folder.string()), font_of(FontFamily::Proportional, 12),
          ImVec2(min.x + 34, min.y + 32), colour(palette::secondary));
  ImGui::PushID(label.data(), label.data() + label.size());
  put(ImVec2(min.x + 14, min.y + 56));
  clicks.change =
      button(gui, ButtonKind::Secondary, 0, icon_folder_open, tr("Changer…", "Change…"), !dialog_running);
  ImGui::SameLine(0, 6);
  clicks.open = button(gui, ButtonKind::Ghost, 0, std::nullopt, tr("Ouvrir", "Open"));
  if (is_set) {
    ImGui::SameLine(0, 6);
    clicks.reset =
        button(gui, ButtonKind::Ghost, 0, std::nullopt, tr("Emplacement par défaut", "Default location"));
  }
  ImGui::PopID();
  put(ImVec2(min.x, max.y));
  ImGui::Dummy(ImVec2(width, 6));
  return clicks;
}

// ---- Tabs.

std::string update_status(const UpdateState& s) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, UpdateUnreachable>)
          return "";
        else if constexpr (std::is_same_v<V, UpdateChecking>)
          return tr("Recherche en cours…", "Checking…");
        else if constexpr (std::is_same_v<V, UpdateUpToDate>)
          return tr("Vorlami est à jour.", "Vorlami is up to date.");
        else if constexpr (std::is_same_v<V, UpdateAvailable>)
          return trf("Version {} disponible.", "Version {} is available.", v.info.version);
        else if constexpr (std::is_same_v<V, UpdateDownloading>)
          return trf("Téléchargement de la version {} : {} %", "Downloading version {}: {}%", v.info.version,
                     static_cast<int>(std::clamp(v.progress, 0.0f, 1.0f) * 100));
        else if constexpr (std::is_same_v<V, UpdateReady>)
          return trf("Version {} prête : elle s'installera à la fermeture.",
                     "Version {} is ready. It will install when you quit.", v.info.version);
        else
          return v.message;
      },
      s);
}

void general_tab(Tab& t) {
  Config& c = t.config;
  section_header(tr("LANGUE", "LANGUAGE"), true);
  settings_row(
      t.width, tr("Langue de Vorlami", "Vorlami language"),
      tr("Automatique : celle de ton système.", "Automatic: your system language."), [&](float r, float cy) {
        bool changed = false;
        t.layout.language_control = segmented<Language>(t.gui, r, cy, "language", c.language,
                                                        {{Language::Auto, tr("Automatique", "Automatic")},
                                                         {Language::Fr, "Français"},
                                                         {Language::En, "English"}},
                                                        270, &changed);
        if (changed) set_ui_language(static_cast<std::uint8_t>(c.language));
      });

  section_header(tr("DOSSIERS", "FOLDERS"), false);
  const bool running = t.state.folder_dialog && t.state.folder_dialog->busy();
  const fs::path projects = projects_dir();
  FolderRowClicks pr =
      folder_row(t.gui, t.width, tr("Projets", "Projects"), projects, c.projects_dir.has_value(), running);
  t.layout.projects_change = pr.change;
  t.layout.projects_default = pr.reset;
  if (pr.open.clicked) t.state.services.open_folder(fs::absolute(projects));
  if (pr.change.clicked) start_folder_dialog(t.state, dialog_projects, projects);
  if (pr.reset && pr.reset->clicked) change_projects_folder(t.state, c, t.outcome, std::nullopt);
  const fs::path exports = exports_dir();
  FolderRowClicks ex = folder_row(t.gui, t.width, tr("Vidéos exportées", "Exported videos"), exports,
                                  c.exports_dir.has_value(), running);
  t.layout.exports_change = ex.change;
  if (ex.open.clicked) t.state.services.open_folder(fs::absolute(exports));
  if (ex.change.clicked) start_folder_dialog(t.state, dialog_exports, exports);
  if (ex.reset && ex.reset->clicked) {
    c.exports_dir.reset();
    t.outcome.folders_changed = true;
  }

  section_header(tr("DÉMARRAGE ET FENÊTRE", "STARTUP AND WINDOW"), false);
  settings_row(t.width, tr("Ouvrir Vorlami à l'ouverture de session", "Open Vorlami at login"), std::nullopt,
               [&](float r, float cy) {
                 bool value = c.launch_at_startup;
                 t.layout.launch_toggle = toggle_at(t.gui, r, cy, value);
                 if (t.layout.launch_toggle->changed) apply_open_at_login(t.state, c, value);
               });
  settings_row(t.width, tr("Quand je ferme la fenêtre", "When I close the window"),
               tr("Réduire garde Vorlami ouvert et ses raccourcis globaux actifs.",
                  "Minimize keeps Vorlami open and its global shortcuts active."),
               [&](float r, float cy) {
                 segmented<bool>(t.gui, r, cy, "close-mode", c.close_to_taskbar,
                                 {{false, tr("Quitter", "Quit")}, {true, tr("Réduire", "Minimize")}}, 180);
               });

  section_header(tr("MISES À JOUR", "UPDATES"), false);
  settings_row(t.width, tr("Installer les mises à jour automatiquement", "Install updates automatically"),
               tr("Téléchargées en arrière-plan, installées à la fermeture de Vorlami.",
                  "Downloaded in the background, installed when you quit Vorlami."),
               [&](float r, float cy) { toggle_at(t.gui, r, cy, c.auto_update); });
  const UpdateState us = updater_state_snapshot();
  const std::string status =
      trf("Version installée : {}. {}", "Installed version: {}. {}", running_version, update_status(us));
  settings_row(t.width, tr("Version de Vorlami", "Vorlami version"), status, [&](float r, float cy) {
    if (const auto* a = std::get_if<UpdateAvailable>(&us)) {
      if (button_at(t.gui, r, cy, ButtonKind::Secondary, 0, icon_download_simple,
                    tr("Télécharger", "Download"))
              .clicked) {
        start_update_download(*t.state.update_workers, a->info);
      }
    } else if (button_at(t.gui, r, cy, ButtonKind::Secondary, 0, icon_arrows_clockwise,
                         tr("Vérifier maintenant", "Check now"))
                   .clicked) {
      const bool automatic = c.auto_update;
      WorkerSet* workers = t.state.update_workers.get();
      if (auto started = workers->start(
              "update-check",
              [workers, automatic](std::stop_token stop) { check_for_updates(*workers, automatic, stop); });
          !started) {
        kLog.warn("cannot start the update check: {}", started.error().full());
      }
    }
  });

  section_header(tr("AIDE", "HELP"), false);
  settings_row(t.width, tr("Présentation de Vorlami", "Vorlami introduction"),
               tr("Les trois écrans affichés au premier lancement.",
                  "The three screens shown the first time you open Vorlami."),
               [&](float r, float cy) {
                 if (button_at(t.gui, r, cy, ButtonKind::Secondary, 0, icon_play, tr("Revoir", "Show again"))
                         .clicked) {
                   t.outcome.replay_intro = true;
                 }
               });
  settings_row(
      t.width, tr("Visite guidée de l'éditeur", "Editor tour"),
      tr("Se relance à la prochaine ouverture d'un projet. Aussi disponible avec « ? » dans l'éditeur.",
         "Starts again the next time you open a project. Also available with \"?\" in the editor."),
      [&](float r, float cy) {
        if (c.editor_tour_done) {
          if (button_at(t.gui, r, cy, ButtonKind::Secondary, 0, icon_arrow_counter_clockwise,
                        tr("Revoir", "Show again"))
                  .clicked) {
            c.editor_tour_done = false;
            t.state.notice = std::pair{std::string(tr("La visite guidée démarrera à l'ouverture d'un projet.",
                                                      "The tour will start when you open a project.")),
                                       false};
          }
        } else {
          const std::string text = tr("Prévue au prochain projet", "Scheduled for the next project");
          const FontId f = font_of(FontFamily::Medium, 11);
          const ImVec2 s = measure_text(text, f).size;
          text_at(ImGui::GetWindowDrawList(), text, f, ImVec2(r - s.x, cy - s.y / 2), colour(palette::muted));
        }
      });
}

void recording_tab(Tab& t) {
  Config& c = t.config;
  section_header(tr("AVANT D'ENREGISTRER", "BEFORE RECORDING"), true);
  settings_row(t.width, tr("Compte à rebours", "Countdown"),
               tr("Laisse le temps de se préparer. Il est retiré de la vidéo.",
                  "Gives you time to get ready. It's removed from the video."),
               [&](float r, float cy) {
                 float right = r;
                 if (c.countdown) {
                   t.layout.countdown_secs =
                       segmented<std::uint32_t>(t.gui, right, cy, "cd-secs", c.countdown_secs,
                                                {{3, "3 s"}, {5, "5 s"}, {10, "10 s"}}, 150);
                   right -= 150 + 8;
                 }
                 t.layout.countdown_toggle = toggle_at(t.gui, right, cy, c.countdown);
               });
  section_header(tr("QUALITÉ", "QUALITY"), false);
  settings_row(t.width, tr("Images par seconde", "Frame rate"),
               tr("60 ips pour des mouvements très fluides, 30 ips pour des fichiers plus légers.",
                  "60 fps for very smooth motion, 30 fps for smaller files."),
               [&](float r, float cy) {
                 t.layout.fps_control = segmented<std::uint32_t>(
                     t.gui, r, cy, "cap-fps", c.capture_fps,
                     {{30, tr("30 ips", "30 fps")}, {60, tr("60 ips", "60 fps")}}, 150);
               });
  section_header(tr("APRÈS L'ENREGISTREMENT", "AFTER RECORDING"), false);
  settings_row(
      t.width, tr("Ouvrir directement l'éditeur", "Open the editor right away"),
      tr("Sinon, la vidéo est rangée dans les récents.", "Otherwise, the video goes to your recents."),
      [&](float r, float cy) { toggle_at(t.gui, r, cy, c.open_editor_after); });
}

void editing_tab(Tab& t) {
  Config& c = t.config;
  section_header(tr("NOUVEAUX PROJETS", "NEW PROJECTS"), true);
  settings_row(t.width, tr("Zooms automatiques", "Automatic zooms"),
               tr("Un zoom placé à chaque série de clics.", "A zoom added for each series of clicks."),
               [&](float r, float cy) { t.layout.zoom_toggle = toggle_at(t.gui, r, cy, c.auto_zoom); });
  if (c.auto_zoom) {
    settings_row(t.width, tr("Niveau des zooms", "Zoom level"), std::nullopt, [&](float r, float cy) {
      const std::string value = format_f32_trimmed(round_zoom_level(c.zoom_level)) + "×";
      const FontId f = font_of(FontFamily::Medium, 12);
      const ImVec2 s = measure_text(value, f).size;
      text_at(ImGui::GetWindowDrawList(), value, f, ImVec2(r - s.x, cy - s.y / 2), colour(heading));
      float v = c.zoom_level;
      at_right(r - s.x - 8, cy, 160, 18);
      ImGui::PushID("set-zoom");
      if (slider(t.gui, "level", 1.2f, 3.0f, 160, v)) c.zoom_level = round_zoom_level(v);
      ImGui::PopID();
    });
  }
  settings_row(t.width, tr("Accélérer la frappe", "Speed up typing"),
               tr("Les longs passages au clavier sont accélérés automatiquement.",
                  "Long stretches of typing are sped up automatically."),
               [&](float r, float cy) { toggle_at(t.gui, r, cy, c.auto_speedup); });
  settings_row(t.width, tr("Afficher les raccourcis", "Show shortcuts"),
               tr("Montre les raccourcis clavier tapés (Ctrl+C…) dans la vidéo.",
                  "Shows the keyboard shortcuts you press (Ctrl+C…) in the video."),
               [&](float r, float cy) { toggle_at(t.gui, r, cy, c.show_keys); });
  settings_row(t.width, tr("Supprimer le bruit de fond", "Remove background noise"), std::nullopt,
               [&](float r, float cy) { toggle_at(t.gui, r, cy, c.denoise); });
  settings_row(t.width, tr("Normaliser le volume de la voix", "Normalize voice volume"), std::nullopt,
               [&](float r, float cy) { toggle_at(t.gui, r, cy, c.normalize); });
  section_header(tr("EXPORT PAR DÉFAUT", "DEFAULT EXPORT"), false);
  settings_row(t.width, "Format", std::nullopt, [&](float r, float cy) {
    segmented<ExportFormat>(t.gui, r, cy, "def-fmt", c.default_export.format,
                            {{ExportFormat::Mp4, "MP4"}, {ExportFormat::Gif, "GIF"}}, 150);
  });
  if (c.default_export.format == ExportFormat::Mp4) {
    settings_row(t.width, tr("Qualité", "Quality"), std::nullopt, [&](float r, float cy) {
      segmented<std::uint32_t>(t.gui, r, cy, "def-res", c.default_export.resolution,
                               {{720, "720p"}, {1080, "1080p"}, {1440, "1440p"}, {2160, "4K"}}, 240);
    });
    settings_row(t.width, tr("Images par seconde", "Frame rate"), std::nullopt, [&](float r, float cy) {
      segmented<std::uint32_t>(t.gui, r, cy, "def-fps", c.default_export.fps, {{30, "30"}, {60, "60"}}, 110);
    });
  }
  settings_row(t.width, tr("Encodeur vidéo", "Video encoder"),
               trf("Actuellement : {}", "Currently: {}", encoder_display_name()), [&](float r, float cy) {
                 const Encoder before = c.encoder;
                 segmented<Encoder>(t.gui, r, cy, "encoder", c.encoder,
                                    {{Encoder::Auto, tr("Automatique", "Automatic")},
                                     {Encoder::Software, tr("Logiciel", "Software")}},
                                    190);
                 if (c.encoder != before) encoder_preference.store(c.encoder);
               });
  settings_row(t.width,
               tr("Afficher la vidéo dans le gestionnaire de fichiers après l'export",
                  "Show the video in the file manager after export"),
               std::nullopt, [&](float r, float cy) { toggle_at(t.gui, r, cy, c.reveal_after_export); });
}

const char* shortcut_label(std::size_t i) {
  switch (i) {
    case 0:
      return tr("Démarrer / arrêter l'enregistrement", "Start / stop recording");
    case 1:
      return tr("Pause / reprise de l'enregistrement", "Pause / resume recording");
    case 2:
      return tr("Lecture / pause", "Play / pause");
    case 3:
      return tr("Couper à la tête de lecture", "Split at playhead");
    case 4:
      return tr("Ajouter un zoom", "Add a zoom");
    case 5:
      return tr("Supprimer la sélection", "Delete selection");
    case 6:
      return tr("Exporter", "Export");
    case 7:
      return tr("Annuler", "Undo");
    default:
      return tr("Rétablir", "Redo");
  }
}

void shortcut_row(Tab& t, std::size_t i, bool registration_failed) {
  const bool conflict = shortcut_conflict(t.config.shortcuts, i);
  std::string warning;
  if (registration_failed)
    warning = tr("Déjà utilisé par une autre application", "Already used by another app");
  else if (conflict)
    warning = tr("Même raccourci qu'une autre action", "Same shortcut as another action");
  const bool capturing = t.state.capturing == i;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float h = (warning.empty() ? 28.0f : 34.0f) + 16;
  const ImVec2 max(min.x + t.width, min.y + h);
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRectFilled(min, max, colour(Rgb{30, 32, 35}), 8);
  if (capturing)
    p->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
               colour(palette::accent), 8);
  const float cy = min.y + h / 2;
  const FontId lf = font_of(FontFamily::Medium, 13);
  if (warning.empty()) {
    text_at(p, shortcut_label(i), lf, ImVec2(min.x + 14, cy - 8), colour(heading));
  } else {
    text_at(p, shortcut_label(i), lf, ImVec2(min.x + 14, cy - 17), colour(heading));
    text_at(p, warning, font_of(FontFamily::Proportional, 11), ImVec2(min.x + 14, cy + 2),
            colour(palette::meter_amber));
  }
  ImGui::PushID(static_cast<int>(i));
  const float right = max.x - 14;
  std::string keys;
  if (!capturing) {
    const Response change =
        button_at(t.gui, right, cy, ButtonKind::Secondary, 0, std::nullopt, tr("Modifier", "Change"));
    t.layout.shortcut_change[i] = change;
    if (change.clicked) t.state.capturing = static_cast<std::uint8_t>(i);
    const std::vector<std::string> parts = format_shortcut(shortcut_at(t.config.shortcuts, i));
    float total = 0;
    const FontId kf = font_of(FontFamily::Medium, 11);
    for (const auto& part : parts) total += std::max(text_width(part, kf) + 10, 18.0f) + 4;
    float x = change.min.x - 6 - total;
    for (const auto& part : parts) {
      put(ImVec2(x, cy - 9));
      tag_label(part);
      x += std::max(text_width(part, kf) + 10, 18.0f) + 4;
      if (!keys.empty()) keys += " ";
      keys += part;
    }
  } else {
    const Response cancel =
        button_at(t.gui, right, cy, ButtonKind::Ghost, 0, std::nullopt, tr("Annuler", "Cancel"));
    t.layout.shortcut_change[i] = cancel;
    if (cancel.clicked) t.state.capturing = 255;
    const std::string text = tr("Appuie sur la combinaison…", "Press the key combination…");
    const FontId f = font_of(FontFamily::Medium, 12);
    const ImVec2 s = measure_text(text, f).size;
    text_at(p, text, f, ImVec2(cancel.min.x - 4 - s.x, cy - s.y / 2), colour(palette::accent));
  }
  ImGui::PopID();
  t.layout.shortcut_warning[i] = warning;
  t.layout.shortcut_keys[i] = keys;
  put(ImVec2(min.x, max.y));
  ImGui::Dummy(ImVec2(t.width, 6));
}

void shortcuts_tab(Tab& t) {
  t.layout.shortcut_change.assign(shortcut_count, Response{});
  t.layout.shortcut_warning.assign(shortcut_count, std::string());
  t.layout.shortcut_keys.assign(shortcut_count, std::string());
  auto failed = [&](std::uint32_t action) {
    return std::find(t.failed.begin(), t.failed.end(), action) != t.failed.end();
  };
  section_header(tr("PARTOUT (MÊME QUAND VORLAMI EST EN ARRIÈRE-PLAN)",
                    "EVERYWHERE (EVEN WHEN VORLAMI IS IN THE BACKGROUND)"),
                 true);
  shortcut_row(t, 0, failed(1));
  shortcut_row(t, 1, failed(2));
  section_header(tr("DANS L'ÉDITEUR", "IN THE EDITOR"), false);
  for (std::size_t i = 2; i < shortcut_count; ++i) shortcut_row(t, i, false);
  space(6);
  t.layout.restore_shortcuts = button(t.gui, ButtonKind::Ghost, 0, icon_arrow_counter_clockwise,
                                      tr("Rétablir les raccourcis par défaut", "Restore default shortcuts"));
  if (t.layout.restore_shortcuts->clicked) {
    t.config.shortcuts = shortcuts_default();
    t.state.capturing = 255;
    t.outcome.shortcuts_changed = true;
  }
}

void about_tab(Tab& t) {
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImDrawList* p = ImGui::GetWindowDrawList();
  // The logo needs the window's GL context; headless frames draw without it.
  if (ImGui::GetIO().BackendRendererName) {
    if (auto logo = app_logo_texture(t.gui))
      p->AddImage(logo->imgui_id(), top, ImVec2(top.x + 44, top.y + 44));
  }
  text_at(p, "Vorlami", font_of(FontFamily::Semibold, 18), ImVec2(top.x + 56, top.y + 2), colour(heading));
  text_at(p, fmt::format("Version {}", running_version), font_of(FontFamily::Proportional, 11),
          ImVec2(top.x + 56, top.y + 26), colour(palette::muted));
  ImGui::Dummy(ImVec2(t.width, 44));
  space(14);
  auto entry = [&](std::string_view label, std::string_view value) {
    text_item(label, font_of(FontFamily::Semibold, 12), palette::muted);
    text_item(value, font_of(FontFamily::Proportional, 12), palette::secondary, t.width);
    space(6);
  };
  entry(tr("Encodeur", "Encoder"), encoder_display_name());
  entry(tr("Données de l'application", "App data"), app_config_dir().string());
  entry(tr("Projets", "Projects"), projects_dir().string());
  space(6);
  hint_label(tr(
      "Tout est traité sur ton ordinateur : aucune vidéo, aucun son n'est envoyé en ligne. Vorlami utilise "
      "ffmpeg (LGPL/GPL), la police Inter (OFL) et des photos sous licence Unsplash.",
      "Everything is processed on your computer: no video or audio is ever sent online. Vorlami uses "
      "ffmpeg (LGPL/GPL), the Inter typeface (OFL), and photos under the Unsplash license."));
  space(16);
  if (!t.state.confirm_reset) {
    t.layout.reset_button = button(t.gui, ButtonKind::SoftDanger, 0, icon_arrow_counter_clockwise,
                                   tr("Réinitialiser tous les réglages…", "Reset all settings…"));
    if (t.layout.reset_button->clicked) t.state.confirm_reset = true;
    return;
  }
  text_item(
      tr("Les réglages et raccourcis reviennent à leurs valeurs d'origine. Tes projets et presets sont "
         "conservés.",
         "Settings and shortcuts go back to their original values. Your projects and presets are kept."),
      font_of(FontFamily::Proportional, 13), palette::secondary, t.width);
  t.layout.reset_confirm =
      button(t.gui, ButtonKind::SoftDanger, 0, std::nullopt, tr("Réinitialiser", "Reset"));
  ImGui::SameLine(0, 8);
  const bool cancel = button(t.gui, ButtonKind::Ghost, 0, std::nullopt, tr("Annuler", "Cancel")).clicked;
  if (t.layout.reset_confirm->clicked) {
    t.config = reset_config(t.config);
    // The language setting is back to Automatic: the interface follows it now, not at the next start, so
    // that the picker and the texts agree.
    set_ui_language(static_cast<std::uint8_t>(t.config.language));
    if (!t.state.services.set_open_at_login(false)) kLog.warn("the autostart entry is still there");
    t.outcome.shortcuts_changed = true;
    t.outcome.folders_changed = true;
    t.state.confirm_reset = false;
    t.state.notice = std::pair{std::string(tr("Réglages réinitialisés.", "Settings reset.")), false};
  } else if (cancel) {
    t.state.confirm_reset = false;
  }
}

struct NavEntry {
  SettingsTab tab;
  const char* fr;
  const char* en;
  char32_t icon;
};
constexpr NavEntry nav_entries[5] = {
    {SettingsTab::GeneralTab, "Général", "General", icon_gear_six},
    {SettingsTab::RecordingTab, "Enregistrement", "Recording", icon_record},
    {SettingsTab::EditingTab, "Montage et export", "Editing and export", icon_film_strip},
    {SettingsTab::ShortcutsTab, "Raccourcis clavier", "Keyboard shortcuts", icon_keyboard},
    {SettingsTab::AboutTab, "À propos", "About", icon_info},
};

void settings_window(Tab& t, ImVec2 o) {
  const float x0 = o.x, y0 = o.y, x1 = o.x + window_w, y1 = o.y + window_h;
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + 196, y1), colour(palette::window_bg), 12,
                   ImDrawFlags_RoundCornersLeft);
  p->AddLine(ImVec2(x0 + 196, y0), ImVec2(x0 + 196, y1), white(15));
  text_at(p, tr("Réglages", "Settings"), font_of(FontFamily::Semibold, 17), ImVec2(x0 + 20, y0 + 22),
          colour(heading));
  for (int i = 0; i < 5; ++i) {
    const NavEntry& e = nav_entries[i];
    const ImVec2 a(x0 + 10, y0 + 62 + 34.0f * static_cast<float>(i));
    const ImVec2 b(x0 + 186, a.y + 30);
    put(a);
    ImGui::PushID("nav");
    ImGui::PushID(i);
    bool clicked = ImGui::InvisibleButton("entry", ImVec2(b.x - a.x, b.y - a.y));
    const bool hovered = ImGui::IsItemHovered();
    const ImGuiID id = ImGui::GetItemID();
    ImGui::PopID();
    ImGui::PopID();
    if (focus_area(t.gui, id, a, b, 8)) clicked = true;
    Response r;
    r.id = id;
    r.min = a;
    r.max = b;
    r.clicked = clicked;
    r.hovered = hovered;
    t.layout.nav.push_back(r);
    if (hovered) t.gui.set_cursor(CursorShape::PointingHand);
    const bool selected = t.state.tab == e.tab;
    if (selected)
      p->AddRectFilled(a, b, colour(palette::track), 6);
    else if (hovered)
      p->AddRectFilled(a, b, colour(palette::surface_hover), 6);
    const float cy = (a.y + b.y) / 2;
    const FontId icons = font_of(FontFamily::Icons, 15);
    const std::string g = glyph(e.icon);
    text_at(p, g, icons, ImVec2(x0 + 20, cy - measure_text(g, icons).size.y / 2),
            colour(selected ? palette::accent : palette::secondary));
    const FontId lf = font_of(FontFamily::Medium, 13);
    const char* label = tr(e.fr, e.en);
    text_at(p, label, lf, ImVec2(x0 + 44, cy - measure_text(label, lf).size.y / 2),
            colour(selected ? heading : palette::secondary));
    if (clicked) {
      t.state.tab = e.tab;
      t.state.capturing = 255;
      t.state.confirm_reset = false;
    }
  }

  // Footer.
  p->AddLine(ImVec2(x0 + 196, y1 - 56), ImVec2(x1, y1 - 56), white(15));
  const std::string done = tr("Terminé", "Done");
  const float dw = button_width(ButtonKind::Primary, 1, std::nullopt, done);
  put(ImVec2(x1 - 20 - dw, y1 - 28 - 14));
  t.layout.done = button(t.gui, ButtonKind::Primary, 1, std::nullopt, done);
  if (t.layout.done.clicked) t.outcome.closed = true;
  if (t.state.notice) {
    const FontId nf = font_of(FontFamily::Medium, 11);
    const ImVec4 clip(x0 + 216, y1 - 44, x1 - 20 - dw - 8, y1 - 12);
    const ImVec2 s = measure_text(t.state.notice->first, nf).size;
    const float nx = std::max(x0 + 216, x1 - 20 - dw - 8 - s.x);
    text_at(p, t.state.notice->first, nf, ImVec2(nx, y1 - 28 - s.y / 2),
            colour(t.state.notice->second ? palette::meter_amber : palette::meter_green), &clip);
    t.layout.notice = t.state.notice->first;
  }

  // Body.
  const ImVec2 b0(x0 + 224, y0 + 22), b1(x1 - 20, y1 - 62);
  put(b0);
  ImGui::PushID("settings-body");
  ImGui::PushID(static_cast<int>(t.state.tab));
  ImGui::BeginChild("scroll", ImVec2(b1.x - b0.x, b1.y - b0.y), false, ImGuiWindowFlags_NoBackground);
  t.width = at_least_one(b1.x - b0.x - 14);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  switch (t.state.tab) {
    case SettingsTab::GeneralTab:
      general_tab(t);
      break;
    case SettingsTab::RecordingTab:
      recording_tab(t);
      break;
    case SettingsTab::EditingTab:
      editing_tab(t);
      break;
    case SettingsTab::ShortcutsTab:
      shortcuts_tab(t);
      break;
    case SettingsTab::AboutTab:
      about_tab(t);
      break;
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace

SettingsServices SettingsServices::real() {
  SettingsServices s;
  s.choose_folder = [](const FileDialogRequest& request, std::stop_token stop) {
    return run_file_dialog(request, std::move(stop));
  };
  s.wake = [] { FrameHost::wake(); };
  s.set_open_at_login = [](bool enable) {
    const bool ok = set_launch_at_startup(enable);
    if (enable) return ok;
    // Removing the entry reports success whatever happened; what counts is that no entry is left.
    const auto path = autostart_entry_path();
    std::error_code ec;
    return !path || !fs::exists(fs::symlink_status(*path, ec));
  };
  s.open_folder = [](const fs::path& folder) { open_path(folder); };
  return s;
}

void settings_capture_step(Gui& gui, SettingsUiState& state, Config& config, SettingsOutcome& outcome) {
  if (state.capturing == 255) {
    if (escape_pressed(gui)) outcome.closed = true;
    return;
  }
  // Every key press of the frame in turn: a bare modifier pressed first (Ctrl, then R) is skipped, and the
  // next key of the same frame still counts.
  for (const InputEvent& e : gui.input.events) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (!k || !k->pressed) continue;
    const CaptureResult r = capture_key(k->key, k->modifiers);
    if (std::holds_alternative<CaptureIgnore>(r)) continue;
    if (std::holds_alternative<CaptureCancel>(r)) {
      state.capturing = 255;
      return;
    }
    const std::size_t index = state.capturing;
    if (index < shortcut_count) {
      shortcut_at(config.shortcuts, index) = std::get<Shortcut>(r);
      if (index <= 1) outcome.shortcuts_changed = true;
    }
    state.capturing = 255;
    return;
  }
}

void change_projects_folder(SettingsUiState& state, Config& config, SettingsOutcome& outcome,
                            const std::optional<fs::path>& to) {
  const fs::path target = to ? *to : default_projects_dir();
  if (!utf8_valid(target.string())) {
    state.notice =
        std::pair{std::string(tr("Ce dossier ne peut pas être utilisé : son nom contient des caractères "
                                 "illisibles. Choisis-en un autre.",
                                 "This folder can't be used: its name holds unreadable characters. "
                                 "Choose another one.")),
                  true};
    return;
  }
  const fs::path current = projects_dir();
  FolderMove move;
  if (!same_folder(current, target)) move = move_projects(current, target);
  config.projects_dir = to;
  // Back to the default: that folder is kept, so that a later change of language does not move it again.
  config.kept_projects_dir = to ? std::nullopt : std::optional<fs::path>(target);
  outcome.folders_changed = true;
  state.notice = folder_move_notice(move);
}

void apply_open_at_login(SettingsUiState& state, Config& config, bool wanted) {
  if (state.services.set_open_at_login(wanted)) {
    config.launch_at_startup = wanted;
    return;
  }
  config.launch_at_startup = !wanted;
  state.notice = std::pair{std::string(tr("Impossible de modifier le démarrage automatique.",
                                          "Couldn't change the startup setting.")),
                           true};
}

SettingsOutcome settings_modal(Gui& gui, SettingsUiState& state, Config& config,
                               std::span<const std::uint32_t> failed, SettingsLayout* layout_out) {
  SettingsLayout scratch;
  SettingsLayout& layout = layout_out ? *layout_out : scratch;
  layout = SettingsLayout{};
  SettingsOutcome outcome;
  poll_folder_dialog(state, config, outcome);
  if (state.folder_dialog && state.folder_dialog->busy()) gui.request_repaint_after(0.1);
  if (begin_dialog("settings", 0, 12, ImVec2(window_w, window_h))) {
    const ImVec2 o = ImGui::GetWindowPos();
    layout.window_min = o;
    layout.window_max = ImVec2(o.x + window_w, o.y + window_h);
    Tab t{gui, state, config, outcome, layout, failed, 0};
    settings_window(t, o);
    ImGui::EndPopup();
  }
  settings_capture_step(gui, state, config, outcome);
  if (outcome.closed || outcome.replay_intro) {
    state.capturing = 255;
    state.confirm_reset = false;
    // A dialog still open goes with the window: its answer would otherwise move the projects the next time
    // the window opens.
    state.folder_dialog.reset();
    close_popup("settings");
  }
  return outcome;
}

void SettingsHotkeys::opened(GlobalShortcuts& global) {
  failed_ = global.failed_actions();
  register_global_shortcuts(global, {});
}

void SettingsHotkeys::changed(GlobalShortcuts& global, const Shortcuts& shortcuts) {
  rebuild_shortcut_bindings(global, shortcuts);
  failed_ = global.failed_actions();
  register_global_shortcuts(global, {});
}

void SettingsHotkeys::closed(GlobalShortcuts& global, const Shortcuts& shortcuts) {
  rebuild_shortcut_bindings(global, shortcuts);
  failed_ = global.failed_actions();
}

}  // namespace vorlami
