#include "ui/editor/inspector/inspector_rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "motion/auto_zoom.hpp"
#include "project/look.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "ui/icons.hpp"
#include "ui/shortcuts.hpp"
#include "util/utf8.hpp"

namespace vorlami {

// ---- Background

BackgroundKind background_kind(const Background& background) {
  if (std::holds_alternative<BackgroundGradient>(background) ||
      std::holds_alternative<BackgroundCustom>(background))
    return BackgroundKind::Gradient;
  if (std::holds_alternative<BackgroundColor>(background)) return BackgroundKind::Colour;
  return BackgroundKind::Image;
}

Background pick_background_kind(const Background& current, BackgroundKind option) {
  if (option == background_kind(current)) return current;
  switch (option) {
    case BackgroundKind::Gradient:
      return BackgroundGradient{0};
    case BackgroundKind::Colour:
      return BackgroundColor{{43, 52, 64}};
    case BackgroundKind::Image:
      break;
  }
  return BackgroundWallpaper{0};
}

Background custom_gradient_from(const Background& current) {
  if (std::holds_alternative<BackgroundCustom>(current)) return current;
  std::size_t index = 0;
  if (const auto* g = std::get_if<BackgroundGradient>(&current); g && g->index < builtin_gradients.size())
    index = static_cast<std::size_t>(g->index);
  BackgroundCustom custom;
  custom.stops = builtin_gradients[index].stops;
  custom.angle = 135.0f;
  custom.radial = false;
  return custom;
}

std::optional<Color> background_colour(const Background& background) {
  if (const auto* c = std::get_if<BackgroundColor>(&background)) return c->color;
  return std::nullopt;
}

bool colour_is_custom(const Color& colour) {
  return std::ranges::find(background_swatches, colour) == background_swatches.end();
}

std::string hex_text(const Color& colour) {
  return fmt::format("#{:02X}{:02X}{:02X}", colour[0], colour[1], colour[2]);
}

std::optional<Color> parse_hex_colour(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  Color out{};
  for (std::size_t i = 0; i < 3; ++i) {
    unsigned value = 0;
    const char* first = text.data() + 2 * i;
    const auto [end, ec] = std::from_chars(first, first + 2, value, 16);
    if (ec != std::errc{} || end != first + 2) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

float background_tile_side(float w) {
  return (w - 40.0f) / 6.0f;
}

// ---- Window frame

float trim_limit(const Recording& loaded) {
  const std::uint32_t h = loaded.crop ? (*loaded.crop)[3] : loaded.capture_h;
  return static_cast<float>(std::min<std::uint32_t>(std::max<std::uint32_t>(h / 2, 1), 400));
}

std::array<float, 2> trim_slider_range(float limit) {
  // A picture under 16 pixels gives a limit below the slider's 8: the range would run backwards.
  return {std::min(8.0f, limit), limit};
}

// ---- Look presets

std::vector<Preset> builtin_look_presets() {
  const Project base = project_from_recording("", Recording{});
  // The background comes as its own kind, not as a Background: GCC 12 at -O2 takes the string of a
  // temporary variant's image kind for uninitialized when the temporary goes.
  auto make = [&]<class Kind>(std::string name, Kind bg, float padding, float radius, float shadow,
                              bool inset) {
    Preset p;
    p.name = std::move(name);
    p.camera = base.camera;
    p.cursor = base.cursor;
    p.style.background = std::move(bg);
    p.style.padding = padding;
    p.style.radius = radius;
    p.style.shadow = shadow;
    p.style.inset = inset;
    p.style.overlay.reset();
    p.style.mockup = Mockup{};
    return p;
  };
  std::vector<Preset> out;
  out.push_back(make("Vorlami", BackgroundGradient{0}, 0.07f, 14, 0.6f, false));
  Preset launch = make(tr("Lancement", "Launch"), BackgroundGradient{1}, 0.09f, 18, 0.8f, false);
  launch.cursor.size = 1.8f;
  launch.camera.size = 0.26f;
  launch.camera.shape = CameraShape::Rounded;
  out.push_back(launch);
  Preset docs = make("Documentation", BackgroundColor{{233, 230, 224}}, 0.05f, 10, 0.35f, false);
  docs.cursor.click_effect = ClickEffect::Ripple;
  out.push_back(docs);
  Preset browser = make(tr("Navigateur", "Browser"), BackgroundWallpaper{0}, 0.08f, 12, 0.75f, false);
  browser.style.mockup.kind = MockupKind::Browser;
  browser.style.mockup.dark = false;
  out.push_back(browser);
  Preset studio = make(tr("Studio macOS", "macOS Studio"), BackgroundWallpaper{1}, 0.09f, 12, 0.8f, false);
  studio.style.mockup.kind = MockupKind::MacOS;
  studio.style.mockup.dark = true;
  studio.style.mockup.title = tr("Démo", "Demo");
  out.push_back(studio);
  out.push_back(make(tr("Minuit", "Midnight"), BackgroundGradient{8}, 0.07f, 14, 0.7f, true));
  return out;
}

std::vector<Preset> combined_look_presets(const Config& config) {
  std::vector<Preset> all = builtin_look_presets();
  all.insert(all.end(), config.presets.begin(), config.presets.end());
  return all;
}

std::string current_look_name(const Project& project, const std::vector<Preset>& presets) {
  for (const Preset& p : presets) {
    if (p.style == project.style && p.camera.shape == project.camera.shape && p.cursor == project.cursor)
      return p.name;
  }
  return tr("Style personnalisé", "Custom style");
}

bool store_look_preset(Config& config, const Project& project, std::string_view typed_name) {
  const std::string_view name = trim_white_space(typed_name);
  if (name.empty()) return false;
  Preset p = last_look(project);
  p.name = std::string(name);
  std::erase_if(config.presets, [&](const Preset& old) { return old.name == p.name; });
  config.presets.push_back(std::move(p));
  return true;
}

Preset last_look(const Project& project) {
  return Preset{"", project.style, project.camera, project.cursor};
}

// ---- Automatic zooms and speed-ups

Project recalculate_zooms(const Project& project, const Recording& recording, const Events& events) {
  Project copy = project;
  std::erase_if(copy.zooms, [](const ZoomSegment& z) { return z.auto_; });
  const std::vector<ZoomSegment> fresh = cluster_clicks(recording, events, copy);
  merge_automatic(copy.zooms, fresh);
  return copy;
}

Project recalculate_speedups(const Project& project, const Recording& recording, const Events& events,
                             bool add) {
  Project copy = project;
  std::erase_if(copy.speedups, [](const SpeedSegment& s) { return s.auto_; });
  if (add) {
    const std::vector<SpeedSegment> fresh = detect_typing_bursts(recording, events, copy);
    merge_automatic(copy.speedups, fresh);
  }
  return copy;
}

void follow_automatic_levels(Project& project) {
  for (ZoomSegment& z : project.zooms)
    if (z.auto_) z.level = project.zoom.default_level;
}

void follow_typing_speed(Project& project) {
  for (SpeedSegment& s : project.speedups)
    if (s.auto_) s.speed = project.typing.speed;
}

// ---- Added tracks

bool any_track_replaces_mic(const std::vector<AudioClip>& tracks) {
  return std::ranges::any_of(tracks, [](const AudioClip& c) { return c.replaced_mic; });
}

void remove_added_track(Project& project, std::uint64_t id) {
  auto it = std::ranges::find_if(project.extra_audio, [&](const AudioClip& c) { return c.id == id; });
  if (it == project.extra_audio.end()) return;
  const bool replaced = it->replaced_mic;
  project.extra_audio.erase(it);
  if (replaced && !any_track_replaces_mic(project.extra_audio)) project.audio.mic_muted = false;
}

void release_mic(Project& project) {
  if (!any_track_replaces_mic(project.extra_audio)) project.audio.mic_muted = false;
}

std::string track_display_name(std::string_view name) {
  std::size_t i = 0;
  for (int n = 0; n < 26 && i < name.size(); ++n) utf8_next(name, i);
  return std::string(name.substr(0, i));
}

std::string minutes_seconds(double seconds) {
  const double t = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxSourceSeconds * 100) : 0.0;
  const auto s = static_cast<std::uint64_t>(t);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string background_music_hint(double duration, double edited) {
  const std::string played = minutes_seconds(std::min(duration, edited));
  const std::string total = minutes_seconds(edited);
  return trf("Joue en continu sous la vidéo ({} sur {}). Glisse la piste dans la timeline pour la décaler.",
             "Plays continuously under the video ({} of {}). Drag the track in the timeline to shift it.",
             played, total);
}

std::string offset_text(double offset) {
  const std::string value = std::string(offset >= 0 ? "+" : "-") + format_decimal(3, std::fabs(offset));
  return trf("Décalage {} s", "Offset {} s", value);
}

bool has_sped_up_clip(const Project& project) {
  return std::ranges::any_of(project.clips, [](const Clip& c) { return std::fabs(c.speed - 1.0f) > 0.01f; });
}

// ---- Numbers and texts

float quantize(float value, float step) {
  return std::round(value / step) * step;  // std::round takes halves away from zero
}

std::string caption_time(double seconds) {
  const double t = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxSourceSeconds * 100) : 0.0;
  const double minutes = std::floor(t / 60.0);
  const double rest = t - minutes * 60.0;
  std::string text = fmt::format("{:02}:{:05.2f}", static_cast<std::uint64_t>(minutes), rest);
  // 59.999 s rounds to "60.00" within its minute: carry it.
  if (text.size() >= 5 && text.compare(text.size() - 5, 5, "60.00") == 0)
    text = fmt::format("{:02}:00.00", static_cast<std::uint64_t>(minutes) + 1);
  return text;
}

std::size_t caption_language_option(std::string_view language) {
  if (language == "auto") return 2;
  if (language == "en") return 1;
  return 0;
}

std::string srt_file_name(std::string_view project_name) {
  return fmt::format("{}.srt", trim_white_space(project_name));
}

std::string auto_zoom_hint(bool automatic, std::size_t count) {
  if (!automatic)
    return tr("Les zooms ajoutés à la main sont conservés.", "Zooms you added manually are kept.");
  return trf("{} zoom(s) placés automatiquement là où tu as cliqué.",
             "{} {} placed automatically where you clicked.", count, count == 1 ? "zoom" : "zooms");
}

std::string typing_hint(std::size_t typing_count, bool automatic, std::size_t auto_sections) {
  if (typing_count == 0)
    return tr("Aucune frappe au clavier dans cet enregistrement.", "No typing in this recording.");
  if (automatic)
    return trf("{} passage(s) accéléré(s) sur la piste Vitesse. Ajuste-les comme des zooms.",
               "{} sped-up {}, on the Speed track. Adjust them like zooms.", auto_sections,
               auto_sections == 1 ? "section" : "sections");
  return tr("Les longs passages où tu tapes au clavier peuvent être accélérés automatiquement.",
            "Long stretches of typing can be sped up automatically.");
}

std::string keys_hint(std::size_t keys_count) {
  // X11 needs no permission to read keys, so the macOS sentence about Input Monitoring is left out.
  if (keys_count == 0)
    return tr("Aucun raccourci (Ctrl, Super, Alt…) n'a été tapé pendant cet enregistrement.",
              "No shortcuts (Ctrl, Super, Alt…) were pressed during this recording.");
  return trf("{} raccourci(s) enregistré(s). Le texte que tu tapes n'est jamais enregistré.",
             "{} {} recorded. The text you type is never recorded.", keys_count,
             keys_count == 1 ? "shortcut" : "shortcuts");
}

std::string captions_count_hint(std::size_t count) {
  return trf("{} sous-titres. Clique sur l'un d'eux dans la timeline pour corriger le texte.",
             "{} {}. Click one in the timeline to edit its text.", count,
             count == 1 ? "subtitle" : "subtitles");
}

std::string model_download_hint(bool precise) {
  return trf("Le premier usage télécharge le modèle de reconnaissance ({} Mo, une seule fois).",
             "The first use downloads the speech recognition model ({} MB, one time only).",
             precise ? 574 : 190);
}

// ---- Guided tour

TourText tour_text(std::uint32_t step, const Shortcuts& keys) {
  switch (std::min(step, tour_last_step)) {
    case 0:
      return {0xE58C, tr("Aperçu", "Preview"),
              tr("Ce que tu vois ici est exactement ce qui sera exporté. Espace pour lire, ← → pour avancer "
                 "image "
                 "par image.",
                 "What you see here is exactly what will be exported. Space to play, ← → to step frame by "
                 "frame.")};
    case 1:
      return {0xE6C8, "Style",
              tr("Fond, curseur, caméra, zoom, audio et effets. Chaque réglage s'applique tout de suite à "
                 "l'aperçu.",
                 "Background, cursor, camera, zoom, audio, and effects. Every setting shows up in the "
                 "preview right "
                 "away.")};
    case 2:
      return {
          0xE792, "Timeline",
          trf("Coupe avec {}, ajoute un zoom avec {}. Clique sur un élément pour le régler, tire ses bords "
              "pour l'ajuster, {} pour l'enlever.",
              "Cut with {}, add a zoom with {}. Click an item to adjust it, drag its edges to resize it, "
              "press "
              "{} to remove it.",
              shortcut_keys(keys.split), shortcut_keys(keys.zoom), shortcut_keys(keys.delete_))};
    case 3:
      return {0xE08A, tr("Pas de panique", "No worries"),
              trf("Tout s'enregistre automatiquement. {} annule, {} rétablit.",
                  "Everything is saved automatically. {} undoes, {} redoes.", shortcut_keys(keys.undo),
                  shortcut_keys(keys.redo))};
    default:
      return {0xEAF0, tr("Exporter", "Export"),
              tr("Quand tout te plaît, exporte en MP4 ou en GIF, dans le format de ton choix.",
                 "When you're happy with it, export to MP4 or GIF in the format of your choice.")};
  }
}

std::uint32_t parse_tour_step(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return value;
}

void tour_start_check(std::optional<std::uint32_t>& step, bool tour_done,
                      const std::optional<std::string>& shot, const std::optional<std::string>& debug_tour) {
  const bool shot_set = shot && utf8_valid(*shot);
  if (!tour_done && !step && !shot_set) step = 0;
  if (debug_tour && !step) step = parse_tour_step(*debug_tour);
}

TourPlacement place_tour_card(const UiRect& s, const UiRect& t) {
  TourPlacement p;
  UiRect& h = p.highlight;
  h.min_x = std::max(t.min_x - 4, s.min_x + 3);
  h.min_y = std::max(t.min_y - 4, s.min_y + 3);
  h.max_x = std::min(t.max_x + 4, s.max_x - 3);
  h.max_y = std::min(t.max_y + 4, s.max_y - 3);
  float x = 0, y = 0;
  if (h.min_x - 336 > s.min_x && t.width() < 0.4f * s.width()) {
    x = h.min_x - 336;
    y = h.min_y;
  } else {
    x = (h.min_x + h.max_x) / 2 - 160;
    y = h.max_y + 172 < s.max_y ? h.max_y + 16 : h.min_y - 172;
  }
  // The lower bound wins when the window is too small for the card and its margins.
  auto clamp_low = [](float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); };
  p.card_x = clamp_low(x, s.min_x + 12, s.max_x - 332);
  p.card_y = clamp_low(y, s.min_y + 12, s.max_y - 168);
  return p;
}

bool tour_transition(std::optional<std::uint32_t>& step, bool next, bool skip, bool& tour_done) {
  if (!step || (!next && !skip)) return false;
  if (next && *step + 1 <= tour_last_step) {
    step = *step + 1;
    return false;
  }
  step.reset();
  if (tour_done) return false;
  tour_done = true;
  return true;
}

// ---- Help popup

std::vector<ShortcutRow> editor_shortcut_rows(const Shortcuts& b) {
  auto keys = [](const Shortcut& s) { return shortcut_text(s); };
  return {
      {tr("Lecture / pause", "Play / pause"), keys(b.play)},
      {tr("Image précédente / suivante", "Previous / next frame"), "← →"},
      {tr("Reculer / avancer d'une seconde", "Back / forward one second"), tr("Maj + ← →", "Shift + ← →")},
      {tr("Couper à la tête de lecture", "Cut at the playhead"), keys(b.split)},
      {tr("Ajouter un zoom", "Add a zoom"), keys(b.zoom)},
      {tr("Supprimer la sélection", "Delete selection"), keys(b.delete_)},
      {tr("Annuler", "Undo"), keys(b.undo)},
      {tr("Rétablir", "Redo"), keys(b.redo)},
      {tr("Exporter", "Export"), keys(b.export_)},
      // X11 has no pinch gesture.
      {tr("Zoomer dans la timeline", "Zoom the timeline"), tr("Ctrl + molette", "Ctrl + scroll")},
  };
}

}  // namespace vorlami
