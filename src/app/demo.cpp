#include "app/demo.hpp"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "i18n/language.hpp"
#include "media/ffmpeg.hpp"
#include "motion/auto_zoom.hpp"
#include "project/folders.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "util/atomic_file.hpp"

namespace vorlami {

namespace {

namespace fs = std::filesystem;

struct Keyframe {
  double t;
  double x;
  double y;
};
constexpr std::array<Keyframe, 7> cursor_keyframes{{
    {0.0, 0.5, 0.5},
    {1.5, 0.2, 0.25},
    {2.0, 0.22, 0.27},
    {4.0, 0.7, 0.6},
    {5.5, 0.72, 0.62},
    {8.0, 0.4, 0.8},
    {12.0, 0.5, 0.5},
}};

constexpr std::array<Click, 5> demo_clicks{{
    {1.6, 0.2f, 0.25f, false},
    {2.1, 0.22f, 0.27f, false},
    {4.2, 0.7f, 0.6f, false},
    {5.6, 0.72f, 0.62f, false},
    {8.2, 0.4f, 0.8f, false},
}};

Result<void> write_float_wav(const fs::path& path, const std::vector<float>& mono) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(demo_sample_rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return make_error(sf_strerror(nullptr));
  std::vector<float> stereo(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    stereo[2 * i] = mono[i];
    stereo[2 * i + 1] = mono[i];
  }
  const auto frames = static_cast<sf_count_t>(mono.size());
  const sf_count_t written = sf_writef_float(file, stereo.data(), frames);
  std::string error = written == frames ? std::string() : std::string(sf_strerror(file));
  // Closing writes the header sizes.
  if (sf_close(file) != 0 && error.empty()) error = "WAV";
  if (!error.empty()) return make_error(error);
  return {};
}

}  // namespace

std::vector<float> demo_mic_samples() {
  constexpr float two_pi = 6.28318530717958647692f;
  std::vector<float> out(demo_frames);
  std::uint32_t x = 1;
  for (std::uint32_t i = 0; i < demo_frames; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    float a = 0.5f * std::sin(2.3f * t) + 0.5f;
    if (static_cast<std::uint32_t>(t) % 4 == 3) a = 0.0f;
    const float p = t * (140.0f + 20.0f * std::sin(1.7f * t));
    float h = 0.0f;
    for (int k = 1; k <= 6; ++k) {
      const auto kf = static_cast<float>(k);
      h += std::sin(two_pi * kf * p) / kf;
    }
    x = x * 1664525u + 1013904223u;
    const float n = (static_cast<float>(x >> 9) / 8388608.0f - 0.5f) * 0.03f;
    out[i] = n + a * h * 0.12f;
  }
  return out;
}

std::pair<float, float> demo_cursor_position(double t) {
  std::size_t next = cursor_keyframes.size() - 1;
  for (std::size_t i = 1; i + 1 < cursor_keyframes.size(); ++i) {
    if (cursor_keyframes[i].t > t) {
      next = i;
      break;
    }
  }
  const Keyframe& b = cursor_keyframes[next];
  const Keyframe& a = cursor_keyframes[next - 1];
  const double u = std::clamp((t - a.t) / (b.t - a.t), 0.0, 1.0);
  const double s = u * u * (3.0 - 2.0 * u);
  return {static_cast<float>(a.x + (b.x - a.x) * s), static_cast<float>(a.y + (b.y - a.y) * s)};
}

Events demo_events() {
  Events events;
  for (double t = 0.0; t < 12.0; t += 1.0 / 60.0) {
    const auto [x, y] = demo_cursor_position(t);
    events.cursor.push_back(CursorSample{t, x, y, t > 7.5 ? CursorKind::Hand : CursorKind::Arrow, true});
  }
  events.clicks.assign(demo_clicks.begin(), demo_clicks.end());
  return events;
}

Recording demo_recording(const std::string& name, std::uint64_t created) {
  Recording r;
  r.source_kind = SourceKind::Display;
  r.source_name = name;
  r.capture_w = 1920;
  r.capture_h = 1080;
  r.duration = 12.0;
  r.screen_offset = 0.0;
  r.mic = AudioTrack{"mic.wav", 0.0, 2, demo_sample_rate};
  r.created = created;
  r.title_bar = 0;
  return r;
}

std::string demo_project_name() {
  return tr("Démo Vorlami", "Vorlami demo");
}

Command demo_video_command(const std::optional<fs::path>& image, const fs::path& out) {
  Command c(ffmpeg_path());
  c.add({"-hide_banner", "-loglevel", "error"});
  if (image) {
    // An absolute path: the variable can never name one of ffmpeg's protocols (http:, concat:) instead.
    // "-xerror": a looped picture that does not decode would otherwise be retried for ever.
    c.add({"-xerror", "-loop", "1", "-framerate", "30", "-i"});
    c.arg(ffmpeg_file_arg(*image));
    c.add({"-vf", "scale=1920:1080", "-t", "12"});
  } else {
    c.add({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "12"});
  }
  c.add({"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-y"});
  c.arg(ffmpeg_file_arg(out));
  return c;
}

Result<fs::path> build_demo_project_in(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(ec.message());

  std::optional<fs::path> image;
  if (const char* v = std::getenv("VORLAMI_DEMO_IMAGE")) image = fs::path(v);
  auto status = run_and_wait(demo_video_command(image, folder / "screen.mp4"));
  if (!status) return std::unexpected(status.error());
  if (!status->success()) return make_error("ffmpeg testsrc");

  if (auto wav = write_float_wav(folder / "mic.wav", demo_mic_samples()); !wav) {
    return std::unexpected(wav.error());
  }

  const std::string name = demo_project_name();
  const Recording recording = demo_recording(name, unix_time_secs());
  const Events events = demo_events();
  std::string text;
  serialize_recording_pretty(text, recording);
  if (auto w = write_file_atomic(folder / "recording.json", text); !w) return std::unexpected(w.error());
  text.clear();
  serialize_events_compact(text, events);
  if (auto w = write_file_atomic(folder / "events.json", text); !w) return std::unexpected(w.error());

  Project project = project_from_recording(name, recording);
  project.zooms = cluster_clicks(recording, events, project);
  text.clear();
  serialize_project_pretty(text, project);
  if (auto w = write_file_atomic(folder / "project.json", text); !w) return std::unexpected(w.error());
  return folder;
}

Result<fs::path> build_demo_project() {
  return build_demo_project_in(projects_dir() / (std::to_string(unix_time_secs()) + "-demo"));
}

Result<void> keep_demo_projects_folder() {
  const std::optional<fs::path> kept = kept_default_projects_dir();
  if (!kept) return {};
  Config config = load_config();
  // A folder the settings already name stays theirs: the kept default was found from them.
  if (config.projects_dir || config.kept_projects_dir) return {};
  config.kept_projects_dir = kept;
  return save_config(config);
}

}  // namespace vorlami
