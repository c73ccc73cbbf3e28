// Program entry. The editor window is not built yet; until then the program says so and exits.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "i18n/language.hpp"

int main() {
  const char* lang = std::getenv("VORLAMI_LANG");
  if (lang && std::string_view(lang) == "fr") {
    vorlami::set_ui_language(1);
  } else if (lang && std::string_view(lang) == "en") {
    vorlami::set_ui_language(2);
  } else {
    vorlami::set_ui_language(0);
  }
  std::puts(vorlami::tr("Vorlami : la fenêtre de l'application n'existe pas encore dans cette version.",
                        "Vorlami: the application window does not exist yet in this build."));
  return 0;
}
