// Program entry. The editor window is not built yet; until then the program says so and exits, unless a
// test mode is asked for.
#include <cstdio>
#include <cstdlib>
#include <string_view>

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
  std::puts(vorlami::tr("Vorlami : la fenêtre de l'application n'existe pas encore dans cette version.",
                        "Vorlami: the application window does not exist yet in this build."));
  return 0;
}
