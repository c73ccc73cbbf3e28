#pragma once
// The side panel in a headless ImGui frame loop over a small editor: the probe tells where every widget
// landed, clicks go to a widget by its id, file dialogs answer from a queue, and the settings' saves and the
// started captions jobs are counted.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "../editor_test_support.hpp"
#include "ui/editor/inspector/effects_tab.hpp"
#include "ui/editor/inspector/inspector_ui.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/harness.hpp"
#include "ui/widgets.hpp"

namespace vorlami::test {

using DialogResult = Result<std::optional<std::filesystem::path>>;

// One ImGui context for every panel test of the process: building the font atlas is the slow part. Window
// tests make and drop contexts of their own, so each frame makes this one current again.
struct SharedHarness {
  Harness harness;
  ImGuiContext* context = ImGui::GetCurrentContext();
};
inline SharedHarness& shared_harness() {
  static SharedHarness shared;
  return shared;
}

struct Panel {
  Harness& harness = shared_harness().harness;
  EditorFixture fx;
  Config config;
  InspectorProbe probe;
  std::vector<FileDialogRequest> asked;
  std::shared_ptr<std::deque<DialogResult>> answers = std::make_shared<std::deque<DialogResult>>();
  std::vector<std::string> events;  // "save" and "start" in the order they happened
  int atlas_calls = 0;
  std::vector<EditorOutcome> notices;
  std::shared_ptr<std::mutex> asked_mutex = std::make_shared<std::mutex>();

  explicit Panel(Recording recording = plain_recording()) : fx(std::move(recording)) {
    ImGui::SetCurrentContext(shared_harness().context);
    // What an earlier test left open or active does not reach this one.
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, false);
    ImGui::ClearActiveID();
    ImGui::GetIO().DisplaySize = ImVec2(800, 2400);
    fx.state->config = &config;
    InspectorHooks hooks;
    hooks.model_complete = [](bool precise) { return !precise; };
    hooks.save_settings = [this](const Config&) -> Result<void> {
      events.emplace_back("save");
      return {};
    };
    hooks.dialog_runner = [this](const FileDialogRequest& r, std::stop_token) -> DialogResult {
      std::lock_guard lock(*asked_mutex);
      asked.push_back(r);
      if (answers->empty()) return std::optional<std::filesystem::path>{};
      DialogResult a = answers->front();
      answers->pop_front();
      return a;
    };
    hooks.make_texture = [](const Image&) { return std::shared_ptr<GlTexture>(); };
    hooks.cursor_atlas = [this]() -> std::optional<Image> {
      ++atlas_calls;
      return std::nullopt;
    };
    hooks.exports_folder = [this] { return fx.dir.path() / "exports"; };
    set_inspector_hooks(*fx.state, std::move(hooks));
    fx.state->services.start_captions = [this](WorkerSet&, LoadedProject, std::string, bool, std::string) {
      events.emplace_back("start");
      CaptionsHandle h;
      h.take_result = [] { return std::optional<std::expected<std::vector<Caption>, std::string>>{}; };
      return h;
    };
    inspector_probe() = &probe;
  }
  ~Panel() { inspector_probe() = nullptr; }

  EditorState& state() { return *fx.state; }
  Project& project() { return fx.project(); }

  void frame(ImVec2 mouse = ImVec2(-1000, -1000), bool down = false) {
    probe.clear();
    ImGui::SetCurrentContext(shared_harness().context);
    harness.frame(
        [&](Gui& gui) {
          EditorFrame f;
          inspector_ui(gui, *fx.state, f, ImVec2(400, 0), ImVec2(704, 2400));
          if (f.outcome.kind != EditorOutcome::Kind::Stay) notices.push_back(f.outcome);
        },
        mouse, down);
  }
  bool has(const std::string& id) const { return probe.items.contains(id); }
  UiRect rect(const std::string& id) const {
    auto it = probe.items.find(id);
    EXPECT_NE(it, probe.items.end()) << id;
    return it == probe.items.end() ? UiRect{} : it->second;
  }
  void click_at(ImVec2 at) {
    frame(at, false);
    frame(at, true);
    frame(at, false);
  }
  void click(const std::string& id) {
    if (!has(id)) frame();
    ASSERT_TRUE(has(id)) << id;
    const PointF c = rect(id).centre();
    click_at(ImVec2(c.x, c.y));
  }
  // The switch of a switch row sits at its right end.
  void toggle(const std::string& label) {
    if (!has("switch:" + label)) frame();
    const UiRect r = rect("switch:" + label);
    click_at(ImVec2(r.max_x - 15, (r.min_y + r.max_y) / 2));
  }
  void segment(const std::string& id, std::size_t cell, std::size_t count) {
    if (!has(id)) frame();
    const UiRect r = rect(id);
    const SegmentGeometry g = segment_geometry(ImVec2(r.min_x, r.min_y), r.max_x - r.min_x, count, true);
    click_at(ImVec2(g.cell_left(cell) + g.cell_width / 2, (g.inner_top + g.inner_bottom) / 2));
  }
  // Frames until the dialog's answer has been applied.
  void settle_dialog() {
    for (int i = 0; i < 200; ++i) {
      frame();
      if (!state().inspector.session->dialogs->busy()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the dialog never answered";
  }
  std::vector<std::string> section_titles() const {
    std::vector<std::string> out;
    for (const auto& [t, first] : probe.sections) out.push_back(t);
    return out;
  }
};

}  // namespace vorlami::test
