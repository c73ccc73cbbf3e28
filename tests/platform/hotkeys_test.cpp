// System-wide hot keys against a real X server (a private Xvfb) with keys pressed through XTest, as another
// program would see them: once per press, through NumLock and CapsLock, refused when another client holds
// the combination, released for others after a rebuild and after the end, and following the layout.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/hotkeys.hpp"
#include "ui/x_session.hpp"

namespace vorlami {
namespace {

namespace kc = test::keycode;
using namespace std::chrono_literals;

constexpr std::uint32_t ctrl_shift = 2 | 4;
const std::vector<KeyBinding> defaults{{1, ctrl_shift, 'R'}, {2, ctrl_shift, 'P'}};

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    test::private_display();
    test::set_layout("us");
    shortcuts_ = create_global_shortcuts([this] { ++wakes_; });
    ASSERT_TRUE(shortcuts_.manager);
  }
  void TearDown() override { test::set_layout("us"); }

  void chord(std::uint8_t key, std::chrono::milliseconds hold = 0ms) {
    input_.key(kc::control_l, true);
    input_.key(kc::shift_l, true);
    input_.key(key, true);
    if (hold > 0ms) {
      std::this_thread::sleep_for(hold);
      // A second press of a key that is down is what auto-repeat sends.
      input_.key(key, true);
    }
    input_.key(key, false);
    input_.key(kc::shift_l, false);
    input_.key(kc::control_l, false);
  }
  // Actions received within `wait`.
  std::vector<std::uint32_t> drain(std::chrono::milliseconds wait = 300ms) {
    std::vector<std::uint32_t> got;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      if (auto a = shortcuts_.receiver.recv_timeout(20ms)) got.push_back(*a);
    }
    return got;
  }
  // Whether another client can grab Ctrl+Shift+key on the root window (and lets it go again).
  bool other_client_can_grab(std::uint8_t key) {
    xcb_connection_t* c = input_.connection();
    xcb_generic_error_t* err = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, input_.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, key,
                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (err) {
      free(err);
      return false;
    }
    xcb_ungrab_key(c, key, input_.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    input_.sync();
    return true;
  }

  test::FakeInput input_;
  std::atomic<int> wakes_{0};
  GlobalShortcuts shortcuts_;
};

TEST_F(Hotkeys, OnePressOneActionAlsoHeldAndWithLocks) {
  register_global_shortcuts(shortcuts_, defaults);
  EXPECT_TRUE(shortcuts_.failed_actions().empty());

  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  EXPECT_GE(wakes_.load(), 1);
  chord(kc::p);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{2});

  // Held for a second (with a repeat): still one action.
  chord(kc::r, 1000ms);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});

  // NumLock on, then CapsLock on as well.
  input_.tap(kc::num_lock);
  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  input_.tap(kc::caps_lock);
  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  input_.tap(kc::num_lock);
  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  input_.tap(kc::caps_lock);

  // Another modifier set is another combination.
  input_.key(kc::control_l, true);
  input_.tap(kc::r);
  input_.key(kc::control_l, false);
  EXPECT_TRUE(drain().empty());
}

TEST_F(Hotkeys, CombinationHeldByAnotherClientIsReportedFailed) {
  xcb_connection_t* other = xcb_connect(test::private_display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  xcb_generic_error_t* err =
      xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                                    kc::p, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  ASSERT_EQ(err, nullptr);

  register_global_shortcuts(shortcuts_, defaults);
  EXPECT_EQ(shortcuts_.failed_actions(), std::vector<std::uint32_t>{2});
  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  // The refused combination left no partial grab behind: once the other client is gone it is free.
  xcb_disconnect(other);
  input_.sync();
  EXPECT_TRUE(other_client_can_grab(kc::p));
  // A rebuild from scratch: the earlier failure disappears.
  register_global_shortcuts(shortcuts_, defaults);
  EXPECT_TRUE(shortcuts_.failed_actions().empty());
}

TEST_F(Hotkeys, KeysWithoutAPhysicalKeyFailAlone) {
  register_global_shortcuts(shortcuts_, {{1, ctrl_shift, 'R'}, {2, ctrl_shift, 132}});
  EXPECT_EQ(shortcuts_.failed_actions(), std::vector<std::uint32_t>{2});
  register_global_shortcuts(shortcuts_, {{1, ctrl_shift, 45}, {2, ctrl_shift, 'P'}});
  EXPECT_EQ(shortcuts_.failed_actions(), std::vector<std::uint32_t>{1});
  chord(kc::p);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{2});
  // The same combination twice: the record pair comes first.
  register_global_shortcuts(shortcuts_, {{1, ctrl_shift, 'R'}, {2, ctrl_shift, 'R'}});
  EXPECT_TRUE(shortcuts_.failed_actions().empty());
  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
}

