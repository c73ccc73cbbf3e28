#pragma once
// A headless ImGui frame loop for widget tests: a context with the program's fonts and style, no window and
// no GL (ImGui draws into draw lists that nobody renders), a scripted pointer and a clock that advances by a
// fixed step per frame.

#include <functional>

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/gui.hpp"

namespace vorlami::test {

class Harness {
 public:
  Harness() {
    // Made current explicitly: CreateContext leaves another context current when there is one.
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    install_fonts(io, 1.0f);
    apply_app_style(ImGui::GetStyle());
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  // Its own context, whichever is current: a window test may have left none current.
  ~Harness() { ImGui::DestroyContext(context_); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // One frame of `dt` seconds with the pointer at `mouse`, the primary button down or not. `draw` runs
  // inside a full-window panel whose content starts at (0, 0).
  void frame(const std::function<void(Gui&)>& draw, ImVec2 mouse = ImVec2(-1000, -1000), bool down = false,
             double dt = 1.0 / 60) {
    now_ += dt;
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = static_cast<float>(dt);
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    gui.begin_frame(now_, 1.0f);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("harness", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    draw(gui);
    ImGui::End();
    ImGui::Render();
    gui.end_frame();
  }
  // Press and release at `at`, one frame each, after one frame of hovering.
  void click(const std::function<void(Gui&)>& draw, ImVec2 at) {
    frame(draw, at, false);
    frame(draw, at, true);
    frame(draw, at, false);
  }

  Gui gui;

 private:
  ImGuiContext* context_ = nullptr;
  double now_ = 0;
};

}  // namespace vorlami::test
