#pragma once
// Shared test helpers. Every test process runs with HOME and XDG_* pointing into a fresh temporary folder
// (set up by the shared main before any test), so no test can touch a real user's files.

#include <filesystem>
#include <string>
#include <string_view>

#include "i18n/language.hpp"

namespace vorlami::test {

// The per-process temporary root (also HOME).
const std::filesystem::path& test_root();

// A fresh folder under the test root, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_text(const std::filesystem::path& path, std::string_view text);
std::string read_text(const std::filesystem::path& path);

// Sets the interface language for one scope and puts the previous one back after.
struct UiLanguage {
  explicit UiLanguage(bool english) : old(ui_english.load()) { ui_english = english; }
  ~UiLanguage() { ui_english = old; }
  UiLanguage(const UiLanguage&) = delete;
  UiLanguage& operator=(const UiLanguage&) = delete;
  bool old;
};

// Runs a command line through /bin/sh (test fixtures only: generating media with ffmpeg and the like).
// Returns the exit status; output goes to the test log.
int run_shell(const std::string& command);

}  // namespace vorlami::test
