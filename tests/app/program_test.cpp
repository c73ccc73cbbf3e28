// The program itself: modes run through the executable with a private home, a damaged settings file and a
// private projects folder.
#include <gtest/gtest.h>

#include "capture/session_folder.hpp"
#include "support/test_support.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

class Program : public ::testing::Test {
 protected:
  Result<CapturedOutput> run(std::initializer_list<std::string_view> args) {
    Command c("/usr/bin/env");
    // No window can open: an argument that is no mode opens the main window.
    c.add({"-u", "DISPLAY"});
    c.add({"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
           "VORLAMI_PROJECTS_DIR=" + projects.string(), "VORLAMI_LANG=en"});
    c.arg(VORLAMI_EXE);
    c.add(args);
    return run_capture(c, std::chrono::seconds(120));
  }
  test::TempDir home;
  fs::path projects = home / "projects";
};

TEST_F(Program, RecoverReportsASessionThatCannotBeAssembledAndEndsWithZero) {
  // A damaged settings file gives the defaults; the run goes on.
  fs::create_directories(home / "config" / "Vorlami");
  test::write_text(home / "config" / "Vorlami" / "config.json", "{ not json");
  const fs::path session = projects / "1700000000-0042";
  fs::create_directories(session);
  write_session_meta_json(session / "session.json", SessionMeta{});
  auto out = run({"--recover"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  EXPECT_EQ(out->err.rfind("failed: " + session.string() + " ", 0), 0u) << out->err;
}

TEST_F(Program, NothingToRecoverPrintsNothing) {
  auto out = run({"--recover"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->err, "");
}

TEST_F(Program, AnUnknownSwitchOpensTheWindowAndSwitchesNeedTheWholeArgument) {
  for (auto arg : {"--bogus", "--recover=1", "--RECOVER"}) {
    auto out = run({arg});
    ASSERT_TRUE(out);
    // The window, which cannot open without a display: GLFW's text and status 1, not the recovery mode.
    EXPECT_EQ(out->status.code, 1) << arg;
    // The last line (the log may say more before it).
    EXPECT_NE(out->err.find("Error: X11: "), std::string::npos) << arg << ": " << out->err;
    EXPECT_EQ(out->err.back(), '\n');
  }
}

// "--ffmpeg-info" with an ffmpeg that dies of a signal and dumps core on the hardware test: the report names
// the signal and says the core was dumped.
TEST_F(Program, FfmpegInfoSaysWhenTheTestDumpedCore) {
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  const fs::path fake = bin / "ffmpeg";
  test::write_text(fake,
                   "#!/bin/sh\n"
                   "case \"$*\" in\n"
                   "  *h264_mf*) ulimit -c unlimited || exit 99; kill -SEGV $$ ;;\n"
                   "esac\n");
  fs::permissions(fake, fs::perms::owner_all);
  // The core lands in the folder the program runs in.
  const fs::path cores = home / "cores";
  fs::create_directories(cores);
  Command c("/usr/bin/env");
  c.add({"-u", "DISPLAY", "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
         "PATH=" + bin.string()});
  c.arg(VORLAMI_EXE);
  c.arg("--ffmpeg-info");
  c.cwd = cores;
  auto out = run_capture(c, std::chrono::seconds(120));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  if (out->err.find("h264_mf hw test: exit status: 99") != std::string::npos) {
    GTEST_SKIP() << "core dumps are forbidden here (hard limit)";
  }
  if (out->err.find("h264_mf hw test: signal: 11 (SIGSEGV) \n") != std::string::npos) {
    GTEST_SKIP() << "this machine writes no core dumps (core_pattern)";
  }
  EXPECT_NE(out->err.find("h264_mf hw test: signal: 11 (SIGSEGV) (core dumped) \n"), std::string::npos)
      << out->err;
  EXPECT_NE(out->err.find("nvenc test: exit status: 0 \n"), std::string::npos) << out->err;
}

}  // namespace
}  // namespace vorlami
