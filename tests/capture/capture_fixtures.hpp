#pragma once
// Session folders made by the tests: real screen segments (ffmpeg), real WAVs (libsndfile), records and a
// journal written as the recorder writes them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/session_folder.hpp"
#include "platform/x11_connection.hpp"

namespace vorlami::test {

// A fragmented MP4 like the screen encoder's: `seconds` of a test pattern at `fps`, width x height.
void make_screen_segment(const std::filesystem::path& file, double seconds, int width = 320, int height = 240,
                         int fps = 10);

// A 48000 Hz stereo float WAV of `frames` frames of a quiet tone.
void make_wav(const std::filesystem::path& file, std::int64_t frames);

// A stand-in for ffmpeg on PATH: a shell script that logs its arguments to "<dir>/ffmpeg.log" and then runs
// `body`. Restores PATH when dropped.
class FakeFfmpeg {
 public:
  FakeFfmpeg(const std::filesystem::path& dir, const std::string& body);
  ~FakeFfmpeg();
  FakeFfmpeg(const FakeFfmpeg&) = delete;
  FakeFfmpeg& operator=(const FakeFfmpeg&) = delete;
  int calls() const;  // lines in the log

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

// A process-clock origin for the fixtures' records; starts are t0 + seconds * 1e7.
inline constexpr std::int64_t fixture_t0 = 5'000'000'000;
inline std::int64_t at_seconds(double s) {
  return fixture_t0 + static_cast<std::int64_t>(s * 1e7);
}

// Packet times of the first video stream in units of its time base, sorted, and that time base's
// denominator (0 when unreadable).
struct PacketPts {
  std::vector<std::int64_t> pts;
  std::int64_t scale = 0;
};
PacketPts packet_pts(const std::filesystem::path& file);

// The tick of every frame, counted in 1 / rate from time 0. Each frame must sit exactly on a tick, the first
// at 0, and no tick may hold two frames (a failure is reported and the ticks read so far are returned).
std::vector<std::int64_t> frame_ticks(const PacketPts& p, int rate);

// What every tick from the first frame's to the last frame's shows: the frame on it, else the last one
// before it (the video holds a picture until the next one).
template <class T>
std::vector<T> per_tick(const std::vector<T>& frames, const std::vector<std::int64_t>& ticks) {
  std::vector<T> out;
  for (std::size_t n = 0; n < frames.size() && n < ticks.size(); ++n) {
    while (!out.empty() && static_cast<std::int64_t>(out.size()) < ticks[n]) out.push_back(out.back());
    out.push_back(frames[n]);
  }
  return out;
}

// The luma planes of every decoded frame of a width x height video, in order.
std::vector<std::vector<std::uint8_t>> luma_planes(const std::filesystem::path& file, std::size_t width,
                                                   std::size_t height);

// The luma at the centre of every decoded frame, in order.
std::vector<int> centre_luma(const std::filesystem::path& file, std::size_t width, std::size_t height);

// A window of this process (its _NET_WM_PID is ours), on a connection of its own, filled by the server with
// `colour` so that it needs no drawing loop: what the program's own windows (the pill, the countdown) are
// to the capture and the journal. A window manager, when one runs, frames it.
class WindowOfOurs {
 public:
  WindowOfOurs(WindowRect r, std::uint32_t colour);
  ~WindowOfOurs();
  WindowOfOurs(const WindowOfOurs&) = delete;
  WindowOfOurs& operator=(const WindowOfOurs&) = delete;
  // Where the window's inside lies on the screen, once the server shows it (a window manager may have moved
  // it into a frame of its own); none while it is not shown.
  std::optional<WindowRect> shown() const;
  // Waits up to 20 s for the window to be shown at its full size.
  std::optional<WindowRect> wait_shown() const;
  std::uint32_t window() const { return window_; }
  // Waits up to 20 s for the keyboard focus to be on the window (`on`) or elsewhere.
  bool wait_focused(bool on) const;

 private:
  void* conn_ = nullptr;
  std::uint32_t window_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace vorlami::test
