#include "project/folders.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include <fmt/format.h>
#include "i18n/language.hpp"
#include "project/json.hpp"
#include "project/json_map.hpp"
#include "project/model_ops.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "util/atomic_file.hpp"
#include "util/clock.hpp"
#include "util/utf8.hpp"

namespace vorlami {

std::atomic<Encoder> encoder_preference{Encoder::Auto};

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "Vorlami";
constexpr const char* kTrashFolder = ".corbeille";
constexpr const char* kTrashMarker = ".supprime";
constexpr std::uint64_t kTrashKeepSecs = 2'592'000;  // 30 days

// A default projects folder once used, with the documents folder it was found in: the interface language
// names the default folder, so it is kept rather than found again after a change of language.
struct KeptFolder {
  fs::path documents;
  fs::path projects;
};

struct FolderOverrides {
  std::shared_mutex mutex;
  std::optional<fs::path> projects;
  std::optional<fs::path> exports;
  std::optional<KeptFolder> kept;
};

FolderOverrides& overrides() {
  static FolderOverrides o;
  return o;
}

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

// $XDG_CONFIG_HOME when it is an absolute path (relative ones are invalid by the XDG rules), else ~/.config.
std::optional<fs::path> config_home() {
  if (auto x = env_path("XDG_CONFIG_HOME"); x && x->is_absolute()) return x;
  if (auto home = env_path("HOME")) return *home / ".config";
  return std::nullopt;
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs: a double-quoted value that is either "$HOME/..." or absolute, with
// backslash escapes.
std::optional<fs::path> user_dirs_documents() {
  auto ch = config_home();
  if (!ch) return std::nullopt;
  auto text = read_file(*ch / "user-dirs.dirs", document_max_bytes);
  if (!text) return std::nullopt;
  auto home = env_path("HOME");
  std::optional<fs::path> found;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    auto skip_blank = [&] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blank();
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR";
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    skip_blank();
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    skip_blank();
    if (line.empty() || line.front() != '"') continue;
    line.remove_prefix(1);
    bool relative = false;
    if (line.starts_with("$HOME")) {
      line.remove_prefix(5);
      if (!line.empty() && line.front() != '/' && line.front() != '"') continue;
      relative = true;
    } else if (line.empty() || line.front() != '/') {
      continue;
    }
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < line.size()) c = line[++i];
      value += c;
    }
    if (!closed) continue;
    if (relative) {
      if (!home) continue;
      while (!value.empty() && value.front() == '/') value.erase(0, 1);
      found = value.empty() ? *home : *home / value;
    } else {
      found = fs::path(value);
    }
    // The last assignment wins, as when the file is sourced by a shell.
  }
  return found;
}

std::optional<fs::path> documents_dir() {
  if (auto d = user_dirs_documents()) return d;
  if (auto home = env_path("HOME")) return *home / "Documents";
  return std::nullopt;
}

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
}

// True when something (even a dangling link) is at the path.
bool taken(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  return !ec && fs::exists(st);
}

