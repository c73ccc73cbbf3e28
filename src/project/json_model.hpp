#pragma once
// Member tables of the saved model for the JSON mapping of json_map.hpp. Included by code that maps records
// of its own which hold model types (the session files of a recording); everything else uses
// project/json.hpp.

#include <array>
#include <string_view>
#include <tuple>

#include "project/json_map.hpp"
#include "project/model.hpp"

namespace vorlami::json {

inline constexpr Presence kDefaulted = Presence::Defaulted;
inline constexpr Presence kOptional = Presence::Optional;

// Unit enumerations: stored names in declaration order.
template <>
struct JsonEnum<Language> {
  static constexpr std::array<std::string_view, 3> variants{"Auto", "Fr", "En"};
};
template <>
struct JsonEnum<Encoder> {
  static constexpr std::array<std::string_view, 2> variants{"Auto", "Software"};
};
template <>
struct JsonEnum<CaptionModel> {
  static constexpr std::array<std::string_view, 2> variants{"Standard", "Precise"};
};
template <>
struct JsonEnum<CaptionAnimation> {
  static constexpr std::array<std::string_view, 3> variants{"Direct", "Words", "Karaoke"};
};
template <>
struct JsonEnum<CaptionFont> {
  static constexpr std::array<std::string_view, 6> variants{"Inter",   "SegoeUi",  "Arial",
                                                            "Georgia", "Consolas", "Impact"};
};
template <>
struct JsonEnum<CaptionBackground> {
  static constexpr std::array<std::string_view, 4> variants{"Box", "Outline", "Shadow", "None"};
};
template <>
struct JsonEnum<CaptionPosition> {
  static constexpr std::array<std::string_view, 3> variants{"Top", "Middle", "Bottom"};
};
template <>
struct JsonEnum<Aspect> {
  static constexpr std::array<std::string_view, 4> variants{"Wide", "Vertical", "Square", "Portrait"};
};
template <>
struct JsonEnum<ExportFormat> {
  static constexpr std::array<std::string_view, 2> variants{"Mp4", "Gif"};
};
template <>
struct JsonEnum<CameraShape> {
  static constexpr std::array<std::string_view, 3> variants{"Circle", "Rounded", "Square"};
};
template <>
struct JsonEnum<CursorSmoothing> {
  static constexpr std::array<std::string_view, 3> variants{"Off", "Smooth", "Smoother"};
};
template <>
struct JsonEnum<ClickEffect> {
  static constexpr std::array<std::string_view, 2> variants{"None", "Ripple"};
};
template <>
struct JsonEnum<CursorTheme> {
  static constexpr std::array<std::string_view, 4> variants{"Mac", "Light", "Dot", "Halo"};
};
template <>
struct JsonEnum<ZoomSpeed> {
  static constexpr std::array<std::string_view, 3> variants{"Slow", "Normal", "Fast"};
};
template <>
struct JsonEnum<MaskMode> {
  static constexpr std::array<std::string_view, 2> variants{"Blur", "Pixelate"};
};
template <>
struct JsonEnum<SourceKind> {
  static constexpr std::array<std::string_view, 3> variants{"Display", "Window", "Area"};
};
template <>
struct JsonEnum<CameraLayout> {
  static constexpr std::array<std::string_view, 4> variants{"Overlay", "CameraOnly", "Split", "ScreenOnly"};
};
template <>
struct JsonEnum<MockupKind> {
  static constexpr std::array<std::string_view, 4> variants{"None", "MacOS", "Browser", "Windows"};
};
template <>
struct JsonEnum<Corner> {
  static constexpr std::array<std::string_view, 4> variants{"TopLeft", "TopRight", "BottomLeft",
                                                            "BottomRight"};
};
template <>
struct JsonEnum<CursorKind> {
  static constexpr std::array<std::string_view, 3> variants{"Arrow", "IBeam", "Hand"};
};

// ---------------------------------------------------------------------------------------------------------
// Look records.

template <>
struct JsonRecord<BackgroundCustom> {
  static constexpr std::string_view expected = "struct variant Background::Custom";
  static constexpr auto fields =
      std::make_tuple(field("stops", &BackgroundCustom::stops), field("angle", &BackgroundCustom::angle),
                      field("radial", &BackgroundCustom::radial));
};

// Background: an object of exactly one member named after the variant, holding the payload.
template <>
struct JsonCustom<Background> {
  static constexpr std::array<std::string_view, 5> variants{"Gradient", "Color", "Image", "Wallpaper",
                                                            "Custom"};
  static void write(Writer& w, const Background& value, unsigned depth);
  static bool read(const nlohmann::json& j, Background& out, Reader& r);
};

template <>
struct JsonRecord<Overlay> {
  static constexpr std::string_view expected = "struct Overlay";
  static constexpr auto fields =
      std::make_tuple(field("path", &Overlay::path), field("corner", &Overlay::corner),
                      field("size", &Overlay::size), field("opacity", &Overlay::opacity));
};

template <>
struct JsonRecord<Mockup> {
  static constexpr std::string_view expected = "struct Mockup";
  static constexpr auto fields = std::make_tuple(field("kind", &Mockup::kind), field("dark", &Mockup::dark),
                                                 field("title", &Mockup::title));
};

template <>
struct JsonRecord<Style> {
  static constexpr std::string_view expected = "struct Style";
  static constexpr auto fields = std::make_tuple(
      field("background", &Style::background), field("padding", &Style::padding),
      field("radius", &Style::radius), field("shadow", &Style::shadow), field("inset", &Style::inset),
      field("overlay", &Style::overlay, kOptional), field("mockup", &Style::mockup, kDefaulted));
};

template <>
struct JsonRecord<CameraStyle> {
  static constexpr std::string_view expected = "struct CameraStyle";
  static constexpr auto fields = std::make_tuple(
      field("layout", &CameraStyle::layout), field("size", &CameraStyle::size),
      field("shape", &CameraStyle::shape), field("corner", &CameraStyle::corner),
      field("mirror", &CameraStyle::mirror), field("avoid_cursor", &CameraStyle::avoid_cursor, kDefaulted),
      field("hide_silence", &CameraStyle::hide_silence, kDefaulted));
};

template <>
struct JsonRecord<CursorStyle> {
  static constexpr std::string_view expected = "struct CursorStyle";
  static constexpr auto fields = std::make_tuple(
      field("theme", &CursorStyle::theme, kDefaulted), field("show", &CursorStyle::show),
      field("size", &CursorStyle::size), field("smoothing", &CursorStyle::smoothing),
      field("click_effect", &CursorStyle::click_effect), field("hide_idle", &CursorStyle::hide_idle));
};

template <>
struct JsonRecord<Preset> {
  static constexpr std::string_view expected = "struct Preset";
  static constexpr auto fields =
      std::make_tuple(field("name", &Preset::name), field("style", &Preset::style),
                      field("camera", &Preset::camera), field("cursor", &Preset::cursor));
};

// ---------------------------------------------------------------------------------------------------------
// Caption style: every member defaulted.

template <>
struct JsonRecord<CaptionStyle> {
  static constexpr std::string_view expected = "struct CaptionStyle";
  static constexpr auto fields = std::make_tuple(
      field("show", &CaptionStyle::show, kDefaulted), field("size", &CaptionStyle::size, kDefaulted),
      field("language", &CaptionStyle::language, kDefaulted), field("font", &CaptionStyle::font, kDefaulted),
      field("bold", &CaptionStyle::bold, kDefaulted),
      field("uppercase", &CaptionStyle::uppercase, kDefaulted),
      field("text_color", &CaptionStyle::text_color, kDefaulted), field("bg", &CaptionStyle::bg, kDefaulted),
      field("bg_color", &CaptionStyle::bg_color, kDefaulted),
      field("bg_opacity", &CaptionStyle::bg_opacity, kDefaulted),
      field("position", &CaptionStyle::position, kDefaulted),
      field("margin", &CaptionStyle::margin, kDefaulted), field("width", &CaptionStyle::width, kDefaulted),
      field("animation", &CaptionStyle::animation, kDefaulted),
      field("highlight", &CaptionStyle::highlight, kDefaulted));
};

// ---------------------------------------------------------------------------------------------------------
// Project document.

template <>
struct JsonRecord<AudioSettings> {
  static constexpr std::string_view expected = "struct AudioSettings";
  static constexpr auto fields = std::make_tuple(
      field("denoise", &AudioSettings::denoise), field("normalize", &AudioSettings::normalize),
      field("mic_volume", &AudioSettings::mic_volume), field("system_volume", &AudioSettings::system_volume),
      field("mic_muted", &AudioSettings::mic_muted), field("system_muted", &AudioSettings::system_muted));
};

template <>
struct JsonRecord<ZoomSettings> {
  static constexpr std::string_view expected = "struct ZoomSettings";
  static constexpr auto fields = std::make_tuple(field("auto", &ZoomSettings::auto_),
                                                 field("default_level", &ZoomSettings::default_level),
                                                 field("speed", &ZoomSettings::speed));
};

template <>
struct JsonRecord<TypingSettings> {
  static constexpr std::string_view expected = "struct TypingSettings";
  static constexpr auto fields = std::make_tuple(field("auto", &TypingSettings::auto_, kDefaulted),
                                                 field("speed", &TypingSettings::speed, kDefaulted));
};

template <>
struct JsonRecord<Effects> {
  static constexpr std::string_view expected = "struct Effects";
  static constexpr auto fields = std::make_tuple(field("motion_blur", &Effects::motion_blur, kDefaulted),
                                                 field("show_keys", &Effects::show_keys, kDefaulted),
                                                 field("keys_size", &Effects::keys_size, kDefaulted));
};

template <>
struct JsonRecord<ExportSettings> {
  static constexpr std::string_view expected = "struct ExportSettings";
  static constexpr auto fields =
      std::make_tuple(field("format", &ExportSettings::format),
                      field("resolution", &ExportSettings::resolution), field("fps", &ExportSettings::fps));
};

template <>
struct JsonRecord<Clip> {
  static constexpr std::string_view expected = "struct Clip";
  static constexpr auto fields =
      std::make_tuple(field("start", &Clip::start), field("end", &Clip::end), field("speed", &Clip::speed));
};

template <>
struct JsonRecord<SpeedSegment> {
  static constexpr std::string_view expected = "struct SpeedSegment";
  static constexpr auto fields = std::make_tuple(
      field("id", &SpeedSegment::id), field("start", &SpeedSegment::start), field("end", &SpeedSegment::end),
      field("speed", &SpeedSegment::speed), field("auto", &SpeedSegment::auto_));
};

template <>
struct JsonRecord<ZoomSegment> {
  static constexpr std::string_view expected = "struct ZoomSegment";
  static constexpr auto fields = std::make_tuple(
      field("id", &ZoomSegment::id), field("start", &ZoomSegment::start), field("end", &ZoomSegment::end),
      field("level", &ZoomSegment::level), field("auto", &ZoomSegment::auto_),
      field("follow", &ZoomSegment::follow), field("focus", &ZoomSegment::focus));
};

template <>
struct JsonRecord<LayoutSegment> {
  static constexpr std::string_view expected = "struct LayoutSegment";
  static constexpr auto fields =
      std::make_tuple(field("id", &LayoutSegment::id), field("start", &LayoutSegment::start),
                      field("end", &LayoutSegment::end), field("layout", &LayoutSegment::layout));
};

template <>
struct JsonRecord<BlurMask> {
  static constexpr std::string_view expected = "struct BlurMask";
  static constexpr auto fields = std::make_tuple(field("id", &BlurMask::id), field("start", &BlurMask::start),
                                                 field("end", &BlurMask::end), field("rect", &BlurMask::rect),
                                                 field("mode", &BlurMask::mode));
};

template <>
struct JsonRecord<Caption> {
  static constexpr std::string_view expected = "struct Caption";
  static constexpr auto fields =
      std::make_tuple(field("id", &Caption::id), field("start", &Caption::start), field("end", &Caption::end),
                      field("text", &Caption::text), field("words", &Caption::words, kDefaulted));
};

template <>
struct JsonRecord<AudioClip> {
  static constexpr std::string_view expected = "struct AudioClip";
  static constexpr auto fields = std::make_tuple(
      field("id", &AudioClip::id), field("name", &AudioClip::name), field("file", &AudioClip::file),
      field("offset", &AudioClip::offset), field("duration", &AudioClip::duration),
      field("volume", &AudioClip::volume), field("muted", &AudioClip::muted), field("sync", &AudioClip::sync),
      field("replaced_mic", &AudioClip::replaced_mic, kDefaulted));
};

template <>
struct JsonRecord<Project> {
  static constexpr std::string_view expected = "struct Project";
  static constexpr auto fields = std::make_tuple(
      field("name", &Project::name), field("clips", &Project::clips), field("zooms", &Project::zooms),
      field("layouts", &Project::layouts), field("style", &Project::style), field("camera", &Project::camera),
      field("cursor", &Project::cursor), field("audio", &Project::audio), field("zoom", &Project::zoom),
      field("aspect", &Project::aspect), field("export", &Project::export_),
      field("next_id", &Project::next_id, kDefaulted),
      field("extra_audio", &Project::extra_audio, kDefaulted),
      field("trim_top", &Project::trim_top, kDefaulted), field("speedups", &Project::speedups, kDefaulted),
      field("typing", &Project::typing, kDefaulted), field("effects", &Project::effects, kDefaulted),
      field("masks", &Project::masks, kDefaulted), field("captions", &Project::captions, kDefaulted),
      field("caption_style", &Project::caption_style, kDefaulted));
};

// ---------------------------------------------------------------------------------------------------------
// Recording and events documents.

template <>
struct JsonRecord<AudioTrack> {
  static constexpr std::string_view expected = "struct AudioTrack";
  static constexpr auto fields =
      std::make_tuple(field("file", &AudioTrack::file), field("offset", &AudioTrack::offset),
                      field("channels", &AudioTrack::channels), field("rate", &AudioTrack::rate));
};

template <>
struct JsonRecord<CameraTrack> {
  static constexpr std::string_view expected = "struct CameraTrack";
  static constexpr auto fields =
      std::make_tuple(field("file", &CameraTrack::file), field("offset", &CameraTrack::offset),
                      field("width", &CameraTrack::width), field("height", &CameraTrack::height),
                      field("duration", &CameraTrack::duration, kDefaulted));
};

template <>
struct JsonRecord<Recording> {
  static constexpr std::string_view expected = "struct Recording";
  static constexpr auto fields = std::make_tuple(
      field("source_kind", &Recording::source_kind), field("source_name", &Recording::source_name),
      field("capture_w", &Recording::capture_w), field("capture_h", &Recording::capture_h),
      field("crop", &Recording::crop, kOptional), field("duration", &Recording::duration),
      field("screen_offset", &Recording::screen_offset), field("mic", &Recording::mic, kOptional),
      field("system", &Recording::system, kOptional), field("camera", &Recording::camera, kOptional),
      field("pauses", &Recording::pauses), field("created", &Recording::created),
      field("title_bar", &Recording::title_bar, kDefaulted));
};

template <>
struct JsonRecord<CursorSample> {
  static constexpr std::string_view expected = "struct CursorSample";
  static constexpr auto fields = std::make_tuple(field("t", &CursorSample::t), field("x", &CursorSample::x),
                                                 field("y", &CursorSample::y), field("k", &CursorSample::k),
                                                 field("v", &CursorSample::v));
};

template <>
struct JsonRecord<Click> {
  static constexpr std::string_view expected = "struct Click";
  static constexpr auto fields = std::make_tuple(field("t", &Click::t), field("x", &Click::x),
                                                 field("y", &Click::y), field("right", &Click::right));
};

template <>
struct JsonRecord<KeyPress> {
  static constexpr std::string_view expected = "struct KeyPress";
  static constexpr auto fields = std::make_tuple(field("t", &KeyPress::t), field("label", &KeyPress::label));
};

template <>
struct JsonRecord<Events> {
  static constexpr std::string_view expected = "struct Events";
  static constexpr auto fields =
      std::make_tuple(field("cursor", &Events::cursor), field("clicks", &Events::clicks),
                      field("keys", &Events::keys, kDefaulted), field("typing", &Events::typing, kDefaulted));
};

// ---------------------------------------------------------------------------------------------------------
// Settings document: every member of Config and Shortcuts defaulted, every member of Shortcut required.

template <>
struct JsonRecord<Shortcut> {
  static constexpr std::string_view expected = "struct Shortcut";
  static constexpr auto fields =
      std::make_tuple(field("ctrl", &Shortcut::ctrl), field("shift", &Shortcut::shift),
                      field("alt", &Shortcut::alt), field("key", &Shortcut::key));
};

template <>
struct JsonRecord<Shortcuts> {
  static constexpr std::string_view expected = "struct Shortcuts";
  static constexpr auto fields = std::make_tuple(
      field("record", &Shortcuts::record, kDefaulted), field("pause", &Shortcuts::pause, kDefaulted),
      field("play", &Shortcuts::play, kDefaulted), field("split", &Shortcuts::split, kDefaulted),
      field("zoom", &Shortcuts::zoom, kDefaulted), field("delete", &Shortcuts::delete_, kDefaulted),
      field("export", &Shortcuts::export_, kDefaulted), field("undo", &Shortcuts::undo, kDefaulted),
      field("redo", &Shortcuts::redo, kDefaulted));
};

template <>
struct JsonRecord<Config> {
  static constexpr std::string_view expected = "struct Config";
  static constexpr auto fields = std::make_tuple(
      field("mic_enabled", &Config::mic_enabled, kDefaulted), field("mic_id", &Config::mic_id, kDefaulted),
      field("camera_enabled", &Config::camera_enabled, kDefaulted),
      field("camera", &Config::camera, kDefaulted), field("system_audio", &Config::system_audio, kDefaulted),
      field("countdown", &Config::countdown, kDefaulted), field("presets", &Config::presets, kDefaulted),
      field("last_preset", &Config::last_preset, kDefaulted),
      field("language", &Config::language, kDefaulted),
      field("projects_dir", &Config::projects_dir, kDefaulted),
      field("exports_dir", &Config::exports_dir, kDefaulted),
      field("launch_at_startup", &Config::launch_at_startup, kDefaulted),
      field("close_to_taskbar", &Config::close_to_taskbar, kDefaulted),
      field("countdown_secs", &Config::countdown_secs, kDefaulted),
      field("capture_fps", &Config::capture_fps, kDefaulted),
      field("open_editor_after", &Config::open_editor_after, kDefaulted),
      field("auto_zoom", &Config::auto_zoom, kDefaulted),
      field("auto_speedup", &Config::auto_speedup, kDefaulted),
      field("show_keys", &Config::show_keys, kDefaulted),
      field("zoom_level", &Config::zoom_level, kDefaulted), field("denoise", &Config::denoise, kDefaulted),
      field("normalize", &Config::normalize, kDefaulted),
      field("default_export", &Config::default_export, kDefaulted),
      field("encoder", &Config::encoder, kDefaulted),
      field("reveal_after_export", &Config::reveal_after_export, kDefaulted),
      field("shortcuts", &Config::shortcuts, kDefaulted),
      field("caption_model", &Config::caption_model, kDefaulted),
      field("caption_vocabulary", &Config::caption_vocabulary, kDefaulted),
      field("caption_style", &Config::caption_style, kDefaulted),
      field("auto_update", &Config::auto_update, kDefaulted),
      field("onboarded", &Config::onboarded, kDefaulted),
      field("editor_tour_done", &Config::editor_tour_done, kDefaulted),
      field("kept_projects_dir", &Config::kept_projects_dir, kDefaulted));
};

}  // namespace vorlami::json
