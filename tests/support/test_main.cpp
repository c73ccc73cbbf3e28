// Shared main of every test executable: isolates the process from the user's real folders.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace vorlami::test {
void set_test_root(std::filesystem::path root);
}

int main(int argc, char** argv) {
  // libcurl's process-wide set-up must come before any thread.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorlami-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 2;
  const std::filesystem::path root = tmpl;
  for (const char* sub : {"config", "data", "cache", "state"})
    std::filesystem::create_directories(root / sub);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  // A cache prepared once for the whole run (the font atlas, seconds to build under the sanitizers) is
  // copied in, so that each process still owns its cache folder and may damage or delete what it finds.
  if (const char* seed = getenv("VORLAMI_TEST_CACHE_SEED"); seed != nullptr && *seed != '\0') {
    std::error_code ec;
    std::filesystem::copy(seed, root / "cache", std::filesystem::copy_options::recursive, ec);
  }
  unsetenv("VORLAMI_PROJECTS_DIR");
  unsetenv("VORLAMI_LANG");
  vorlami::test::set_test_root(root);

  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
