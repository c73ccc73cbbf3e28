// Program entry: the process-wide settings every mode relies on, then one command-line mode or the main
// window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/modes.hpp"
#include "app/selftest.hpp"
#include "captions/captest.hpp"
#include "i18n/language.hpp"
#include "project/folders.hpp"
#include "project/settings.hpp"
#include "updater/http.hpp"
#include "updater/updatetest.hpp"

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorlami;
  // Before any thread starts.
  updater_global_init();

  const Config config = load_config();
  set_ui_language(language_choice(env("VORLAMI_LANG"), config.language));
  apply_folder_settings(config);
  if (auto projects = env("VORLAMI_PROJECTS_DIR")) {
    set_folder_overrides(std::filesystem::path(*projects), std::nullopt);
  }

  std::vector<std::string_view> args(argv, argv + argc);
  const ModeChoice choice = select_mode(args);
  switch (choice.mode) {
    case Mode::FfmpegInfo:
      run_ffmpeg_info(stderr);
      return 0;
    case Mode::ExportIcons:
      std::fprintf(stderr, "%s\n",
                   tr("export-icons : pas encore disponible.", "export-icons: not available yet."));
      return 0;
    case Mode::Demo:
      run_demo_mode(stderr);
      return 0;
    case Mode::UpdateTest:
      run_updatetest(stdout);
      return 0;
    case Mode::CrashTest:
      std::fprintf(stderr, "%s\n", tr("crashtest : pas encore disponible.", "crashtest: not available yet."));
      return 0;
    case Mode::CapTest: {
      const std::vector<std::string> all(argv, argv + argc);
      run_captest(all, stderr);
      return 0;
    }
    case Mode::Recover:
      run_recover_mode(stderr);
      return 0;
    case Mode::SelfTest:
      std::fprintf(stderr, "%s\n", tr("selftest : pas encore disponible.", "selftest: not available yet."));
      return 0;
    case Mode::Window:
      break;
  }
  std::puts(tr("Vorlami : la fenêtre de l'application n'existe pas encore dans cette version.",
               "Vorlami: the application window does not exist yet in this build."));
  return 0;
}
