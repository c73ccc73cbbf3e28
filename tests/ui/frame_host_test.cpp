// The window's ImGui context beside another one of the same process (the headless panels of a test, a
// second window): closing the window drops its own context and leaves the other one current and whole.
#include <gtest/gtest.h>

#include "ui/harness.hpp"
#include "ui/window_fixture.hpp"

namespace vorlami {
namespace {

class FrameHostContext : public test::WindowTest {};

TEST_F(FrameHostContext, ClosingTheWindowLeavesTheOtherContextCurrentAndWhole) {
  ASSERT_NO_FATAL_FAILURE(open_window("contexts", 320, 200, 2));
  test::Harness other;
  ImGuiContext* const others = ImGui::GetCurrentContext();
  ASSERT_NE(others, nullptr);
  host_.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), others);
  bool drawn = false;
  other.frame([&](Gui&) {
    ImGui::TextUnformatted("still here");
    drawn = true;
  });
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace vorlami
