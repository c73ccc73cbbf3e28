#include "ui/home/home_rules.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "capture/session_folder.hpp"
#include "i18n/language.hpp"
#include "project/settings.hpp"
#include "util/clock.hpp"
#include "util/file_lock.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {

constexpr Logger kLog{"home"};

namespace fs = std::filesystem;

namespace {
// The editor's lock file in a project folder (ui/editor/editor_state.hpp).
constexpr std::string_view editor_lock_name = "editor.lock";
}  // namespace

std::string format_relative_time(std::uint64_t created, std::uint64_t now) {
  const std::uint64_t d = now > created ? now - created : 0;
  if (d < 60) return tr("à l'instant", "just now");
  if (d < 3600) return trf("il y a {} min", "{} min ago", d / 60);
  if (d < 86400) return trf("il y a {} h", "{} h ago", d / 3600);
  if (d < 604800) return trf("il y a {} j", "{} {} ago", d / 86400, d < 172800 ? "day" : "days");
  return trf("il y a {} sem.", "{} {} ago", d / 604800, d < 1209600 ? "week" : "weeks");
}

std::string format_relative_time(std::uint64_t created) {
  return format_relative_time(created, unix_seconds());
}

std::string format_duration(double seconds) {
  double rounded = std::round(seconds);
  if (!(rounded > 0)) rounded = 0;
  // A damaged document may hold any number: keep the text bounded instead of overflowing the conversion.
  rounded = std::min(rounded, 1e12);
  const auto total = static_cast<std::uint64_t>(rounded);
  return fmt::format("{}:{:02}", total / 60, total % 60);
}

std::uint64_t trash_days_left(std::uint64_t deleted, std::uint64_t now) {
  const std::uint64_t elapsed_days = now > deleted ? (now - deleted) / 86400 : 0;
  return elapsed_days >= 30 ? 0 : 30 - elapsed_days;
}

std::string trash_row_detail(std::uint64_t deleted, std::uint64_t now) {
  const std::uint64_t left = trash_days_left(deleted, now);
  const std::string age = format_relative_time(deleted, now);
  return trf("Supprimé {} · encore {} j", "Deleted {} · {} {} left", age, left, left == 1 ? "day" : "days");
}

std::string shorten_folder_path(std::string_view path) {
  if (utf8_scalar_count(path) < 47) return std::string(path);
  // The last 43 characters: walk back over 43 character starts.
  std::size_t count = 0;
  std::size_t i = path.size();
  while (i > 0 && count < 43) {
    --i;
    if ((static_cast<unsigned char>(path[i]) & 0xC0) != 0x80) ++count;
  }
  return "\u2026" + std::string(path.substr(i));
}

DisplayGrid display_grid(std::size_t n, float stage_width, float stage_height) {
  DisplayGrid g;
  if (n == 0) return g;
  g.columns = std::min<std::size_t>(n, 3);
  g.rows = (n + g.columns - 1) / g.columns;
  const auto c = static_cast<float>(g.columns);
  const auto r = static_cast<float>(g.rows);
  float by_width = (stage_width - (c - 1) * 16) / c;
  if (n == 1) by_width = std::min(by_width, 520.0f);
  const float by_height = std::max(((stage_height - (r - 1) * 16) / r - 52) * 16 / 9, 160.0f);
  g.card_width = at_least_one(std::min(by_width, by_height));
  return g;
}

float window_card_width(float stage_width) {
  return at_least_one((stage_width - 8 - 32) / 3);
}

std::pair<float, float> area_box_size(std::int32_t display_width, std::int32_t display_height,
                                      float stage_width, float stage_height) {
  const float a =
      static_cast<float>(std::max(display_width, 1)) / static_cast<float>(std::max(display_height, 1));
  const float h = at_least_one(stage_height - 48);
  const float w = at_least_one(stage_width);
  if (w / h > a) return {at_least_one(h * a), h};
  return {w, at_least_one(w / a)};
}

float recents_scroll_step(float visible_width) {
  return std::max(0.8f * visible_width, recent_card_width);
}

float recents_scroll_target(bool right, float offset, float content_width, float visible_width) {
  const float step = recents_scroll_step(visible_width);
  if (!right) return std::max(offset - step, 0.0f);
  return std::min(offset + step, std::max(content_width - visible_width, 0.0f));
}

std::pair<bool, bool> recents_edges(float offset, float content_width, float visible_width) {
  return {offset > 1, offset < std::max(content_width - visible_width, 0.0f) - 1};
}

UiRect recents_arrow_rect(bool right, const UiRect& visible) {
  const float cx = right ? visible.max_x - 22 : visible.min_x + 22;
  const float cy = visible.min_y + 52;
  return UiRect{cx - 17, cy - 17, cx + 17, cy + 17};
}

