#include "ui/editor/inspector/editor_tour.hpp"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "ui/editor/inspector/inspector_rules.hpp"
#include "ui/editor/inspector/inspector_ui.hpp"
#include "ui/editor/inspector/section_kit.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"tour"};

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool key_pressed(const Gui& gui, Key key) {
  for (const InputEvent& e : gui.input.events) {
    const auto* k = std::get_if<KeyEvent>(&e);
    if (k && k->pressed && k->key == key) return true;
  }
  return false;
}

}  // namespace

void editor_tour_start(EditorState& state, const Config& config) {
  tour_start_check(state.tour_step, config.editor_tour_done, env("VORLAMI_SHOT"), env("VORLAMI_DEBUG_TOUR"));
}

void editor_tour_frame(Gui& gui, EditorState& state, Config& config, ImVec2 min, ImVec2 max) {
  if (!state.tour_step) return;
  const std::uint32_t step = *state.tour_step;
  const UiRect s{min.x, min.y, max.x, max.y};
  const UiRect& target = state.tour_targets[std::min(step, tour_last_step)];
  const TourPlacement place = place_tour_card(s, target);
  const UiRect& h = place.highlight;
  const TourText text = tour_text(step, config.shortcuts);

  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
  ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("tour", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(2);
  ImDrawList* p = ImGui::GetWindowDrawList();
  const ImU32 dim = black(150);
  p->AddRectFilled(ImVec2(s.min_x, s.min_y), ImVec2(s.max_x, h.min_y), dim);
  p->AddRectFilled(ImVec2(s.min_x, h.max_y), ImVec2(s.max_x, s.max_y), dim);
  p->AddRectFilled(ImVec2(s.min_x, h.min_y), ImVec2(h.min_x, h.max_y), dim);
  p->AddRectFilled(ImVec2(h.max_x, h.min_y), ImVec2(s.max_x, h.max_y), dim);
  // A 2-point ring outside H.
  p->AddRect(ImVec2(h.min_x - 1, h.min_y - 1), ImVec2(h.max_x + 1, h.max_y + 1), IM_COL32(79, 155, 255, 255),
             8, 0, 2);

  const ImVec2 c0(place.card_x, place.card_y), c1(place.card_x + 320, place.card_y + 156);
  probe_rect("tour-card", c0, c1);
  p->AddRectFilled(c0, c1, IM_COL32(23, 24, 27, 255), 12);
  p->AddRect(ImVec2(c0.x + 0.5f, c0.y + 0.5f), ImVec2(c1.x - 0.5f, c1.y - 0.5f), white(26), 12, 0, 1);
  const float x0 = c0.x + 18, x1 = c1.x - 18;
  const FontId icon = font_of(FontFamily::Icons, 16);
  const FontId title = font_of(FontFamily::Medium, 13);
  const FontId counter = font_of(FontFamily::Medium, 11);
  const std::string g = glyph(text.glyph);
  const float head = std::max(measure_text(g, icon).size.y, measure_text(text.title, title).size.y);
  draw_text(p, icon, ImVec2(x0, c0.y + 18), IM_COL32(79, 155, 255, 255), g);
  draw_text(p, title, ImVec2(x0 + measure_text(g, icon).size.x + 8, c0.y + 18), colour(palette::text),
            text.title);
  const std::string count = fmt::format("{} / {}", step + 1, tour_last_step + 1);
  draw_text(p, counter, ImVec2(x1 - measure_text(count, counter).size.x, c0.y + 20), colour(palette::muted),
            count);
  probe_rect(fmt::format("tour-counter:{}", count), ImVec2(x1 - 30, c0.y + 18), ImVec2(x1, c0.y + 32));
  draw_text(p, font_of(FontFamily::Proportional, 13), ImVec2(x0, c0.y + 18 + head + 4),
            colour(palette::secondary), text.body, x1 - x0);

  bool next = false, skip = false;
  const std::string next_label =
      step < tour_last_step ? tr("Suivant", "Next") : tr("C'est parti", "Let's go");
  const float row_y = c1.y - 18 - 28;
  const float next_w = button_width(ButtonKind::Primary, 0, std::nullopt, next_label);
  ImGui::SetCursorScreenPos(ImVec2(x1 - next_w, row_y + 2));
  // Named apart from its label, which changes on the last step: the focus stays on it through the tour.
  const Response nr = button(gui, "tour-next", ButtonKind::Primary, 0, std::nullopt, next_label);
  probe_rect("tour-next", nr.min, nr.max);
  if (nr.clicked) next = true;
  if (step < tour_last_step) {
    const std::string skip_label = tr("Passer", "Skip");
    const float skip_w = button_width(ButtonKind::Ghost, 0, std::nullopt, skip_label);
    ImGui::SetCursorScreenPos(ImVec2(x1 - next_w - 6 - skip_w, row_y + 2));
    const Response sr = button(gui, ButtonKind::Ghost, 0, std::nullopt, skip_label);
    probe_rect("tour-skip", sr.min, sr.max);
    if (sr.clicked) skip = true;
  }
  // Last, so that the card's buttons keep the pointer: the rest of S takes every click and drag, and nothing
  // under the tour reacts.
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("tour-blocker",
                         ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
  ImGui::End();

  if (key_pressed(gui, Key::Enter)) next = true;
  if (key_pressed(gui, Key::Escape)) skip = true;
  if (tour_transition(state.tour_step, next, skip, config.editor_tour_done)) {
    const auto& session = state.inspector.session;
    const auto& save = session && session->hooks.save_settings ? session->hooks.save_settings
                                                               : default_inspector_hooks().save_settings;
    // The tour is over either way; a settings file that cannot be written only means it shows again.
    if (auto saved = save(config); !saved) kLog.warn("settings not saved: {}", saved.error().full());
  }
}

void show_shortcuts_window(Gui& gui, const Config& config, std::optional<std::uint32_t>& tour_step) {
  const FontId section = font_of(FontFamily::Semibold, 11);
  ImGui::Dummy(ImVec2(0, 2));
  const ImVec2 t = ImGui::GetCursorScreenPos();
  draw_text(ImGui::GetWindowDrawList(), section, ImVec2(t.x + 8, t.y), colour(palette::muted),
            tr("Raccourcis de l'éditeur", "Editor shortcuts"));
  ImGui::Dummy(ImVec2(0, measure_text("Ag", section).size.y));
  const FontId label = font_of(FontFamily::Proportional, 13);
  const std::vector<ShortcutRow> rows = editor_shortcut_rows(config.shortcuts);
  // As wide as the longest row needs (label, 16 points, key cap), so that a label never runs under its keys.
  float width = ImGui::GetContentRegionAvail().x;
  for (const ShortcutRow& row : rows) {
    const float tag_w = std::max(measure_text(row.keys, font_of(FontFamily::Medium, 11)).size.x + 10, 18.0f);
    width = std::max(width, 8 + measure_text(row.label, label).size.x + 16 + tag_w + 8);
  }
  for (const ShortcutRow& row : rows) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Galley g = measure_text(row.label, label);
    draw_text(ImGui::GetWindowDrawList(), label, ImVec2(at.x + 8, at.y + 12 - g.size.y * 0.5f),
              colour(palette::secondary), row.label);
    const float tag_w = std::max(measure_text(row.keys, font_of(FontFamily::Medium, 11)).size.x + 10, 18.0f);
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - 8 - tag_w, at.y + 3));
    tag_label(row.keys);
    probe_rect(fmt::format("help-row:{}", row.label), at, ImVec2(at.x + width, at.y + 24));
    probe_rect(fmt::format("help-keys:{}", row.keys), at, ImVec2(at.x + width, at.y + 24));
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, 24));
  }
  const ImVec2 sep = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(sep.x + 4, sep.y + 4.5f),
                                      ImVec2(sep.x + width - 4, sep.y + 4.5f), white(15), 1);
  ImGui::Dummy(ImVec2(width, 9));
  const Response r =
      icon_text_button(gui, icon_signpost, tr("Revoir la visite guidée", "Replay the tour"), false);
  probe_rect("help-replay", r.min, r.max);
  if (r.clicked) {
    tour_step = 0;
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace vorlami
