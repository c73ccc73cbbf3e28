// The file dialogs through a zenity stand-in on PATH (a script that logs its arguments and answers a path,
// cancels or fails), and the one-at-a-time dialog job that closes a dialog when its screen goes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/file_dialog.hpp"
#include "support/test_support.hpp"
#include "ui/file_dialog_job.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// A zenity on PATH that does what ZENITY_MODE says and writes its arguments to ZENITY_LOG, one per line.
struct ZenityStandIn {
  TempDir dir;
  std::optional<ScopedEnv> path;
  ZenityStandIn() {
    const auto script = dir / "zenity";
    test::write_text(script,
                     "#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$ZENITY_LOG\"; done\n"
                     "case \"$ZENITY_MODE\" in\n"
                     "  path) printf '%s\\n' \"$ZENITY_ANSWER\"; exit 0 ;;\n"
                     "  cancel) exit 1 ;;\n"
                     "  hang) sleep 30; exit 0 ;;\n"
                     "  *) echo oops >&2; exit 5 ;;\n"
                     "esac\n");
    ::chmod(script.c_str(), 0755);
    path.emplace("PATH", dir.path().string() + ":" + std::getenv("PATH"));
  }
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::ifstream in(dir / "log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST(FileDialog, Arguments) {
  FileDialogRequest open;
  open.title = "Choose a picture";
  open.filters = {FileFilter{"Images", {"*.png", "*.jpg", "*.jpeg"}}};
  open.start = "/home/me/Pictures";
  EXPECT_EQ(file_dialog_arguments(open),
            (std::vector<std::string>{"--file-selection", "--title=Choose a picture",
                                      "--filename=/home/me/Pictures/",
                                      "--file-filter=Images | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG"}));
  FileDialogRequest save;
  save.kind = FileDialogRequest::Kind::Save;
  save.filters = {FileFilter{"Subtitles", {"*.srt"}}};
  save.start = "/x/My demo.srt";
  EXPECT_EQ(file_dialog_arguments(save),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                      "--filename=/x/My demo.srt", "--file-filter=Subtitles | *.srt *.SRT"}));
  FileDialogRequest folder;
  folder.kind = FileDialogRequest::Kind::Folder;
  EXPECT_EQ(file_dialog_arguments(folder), (std::vector<std::string>{"--file-selection", "--directory"}));
  // Only the final newline goes: a name may end with spaces.
  EXPECT_EQ(file_dialog_answer("/a/b c .png \n"), std::filesystem::path("/a/b c .png "));
  EXPECT_EQ(file_dialog_answer("\n"), std::nullopt);
}

TEST(FileDialog, PathCancelAndFailure) {
  ZenityStandIn zenity;
  ScopedEnv log("ZENITY_LOG", (zenity.dir / "log").string());
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Save;
  request.start = "/tmp/Demo.srt";
  {
    ScopedEnv mode("ZENITY_MODE", "path");
    ScopedEnv answer("ZENITY_ANSWER", "/tmp/out $(touch pwned).srt");
    const auto r = run_file_dialog(request);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, std::filesystem::path("/tmp/out $(touch pwned).srt"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    const auto args = zenity.args();
    EXPECT_EQ(args.at(0), "--file-selection");
    EXPECT_NE(std::ranges::find(args, "--confirm-overwrite"), args.end());
    EXPECT_NE(std::ranges::find(args, "--filename=/tmp/Demo.srt"), args.end());
  }
  {
    ScopedEnv mode("ZENITY_MODE", "path");
    ScopedEnv answer("ZENITY_ANSWER", "/tmp/caf\xe9.png");  // not UTF-8: handed over as it is
    const auto r = run_file_dialog(request);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->string(), "/tmp/caf\xe9.png");
  }
  {
    ScopedEnv mode("ZENITY_MODE", "cancel");
    const auto r = run_file_dialog(request);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  test::UiLanguage english(true);
  {
    ScopedEnv mode("ZENITY_MODE", "fail");
    const auto r = run_file_dialog(request);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("The file dialog couldn't open: ")) << r.error().message();
  }
  {
    ScopedEnv nothing("PATH", "/nonexistent");
    const auto r = run_file_dialog(request);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("The file dialog couldn't open: ")) << r.error().message();
  }
}

TEST(FileDialogJob, OneAtATimeAnswerLaterClosedWithItsScreen) {
  ZenityStandIn zenity;
  ScopedEnv log("ZENITY_LOG", (zenity.dir / "log").string());
  {
    ScopedEnv mode("ZENITY_MODE", "path");
    ScopedEnv answer("ZENITY_ANSWER", "/tmp/x.png");
    int woken = 0;
    FileDialogJob job({}, [&] { ++woken; });
    ASSERT_TRUE(job.start(FileDialogRequest{}, 7));
    EXPECT_FALSE(job.start(FileDialogRequest{}, 8));  // one at a time
    std::optional<FileDialogAnswer> a;
    for (int i = 0; i < 500 && !a; ++i) {
      a = job.take();
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(a->purpose, 7u);
    ASSERT_TRUE(a->result);
    EXPECT_EQ(*a->result, std::filesystem::path("/tmp/x.png"));
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(job.busy());
    EXPECT_FALSE(job.take());
    EXPECT_TRUE(job.start(FileDialogRequest{}, 9));  // the next one may open
  }
  // A dialog left open when its screen closes is closed, not waited for.
  ScopedEnv mode("ZENITY_MODE", "hang");
  const auto t0 = std::chrono::steady_clock::now();
  {
    FileDialogJob job;
    ASSERT_TRUE(job.start(FileDialogRequest{}, 1));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(job.busy());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

}  // namespace
}  // namespace vorlami
