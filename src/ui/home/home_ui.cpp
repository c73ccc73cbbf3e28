#include <epoxy/gl.h>
// GLFW after epoxy: epoxy must own the GL declarations.
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "i18n/language.hpp"
#include "platform/open.hpp"
#include "project/folders.hpp"
#include "project/settings.hpp"
#include "ui/fonts.hpp"
#include "ui/home/home.hpp"
#include "ui/home/home_draw.hpp"
#include "ui/home/home_rules.hpp"
#include "ui/icons.hpp"
#include "ui/popup_frame.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami {

namespace fs = std::filesystem;
using namespace home_draw;

namespace {

constexpr Rgb heading{237, 238, 240};
constexpr Rgb well{10, 11, 12};
constexpr Rgb page_bg{17, 18, 20};
constexpr std::size_t max_uploads_per_frame = 6;

// Everything one frame collects, handed back at its end.
struct Frame {
  Gui& gui;
  HomeState& home;
  Config& config;
  HomeLayout& layout;
  HomeRequests requests;
  std::optional<fs::path> trash_request;
};

void put(ImVec2 at) {
  ImGui::SetCursorScreenPos(at);
}

// The grain texture: 256 x 256 from a xorshift generator, nearest filtering, repeating edges.
std::shared_ptr<GlTexture> make_grain(const HomeServices& services) {
  Image img;
  img.width = img.height = 256;
  img.rgba.resize(256 * 256 * 4);
  std::uint32_t x = 0x9E3779B9u;
  for (std::size_t i = 0; i < 256 * 256; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const bool light = (x & 0x80000000u) != 0;
    const std::uint8_t c = light ? 255 : 0;
    img.rgba[4 * i] = img.rgba[4 * i + 1] = img.rgba[4 * i + 2] = c;
    img.rgba[4 * i + 3] = light ? 5 : 4;
  }
  auto tex = services.upload(img);
  if (tex && tex->id() != 0) {
    glBindTexture(GL_TEXTURE_2D, tex->id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  return tex;
}

const GlTexture* texture_of(const HomeState& home, const std::string& key) {
  auto it = home.thumbnails.find(key);
  return it == home.thumbnails.end() ? nullptr : it->second.get();
}

// The stage's empty state: glyph, title and text centred on an outlined box.
void empty_box(char32_t g, std::string_view title, std::string_view text) {
  const float w = at_least_one(std::min(ImGui::GetContentRegionAvail().x, 620.0f));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + w, min.y + 200);
  ImGui::Dummy(ImVec2(w, 200));
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRect(min, max, white(15), 12);
  const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
  text_centred_at(p, glyph(g), font_of(FontFamily::Icons, 28), ImVec2(c.x, c.y - 26), colour(palette::muted));
  text_centred_at(p, title, font_of(FontFamily::Medium, 13), ImVec2(c.x, c.y + 8), colour(heading));
  text_centred_at(p, text, font_of(FontFamily::Proportional, 13), ImVec2(c.x, c.y + 28),
                  colour(palette::muted));
}

// ---- Source tabs and stage.

void tab_row(Frame& f, ImVec2 min, ImVec2 max) {
  HomeState& home = f.home;
  const SourceTab before = home.tab;
  put(ImVec2(min.x, min.y));
  const std::vector<SegmentOption<SourceTab>> options{
      {SourceTab::FullScreen, tr("Écran entier", "Full screen")},
      {SourceTab::Window, tr("Fenêtre", "Window")},
      {SourceTab::Area, tr("Zone", "Area")}};
  segmented_control<SourceTab>(f.gui, "src-tab", home.tab, options, false, 360);
  f.layout.tabs_min = min;
  f.layout.tabs_max = ImVec2(min.x + 360, max.y);
  if (home.tab == SourceTab::Window) {
    put(ImVec2(min.x + 366, min.y + 1));
    if (icon_button(f.gui, 28, icon_arrows_clockwise, false, tr("Actualiser la liste", "Refresh list"))
            .clicked) {
      refresh_windows(home);
    }
    if (before != SourceTab::Window &&
        std::chrono::steady_clock::now() - home.windows_listed_at > std::chrono::seconds(3)) {
      refresh_windows(home);
    }
  }
}

void display_stage(Frame& f, float w, float h) {
  HomeState& home = f.home;
  const std::size_t n = home.displays.size();
  if (n == 0) {
    empty_box(icon_monitor, tr("Aucun écran détecté", "No screen detected"),
              tr("Branche un écran puis relance Vorlami.", "Connect a screen, then reopen Vorlami."));
    return;
  }
  const DisplayGrid grid = display_grid(n, w, h);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float pic = grid.card_width * 9 / 16;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = i / grid.columns, col = i % grid.columns;
    put(ImVec2(origin.x + static_cast<float>(col) * (grid.card_width + 16),
               origin.y + static_cast<float>(row) * (pic + 52 + 8)));
    const DisplayInfo& d = home.displays[i];
    f.layout.display_titles.push_back(d.name);
    ImGui::PushID(static_cast<int>(i));
    const Response r = thumbnail_card(f.gui, "display", texture_of(home, fmt::format("d{}", d.id)), d.name,
                                      fmt::format("{} × {}", d.width, d.height), i == home.selected_display,
                                      icon_monitor, grid.card_width, pic);
    ImGui::PopID();
    f.layout.display_cards.push_back(r);
    if (r.clicked) home.selected_display = i;
  }
}

void window_stage(Frame& f, float w, float h) {
  HomeState& home = f.home;
  if (home.windows.empty()) {
    empty_box(icon_app_window, tr("Aucune fenêtre ouverte", "No open windows"),
              tr("Ouvre l'application à enregistrer, puis actualise.",
                 "Open the app you want to record, then refresh."));
    return;
  }
  ImGui::BeginChild("win-list", ImVec2(at_least_one(w), at_least_one(h)), false,
                    ImGuiWindowFlags_NoBackground);
  const float cw = window_card_width(w);
  const float pic = cw * 10 / 16;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  for (std::size_t i = 0; i < home.windows.size(); ++i) {
    const WindowInfo& win = home.windows[i];
    put(ImVec2(origin.x + static_cast<float>(i % 3) * (cw + 16),
               origin.y + static_cast<float>(i / 3) * (pic + 52 + 8)));
    ImGui::PushID(static_cast<int>(i));
    const std::string& title = win.app_name.empty() ? win.title : win.app_name;
    const Response r =
        thumbnail_card(f.gui, "window", texture_of(home, fmt::format("w{}", win.window_id)), title, win.title,
                       home.selected_window == win.window_id, icon_app_window, cw, pic);
    ImGui::PopID();
    f.layout.window_cards.push_back(r);
    if (r.clicked) home.selected_window = win.window_id;
  }
  ImGui::EndChild();
}

void area_stage(Frame& f, float w, float h) {
  HomeState& home = f.home;
  const DisplayInfo* display = nullptr;
  if (home.area)
    display = &home.area->display;
  else if (home.selected_display < home.displays.size())
    display = &home.displays[home.selected_display];
  if (!display) return;
  const auto [bw, bh] = area_box_size(display->width, display->height, w, h);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + bw, min.y + bh);
  const bool clicked = ImGui::InvisibleButton("area-box", ImVec2(bw, bh));
  if (ImGui::IsItemHovered()) f.gui.set_cursor(CursorShape::PointingHand);
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRectFilled(min, max, colour(palette::card), 12);
  if (const GlTexture* t = texture_of(home, fmt::format("d{}", display->id))) {
    p->AddImageRounded(t->imgui_id(), min, max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 12);
  }
  if (!home.area) {
    p->AddRectFilled(min, max, black(110), 12);
    const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
    text_centred_at(p, glyph(icon_selection), font_of(FontFamily::Icons, 28), ImVec2(c.x, c.y - 12),
                    colour(heading));
    text_centred_at(p, tr("Clique pour dessiner la zone à enregistrer", "Click to draw the area to record"),
                    font_of(FontFamily::Medium, 13), ImVec2(c.x, c.y + 18), colour(heading));
  } else {
    const float sx = bw / static_cast<float>(std::max(display->width, 1));
    const float sy = bh / static_cast<float>(std::max(display->height, 1));
    const auto& r = home.area->rect;
    const ImVec2 a0(min.x + static_cast<float>(r[0]) * sx, min.y + static_cast<float>(r[1]) * sy);
    const ImVec2 a1(a0.x + static_cast<float>(r[2]) * sx, a0.y + static_cast<float>(r[3]) * sy);
    p->AddRectFilled(min, ImVec2(max.x, a0.y), black(130));
    p->AddRectFilled(ImVec2(min.x, a1.y), max, black(130));
    p->AddRectFilled(ImVec2(min.x, a0.y), ImVec2(a0.x, a1.y), black(130));
    p->AddRectFilled(ImVec2(a1.x, a0.y), ImVec2(max.x, a1.y), black(130));
    p->AddRect(a0, a1, colour(palette::accent), 0, 0, 1.5f);
    const std::string label = fmt::format("{} × {}", r[2], r[3]);
    const FontId font = font_of(FontFamily::Medium, 11);
    const ImVec2 ts = measure_text(label, font).size;
    const ImVec2 c((a0.x + a1.x) / 2, (a0.y + a1.y) / 2);
    p->AddRectFilled(ImVec2(c.x - ts.x / 2 - 7, c.y - ts.y / 2 - 4),
                     ImVec2(c.x + ts.x / 2 + 7, c.y + ts.y / 2 + 4), black(170), 6);
    text_centred_at(p, label, font, c, IM_COL32_WHITE);
  }
  p->AddRect(min, max, white(15), 12);
  if (clicked) f.requests.area = *display;
  put(ImVec2(min.x, max.y + 12));
  const DisplayInfo chosen = *display;
  f.layout.draw_area_button =
      button(f.gui, ButtonKind::Secondary, 1, icon_selection,
             home.area ? tr("Redessiner la zone", "Redraw area") : tr("Dessiner la zone", "Draw area"));
  if (f.layout.draw_area_button->clicked) f.requests.area = chosen;
  if (home.displays.size() > 1) {
    for (std::size_t i = 0; i < home.displays.size(); ++i) {
      ImGui::SameLine(0, 8);
      ImGui::PushID(static_cast<int>(i));
      const bool sel = i == home.selected_display;
      if (button(f.gui, sel ? ButtonKind::Secondary : ButtonKind::Ghost, 1, icon_monitor,
                 home.displays[i].name)
              .clicked) {
        home.selected_display = i;
        home.area.reset();
      }
      ImGui::PopID();
    }
  }
}

