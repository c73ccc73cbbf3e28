#include "util/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

using Modules = std::vector<std::pair<std::string, LogLevel>>;
using Ignored = std::vector<std::string>;

TEST(LogLevels, ParsedFromTheEnvironmentText) {
  struct Case {
    std::string_view text;
    LogLevels expected;
  };
  const Case cases[] = {
      {"", {LogLevel::Info, {}, {}}},
      {"debug", {LogLevel::Debug, {}, {}}},
      {"error", {LogLevel::Error, {}, {}}},
      {"warn,capture=debug,ui=info",
       {LogLevel::Warn, Modules{{"capture", LogLevel::Debug}, {"ui", LogLevel::Info}}, {}}},
      // A module alone, without the global level, keeps the default for the others.
      {"capture=debug", {LogLevel::Info, Modules{{"capture", LogLevel::Debug}}, {}}},
      {" warn , capture = debug ", {LogLevel::Warn, Modules{{"capture", LogLevel::Debug}}, {}}},
      // Empty entries (a doubled or trailing comma) are not worth a warning.
      {",,error,", {LogLevel::Error, {}, {}}},
      // Every entry that is neither a level nor module=level is set aside whole, and the rest still applies.
      {"loud,capture=debug,ui=loud,=warn,home=,DEBUG,warn",
       {LogLevel::Warn, Modules{{"capture", LogLevel::Debug}},
        Ignored{"loud", "ui=loud", "=warn", "home=", "DEBUG"}}},
      {"capture=debug,ui=warn,capture=error",
       {LogLevel::Info, Modules{{"capture", LogLevel::Error}, {"ui", LogLevel::Warn}}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const LogLevels got = parse_log_levels(c.text);
    EXPECT_EQ(got.global, c.expected.global);
    EXPECT_EQ(got.modules, c.expected.modules);
    EXPECT_EQ(got.ignored, c.expected.ignored);
  }
}

// The body of the child process the next test starts; skipped in an ordinary run.
TEST(LogChild, WritesAtTheLevelsOfItsEnvironment) {
  if (!std::getenv("VORLAMI_LOG_TEST_CHILD")) GTEST_SKIP() << "runs only as the child of the levels test";
  constexpr Logger capture{"capture"};
  constexpr Logger ui{"ui"};
  constexpr Logger home{"home"};
  capture.debug("capture debug {}", 1);
  ui.debug("ui debug {}", 2);
  ui.info("ui info {}", 3);
  home.info("home info {}", 4);
  home.warn("home warn {}", 5);
  // A module named twice takes its last level.
  Logger("export").info("export info {}", 6);
  Logger("export").error("export error {}", 7);
}

TEST(Log, LevelsPerModuleComeFromTheEnvironmentAndBadEntriesAreNamedOnce) {
  test::ScopedEnv child("VORLAMI_LOG_TEST_CHILD", "1");
  test::ScopedEnv levels("VORLAMI_LOG", "warn,capture=debug,ui=info,export=debug,export=error,loud,ui=loud");
  Command command(std::filesystem::read_symlink("/proc/self/exe").string());
  command.arg("--gtest_filter=LogChild.WritesAtTheLevelsOfItsEnvironment");
  auto run = run_capture(command);
  ASSERT_TRUE(run) << run.error().full();
  ASSERT_TRUE(run->status.success()) << run->out << run->err;
  const std::string& err = run->err;
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" D capture: capture debug 1\n"), 1u) << err;
  EXPECT_EQ(count("ui debug"), 0u) << err;
  EXPECT_EQ(count(" I ui: ui info 3\n"), 1u) << err;
  EXPECT_EQ(count("home info"), 0u) << err;
  EXPECT_EQ(count(" W home: home warn 5\n"), 1u) << err;
  EXPECT_EQ(count("export info"), 0u) << err;
  EXPECT_EQ(count(" E export: export error 7\n"), 1u) << err;
  EXPECT_EQ(count("VORLAMI_LOG"), 1u) << err;
  EXPECT_EQ(count(" W log: VORLAMI_LOG: ignored loud, ui=loud\n"), 1u) << err;
}

}  // namespace
}  // namespace vorlami
