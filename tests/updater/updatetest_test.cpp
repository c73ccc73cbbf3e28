#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/http_server.hpp"
#include "support/test_support.hpp"
#include "updater/update_download.hpp"
#include "updater/update_files.hpp"
#include "updater/updatetest.hpp"
#include "updater_fixtures.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {
using test::HttpReply;
using test::HttpRequest;
using test::LoopbackHttpServer;

class UpdateTestMode : public test::UpdaterTest {
 protected:
  // Runs the mode against the server and gives what it printed.
  std::string run(const LoopbackHttpServer& server) {
    setenv("VORLAMI_API", server.url().c_str(), 1);
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(run_updatetest(out, {240, std::chrono::milliseconds(50)}), 0);
    std::rewind(out);
    std::string text;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    std::fclose(out);
    return text;
  }

  // A service announcing 1.2.0 whose installer the server also serves.
  UpdateInfo serve_release(const std::string& bytes, const std::string& signature_version = "1.2.0") {
    UpdateInfo info;
    info.version = "1.2.0";
    info.sha256 = test::sha256_hex(bytes);
    info.signature = signer.sign_release(signature_version, info.sha256);
    info.size_bytes = bytes.size();
    return info;
  }
};

TEST_F(UpdateTestMode, PrintsEachOutcome) {
  test::UiLanguage en(true);
  const std::string bytes(300'000, 'v');
  {
    LoopbackHttpServer server(
        [](const HttpRequest&) { return HttpReply::text(200, R"({"data":{"available":false}})"); });
    EXPECT_EQ(run(server), "AJOUR\n");
  }
  {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpReply::text(503, ""); });
    EXPECT_EQ(run(server), "INJOIGNABLE\n");
  }
  for (const bool good : {true, false}) {
    // An installer already in the folder with the announced hash would be Ready without any download.
    std::filesystem::remove_all(updates_dir());
    reset_updater_shared();
    UpdateInfo info = serve_release(bytes, good ? "1.2.0" : "1.3.0");
    LoopbackHttpServer* self = nullptr;
    LoopbackHttpServer server([&](const HttpRequest& r) {
      if (r.target == "/installer") return HttpReply::text(200, bytes);
      info.url = self->url("/installer");
      return HttpReply::text(200, test::release_answer(info));
    });
    self = &server;
    const std::string expected =
        good ? "PRET 1.2.0 " + (updates_dir() / "Installer-Vorlami-1.2.0.tar.gz").string() + "\n"
             : std::string("ECHEC The downloaded update failed the security check. Try again later.\n");
    EXPECT_EQ(run(server), expected);
  }
}

TEST_F(UpdateTestMode, AStalledDownloadFails) {
  test::UiLanguage en(true);
  set_download_limits({.bytes_per_second = 1000, .window = std::chrono::seconds(1)});
  const std::string bytes(100'000, 's');
  UpdateInfo info = serve_release(bytes);
  LoopbackHttpServer* self = nullptr;
  LoopbackHttpServer server([&](const HttpRequest& r) {
    if (r.target == "/installer") {
      HttpReply reply = HttpReply::text(200, bytes);
      reply.stall_after = 1000;
      return reply;
    }
    info.url = self->url("/installer");
    return HttpReply::text(200, test::release_answer(info));
  });
  self = &server;
  EXPECT_EQ(run(server), "ECHEC The download was interrupted.\n");
}

TEST_F(UpdateTestMode, TheProgramPrintsUpToDate) {
  LoopbackHttpServer server(
      [](const HttpRequest&) { return HttpReply::text(200, R"({"data":{"available":false}})"); });
  setenv("VORLAMI_API", server.url().c_str(), 1);
  auto out = run_capture(Command(VORLAMI_EXE).arg("--updatetest"), std::chrono::seconds(60));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->err;
  EXPECT_EQ(out->out, "AJOUR\n");
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace vorlami
