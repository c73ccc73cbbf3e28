#include "media_fixtures.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "util/process.hpp"

namespace vorlami::test {
namespace {

std::optional<std::string> replace_path(const std::string& value) {
  std::optional<std::string> old;
  if (const char* p = ::getenv("PATH")) old = p;
  ::setenv("PATH", value.c_str(), 1);
  return old;
}

void restore_path(const std::optional<std::string>& old) {
  if (old) {
    ::setenv("PATH", old->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

}  // namespace

void run_ffmpeg(const std::vector<std::string>& args) {
  Command c("ffmpeg");
  c.add({"-hide_banner", "-loglevel", "error", "-y"});
  c.add(args);
  auto r = run_capture(std::move(c));
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_TRUE(r->status.success()) << r->err;
}

std::filesystem::path red_then_blue_video(const std::filesystem::path& dir) {
  auto out = dir / "red_blue.mp4";
  run_ffmpeg({"-filter_complex",
              "color=c=red:s=160x90:r=10:d=1[a];color=c=blue:s=160x90:r=10:d=1[b];[a][b]concat=n=2:v=1[v]",
              "-map", "[v]", "-c:v", "libx264", "-g", "5", "-pix_fmt", "yuv420p", out.string()});
  return out;
}

std::filesystem::path split_colour_video(const std::filesystem::path& dir) {
  auto out = dir / "split.mp4";
  run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=80x90:r=10:d=1,pad=160:90:0:0:color=blue", "-c:v",
              "libx264", "-pix_fmt", "yuv420p", out.string()});
  return out;
}

std::filesystem::path test_video_with_tone(const std::filesystem::path& dir, double seconds) {
  auto out = dir / "tone.mp4";
  const std::string d = std::to_string(seconds);
  run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=" + d, "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "libx264", "-pix_fmt", "yuv420p",
              "-c:a", "aac", "-shortest", out.string()});
  return out;
}

std::filesystem::path tone_wav(const std::filesystem::path& dir, double seconds) {
  auto out = dir / "tone.wav";
  run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
              "-ac", "2", out.string()});
  return out;
}

Rgb mean_colour(std::span<const std::uint8_t> rgba) {
  long sum[3] = {0, 0, 0};
  const std::size_t pixels = rgba.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += rgba[i * 4 + c];
  }
  if (pixels == 0) return {0, 0, 0};
  return {static_cast<int>(sum[0] / static_cast<long>(pixels)),
          static_cast<int>(sum[1] / static_cast<long>(pixels)),
          static_cast<int>(sum[2] / static_cast<long>(pixels))};
}

bool near(Rgb c, Rgb want, int tolerance) {
  return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
         std::abs(c.b - want.b) <= tolerance;
}

FakeFfmpeg::FakeFfmpeg(const std::filesystem::path& dir, const std::string& script_body) {
  std::filesystem::create_directories(dir);
  const auto script = dir / "ffmpeg";
  {
    std::ofstream out(script, std::ios::trunc);
    out << "#!/bin/sh\n" << script_body << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  const char* old = ::getenv("PATH");
  old_path_ = replace_path(dir.string() + ":" + (old ? old : "/usr/bin:/bin"));
}

FakeFfmpeg::~FakeFfmpeg() {
  restore_path(old_path_);
}

NoPrograms::NoPrograms(const std::filesystem::path& empty_dir) {
  std::filesystem::create_directories(empty_dir);
  old_path_ = replace_path(empty_dir.string());
}

NoPrograms::~NoPrograms() {
  restore_path(old_path_);
}

bool in_process_table(pid_t pid) {
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

}  // namespace vorlami::test
