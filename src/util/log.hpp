#pragma once
// Diagnostics for developers, in English: one line per message with the time, the level and the module that
// wrote it. They go to standard error and, once the shell has named one, to a log file in the data folder.
// Texts meant for the user never go through here: they are French/English pairs returned as errors.
//
// Each module writes through its own logger, `constexpr Logger kLog{"capture"};`, whose name is the prefix
// of its lines. VORLAMI_LOG sets the levels when the first message is written: a global level, then
// module=level pairs, e.g. VORLAMI_LOG=warn,capture=debug,ui=info (levels: debug, info, warn, error; the
// default is info).

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/error.hpp"

namespace vorlami {

enum class LogLevel { Debug, Info, Warn, Error };

// The levels a VORLAMI_LOG text asks for. Entries that are neither a level nor module=level are kept in
// `ignored`, so that whoever applies the levels can say so once.
struct LogLevels {
  LogLevel global = LogLevel::Info;
  std::vector<std::pair<std::string, LogLevel>> modules;  // once each, at the last level given
  std::vector<std::string> ignored;

  friend bool operator==(const LogLevels&, const LogLevels&) = default;
};
LogLevels parse_log_levels(std::string_view text);

// Sets the global level; modules named in VORLAMI_LOG keep their own.
void set_log_level(LogLevel level);

// Appends every later message to this file as well (created with its folder when missing).
Result<void> set_log_file(const std::filesystem::path& path);
// Stops writing to the log file.
void close_log_file();

bool log_enabled(LogLevel level, std::string_view module);
void log_write(LogLevel level, std::string_view module, std::string_view message);

// A module's writer. A literal type: one `constexpr` instance per module, named after it.
class Logger {
 public:
  constexpr explicit Logger(std::string_view module) : module_(module) {}

  constexpr std::string_view module() const { return module_; }

  template <typename... Args>
  void debug(fmt::format_string<Args...> f, Args&&... args) const {
    write(LogLevel::Debug, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> f, Args&&... args) const {
    write(LogLevel::Info, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> f, Args&&... args) const {
    write(LogLevel::Warn, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> f, Args&&... args) const {
    write(LogLevel::Error, f, std::forward<Args>(args)...);
  }

 private:
  template <typename... Args>
  void write(LogLevel level, fmt::format_string<Args...> f, Args&&... args) const {
    // Formatting costs more than the check: a message below its module's level is never built.
    if (log_enabled(level, module_)) log_write(level, module_, fmt::format(f, std::forward<Args>(args)...));
  }

  std::string_view module_;
};

}  // namespace vorlami
