#pragma once
// The GUI thread sleeps until input arrives, a timed repaint falls due or another thread wakes it. Every
// thread that hands the GUI something (a job's result, a message, a changed state) wakes it here, so that
// what it handed over shows at once, not at the next pointer move. The frame host installs the wake-up while
// its window lives; without a window, waking does nothing.

#include <utility>

#include "util/channel.hpp"

namespace vorlami {

// Installs the wake-up (the frame host's glfwPostEmptyEvent); nullptr removes it. Once this returns, the
// previous wake-up is no longer running and will not run again.
void set_gui_wake(void (*wake)());

// Wakes the GUI thread; from any thread.
void wake_gui();

// A channel whose receiver is the GUI thread: each value sent, and the last sender leaving, wakes it.
template <class T>
std::pair<Sender<T>, Receiver<T>> gui_channel() {
  return channel_unbounded<T>(&wake_gui);
}

}  // namespace vorlami