float recents_wheel_offset(float offset, float wheel_y, float step, float content_width,
                           float visible_width) {
  const float last = std::max(content_width - visible_width, 0.0f);
  const float to = offset - wheel_y * step;
  return std::isfinite(to) ? std::clamp(to, 0.0f, last) : std::clamp(offset, 0.0f, last);
}

int recents_fade_alpha(int strip) {
  const double v = 235.0 * std::pow(1.0 - static_cast<double>(strip) / 14.0, 1.6);
  return std::min(static_cast<int>(std::floor(v)), 255);
}

std::pair<std::size_t, std::size_t> recents_visible_cards(std::size_t count, float offset,
                                                          float visible_width) {
  const float pitch = recent_card_width + recent_card_gap;
  const float left = std::max(offset, 0.0f);
  const float right = left + std::max(visible_width, 0.0f);
  auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(left / pitch)));
  auto last = static_cast<std::size_t>(std::max(0.0f, std::ceil(right / pitch))) + 1;
  first = std::min(first, count);
  last = std::min(last, count);
  return {first, last};
}

double thumbnail_retry_delay(int failures) {
  if (failures <= 1) return 2.0;
  return std::min(2.0 * std::pow(2.0, static_cast<double>(std::min(failures, 16) - 1)), 60.0);
}

std::uint32_t project_thumb_height(double source_width, double source_height) {
  const float w = source_width < 3 || !(source_width == source_width)
                      ? 2.0f
                      : static_cast<float>(std::min(source_width, 1e9));
  const float h = source_height < 3 || !(source_height == source_height)
                      ? 2.0f
                      : static_cast<float>(std::min(source_height, 1e9));
  float value = h * 400.0f / w;
  // A damaged "recording.json" can name any size; keep the picture within what is ever read back.
  value = std::clamp(value, 0.0f, static_cast<float>(thumb_max_side));
  const auto whole = static_cast<std::uint32_t>(value) & ~std::uint32_t{1};
  return whole <= 2 ? 2 : whole;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(std::string_view b) {
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 24) return std::nullopt;
  for (std::size_t i = 0; i < 8; ++i) {
    if (static_cast<unsigned char>(b[i]) != signature[i]) return std::nullopt;
  }
  if (b.substr(12, 4) != "IHDR") return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(b[at + 3])};
  };
  return std::pair{be32(16), be32(20)};
}

std::optional<std::string> settle_microphone(const std::optional<std::string>& stored,
                                             std::span<const AudioInputDevice> microphones,
                                             const std::optional<std::string>& default_source) {
  auto listed = [&](const std::string& id) {
    return std::any_of(microphones.begin(), microphones.end(), [&](const auto& m) { return m.id == id; });
  };
  if (stored && listed(*stored)) return stored;
  if (default_source && listed(*default_source)) return default_source;
  if (!microphones.empty()) return microphones.front().id;
  return std::nullopt;
}

std::optional<std::string> settle_camera(const std::optional<std::string>& stored,
                                         std::span<const std::string> cameras) {
  if (stored && std::find(cameras.begin(), cameras.end(), *stored) != cameras.end()) return stored;
  if (!cameras.empty()) return cameras.front();
  return std::nullopt;
}

void settle_devices(Config& config, std::span<const AudioInputDevice> microphones,
                    std::span<const std::string> cameras, const std::optional<std::string>& default_source) {
  config.mic_id = settle_microphone(config.mic_id, microphones, default_source);
  config.camera = settle_camera(config.camera, cameras);
  if (cameras.empty()) config.camera_enabled = false;
}

CaptureResult capture_key(Key key, Modifiers modifiers) {
  switch (key) {
    case Key::ShiftLeft:
    case Key::ShiftRight:
    case Key::ControlLeft:
    case Key::ControlRight:
    case Key::AltLeft:
    case Key::AltRight:
    case Key::SuperLeft:
    case Key::SuperRight:
      return CaptureIgnore{};
    default:
      break;
  }
  if (key == Key::Escape && !modifiers.alt && !modifiers.shift && !modifiers.command && !modifiers.control) {
    return CaptureCancel{};
  }
  Shortcut s;
  s.key = std::string(key_name(key));
  s.ctrl = modifiers.command;
  s.shift = modifiers.shift;
  s.alt = modifiers.alt;
  return s;
}

Shortcut& shortcut_at(Shortcuts& s, std::size_t index) {
  switch (index) {
    case 0:
      return s.record;
    case 1:
      return s.pause;
    case 2:
      return s.play;
    case 3:
      return s.split;
    case 4:
      return s.zoom;
    case 5:
      return s.delete_;
    case 6:
      return s.export_;
    case 7:
      return s.undo;
    default:
      return s.redo;
  }
}

