#pragma once
// The scheduler's treatment of our own threads.

#include <chrono>

namespace vorlami {

// Asks, at normal priority, for a shorter time slice than the default for the calling thread. The scheduler
// (Linux 6.12 and later) then runs a thread that wakes with its earlier deadline at once, instead of after a
// busy program's slice, which is most of a 60 Hz frame. Allowed without privileges; older kernels take the
// request and keep their own slices. Threads and children started later do not inherit it. False: refused.
bool ask_short_time_slice(std::chrono::microseconds slice);

}  // namespace vorlami
