#include "media/v4l2.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "util/process.hpp"

namespace vorlami {
namespace {

int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Opening without O_NONBLOCK could wait on a busy device; asking questions needs no streaming.
UniqueFd open_device(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

std::string card_name(const v4l2_capability& cap) {
  const auto* bytes = reinterpret_cast<const char*>(cap.card);
  return std::string(bytes, ::strnlen(bytes, sizeof cap.card));
}

// Frame rates (lowest, highest) of one size, from its frame intervals.
std::optional<std::pair<double, double>> rate_range(int fd, std::uint32_t format, std::uint32_t w,
                                                    std::uint32_t h) {
  v4l2_frmivalenum iv{};
  iv.pixel_format = format;
  iv.width = w;
  iv.height = h;
  double lo = 0, hi = 0;
  bool any = false;
  auto add = [&](const v4l2_fract& f) {
    if (f.numerator == 0 || f.denominator == 0) return;
    double fps = static_cast<double>(f.denominator) / f.numerator;
    lo = any ? std::min(lo, fps) : fps;
    hi = any ? std::max(hi, fps) : fps;
    any = true;
  };
  for (iv.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) == 0; ++iv.index) {
    if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      add(iv.discrete);
    } else {
      add(iv.stepwise.min);
      add(iv.stepwise.max);
      break;
    }
  }
  if (!any) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace

std::vector<V4l2Device> v4l2_capture_devices() {
  std::vector<std::pair<unsigned long, std::string>> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("video") || name.size() == 5) continue;
    const std::string digits = name.substr(5);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    nodes.emplace_back(std::stoul(digits), entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());

  std::vector<V4l2Device> out;
  for (const auto& [number, path] : nodes) {
    UniqueFd fd = open_device(path);
    if (!fd) continue;
    v4l2_capability cap{};
    if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) continue;
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) continue;
    out.push_back({path, card_name(cap)});
  }
  return out;
}

std::string v4l2_mode_lines(const std::string& path) {
  UniqueFd fd = open_device(path);
  if (!fd) return {};
  std::string out;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (desc.index = 0; xioctl(fd.get(), VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    v4l2_frmsizeenum size{};
    size.pixel_format = desc.pixelformat;
    for (size.index = 0; xioctl(fd.get(), VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      std::uint32_t w, h;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        w = size.discrete.width;
        h = size.discrete.height;
      } else {
        w = size.stepwise.max_width;
        h = size.stepwise.max_height;
      }
      if (auto rates = rate_range(fd.get(), desc.pixelformat, w, h)) {
        out += fmt::format("{}x{}@[{:.6f} {:.6f}]fps\n", w, h, rates->first, rates->second);
      }
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
  }
  return out;
}

}  // namespace vorlami