const Shortcut& shortcut_at(const Shortcuts& s, std::size_t index) {
  return shortcut_at(const_cast<Shortcuts&>(s), index);
}

bool shortcut_conflict(const Shortcuts& shortcuts, std::size_t index) {
  const Shortcut& mine = shortcut_at(shortcuts, index);
  for (std::size_t j = 0; j < shortcut_count; ++j) {
    if (j == index) continue;
    const Shortcut& other = shortcut_at(shortcuts, j);
    if (other.ctrl == mine.ctrl && other.shift == mine.shift && other.alt == mine.alt &&
        other.key == mine.key) {
      return true;
    }
  }
  return false;
}

Config reset_config(const Config& current) {
  Config out = config_default();
  out.presets = current.presets;
  out.last_preset = current.last_preset;
  out.mic_id = current.mic_id;
  out.camera = current.camera;
  out.projects_dir = current.projects_dir;
  out.kept_projects_dir = current.kept_projects_dir;
  return out;
}

float round_zoom_level(float value) {
  return static_cast<float>(std::round(static_cast<double>(value) * 10.0) / 10.0);
}

bool project_folder_locked(const fs::path& folder) {
  return lock_file_is_held(folder / editor_lock_name) || lock_file_is_held(folder / session_lock_file);
}

namespace {
// A real folder (not a link) whose parent is exactly `parent`.
bool real_child_folder(const fs::path& given, const fs::path& parent) {
  fs::path folder = given.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  if (folder.empty() || !folder.has_filename()) return false;
  const auto name = folder.filename();
  if (name == "." || name == "..") return false;
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status)) return false;
  return same_folder(folder.parent_path(), parent);
}
}  // namespace

bool deletable_project_folder(const fs::path& folder, const fs::path& projects_folder) {
  if (!real_child_folder(folder, projects_folder)) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(folder / "recording.json", ec));
}

bool deletable_trash_folder(const fs::path& folder, const fs::path& trash_folder) {
  return real_child_folder(folder, trash_folder);
}

bool remove_folder_tree(const fs::path& folder) {
  // std::filesystem::remove_all removes a symbolic link itself and never what it points to.
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) kLog.warn("cannot remove {}: {}", folder.string(), ec.message());
  return !fs::exists(fs::symlink_status(folder, ec));
}

FolderMove move_projects(const fs::path& from, const fs::path& to) {
  FolderMove result;
  std::error_code ec;
  fs::create_directories(to, ec);
  fs::directory_iterator it(from, ec);
  if (ec) return result;
  std::vector<fs::path> projects;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path dir = it->path();
    std::error_code e2;
    if (!fs::is_directory(fs::symlink_status(dir, e2))) continue;
    if (!fs::exists(dir / "recording.json", e2)) continue;
    projects.push_back(dir);
  }
  for (const fs::path& dir : projects) {
    if (project_folder_locked(dir)) {
      ++result.locked;
      continue;
    }
    std::error_code e2;
    const fs::path target = to / dir.filename();
    // rename() would replace an empty folder of the same name; a project must never land on top of another.
    if (fs::exists(fs::symlink_status(target, e2))) {
      ++result.failed;
      continue;
    }
    fs::rename(dir, target, e2);
    if (e2) {
      kLog.warn("cannot move {} to {}: {}", dir.string(), target.string(), e2.message());
      ++result.failed;
    } else {
      ++result.moved;
    }
  }
  return result;
}

std::pair<std::string, bool> folder_move_notice(const FolderMove& move) {
  if (move.failed == 0 && move.locked == 0) {
    return {trf("Dossier des projets mis à jour ({} projet(s) déplacé(s)).",
                "Projects folder updated ({} project(s) moved).", move.moved),
            false};
  }
  if (move.locked == 0) {
    return {trf("{} projet(s) déplacé(s), {} n'ont pas pu l'être (autre disque ?).",
                "{} project(s) moved, {} couldn't be moved (different drive?).", move.moved, move.failed),
            true};
  }
  return {trf("{} projet(s) déplacé(s), {} n'ont pas pu l'être, {} ouvert(s) dans une autre fenêtre.",
              "{} project(s) moved, {} couldn't be moved, {} open in another window.", move.moved,
              move.failed, move.locked),
          true};
}

bool same_folder(const fs::path& a, const fs::path& b) {
  auto norm = [](const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p.lexically_normal()) {
      if (!c.native().empty()) parts.push_back(c.native());
    }
    return parts;
  };
  return norm(a) == norm(b);
}

}  // namespace vorlami
