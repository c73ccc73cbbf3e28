#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/autostart.hpp"
#include "platform/open.hpp"
#include "platform/x11_services.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WindowFrame, FitAndCaps) {
  const FrameF a = fit_window_frame({0, 0, 1440, 875}, true, 0, 0, 0.88f);
  EXPECT_NEAR(a.width, 1267.2f, 0.01f);
  EXPECT_NEAR(a.height, 770.0f, 0.01f);
  EXPECT_NEAR(a.x, (1440 - a.width) / 2, 0.01f);
  EXPECT_NEAR(a.y, (875 - a.height) / 2, 0.01f);
  const FrameF b = fit_window_frame({100, 30, 1024, 700}, false, 1180, 770, 0.88f);
  EXPECT_NEAR(b.width, 983.04f, 0.01f);
  EXPECT_NEAR(b.height, 672.0f, 0.01f);
  EXPECT_NEAR(b.x, 100 + (1024 - b.width) / 2, 0.01f);
  const FrameF c = fit_window_frame({0, 0, 4000, 3000}, true, 0, 0, 0.88f);
  EXPECT_EQ(c.width, 1760.0f);
  EXPECT_EQ(c.height, 1100.0f);
}

TEST(X11Services, WindowBoundsAndDisplays) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (scripts/test-services.sh)";
  auto x = x11::Connection::open();
  ASSERT_TRUE(x.has_value()) << x.error().full();
  const xcb_window_t window = xcb_generate_id(x->get());
  xcb_create_window(x->get(), XCB_COPY_FROM_PARENT, window, x->root(), 40, 30, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(x->get(), window);
  xcb_flush(x->get());
  EXPECT_EQ(window_bounds(*x, window), (WindowRect{40, 30, 200, 100}));
  EXPECT_EQ(window_bounds(window), (WindowRect{40, 30, 200, 100}));  // from another connection
  xcb_destroy_window(x->get(), window);
  xcb_flush(x->get());
  EXPECT_EQ(window_bounds(*x, window), std::nullopt);
  EXPECT_EQ(window_bounds(0x7ffffff), std::nullopt);

  const auto displays = list_active_displays();
  EXPECT_FALSE(displays.empty());
  EXPECT_EQ(display_scale(displays.empty() ? 0 : displays[0]), 1.0f);
}

TEST(X11Services, NoServerGivesTheSessionText) {
  test::UiLanguage lang(true);
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  ::setenv("DISPLAY", ":9999", 1);
  auto x = x11::Connection::open();
  ASSERT_FALSE(x);
  EXPECT_EQ(x.error().message(), "Vorlami needs an X11 session (DISPLAY).");
  EXPECT_TRUE(list_active_displays().empty());
  if (old)
    ::setenv("DISPLAY", saved.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
  ui_english = false;
  EXPECT_EQ(x11_session_missing_text(), "Vorlami a besoin d'une session X11 (DISPLAY).");
}

// Undoes the Desktop Entry string escapes, then the Exec quoting, as a desktop session reads the line.
std::string read_exec_argument(std::string_view value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      unescaped += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == 's' ? ' ' : n;
    } else {
      unescaped += value[i];
    }
  }
  EXPECT_TRUE(unescaped.size() >= 2 && unescaped.front() == '"' && unescaped.back() == '"') << unescaped;
  std::string arg;
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\') {
      arg += unescaped[++i];
    } else if (unescaped[i] == '%') {
      arg += unescaped[++i];  // "%%" is a literal %
    } else {
      arg += unescaped[i];
    }
  }
  return arg;
}

TEST(Autostart, ExecLineQuotesAnyPath) {
  for (const char* path : {"/usr/bin/vorlami", "/home/a b/Vorlami & <co>/bin",
                           "/opt/\"q\"/$HOME/`x`/100%/a\\b", "/tmp/new\nline"}) {
    const std::string exec = desktop_exec_value(path);
    EXPECT_EQ(read_exec_argument(exec), path) << exec;
    EXPECT_EQ(exec.find('\n'), std::string::npos);
  }
  EXPECT_EQ(desktop_exec_value("/a b/100%"), "\"/a b/100%%\"");
  EXPECT_EQ(desktop_exec_value("/a\\b"), "\"/a\\\\\\\\b\"");
}

TEST(Autostart, EnableAndDisable) {
  const fs::path entry = test::test_root() / "config" / "autostart" / "com.vorlami.app.desktop";
  EXPECT_EQ(autostart_entry_path(), entry);
  EXPECT_TRUE(set_launch_at_startup(false));  // nothing to remove
  ASSERT_TRUE(set_launch_at_startup(true, "/opt/My Apps/vorlami"));
  ASSERT_TRUE(set_launch_at_startup(true, "/opt/My Apps/vorlami"));  // again: same file
  EXPECT_EQ(test::read_text(entry),
            "[Desktop Entry]\nType=Application\nName=Vorlami\nExec=\"/opt/My Apps/vorlami\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(set_launch_at_startup(true));  // this test program's own path
  EXPECT_NE(test::read_text(entry).find("platform_test"), std::string::npos);
  EXPECT_TRUE(set_launch_at_startup(false));
  EXPECT_FALSE(fs::exists(entry));

  const std::string home = std::getenv("HOME");
  const std::string config = std::getenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(set_launch_at_startup(true));
  EXPECT_TRUE(set_launch_at_startup(false));
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

TEST(Open, HandsPathsAndPagesToXdgOpen) {
  test::TempDir bin;
  const fs::path log = bin / "args.log";
  test::write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old = std::getenv("PATH");
  ::setenv("PATH", (bin.path().string() + ":" + old).c_str(), 1);

  auto wait_lines = [&](std::size_t n) {
    for (int i = 0; i < 200; ++i) {
      if (fs::exists(log)) {
        const std::string text = test::read_text(log);
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= n) return text;
      }
      std::this_thread::sleep_for(20ms);
    }
    return fs::exists(log) ? test::read_text(log) : std::string();
  };
  open_path(bin / "-folder");
  EXPECT_EQ(wait_lines(1), (bin / "-folder").string() + "\n");
  reveal_in_file_manager(bin / "sub" / "file.mp4");
  EXPECT_EQ(wait_lines(2), (bin / "-folder").string() + "\n" + (bin / "sub").string() + "\n");
  open_url("file:///etc/passwd");
  open_url("--help");
  open_url("https://example.org/a?b=c");
  EXPECT_EQ(wait_lines(3),
            (bin / "-folder").string() + "\n" + (bin / "sub").string() + "\nhttps://example.org/a?b=c\n");
  ::setenv("PATH", old.c_str(), 1);
}

}  // namespace
}  // namespace vorlami
