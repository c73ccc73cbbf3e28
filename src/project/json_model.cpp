#include "project/json.hpp"

#include <variant>

#include "project/json_model.hpp"
#include "util/utf8.hpp"

namespace vorlami {

namespace json {

void JsonCustom<Background>::write(Writer& w, const Background& value, unsigned depth) {
  w.out += '{';
  if (w.pretty) write_newline_indent(w, depth + 1);
  write_name(w, variants[value.index()]);
  w.out += w.pretty ? ": " : ":";
  std::visit(
      [&](const auto& payload) {
        using P = std::remove_cvref_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, BackgroundGradient> || std::is_same_v<P, BackgroundWallpaper>)
          write_value(w, payload.index, depth + 1);
        else if constexpr (std::is_same_v<P, BackgroundColor>)
          write_value(w, payload.color, depth + 1);
        else if constexpr (std::is_same_v<P, BackgroundImage>)
          write_value(w, payload.path, depth + 1);
        else
          write_value(w, payload, depth + 1);
      },
      value);
  if (w.pretty) write_newline_indent(w, depth);
  w.out += '}';
}

bool JsonCustom<Background>::read(const nlohmann::json& j, Background& out, Reader& r) {
  // Every variant carries a payload, so only the object form exists.
  if (!j.is_object()) return r.fail_type(j, "enum Background");
  if (auto key = r.duplicate_here(nullptr, 0)) return r.fail_duplicate(*key);
  if (j.size() != 1) return r.fail_length(j.size(), "a map of one variant of enum Background");
  const auto it = j.begin();
  const std::string& name = it.key();
  std::size_t index = variants.size();
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == name) index = i;
  if (index == variants.size()) return r.fail_unknown_variant(name, variants.data(), variants.size());
  detail::StepGuard g(r, variants[index]);
  const nlohmann::json& payload = it.value();
  switch (index) {
    case 0: {
      BackgroundGradient v;
      if (!read_value(payload, v.index, r)) return false;
      out = v;
      return true;
    }
    case 1: {
      BackgroundColor v;
      if (!read_value(payload, v.color, r)) return false;
      out = v;
      return true;
    }
    case 2: {
      BackgroundImage v;
      if (!read_value(payload, v.path, r)) return false;
      out = std::move(v);
      return true;
    }
    case 3: {
      BackgroundWallpaper v;
      if (!read_value(payload, v.index, r)) return false;
      out = v;
      return true;
    }
    default: {
      BackgroundCustom v;
      if (!read_value(payload, v, r)) return false;
      out = v;
      return true;
    }
  }
}

}  // namespace json

namespace {

// Writers of the model's values cannot fail; only Config (folder paths) can, and it has its own entry point.
template <class T>
void write(std::string& out, const T& value, bool pretty, unsigned depth) {
  json::Writer w{out, pretty, std::nullopt};
  json::write_value(w, value, depth);
}

}  // namespace

