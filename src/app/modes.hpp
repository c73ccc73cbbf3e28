#pragma once
// The program's entry decisions and its command-line modes. Each mode is one exact, whole argument; the first
// one of the table present runs instead of the window, whatever the order of the arguments. The modes print
// plain lines (standard error, except "--updatetest") and end with status 0; "--crashtest" ends the process
// with status 3.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture_types.hpp"
#include "project/model.hpp"
#include "util/process.hpp"

namespace vorlami {

enum class Mode : std::uint8_t {
  FfmpegInfo,
  ExportIcons,
  Demo,
  UpdateTest,
  CrashTest,
  CapTest,
  Recover,
  SelfTest,
  Window,
};

struct ModeChoice {
  Mode mode = Mode::Window;
  // "--export-icons" and "--captest": the argument after the first occurrence of the switch.
  std::optional<std::string> folder;
  // "--captest": "--rapide" anywhere.
  bool rapide = false;
  friend bool operator==(const ModeChoice&, const ModeChoice&) = default;
};

// The mode of the process arguments (the program's own path included, as the switches are sought in every
// argument).
ModeChoice select_mode(std::span<const std::string_view> args);

// The language choice given to set_ui_language: "en" exactly gives 2, "fr" exactly 1, anything else (or no
// variable) the stored choice.
std::uint8_t language_choice(std::optional<std::string_view> vorlami_lang, Language configured);

// Whether the start-up update check runs: only for a plain start (no argument) outside screenshot mode.
bool should_check_updates(std::size_t argument_count, std::optional<std::string_view> vorlami_shot);

// The main window's inner size in points: 0.86 x the main display, width within 1000..1180 and height within
// 680..770; 1180 x 770 without a main display.
std::pair<float, float> main_window_size(const std::optional<DisplayInfo>& main_display);

// The first display whose main flag is set.
std::optional<DisplayInfo> main_display_of(const std::vector<DisplayInfo>& displays);

// "exit status: N", or "signal: N (SIGNAME)" with " (core dumped)" when a core was dumped.
std::string exit_status_text(const ExitStatus& status);

// The lines of one ffmpeg listing that name a hardware or speech component, as "{query}: {line}".
std::vector<std::string> ffmpeg_info_lines(std::string_view query, std::string_view listing);

// The last `count` lines of a text, last first, joined by " | ".
std::string last_lines_reversed(std::string_view text, std::size_t count);

// Every run of white space made one space, none at either end.
std::string collapse_white_space(std::string_view text);

// The modes. `err` receives the lines that go to standard error.
void run_ffmpeg_info(std::FILE* err);
void run_demo_mode(std::FILE* err);
void run_recover_mode(std::FILE* err);

// "--export-icons": the logo as "icon_{size}.png" in sizes 16 to 1024 into `folder` (created with its
// parents); failures are ignored.
inline constexpr std::array<std::uint32_t, 7> icon_sizes{16, 32, 64, 128, 256, 512, 1024};
void export_icons(const std::filesystem::path& folder);

// "--crashtest": starts a recording of the first display (default microphone, computer sound, 30 frames a
// second), marks its start, records about 8 s and ends the process with status 3 without stopping it, so that
// recovery has an interrupted session to assemble. Without a display it ends at once; a start failure
// prints "start: {}" and returns.
void run_crashtest(std::FILE* err);

}  // namespace vorlami