TEST_F(Hotkeys, OldCombinationsAreReleasedAfterRebuildAndDrop) {
  register_global_shortcuts(shortcuts_, defaults);
  EXPECT_FALSE(other_client_can_grab(kc::r));
  register_global_shortcuts(shortcuts_, {{1, ctrl_shift, 'T'}});
  EXPECT_TRUE(other_client_can_grab(kc::r));
  EXPECT_TRUE(other_client_can_grab(kc::p));
  chord(kc::r);
  EXPECT_TRUE(drain(100ms).empty());
  chord(kc::t);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  EXPECT_FALSE(other_client_can_grab(kc::t));
  shortcuts_ = GlobalShortcuts{};
  EXPECT_TRUE(other_client_can_grab(kc::t));
}

// Escape alone, taken from every window while grabbed (with the locks on too), left alone otherwise; a
// rebuild of the shortcuts keeps it, and letting it go frees it for others.
TEST_F(Hotkeys, EscapeIsTakenOnlyWhileGrabbed) {
  const auto escape_free = [&] {
    xcb_connection_t* c = input_.connection();
    xcb_generic_error_t* err = xcb_request_check(
        c,
        xcb_grab_key_checked(c, 1, input_.root(), 0, kc::escape, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (err) {
      free(err);
      return false;
    }
    xcb_ungrab_key(c, kc::escape, input_.root(), 0);
    input_.sync();
    return true;
  };
  register_global_shortcuts(shortcuts_, defaults);
  input_.tap(kc::escape);
  EXPECT_TRUE(drain(150ms).empty());

  grab_escape(shortcuts_, 3u);
  EXPECT_FALSE(escape_free());
  input_.tap(kc::escape);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{3});
  input_.tap(kc::caps_lock);
  input_.tap(kc::escape);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{3});
  input_.tap(kc::caps_lock);
  // Shift+Escape is not Escape; the record shortcut still works beside it.
  input_.key(kc::shift_l, true);
  input_.tap(kc::escape);
  input_.key(kc::shift_l, false);
  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  register_global_shortcuts(shortcuts_, defaults);
  input_.tap(kc::escape);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{3});

  grab_escape(shortcuts_, std::nullopt);
  EXPECT_TRUE(escape_free());
  input_.tap(kc::escape);
  EXPECT_TRUE(drain(150ms).empty());
  chord(kc::r);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
}

TEST_F(Hotkeys, LettersFollowTheLayoutAndItsChanges) {
  // Z on AZERTY is the key at the US W position; the grab moves when the layout changes.
  register_global_shortcuts(shortcuts_, {{1, ctrl_shift, 'Z'}});
  chord(kc::z);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  test::set_layout("fr");
  std::this_thread::sleep_for(300ms);
  chord(kc::z);
  EXPECT_TRUE(drain(150ms).empty());
  chord(kc::w);
  EXPECT_EQ(drain(), std::vector<std::uint32_t>{1});
  // A registration made under AZERTY resolves the letter there too; digits stay on the number row.
  register_global_shortcuts(shortcuts_, {{1, ctrl_shift, 'A'}, {2, ctrl_shift, '1'}});
  chord(kc::q);
  chord(kc::num1);
  EXPECT_EQ(drain(), (std::vector<std::uint32_t>{1, 2}));
}

TEST(HotkeysWithoutDisplay, EveryBindingFails) {
  const char* saved = getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  GlobalShortcuts g = create_global_shortcuts(nullptr);
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
  EXPECT_FALSE(g.manager);
  register_global_shortcuts(g, defaults);
  EXPECT_EQ(g.failed_actions(), (std::vector<std::uint32_t>{1, 2}));
  register_global_shortcuts(g, {});
  EXPECT_TRUE(g.failed_actions().empty());
}

}  // namespace
}  // namespace vorlami
