#pragma once
// The cameras of this machine, read from Video4Linux2: the capture devices and the modes they offer. ffmpeg
// then reads a camera through its "v4l2" input.

#include <string>
#include <vector>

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

}  // namespace vorlami
