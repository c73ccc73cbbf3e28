#pragma once
// The inspector's rules without drawing: what a click on a background tile or a segment gives, the hex field,
// the title-bar trim, the look presets and the name of the current look, the recalculation of automatic
// zooms and speed-ups, the microphone's mute rules for added tracks, the texts built from counts and times,
// the tour's start, placement and transitions, and the help popup's key texts. The sections and the panel
// call these; tests check them with tables.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.hpp"
#include "ui/ui_rect.hpp"

namespace vorlami {

// ---- Background

// The nine preset colours of the colour tiles, in tile order.
inline constexpr std::array<Color, 9> background_swatches{{{14, 15, 17},
                                                           {43, 52, 64},
                                                           {79, 155, 255},
                                                           {233, 230, 224},
                                                           {255, 255, 255},
                                                           {245, 165, 36},
                                                           {69, 214, 181},
                                                           {229, 91, 75},
                                                           {142, 164, 189}}};

// The segments of "bg-kind", in their order.
enum class BackgroundKind { Gradient, Colour, Image };
// The segment a background shows: Gradient for a built-in or custom gradient, Image for an image or a
// wallpaper.
BackgroundKind background_kind(const Background& background);
// A pick of segment `option`: another segment gives Gradient(0), Color(#2B3440) or Wallpaper(0); the segment
// already shown changes nothing.
Background pick_background_kind(const Background& current, BackgroundKind option);
// The custom gradient tile: a background that is not Custom becomes Custom with the stops of the selected
// built-in gradient (gradient 0 when none is selected; an index above 8 counts as none), angle 135, linear.
// A Custom background stays as it is.
Background custom_gradient_from(const Background& current);
// The colour shown by the colour tiles: the Color variant's bytes, none for the other variants.
std::optional<Color> background_colour(const Background& background);
// Whether a colour is none of the nine swatches.
bool colour_is_custom(const Color& colour);
// "#" and the three bytes as two upper-case hexadecimal digits each.
std::string hex_text(const Color& colour);
// The hex field's text after an edit: leading '#' removed, then exactly six hexadecimal digits; else none.
std::optional<Color> parse_hex_colour(std::string_view text);
// The side of a gradient or colour tile for the content width w: (w - 40) / 6.
float background_tile_side(float w);

// ---- Window frame

// The height limit of the title-bar trim: half the picture's height (the crop's when cropped), rounded down,
// kept within 1..400.
float trim_limit(const Recording& loaded);
// The Height slider's range for a limit: 8..limit, or limit..limit when the picture is too small for 8.
std::array<float, 2> trim_slider_range(float limit);

// ---- Look presets

// The six built-in looks, in the interface language of the moment.
std::vector<Preset> builtin_look_presets();
// The built-in looks followed by the user's.
std::vector<Preset> combined_look_presets(const Config& config);
// The name of the first preset whose style and cursor equal the project's and whose camera shape equals it;
// "Style personnalisé" / "Custom style" when none does.
std::string current_look_name(const Project& project, const std::vector<Preset>& presets);
// Saves the project's look under the typed name (white space trimmed): replaces every user preset of that
// name, appends the new one. False (nothing stored) for a blank name.
bool store_look_preset(Config& config, const Project& project, std::string_view typed_name);
// The look as Config.last_preset keeps it: an empty name and copies of the three styles.
Preset last_look(const Project& project);

// ---- Automatic zooms and speed-ups

// Appends each fresh segment, in its order, unless it overlaps one already in `list` (kept or appended
// before it): start < other end and end > other start, so touching segments stay. Then a stable sort by
// start.
template <class Segment>
void merge_automatic(std::vector<Segment>& list, const std::vector<Segment>& fresh) {
  for (const Segment& s : fresh) {
    bool overlaps = false;
    for (const Segment& o : list) {
      if (s.start < o.end && s.end > o.start) {
        overlaps = true;
        break;
      }
    }
    if (!overlaps) list.push_back(s);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const Segment& a, const Segment& b) { return a.start < b.start; });
}

