// Program entry. The editor window is not built yet; until then the program runs its command-line modes or
// says so and exits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "captions/captest.hpp"
#include "i18n/language.hpp"
#include "updater/http.hpp"
#include "updater/updatetest.hpp"

int main(int argc, char** argv) {
  // Before any thread starts.
  vorlami::updater_global_init();
  const char* lang = std::getenv("VORLAMI_LANG");
  if (lang && std::string_view(lang) == "fr") {
    vorlami::set_ui_language(1);
  } else if (lang && std::string_view(lang) == "en") {
    vorlami::set_ui_language(2);
  } else {
    vorlami::set_ui_language(0);
  }
  if (argc > 1 && std::string_view(argv[1]) == "--updatetest") return vorlami::run_updatetest(stdout);
  const std::vector<std::string> args(argv, argv + argc);
  if (std::find(args.begin(), args.end(), "--captest") != args.end())
    return vorlami::run_captest(args, stderr);
  std::puts(vorlami::tr("Vorlami : la fenêtre de l'application n'existe pas encore dans cette version.",
                        "Vorlami: the application window does not exist yet in this build."));
  return 0;
}