// True when the path can be examined (following links), as a folder's metadata would be read.
bool examinable(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

fs::path trash_dir() {
  return projects_dir() / kTrashFolder;
}

// A folder itself, not a link to one.
bool real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

// The trash when it is a real folder. Anything else at its place (a link to a folder elsewhere above all)
// counts as no trash: nothing is listed, purged or moved through it.
std::optional<fs::path> real_trash_dir() {
  fs::path trash = trash_dir();
  if (!real_folder(trash)) return std::nullopt;
  return trash;
}

// The last component of a path ("b" for "a/b" and "a/b/"); empty when there is none.
fs::path last_component(const fs::path& path) {
  fs::path p = path;
  if (!p.has_filename()) p = p.parent_path();
  fs::path name = p.filename();
  if (name == "." || name == "..") return {};
  return name;
}

// `dir/name`, or `dir/name-2`, `dir/name-3`... for the first one that is free.
fs::path free_name(const fs::path& dir, const fs::path& name) {
  fs::path candidate = dir / name;
  const std::string text = utf8_lossy(name.native());
  for (std::uint64_t k = 2; taken(candidate); ++k) candidate = dir / fmt::format("{}-{}", text, k);
  return candidate;
}

// The marker's text: decimal Unix seconds, optionally with "+", white space around allowed.
std::optional<std::uint64_t> parse_marker(std::string_view text) {
  text = trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The entries of a folder in listing order; unreadable entries are skipped, an unreadable folder gives none.
std::vector<fs::path> list_dir(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  return out;
}

// The marker holds the deletion time in decimal, nothing else.
Result<void> write_trash_marker(const fs::path& trashed, std::uint64_t deleted) {
  return with_context(write_file_atomic(trashed / kTrashMarker, fmt::format("{}", deleted)),
                      tr("La date de mise à la corbeille n'a pas pu être notée : le projet ne sera pas "
                         "supprimé automatiquement.",
                         "Couldn't note when the project was moved to the trash: it won't be deleted "
                         "automatically."));
}

// The real folders among a folder's entries: a link to a folder elsewhere is no project, so nothing is read
// from, written into or deleted through it.
std::vector<fs::path> list_real_folders(const fs::path& dir) {
  std::vector<fs::path> out = list_dir(dir);
  std::erase_if(out, [](const fs::path& entry) { return !real_folder(entry); });
  return out;
}

// The "name" of an untyped "project.json", when it is a string.
std::optional<std::string> project_name_member(const fs::path& dir) {
  auto text = read_file(dir / "project.json", document_max_bytes);
  if (!text) return std::nullopt;
  json::Reader r;
  auto doc = json::parse_document(*text, r);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto name = doc->find("name");
  if (name == doc->end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// The trash's entries. Links among them are left out of the list shown, but the purge takes them too:
// removing a link removes the link alone, never what it points to.
std::vector<TrashEntry> list_trash_at(const std::function<std::uint64_t()>& now, bool with_links) {
  std::vector<TrashEntry> out;
  const auto trash = real_trash_dir();
  if (!trash) return out;
  for (const auto& dir : with_links ? list_dir(*trash) : list_real_folders(*trash)) {
    if (!examinable(dir / "recording.json")) continue;
    TrashEntry entry;
    entry.dir = dir;
    std::optional<std::uint64_t> deleted;
    if (auto text = read_file(dir / kTrashMarker, document_max_bytes)) deleted = parse_marker(*text);
    entry.deleted = deleted ? *deleted : now();
    entry.name = project_name_member(dir).value_or(tr("Enregistrement", "Recording"));
    out.push_back(std::move(entry));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TrashEntry& a, const TrashEntry& b) { return a.deleted > b.deleted; });
  return out;
}

}  // namespace

fs::path app_config_dir() {
  fs::path dir;
  if (auto ch = config_home()) {
    dir = *ch / kAppFolder;
  } else {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    dir = ec ? fs::path(kAppFolder) : cwd / kAppFolder;
  }
  create_dirs(dir);
  return dir;
}

fs::path app_documents_dir() {
  auto docs = documents_dir();
  fs::path dir = docs ? *docs / kAppFolder : app_config_dir() / kAppFolder;
  create_dirs(dir);
  return dir;
}

fs::path default_projects_dir() {
  fs::path french = app_documents_dir() / "Projets";
  if (!examinable(french) && ui_english.load(std::memory_order_relaxed))
    return app_documents_dir() / "Projects";
  return french;
}

fs::path projects_dir() {
  std::optional<fs::path> over;
  std::optional<KeptFolder> kept;
  {
    std::shared_lock lock(overrides().mutex);
    over = overrides().projects;
    kept = overrides().kept;
  }
  if (over) {
    create_dirs(*over);
    return *over;
  }
  const fs::path documents = app_documents_dir();
  if (kept && kept->documents == documents) {
    create_dirs(kept->projects);
    return kept->projects;
  }
  fs::path dir = default_projects_dir();
  if (!examinable(dir)) {
    create_dirs(dir);
    // Projects of older versions lived in the application folder; they move over once, when the new folder
    // is first made. Whatever cannot be moved stays where it was.
    for (const auto& entry : list_dir(app_config_dir() / "projects")) {
      std::error_code ec;
      fs::rename(entry, dir / entry.filename(), ec);
    }
  }
  std::unique_lock lock(overrides().mutex);
  if (!overrides().projects) overrides().kept = KeptFolder{documents, dir};
  return dir;
}

std::optional<fs::path> kept_default_projects_dir() {
  std::optional<KeptFolder> kept;
  {
    std::shared_lock lock(overrides().mutex);
    if (overrides().projects) return std::nullopt;
    kept = overrides().kept;
  }
  if (!kept || kept->documents != app_documents_dir()) return std::nullopt;
  return kept->projects;
}

fs::path exports_dir() {
  std::optional<fs::path> over;
  {
    std::shared_lock lock(overrides().mutex);
    over = overrides().exports;
  }
  fs::path dir = over ? *over : app_documents_dir() / "Exports";
  create_dirs(dir);
  return dir;
}

void set_folder_overrides(std::optional<fs::path> projects, std::optional<fs::path> exports) {
  std::unique_lock lock(overrides().mutex);
  overrides().projects = std::move(projects);
  overrides().exports = std::move(exports);
  overrides().kept.reset();
}

std::uint64_t unix_time_secs() {
  return unix_seconds();
}

namespace {

// The bound of a card's times when the media are not measured: the recording document's own length (plus the
// slack the media bound allows), or the ceiling when that length is no usable number.
double document_time_limit(const Recording& recording) {
  const double d = recording.duration;
  if (!(std::isfinite(d) && d > 0.0)) return kMaxSourceSeconds;
  return std::min(d + kMediaEndSlack, kMaxSourceSeconds);
}

}  // namespace

std::vector<RecentProject> list_recent_projects(const RecentTimeLimit& media_limit) {
  std::vector<RecentProject> out;
  for (const auto& dir : list_real_folders(projects_dir())) {
    auto rec_text = read_file(dir / "recording.json", document_max_bytes);
    if (!rec_text) continue;
    auto recording = deserialize_recording(*rec_text);
    if (!recording) continue;
    RecentProject entry;
    entry.dir = dir;
    entry.created = recording->created;
    std::optional<Project> project;
    if (auto text = read_file(dir / "project.json", document_max_bytes)) {
      if (auto p = deserialize_project(*text)) project = std::move(*p);
    }
    // The card shows the length the editor opens the project at: the same holding of the document's numbers,
    // so that a damaged clip end of 1e7 s on a 12 s recording shows 0:13 there as well.
    const double limit = media_limit ? media_limit(dir, *recording) : document_time_limit(*recording);
    if (project) {
      hold_to_editor_range(*project, recording->duration);
      bound_to_media(*recording, *project, limit);
      entry.name = project->name;
      entry.duration = edited_duration(*project);
    } else {
      bound_to_media(*recording, limit);
      entry.name = recording_title(*recording);
      entry.duration = recording->duration;
    }
    out.push_back(std::move(entry));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RecentProject& a, const RecentProject& b) { return a.created > b.created; });
  return out;
}

std::vector<TrashEntry> list_trash() {
  return list_trash_at(unix_time_secs, false);
}

std::optional<fs::path> trash_folder() {
  return real_trash_dir();
}

Result<TrashedProject> move_project_to_trash(const fs::path& folder) {
  if (!real_folder(folder)) {
    return make_error(trf("Impossible de mettre {} à la corbeille : ce n'est pas un vrai dossier.",
                          "Cannot move {} to the trash: it is not a real folder.", folder.string()));
  }
  const fs::path trash = trash_dir();
  std::error_code ec;
  fs::create_directories(trash, ec);
  if (ec) {
    return make_error(trf("Impossible de créer la corbeille {} : {}", "Cannot create the trash {}: {}",
                          trash.string(), ec.message()));
  }
  // A link in the trash's place would carry the project, and its marker, out of the projects folder.
  if (!real_folder(trash)) {
    return make_error(trf("La corbeille {} n'est pas un vrai dossier.", "The trash {} is not a real folder.",
                          trash.string()));
  }
  const fs::path target = free_name(trash, last_component(folder));
  fs::rename(folder, target, ec);
  if (ec) {
    return make_error(trf("Impossible de mettre {} à la corbeille : {}", "Cannot move {} to the trash: {}",
                          folder.string(), ec.message()));
  }
  TrashedProject trashed{target, std::nullopt};
  // Without a marker the folder only lacks its deletion time: it is listed as deleted now and never purged.
  if (auto marker = write_trash_marker(target, unix_time_secs()); !marker)
    trashed.marker_error = std::move(marker.error());
  return trashed;
}

Result<fs::path> restore_project_from_trash(const fs::path& trashed) {
  // Only a real folder of a real trash: the marker is removed from the restored folder afterwards, which
  // through a link would remove a file elsewhere.
  if (!real_trash_dir() || !real_folder(trashed)) {
    return make_error(trf("Impossible de restaurer {} : ce n'est pas un dossier de la corbeille.",
                          "Cannot restore {}: it is not a folder of the trash.", trashed.string()));
  }
  const fs::path target = free_name(projects_dir(), last_component(trashed));
  std::error_code ec;
  fs::rename(trashed, target, ec);
  if (ec) {
    return make_error(
        trf("Impossible de restaurer {} : {}", "Cannot restore {}: {}", trashed.string(), ec.message()));
  }
  fs::remove(target / kTrashMarker, ec);
  return target;
}

void purge_old_trash() {
  purge_old_trash(unix_time_secs);
}

void purge_old_trash(const std::function<std::uint64_t()>& now) {
  for (const auto& entry : list_trash_at(now, true)) {
    const std::uint64_t t = now();
    if (t == 0) continue;  // a clock before 1970 cannot age anything
    const std::uint64_t age = t > entry.deleted ? t - entry.deleted : 0;
    if (age > kTrashKeepSecs) {
      std::error_code ec;
      fs::remove_all(entry.dir, ec);
    }
  }
}

}  // namespace vorlami
