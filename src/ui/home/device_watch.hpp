#pragma once
// Keeps the home screen's device lists current while the program runs: when a microphone or a camera is
// plugged in or out, the devices are listed again and sent on the home channel as a new DevicesMessage, and
// the home screen wakes. The home screen keeps the user's choice while that device is still listed.
//
// Sound sources are followed through a PulseAudio subscription on a context of the watch's own, cameras
// through an inotify watch on the device folder for video nodes. A burst of events (a USB headset adds a
// source and changes the default one) gives one listing, a short moment after the first event. Dropping the
// watch stops its threads (the two watchers and the one that lists) and joins them; a watcher that cannot
// start is logged and left out, and the lists then stay as they were found.

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "media/v4l2.hpp"
#include "platform/pulse_audio.hpp"
#include "ui/home/home_state.hpp"
#include "util/channel.hpp"

namespace vorlami {

class DeviceWatch {
 public:
  DeviceWatch(Sender<HomeMessage> out, std::function<DevicesMessage()> list, std::function<void()> wake,
              const std::filesystem::path& video_folder = "/dev");
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  bool watching_sources() const { return sources_ != nullptr; }
  bool watching_cameras() const { return cameras_ != nullptr; }

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
  // Declared first, so that it goes last: the watchers signal it until they are gone.
  std::jthread lister_;
  std::unique_ptr<pulse::SourceWatch> sources_;
  std::unique_ptr<VideoDeviceWatch> cameras_;
};

}  // namespace vorlami
