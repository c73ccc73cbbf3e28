#pragma once
// Private servers for the capture tests: an Xvfb and a PulseAudio daemon of this test process alone, so that
// the windows, monitors and sound devices a test sets up never meet another test's. Each is stopped by its
// own process handle.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/process.hpp"

namespace vorlami::test {

// An Xvfb on a display number it chooses itself; DISPLAY points at it while the object lives. Without
// `composite`, the server lacks XComposite (as some remote displays do). The server does not reset when its
// last client leaves: a test's connections come one after the other, and one that came during a reset
// would be refused.
class PrivateX {
 public:
  explicit PrivateX(const std::string& screen = "1280x720x24", bool composite = true, bool randr = true);
  ~PrivateX();
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  Child child_;
  std::string display_;
  std::optional<std::string> old_display_;
};

// Monitors set up by hand on the private X server ("xrandr --setmonitor" does the same). The server drops a
// client's monitors when that client disconnects, so this object keeps its connection open.
class HeldMonitors {
 public:
  struct Spec {
    std::string name;
    std::int16_t x, y;
    std::uint16_t width, height;
  };
  explicit HeldMonitors(const std::vector<Spec>& monitors);
  ~HeldMonitors();
  bool ok() const { return ok_; }

 private:
  void* conn_ = nullptr;
  bool ok_ = false;
};

// A PulseAudio daemon whose default sink is the null sink "vsink" and whose default source is the
// remapped monitor "vmic" (a microphone that hears what plays into the sink); PULSE_SERVER points at it.
class PrivatePulse {
 public:
  PrivatePulse();
  ~PrivatePulse();
  bool ok() const { return ok_; }
  // Runs pactl against this server.
  int pactl(const std::string& args) const;
  // Kills the server and starts it again on the same socket, as a user's restart does; false when it did not
  // come back.
  bool restart();
  const std::filesystem::path& dir() const { return dir_; }

 private:
  Child child_;
  std::filesystem::path dir_;
  bool ok_ = false;
  std::optional<std::string> old_server_;
  bool start();
};

// A test window (tests/capture/test_window.cpp) started with these arguments; its X window id is read from
// its output. The window goes away with the object.
class TestWindow {
 public:
  explicit TestWindow(const std::vector<std::string>& args);
  std::uint32_t id() const { return id_; }
  pid_t pid() const { return child_.pid(); }
  void close();

 private:
  Child child_;
  std::uint32_t id_ = 0;
};

// Plays a sine tone of `hz` for `seconds` into the sink through paplay (raw float samples on its input).
void play_tone(double hz, double seconds, double amplitude = 0.5);

// The same in the background, in a paplay process of its own whose id is known.
class TonePlayer {
 public:
  TonePlayer(double hz, double seconds, double amplitude);
  ~TonePlayer();
  pid_t pid() const { return child_.pid(); }

 private:
  Child child_;
  std::thread feeder_;
};

// The strongest frequency of interleaved stereo samples (left channel), by a scan of Goertzel filters from
// 100 to 4000 Hz in 10 Hz steps.
double dominant_frequency(const std::vector<float>& stereo, double rate);

// Reads a WAV file as interleaved floats with its channel count and rate.
struct WavData {
  std::vector<float> samples;
  int channels = 0;
  int rate = 0;
  std::int64_t frames = 0;
};
std::optional<WavData> read_wav(const std::filesystem::path& path);

}  // namespace vorlami::test
