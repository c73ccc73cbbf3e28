#pragma once
// The self-test: checks without a window that this computer can do the program's main work (ffmpeg,
// displays, microphones, cameras, windows, a one-frame capture, a 4-second recording assembled into a
// project, the GPU, an export and a frame read back from it). Every finding is one line on standard error
// and in "selftest.log" of the application folder; the reader judges the lines.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture_types.hpp"
#include "project/model.hpp"
#include "util/error.hpp"

namespace vorlami {

// What the self-test asks of the machine; the real services are real_selftest_services(), tests give
// their own.
struct SelftestServices {
  std::function<std::vector<DisplayInfo>()> list_displays;
  std::function<std::vector<std::string>()> microphone_names;
  std::function<std::vector<std::string>()> camera_names;
  // (application name, title) of the windows, in list order.
  std::function<std::vector<std::pair<std::string, std::string>>()> windows;
  // Size of a one-frame capture of the display, at most 2880 pixels wide.
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>(const DisplayInfo&)> snapshot;
  // Records about 4 s of the display at 60 frames per second, then stops and assembles it. The outer error
  // is a failed start; the inner result is the assembly's.
  std::function<Result<Result<std::filesystem::path>>(const DisplayInfo&)> record;
  std::function<Result<std::filesystem::path>()> build_demo;
  // Opens an OpenGL context the way the export does.
  std::function<Result<void>()> open_gpu;
  // Sleeps between polls of the export.
  std::function<void()> poll_pause;
};

SelftestServices real_selftest_services();

// Runs every step; `log_path` is truncated first. Lines go to `err` as well, each flushed at once.
void run_selftest(const SelftestServices& services, std::FILE* err, const std::filesystem::path& log_path);
// With the real services and "selftest.log" of the application folder, on standard error.
void run_selftest();

// Debug-style texts of the log lines: a quoted text with \" \\ \n \r \t escaped, a 64-bit or 32-bit float
// in its shortest exact form with ".0" for a whole number, an optional float as Some(v) or None.
std::string debug_text(std::string_view text);
std::string debug_f64(double value);
std::string debug_f32(float value);
std::string debug_opt_f64(const std::optional<double>& value);

// The "rec:" line of a loaded recording.
std::string selftest_rec_line(const Recording& recording, const Events& events);
// The "zooms:" list: [(start, end, level), ...].
std::string selftest_zooms_text(const std::vector<ZoomSegment>& zooms);

}  // namespace vorlami
