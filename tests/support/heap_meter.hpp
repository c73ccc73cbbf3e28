#pragma once
// Heap figures from the address sanitizer's allocator, for tests that bound what one operation allocates
// (the largest single block, the peak above the start). Counting allocations is deterministic, unlike timing;
// without the sanitizer the meter is unavailable and such tests skip.

#include <algorithm>
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_current_allocated_bytes();
}
#endif

namespace vorlami::test {

class HeapMeter {
 public:
  static constexpr bool available() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
  }

  // Starts measuring; one meter at a time.
  HeapMeter() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
    (void)installed;
    base_ = __sanitizer_get_current_allocated_bytes();
    state().peak.store(base_);
    state().largest.store(0);
    state().active.store(true);
#endif
  }
  ~HeapMeter() {
    state().active.store(false);
  }
  HeapMeter(const HeapMeter&) = delete;
  HeapMeter& operator=(const HeapMeter&) = delete;

  // Bytes held at the highest point since the meter started, beyond what was held when it started.
  std::size_t peak_above_start() const {
    const std::size_t peak = state().peak.load();
    return peak > base_ ? peak - base_ : 0;
  }
  // The largest single block allocated since the meter started.
  std::size_t largest_block() const {
    return state().largest.load();
  }

 private:
  struct State {
    std::atomic<bool> active{false};
    std::atomic<std::size_t> peak{0};
    std::atomic<std::size_t> largest{0};
  };
  static State& state() {
    static State s;
    return s;
  }
  static void raise(std::atomic<std::size_t>& to, std::size_t value) {
    std::size_t seen = to.load();
    while (value > seen && !to.compare_exchange_weak(seen, value)) {
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  static void on_malloc(const volatile void*, std::size_t size) {
    if (!state().active.load(std::memory_order_relaxed)) return;
    raise(state().largest, size);
    raise(state().peak, __sanitizer_get_current_allocated_bytes());
  }
  static void on_free(const volatile void*) {}
#endif
  std::size_t base_ = 0;
};

}  // namespace vorlami::test
