#include "capture_fixtures.hpp"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "media/ffmpeg.hpp"
#include "support/test_support.hpp"

namespace vorlami::test {

void make_screen_segment(const std::filesystem::path& file, double seconds, int width, int height, int fps) {
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(width) +
      "x" + std::to_string(height) + ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(fps) +
      " -movflags +frag_keyframe+empty_moov+default_base_moof '" + file.string() + "'";
  if (run_shell(cmd) != 0) throw std::runtime_error("cannot make " + file.string());
}

void make_wav(const std::filesystem::path& file, std::int64_t frames) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error("cannot write " + file.string());
  std::vector<float> chunk(2 * 4800);
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t n = std::min<std::int64_t>(4800, frames - done);
    for (std::int64_t i = 0; i < n; ++i)
      chunk[static_cast<std::size_t>(2 * i)] = chunk[static_cast<std::size_t>(2 * i + 1)] =
          0.1f * std::sin(static_cast<float>(done + i) * 0.0576f);
    sf_writef_float(f, chunk.data(), n);
    done += n;
  }
  sf_close(f);
}

FakeFfmpeg::FakeFfmpeg(const std::filesystem::path& dir, const std::string& body) : dir_(dir) {
  std::filesystem::create_directories(dir);
  const auto script = dir / "ffmpeg";
  write_text(script, "#!/bin/sh\necho \"$@\" >> '" + (dir / "ffmpeg.log").string() + "'\n" + body + "\n");
  ::chmod(script.c_str(), 0755);
  const char* old = std::getenv("PATH");
  old_path_ = old ? old : "";
  ::setenv("PATH", (dir.string() + ":" + old_path_).c_str(), 1);
}

FakeFfmpeg::~FakeFfmpeg() {
  ::setenv("PATH", old_path_.c_str(), 1);
}

int FakeFfmpeg::calls() const {
  std::ifstream in(dir_ / "ffmpeg.log");
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

PacketPts packet_pts(const std::filesystem::path& file) {
  PacketPts out;
  auto probe = [&](const char* entries) {
    return run_capture(
        std::move(Command("ffprobe").add({"-v", "error", "-select_streams", "v:0", "-show_entries", entries,
                                          "-of", "csv=p=0", file.string()})));
  };
  auto tb = probe("stream=time_base");
  if (tb && tb->out.starts_with("1/")) out.scale = std::strtoll(tb->out.c_str() + 2, nullptr, 10);
  auto r = probe("packet=pts");
  if (!r) return out;
  std::istringstream in(r->out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.pts.push_back(std::stoll(line));
  }
  std::sort(out.pts.begin(), out.pts.end());
  return out;
}

std::vector<std::int64_t> frame_ticks(const PacketPts& p, int rate) {
  std::vector<std::int64_t> ticks;
  EXPECT_GT(p.scale, 0);
  EXPECT_FALSE(p.pts.empty());
  if (p.scale <= 0) return ticks;
  for (std::size_t n = 0; n < p.pts.size(); ++n) {
    const std::int64_t tick = p.pts[n] * rate / p.scale;
    if (tick * p.scale != p.pts[n] * rate) {
      ADD_FAILURE() << "frame " << n << " at " << p.pts[n] << "/" << p.scale << " is not on a tick";
      break;
    }
    if (ticks.empty() ? tick != 0 : tick <= ticks.back()) {
      ADD_FAILURE() << "frame " << n << " on tick " << tick << " after tick "
                    << (ticks.empty() ? std::string("none") : std::to_string(ticks.back()));
      break;
    }
    ticks.push_back(tick);
  }
  return ticks;
}

std::vector<std::vector<std::uint8_t>> luma_planes(const std::filesystem::path& file, std::size_t width,
                                                   std::size_t height) {
  auto r = run_capture(std::move(Command(ffmpeg_path())
                                     .add({"-v", "error", "-i", file.string(), "-fps_mode", "passthrough",
                                           "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"})));
  std::vector<std::vector<std::uint8_t>> out;
  if (!r) return out;
  const std::size_t frame = width * height * 3 / 2;
  for (std::size_t at = 0; at + frame <= r->out.size(); at += frame) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(r->out.data() + at);
    out.emplace_back(p, p + width * height);
  }
  return out;
}

std::vector<int> centre_luma(const std::filesystem::path& file, std::size_t width, std::size_t height) {
  std::vector<int> out;
  for (const auto& plane : luma_planes(file, width, height))
    out.push_back(plane[(height / 2) * width + width / 2]);
  return out;
}

WindowOfOurs::WindowOfOurs(WindowRect r, std::uint32_t colour) : width_(r.width), height_(r.height) {
  auto* c = xcb_connect(nullptr, nullptr);
  conn_ = c;
  if (xcb_connection_has_error(c) != 0) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  window_ = xcb_generate_id(c);
  const std::uint32_t values[] = {colour};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(r.x),
                    static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                    static_cast<std::uint16_t>(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  const char* name = "_NET_WM_PID";
  auto* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  if (atom != nullptr)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  std::free(atom);
  xcb_map_window(c, window_);
  xcb_flush(c);
}

WindowOfOurs::~WindowOfOurs() {
  if (conn_ != nullptr) xcb_disconnect(static_cast<xcb_connection_t*>(conn_));
}

std::optional<WindowRect> WindowOfOurs::shown() const {
  auto* c = static_cast<xcb_connection_t*>(conn_);
  if (window_ == 0) return std::nullopt;
  auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), nullptr);
  const bool viewable = attrs != nullptr && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attrs);
  if (!viewable) return std::nullopt;
  auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window_), nullptr);
  if (geo == nullptr) return std::nullopt;
  auto* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window_, geo->root, 0, 0), nullptr);
  std::optional<WindowRect> r;
  if (at != nullptr) r = WindowRect{at->dst_x, at->dst_y, geo->width, geo->height};
  std::free(at);
  std::free(geo);
  return r;
}

std::optional<WindowRect> WindowOfOurs::wait_shown() const {
  for (int i = 0; i < 1000; ++i) {
    if (auto r = shown(); r && r->width == width_ && r->height == height_) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

bool WindowOfOurs::wait_focused(bool on) const {
  auto* c = static_cast<xcb_connection_t*>(conn_);
  for (int i = 0; i < 1000; ++i) {
    auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ours = focus != nullptr && focus->focus == window_;
    std::free(focus);
    if (ours == on) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace vorlami::test