// ---- Sources panel.

bool source_toggle_row(Gui& gui, char32_t g, std::string_view label, bool& flag, bool enabled, float width) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImDrawList* p = ImGui::GetWindowDrawList();
  const float cy = min.y + 13;
  const FontId icons = font_of(FontFamily::Icons, 17);
  const std::string gs = glyph(g);
  const float gw = text_width(gs, icons);
  text_at(p, gs, icons, ImVec2(min.x, cy - 9), colour(flag ? heading : palette::muted));
  text_at(p, label, font_of(FontFamily::Medium, 13), ImVec2(min.x + gw + 6, cy - 8),
          colour(enabled ? heading : palette::muted));
  bool changed = false;
  if (enabled) {
    put(ImVec2(min.x + width - 30, cy - 9));
    ImGui::PushID(label.data(), label.data() + label.size());
    changed = toggle_switch(gui, "switch", flag).changed;
    ImGui::PopID();
  }
  put(ImVec2(min.x, min.y + 26));
  ImGui::Dummy(ImVec2(width, 1));
  return changed;
}

void separator(float width) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, min.y), ImVec2(min.x + width, min.y), white(15));
  ImGui::Dummy(ImVec2(width, 1));
}

void record_button(Frame& f, float width, bool enabled) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 size(at_least_one(width), 40);
  ImGui::PushID("record");
  bool hovered = false, held = false, clicked = false;
  const ImGuiID id = ImGui::GetID("btn");
  ImGui::ItemSize(size);
  const ImRect bb(min, ImVec2(min.x + size.x, min.y + size.y));
  if (ImGui::ItemAdd(bb, enabled ? id : 0) && enabled)
    clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  const FocusHit focus = enabled ? focus_stop(f.gui, id, bb.Min, bb.Max) : FocusHit{};
  clicked = clicked || focus.activated;
  const float h = f.gui.animate_bool(ImHashStr("h", 0, id), hovered && enabled, 0.08f);
  const float pr = f.gui.animate_bool(ImHashStr("p", 0, id), held, 0.08f);
  ImGui::PopID();
  if (hovered && enabled) f.gui.set_cursor(CursorShape::PointingHand);
  const float s = 1 - 0.02f * pr;
  const ImVec2 c((bb.Min.x + bb.Max.x) / 2, (bb.Min.y + bb.Max.y) / 2);
  const ImVec2 half(size.x / 2 * s, size.y / 2 * s);
  ImDrawList* p = ImGui::GetWindowDrawList();
  const Rgb fill = enabled ? blend(Rgb{229, 57, 47}, Rgb{238, 66, 55}, h) : Rgb{47, 49, 54};
  p->AddRectFilled(ImVec2(c.x - half.x, c.y - half.y), ImVec2(c.x + half.x, c.y + half.y), colour(fill), 8);
  const std::string label = tr("Enregistrer", "Record");
  const FontId font = font_of(FontFamily::Semibold, 14);
  const float lw = text_width(label, font);
  const float left = c.x - (lw + 18) / 2;
  const ImU32 ink = enabled ? IM_COL32_WHITE : colour(palette::muted);
  p->AddCircleFilled(ImVec2(left + 5, c.y), 5, ink, 16);
  text_at(p, label, font, ImVec2(left + 18, c.y - measure_text(label, font).size.y / 2), ink);
  if (focus.focused) focus_ring(p, bb.Min, bb.Max, 10);
  Response r;
  r.id = id;
  r.min = bb.Min;
  r.max = bb.Max;
  r.hovered = hovered;
  r.clicked = clicked;
  r.enabled = enabled;
  r.visible = true;
  f.layout.record_button = r;
  if (clicked && enabled && !f.requests.recording)
    f.requests.recording = current_recording_request(f.home, f.config);
}

void sources_panel(Frame& f, float width, float height) {
  HomeState& home = f.home;
  Config& config = f.config;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 10));
  const ImVec2 top = ImGui::GetCursorScreenPos();

  source_toggle_row(f.gui, icon_video_camera, tr("Caméra", "Camera"), config.camera_enabled,
                    !home.cameras.empty(), width);
  if (!home.devices_loaded) {
    hint_label(tr("Recherche des caméras…", "Looking for cameras…"));
  } else if (home.cameras.empty()) {
    hint_label(tr("Aucune caméra détectée.", "No camera detected."));
  } else if (config.camera_enabled) {
    const Response chip =
        chip_button(f.gui, "camera-chip", width, config.camera.value_or(""), icon_video_camera);
    f.layout.camera_chip = chip;
    if (chip.clicked) toggle_menu(f.gui, "camera-menu", chip);
    ImGui::SetNextWindowPos(ImVec2(chip.min.x, chip.max.y + 4));
    // As wide as the chip, or as its longest name.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("camera-menu")) {
      for (std::size_t i = 0; i < home.cameras.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (icon_text_button(f.gui, std::nullopt, home.cameras[i], config.camera == home.cameras[i])
                .clicked) {
          config.camera = home.cameras[i];
          ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
      }
      close_menu_on_escape(f.gui);
      ImGui::EndPopup();
    }
    const float wh = std::min(width * 9 / 16, 150.0f);
    const ImVec2 wmin = ImGui::GetCursorScreenPos();
    const ImVec2 wmax(wmin.x + width, wmin.y + wh);
    ImGui::Dummy(ImVec2(width, wh));
    ImDrawList* p = ImGui::GetWindowDrawList();
    p->AddRectFilled(wmin, wmax, colour(well), 8);
    if (home.camera_texture) {
      p->AddImageRounded(home.camera_texture->imgui_id(), wmin, wmax, ImVec2(0, 0), ImVec2(1, 1),
                         IM_COL32_WHITE, 8);
    } else {
      const float t = static_cast<float>(f.gui.now());
      const float alpha = std::abs(std::sin(2 * t)) * 0.4f + 0.6f;
      text_centred_at(p, tr("Ouverture de la caméra…", "Opening camera…"), font_of(FontFamily::Medium, 11),
                      ImVec2((wmin.x + wmax.x) / 2, (wmin.y + wmax.y) / 2), colour(palette::muted, alpha));
      f.gui.request_repaint_after(0.06);
    }
  }
  separator(width);

  source_toggle_row(f.gui, config.mic_enabled ? icon_microphone : icon_microphone_slash, tr("Micro", "Mic"),
                    config.mic_enabled, !home.microphones.empty(), width);
  if (!home.devices_loaded) {
    hint_label(tr("Recherche des micros…", "Looking for mics…"));
  } else if (home.microphones.empty()) {
    hint_label(tr("Aucun micro détecté.", "No mic detected."));
  } else if (config.mic_enabled) {
    std::string name = tr("Micro par défaut", "Default mic");
    for (const auto& m : home.microphones) {
      if (config.mic_id == m.id) name = m.name;
    }
    const Response chip = chip_button(f.gui, "mic-chip", width, name, icon_microphone);
    f.layout.mic_chip = chip;
    if (chip.clicked) toggle_menu(f.gui, "mic-menu", chip);
    ImGui::SetNextWindowPos(ImVec2(chip.min.x, chip.max.y + 4));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("mic-menu")) {
      for (std::size_t i = 0; i < home.microphones.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const auto& m = home.microphones[i];
        if (icon_text_button(f.gui, std::nullopt, m.name, config.mic_id == m.id).clicked) {
          config.mic_id = m.id;
          home.mic_monitor.reset();
          ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
      }
      close_menu_on_escape(f.gui);
      ImGui::EndPopup();
    }
    const float level = home.mic_monitor && home.mic_monitor->level ? home.mic_monitor->level->load() : 0.0f;
    f.layout.level = level;
    level_meter(level, width);
  }
  separator(width);

  source_toggle_row(f.gui, config.system_audio ? icon_speaker_high : icon_speaker_slash,
                    tr("Son de l'ordinateur", "Computer audio"), config.system_audio, true, width);
  if (config.system_audio) {
    std::optional<std::string> app;
    if (home.tab == SourceTab::Window && home.selected_window) {
      for (const auto& w : home.windows) {
        if (w.window_id == *home.selected_window) app = w.app_name;
      }
    }
    if (app && !app->empty())
      hint_label(trf("Uniquement le son de {}.", "Only audio from {}.", *app));
    else if (app)
      hint_label(tr("Uniquement le son de cette application.", "Only this app's audio."));
    else
      hint_label(tr("Tout le son joué par l'ordinateur.", "All audio played by the computer."));
  }
  separator(width);

  source_toggle_row(f.gui, icon_timer,
                    trf("Compte à rebours · {} s", "Countdown · {}s", config.countdown_secs),
                    config.countdown, true, width);

  const float used = ImGui::GetCursorScreenPos().y - top.y;
  const float rest = std::max(height - 32 - used - 76, 8.0f);
  space(std::round(rest * 32) / 32);
  const bool target = selected_capture_target(home).has_value();
  record_button(f, width, target);

  const ImVec2 hint_at = ImGui::GetCursorScreenPos();
  put(ImVec2(hint_at.x + std::max((width - 150) / 2, 0.0f), hint_at.y));
  const FontId small = font_of(FontFamily::Medium, 11);
  if (!target && home.tab == SourceTab::Window) {
    text_item(tr("Choisis une fenêtre.", "Choose a window."), small, palette::muted);
  } else if (!target && home.tab == SourceTab::Area) {
    text_item(tr("Dessine d'abord une zone.", "Draw an area first."), small, palette::muted);
  } else {
    text_item(tr("Raccourci", "Shortcut"), small, palette::muted);
    for (const std::string& part : format_shortcut(config.shortcuts.record)) {
      ImGui::SameLine(0, 4);
      tag_label(part);
    }
  }
  ImGui::PopStyleVar();
}

// ---- Recents.

void project_menu(Frame& f, const fs::path& folder) {
  f.layout.project_menu = true;
  f.layout.menu_reveal =
      icon_text_button(f.gui, icon_folder_open,
                       tr("Afficher dans le gestionnaire de fichiers", "Show in file manager"), false);
  if (f.layout.menu_reveal->clicked) {
    reveal_in_file_manager(folder / "project.json");
    ImGui::CloseCurrentPopup();
  }
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(at_least_one(w), 9));
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 4, at.y + 4.5f), ImVec2(at.x + w - 4, at.y + 4.5f),
                                      white(15));
  f.layout.menu_trash =
      icon_text_button(f.gui, icon_trash, tr("Mettre à la corbeille", "Move to Trash"), false);
  if (f.layout.menu_trash->clicked) {
    f.trash_request = folder;
    ImGui::CloseCurrentPopup();
  }
}

void trash_dialog(Frame& f) {
  HomeState& home = f.home;
  f.layout.trash_dialog = true;
  const std::vector<TrashEntry> entries = home.trash;
  bool close = false;
  std::optional<fs::path> restore;
  std::vector<fs::path> deletes;
  if (begin_dialog("trash", 20, 12)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    const float width = 440;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    text_item(tr("Corbeille", "Trash"), font_of(FontFamily::Semibold, 15), heading);
    put(ImVec2(top.x + width - 28, top.y - 4));
    f.layout.trash_close = icon_button(f.gui, 28, icon_x, false, tr("Fermer", "Close"));
    if (f.layout.trash_close->clicked) close = true;
    put(ImVec2(top.x, top.y + 26));
    text_item(tr("Les projets sont supprimés définitivement après 30 jours.",
                 "Projects are permanently deleted after 30 days."),
              font_of(FontFamily::Proportional, 13), palette::muted, width);
    space(10);
    if (entries.empty()) {
      text_item(tr("La corbeille est vide.", "Trash is empty."), font_of(FontFamily::Proportional, 13),
                palette::secondary);
    }
    const float list_h = std::min(300.0f, static_cast<float>(entries.size()) * 44.0f + 4);
    ImGui::BeginChild("trash-list", ImVec2(width, at_least_one(list_h)), false,
                      ImGuiWindowFlags_NoBackground);
    const std::uint64_t now = unix_seconds();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TrashEntry& e = entries[i];
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 row = ImGui::GetCursorScreenPos();
      ImDrawList* p = ImGui::GetWindowDrawList();
      text_at(p, e.name, font_of(FontFamily::Medium, 13), ImVec2(row.x, row.y + 2), colour(heading));
      text_at(p, trash_row_detail(e.deleted, now), font_of(FontFamily::Medium, 11), ImVec2(row.x, row.y + 21),
              colour(palette::muted));
      put(ImVec2(row.x + width - 28 - 4, row.y + 4));
      const Response del =
          icon_button(f.gui, 28, icon_trash, false, tr("Supprimer définitivement", "Delete permanently"));
      const float rw =
          button_width(ButtonKind::Secondary, 0, icon_arrow_counter_clockwise, tr("Restaurer", "Restore"));
      put(ImVec2(row.x + width - 28 - 4 - 8 - rw, row.y + 6));
      const Response res =
          button(f.gui, ButtonKind::Secondary, 0, icon_arrow_counter_clockwise, tr("Restaurer", "Restore"));
      f.layout.trash_delete.push_back(del);
      f.layout.trash_restore.push_back(res);
      if (del.clicked) deletes.push_back(e.dir);
      if (res.clicked) restore = e.dir;
      put(ImVec2(row.x, row.y + 44));
      ImGui::Dummy(ImVec2(width, 1));
      ImGui::PopID();
    }
    ImGui::EndChild();
    if (!entries.empty()) {
      space(12);
      const std::string label = tr("Vider la corbeille", "Empty Trash");
      const float bw = button_width(ButtonKind::SoftDanger, 1, std::nullopt, label);
      put(ImVec2(top.x + width - bw, ImGui::GetCursorScreenPos().y));
      f.layout.trash_empty = button(f.gui, ButtonKind::SoftDanger, 1, std::nullopt, label);
      if (f.layout.trash_empty->clicked) {
        deletes.clear();
        for (const auto& e : entries) deletes.push_back(e.dir);
      }
    }
    if (escape_pressed(f.gui)) close = true;
    ImGui::PopStyleVar();
    ImGui::EndPopup();
  }
  bool changed = false;
  if (restore) {
    if (auto t = restore_trashed(home, *restore)) f.requests.toast = t;
    changed = true;
  }
  if (!deletes.empty()) {
    delete_trashed(home, deletes);
    changed = true;
  }
  if (changed && home.trash.empty()) close = true;
  if (close) {
    home.trash_open = false;
    close_popup("trash");
  }
}

void delete_dialog(Frame& f) {
  HomeState& home = f.home;
  f.layout.delete_dialog = true;
  const RecentProject* r = recent_of(home, *home.pending_delete);
  const std::string name = r ? r->name : std::string();
  bool confirmed = false, done = false;
  if (begin_dialog("confirm-delete", 20, 12)) {
    const float width = 340;
    text_item(tr("Supprimer ce projet ?", "Delete this project?"), font_of(FontFamily::Semibold, 15),
              heading);
    space(4);
    f.layout.delete_dialog_text = trf(
        "« {} » n'a pas pu être placé dans la corbeille. Le supprimer définitivement ? Les vidéos déjà "
        "exportées sont conservées.",
        "“{}” couldn't be moved to Trash. Delete it permanently? Videos you already exported will be kept.",
        name);
    text_item(f.layout.delete_dialog_text, font_of(FontFamily::Proportional, 13), palette::secondary, width);
    space(14);
    const std::string del = tr("Supprimer", "Delete");
    const std::string cancel = tr("Annuler", "Cancel");
    const float dw = button_width(ButtonKind::SoftDanger, 1, std::nullopt, del);
    const float cw = button_width(ButtonKind::Secondary, 1, std::nullopt, cancel);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    put(ImVec2(row.x + width - dw - 8 - cw, row.y));
    f.layout.delete_cancel = button(f.gui, ButtonKind::Secondary, 1, std::nullopt, cancel);
    put(ImVec2(row.x + width - dw, row.y));
    f.layout.delete_confirm = button(f.gui, ButtonKind::SoftDanger, 1, std::nullopt, del);
    if (f.layout.delete_confirm->clicked) confirmed = done = true;
    if (f.layout.delete_cancel->clicked) done = true;
    if (escape_pressed(f.gui)) done = true;
    ImGui::EndPopup();
  }
  if (!done) return;
  close_popup("confirm-delete");
  if (confirmed) {
    if (auto n = delete_pending_project(home)) f.requests.toast = n;
  } else {
    cancel_pending_delete(home);
  }
}

void recents_strip(Frame& f, float width) {
  HomeState& home = f.home;
  // The cards are 155.5 points high; the strip may reach into the page's bottom margin rather than cut them.
  const float strip_h = recent_picture_height + 52 + 2;
  ImGui::BeginChild("recents", ImVec2(at_least_one(width), strip_h), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  const float content_w =
      static_cast<float>(home.recents.size()) * (recent_card_width + recent_card_gap) - recent_card_gap;
  if (home.recents_scroll_target) {
    const float o =
        f.gui.animate_value(ImGui::GetID("recents-scroll-anim"), *home.recents_scroll_target, 0.32f);
    ImGui::SetScrollX(o);
    if (std::abs(o - *home.recents_scroll_target) < 0.5f) home.recents_scroll_target.reset();
  } else {
    // Keep the animation's start where the strip is, so that the next arrow click starts from here.
    f.gui.animate_value(ImGui::GetID("recents-scroll-anim"), ImGui::GetScrollX(), 0);
  }
  const float offset = ImGui::GetScrollX();
  f.layout.recents_offset = offset;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 vis_min = ImGui::GetWindowPos();
  const float visible_w = ImGui::GetWindowSize().x;
  const float vh = ImGui::GetWindowSize().y;
  const UiRect visible{vis_min.x, vis_min.y, vis_min.x + visible_w, vis_min.y + vh};

  // The ordinary wheel scrolls the strip sideways (the toolkit turns only Shift+wheel and a sideways wheel
  // into that); an arrow's scroll under way has the strip to itself.
  const ImGuiIO& io = ImGui::GetIO();
  if (!home.recents_scroll_target && io.MouseWheel != 0 && !io.KeyShift && !io.KeyCtrl &&
      ImGui::IsWindowHovered()) {
    const float step = std::floor(std::min(5 * ImGui::GetFontSize(), 0.67f * visible_w));
    const float to = recents_wheel_offset(offset, io.MouseWheel, step, content_w, visible_w);
    if (to != offset) ImGui::SetScrollX(to);
  }

  // The arrows lie over the edge cards. They claim the pointer before the cards do, so that the arrow under
  // it is hovered and takes the click, not the card below (the first item to claim the pointer keeps it);
  // they are drawn after the cards, over them.
  const auto [left, right] = recents_edges(offset, content_w, visible_w);
  struct Arrow {
    bool shown = false, clicked = false, hovered = false;
  };
  std::array<Arrow, 2> arrows;
  for (int side = 0; side < 2; ++side) {
    const bool right_side = side == 1;
    Arrow& arrow = arrows[static_cast<std::size_t>(side)];
    arrow.shown = right_side ? right : left;
    if (!arrow.shown) continue;
    const UiRect r = recents_arrow_rect(right_side, visible);
    put(ImVec2(r.min_x, r.min_y));
    ImGui::PushID(side);
    arrow.clicked = ImGui::InvisibleButton("recents-arrow", ImVec2(r.width(), r.height()));
    arrow.hovered = ImGui::IsItemHovered();
    Response& seen = f.layout.recents_arrows[static_cast<std::size_t>(side)].emplace();
    seen.id = ImGui::GetItemID();
    seen.min = ImVec2(r.min_x, r.min_y);
    seen.max = ImVec2(r.max_x, r.max_y);
    seen.visible = true;
    seen.hovered = arrow.hovered;
    seen.clicked = arrow.clicked;
    ImGui::PopID();
  }

  const auto [first, last] = recents_visible_cards(home.recents.size(), offset, visible_w);
  std::optional<Response> menu_opener;
  bool menu_from_keys = false;
  for (std::size_t i = first; i < last; ++i) {
    const RecentProject& r = home.recents[i];
    put(ImVec2(origin.x + static_cast<float>(i) * (recent_card_width + recent_card_gap), origin.y));
    ImGui::PushID(static_cast<int>(i));
    const GlTexture* tex = texture_of(home, fmt::format("p{}", r.dir.string()));
    const Response card =
        thumbnail_card(f.gui, "recent", tex, r.name,
                       fmt::format("{} · {}", format_duration(r.duration), format_relative_time(r.created)),
                       false, icon_film_strip, recent_card_width, recent_picture_height);
    f.layout.recent_cards.emplace_back(r.dir, card);
    f.layout.recent_titles.push_back(r.name);
    f.layout.recent_has_texture.push_back(tex != nullptr);
    if (card.clicked && !f.requests.open) f.requests.open = r.dir;
    // A secondary click, or Shift+F10 and the Menu key on the focused card.
    if ((card.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) || card.menu) {
      home.menu_folder = r.dir;
      menu_opener = card;
      menu_from_keys = card.menu;
    }
    ImGui::PopID();
  }
  if (menu_opener) {
    toggle_menu(f.gui, "project-menu", *menu_opener,
                menu_from_keys ? std::optional(ImVec2(menu_opener->min.x + 12, menu_opener->min.y + 24))
                               : std::nullopt);
  }
  if (ImGui::BeginPopup("project-menu")) {
    if (home.menu_folder) project_menu(f, *home.menu_folder);
    close_menu_on_escape(f.gui);
    ImGui::EndPopup();
  }
  put(origin);
  ImGui::Dummy(ImVec2(at_least_one(content_w), at_least_one(recent_picture_height + 52)));

  // Edges: fades and arrows, drawn over the strip in its own coordinates.
  ImDrawList* p = ImGui::GetWindowDrawList();
  for (int side = 0; side < 2; ++side) {
    const bool right_side = side == 1;
    const Arrow& arrow = arrows[static_cast<std::size_t>(side)];
    if (!arrow.shown) continue;
    const float edge = right_side ? visible.max_x : visible.min_x;
    for (int i = 0; i < 14; ++i) {
      const float x0 =
          right_side ? edge - 4.0f * static_cast<float>(i + 1) : edge + 4.0f * static_cast<float>(i);
      p->AddRectFilled(ImVec2(x0 - 0.25f, vis_min.y), ImVec2(x0 + 4.25f, vis_min.y + vh),
                       colour(page_bg, static_cast<float>(recents_fade_alpha(i)) / 255.0f));
    }
    const PointF centre = recents_arrow_rect(right_side, visible).centre();
    const ImVec2 c(centre.x, centre.y);
    ImGui::PushID(side);
    const float h = f.gui.animate_bool(ImGui::GetID("arrow-hover"), arrow.hovered, 0.1f);
    ImGui::PopID();
    if (arrow.hovered) {
      f.gui.set_cursor(CursorShape::PointingHand);
      ImGui::SetTooltip("%s", right_side ? tr("Plus de vidéos", "More videos")
                                         : tr("Vidéos précédentes", "Previous videos"));
    }
    p->AddCircleFilled(ImVec2(c.x, c.y + 2), 17, black(90), 32);
    p->AddCircleFilled(c, 17, colour(blend(palette::card, Rgb{38, 40, 44}, h)), 32);
    p->AddCircle(c, 17, white(26), 32, 1);
    text_centred_at(p, glyph(right_side ? icon_caret_right : icon_caret_left), font_of(FontFamily::Icons, 16),
                    c, colour(heading));
    if (arrow.clicked) {
      home.recents_scroll_target = recents_scroll_target(right_side, offset, content_w, visible_w);
    }
  }
  ImGui::EndChild();
}

void recents_area(Frame& f, ImVec2 min, ImVec2 max) {
  HomeState& home = f.home;
  const float width = max.x - min.x;
  ImDrawList* p = ImGui::GetWindowDrawList();
  text_at(p, tr("Récents", "Recents"), font_of(FontFamily::Semibold, 15), ImVec2(min.x, min.y + 4),
          colour(heading));
  if (!home.recents.empty()) {
    const float tw = text_width(tr("Récents", "Recents"), font_of(FontFamily::Semibold, 15));
    text_at(p, fmt::format("{}", home.recents.size()), font_of(FontFamily::Medium, 11),
            ImVec2(min.x + tw + 8, min.y + 8), colour(palette::muted));
  }
  float right = max.x;
  if (!home.recents.empty()) {
    const std::string label = tr("Ouvrir le dossier", "Open folder");
    const float w = button_width(ButtonKind::Ghost, 0, icon_folder_open, label);
    right -= w;
    put(ImVec2(right, min.y + 2));
    f.layout.open_folder_button = button(f.gui, ButtonKind::Ghost, 0, icon_folder_open, label);
    if (f.layout.open_folder_button->clicked) open_path(fs::absolute(projects_dir()));
  }
  if (!home.trash.empty()) {
    const std::string label = trf("Corbeille · {}", "Trash · {}", home.trash.size());
    const float w = button_width(ButtonKind::Ghost, 0, icon_trash, label);
    right -= w + 8;
    put(ImVec2(right, min.y + 2));
    f.layout.trash_button = button(f.gui, ButtonKind::Ghost, 0, icon_trash, label);
    if (f.layout.trash_button->clicked) home.trash_open = true;
  }
  const float body_top = min.y + 24 + 6;
  if (home.trash_open) trash_dialog(f);
  if (auto retry = request_recent_thumbnails(home)) f.gui.request_repaint_after(*retry);
  put(ImVec2(min.x, body_top));
  if (!home.recents.empty()) {
    recents_strip(f, width);
    if (f.trash_request) {
      if (auto n = trash_project(home, *f.trash_request)) f.requests.toast = n;
    } else if (home.pending_delete) {
      if (project_folder_locked(*home.pending_delete)) {
        f.requests.toast = std::pair{std::string(tr("Ce projet est ouvert dans une autre fenêtre.",
                                                    "This project is open in another window.")),
                                     true};
        home.pending_delete.reset();
      } else {
        delete_dialog(f);
      }
    }
  } else if (home.lists_applied > 0) {
    // Until the first listing arrives nothing is said: a user with projects would read that there are none.
    f.layout.empty_state = true;
    const float bh = std::max(max.y - min.y - 40, 60.0f);
    const ImVec2 b0(min.x, body_top), b1(max.x, body_top + bh);
    p->AddRect(b0, b1, white(15), 12);
    const ImVec2 c((b0.x + b1.x) / 2, (b0.y + b1.y) / 2);
    text_centred_at(p, tr("Tes enregistrements apparaîtront ici.", "Your recordings will appear here."),
                    font_of(FontFamily::Medium, 13), ImVec2(c.x, c.y - 10), colour(palette::secondary));
    text_centred_at(p,
                    tr("Ils restent sur ton ordinateur, rien n'est envoyé en ligne.",
                       "They stay on your computer. Nothing is sent online."),
                    font_of(FontFamily::Proportional, 13), ImVec2(c.x, c.y + 12), colour(palette::muted));
  }
}

// ---- Help menu.

void help_menu(Frame& f) {
  ImGui::Dummy(ImVec2(1, 2));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  text_at(ImGui::GetWindowDrawList(), tr("Aide", "Help"), font_of(FontFamily::Semibold, 11),
          ImVec2(at.x + 8, at.y), colour(palette::muted));
  ImGui::Dummy(ImVec2(200, 16));
  f.layout.help_rows.push_back(icon_text_button(
      f.gui, icon_hand_waving, tr("Revoir la présentation", "Replay the introduction"), false));
  if (f.layout.help_rows.back().clicked) {
    f.requests.replay_intro = true;
    ImGui::CloseCurrentPopup();
  }
  f.layout.help_rows.push_back(icon_text_button(
      f.gui, icon_signpost, tr("Revoir la visite de l'éditeur", "Replay the editor tour"), false));
  if (f.layout.help_rows.back().clicked) {
    f.config.editor_tour_done = false;
    if (auto saved = save_config(f.config); !saved) {
      f.requests.toast = std::pair{saved.error().message(), true};
    } else {
      f.requests.toast = std::pair{std::string(tr("La visite guidée démarrera à l'ouverture d'un projet.",
                                                  "The guided tour will start when you open a project.")),
                                   false};
    }
    ImGui::CloseCurrentPopup();
  }
  f.layout.help_rows.push_back(
      icon_text_button(f.gui, icon_keyboard, tr("Raccourcis clavier", "Keyboard shortcuts"), false));
  if (f.layout.help_rows.back().clicked) {
    f.requests.open_settings = true;
    f.requests.settings_tab = SettingsTab::ShortcutsTab;
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace

Response thumbnail_card(Gui& gui, std::string_view id_text, const GlTexture* texture, std::string_view title,
                        std::string_view subtitle, bool selected, char32_t g, float width,
                        float picture_height) {
  width = at_least_one(width);
  picture_height = at_least_one(picture_height);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = ImGui::GetID(id_text.data(), id_text.data() + id_text.size());
  Response r;
  r.id = id;
  r.min = window->DC.CursorPos;
  r.max = ImVec2(r.min.x + width, r.min.y + picture_height + 52);
  const ImRect bb(r.min, r.max);
  ImGui::ItemSize(ImVec2(width, picture_height + 52));
  const bool shown = ImGui::ItemAdd(bb, id);
  const FocusHit focus = focus_stop(gui, id, r.min, r.max);
  r.clicked = focus.activated;
  r.menu = focus.menu;
  if (!shown) return r;
  r.visible = true;
  r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held) || r.clicked;
  if (r.hovered) gui.set_cursor(CursorShape::PointingHand);
  const float h = gui.animate_bool(ImHashStr("h", 0, id), r.hovered, 0.1f);
  const float s = gui.animate_bool(ImHashStr("s", 0, id), selected, 0.14f);
  ImDrawList* p = ImGui::GetWindowDrawList();
  const float t = std::clamp(0.6f * h, 0.0f, 1.0f);
  p->AddRectFilled(r.min, r.max, colour(blend(palette::card, Rgb{30, 32, 35}, t)), 12);
  const ImVec2 w0(r.min.x + 6, r.min.y + 6);
  const ImVec2 w1(r.max.x - 6, r.min.y + picture_height);
  p->AddRectFilled(w0, w1, colour(well), 8);
  if (texture) {
    const float aspect =
        static_cast<float>(texture->width()) / static_cast<float>(std::max(texture->height(), 1u));
    const float ww = w1.x - w0.x, wh = w1.y - w0.y;
    float iw = ww, ih = ww / aspect;
    if (ih > wh) {
      ih = wh;
      iw = wh * aspect;
    }
    const ImVec2 c((w0.x + w1.x) / 2, (w0.y + w1.y) / 2);
    p->AddImageRounded(texture->imgui_id(), ImVec2(c.x - iw / 2, c.y - ih / 2),
                       ImVec2(c.x + iw / 2, c.y + ih / 2), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 6);
  } else {
    text_centred_at(p, glyph(g), font_of(FontFamily::Icons, 26), ImVec2((w0.x + w1.x) / 2, (w0.y + w1.y) / 2),
                    colour(Rgb{74, 77, 83}));
  }
  const ImVec4 clip(r.min.x, r.min.y, r.max.x - 12, r.max.y);
  text_at(p, title, font_of(FontFamily::Medium, 13), ImVec2(r.min.x + 12, w1.y + 14), colour(heading), &clip);
  text_at(p, subtitle, font_of(FontFamily::Medium, 11), ImVec2(r.min.x + 12, w1.y + 32),
          colour(palette::muted), &clip);
  if (s > 0) {
    p->AddRect(r.min, r.max, colour(palette::accent, s), 12, 0, 1.5f);
    const ImVec2 c(r.max.x - 20, r.min.y + 20);
    p->AddCircleFilled(c, 10 * s, colour(palette::accent), 24);
    text_centred_at(p, glyph(icon_check), font_of(FontFamily::Icons, std::max(12 * s, 1.0f)), c,
                    colour(palette::on_accent));
  } else {
    p->AddRect(r.min, r.max, white(15), 12, 0, 1);
  }
  if (focus.focused) focus_ring(p, r.min, r.max, 14);
  return r;
}

HomeRequests home_ui(Gui& gui, HomeState& home, Config& config, ImVec2 pmin, ImVec2 pmax, bool settings_open,
                     HomeLayout* layout_out) {
  HomeLayout scratch;
  HomeLayout& layout = layout_out ? *layout_out : scratch;
  layout = HomeLayout{};
  Frame f{gui, home, config, layout, {}, std::nullopt};

  follow_language(home);
  const std::optional<std::string> mic_before = config.mic_id;
  if (drain_home_messages(home, config, max_uploads_per_frame)) gui.request_repaint();
  // A device list that came while the program runs may have moved the microphone choice (its device was
  // unplugged): the old device's monitor stops, and the next step starts one on the new choice.
  if (config.mic_id != mic_before) home.mic_monitor.reset();
  if (step_previews(home, config)) gui.request_repaint_after(0.05);
  // The display cards follow what the screens show (a window opened meanwhile) while one is on the stage.
  // Nobody sees them while the window is minimised: the grabs wait, and the frame its restoring brings takes
  // them again at once when they are due.
  GLFWwindow* window = glfwGetCurrentContext();
  const bool minimised = window != nullptr && glfwGetWindowAttrib(window, GLFW_ICONIFIED) != 0;
  if (home.sources_active && home.tab != SourceTab::Window && !minimised)
    gui.request_repaint_after(refresh_display_thumbnails(home));

  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (!home.grain_texture) home.grain_texture = make_grain(home.services);
  if (home.grain_texture) {
    const float ppp = gui.pixels_per_point();
    painter->AddImage(home.grain_texture->imgui_id(), pmin, pmax, ImVec2(0, 0),
                      ImVec2((pmax.x - pmin.x) * ppp / 256, (pmax.y - pmin.y) * ppp / 256));
  }

  const float L = pmin.x + 28, T = pmin.y + 22, R = pmax.x - 28, B = pmax.y - 28;
  const float tab_top = T + 52 + 14, tab_bottom = tab_top + 30;
  const float col_right = std::max(R - 312 - 24, L + 1);
  const float stage_top = tab_bottom + 16, stage_bottom = std::max(B - 180 - 20, stage_top + 1);

  text_at(painter, tr("Nouvel enregistrement", "New recording"), font_of(FontFamily::Semibold, 24),
          ImVec2(L, T), colour(heading));
  text_at(painter, tr("Choisis ce que tu veux enregistrer.", "Choose what you want to record."),
          font_of(FontFamily::Proportional, 13), ImVec2(L, T + 32), colour(palette::secondary));

  // Toolbar against the right edge: help, then settings; drawn from the left, as Tab walks it.
  put(ImVec2(R - 32 - 8 - 32, T + 2));
  layout.help_button = icon_button(gui, 32, icon_question, false, tr("Aide", "Help"));
  if (layout.help_button.clicked) toggle_menu(gui, "home-help", layout.help_button);
  put(ImVec2(R - 32, T + 2));
  layout.settings_button = icon_button(gui, 32, icon_gear_six, settings_open, tr("Réglages", "Settings"));
  if (layout.settings_button.clicked) f.requests.open_settings = true;
  ImGui::SetNextWindowPos(ImVec2(layout.help_button.max.x, layout.help_button.max.y + 4), ImGuiCond_Always,
                          ImVec2(1, 0));
  if (ImGui::BeginPopup("home-help")) {
    help_menu(f);
    close_menu_on_escape(gui);
    ImGui::EndPopup();
  }

  tab_row(f, ImVec2(L, tab_top), ImVec2(col_right, tab_bottom));

  // The stage.
  put(ImVec2(L, stage_top));
  ImGui::PushClipRect(ImVec2(L - 4, stage_top - 4), ImVec2(col_right + 4, stage_bottom + 4), true);
  const float sw = at_least_one(col_right - L), sh = at_least_one(stage_bottom - stage_top);
  ImGui::BeginGroup();
  switch (home.tab) {
    case SourceTab::FullScreen:
      display_stage(f, sw, sh);
      break;
    case SourceTab::Window:
      window_stage(f, sw, sh);
      break;
    case SourceTab::Area:
      area_stage(f, sw, sh);
      break;
  }
  ImGui::EndGroup();
  ImGui::PopClipRect();

  // The sources panel.
  const ImVec2 c0(R - 312, tab_top), c1(R, std::max(B, tab_top + 1));
  painter->AddRectFilled(c0, c1, colour(palette::card), 12);
  painter->AddRect(c0, c1, white(15), 12, 0, 1);
  put(ImVec2(c0.x + 16, c0.y + 16));
  ImGui::PushClipRect(c0, c1, true);
  ImGui::BeginGroup();
  sources_panel(f, 280, c1.y - c0.y);
  ImGui::EndGroup();
  ImGui::PopClipRect();

  recents_area(f, ImVec2(L, B - 180), ImVec2(col_right, B));

  if (!settings_open && consume_shortcut_press(gui, config.shortcuts.record) && !f.requests.recording) {
    f.requests.recording = current_recording_request(home, config);
  }
  return std::move(f.requests);
}

}  // namespace vorlami
