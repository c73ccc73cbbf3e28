#include "app/modes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "app/demo.hpp"
#include "capture/audio_recorder.hpp"
#include "capture/displays.hpp"
#include "capture/recording_session.hpp"
#include "capture/recovery.hpp"
#include "media/ffmpeg.hpp"
#include "render/images.hpp"
#include "ui/logo.hpp"
#include "util/atomic_file.hpp"
#include "util/utf8.hpp"

namespace vorlami {

namespace {

bool has_arg(std::span<const std::string_view> args, std::string_view what) {
  return std::find(args.begin(), args.end(), what) != args.end();
}

std::optional<std::string> arg_after(std::span<const std::string_view> args, std::string_view what) {
  auto it = std::find(args.begin(), args.end(), what);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return std::string(*std::next(it));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

ModeChoice select_mode(std::span<const std::string_view> args) {
  ModeChoice choice;
  if (has_arg(args, "--ffmpeg-info")) {
    choice.mode = Mode::FfmpegInfo;
  } else if (has_arg(args, "--export-icons")) {
    choice.mode = Mode::ExportIcons;
    choice.folder = arg_after(args, "--export-icons");
  } else if (has_arg(args, "--demo")) {
    choice.mode = Mode::Demo;
  } else if (has_arg(args, "--updatetest")) {
    choice.mode = Mode::UpdateTest;
  } else if (has_arg(args, "--crashtest")) {
    choice.mode = Mode::CrashTest;
  } else if (has_arg(args, "--captest")) {
    choice.mode = Mode::CapTest;
    choice.folder = arg_after(args, "--captest");
    choice.rapide = has_arg(args, "--rapide");
  } else if (has_arg(args, "--recover")) {
    choice.mode = Mode::Recover;
  } else if (has_arg(args, "--selftest")) {
    choice.mode = Mode::SelfTest;
  }
  return choice;
}

std::uint8_t language_choice(std::optional<std::string_view> vorlami_lang, Language configured) {
  if (vorlami_lang == "en") return 2;
  if (vorlami_lang == "fr") return 1;
  return static_cast<std::uint8_t>(configured);
}

bool should_check_updates(std::size_t argument_count, std::optional<std::string_view> vorlami_shot) {
  return argument_count <= 1 && !vorlami_shot;
}

std::pair<float, float> main_window_size(const std::optional<DisplayInfo>& main_display) {
  if (!main_display) return {1180.0f, 770.0f};
  const float w = 0.86f * static_cast<float>(main_display->width);
  const float h = 0.86f * static_cast<float>(main_display->height);
  return {std::clamp(w, 1000.0f, 1180.0f), std::clamp(h, 680.0f, 770.0f)};
}

std::optional<DisplayInfo> main_display_of(const std::vector<DisplayInfo>& displays) {
  for (const auto& d : displays) {
    if (d.main) return d;
  }
  return std::nullopt;
}

std::string exit_status_text(const ExitStatus& status) {
  if (status.signal == 0) return fmt::format("exit status: {}", status.code);
  std::string text = fmt::format("signal: {}", status.signal);
  if (const char* name = sigabbrev_np(status.signal)) text += fmt::format(" (SIG{})", name);
  if (status.core_dumped) text += " (core dumped)";
  return text;
}

std::vector<std::string> ffmpeg_info_lines(std::string_view query, std::string_view listing) {
  static constexpr std::array<std::string_view, 5> names{"whisper", "h264_mf", "nvenc", "amf", "qsv"};
  std::vector<std::string> out;
  for (auto line : split_lines(listing)) {
    const bool named = std::any_of(names.begin(), names.end(), [&](std::string_view n) {
      return line.find(n) != std::string_view::npos;
    });
    if (named) out.push_back(fmt::format("{}: {}", query, line));
  }
  return out;
}

std::string last_lines_reversed(std::string_view text, std::size_t count) {
  const auto lines = split_lines(text);
  std::string out;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    if (i > 0) out += " | ";
    out += lines[lines.size() - 1 - i];
  }
  return out;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (char c : text) {
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

void run_ffmpeg_info(std::FILE* err) {
  for (std::string_view query : {"-filters", "-encoders"}) {
    Command command(ffmpeg_path());
    command.add({"-hide_banner", query});
    auto out = run_capture(std::move(command));
    if (!out) continue;
    for (const auto& line : ffmpeg_info_lines(query, utf8_lossy(out->out))) {
      std::fprintf(err, "%s\n", line.c_str());
    }
  }
  auto test_command = [](std::string_view codec, bool hw_flag) {
    Command c(ffmpeg_path());
    c.add({"-hide_banner", "-f", "lavfi", "-i", "color=c=black:s=320x240:d=0.2", "-pix_fmt", "yuv420p",
           "-c:v", codec});
    if (hw_flag) c.add({"-hw_encoding", "1"});
    c.add({"-f", "null", "-"});
    return c;
  };
  if (auto mf = run_capture(test_command("h264_mf", true))) {
    std::fprintf(err, "h264_mf hw test: %s %s\n", exit_status_text(mf->status).c_str(),
                 last_lines_reversed(utf8_lossy(mf->err), 1).c_str());
  }
  if (auto nv = run_capture(test_command("h264_nvenc", false))) {
    std::fprintf(err, "nvenc test: %s %s\n", exit_status_text(nv->status).c_str(),
                 last_lines_reversed(utf8_lossy(nv->err), 3).c_str());
  }
  std::fflush(err);
}

void run_demo_mode(std::FILE* err) {
  auto folder = build_demo_project();
  // Whether or not the project came out whole, its folder was made in the projects folder.
  if (auto kept = keep_demo_projects_folder(); !kept) {
    std::fprintf(err, "demo: %s\n", kept.error().full().c_str());
  }
  if (folder) {
    std::fprintf(err, "%s\n", folder->string().c_str());
  } else {
    std::fprintf(err, "demo: %s\n", folder.error().message().c_str());
  }
  std::fflush(err);
}

void run_recover_mode(std::FILE* err) {
  for (const auto& session : list_unfinished_sessions()) {
    auto project = recover_session(session);
    if (!project) {
      std::fprintf(err, "failed: %s %s\n", session.string().c_str(), project.error().message().c_str());
    } else {
      auto text = read_file(*project / "recording.json");
      const std::string line = text ? collapse_white_space(*text) : std::string();
      std::fprintf(err, "recovered: %s %s\n", project->string().c_str(), line.c_str());
    }
    std::fflush(err);
  }
}

void export_icons(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (std::uint32_t size : icon_sizes) {
    const std::vector<std::uint8_t> rgba = rasterize_logo(size);
    if (rgba.size() < std::size_t{size} * size * 4) continue;
    save_image_rgba(folder / fmt::format("icon_{}.png", size), size, size, rgba);
  }
}

void run_crashtest(std::FILE* err) {
  const auto displays = list_displays();
  if (displays.empty()) return;
  RecordingRequest request;
  request.microphone = default_input_device_id();
  request.target = capture_target::Display{displays.front()};
  request.frame_rate = 30;
  request.system_audio = true;
  auto session = start_recording_session(request);
  if (!session) {
    std::fprintf(err, "start: %s\n", session.error().message().c_str());
    std::fflush(err);
    return;
  }
  mark_recording_start(*session);
  for (int i = 0; i < 80; ++i) {
    write_pending_track_starts(*session);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(err, "crash: %s\n", session->folder.string().c_str());
  std::fflush(err);
  // No destructor runs: the session stays unfinished, as after a crash.
  std::_Exit(3);
}

}  // namespace vorlami
