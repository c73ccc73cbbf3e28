// Costs of the GUI: the font atlas built once at start (against an atlas of Inter alone at one size) and
// again on the glyph builder's thread with glyphs of other scripts asked for by texts, a frame of the widget
// gallery (against an empty frame), the longest frame while 20 new Chinese characters are typed one per frame
// (against a frame with no new letter: the atlas with them is built off the GUI thread), and a still gallery
// left idle for 10 s: frames drawn and CPU seconds, which should both stay near zero because the loop sleeps
// until something asks for a frame.
#include <fmt/format.h>
#include <imgui_freetype.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "render/overlay_assets.hpp"
#include "ui/fonts.hpp"
#include "ui/frame_host.hpp"
#include "ui/gallery.hpp"
#include "ui/x_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Hands what the texts asked for to the builder and waits for the atlas it builds to be swapped in.
void build_and_swap(vorlami::GlyphBuilder& builder) {
  builder.request();
  while (!builder.swap_in(ImGui::GetIO()) && builder.busy())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Stats {
  double median, p99;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

}  // namespace

int main() {
  using namespace vorlami;
  {
    // Reference: Inter alone at 13 px, Latin only.
    ImFontAtlas ref;
    ref.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    const auto inter = embedded_inter_fonts()[0].data;
    auto start = Clock::now();
    ref.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(inter.data()), static_cast<int>(inter.size()), 13,
                             &cfg);
    ref.Build();
    const double ref_ms = ms_since(start);

    ImGui::CreateContext();
    start = Clock::now();
    install_fonts(ImGui::GetIO(), 1.0f);
    const double atlas_ms = ms_since(start);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    fmt::print(
        "font atlas: {:.0f} ms ({} fonts, {} x {}); Inter alone at one size: {:.1f} ms; ratio {:.0f}\n",
        atlas_ms, atlas.Fonts.Size, atlas.TexWidth, atlas.TexHeight, ref_ms, atlas_ms / ref_ms);

    // Glyphs on demand, from the request to the swap (the build runs on the builder's thread): a name in
    // four scripts drawn in two fonts, then the same with Greek only (Inter's block alone, the system fonts
    // already read).
    {
      GlyphBuilder builder;
      note_text(font_id(0, 13).font, "Отчёт Ωmega ș ạ 報告");
      note_text(font_id(2, 20).font, "Отчёт Ωmega ș ạ 報告");
      start = Clock::now();
      build_and_swap(builder);
      const double demand_ms = ms_since(start);
      note_text(font_id(1, 12).font, "Ελληνικά");
      start = Clock::now();
      build_and_swap(builder);
      const double greek_ms = ms_since(start);
      const ImFontAtlas& grown = *ImGui::GetIO().Fonts;
      fmt::print(
          "glyphs on demand, built off the GUI thread: four scripts {:.0f} ms, then Greek {:.0f} ms ({} x "
          "{})\n",
          demand_ms, greek_ms, grown.TexWidth, grown.TexHeight);
    }
    ImGui::DestroyContext();
  }

  test::private_display();
  auto host = FrameHost::create(WindowOptions{"bench", 900, 620, true, std::nullopt});
  if (!host) {
    fmt::print("no window: {}\n", host.error().message());
    return 1;
  }
  FrameHost& h = **host;
  test::GalleryState state;
  test::GalleryLayout layout;
  auto gallery = [&](Gui& gui) { draw_gallery(gui, state, layout); };
  for (int i = 0; i < 30; ++i) h.run_frame(gallery);

  std::vector<double> empty, full;
  for (int i = 0; i < 300; ++i) {
    auto t = Clock::now();
    h.run_frame([](Gui&) {});
    empty.push_back(ms_since(t));
    t = Clock::now();
    h.run_frame(gallery);
    full.push_back(ms_since(t));
  }
  const Stats e = stats(empty), g = stats(full);
  fmt::print(
      "gallery frame: median {:.2f} ms, p99 {:.2f} ms; empty frame: median {:.2f} ms, p99 {:.2f} ms; "
      "ratio {:.1f}\n",
      g.median, g.p99, e.median, e.p99, g.median / e.median);

  // Typing Chinese: one new character per frame, each of another 256-code-point block, drawn as a text field
  // and a list would (two fonts); then frames as the program runs them (sleeping until the builder's wake)
  // until every character is in. The longest GUI-thread frame over all of it, the swaps' texture uploads
  // included, against the median frame once nothing is new.
  {
    std::u32string typed;
    std::string text;
    auto typing = [&](Gui&) {
      draw_text(ImGui::GetForegroundDrawList(), font_id(0, 13), ImVec2(20, 560), IM_COL32_WHITE, text);
      draw_text(ImGui::GetForegroundDrawList(), font_id(1, 16), ImVec2(20, 580), IM_COL32_WHITE, text);
    };
    double longest = 0;
    int frames = 0, swaps = 0;
    const auto started = Clock::now();
    auto timed_frame = [&] {
      const ImFontAtlas* before = ImGui::GetIO().Fonts;
      const auto t = Clock::now();
      h.run_frame(typing);
      longest = std::max(longest, ms_since(t));
      ++frames;
      if (ImGui::GetIO().Fonts != before) ++swaps;
    };
    for (char32_t k = 0; k < 20; ++k) {
      text += glyph(0x4E2D + k * 0x280);
      timed_frame();
    }
    while (glyphs_pending() && ms_since(started) < 120000) {
      h.wait_for_frame(1.0);
      timed_frame();
    }
    const double all_in_ms = ms_since(started);
    std::vector<double> still;
    for (int i = 0; i < 200; ++i) {
      const auto t = Clock::now();
      h.run_frame(typing);
      still.push_back(ms_since(t));
    }
    const Stats s = stats(still);
    fmt::print(
        "typing 20 new CJK characters, one per frame: longest frame {:.1f} ms over {} frames ({} atlas "
        "swaps, "
        "all in after {:.0f} ms); frame with no new letter: median {:.2f} ms; ratio {:.1f}\n",
        longest, frames, swaps, all_in_ms, s.median, longest / s.median);
  }

  // Idle: the still gallery, the loop as the program runs it.
  for (int i = 0; i < 10; ++i) {
    h.wait_for_frame(0.05);
    h.run_frame(gallery);
  }
  const std::uint64_t frames_before = h.frames();
  const double cpu_before = cpu_seconds();
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    const double left = std::chrono::duration<double>(end - Clock::now()).count();
    h.wait_for_frame(std::max(0.0, left));
    if (Clock::now() >= end) break;
    h.run_frame(gallery);
  }
  const double idle_cpu = cpu_seconds() - cpu_before;
  const std::uint64_t idle_frames = h.frames() - frames_before;
  // Reference: one second of drawing without waiting.
  const double busy_before = cpu_seconds();
  std::uint64_t busy_frames = 0;
  const auto busy_end = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < busy_end) {
    h.run_frame(gallery);
    ++busy_frames;
  }
  const double busy_cpu = cpu_seconds() - busy_before;
  fmt::print(
      "idle 10 s on a still gallery: {} frames, {:.3f} CPU s; drawing without waiting: {} frames and "
      "{:.2f} CPU s per second; ratio {:.4f}\n",
      idle_frames, idle_cpu, busy_frames, busy_cpu, idle_cpu / (10 * busy_cpu));
  return 0;
}
