#pragma once
// Shared test helpers. Every test process runs with HOME and XDG_* pointing into a fresh temporary folder
// (set up by the shared main before any test), so no test can touch a real user's files.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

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

// Everything under a folder, links not followed: each entry's path (relative to the folder) with its kind and
// content (a file's bytes, a link's target), so that a test can check that nothing there changed.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& folder);

// Sets the interface language for one scope and puts the previous one back after.
struct UiLanguage {
  explicit UiLanguage(bool english) : old(ui_english.load()) { ui_english = english; }
  ~UiLanguage() { ui_english = old; }
  UiLanguage(const UiLanguage&) = delete;
  UiLanguage& operator=(const UiLanguage&) = delete;
  bool old;
};

// Sets (or, with no value, removes) an environment variable for one scope and puts the previous state back
// after, so that no test leaves the next one a changed environment.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The threads of this process as the kernel lists them (/proc/self/task).
std::size_t thread_count();

// Waits until the process has at most `count` threads, or the time is up; gives the last count seen. A test
// checks with it that threads it started have ended on their own, not just that a join returned.
std::size_t wait_for_thread_count(std::size_t count,
                                  std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// The processes whose parent is `parent`, from /proc; zombies only when `with_zombies`.
std::vector<pid_t> children_of(pid_t parent, bool with_zombies = false);
// The children of this process that still run.
std::vector<pid_t> running_children();

// Runs a command line through /bin/sh (test fixtures only: generating media with ffmpeg and the like).
// Returns the exit status; output goes to the test log.
int run_shell(const std::string& command);

}  // namespace vorlami::test
