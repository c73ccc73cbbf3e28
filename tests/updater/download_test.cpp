#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/http_server.hpp"
#include "support/test_support.hpp"
#include "updater/update_check.hpp"
#include "updater/update_download.hpp"
#include "updater/update_files.hpp"
#include "updater_fixtures.hpp"

namespace vorlami {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequest;
using test::LoopbackHttpServer;

std::string installer_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

class DownloadTest : public test::UpdaterTest {
 protected:
  UpdateInfo release_for(const std::string& bytes, const std::string& url) {
    UpdateInfo info;
    info.version = "1.2.0";
    info.sha256 = test::sha256_hex(bytes);
    info.signature = signer.sign_release(info.version, info.sha256);
    info.url = url;
    info.size_bytes = bytes.size();
    return info;
  }

  fs::path final_path() const { return updates_dir() / "Installer-Vorlami-1.2.0.tar.gz"; }
  fs::path part_path() const { return updates_dir() / "Installer-Vorlami-1.2.0.part"; }

  // Starts the download in its own worker set and waits for the end.
  UpdateState download(const UpdateInfo& info) {
    WorkerSet workers;
    start_update_download(workers, info);
    return test::wait_for_state(test::is_settled);
  }

  std::string failed_message(const UpdateState& state) {
    const auto* failed = std::get_if<UpdateFailed>(&state);
    return failed ? failed->message : "not failed";
  }
};

TEST_F(DownloadTest, VerifiedInstallerTakesItsFinalName) {
  const std::string bytes = installer_bytes(700'000);
  LoopbackHttpServer server([&](const HttpRequest&) { return HttpReply::text(200, bytes); });
  const UpdateInfo info = release_for(bytes, server.url("/i"));
  EXPECT_EQ(download(info), UpdateState(UpdateReady{info, final_path()}));
  EXPECT_EQ(test::file_bytes(final_path()), bytes);
  EXPECT_FALSE(fs::exists(part_path()));
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("x-vorlami-locale"), "fr");
}

TEST_F(DownloadTest, FollowsARedirectToTheFile) {
  const std::string bytes = installer_bytes(1000);
  LoopbackHttpServer server([&](const HttpRequest& r) {
    if (r.target == "/latest") return HttpReply::redirect("/files/1.2.0");
    return HttpReply::text(200, bytes);
  });
  const UpdateInfo info = release_for(bytes, server.url("/latest"));
  EXPECT_EQ(download(info), UpdateState(UpdateReady{info, final_path()}));
  EXPECT_EQ(test::file_bytes(final_path()), bytes);
}

TEST_F(DownloadTest, ProgressFollowsBlocksOfTheDeclaredLength) {
  // A body of one and a half blocks stalls after its first block: the state shows that block's share.
  const std::string bytes = installer_bytes(4 * 256 * 1024);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, bytes);
    r.stall_after = 256 * 1024 + 100;
    return r;
  });
  UpdateInfo info = release_for(bytes, server.url("/i"));
  info.size_bytes = 2 * bytes.size();  // only a bound: the response declares its length
  WorkerSet workers;
  start_update_download(workers, info);
  const UpdateState state = test::wait_for_state([](const UpdateState& s) {
    const auto* d = std::get_if<UpdateDownloading>(&s);
    return d && d->progress > 0.0f;
  });
  ASSERT_TRUE(std::holds_alternative<UpdateDownloading>(state));
  EXPECT_FLOAT_EQ(std::get<UpdateDownloading>(state).progress, 0.25f);
}

