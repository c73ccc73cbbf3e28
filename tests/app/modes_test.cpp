// The entry's decisions: which mode the arguments pick, the interface language, the window size, and the
// texts of the ffmpeg report and of the recovery mode.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/modes.hpp"

namespace vorlami {
namespace {

ModeChoice mode_of(std::vector<std::string_view> args) {
  args.insert(args.begin(), "/usr/bin/vorlami");
  return select_mode(args);
}

TEST(SelectMode, TableOrderWinsOverArgumentOrderAndOnlyWholeArgumentsCount) {
  struct Case {
    std::vector<std::string_view> args;
    ModeChoice expected;
  };
  const std::vector<Case> cases = {
      {{}, {Mode::Window, std::nullopt, false}},
      {{"--demo", "--ffmpeg-info"}, {Mode::FfmpegInfo, std::nullopt, false}},
      {{"--ffmpeg-info", "--demo"}, {Mode::FfmpegInfo, std::nullopt, false}},
      {{"--selftest", "--recover"}, {Mode::Recover, std::nullopt, false}},
      {{"--demo=1"}, {Mode::Window, std::nullopt, false}},
      {{"--DEMO"}, {Mode::Window, std::nullopt, false}},
      {{"demo", "--unknown"}, {Mode::Window, std::nullopt, false}},
      {{"--export-icons"}, {Mode::ExportIcons, std::nullopt, false}},
      {{"--export-icons", "out", "--export-icons", "other"}, {Mode::ExportIcons, "out", false}},
      {{"--captest", "/p", "--rapide"}, {Mode::CapTest, "/p", true}},
      {{"--rapide", "--captest", "/p"}, {Mode::CapTest, "/p", true}},
      {{"--captest"}, {Mode::CapTest, std::nullopt, false}},
      {{"--updatetest", "--crashtest"}, {Mode::UpdateTest, std::nullopt, false}},
      {{"--crashtest", "--captest", "x"}, {Mode::CrashTest, std::nullopt, false}},
      {{"--selftest"}, {Mode::SelfTest, std::nullopt, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mode_of(c.args), c.expected) << (c.args.empty() ? "(none)" : c.args.front());
  }
  // The program's own path is searched too.
  const std::vector<std::string_view> own = {"--demo"};
  EXPECT_EQ(select_mode(own).mode, Mode::Demo);
}

TEST(LanguageChoice, OnlyExactEnAndFrOverrideTheSettings) {
  EXPECT_EQ(language_choice("en", Language::Fr), 2);
  EXPECT_EQ(language_choice("fr", Language::En), 1);
  for (std::string_view other : {"EN", "fr_FR", "", "english"}) {
    EXPECT_EQ(language_choice(other, Language::En), 2) << other;
    EXPECT_EQ(language_choice(other, Language::Auto), 0) << other;
  }
  EXPECT_EQ(language_choice(std::nullopt, Language::Fr), 1);
}

TEST(UpdateCheck, OnlyAPlainStartOutsideScreenshotModeChecks) {
  EXPECT_TRUE(should_check_updates(1, std::nullopt));
  EXPECT_FALSE(should_check_updates(2, std::nullopt));
  EXPECT_FALSE(should_check_updates(1, "/tmp/shot.png"));
}

TEST(MainWindowSize, ClampedFractionOfTheMainDisplay) {
  auto display = [](int w, int h) { return DisplayInfo{"d", 1, 0, 0, w, h, true}; };
  EXPECT_EQ(main_window_size(display(1512, 982)), (std::pair{1180.0f, 770.0f}));
  EXPECT_EQ(main_window_size(display(1280, 720)), (std::pair{0.86f * 1280.0f, 680.0f}));
  EXPECT_FLOAT_EQ(main_window_size(display(1280, 720)).first, 1100.8f);
  EXPECT_EQ(main_window_size(display(800, 600)), (std::pair{1000.0f, 680.0f}));
  EXPECT_EQ(main_window_size(std::nullopt), (std::pair{1180.0f, 770.0f}));
  std::vector<DisplayInfo> list = {display(800, 600), display(1512, 982)};
  list[0].main = false;
  EXPECT_EQ(main_display_of(list)->width, 1512);
  list[1].main = false;
  EXPECT_FALSE(main_display_of(list));
}

TEST(FfmpegInfo, ExitStatusTexts) {
  EXPECT_EQ(exit_status_text(ExitStatus{1, 0}), "exit status: 1");
  EXPECT_EQ(exit_status_text(ExitStatus{0, SIGKILL}), "signal: 9 (SIGKILL)");
  EXPECT_EQ(exit_status_text(ExitStatus{0, SIGSEGV, true}), "signal: 11 (SIGSEGV) (core dumped)");
}

TEST(FfmpegInfo, NamedLinesAndLastLines) {
  const std::string listing = " V..... h264_nvenc  NVIDIA\r\n A..... aac\n ... whisper  speech\n";
  EXPECT_EQ(
      ffmpeg_info_lines("-encoders", listing),
      (std::vector<std::string>{"-encoders:  V..... h264_nvenc  NVIDIA", "-encoders:  ... whisper  speech"}));
  EXPECT_EQ(last_lines_reversed("a\nb\nc\nd\n", 3), "d | c | b");
  EXPECT_EQ(last_lines_reversed("only", 3), "only");
  EXPECT_EQ(last_lines_reversed("", 1), "");
}

TEST(Recover, RecordingTextOnOneLine) {
  EXPECT_EQ(collapse_white_space("{\n  \"a\": 1,\n\t\"b\":  [2]\n}\n"), "{ \"a\": 1, \"b\": [2] }");
  EXPECT_EQ(collapse_white_space("   "), "");
}

}  // namespace
}  // namespace vorlami
