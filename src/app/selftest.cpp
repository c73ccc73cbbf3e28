#include "app/selftest.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "app/demo.hpp"
#include "capture/assembly.hpp"
#include "capture/audio_recorder.hpp"
#include "capture/displays.hpp"
#include "capture/recording_session.hpp"
#include "capture/single_frame.hpp"
#include "capture/windows.hpp"
#include "export/export.hpp"
#include "media/camera.hpp"
#include "media/decoder.hpp"
#include "media/encoder.hpp"
#include "media/ffmpeg.hpp"
#include "project/folders.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "render/gl_context.hpp"
#include "render/images.hpp"

namespace vorlami {

namespace {

namespace fs = std::filesystem;

// One line to standard error and to the log, each flushed at once so that a hang shows where it stopped.
class SelftestLog {
 public:
  SelftestLog(std::FILE* err, const fs::path& path) : err_(err) { file_ = std::fopen(path.c_str(), "w"); }
  ~SelftestLog() {
    if (file_) std::fclose(file_);
  }
  SelftestLog(const SelftestLog&) = delete;
  SelftestLog& operator=(const SelftestLog&) = delete;

  void line(const std::string& text) {
    std::fprintf(err_, "%s\n", text.c_str());
    std::fflush(err_);
    if (file_) {
      std::fprintf(file_, "%s\n", text.c_str());
      std::fflush(file_);
    }
  }

