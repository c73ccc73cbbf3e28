#include "util/log.hpp"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "util/process.hpp"

namespace vorlami {
namespace {

std::mutex log_mutex;
std::FILE* log_file = nullptr;

std::atomic<int>& min_level() {
  static std::atomic<int> level = [] {
    const char* v = std::getenv("VORLAMI_LOG");
    return static_cast<int>(v && std::string_view(v) == "debug" ? LogLevel::Debug : LogLevel::Info);
  }();
  return level;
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

}  // namespace

void set_log_level(LogLevel level) {
  min_level().store(static_cast<int>(level));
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

void log_write(LogLevel level, std::string_view module, std::string_view message) {
  if (static_cast<int>(level) < min_level().load(std::memory_order_relaxed)) return;
  const std::string line = fmt::format("{} {} {}: {}\n", time_stamp(), level_letter(level), module, message);
  std::lock_guard lock(log_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (log_file) {
    std::fwrite(line.data(), 1, line.size(), log_file);
    std::fflush(log_file);
  }
}

}  // namespace vorlami