// The project with its automatic zooms made again from the recorded clicks (manual zooms kept).
Project recalculate_zooms(const Project& project, const Recording& recording, const Events& events);
// The same for the automatic speed-ups from the recorded typing; `add` false only removes them.
Project recalculate_speedups(const Project& project, const Recording& recording, const Events& events,
                             bool add);
// Gives every automatic zoom the default level / every automatic speed-up the typing speed.
void follow_automatic_levels(Project& project);
void follow_typing_speed(Project& project);

// ---- Added tracks

// Whether some added track stands in for the recorded microphone.
bool any_track_replaces_mic(const std::vector<AudioClip>& tracks);
// Removes the track; releases the recorded microphone when it was the last one standing in for it.
void remove_added_track(Project& project, std::uint64_t id);
// Clears `mic_muted` unless some track still stands in for the microphone.
void release_mic(Project& project);
// The first 26 characters (Unicode scalars) of a track's name.
std::string track_display_name(std::string_view name);
// "m:ss" of whole seconds, truncated; a negative time counts as 0.
std::string minutes_seconds(double seconds);
// The background-music hint with min(duration, edited) and edited.
std::string background_music_hint(double duration, double edited);
// "Décalage +0,000 s" / "Offset +0.000 s".
std::string offset_text(double offset);
// Whether a clip's speed differs from 1 by more than 0.01.
bool has_sped_up_clip(const Project& project);

// ---- Numbers and texts

// The value brought to the nearest multiple of `step`, halves away from zero.
float quantize(float value, float step);
// "{:02}:{:05.2}" of max(t, 0): whole minutes, then seconds with two decimals and a point.
std::string caption_time(double seconds);
// The selected "cap-lang" option: 2 for exactly "auto", 1 for exactly "en", else 0 ("fr").
std::size_t caption_language_option(std::string_view language);
// The SRT file proposed for a project name: the name without surrounding white space, then ".srt".
std::string srt_file_name(std::string_view project_name);
std::string auto_zoom_hint(bool automatic, std::size_t count);
std::string typing_hint(std::size_t typing_count, bool automatic, std::size_t auto_sections);
std::string keys_hint(std::size_t keys_count);
std::string captions_count_hint(std::size_t count);
std::string model_download_hint(bool precise);

// ---- Guided tour

inline constexpr std::uint32_t tour_last_step = 4;

struct TourText {
  char32_t glyph;
  std::string title;
  std::string body;
};
// The card's content of a step (clamped to the last step); the texts name the keys bound to the actions.
TourText tour_text(std::uint32_t step, const Shortcuts& keys = Shortcuts{});

// The start check of every frame: step 0 when the tour was never done and no screenshot mode runs, then
// the debug step when one is asked and no tour runs yet.
void tour_start_check(std::optional<std::uint32_t>& step, bool tour_done,
                      const std::optional<std::string>& shot, const std::optional<std::string>& debug_tour);
// "VORLAMI_DEBUG_TOUR" read as an unsigned decimal with an optional leading '+'; anything else is 0.
std::uint32_t parse_tour_step(std::string_view text);

struct TourPlacement {
  UiRect highlight;
  float card_x = 0, card_y = 0;  // the card is 320 x 156
};
TourPlacement place_tour_card(const UiRect& screen, const UiRect& target);

// Next (button or Enter) wins over Skip (button or Escape). Ending clears the step and sets the done flag;
// true when the settings must be saved (the flag was not yet set).
bool tour_transition(std::optional<std::uint32_t>& step, bool next, bool skip, bool& tour_done);

// ---- Help popup

struct ShortcutRow {
  std::string label;
  std::string keys;
};
// The ten rows of the editor's shortcuts, with the keys of the current bindings.
std::vector<ShortcutRow> editor_shortcut_rows(const Shortcuts& bindings);

}  // namespace vorlami
