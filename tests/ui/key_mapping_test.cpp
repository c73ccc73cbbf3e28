// Key events of a real GLFW window on a private Xvfb, typed through XTest under several keyboard layouts:
// letters and punctuation follow the layout, the number row keeps its digits, Ctrl is the command modifier.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "ui/window_fixture.hpp"

namespace vorlami {
namespace {

namespace kc = test::keycode;

struct Row {
  std::uint8_t keycode;
  Key us, fr, ru;
};
const std::vector<Row> rows{
    {kc::q, Key::Q, Key::A, Key::Q},
    {kc::w, Key::W, Key::Z, Key::W},
    {kc::a, Key::A, Key::Q, Key::A},
    {kc::z, Key::Z, Key::W, Key::Z},
    {kc::m, Key::M, Key::Comma, Key::M},
    {kc::semicolon, Key::Semicolon, Key::M, Key::Semicolon},
    {kc::num1, Key::Num1, Key::Num1, Key::Num1},
    {kc::escape, Key::Escape, Key::Escape, Key::Escape},
    {kc::f1, Key::F1, Key::F1, Key::F1},
    {kc::space, Key::Space, Key::Space, Key::Space},
};

class KeyMapping : public test::WindowTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    // GLFW reads the key table when it starts, so the layout is set first.
    ASSERT_NO_FATAL_FAILURE(open_window("keys", 300, 200, 3, GetParam()));
    // Without a window manager, keys go to the window under the pointer.
    input_.move(100, 100);
    glfwFocusWindow(host_->window());
    run(3);
  }
  void TearDown() override {
    host_.reset();
    test::set_layout("us");
  }
  void draw(Gui& gui) override {
    for (const InputEvent& e : gui.input.events) {
      if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed) presses_.push_back(*k);
    }
  }
  std::optional<KeyEvent> type(std::uint8_t keycode) {
    presses_.clear();
    input_.tap(keycode);
    for (int i = 0; i < 100 && presses_.empty(); ++i) frame();
    if (presses_.empty()) return std::nullopt;
    return presses_.back();
  }

  std::vector<KeyEvent> presses_;
};

TEST_P(KeyMapping, LogicalKeysFollowTheLayout) {
  for (const Row& row : rows) {
    const Key want = GetParam() == "fr" ? row.fr : GetParam() == "ru" ? row.ru : row.us;
    const std::optional<KeyEvent> got = type(row.keycode);
    ASSERT_TRUE(got) << "no key event for key code " << int(row.keycode);
    EXPECT_EQ(key_name(got->key), key_name(want)) << "key code " << int(row.keycode);
  }
  // Ctrl+Shift+R: Ctrl is the command modifier; R sits on the same key in all three layouts' Latin rows.
  input_.key(kc::control_l, true);
  input_.key(kc::shift_l, true);
  const std::optional<KeyEvent> chord = type(kc::r);
  input_.key(kc::shift_l, false);
  input_.key(kc::control_l, false);
  ASSERT_TRUE(chord);
  if (GetParam() != "ru") {
    EXPECT_EQ(chord->key, Key::R);
  }
  EXPECT_TRUE(chord->modifiers.command);
  EXPECT_TRUE(chord->modifiers.shift);
  EXPECT_FALSE(chord->modifiers.alt);
  EXPECT_FALSE(chord->modifiers.control);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyMapping, ::testing::Values("us", "fr", "ru"));

}  // namespace
}  // namespace vorlami
