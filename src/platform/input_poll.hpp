#pragma once
// The state of the pointer, its buttons, the keys and the modifiers, read from the X server (XCB, on a
// connection owned by the journal's thread), which samples it every few milliseconds.
//
// Buttons and keys come as XInput2 raw events selected on the root window (no grab, so nobody else loses
// them): the server queues every press and release with its own time, and each poll hands over those that
// arrived since the previous one, so a press released before the next poll is still seen. Where the server
// has no XInput2 the key map and the button mask are polled instead, and a press shorter than one pass can
// be missed. The pointer position is polled either way.
//
// The position of a poll is read after every change it hands over: a change that the server made after it
// answered the pointer query waits for the next poll, so a click is never placed where the pointer was
// before it moved to the press.
//
// A press on one of the program's own windows (the recording pill, the countdown, the area picker) is the
// user driving the recorder, not part of what is recorded: a poll that reports a new button press also says
// whether the pointer lies over a window of this process, and one that reports a new key press whether the
// keyboard focus lies on one (keys go to the focused window, wherever the pointer is).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/x11_connection.hpp"
#include "util/error.hpp"

namespace vorlami {

// A button or key change that the server reported, with its time mapped onto the process clock.
struct InputChange {
  enum class Kind : std::uint8_t { ButtonPress, ButtonRelease, KeyPress, KeyRelease };
  Kind kind = Kind::KeyPress;
  std::uint16_t code = 0;  // X button number (1 left, 3 right), or key code (platform/keyboard.hpp)
  std::int64_t time_100ns = 0;
  friend bool operator==(const InputChange&, const InputChange&) = default;
};

struct InputSnapshot {
  std::int32_t x = 0;  // pointer in root coordinates; (0, 0) when it could not be read
  std::int32_t y = 0;
  bool left = false;             // button 1
  bool right = false;            // button 3
  std::array<bool, 128> keys{};  // by key code (platform/keyboard.hpp)
  std::uint32_t flags = 0;       // key_flag_* of the modifiers held
  // Only from a poller that latches: the changes made since those of the previous poll and before the
  // server read the pointer above, in the server's order. The states above are then only meaningful in the
  // first poll (what is already held at the start).
  std::vector<InputChange> events;
  // The pointer lies over a top-level window of this process. Only worked out in a poll that reports a new
  // button press (an event, or a button found down that was up in the previous poll); false otherwise.
  bool on_own_window = false;
  // Keys go to a window of this process: the keyboard focus is on one, or with the focus following the
  // pointer (PointerRoot, the root) the pointer lies over one. Only worked out in a poll that reports a new
  // key press (an event, or a key found down that was up in the previous poll); false otherwise.
  bool keys_to_own_window = false;
};

class InputPoller {
 public:
  virtual ~InputPoller() = default;
  virtual InputSnapshot poll() = 0;
  virtual std::optional<WindowRect> window_bounds(std::uint32_t window) = 0;
  // Whether buttons and keys arrive as events between polls rather than only as the states of the moment.
  virtual bool latches() const { return false; }
};

// A poller on a connection of its own; create and use it on one thread. Uses XInput2 raw events when the
// server has them (else polls, and logs which way it reads). Fails without an X server.
Result<std::unique_ptr<InputPoller>> open_x11_input_poller();

// Maps X server times (milliseconds, wrapping at 2^32) onto the process clock from one pair of readings
// taken at the same moment. Times before or after the anchor by up to 24 days map correctly.
struct ServerClock {
  std::uint32_t anchor_ms = 0;
  std::int64_t anchor_100ns = 0;
  std::int64_t to_100ns(std::uint32_t server_ms) const {
    const auto delta = static_cast<std::int32_t>(server_ms - anchor_ms);
    return anchor_100ns + std::int64_t{delta} * 10'000;
  }
};

// Whether an event that the server sent with `event_sequence` (the number of the last request of ours it
// had read) came before it handled our request numbered `request_sequence`. Both wrap at 2^32.
inline bool sent_before_request(std::uint32_t event_sequence, std::uint32_t request_sequence) {
  return static_cast<std::int32_t>(event_sequence - request_sequence) < 0;
}

}  // namespace vorlami
