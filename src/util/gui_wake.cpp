#include "util/gui_wake.hpp"

#include <mutex>

namespace vorlami {
namespace {

// The lock is held while the wake-up runs, so that removing it waits for a call in progress: the window's
// library must not be called once it has shut down.
struct Wake {
  std::mutex mutex;
  void (*wake)() = nullptr;
};

Wake& gui_wake() {
  static Wake w;
  return w;
}

}  // namespace

void set_gui_wake(void (*wake)()) {
  Wake& w = gui_wake();
  std::lock_guard lock(w.mutex);
  w.wake = wake;
}

void wake_gui() {
  Wake& w = gui_wake();
  std::lock_guard lock(w.mutex);
  if (w.wake) w.wake();
}

}  // namespace vorlami
