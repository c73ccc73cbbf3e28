#include "capture/capture_services.hpp"

#include <poll.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "support/test_support.hpp"

#ifndef VORLAMI_TEST_WINDOW
#define VORLAMI_TEST_WINDOW "vorlami_test_window"
#endif

namespace vorlami::test {
namespace {

std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// One line from a pipe, waiting at most `limit`.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char ch = 0;
    if (::read(fd, &ch, 1) != 1) return std::nullopt;
    if (ch == '\n') return line;
    line += ch;
  }
}

}  // namespace

PrivateX::PrivateX(const std::string& screen, bool composite, bool randr) {
  Command cmd("Xvfb");
  cmd.add({"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
           composite ? "+extension" : "-extension", "Composite", randr ? "+extension" : "-extension",
           "RANDR"});
  cmd.stdout_mode = Stdio::Pipe;
  auto child = spawn(cmd);
  if (!child) return;
  child_ = std::move(*child);
  // A server starts in well under a second, but a loaded machine has held one up for more than ten.
  auto number = read_line(child_.stdout_pipe.get(), std::chrono::seconds(60));
  if (!number || number->empty()) return;
  display_ = ":" + *number;
  old_display_ = getenv_opt("DISPLAY");
  ::setenv("DISPLAY", display_.c_str(), 1);
}

PrivateX::~PrivateX() {
  if (!display_.empty()) restore_env("DISPLAY", old_display_);
  // The child handle kills and reaps the server.
}

HeldMonitors::HeldMonitors(const std::vector<Spec>& monitors) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  conn_ = c;
  if (xcb_connection_has_error(c) != 0) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  ok_ = true;
  for (const Spec& m : monitors) {
    auto* a = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(m.name.size()), m.name.c_str()), nullptr);
    if (a == nullptr) {
      ok_ = false;
      return;
    }
    // RRSetMonitor written out by hand: libxcb's generated request for it has a wrong length.
    struct __attribute__((packed)) Body {
      std::uint32_t window, name;
      std::uint8_t primary, automatic;
      std::uint16_t outputs;
      std::int16_t x, y;
      std::uint16_t width, height;
      std::uint32_t width_mm, height_mm;
    } body{screen->root, a->atom, 0, 0, 0, m.x, m.y, m.width, m.height, 200, 150};
    std::free(a);
    static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    char header[4];
    iovec parts[4];
    parts[2] = {header, 4};
    parts[3] = {&body, sizeof body};
    const unsigned seq = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
    auto* err = xcb_request_check(c, xcb_void_cookie_t{seq});
    if (err != nullptr) ok_ = false;
    std::free(err);
  }
}

HeldMonitors::~HeldMonitors() {
  if (conn_ != nullptr) xcb_disconnect(static_cast<xcb_connection_t*>(conn_));
}

PrivatePulse::PrivatePulse() {
  char templ[] = "/tmp/vorlami-pulse-XXXXXX";
  if (::mkdtemp(templ) == nullptr) return;
  dir_ = templ;
  old_server_ = getenv_opt("PULSE_SERVER");
  ok_ = start();
}

bool PrivatePulse::restart() {
  if (child_) {
    (void)child_.kill();
    (void)child_.wait();
  }
  ok_ = start();
  return ok_;
}

bool PrivatePulse::start() {
  const std::string socket = (dir_ / "native").string();
  Command cmd("env");
  cmd.add({"XDG_RUNTIME_DIR=" + dir_.string(), "HOME=" + dir_.string(), "pulseaudio", "-n", "--daemonize=no",
           "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
           "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
           "--load=module-null-sink sink_name=vsink rate=48000",
           "--load=module-remap-source master=vsink.monitor source_name=vmic"});
  auto child = spawn(cmd);
  if (!child) return false;
  child_ = std::move(*child);
  ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  for (int i = 0; i < 400; ++i) {
    if (std::filesystem::exists(socket) && pactl("info") == 0) {
      return pactl("set-default-sink vsink") == 0 && pactl("set-default-source vmic") == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

PrivatePulse::~PrivatePulse() {
  if (child_) {
    (void)child_.kill();
    (void)child_.wait();
  }
  restore_env("PULSE_SERVER", old_server_);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

int PrivatePulse::pactl(const std::string& args) const {
  return run_shell("pactl " + args + " >/dev/null 2>&1");
}

TestWindow::TestWindow(const std::vector<std::string>& args) {
  Command cmd(VORLAMI_TEST_WINDOW);
  cmd.add(args);
  cmd.stdout_mode = Stdio::Pipe;
  auto child = spawn(cmd);
  if (!child) return;
  child_ = std::move(*child);
  auto line = read_line(child_.stdout_pipe.get(), std::chrono::seconds(60));
  if (line) id_ = static_cast<std::uint32_t>(std::strtoul(line->c_str(), nullptr, 10));
  // Give the server a moment to map and draw it.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void TestWindow::close() {
  if (child_) {
    (void)child_.kill();
    (void)child_.wait();
  }
}

namespace {

Result<Child> start_paplay() {
  Command cmd("paplay");
  cmd.add({"--raw", "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=20"});
  cmd.stdin_mode = Stdio::Pipe;
  return spawn(cmd);
}

void feed_tone(int fd, double hz, double seconds, double amplitude) {
  const auto n = static_cast<std::size_t>(seconds * 48000.0);
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<float>(amplitude *
                              std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
  }
  const auto* p = reinterpret_cast<const char*>(s.data());
  std::size_t left = s.size() * sizeof(float);
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

}  // namespace

void play_tone(double hz, double seconds, double amplitude) {
  auto child = start_paplay();
  if (!child) return;
  feed_tone(child->stdin_pipe.get(), hz, seconds, amplitude);
  child->stdin_pipe.reset();
  (void)child->wait();
}

TonePlayer::TonePlayer(double hz, double seconds, double amplitude) {
  auto child = start_paplay();
  if (!child) return;
  child_ = std::move(*child);
  feeder_ = std::thread([this, hz, seconds, amplitude] {
    feed_tone(child_.stdin_pipe.get(), hz, seconds, amplitude);
    child_.stdin_pipe.reset();
  });
}

TonePlayer::~TonePlayer() {
  if (feeder_.joinable()) feeder_.join();
  if (child_) (void)child_.wait();
}

double dominant_frequency(const std::vector<float>& stereo, double rate) {
  const std::size_t n = stereo.size() / 2;
  double best = 0.0, best_hz = 0.0;
  for (double hz = 100.0; hz <= 4000.0; hz += 10.0) {
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s0 = stereo[2 * i] + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    if (power > best) {
      best = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

std::optional<WavData> read_wav(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return std::nullopt;
  WavData d;
  d.channels = info.channels;
  d.rate = info.samplerate;
  d.frames = info.frames;
  d.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  sf_readf_float(f, d.samples.data(), info.frames);
  sf_close(f);
  return d;
}

}  // namespace vorlami::test
