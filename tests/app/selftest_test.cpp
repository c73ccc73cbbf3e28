// The self-test's lines with stand-in services: no display, a failed start that falls back to the demo, a
// failed demo, an unloadable project and a missing GPU each end in order with their line; the log is
// replaced at every run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include "app/selftest.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

SelftestServices fake_services() {
  SelftestServices s;
  s.list_displays = [] {
    return std::vector<DisplayInfo>{{"Écran \"principal\"", 1, 0, 0, 1512, 982, true}};
  };
  s.microphone_names = [] { return std::vector<std::string>{"Built-in"}; };
  s.camera_names = [] { return std::vector<std::string>{}; };
  s.windows = [] {
    std::vector<std::pair<std::string, std::string>> w;
    for (int i = 0; i < 10; ++i) w.emplace_back("app", fmt::format("w{}", i));
    return w;
  };
  s.snapshot = [](const DisplayInfo&) {
    return std::optional(std::pair<std::uint32_t, std::uint32_t>{1512, 982});
  };
  s.record = [](const DisplayInfo&) -> Result<Result<fs::path>> { return make_error("no capture here"); };
  s.build_demo = []() -> Result<fs::path> { return make_error("no ffmpeg"); };
  s.open_gpu = []() -> Result<void> { return make_error("no GPU"); };
  s.poll_pause = [] {};
  return s;
}

class Selftest : public ::testing::Test {
 protected:
  std::vector<std::string> run(const SelftestServices& services) {
    std::FILE* err = std::tmpfile();
    run_selftest(services, err, log);
    std::rewind(err);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, err)) text += buf;
    std::fclose(err);
    const auto printed = lines_of(text);
    const auto logged = lines_of(test::read_text(log));
    // The log holds the same lines, without the first.
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 1, printed.end()), logged);
    EXPECT_EQ(printed.front(), "selftest: begin");
    return logged;
  }
  test::TempDir dir;
  fs::path log = dir / "selftest.log";
};

TEST_F(Selftest, NoDisplayEndsAfterTheHeaderLines) {
  auto services = fake_services();
  services.list_displays = [] { return std::vector<DisplayInfo>{}; };
  const auto lines = run(services);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("ffmpeg: ", 0), 0u);
  EXPECT_EQ(lines[1], "displays: []");
  EXPECT_EQ(lines[2], "mics: [\"Built-in\"]");
  EXPECT_EQ(lines[3], "cameras: []");
  EXPECT_EQ(lines[4], "encoder: X264");
  EXPECT_EQ(lines[5], "no display");
}

TEST_F(Selftest, AFailedStartFallsBackToTheDemoAndAFailedDemoEnds) {
  test::write_text(log, "an old run\nwith lines\n");
  const auto lines = run(fake_services());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "displays: [(\"Écran \\\"principal\\\"\", 1512, 982)]");
  EXPECT_EQ(lines[5], "screen permission: true");
  EXPECT_EQ(lines[6], "input monitoring: true");
  EXPECT_EQ(lines[7].find("(\"app\", \"w7\")]"), lines[7].size() - 14);
  EXPECT_EQ(lines[7].find("w8"), std::string::npos);
  EXPECT_EQ(lines[8], "snapshot: Some((1512, 982))");
  EXPECT_EQ(lines[9], "start failed: no capture here");
  EXPECT_EQ(lines[10], "-> projet de démonstration synthétique");
  EXPECT_EQ(lines[11], "demo failed: no ffmpeg");
}

TEST_F(Selftest, AFailedAssemblyEndsWithStopFailed) {
  auto services = fake_services();
  services.record = [](const DisplayInfo&) -> Result<Result<fs::path>> {
    return Result<fs::path>(make_error("no frames"));
  };
  const auto lines = run(services);
  EXPECT_EQ(lines.back(), "stop failed: no frames");
}

TEST_F(Selftest, AnUnloadableProjectAndAMissingGpuEndInOrder) {
  auto services = fake_services();
  const fs::path project = dir / "p";
  fs::create_directories(project);
  services.build_demo = [&]() -> Result<fs::path> { return project; };
  auto lines = run(services);
  EXPECT_EQ(lines[lines.size() - 2], "project: " + project.string());
  EXPECT_EQ(lines.back().rfind("rec: ", 0), 0u);

  test::write_text(
      project / "recording.json",
      R"({"source_kind":"Display","source_name":"x","capture_w":640,"capture_h":360,"duration":4.0,)"
      R"("screen_offset":0.0,"mic":null,"system":null,"camera":null,"pauses":[],"created":1})");
  lines = run(services);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "rec: 640x360 dur 4.00 offset 0.000 mic None sys None cursor samples 0 clicks 0");
  EXPECT_EQ(lines.back(), "export: Err(\"no GPU\") in 0.0s");
}

TEST(SelftestTexts, DebugForms) {
  EXPECT_EQ(debug_f64(2.0), "2.0");
  EXPECT_EQ(debug_f64(0.52), "0.52");
  EXPECT_EQ(debug_f32(1.8f), "1.8");
  EXPECT_EQ(debug_opt_f64(0.125), "Some(0.125)");
  EXPECT_EQ(debug_opt_f64(std::nullopt), "None");
  EXPECT_EQ(debug_text("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
  std::vector<ZoomSegment> zooms(2);
  zooms[0].start = 1.0;
  zooms[0].end = 2.5;
  zooms[1].start = 4.25;
  zooms[1].end = 6.0;
  zooms[1].level = 2.0f;
  EXPECT_EQ(selftest_zooms_text(zooms), "[(1.0, 2.5, 1.8), (4.25, 6.0, 2.0)]");
  EXPECT_EQ(selftest_zooms_text({}), "[]");
}

}  // namespace
}  // namespace vorlami
