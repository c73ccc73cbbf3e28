#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/http_server.hpp"
#include "support/test_support.hpp"
#include "updater/update_check.hpp"
#include "updater/update_files.hpp"
#include "updater_fixtures.hpp"

namespace vorlami {
namespace {
using test::HttpReply;
using test::HttpRequest;
using test::LoopbackHttpServer;

class UpdateCheckTest : public test::UpdaterTest {
 protected:
  // A release of version 1.2.0 whose installer the test signer signed.
  UpdateInfo signed_release(const std::string& installer_bytes, const std::string& version = "1.2.0") {
    UpdateInfo info;
    info.version = version;
    info.notes = "Notes";
    info.sha256 = test::sha256_hex(installer_bytes);
    info.signature = signer.sign_release(version, info.sha256);
    info.url = "http://127.0.0.1:1/installer";
    info.size_bytes = installer_bytes.size();
    info.published = 1772323200;
    return info;
  }

  void use_server(const LoopbackHttpServer& server) { setenv("VORLAMI_API", server.url().c_str(), 1); }

  UpdateState check_once(bool auto_download = false) {
    WorkerSet workers;
    check_for_updates(workers, auto_download);
    return updater_state_snapshot();
  }
};

TEST_F(UpdateCheckTest, AnswerTable) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool send_length;
    UpdateState expected;
  };
  UpdateInfo info = signed_release("installer");
  const Case cases[] = {
      {"available false", 200, R"({"data":{"available":false,"version":"1.2.0","url":"http://x/i"}})", true,
       UpdateUpToDate{}},
      {"available as a string", 200, R"({"data":{"available":"true","version":"1.2.0","url":"http://x/i"}})",
       true, UpdateUpToDate{}},
      {"no data", 200, R"({"other":1})", true, UpdateUpToDate{}},
      {"not JSON", 200, "<html>", false, UpdateUpToDate{}},
      {"503 without a body", 503, "", true, UpdateUnreachable{}},
      {"404 with a message", 404, R"({"error":{"message":"gone"}})", false, UpdateUnreachable{}},
      {"empty url", 200, R"({"data":{"available":true,"version":"1.2.0","url":""}})", true, UpdateUpToDate{}},
      {"no version", 200, R"({"data":{"available":true,"url":"http://x/i"}})", true, UpdateUpToDate{}},
      {"the running version", 200, R"({"data":{"available":true,"version":"1.1.0","url":"http://x/i"}})",
       true, UpdateUpToDate{}},
      {"an older version", 200, R"({"data":{"available":true,"version":"1.0.9","url":"http://x/i"}})", true,
       UpdateUpToDate{}},
      {"a newer version", 200, test::release_answer(info), true, UpdateAvailable{info}},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server([&](const HttpRequest&) {
      HttpReply r = HttpReply::text(c.status, c.body);
      r.send_length = c.send_length;
      return r;
    });
    use_server(server);
    set_update_state(UpdateUnreachable{});
    EXPECT_EQ(check_once(), c.expected) << c.what;
  }
}

TEST_F(UpdateCheckTest, MembersOfAnotherTypeGetTheirDefaults) {
  struct Case {
    const char* json;
    std::uint64_t size;
  };
  const Case cases[] = {{R"({"size_bytes":-5})", 0},
                        {R"({"size_bytes":12.5})", 0},
                        {R"({"size_bytes":"12"})", 0},
                        {R"({"size_bytes":12})", 12},
                        {R"({"size_bytes":12.0})", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(update_info_from_data(nlohmann::json::parse(c.json)).size_bytes, c.size) << c.json;
  const UpdateInfo info = update_info_from_data(nlohmann::json::parse(
      R"({"version":5,"notes":null,"sha256":"ab","url":"u","published_at":"2026-3-1"})"));
  EXPECT_EQ(info.version, "");
  EXPECT_EQ(info.notes, "");
  EXPECT_EQ(info.sha256, "ab");
  EXPECT_EQ(info.url, "u");
  EXPECT_EQ(info.published, 0);
  EXPECT_EQ(
      update_info_from_data(nlohmann::json::parse(R"({"published_at":"2026-03-01T10:00:00Z"})")).published,
      1772323200);
}

TEST_F(UpdateCheckTest, ReadsErrorMessagesOfOtherStatuses) {
  test::UiLanguage en(true);
  auto error = [](long status, std::string body) {
    return std::get<ApiHttpError>(read_api_json_response(HttpAnswer{status, std::move(body)}));
  };
  EXPECT_EQ(error(500, R"({"error":{"message":"maintenance"}})").message, "maintenance");
  EXPECT_EQ(error(500, R"({"error":{"message":3}})").message, "Unexpected response from the server.");
  EXPECT_EQ(error(301, "").status, 301);
  EXPECT_TRUE(std::holds_alternative<ApiNetworkError>(read_api_json_response(std::nullopt)));
  EXPECT_TRUE(std::get<ApiData>(read_api_json_response(HttpAnswer{204, ""})).data.is_null());
}

TEST_F(UpdateCheckTest, RequestGoesToTheConfiguredServiceWithLocaleAndAgent) {
  LoopbackHttpServer server([](const HttpRequest&) { return HttpReply::text(200, R"({"data":{}})"); });
  const std::string base = server.url("/base");
  setenv("VORLAMI_API", base.c_str(), 1);
  EXPECT_EQ(api_base_url(), base);
  {
    test::UiLanguage fr(false);
    check_once();
  }
  {
    test::UiLanguage en(true);
    check_once();
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/base/v1/app/updates?platform=linux&version=1.1.0");
  EXPECT_EQ(requests[0].header("x-vorlami-locale"), "fr");
  EXPECT_EQ(requests[1].header("x-vorlami-locale"), "en");
  EXPECT_EQ(requests[0].header("user-agent"), "Vorlami/1.1.0");

  unsetenv("VORLAMI_API");
  EXPECT_TRUE(api_base_url().starts_with("https://"));
  EXPECT_FALSE(api_base_url().ends_with("/"));
  setenv("VORLAMI_API", "http://bad\xff", 1);
  EXPECT_TRUE(api_base_url().starts_with("https://"));
}

TEST_F(UpdateCheckTest, FollowsARedirect) {
  LoopbackHttpServer server([&](const HttpRequest& r) {
    if (r.target.starts_with("/old")) return HttpReply::redirect("/new/v1/app/updates");
    return HttpReply::text(200, R"({"data":{"available":false}})");
  });
  setenv("VORLAMI_API", server.url("/old").c_str(), 1);
  EXPECT_EQ(check_once(), UpdateState(UpdateUpToDate{}));
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(UpdateCheckTest, AnInstallerAlreadyThereIsReadyWithoutDownload) {
  const std::string bytes = "installer bytes";
  const UpdateInfo info = signed_release(bytes);
  LoopbackHttpServer server(
      [&](const HttpRequest&) { return HttpReply::text(200, test::release_answer(info)); });
  use_server(server);
  const auto installer = updates_dir() / installer_file_name("1.2.0");
  test::write_text(installer, bytes);
  EXPECT_EQ(check_once(true), UpdateState(UpdateReady{info, installer}));
  EXPECT_EQ(server.request_count(), 1u);

  // Ready is never left by a check.
  EXPECT_EQ(check_once(true), UpdateState(UpdateReady{info, installer}));
  EXPECT_EQ(server.request_count(), 1u);

  // Another SHA-256 on disk: Available.
  set_update_state(UpdateUnreachable{});
  test::write_text(installer, "changed");
  EXPECT_EQ(check_once(false), UpdateState(UpdateAvailable{info}));
}

TEST_F(UpdateCheckTest, EightConcurrentStartsMakeOneRequest) {
  LoopbackHttpServer server([](const HttpRequest&) {
    HttpReply r = HttpReply::text(200, R"({"data":{"available":false}})");
    r.delay = std::chrono::milliseconds(300);
    return r;
  });
  use_server(server);
  WorkerSet workers;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { check_for_updates(workers, true); });
  }
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateUpToDate{}));
}

TEST_F(UpdateCheckTest, ACheckLeavesARunningDownloadAlone) {
  LoopbackHttpServer server([](const HttpRequest&) { return HttpReply::text(200, "{}"); });
  use_server(server);
  const UpdateState downloading = UpdateDownloading{signed_release("x"), 0.3f};
  set_update_state(downloading);
  EXPECT_EQ(check_once(true), downloading);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(UpdateCheckTest, TheLoopTidiesAndStopsAtOnce) {
  test::write_text(updates_dir() / "Installer-Vorlami-1.0.tar.gz", "old");
  const auto started = std::chrono::steady_clock::now();
  {
    WorkerSet workers;
    ASSERT_TRUE(
        workers.start("loop", [&workers](std::stop_token stop) { update_check_loop(stop, workers); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(std::filesystem::exists(updates_dir() / "Installer-Vorlami-1.0.tar.gz"));
  EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateUnreachable{}));
}

}  // namespace
}  // namespace vorlami
