#pragma once
// The cameras of this machine, read from Video4Linux2: the capture devices and the modes they offer. ffmpeg
// then reads a camera through its "v4l2" input.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

struct V4l2Device {
  std::string path;  // "/dev/videoN"
  std::string card;  // the driver's name for the device, as VIDIOC_QUERYCAP gives it
};

// The video capture devices, in the order of their numbers. Nodes that only carry metadata are left out.
std::vector<V4l2Device> v4l2_capture_devices();

// The modes of a device as lines "WIDTHxHEIGHT@[MIN MAX]fps" (frame rates with six decimals), in the order
// the driver lists its formats and sizes; empty when the device cannot be asked.
std::string v4l2_mode_lines(const std::string& path);

// Watches a device folder ("/dev") for video nodes appearing, going or changing their permissions (a camera
// plugged in or out; udev sets the permissions after creating the node): `on_change` runs on the watch's own
// thread after each such event. Dropping the watch stops its thread and joins it.
class VideoDeviceWatch {
 public:
  static Result<std::unique_ptr<VideoDeviceWatch>> start(std::function<void()> on_change,
                                                         const std::filesystem::path& folder = "/dev");
  ~VideoDeviceWatch();
  VideoDeviceWatch(const VideoDeviceWatch&) = delete;
  VideoDeviceWatch& operator=(const VideoDeviceWatch&) = delete;

 private:
  VideoDeviceWatch(UniqueFd inotify, UniqueFd stop);
  UniqueFd inotify_;
  UniqueFd stop_;  // an eventfd: written to end the thread
  std::jthread thread_;
};

}  // namespace vorlami