TEST_F(DownloadTest, WithoutLengthOrSizeTheFirstBlockShowsFullProgressAndAStallEndsIt) {
  test::UiLanguage fr(false);
  set_download_limits({.bytes_per_second = 1000, .window = std::chrono::seconds(1)});
  const std::string bytes = installer_bytes(600'000);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, bytes);
    r.send_length = false;
    r.stall_after = 300'000;
    return r;
  });
  UpdateInfo info = release_for(bytes, server.url("/i"));
  info.size_bytes = 0;
  WorkerSet workers;
  start_update_download(workers, info);
  const UpdateState first = test::wait_for_state([](const UpdateState& s) {
    const auto* d = std::get_if<UpdateDownloading>(&s);
    return !d || d->progress > 0.0f;
  });
  ASSERT_TRUE(std::holds_alternative<UpdateDownloading>(first));
  EXPECT_EQ(std::get<UpdateDownloading>(first).progress, 1.0f);

  const UpdateState end = test::wait_for_state(test::is_settled);
  EXPECT_EQ(failed_message(end), "Le téléchargement a été interrompu.");
  // A cut-off body is never left on disk.
  EXPECT_FALSE(fs::exists(part_path()));
  EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(DownloadTest, FailureTable) {
  test::UiLanguage en(true);
  const std::string bytes = installer_bytes(5000);
  struct Case {
    const char* what;
    std::function<HttpReply()> reply;
    std::function<void(UpdateInfo&)> change;
    std::string message;
  };
  const std::string failed = "Download failed. Check your internet connection.";
  const std::string interrupted = "The download was interrupted.";
  const std::string security = "The downloaded update failed the security check. Try again later.";
  const Case cases[] = {
      {"404", [] { return HttpReply::text(404, "missing"); }, nullptr, failed},
      {"body shorter than declared",
       [&] {
         HttpReply r = HttpReply::text(200, bytes);
         r.declared_length = bytes.size() + 10;
         return r;
       },
       nullptr, interrupted},
      {"no length and more than the announced size",
       [&] {
         HttpReply r = HttpReply::text(200, bytes + "more");
         r.send_length = false;
         return r;
       },
       nullptr, interrupted},
      {"signature over another version", [&] { return HttpReply::text(200, bytes); },
       [&](UpdateInfo& i) { i.signature = signer.sign_release("1.2.1", i.sha256); }, security},
      {"hash of other bytes", [&] { return HttpReply::text(200, bytes + "x"); },
       [&](UpdateInfo& i) { i.size_bytes = 0; }, security},
      {"upper-case hash", [&] { return HttpReply::text(200, bytes); },
       [&](UpdateInfo& i) {
         for (char& c : i.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         i.signature = signer.sign_release(i.version, i.sha256);
       },
       security},
  };
  for (const auto& c : cases) {
    set_update_state(UpdateUnreachable{});
    LoopbackHttpServer server([&](const HttpRequest&) { return c.reply(); });
    UpdateInfo info = release_for(bytes, server.url("/i"));
    if (c.change) c.change(info);
    EXPECT_EQ(failed_message(download(info)), c.message) << c.what;
    EXPECT_FALSE(fs::exists(part_path())) << c.what;
    EXPECT_FALSE(fs::exists(final_path())) << c.what;
    std::error_code ec;
    fs::remove(part_path(), ec);
  }
}

TEST_F(DownloadTest, ADeclaredLengthAboveTheReleaseIsRefusedAtOnce) {
  // 1 GiB announced for a release of 167 bytes, then nothing more: only a refusal on the headers ends this
  // download before the stall window (a minute) or the deadline (hours).
  test::UiLanguage en(true);
  const std::string bytes = installer_bytes(167);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, bytes);
    r.declared_length = std::uint64_t{1} << 30;
    r.stall_after = bytes.size();
    return r;
  });
  const UpdateInfo info = release_for(bytes, server.url("/i"));
  EXPECT_EQ(failed_message(download(info)), "The download was interrupted.");
  EXPECT_FALSE(fs::exists(part_path()));
  EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(DownloadTest, AnEndlessBodyStopsAtTheAnnouncedSizeOrTheCeiling) {
  test::UiLanguage en(true);
  set_download_limits({.unknown_size_cap = 1 << 20});
  const std::string bytes = installer_bytes(5000);
  struct Case {
    const char* what;
    std::uint64_t size_bytes;
  };
  const Case cases[] = {
      {"no size: the ceiling", 0},
      {"the announced size", bytes.size()},
  };
  for (const auto& c : cases) {
    set_update_state(UpdateUnreachable{});
    LoopbackHttpServer server([&](const HttpRequest&) {
      HttpReply r = HttpReply::text(200, bytes);
      r.send_length = false;
      r.trickle = installer_bytes(64 * 1024);
      return r;
    });
    UpdateInfo info = release_for(bytes, server.url("/i"));
    info.size_bytes = c.size_bytes;
    EXPECT_EQ(failed_message(download(info)), "The download was interrupted.") << c.what;
    EXPECT_FALSE(fs::exists(part_path())) << c.what;
    EXPECT_FALSE(fs::exists(final_path())) << c.what;
  }
}

