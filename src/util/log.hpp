#pragma once
// Diagnostics for developers, in English: one line per message with the time, the level and the module that
// wrote it. They go to standard error and, once the shell has named one, to a log file in the data folder.
// Texts meant for the user never go through here: they are French/English pairs returned as errors.

#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "util/error.hpp"

namespace vorlami {

enum class LogLevel { Debug, Info, Warn, Error };

// Messages below this level are dropped. The default is Info; VORLAMI_LOG=debug lowers it at the first
// message.
void set_log_level(LogLevel level);

// Appends every later message to this file as well (created with its folder when missing).
Result<void> set_log_file(const std::filesystem::path& path);
// Stops writing to the log file.
void close_log_file();

void log_write(LogLevel level, std::string_view module, std::string_view message);

template <typename... Args>
void log_debug(std::string_view module, fmt::format_string<Args...> f, Args&&... args) {
  log_write(LogLevel::Debug, module, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_info(std::string_view module, fmt::format_string<Args...> f, Args&&... args) {
  log_write(LogLevel::Info, module, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_warn(std::string_view module, fmt::format_string<Args...> f, Args&&... args) {
  log_write(LogLevel::Warn, module, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void log_error(std::string_view module, fmt::format_string<Args...> f, Args&&... args) {
  log_write(LogLevel::Error, module, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace vorlami
