// Program entry: the process-wide settings every mode relies on, then one command-line mode or the main
// window.
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/modes.hpp"
#include "app/selftest.hpp"
#include "captions/captest.hpp"
#include "capture/displays.hpp"
#include "i18n/language.hpp"
#include "project/folders.hpp"
#include "project/settings.hpp"
#include "ui/app/app.hpp"
#include "ui/logo.hpp"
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
  std::vector<std::string_view> args(argv, argv + argc);
  const ModeChoice choice = select_mode(args);
  // The window quits in order on logout, Ctrl+C and SIGTERM: the signals are taken by a thread of its own,
  // so they must be blocked before any thread starts. The command-line modes keep the default handling.
  sigset_t quit_signals{};
  if (choice.mode == Mode::Window) quit_signals = block_quit_signals();
  // Before any thread starts.
  updater_global_init();

  const Config config = load_config();
  set_ui_language(language_choice(env("VORLAMI_LANG"), config.language));
  apply_folder_settings(config);
  if (auto projects = env("VORLAMI_PROJECTS_DIR")) {
    set_folder_overrides(std::filesystem::path(*projects), std::nullopt);
  }

  switch (choice.mode) {
    case Mode::FfmpegInfo:
      run_ffmpeg_info(stderr);
      return 0;
    case Mode::ExportIcons:
      export_icons(choice.folder.value_or("."));
      return 0;
    case Mode::Demo:
      run_demo_mode(stderr);
      return 0;
    case Mode::UpdateTest:
      run_updatetest(stdout);
      return 0;
    case Mode::CrashTest:
      run_crashtest(stderr);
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
      run_selftest();
      return 0;
    case Mode::Window:
      break;
  }
  const auto [width, height] = main_window_size(main_display_of(list_displays()));
  WindowOptions options;
  options.title = "Vorlami";
  options.width = static_cast<int>(std::lround(width));
  options.height = static_cast<int>(std::lround(height));
  options.icon = Image{256, 256, rasterize_logo(256)};
  return run_main_window(options, quit_signals, should_check_updates(args.size(), env("VORLAMI_SHOT")));
}
