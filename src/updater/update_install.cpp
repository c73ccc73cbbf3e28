#include "updater/update_install.hpp"

#include <unistd.h>

#include <variant>
#include <vector>

#include <fmt/format.h>

#include "i18n/language.hpp"
#include "updater/update_files.hpp"
#include "updater/update_state.hpp"
#include "updater/update_verify.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace vorlami {

constexpr Logger kLog{"updater"};
namespace fs = std::filesystem;
namespace {

constexpr std::string_view top_folder = "Vorlami";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// An entry name as tar lists it (escaped: one line per entry) stays inside the top folder.
bool entry_name_inside_top(std::string_view name) {
  if (name.empty() || name.starts_with('/')) return false;
  bool first = true;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") return false;
    if (first && part != top_folder) return false;
    first = false;
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return true;
}

Result<std::string> tar_listing(const fs::path& archive, bool verbose) {
  Command tar("tar");
  tar.add({"--quoting-style=escape", "--force-local", verbose ? "-tvzf" : "-tzf"}).arg(archive.string());
  auto out = run_capture(std::move(tar), std::chrono::seconds(60));
  if (!out) return std::unexpected(out.error());
  if (out->timed_out || !out->status.success())
    return make_error(fmt::format("tar -t: exit {}: {}", out->status.code, out->err));
  return std::move(out->out);
}

std::string security_failed_text() {
  return tr("La mise à jour n'a pas passé la vérification de sécurité.",
            "The update failed the security check.");
}

// A refused archive is never installed: it goes, as a refused download does, instead of filling the updates
// folder (its version is above the running one, so the start-up clean-up would keep it).
void refuse_installer(const fs::path& installer) {
  set_update_state(UpdateFailed{security_failed_text()});
  std::error_code ec;
  fs::remove(installer, ec);
  if (ec) kLog.warn("cannot remove the refused installer {}: {}", installer.string(), ec.message());
}

}  // namespace

InstallTarget current_install_target() {
  InstallTarget target;
  std::error_code ec;
  target.executable = fs::read_symlink("/proc/self/exe", ec);
  target.wait_pid = ::getpid();
  return target;
}

