#pragma once
// The state of the pointer, its buttons, the keys and the modifiers, read by polling the X server (XCB,
// on a connection owned by the polling thread). The input-event journal samples it every few milliseconds.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/x11_services.hpp"
#include "util/error.hpp"

namespace vorlami {

struct InputSnapshot {
  std::int32_t x = 0;  // pointer in root coordinates; (0, 0) when it could not be read
  std::int32_t y = 0;
  bool left = false;             // button 1
  bool right = false;            // button 3
  std::array<bool, 128> keys{};  // by key code (platform/keyboard.hpp)
  std::uint32_t flags = 0;       // key_flag_* of the modifiers held
};

class InputPoller {
 public:
  virtual ~InputPoller() = default;
  virtual InputSnapshot poll() = 0;
  virtual std::optional<WindowRect> window_bounds(std::uint32_t window) = 0;
};

// A poller on a connection of its own; create and use it on one thread. Fails without an X server.
Result<std::unique_ptr<InputPoller>> open_x11_input_poller();

}  // namespace vorlami
