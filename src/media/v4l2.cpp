#include "media/v4l2.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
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

namespace {

// Whether the inotify events in `buffer` name a video node.
bool names_video_node(const char* buffer, std::size_t size) {
  for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
    inotify_event event;
    std::memcpy(&event, buffer + at, sizeof(event));
    const std::string_view name(buffer + at + sizeof(inotify_event),
                                ::strnlen(buffer + at + sizeof(inotify_event), event.len));
    if ((event.mask & IN_Q_OVERFLOW) != 0 || name.starts_with("video")) return true;
    at += sizeof(inotify_event) + event.len;
  }
  return false;
}

void watch_video_nodes(int inotify, int stop, const std::function<void()>& on_change) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) return;  // the watch broke
    const ssize_t n = ::read(inotify, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    if (names_video_node(buffer, static_cast<std::size_t>(n))) on_change();
  }
}

}  // namespace

VideoDeviceWatch::VideoDeviceWatch(UniqueFd inotify, UniqueFd stop)
    : inotify_(std::move(inotify)), stop_(std::move(stop)) {}

VideoDeviceWatch::~VideoDeviceWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof(one)) < 0) {
      // An eventfd write fails only when its counter is full: the thread has been told already.
    }
    thread_.join();
  }
}

Result<std::unique_ptr<VideoDeviceWatch>> VideoDeviceWatch::start(std::function<void()> on_change,
                                                                  const std::filesystem::path& folder) {
  UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotify) return make_error(std::strerror(errno));
  if (::inotify_add_watch(inotify.get(), folder.c_str(),
                          IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    return make_error(fmt::format("{}: {}", folder.string(), std::strerror(errno)));
  }
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop) return make_error(std::strerror(errno));
  std::unique_ptr<VideoDeviceWatch> watch(new VideoDeviceWatch(std::move(inotify), std::move(stop)));
  try {
    watch->thread_ =
        std::jthread([in = watch->inotify_.get(), st = watch->stop_.get(), on_change = std::move(on_change)] {
          watch_video_nodes(in, st, on_change);
        });
  } catch (const std::system_error& e) {
    return make_error(e.what());
  }
  return watch;
}

}  // namespace vorlami
