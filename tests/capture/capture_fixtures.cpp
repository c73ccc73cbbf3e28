#include "capture_fixtures.hpp"

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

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

void expect_constant_rate(const PacketPts& p, int rate) {
  ASSERT_GT(p.scale, 0);
  ASSERT_FALSE(p.pts.empty());
  for (std::size_t n = 0; n < p.pts.size(); ++n) {
    ASSERT_EQ(p.pts[n] * rate, static_cast<std::int64_t>(n) * p.scale) << "frame " << n;
  }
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

}  // namespace vorlami::test
