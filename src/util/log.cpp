#include "util/log.hpp"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "util/process.hpp"

namespace vorlami {
namespace {

std::mutex log_mutex;
std::FILE* log_file = nullptr;

constexpr std::pair<std::string_view, LogLevel> kLevelNames[] = {{"debug", LogLevel::Debug},
                                                                 {"info", LogLevel::Info},
                                                                 {"warn", LogLevel::Warn},
                                                                 {"error", LogLevel::Error}};

std::optional<LogLevel> level_named(std::string_view name) {
  for (const auto& [text, level] : kLevelNames)
    if (name == text) return level;
  return std::nullopt;
}

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

void write_line(LogLevel level, std::string_view module, std::string_view message);

// The levels, read from VORLAMI_LOG once, at the first message. Only the global level changes later.
struct Levels {
  std::atomic<int> global;
  std::vector<std::pair<std::string, LogLevel>> modules;

  Levels() {
    const char* v = std::getenv("VORLAMI_LOG");
    LogLevels parsed = parse_log_levels(v ? v : "");
    global.store(static_cast<int>(parsed.global));
    modules = std::move(parsed.modules);
    if (!parsed.ignored.empty())
      write_line(LogLevel::Warn, "log",
                 fmt::format("VORLAMI_LOG: ignored {}", fmt::join(parsed.ignored, ", ")));
  }

  LogLevel of(std::string_view module) const {
    for (const auto& [name, level] : modules)
      if (name == module) return level;
    return static_cast<LogLevel>(global.load(std::memory_order_relaxed));
  }
};

Levels& levels() {
  // Never destroyed: a thread or a static object may still write a line while the program ends.
  static Levels* const l = new Levels;
  return *l;
}

char level_letter(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return 'D';
    case LogLevel::Info:
      return 'I';
    case LogLevel::Warn:
      return 'W';
    case LogLevel::Error:
      return 'E';
  }
  return '?';
}

std::string time_stamp() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm parts{};
  ::localtime_r(&tv.tv_sec, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return fmt::format("{}.{:03}", text, tv.tv_usec / 1000);
}

void write_line(LogLevel level, std::string_view module, std::string_view message) {
  const std::string line = fmt::format("{} {} {}: {}\n", time_stamp(), level_letter(level), module, message);
  std::lock_guard lock(log_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (log_file) {
    std::fwrite(line.data(), 1, line.size(), log_file);
    std::fflush(log_file);
  }
}

}  // namespace

LogLevels parse_log_levels(std::string_view text) {
  LogLevels out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view entry = trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (entry.empty()) continue;
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = level_named(entry)) {
        out.global = *level;
        continue;
      }
    } else {
      const std::string_view module = trimmed(entry.substr(0, equals));
      const auto level = level_named(trimmed(entry.substr(equals + 1)));
      if (!module.empty() && level) {
        auto named = std::find_if(out.modules.begin(), out.modules.end(),
                                  [&](const auto& m) { return m.first == module; });
        if (named == out.modules.end())
          out.modules.emplace_back(module, *level);
        else
          named->second = *level;
        continue;
      }
    }
    out.ignored.emplace_back(entry);
  }
  return out;
}

void set_log_level(LogLevel level) {
  levels().global.store(static_cast<int>(level));
}

Result<void> set_log_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return make_error(fmt::format("{}: {}", path.string(), errno_text(errno)));
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  log_file = f;
  return {};
}

void close_log_file() {
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  log_file = nullptr;
}

bool log_enabled(LogLevel level, std::string_view module) {
  return level >= levels().of(module);
}

void log_write(LogLevel level, std::string_view module, std::string_view message) {
  if (log_enabled(level, module)) write_line(level, module, message);
}

}  // namespace vorlami
