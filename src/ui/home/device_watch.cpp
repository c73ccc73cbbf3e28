#include "ui/home/device_watch.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>

#include "util/log.hpp"

namespace vorlami {

constexpr Logger kLog{"home"};

struct DeviceWatch::Pending {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool dirty = false;

  void note() {
    {
      std::lock_guard lock(mutex);
      dirty = true;
    }
    changed.notify_one();
  }
};

namespace {

// How long a burst of device events may last before the devices are listed once.
constexpr std::chrono::milliseconds settle_time{150};

}  // namespace

DeviceWatch::DeviceWatch(Sender<HomeMessage> out, std::function<DevicesMessage()> list,
                         std::function<void()> wake, const std::filesystem::path& video_folder)
    : pending_(std::make_shared<Pending>()) {
  try {
    lister_ = std::jthread([pending = pending_, out = std::move(out), list = std::move(list),
                            wake = std::move(wake)](std::stop_token stop) mutable {
      for (;;) {
        {
          std::unique_lock lock(pending->mutex);
          if (!pending->changed.wait(lock, stop, [&] { return pending->dirty; })) return;
          // The rest of the burst.
          pending->changed.wait_for(lock, stop, settle_time, [] { return false; });
          if (stop.stop_requested()) return;
          pending->dirty = false;
        }
        out.send(list());
        if (wake) wake();
      }
    });
  } catch (const std::system_error& e) {
    kLog.warn("no thread to list plugged devices: {}", e.what());
    return;
  }
  auto note = [pending = pending_] { pending->note(); };
  if (auto sources = pulse::SourceWatch::start(note)) {
    sources_ = std::move(*sources);
  } else {
    kLog.info("microphones plugged later will not be listed: {}", sources.error().full());
  }
  if (auto cameras = VideoDeviceWatch::start(note, video_folder)) {
    cameras_ = std::move(*cameras);
  } else {
    kLog.info("cameras plugged later will not be listed: {}", cameras.error().full());
  }
}

DeviceWatch::~DeviceWatch() {
  cameras_.reset();
  sources_.reset();
}

}  // namespace vorlami
