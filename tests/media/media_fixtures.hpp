#pragma once
// Test media made on the fly with ffmpeg's generated pictures and tones, and stand-ins for the ffmpeg
// program.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace vorlami::test {

// Runs the real ffmpeg with these arguments (after "-hide_banner -loglevel error -y"); fails the test when it
// does not succeed.
void run_ffmpeg(const std::vector<std::string>& args);

// 160x90, 10 fps, 2 s: red during the first second, blue during the second (H.264 in MP4, key frame every 5).
std::filesystem::path red_then_blue_video(const std::filesystem::path& dir);

// 160x90, 10 fps, 1 s: left half red, right half blue.
std::filesystem::path split_colour_video(const std::filesystem::path& dir);

// 160x90 test picture, 10 fps, with a 440 Hz mono 44.1 kHz AAC tone; `seconds` long.
std::filesystem::path test_video_with_tone(const std::filesystem::path& dir, double seconds);

// A WAV with a 440 Hz tone.
std::filesystem::path tone_wav(const std::filesystem::path& dir, double seconds);

struct Rgb {
  int r, g, b;
};
// The mean colour of RGBA pixels.
Rgb mean_colour(std::span<const std::uint8_t> rgba);
bool near(Rgb c, Rgb want, int tolerance = 40);

// Puts an executable script named "ffmpeg" first on PATH for the lifetime of the object (the ffmpeg path is
// the bare name, so children started meanwhile run the script). PATH is restored afterwards.
class FakeFfmpeg {
 public:
  FakeFfmpeg(const std::filesystem::path& dir, const std::string& script_body);
  ~FakeFfmpeg();
  FakeFfmpeg(const FakeFfmpeg&) = delete;
  FakeFfmpeg& operator=(const FakeFfmpeg&) = delete;

 private:
  std::optional<std::string> old_path_;
};

// PATH points at an empty folder for the lifetime of the object: no program can be found by name.
class NoPrograms {
 public:
  explicit NoPrograms(const std::filesystem::path& empty_dir);
  ~NoPrograms();
  NoPrograms(const NoPrograms&) = delete;
  NoPrograms& operator=(const NoPrograms&) = delete;

 private:
  std::optional<std::string> old_path_;
};

// True while the process table holds the process (zombies included).
bool in_process_table(pid_t pid);

// thread_count() comes from the shared test support.

// Waits up to `seconds` for the condition; returns its last value.
template <class F>
bool eventually(F&& condition, double seconds = 10.0);

}  // namespace vorlami::test

#include <chrono>
#include <thread>

template <class F>
bool vorlami::test::eventually(F&& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
