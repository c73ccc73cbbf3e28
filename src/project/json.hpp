#pragma once
// The JSON text of the saved model: "config.json", "project.json" and "recording.json" are pretty,
// "events.json" is compact, and compact texts of some records serve as change keys. Writers append the text
// of one value to a buffer; readers take a text holding exactly one value (white space around it allowed) and
// give the value or an error whose message, in the interface language, says what was expected and where.
//
// Documents: write the root record into an empty buffer (reserve 128 bytes); nothing follows its closing
// brace. The rules themselves (defaults, unknown and repeated members, array form, number texts) are in
// json_map.hpp.

#include <string>
#include <string_view>

#include "project/model.hpp"
#include "util/error.hpp"

namespace vorlami {

// Config is the one record that can fail to be written: a folder path whose bytes are not valid UTF-8 has no
// JSON text. Then nothing is appended and the error names the member; config_with_writable_folders gives the
// same settings with such folders left unset, which always writes.
//
// Pretty writers (two-space indentation); `depth` is the nesting depth of the value, 0 for a document.
Result<void> serialize_config_pretty(std::string& out, const Config& value, unsigned depth = 0);
void serialize_project_pretty(std::string& out, const Project& value, unsigned depth = 0);
void serialize_recording_pretty(std::string& out, const Recording& value, unsigned depth = 0);
void serialize_shortcuts_pretty(std::string& out, const Shortcuts& value, unsigned depth = 0);
void serialize_shortcut_pretty(std::string& out, const Shortcut& value, unsigned depth = 0);
void serialize_preset_pretty(std::string& out, const Preset& value, unsigned depth = 0);
void serialize_style_pretty(std::string& out, const Style& value, unsigned depth = 0);
void serialize_background_pretty(std::string& out, const Background& value, unsigned depth = 0);
void serialize_mockup_pretty(std::string& out, const Mockup& value, unsigned depth = 0);
void serialize_overlay_pretty(std::string& out, const Overlay& value, unsigned depth = 0);
void serialize_camera_style_pretty(std::string& out, const CameraStyle& value, unsigned depth = 0);
void serialize_cursor_style_pretty(std::string& out, const CursorStyle& value, unsigned depth = 0);
void serialize_audio_settings_pretty(std::string& out, const AudioSettings& value, unsigned depth = 0);
void serialize_zoom_settings_pretty(std::string& out, const ZoomSettings& value, unsigned depth = 0);
void serialize_typing_settings_pretty(std::string& out, const TypingSettings& value, unsigned depth = 0);
void serialize_effects_pretty(std::string& out, const Effects& value, unsigned depth = 0);
void serialize_export_settings_pretty(std::string& out, const ExportSettings& value, unsigned depth = 0);
void serialize_caption_style_pretty(std::string& out, const CaptionStyle& value, unsigned depth = 0);
void serialize_clip_pretty(std::string& out, const Clip& value, unsigned depth = 0);
void serialize_zoom_segment_pretty(std::string& out, const ZoomSegment& value, unsigned depth = 0);
void serialize_layout_segment_pretty(std::string& out, const LayoutSegment& value, unsigned depth = 0);
void serialize_speed_segment_pretty(std::string& out, const SpeedSegment& value, unsigned depth = 0);
void serialize_blur_mask_pretty(std::string& out, const BlurMask& value, unsigned depth = 0);
void serialize_caption_pretty(std::string& out, const Caption& value, unsigned depth = 0);
void serialize_audio_clip_pretty(std::string& out, const AudioClip& value, unsigned depth = 0);
void serialize_audio_track_pretty(std::string& out, const AudioTrack& value, unsigned depth = 0);
void serialize_camera_track_pretty(std::string& out, const CameraTrack& value, unsigned depth = 0);

// Compact writers (no white space).
void serialize_events_compact(std::string& out, const Events& value);
void serialize_cursor_sample_compact(std::string& out, const CursorSample& value);
void serialize_click_compact(std::string& out, const Click& value);
void serialize_key_press_compact(std::string& out, const KeyPress& value);
void serialize_clip_compact(std::string& out, const Clip& value);
void serialize_speed_segment_compact(std::string& out, const SpeedSegment& value);
void serialize_zoom_segment_compact(std::string& out, const ZoomSegment& value);
void serialize_layout_segment_compact(std::string& out, const LayoutSegment& value);
void serialize_audio_clip_compact(std::string& out, const AudioClip& value);
void serialize_audio_settings_compact(std::string& out, const AudioSettings& value);
void serialize_camera_style_compact(std::string& out, const CameraStyle& value);
void serialize_cursor_style_compact(std::string& out, const CursorStyle& value);
void serialize_zoom_settings_compact(std::string& out, const ZoomSettings& value);
void serialize_caption_style_compact(std::string& out, const CaptionStyle& value);
void serialize_language_compact(std::string& out, const Language& value);
void serialize_encoder_compact(std::string& out, const Encoder& value);
void serialize_caption_model_compact(std::string& out, const CaptionModel& value);
void serialize_caption_animation_compact(std::string& out, const CaptionAnimation& value);
void serialize_caption_font_compact(std::string& out, const CaptionFont& value);
void serialize_caption_background_compact(std::string& out, const CaptionBackground& value);
void serialize_caption_position_compact(std::string& out, const CaptionPosition& value);
void serialize_aspect_compact(std::string& out, const Aspect& value);
void serialize_export_format_compact(std::string& out, const ExportFormat& value);
void serialize_camera_shape_compact(std::string& out, const CameraShape& value);
void serialize_cursor_smoothing_compact(std::string& out, const CursorSmoothing& value);
void serialize_click_effect_compact(std::string& out, const ClickEffect& value);
void serialize_cursor_theme_compact(std::string& out, const CursorTheme& value);
void serialize_zoom_speed_compact(std::string& out, const ZoomSpeed& value);
void serialize_mask_mode_compact(std::string& out, const MaskMode& value);
void serialize_source_kind_compact(std::string& out, const SourceKind& value);
void serialize_camera_layout_compact(std::string& out, const CameraLayout& value);
void serialize_mockup_kind_compact(std::string& out, const MockupKind& value);
void serialize_corner_compact(std::string& out, const Corner& value);
void serialize_cursor_kind_compact(std::string& out, const CursorKind& value);

// Readers: the text holds exactly one value (white space around it allowed).
Result<Config> deserialize_config(std::string_view text);
Result<Shortcuts> deserialize_shortcuts(std::string_view text);
Result<Shortcut> deserialize_shortcut(std::string_view text);
Result<Preset> deserialize_preset(std::string_view text);
Result<Style> deserialize_style(std::string_view text);
Result<Background> deserialize_background(std::string_view text);
Result<BackgroundCustom> deserialize_background_custom(std::string_view text);
Result<Mockup> deserialize_mockup(std::string_view text);
Result<Overlay> deserialize_overlay(std::string_view text);
Result<CameraStyle> deserialize_camera_style(std::string_view text);
Result<CursorStyle> deserialize_cursor_style(std::string_view text);
Result<CaptionStyle> deserialize_caption_style(std::string_view text);
Result<Project> deserialize_project(std::string_view text);
Result<AudioSettings> deserialize_audio_settings(std::string_view text);
Result<ZoomSettings> deserialize_zoom_settings(std::string_view text);
Result<TypingSettings> deserialize_typing_settings(std::string_view text);
Result<Effects> deserialize_effects(std::string_view text);
Result<ExportSettings> deserialize_export_settings(std::string_view text);
Result<Clip> deserialize_clip(std::string_view text);
Result<SpeedSegment> deserialize_speed_segment(std::string_view text);
Result<ZoomSegment> deserialize_zoom_segment(std::string_view text);
Result<LayoutSegment> deserialize_layout_segment(std::string_view text);
Result<BlurMask> deserialize_blur_mask(std::string_view text);
Result<Caption> deserialize_caption(std::string_view text);
Result<AudioClip> deserialize_audio_clip(std::string_view text);
Result<Recording> deserialize_recording(std::string_view text);
Result<AudioTrack> deserialize_audio_track(std::string_view text);
Result<CameraTrack> deserialize_camera_track(std::string_view text);
Result<Events> deserialize_events(std::string_view text);
Result<CursorSample> deserialize_cursor_sample(std::string_view text);
Result<Click> deserialize_click(std::string_view text);
Result<KeyPress> deserialize_key_press(std::string_view text);
Result<Language> deserialize_language(std::string_view text);
Result<Encoder> deserialize_encoder(std::string_view text);
Result<CaptionModel> deserialize_caption_model(std::string_view text);
Result<CaptionAnimation> deserialize_caption_animation(std::string_view text);
Result<CaptionFont> deserialize_caption_font(std::string_view text);
Result<CaptionBackground> deserialize_caption_background(std::string_view text);
Result<CaptionPosition> deserialize_caption_position(std::string_view text);
Result<Aspect> deserialize_aspect(std::string_view text);
Result<ExportFormat> deserialize_export_format(std::string_view text);
Result<CameraShape> deserialize_camera_shape(std::string_view text);
Result<CursorSmoothing> deserialize_cursor_smoothing(std::string_view text);
Result<ClickEffect> deserialize_click_effect(std::string_view text);
Result<CursorTheme> deserialize_cursor_theme(std::string_view text);
Result<ZoomSpeed> deserialize_zoom_speed(std::string_view text);
Result<MaskMode> deserialize_mask_mode(std::string_view text);
Result<SourceKind> deserialize_source_kind(std::string_view text);
Result<CameraLayout> deserialize_camera_layout(std::string_view text);
Result<MockupKind> deserialize_mockup_kind(std::string_view text);
Result<Corner> deserialize_corner(std::string_view text);
Result<CursorKind> deserialize_cursor_kind(std::string_view text);

// The settings with every folder path that is not valid UTF-8 left unset.
Config config_with_writable_folders(Config config);
// True when the path can be written as JSON text.
bool folder_path_writable(const std::optional<std::filesystem::path>& path);

// Change keys: compact texts compared byte for byte to decide whether to rebuild.
// The motion plan's: zooms, cursor style, zoom settings, aspect, camera style, layouts, and whether the
// microphone level envelope is available.
std::string motion_plan_key(const Project& project, bool mic_envelope_ready);
// The preview audio mix's: clips, audio settings, added tracks, speed-ups.
std::string audio_key(const Project& project);

}  // namespace vorlami
