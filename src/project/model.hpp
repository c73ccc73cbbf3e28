#pragma once
// The saved model: every record and enumeration kept in "config.json", "project.json", "recording.json" and
// "events.json". Records are plain values that own everything in them; copying one is a deep copy, and the
// defaulted operator== compares every member (floats as floats, so 0.0 == -0.0 and NaN differs from itself).
//
// Members are declared in the order they are written to JSON; a member's JSON key is its name. Three names
// are C++ keywords and carry a trailing underscore here, their JSON keys stay "auto", "export" and "delete".
//
// Default member initialisers: a member that a reader may find missing starts at the value it then takes.
// A member that a file must hold starts at the value a new project gives it, so a default-constructed record
// is a sensible value; the JSON reader never uses those for a missing required member.
//
// The JSON mapping is in project/json.hpp, the look helpers and built-in tables in project/look.hpp, the
// caption style helpers in project/caption_style.hpp, the project operations in project/model_ops.hpp.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "i18n/language.hpp"

namespace vorlami {

// The longest stretch of source time that any size is derived from (level envelopes, motion steps, sound
// frames): 12 hours. Document numbers are first bounded by what the media really hold (project_folder.hpp);
// this ceiling also holds when the media themselves claim an absurd length.
inline constexpr double kMaxSourceSeconds = 12.0 * 3600.0;

// Red, green, blue.
using Color = std::array<std::uint8_t, 3>;

// ---------------------------------------------------------------------------------------------------------
// Unit enumerations. Their JSON text is the enumerator's name; the order is the declaration order that error
// messages list.

enum class Language : std::uint8_t { Auto, Fr, En };
enum class Encoder : std::uint8_t { Auto, Software };
enum class CaptionModel : std::uint8_t { Standard, Precise };
enum class CaptionAnimation : std::uint8_t { Direct, Words, Karaoke };
enum class CaptionFont : std::uint8_t { Inter, SegoeUi, Arial, Georgia, Consolas, Impact };
enum class CaptionBackground : std::uint8_t { Box, Outline, Shadow, None };
enum class CaptionPosition : std::uint8_t { Top, Middle, Bottom };
// Output aspect 16:9, 9:16, 1:1, 4:5.
enum class Aspect : std::uint8_t { Wide, Vertical, Square, Portrait };
// An output aspect's label and its width over its height.
struct AspectShape {
  Aspect aspect;
  std::string_view label;
  float ratio;
};
// Every output aspect, in the order of `Aspect`.
inline constexpr std::array<AspectShape, 4> aspect_shapes{{{Aspect::Wide, "16:9", 16.0f / 9.0f},
                                                           {Aspect::Vertical, "9:16", 0.5625f},
                                                           {Aspect::Square, "1:1", 1.0f},
                                                           {Aspect::Portrait, "4:5", 0.8f}}};
// The shape of `aspect`; a value outside the enumeration reads as 16:9.
constexpr const AspectShape& aspect_shape(Aspect aspect) {
  const auto i = static_cast<std::size_t>(aspect);
  return i < aspect_shapes.size() ? aspect_shapes[i] : aspect_shapes[0];
}
static_assert(
    [] {
      for (std::size_t i = 0; i < aspect_shapes.size(); ++i) {
        if (static_cast<std::size_t>(aspect_shapes[i].aspect) != i) return false;
      }
      return true;
    }(),
    "aspect_shapes follows the order of Aspect");
enum class ExportFormat : std::uint8_t { Mp4, Gif };
enum class CameraShape : std::uint8_t { Circle, Rounded, Square };
enum class CursorSmoothing : std::uint8_t { Off, Smooth, Smoother };
enum class ClickEffect : std::uint8_t { None, Ripple };
enum class CursorTheme : std::uint8_t { Mac, Light, Dot, Halo };
enum class ZoomSpeed : std::uint8_t { Slow, Normal, Fast };
enum class MaskMode : std::uint8_t { Blur, Pixelate };
enum class SourceKind : std::uint8_t { Display, Window, Area };
enum class CameraLayout : std::uint8_t { Overlay, CameraOnly, Split, ScreenOnly };
enum class MockupKind : std::uint8_t { None, MacOS, Browser, Windows };
enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
enum class CursorKind : std::uint8_t { Arrow, IBeam, Hand };

// ---------------------------------------------------------------------------------------------------------
// Look records.

// Background variants. JSON: an object whose one key is "Gradient", "Color", "Image", "Wallpaper" or
// "Custom".
struct BackgroundGradient {
  std::uint64_t index = 0;  // row of the built-in gradients; drawn with the index limited to 8
  friend bool operator==(const BackgroundGradient&, const BackgroundGradient&) = default;
};
struct BackgroundColor {
  Color color{0, 0, 0};
  friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};
struct BackgroundImage {
  std::string path;  // picture chosen by the user
  friend bool operator==(const BackgroundImage&, const BackgroundImage&) = default;
};
struct BackgroundWallpaper {
  std::uint64_t index = 0;  // row of the built-in wallpapers; above 8 names no picture
  friend bool operator==(const BackgroundWallpaper&, const BackgroundWallpaper&) = default;
};
// A gradient made by the user; the record of the "Custom" variant (all three members required).
struct BackgroundCustom {
  std::array<Color, 3> stops{};  // start to end
  float angle = 0.0f;            // direction of a linear gradient, degrees
  bool radial = false;
  friend bool operator==(const BackgroundCustom&, const BackgroundCustom&) = default;
};
using Background =
    std::variant<BackgroundGradient, BackgroundColor, BackgroundImage, BackgroundWallpaper, BackgroundCustom>;

// The logo drawn over the video; every member required.
struct Overlay {
  std::string path;
  Corner corner = Corner::TopRight;
  float size = 0.12f;  // fraction of the output's width
  float opacity = 1.0f;
  friend bool operator==(const Overlay&, const Overlay&) = default;
};

// The address-like text of a window frame that nobody has edited.
inline constexpr std::string_view default_mockup_title = "vorlami.app";

// The window frame drawn around the video; every member required inside a Mockup object.
struct Mockup {
  MockupKind kind = MockupKind::None;
  bool dark = false;
  std::string title{default_mockup_title};  // window title (MacOS, Windows) or address (Browser)
  friend bool operator==(const Mockup&, const Mockup&) = default;
};

struct Style {
  Background background = BackgroundGradient{0};
  float padding = 0.07f;  // fraction of the output's shorter side
  float radius = 14.0f;   // pixels at a shorter side of 1080
  float shadow = 0.6f;    // 0..1
  bool inset = false;
  std::optional<Overlay> overlay;  // optional: absent when missing
  Mockup mockup;                   // default Mockup when missing
  friend bool operator==(const Style&, const Style&) = default;
};

struct CameraStyle {
  CameraLayout layout = CameraLayout::Overlay;
  float size = 0.24f;  // fraction of the output's shorter side
  CameraShape shape = CameraShape::Circle;
  Corner corner = Corner::BottomRight;
  bool mirror = true;
  bool avoid_cursor = true;   // default when missing: true
  bool hide_silence = false;  // default when missing: false
  friend bool operator==(const CameraStyle&, const CameraStyle&) = default;
};

struct CursorStyle {
  CursorTheme theme = CursorTheme::Mac;  // default when missing: Mac
  bool show = true;
  float size = 1.5f;
  CursorSmoothing smoothing = CursorSmoothing::Smooth;
  ClickEffect click_effect = ClickEffect::Ripple;
  bool hide_idle = true;
  friend bool operator==(const CursorStyle&, const CursorStyle&) = default;
};

// A look saved under a name; every member required. Config.last_preset holds one with an empty name.
struct Preset {
  std::string name;
  Style style;
  CameraStyle camera;
  CursorStyle cursor;
  friend bool operator==(const Preset&, const Preset&) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Caption style: every member may be missing and then takes the value below. The default `language` follows
// the interface language at the moment the value is made ("en" or "fr").

struct CaptionStyle {
  bool show = true;
  float size = 1.0f;
  std::string language = ui_english.load(std::memory_order_relaxed) ? "en" : "fr";
  CaptionFont font = CaptionFont::Inter;
  bool bold = false;
  bool uppercase = false;
  Color text_color{255, 255, 255};
  CaptionBackground bg = CaptionBackground::Box;
  Color bg_color{14, 15, 17};
  float bg_opacity = 0.78f;
  CaptionPosition position = CaptionPosition::Bottom;
  float margin = 0.05f;
  float width = 0.72f;
  CaptionAnimation animation = CaptionAnimation::Direct;
  Color highlight{255, 214, 10};
  friend bool operator==(const CaptionStyle&, const CaptionStyle&) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Project document ("project.json"). Times are source seconds; positions are fractions of the visible frame.

struct AudioSettings {
  bool denoise = true;
  bool normalize = true;
  float mic_volume = 1.0f;
  float system_volume = 0.6f;
  bool mic_muted = false;
  bool system_muted = false;
  friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

struct ZoomSettings {
  bool auto_ = true;  // JSON "auto"
  float default_level = 1.8f;
  ZoomSpeed speed = ZoomSpeed::Normal;
  friend bool operator==(const ZoomSettings&, const ZoomSettings&) = default;
};

// Both members default when missing.
struct TypingSettings {
  bool auto_ = true;  // JSON "auto"
  float speed = 3.0f;
  friend bool operator==(const TypingSettings&, const TypingSettings&) = default;
};

// Every member defaults when missing.
struct Effects {
  float motion_blur = 0.5f;
  bool show_keys = false;
  float keys_size = 1.0f;
  friend bool operator==(const Effects&, const Effects&) = default;
};

struct ExportSettings {
  ExportFormat format = ExportFormat::Mp4;
  std::uint32_t resolution = 1080;  // the output's shorter side in pixels
  std::uint32_t fps = 60;
  friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};

// A kept piece of the recording.
struct Clip {
  double start = 0.0;
  double end = 0.0;
  float speed = 1.0f;
  friend bool operator==(const Clip&, const Clip&) = default;
};

struct SpeedSegment {
  std::uint64_t id = 0;
  double start = 0.0;
  double end = 0.0;
  float speed = 2.0f;
  bool auto_ = false;  // JSON "auto"
  friend bool operator==(const SpeedSegment&, const SpeedSegment&) = default;
};

struct ZoomSegment {
  std::uint64_t id = 0;
  double start = 0.0;
  double end = 0.0;
  float level = 1.8f;
  bool auto_ = false;  // JSON "auto"
  bool follow = false;
  std::array<float, 2> focus{0.5f, 0.5f};  // x, y
  friend bool operator==(const ZoomSegment&, const ZoomSegment&) = default;
};

struct LayoutSegment {
  std::uint64_t id = 0;
  double start = 0.0;
  double end = 0.0;
  CameraLayout layout = CameraLayout::Overlay;
  friend bool operator==(const LayoutSegment&, const LayoutSegment&) = default;
};

// Applies from `start` inclusive to `end` exclusive.
struct BlurMask {
  std::uint64_t id = 0;
  double start = 0.0;
  double end = 0.0;
  std::array<float, 4> rect{0.0f, 0.0f, 0.0f, 0.0f};  // x, y, width, height
  MaskMode mode = MaskMode::Blur;
  friend bool operator==(const BlurMask&, const BlurMask&) = default;
};

struct Caption {
  std::uint64_t id = 0;
  double start = 0.0;
  double end = 0.0;
  std::string text;
  std::vector<double> words;  // start time of each word of `text`, or empty; empty when missing
  friend bool operator==(const Caption&, const Caption&) = default;
};

// An added audio track.
struct AudioClip {
  std::uint64_t id = 0;
  std::string name;
  std::string file;     // WAV file inside the project folder
  double offset = 0.0;  // source time when `sync`, output time otherwise
  double duration = 0.0;
  float volume = 0.35f;
  bool muted = false;
  bool sync = false;
  bool replaced_mic = false;  // false when missing
  friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

// The first eleven members are required in a file; the other nine default when missing.
struct Project {
  std::string name;
  std::vector<Clip> clips;
  std::vector<ZoomSegment> zooms;
  std::vector<LayoutSegment> layouts;
  Style style;
  CameraStyle camera;
  CursorStyle cursor;
  AudioSettings audio;
  ZoomSettings zoom;
  Aspect aspect = Aspect::Wide;
  ExportSettings export_;     // JSON "export"
  std::uint64_t next_id = 0;  // last item id handed out; a new project has 1
  std::vector<AudioClip> extra_audio;
  std::uint32_t trim_top = 0;
  std::vector<SpeedSegment> speedups;
  TypingSettings typing;
  Effects effects;
  std::vector<BlurMask> masks;
  std::vector<Caption> captions;
  CaptionStyle caption_style;  // when missing: the default caption style at the time of reading
  friend bool operator==(const Project&, const Project&) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Recording and events documents ("recording.json", "events.json"). Times are source seconds.

struct AudioTrack {
  std::string file;  // relative to the project folder
  double offset = 0.0;
  std::uint16_t channels = 2;
  std::uint32_t rate = 48000;
  friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
};

struct CameraTrack {
  std::string file;  // relative to the project folder
  double offset = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double duration = 0.0;  // 0.0 when missing
  friend bool operator==(const CameraTrack&, const CameraTrack&) = default;
};

// x, y, width, height in pixels of the captured frame (a recording's crop). The decoders take the same form
// and apply it before scaling.
using CropRect = std::array<std::uint32_t, 4>;
// start, end in source seconds.
using Pause = std::array<double, 2>;

struct Recording {
  SourceKind source_kind = SourceKind::Display;
  std::string source_name;
  std::uint32_t capture_w = 0;
  std::uint32_t capture_h = 0;
  std::optional<CropRect> crop;  // absent: the whole frame
  double duration = 0.0;
  double screen_offset = 0.0;
  std::optional<AudioTrack> mic;
  std::optional<AudioTrack> system;
  std::optional<CameraTrack> camera;
  std::vector<Pause> pauses;
  std::uint64_t created = 0;    // Unix seconds
  std::uint32_t title_bar = 0;  // 0 when missing
  friend bool operator==(const Recording&, const Recording&) = default;
};

struct CursorSample {
  double t = 0.0;
  float x = 0.0f;  // fractions of the captured frame
  float y = 0.0f;
  CursorKind k = CursorKind::Arrow;
  bool v = true;  // visible
  friend bool operator==(const CursorSample&, const CursorSample&) = default;
};

struct Click {
  double t = 0.0;
  float x = 0.0f;
  float y = 0.0f;
  bool right = false;
  friend bool operator==(const Click&, const Click&) = default;
};

struct KeyPress {
  double t = 0.0;
  std::string label;  // the shortcut as shown on screen
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// `keys` and `typing` are empty when missing.
struct Events {
  std::vector<CursorSample> cursor;
  std::vector<Click> clicks;
  std::vector<KeyPress> keys;
  std::vector<double> typing;
  friend bool operator==(const Events&, const Events&) = default;
};

// ---------------------------------------------------------------------------------------------------------
// Settings document ("config.json").

// One key binding; every member required. `ctrl` is the command modifier (Ctrl here).
struct Shortcut {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::string key;  // key name, e.g. "R", "Space", "Delete"
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Every binding defaults to its default when missing; a default-constructed Shortcuts holds the defaults.
struct Shortcuts {
  Shortcut record{true, true, false, "R"};
  Shortcut pause{true, true, false, "P"};
  Shortcut play{false, false, false, "Space"};
  Shortcut split{false, false, false, "S"};
  Shortcut zoom{false, false, false, "Z"};
  Shortcut delete_{false, false, false, "Delete"};  // JSON "delete"
  Shortcut export_{true, false, false, "E"};        // JSON "export"
  Shortcut undo{true, false, false, "Z"};
  Shortcut redo{true, true, false, "Z"};
  friend bool operator==(const Shortcuts&, const Shortcuts&) = default;
};

// The nine default key bindings.
Shortcuts shortcuts_default();

// The application settings; every member defaults when missing, and Config{} is the default settings.
struct Config {
  bool mic_enabled = true;
  std::optional<std::string> mic_id;
  bool camera_enabled = false;
  std::optional<std::string> camera;
  bool system_audio = true;
  bool countdown = true;
  std::vector<Preset> presets;
  std::optional<Preset> last_preset;
  Language language = Language::Auto;
  std::optional<std::filesystem::path> projects_dir;
  std::optional<std::filesystem::path> exports_dir;
  bool launch_at_startup = false;
  bool close_to_taskbar = false;
  std::uint32_t countdown_secs = 3;
  std::uint32_t capture_fps = 60;
  bool open_editor_after = true;
  bool auto_zoom = true;
  bool auto_speedup = true;
  bool show_keys = false;
  float zoom_level = 1.8f;
  bool denoise = true;
  bool normalize = true;
  ExportSettings default_export{ExportFormat::Mp4, 1080, 60};
  Encoder encoder = Encoder::Auto;
  bool reveal_after_export = false;
  Shortcuts shortcuts;
  CaptionModel caption_model = CaptionModel::Precise;
  std::string caption_vocabulary;
  std::optional<CaptionStyle> caption_style;
  bool auto_update = true;
  bool onboarded = false;
  bool editor_tour_done = false;
  // The default projects folder in use while the user has chosen none (projects_dir unset). The default is
  // named in the interface language, so it is kept here once used: a later change of language must not
  // move the projects. It is not a choice of the user and offers no way back to the default.
  std::optional<std::filesystem::path> kept_projects_dir;
  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace vorlami
