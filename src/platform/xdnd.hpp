#pragma once
// Files dragged over a window, seen before they are dropped. GLFW 3.3 reports only the drop; during an XDND
// drag the source owns the XdndSelection selection, so a drag is over the window when that selection has an
// owner and the pointer lies inside the window. XCB on a connection of its own (GUI thread only).

#include <cstdint>
#include <memory>

namespace vorlami {

class DragWatch {
 public:
  // Connects to the display of DISPLAY; without one (or when it fails) no drag is ever seen.
  DragWatch();
  ~DragWatch();
  DragWatch(const DragWatch&) = delete;
  DragWatch& operator=(const DragWatch&) = delete;

  // Whether the pointer is inside X window `window` while a client owns XdndSelection. One round trip while
  // the pointer is elsewhere, two while it is inside.
  bool drag_over(std::uint32_t window);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlami
