// The three welcome pages over the home screen: what the program does, the three steps from recording to
// export, and the privacy promises with the launch-at-login switch.
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "i18n/language.hpp"
#include "project/settings.hpp"
#include "ui/app/faces.hpp"
#include "ui/icons.hpp"
#include "ui/logo.hpp"
#include "ui/paint.hpp"
#include "ui/shortcuts.hpp"
#include "ui/widgets.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"shell"};

constexpr std::size_t last_page = 2;
constexpr float card_width = 560;
constexpr float card_height = 476;
constexpr Rgb other_dot{74, 77, 83};

struct Feature {
  char32_t icon;
  const char* title_fr;
  const char* title_en;
  const char* text_fr;
  const char* text_en;
};

constexpr std::array<Feature, 3> product_features{{
    {icon_magnifying_glass_plus, "Zooms automatiques", "Automatic zooms",
     "La caméra suit tes clics, sans montage.", "The camera follows your clicks, no editing needed."},
    {icon_waveform, "Son propre", "Clean audio", "Bruit de fond réduit, volume égalisé.",
     "Reduced background noise, balanced volume."},
    {icon_lock_simple, "100 % local", "100% local", "Tes vidéos restent sur ton ordinateur.",
     "Your videos stay on your computer."},
}};

// The keyboard row names the Ctrl key: shortcuts use Ctrl where the command key stands elsewhere.
constexpr std::array<Feature, 3> privacy_features{{
    {icon_hard_drives, "Rien n'est envoyé en ligne", "Nothing is sent online",
     "Projets et exports restent dans Documents/Vorlami.", "Projects and exports stay in Documents/Vorlami."},
    {icon_keyboard, "Ton clavier reste privé", "Your keyboard stays private",
     "Seuls les raccourcis (Ctrl+C\u2026) sont notés, jamais ce que tu tapes.",
     "Only shortcuts (Ctrl+C\u2026) are recorded, never what you type."},
    {icon_shield_check, "Jamais d'enregistrement perdu", "Never lose a recording",
     "Même en cas de coupure, la vidéo est récupérée au lancement suivant.",
     "Even after a crash or power cut, your video is recovered the next time you open Vorlami."},
}};

// A pen that lays the content column out top to bottom at absolute positions.
struct Column {
  ImDrawList* painter;
  float left;
  float width;
  float y;
};

void space(Column& col, float points) {
  col.y += points;
}

// A text in one font and colour, wrapped at the column's width when `wrap` is set.
void text(Column& col, std::string_view s, const FontId& font, Rgb c, bool wrap) {
  const float wrap_width = wrap ? col.width : 0.0f;
  const ImVec2 size = wrap ? layout_text(s, font, wrap_width).size : measure_text(s, font).size;
  draw_text(col.painter, font, ImVec2(col.left, col.y), colour(c), s, wrap_width);
  col.y += size.y;
}

// The title over the description, 2 points apart, `width` wide; its height.
float row_texts(ImDrawList* painter, ImVec2 at, float width, std::string_view title,
                std::string_view description, bool measure_only) {
  const FontId title_font = font_of(FontFamily::Medium, 13);
  const FontId text_font = font_of(FontFamily::Proportional, 13);
  const float title_h = measure_text(title, title_font).size.y;
  const float text_h = layout_text(description, text_font, width).size.y;
  if (!measure_only) {
    draw_text(painter, title_font, at, colour(palette::text), title);
    draw_text(painter, text_font, ImVec2(at.x, at.y + title_h + 2), colour(palette::muted), description,
              width);
  }
  return title_h + 2 + text_h;
}

// Body text's line height, as the icon cell's height.
constexpr float icon_cell_height = 16.25f;

void feature_row(Column& col, char32_t icon, std::string_view title, std::string_view description) {
  const float text_left = col.left + 24 + 8;
  const float text_width = col.width - 24 - 8;
  const float texts_h = row_texts(col.painter, {}, text_width, title, description, true);
  const float row_h = std::max(50.0f, std::max(texts_h, icon_cell_height));
  const float cy = col.y + row_h * 0.5f;
  text_centred(col.painter, font_of(FontFamily::Icons, 18), ImVec2(col.left + 12, cy),
               colour(palette::accent), glyph(icon));
  row_texts(col.painter, ImVec2(text_left, cy - texts_h * 0.5f), text_width, title, description, false);
  col.y += row_h;
}

void step_row(Column& col, std::string_view number, std::string_view title, std::string_view description) {
  const float text_left = col.left + 28 + 8;
  const float text_width = std::min(420.0f, col.width - 28 - 8);
  const float texts_h = row_texts(col.painter, {}, text_width, title, description, true);
  const float row_h = std::max(66.0f, texts_h);
  const float cy = col.y + row_h * 0.5f;
  col.painter->AddCircleFilled(ImVec2(col.left + 14, cy), 14, colour(palette::accent), 32);
  text_centred(col.painter, font_of(FontFamily::Semibold, 13), ImVec2(col.left + 14, cy),
               colour(palette::on_accent), number);
  row_texts(col.painter, ImVec2(text_left, cy - texts_h * 0.5f), text_width, title, description, false);
  col.y += row_h;
}

void features(Column& col, const std::array<Feature, 3>& rows) {
  for (const Feature& f : rows)
    feature_row(col, f.icon, tr(f.title_fr, f.title_en), tr(f.text_fr, f.text_en));
}

void page_product(Gui& gui, Column& col) {
  const std::shared_ptr<GlTexture> logo = app_logo_texture(gui);
  col.painter->AddImage(logo->imgui_id(), ImVec2(col.left, col.y), ImVec2(col.left + 64, col.y + 64));
  space(col, 64);
  space(col, 18);
  text(col, tr("Bienvenue dans Vorlami", "Welcome to Vorlami"), font_of(FontFamily::Semibold, 26),
       palette::text, false);
  space(col, 8);
  text(col,
       tr("Enregistre ton écran, Vorlami fait le reste : zooms automatiques sur tes clics, curseur fluide, "
          "son "
          "nettoyé et un joli cadre autour de ta vidéo.",
          "Record your screen and Vorlami does the rest: automatic zooms on your clicks, a smooth cursor, "
          "cleaned-up audio, and a nice frame around your video."),
       font_of(FontFamily::Proportional, 14), palette::secondary, true);
  space(col, 22);
  features(col, product_features);
}

void page_steps(Column& col, const Config& config) {
  text(col, tr("Trois étapes, c'est tout", "Just three steps"), font_of(FontFamily::Semibold, 24),
       palette::text, false);
  space(col, 6);
  text(col,
       tr("De l'enregistrement à la vidéo prête à partager.", "From recording to a video ready to share."),
       font_of(FontFamily::Proportional, 14), palette::secondary, false);
  space(col, 24);
  const std::string shortcut = shortcut_text(config.shortcuts.record);
  step_row(col, "1", tr("Choisis ce que tu filmes", "Choose what to record"),
           tr("Un écran, une fenêtre ou une zone. Ajoute ta caméra et ton micro à droite.",
              "A screen, a window, or an area. Add your camera and mic on the right."));
  step_row(col, "2", tr("Enregistre", "Record"),
           trf("Clique sur Enregistrer ou appuie sur {}. Une petite pastille te permet de mettre en pause ou "
               "d'arrêter.",
               "Click Record or press {}. A small pill lets you pause or stop.", shortcut));
  step_row(col, "3", tr("Peaufine et exporte", "Polish and export"),
           tr("L'éditeur s'ouvre tout seul : fond, zooms, coupes, sous-titres\u2026 puis Exporter.",
              "The editor opens on its own: background, zooms, cuts, subtitles\u2026 then Export."));
}

void page_privacy(Gui& gui, Column& col, Config& config, const std::function<void(bool)>& set_launch_at) {
  text(col, tr("Ta vie privée d'abord", "Your privacy comes first"), font_of(FontFamily::Semibold, 24),
       palette::text, false);
  space(col, 6);
  text(col,
       tr("Vorlami fonctionne entièrement sur ton ordinateur.", "Vorlami runs entirely on your computer."),
       font_of(FontFamily::Proportional, 14), palette::secondary, false);
  space(col, 22);
  features(col, privacy_features);
  space(col, 8);
  ImGui::SetCursorScreenPos(ImVec2(col.left, col.y));
  if (row_with_result(gui, tr("Ouvrir Vorlami à l'ouverture de session", "Open Vorlami at login"),
                      config.launch_at_startup)) {
    // At once; the settings file itself is saved when the pages are done or the program ends.
    if (set_launch_at) set_launch_at(config.launch_at_startup);
  }
  col.y += 24;
}

}  // namespace

std::optional<std::size_t> welcome_next_page(std::size_t page, bool primary, bool enter, bool back,
                                             bool skip) {
  page = std::min(page, last_page);
  if (primary) {
    if (page < last_page) return page + 1;
    return std::nullopt;
  }
  // Enter moves on, but never past the last page: only its button (pressed, or focused and activated)
  // finishes the pages for good.
  if (enter && page < last_page) return page + 1;
  if (back && page > 0) return page - 1;
  if (skip) return std::nullopt;
  return page;
}

void welcome_pages_frame(Gui& gui, ImVec2 min, ImVec2 max, std::optional<std::size_t>& page, Config& config,
                         const std::function<void(bool)>& set_launch_at) {
  if (!page) return;
  // A page above the last can only come from the debug variable; it shows, and behaves as, the last one.
  const std::size_t shown = std::min(*page, last_page);

  // A borderless window over the whole content, kept in front of every other window, so that nothing of
  // the home screen beneath takes the pointer.
  ImGui::SetNextWindowPos(min);
  ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;
  ImGui::Begin("onboarding", nullptr, flags);
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // The pages hold the keyboard as they hold the pointer: Tab walks their controls only.
  gui.keyboard.begin_hold();
  ImDrawList* painter = ImGui::GetWindowDrawList();
  ImGui::PushClipRect(min, max, false);

  painter->AddRectFilled(min, max, black(170));
  const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
  const ImVec2 k_min(c.x - card_width / 2, c.y - card_height / 2);
  const ImVec2 k_max(c.x + card_width / 2, c.y + card_height / 2);
  painter->AddRectFilled(k_min, k_max, colour(palette::card), 16);
  edge_hairline(painter, k_min, k_max, white(26), 16);

  // The content column, clipped to its own rectangle. It ends where the button row starts: as a child
  // window over the buttons it would take their pointer, and no page reaches that far down.
  const ImVec2 col_min(k_min.x + 40, k_min.y + 36);
  const ImVec2 col_max(k_max.x - 40, k_max.y - 64);
  ImGui::SetCursorScreenPos(col_min);
  const ImGuiWindowFlags column_flags =
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
  if (ImGui::BeginChild("onboarding-content", ImVec2(col_max.x - col_min.x, col_max.y - col_min.y), false,
                        column_flags)) {
    Column col{ImGui::GetWindowDrawList(), col_min.x, col_max.x - col_min.x, col_min.y};
    switch (shown) {
      case 0:
        page_product(gui, col);
        break;
      case 1:
        page_steps(col, config);
        break;
      default:
        page_privacy(gui, col, config, set_launch_at);
        break;
    }
  }
  ImGui::EndChild();

  for (std::size_t i = 0; i <= last_page; ++i) {
    const ImVec2 at(k_min.x + 45 + 16 * static_cast<float>(i), k_max.y - 44);
    if (i == shown) {
      painter->AddCircleFilled(at, 4, colour(palette::text), 16);
    } else {
      painter->AddCircleFilled(at, 3, colour(other_dot), 16);
    }
  }

  // The buttons, placed right to left in the row from (K left + 40, K bottom - 64) to (K right - 40,
  // K bottom - 24), and drawn left to right, so that Tab walks them as they read.
  const char* primary_label = shown < last_page ? tr("Suivant", "Next") : tr("Commencer", "Get started");
  const char* second_label = shown == 0 ? tr("Passer", "Skip") : tr("Retour", "Back");
  const float button_top = k_max.y - 64 + (40 - button_metrics(ButtonKind::Primary, 1).height) * 0.5f;
  const float primary_x = k_max.x - 40 - button_width(ButtonKind::Primary, 1, std::nullopt, primary_label);
  const float second_x = primary_x - 8 - button_width(ButtonKind::Ghost, 1, std::nullopt, second_label);
  ImGui::SetCursorScreenPos(ImVec2(second_x, button_top));
  const Response second = button(gui, "second", ButtonKind::Ghost, 1, std::nullopt, second_label);
  ImGui::SetCursorScreenPos(ImVec2(primary_x, button_top));
  const Response primary = button(gui, "primary", ButtonKind::Primary, 1, std::nullopt, primary_label);

  gui.keyboard.end_hold();
  ImGui::PopClipRect();
  ImGui::End();

  // Escape does what Skip does, on every page.
  const bool skip = (shown == 0 && second.clicked) || key_pressed(gui, Key::Escape);
  const std::optional<std::size_t> next = welcome_next_page(
      shown, primary.clicked, key_pressed(gui, Key::Enter), shown > 0 && second.clicked, skip);
  if (next) {
    page = next;
    return;
  }
  config.onboarded = true;
  if (Result<void> saved = save_config(config); !saved) {
    kLog.warn("the settings were not saved after the welcome pages: {}", saved.error().message());
  }
  page.reset();
}

}  // namespace vorlami