 private:
  std::FILE* err_;
  std::FILE* file_ = nullptr;
};

template <class F>
std::string shortest(F value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "NaN";
  std::string s(buf, end);
  if (s == "inf") return "inf";
  if (s == "-inf") return "-inf";
  if (s == "nan" || s == "-nan") return "NaN";
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

const char* encoder_debug_name(EncoderKind kind) {
  switch (kind) {
    case EncoderKind::Nvenc:
      return "Nvenc";
    case EncoderKind::Qsv:
      return "Qsv";
    case EncoderKind::Amf:
      return "Amf";
    case EncoderKind::VideoToolbox:
      return "VideoToolbox";
    case EncoderKind::X264:
      return "X264";
  }
  return "X264";
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(items[i]);
  }
  return out + "]";
}

}  // namespace

std::string debug_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string debug_f64(double value) {
  return shortest(value);
}
std::string debug_f32(float value) {
  return shortest(value);
}
std::string debug_opt_f64(const std::optional<double>& value) {
  return value ? "Some(" + debug_f64(*value) + ")" : "None";
}

std::string selftest_rec_line(const Recording& r, const Events& events) {
  return fmt::format("rec: {}x{} dur {:.2f} offset {:.3f} mic {} sys {} cursor samples {} clicks {}",
                     r.capture_w, r.capture_h, r.duration, r.screen_offset,
                     debug_opt_f64(r.mic ? std::optional(r.mic->offset) : std::nullopt),
                     debug_opt_f64(r.system ? std::optional(r.system->offset) : std::nullopt),
                     events.cursor.size(), events.clicks.size());
}

std::string selftest_zooms_text(const std::vector<ZoomSegment>& zooms) {
  std::string out = "[";
  for (std::size_t i = 0; i < zooms.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("({}, {}, {})", debug_f64(zooms[i].start), debug_f64(zooms[i].end),
                       debug_f32(zooms[i].level));
  }
  return out + "]";
}

void run_selftest(const SelftestServices& services, std::FILE* err, const fs::path& log_path) {
  SelftestLog log(err, log_path);
  std::fprintf(err, "selftest: begin\n");
  std::fflush(err);

  log.line(fmt::format("ffmpeg: {} ({})", ffmpeg_available(), ffmpeg_path()));
  const auto displays = services.list_displays();
  {
    std::string list = "[";
    for (std::size_t i = 0; i < displays.size(); ++i) {
      if (i > 0) list += ", ";
      list +=
          fmt::format("({}, {}, {})", debug_text(displays[i].name), displays[i].width, displays[i].height);
    }
    log.line("displays: " + list + "]");
  }
  log.line("mics: " + quoted_list(services.microphone_names()));
  log.line("cameras: " + quoted_list(services.camera_names()));
  log.line(fmt::format("encoder: {}", encoder_debug_name(videotoolbox_probe())));
  if (displays.empty()) {
    log.line("no display");
    return;
  }
  // X11 needs no permission for either: the connection itself is the grant.
  log.line("screen permission: true");
  log.line("input monitoring: true");
  {
    const auto windows = services.windows();
    std::string list = "[";
    for (std::size_t i = 0; i < windows.size() && i < 8; ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("({}, {})", debug_text(windows[i].first), debug_text(windows[i].second));
    }
    log.line("windows: " + list + "]");
  }
  const DisplayInfo& first = displays.front();
  if (auto shot = services.snapshot(first)) {
    log.line(fmt::format("snapshot: Some(({}, {}))", shot->first, shot->second));
  } else {
    log.line("snapshot: None");
  }

  fs::path folder;
  auto recorded = services.record(first);
  if (recorded) {
    if (!*recorded) {
      log.line("stop failed: " + recorded->error().message());
      return;
    }
    folder = **recorded;
  } else {
    log.line("start failed: " + recorded.error().message());
    log.line("-> projet de démonstration synthétique");
    auto demo = services.build_demo();
    if (!demo) {
      log.line("demo failed: " + demo.error().message());
      return;
    }
    folder = *demo;
  }
  log.line("project: " + folder.string());
  auto loaded = load_project_dir(folder);
  if (!loaded) {
    log.line("rec: " + loaded.error().message());
    return;
  }
  log.line(selftest_rec_line(loaded->recording, loaded->events));

  if (auto gpu = services.open_gpu(); !gpu) {
    log.line(fmt::format("export: Err({}) in 0.0s", debug_text(gpu.error().message())));
    return;
  }
  const fs::path output = folder / "selftest.mp4";
  const auto started = std::chrono::steady_clock::now();
  const Encoder encoder = load_config().encoder;
  ExportProgress progress = start_export(clone_loaded_project(*loaded), output, encoder);
  std::optional<ExportResult> result;
  while (!(result = take_export_result(progress))) services.poll_pause();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto& file = result->file;
  const std::string result_text =
      file ? "Ok(" + debug_text(file->string()) + ")" : "Err(" + debug_text(file.error()) + ")";
  log.line(fmt::format("export: {} in {:.1f}s", result_text, secs));

  std::error_code ec;
  const auto size = fs::file_size(output, ec);
  log.line(ec ? "size: Err(" + debug_text(ec.message()) + ")" : fmt::format("size: Ok({})", size));
  if (auto probe = probe_video_size(output)) {
    log.line(fmt::format("probe: Some(({}, {}))", probe->width, probe->height));
  } else {
    log.line("probe: None");
  }
  log.line("zooms: " + selftest_zooms_text(loaded->project.zooms));
  auto frame = decode_frame_at(output, 960, 540, std::nullopt, 2.4);
  if (frame && frame->size() == std::size_t{960} * 540 * 4) {
    const fs::path png = folder / "frame_zoom.png";
    save_image_rgba(png, 960, 540, *frame);
    log.line("frame: " + png.string());
  }
}

SelftestServices real_selftest_services() {
  SelftestServices s;
  s.list_displays = [] { return list_displays(); };
  s.microphone_names = [] {
    std::vector<std::string> names;
    for (const auto& d : list_input_devices()) names.push_back(d.name);
    return names;
  };
  s.camera_names = [] { return list_camera_devices(); };
  s.windows = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& w : list_windows()) out.emplace_back(w.app_name, w.title);
    return out;
  };
  s.snapshot = [](const DisplayInfo& display) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    auto picture = capture_single_frame(capture_target::Display{display}, 2880);
    if (!picture) return std::nullopt;
    return std::pair{picture->width, picture->height};
  };
  s.record = [](const DisplayInfo& display) -> Result<Result<fs::path>> {
    RecordingRequest request;
    request.microphone = default_input_device_id();
    request.target = capture_target::Display{display};
    request.frame_rate = 60;
    request.system_audio = true;
    auto session = start_recording_session(request);
    if (!session) return std::unexpected(session.error());
    // No recording start is marked: the whole 4 s stay. A recording without a frame fails like a Finish.
    // The 4 s count from the session's own start, however long starting it took on a loaded machine.
    const std::int64_t end_100ns = session->meta.t0_100ns + 40'000'000;
    while (session->backend.now_100ns() < end_100ns)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return finish_recording_thread(std::move(*session));
  };
  s.build_demo = [] { return build_demo_project(); };
  s.open_gpu = []() -> Result<void> {
    auto context = GlContext::create_headless();
    if (!context) return std::unexpected(context.error());
    auto current = context->make_current();
    context->release_current();
    return current;
  };
  s.poll_pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  return s;
}

void run_selftest() {
  run_selftest(real_selftest_services(), stderr, config_path().parent_path() / "selftest.log");
}

}  // namespace vorlami