std::string shell_single_quote(const fs::path& path) {
  std::string out = "'";
  for (char c : path.native()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

Result<fs::path> application_folder(const fs::path& executable) {
  if (executable.empty() || !executable.is_absolute()) return make_error("no executable path");
  const fs::path folder = executable.parent_path();
  std::error_code ec;
  if (!fs::is_regular_file(folder / app_marker_name, ec))
    return make_error(fmt::format("{} has no {}", folder.string(), app_marker_name));
  const fs::path parent = folder.parent_path();
  if (folder == parent) return make_error("the executable sits in the root folder");
  if (::access(folder.c_str(), W_OK) != 0 || ::access(parent.c_str(), W_OK) != 0)
    return make_error(fmt::format("{} or its parent is read-only", folder.string()));
  return folder;
}

Result<void> check_installer_archive(const fs::path& archive) {
  auto names = tar_listing(archive, false);
  if (!names) return std::unexpected(names.error());
  auto details = tar_listing(archive, true);
  if (!details) return std::unexpected(details.error());
  const auto name_lines = lines_of(*names);
  const auto detail_lines = lines_of(*details);
  if (name_lines.empty() || name_lines.size() != detail_lines.size())
    return make_error("the archive's listings disagree");
  bool has_executable = false;
  bool has_marker = false;
  for (std::size_t i = 0; i < name_lines.size(); ++i) {
    const std::string_view name = name_lines[i];
    const char type = detail_lines[i].empty() ? '?' : detail_lines[i].front();
    if (type != '-' && type != 'd') return make_error(fmt::format("entry of type '{}': {}", type, name));
    if (!entry_name_inside_top(name))
      return make_error(fmt::format("entry outside {}/: {}", top_folder, name));
    if (type == '-' && name == "Vorlami/vorlami") has_executable = true;
    if (type == '-' && name == "Vorlami/.vorlami-app") has_marker = true;
  }
  if (!has_executable || !has_marker) return make_error("the archive lacks the executable or the marker");
  return {};
}

std::string installer_script_text(const InstallerScript& s) {
  std::string t;
  t += "#!/bin/sh\n";
  t += fmt::format("LOG={}\n", shell_single_quote(s.log));
  t += fmt::format("PKG={}\n", shell_single_quote(s.archive));
  t += fmt::format("DEST={}\n", shell_single_quote(s.app_folder));
  t += fmt::format("PARENT={}\n", shell_single_quote(s.app_folder.parent_path()));
  t += fmt::format("while kill -0 {} 2>/dev/null; do sleep 0.3; done\n", s.wait_pid);
  t += "install_new() {\n";
  // The archive was verified before this script was written; the hash check here guards it until it is
  // extracted. sha256sum reads standard input so that no file name can change its output line.
  t += fmt::format(
      "  if [ \"$(sha256sum < \"$PKG\")\" != \"{}  -\" ]; then echo \"archive modifiee\" >> \"$LOG\"; return "
      "1; "
      "fi\n",
      s.sha256);
  t += "  NEW=$(mktemp -d \"$PARENT/.vorlami-maj.XXXXXX\") || { echo \"dossier temporaire impossible\" >> "
       "\"$LOG\"; return 1; }\n";
  t += "  if ! tar -xzf \"$PKG\" --force-local --no-same-owner -C \"$NEW\" || [ ! -f "
       "\"$NEW/Vorlami/vorlami\" ] "
       "|| [ ! -x \"$NEW/Vorlami/vorlami\" ] || [ ! -f \"$NEW/Vorlami/.vorlami-app\" ]; then\n";
  t += "    rm -rf \"$NEW\"; echo \"extraction impossible\" >> \"$LOG\"; return 1\n";
  t += "  fi\n";
  // The old folder moves aside under a fresh name (mv -T renames onto the empty folder instead of nesting).
  t +=
      "  OLD=$(mktemp -d \"$PARENT/.vorlami-ancien.XXXXXX\") || { rm -rf \"$NEW\"; echo \"dossier temporaire "
      "impossible\" >> \"$LOG\"; return 1; }\n";
  t += "  if ! mv -T \"$DEST\" \"$OLD\"; then\n";
  t += "    rmdir \"$OLD\"; rm -rf \"$NEW\"; echo \"copie impossible\" >> \"$LOG\"; return 1\n";
  t += "  fi\n";
  t += "  if ! mv -T \"$NEW/Vorlami\" \"$DEST\"; then\n";
  t += "    if mv -T \"$OLD\" \"$DEST\"; then rm -rf \"$NEW\"; else echo \"ancienne version gardee dans "
       "$OLD\" >> "
       "\"$LOG\"; fi\n";
  t += "    echo \"copie impossible\" >> \"$LOG\"; return 1\n";
  t += "  fi\n";
  t += "  rm -rf \"$OLD\" \"$NEW\"\n";
  t += "  echo \"mise a jour installee\" >> \"$LOG\"\n";
  t += "}\n";
  t += "install_new\n";
  // Whatever is in place now (the new version, or the old one after a failure) starts in its own session.
  t += s.restart ? "setsid -f \"$DEST/vorlami\" </dev/null >/dev/null 2>&1\n" : "\n";
  return t;
}

bool install_update(bool restart) {
  return install_update(restart, current_install_target());
}

bool install_update(bool restart, const InstallTarget& target) {
  const UpdateState state = updater_state_snapshot();
  const auto* ready = std::get_if<UpdateReady>(&state);
  if (!ready) return false;
  const UpdateInfo& info = ready->info;

  const auto hash = sha256_file_hex(ready->installer);
  if (!hash || !is_sha256_hex(info.sha256) || *hash != info.sha256 ||
      !verify_update_signature(info.version, info.sha256, info.signature)) {
    kLog.warn("installer {} failed its check before installing", ready->installer.string());
    refuse_installer(ready->installer);
    return false;
  }

  const auto app = application_folder(target.executable);
  if (!app) {
    kLog.info("no replaceable application folder: {}", app.error().message());
    return false;
  }

  if (auto checked = check_installer_archive(ready->installer); !checked) {
    kLog.warn("installer {} refused: {}", ready->installer.string(), checked.error().full());
    refuse_installer(ready->installer);
    return false;
  }

  const fs::path dir = updates_dir();
  const fs::path script_path = dir / "installer.sh";
  const std::string text = installer_script_text(
      InstallerScript{target.wait_pid, ready->installer, info.sha256, *app, dir / "installer.log", restart});
  if (auto written = write_file_atomic(script_path, text); !written) {
    kLog.warn("cannot write {}: {}", script_path.string(), written.error().full());
    return false;
  }
  Command sh("/bin/sh");
  sh.arg(script_path.string());
  if (auto started = spawn_detached(sh); !started) {
    kLog.warn("cannot start the installer: {}", started.error().full());
    return false;
  }
  kLog.info("installer started for version {}", info.version);
  return true;
}

}  // namespace vorlami