Result<void> serialize_config_pretty(std::string& out, const Config& value, unsigned depth) {
  return json::append_text(out, value, true, depth);
}
void serialize_project_pretty(std::string& out, const Project& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_recording_pretty(std::string& out, const Recording& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_shortcuts_pretty(std::string& out, const Shortcuts& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_shortcut_pretty(std::string& out, const Shortcut& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_preset_pretty(std::string& out, const Preset& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_style_pretty(std::string& out, const Style& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_background_pretty(std::string& out, const Background& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_mockup_pretty(std::string& out, const Mockup& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_overlay_pretty(std::string& out, const Overlay& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_camera_style_pretty(std::string& out, const CameraStyle& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_cursor_style_pretty(std::string& out, const CursorStyle& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_audio_settings_pretty(std::string& out, const AudioSettings& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_zoom_settings_pretty(std::string& out, const ZoomSettings& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_typing_settings_pretty(std::string& out, const TypingSettings& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_effects_pretty(std::string& out, const Effects& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_export_settings_pretty(std::string& out, const ExportSettings& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_caption_style_pretty(std::string& out, const CaptionStyle& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_clip_pretty(std::string& out, const Clip& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_zoom_segment_pretty(std::string& out, const ZoomSegment& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_layout_segment_pretty(std::string& out, const LayoutSegment& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_speed_segment_pretty(std::string& out, const SpeedSegment& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_blur_mask_pretty(std::string& out, const BlurMask& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_caption_pretty(std::string& out, const Caption& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_audio_clip_pretty(std::string& out, const AudioClip& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_audio_track_pretty(std::string& out, const AudioTrack& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_camera_track_pretty(std::string& out, const CameraTrack& value, unsigned depth) {
  write(out, value, true, depth);
}
void serialize_events_compact(std::string& out, const Events& value) {
  write(out, value, false, 0);
}
void serialize_cursor_sample_compact(std::string& out, const CursorSample& value) {
  write(out, value, false, 0);
}
void serialize_click_compact(std::string& out, const Click& value) {
  write(out, value, false, 0);
}
void serialize_key_press_compact(std::string& out, const KeyPress& value) {
  write(out, value, false, 0);
}
void serialize_clip_compact(std::string& out, const Clip& value) {
  write(out, value, false, 0);
}
void serialize_speed_segment_compact(std::string& out, const SpeedSegment& value) {
  write(out, value, false, 0);
}
void serialize_zoom_segment_compact(std::string& out, const ZoomSegment& value) {
  write(out, value, false, 0);
}
void serialize_layout_segment_compact(std::string& out, const LayoutSegment& value) {
  write(out, value, false, 0);
}
void serialize_audio_clip_compact(std::string& out, const AudioClip& value) {
  write(out, value, false, 0);
}
void serialize_audio_settings_compact(std::string& out, const AudioSettings& value) {
  write(out, value, false, 0);
}
void serialize_camera_style_compact(std::string& out, const CameraStyle& value) {
  write(out, value, false, 0);
}
void serialize_cursor_style_compact(std::string& out, const CursorStyle& value) {
  write(out, value, false, 0);
}
void serialize_zoom_settings_compact(std::string& out, const ZoomSettings& value) {
  write(out, value, false, 0);
}
void serialize_caption_style_compact(std::string& out, const CaptionStyle& value) {
  write(out, value, false, 0);
}
void serialize_language_compact(std::string& out, const Language& value) {
  write(out, value, false, 0);
}
void serialize_encoder_compact(std::string& out, const Encoder& value) {
  write(out, value, false, 0);
}
void serialize_caption_model_compact(std::string& out, const CaptionModel& value) {
  write(out, value, false, 0);
}
void serialize_caption_animation_compact(std::string& out, const CaptionAnimation& value) {
  write(out, value, false, 0);
}
void serialize_caption_font_compact(std::string& out, const CaptionFont& value) {
  write(out, value, false, 0);
}
void serialize_caption_background_compact(std::string& out, const CaptionBackground& value) {
  write(out, value, false, 0);
}
void serialize_caption_position_compact(std::string& out, const CaptionPosition& value) {
  write(out, value, false, 0);
}
void serialize_aspect_compact(std::string& out, const Aspect& value) {
  write(out, value, false, 0);
}
void serialize_export_format_compact(std::string& out, const ExportFormat& value) {
  write(out, value, false, 0);
}
void serialize_camera_shape_compact(std::string& out, const CameraShape& value) {
  write(out, value, false, 0);
}
void serialize_cursor_smoothing_compact(std::string& out, const CursorSmoothing& value) {
  write(out, value, false, 0);
}
void serialize_click_effect_compact(std::string& out, const ClickEffect& value) {
  write(out, value, false, 0);
}
void serialize_cursor_theme_compact(std::string& out, const CursorTheme& value) {
  write(out, value, false, 0);
}
void serialize_zoom_speed_compact(std::string& out, const ZoomSpeed& value) {
  write(out, value, false, 0);
}
void serialize_mask_mode_compact(std::string& out, const MaskMode& value) {
  write(out, value, false, 0);
}
void serialize_source_kind_compact(std::string& out, const SourceKind& value) {
  write(out, value, false, 0);
}
void serialize_camera_layout_compact(std::string& out, const CameraLayout& value) {
  write(out, value, false, 0);
}
void serialize_mockup_kind_compact(std::string& out, const MockupKind& value) {
  write(out, value, false, 0);
}
void serialize_corner_compact(std::string& out, const Corner& value) {
  write(out, value, false, 0);
}
void serialize_cursor_kind_compact(std::string& out, const CursorKind& value) {
  write(out, value, false, 0);
}
Result<Config> deserialize_config(std::string_view text) {
  return json::from_text<Config>(text);
}
Result<Shortcuts> deserialize_shortcuts(std::string_view text) {
  return json::from_text<Shortcuts>(text);
}
Result<Shortcut> deserialize_shortcut(std::string_view text) {
  return json::from_text<Shortcut>(text);
}
Result<Preset> deserialize_preset(std::string_view text) {
  return json::from_text<Preset>(text);
}
Result<Style> deserialize_style(std::string_view text) {
  return json::from_text<Style>(text);
}
Result<Background> deserialize_background(std::string_view text) {
  return json::from_text<Background>(text);
}
Result<BackgroundCustom> deserialize_background_custom(std::string_view text) {
  return json::from_text<BackgroundCustom>(text);
}
Result<Mockup> deserialize_mockup(std::string_view text) {
  return json::from_text<Mockup>(text);
}
Result<Overlay> deserialize_overlay(std::string_view text) {
  return json::from_text<Overlay>(text);
}
Result<CameraStyle> deserialize_camera_style(std::string_view text) {
  return json::from_text<CameraStyle>(text);
}
Result<CursorStyle> deserialize_cursor_style(std::string_view text) {
  return json::from_text<CursorStyle>(text);
}
Result<CaptionStyle> deserialize_caption_style(std::string_view text) {
  return json::from_text<CaptionStyle>(text);
}
Result<Project> deserialize_project(std::string_view text) {
  return json::from_text<Project>(text);
}
Result<AudioSettings> deserialize_audio_settings(std::string_view text) {
  return json::from_text<AudioSettings>(text);
}
Result<ZoomSettings> deserialize_zoom_settings(std::string_view text) {
  return json::from_text<ZoomSettings>(text);
}
Result<TypingSettings> deserialize_typing_settings(std::string_view text) {
  return json::from_text<TypingSettings>(text);
}
Result<Effects> deserialize_effects(std::string_view text) {
  return json::from_text<Effects>(text);
}
Result<ExportSettings> deserialize_export_settings(std::string_view text) {
  return json::from_text<ExportSettings>(text);
}
Result<Clip> deserialize_clip(std::string_view text) {
  return json::from_text<Clip>(text);
}
Result<SpeedSegment> deserialize_speed_segment(std::string_view text) {
  return json::from_text<SpeedSegment>(text);
}
Result<ZoomSegment> deserialize_zoom_segment(std::string_view text) {
  return json::from_text<ZoomSegment>(text);
}
Result<LayoutSegment> deserialize_layout_segment(std::string_view text) {
  return json::from_text<LayoutSegment>(text);
}
Result<BlurMask> deserialize_blur_mask(std::string_view text) {
  return json::from_text<BlurMask>(text);
}
Result<Caption> deserialize_caption(std::string_view text) {
  return json::from_text<Caption>(text);
}
Result<AudioClip> deserialize_audio_clip(std::string_view text) {
  return json::from_text<AudioClip>(text);
}
Result<Recording> deserialize_recording(std::string_view text) {
  return json::from_text<Recording>(text);
}
Result<AudioTrack> deserialize_audio_track(std::string_view text) {
  return json::from_text<AudioTrack>(text);
}
Result<CameraTrack> deserialize_camera_track(std::string_view text) {
  return json::from_text<CameraTrack>(text);
}
Result<Events> deserialize_events(std::string_view text) {
  return json::from_text<Events>(text);
}
Result<CursorSample> deserialize_cursor_sample(std::string_view text) {
  return json::from_text<CursorSample>(text);
}
Result<Click> deserialize_click(std::string_view text) {
  return json::from_text<Click>(text);
}
Result<KeyPress> deserialize_key_press(std::string_view text) {
  return json::from_text<KeyPress>(text);
}
Result<Language> deserialize_language(std::string_view text) {
  return json::from_text<Language>(text);
}
Result<Encoder> deserialize_encoder(std::string_view text) {
  return json::from_text<Encoder>(text);
}
Result<CaptionModel> deserialize_caption_model(std::string_view text) {
  return json::from_text<CaptionModel>(text);
}
Result<CaptionAnimation> deserialize_caption_animation(std::string_view text) {
  return json::from_text<CaptionAnimation>(text);
}
Result<CaptionFont> deserialize_caption_font(std::string_view text) {
  return json::from_text<CaptionFont>(text);
}
Result<CaptionBackground> deserialize_caption_background(std::string_view text) {
  return json::from_text<CaptionBackground>(text);
}
Result<CaptionPosition> deserialize_caption_position(std::string_view text) {
  return json::from_text<CaptionPosition>(text);
}
Result<Aspect> deserialize_aspect(std::string_view text) {
  return json::from_text<Aspect>(text);
}
Result<ExportFormat> deserialize_export_format(std::string_view text) {
  return json::from_text<ExportFormat>(text);
}
Result<CameraShape> deserialize_camera_shape(std::string_view text) {
  return json::from_text<CameraShape>(text);
}
Result<CursorSmoothing> deserialize_cursor_smoothing(std::string_view text) {
  return json::from_text<CursorSmoothing>(text);
}
Result<ClickEffect> deserialize_click_effect(std::string_view text) {
  return json::from_text<ClickEffect>(text);
}
Result<CursorTheme> deserialize_cursor_theme(std::string_view text) {
  return json::from_text<CursorTheme>(text);
}
Result<ZoomSpeed> deserialize_zoom_speed(std::string_view text) {
  return json::from_text<ZoomSpeed>(text);
}
Result<MaskMode> deserialize_mask_mode(std::string_view text) {
  return json::from_text<MaskMode>(text);
}
Result<SourceKind> deserialize_source_kind(std::string_view text) {
  return json::from_text<SourceKind>(text);
}
Result<CameraLayout> deserialize_camera_layout(std::string_view text) {
  return json::from_text<CameraLayout>(text);
}
Result<MockupKind> deserialize_mockup_kind(std::string_view text) {
  return json::from_text<MockupKind>(text);
}
Result<Corner> deserialize_corner(std::string_view text) {
  return json::from_text<Corner>(text);
}
Result<CursorKind> deserialize_cursor_kind(std::string_view text) {
  return json::from_text<CursorKind>(text);
}

bool folder_path_writable(const std::optional<std::filesystem::path>& path) {
  return !path || utf8_valid(path->native());
}

Config config_with_writable_folders(Config config) {
  if (!folder_path_writable(config.projects_dir)) config.projects_dir.reset();
  if (!folder_path_writable(config.exports_dir)) config.exports_dir.reset();
  if (!folder_path_writable(config.kept_projects_dir)) config.kept_projects_dir.reset();
  return config;
}

namespace {

// A change key: the compact JSON array of the given values, in order.
template <class... Values>
std::string compact_key(const Values&... values) {
  std::string out;
  out.reserve(128);
  json::Writer w{out, false, std::nullopt};
  out += '[';
  bool first = true;
  auto add = [&](const auto& value) {
    if (!first) out += ',';
    first = false;
    json::write_value(w, value, 0);
  };
  (add(values), ...);
  out += ']';
  return out;
}

}  // namespace

std::string motion_plan_key(const Project& project, bool mic_envelope_ready) {
  return compact_key(project.zooms, project.cursor, project.zoom, project.aspect, project.camera,
                     project.layouts, mic_envelope_ready);
}

std::string audio_key(const Project& project) {
  return compact_key(project.clips, project.audio, project.extra_audio, project.speedups);
}

}  // namespace vorlami
