#pragma once
// A private X server for the tests that need one, and a fake keyboard and pointer on it.
//
// Every test process that calls private_display() gets its own Xvfb (started once, stopped when the process
// ends), so tests that change the keyboard layout or grab keys cannot disturb each other, and nothing is
// skipped when no DISPLAY is set. The fake input goes through XTest, as a user's keys and clicks would.

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace vorlami::test {

// Starts the process's Xvfb on first call and points DISPLAY at it; returns the display name (":93").
const std::string& private_display();

// Sets the keyboard layout of the private display (setxkbmap), e.g. "us", "fr".
void set_layout(const std::string& layout);

// X key codes (evdev numbering + 8) by their US position.
namespace keycode {
inline constexpr std::uint8_t num1 = 10, q = 24, w = 25, e = 26, r = 27, t = 28, p = 33, a = 38, s = 39,
                              z = 52, m = 58, semicolon = 47, escape = 9, control_l = 37, shift_l = 50,
                              alt_l = 64, caps_lock = 66, num_lock = 77, f1 = 67, space = 65, tab = 23,
                              enter = 36;
}

class FakeInput {
 public:
  FakeInput();
  ~FakeInput();
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

  void key(std::uint8_t keycode, bool press);
  void tap(std::uint8_t keycode);
  void move(int x, int y);
  void button(int button, bool press);
  void click(int x, int y);
  // Waits until the server has handled everything sent so far.
  void sync();
  xcb_connection_t* connection() const { return conn_; }
  xcb_window_t root() const { return root_; }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace vorlami::test