TEST_F(DownloadTest, ASlowDripEndsAtTheDeadline) {
  // Fast enough for the stall limit, never finished: only the deadline ends it.
  test::UiLanguage en(true);
  set_download_limits({.bytes_per_second = 1, .window = std::chrono::seconds(60), .deadline = 300ms});
  const std::string bytes = installer_bytes(100'000);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, bytes.substr(0, 10));
    r.declared_length = bytes.size();
    r.trickle = "0123456789";
    r.trickle_every = 20ms;
    return r;
  });
  const UpdateInfo info = release_for(bytes, server.url("/i"));
  EXPECT_EQ(failed_message(download(info)), "The download was interrupted.");
  EXPECT_FALSE(fs::exists(part_path()));
  EXPECT_FALSE(fs::exists(final_path()));
}

TEST_F(DownloadTest, NoServerIsADownloadFailure) {
  UpdateInfo info = release_for("x", "http://127.0.0.1:1/i");
  test::UiLanguage fr(false);
  EXPECT_EQ(failed_message(download(info)), "Téléchargement impossible. Vérifie ta connexion à internet.");
}

TEST_F(DownloadTest, ABodyPastTheDeclaredLengthIsCutThere) {
  const std::string bytes = installer_bytes(3000);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, bytes + std::string(100'000, 'z'));
    r.declared_length = bytes.size();
    return r;
  });
  const UpdateInfo info = release_for(bytes, server.url("/i"));
  EXPECT_EQ(download(info), UpdateState(UpdateReady{info, final_path()}));
  EXPECT_EQ(test::file_bytes(final_path()), bytes);
}

TEST_F(DownloadTest, EightConcurrentStartsMakeOneDownload) {
  const std::string bytes = installer_bytes(2000);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, bytes);
    r.delay = 300ms;
    return r;
  });
  const UpdateInfo info = release_for(bytes, server.url("/i"));
  WorkerSet workers;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { start_update_download(workers, info); });
  }
  // A check asked meanwhile changes nothing either.
  check_for_updates(workers, true);
  EXPECT_EQ(test::wait_for_state(test::is_settled), UpdateState(UpdateReady{info, final_path()}));
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(DownloadTest, AThreadThatCannotStartLeavesFailed) {
  test::UiLanguage en(true);
  const UpdateInfo info = release_for("x", "http://127.0.0.1:1/i");
  start_update_download(
      [](std::function<void(std::stop_token)>) -> Result<void> { return make_error("no threads"); }, info);
  EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateFailed{"The download couldn't start: no threads"}));
  // And the next start is not refused.
  EXPECT_TRUE(try_begin_update_download(info));
}

TEST_F(DownloadTest, QuittingStopsAStalledDownload) {
  const std::string bytes = installer_bytes(10'000);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, bytes);
    r.stall_after = 10;
    return r;
  });
  const UpdateInfo info = release_for(bytes, server.url("/i"));
  const auto started = std::chrono::steady_clock::now();
  {
    WorkerSet workers;
    start_update_download(workers, info);
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(std::holds_alternative<UpdateFailed>(updater_state_snapshot()));
}

}  // namespace
}  // namespace vorlami
