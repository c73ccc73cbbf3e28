// The model download with the real curl against a loopback server. The projects here have no sound, so a
// job whose download succeeded goes on to fail with "No audio recorded": the download's own outcome is told
// by that message, the model file and the requests the server saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "captions/captions_fixtures.hpp"
#include "captions/captions_job.hpp"
#include "support/http_server.hpp"
#include "util/file_lock.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpReply;
using test::HttpRequest;

constexpr std::uint64_t kSize = 4096;
constexpr const char* kNoAudio = "No audio recorded. Subtitles need the mic or system audio.";
constexpr const char* kFailed = "The model download failed. Check your connection and try again.";
constexpr const char* kIncomplete = "The downloaded model is incomplete. Try again.";
constexpr const char* kModelPath = "/resolve/main/ggml-small-q5_1.bin";

const std::string& model_body() {
  static const std::string body = [] {
    std::string b(kSize, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 26);
    return b;
  }();
  return body;
}

fs::path part_file() {
  return whisper_model_path(false).parent_path() / "ggml-small-q5_1.part";
}

class ModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { test::remove_models(); }
  void TearDown() override { test::remove_models(); }

  CaptionsSettings settings(std::optional<std::uint64_t> size = kSize) {
    CaptionsSettings s;
    s.transcriber = transcriber_.program();
    s.model_base_url = server_.url("/");
    s.model_size = size;
    s.stall_window = std::chrono::seconds(1);
    return s;
  }

  CaptionsJob start(const CaptionsSettings& s) {
    return start_captions_job(workers_, silent_.loaded, "fr", false, "", s);
  }

  std::string run(const CaptionsSettings& s) {
    auto outcome = test::wait_outcome(start(s), std::chrono::seconds(60));
    return outcome ? std::string("(a list)") : outcome.error();
  }

  void serve(HttpReply response) {
    server_.set_handler([response](const HttpRequest&) { return response; });
  }

  test::UiLanguage english_{true};
  test::ProjectFolder silent_{std::nullopt};
  test::StandInTranscriber transcriber_{test::StandInOptions()};
  test::LoopbackHttpServer server_{[](const HttpRequest&) { return HttpReply::text(404, ""); }};
  WorkerSet workers_{"test"};
};

TEST_F(ModelDownloadTest, ExactSizeModelSendsNoRequest) {
  test::make_model(false, 190085487);
  EXPECT_EQ(run(settings(std::nullopt)), kNoAudio);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ModelDownloadTest, WrongSizeIsFetchedAgainAndReplacedOnlyWhenComplete) {
  serve(HttpReply::text(200, model_body()));
  for (const std::uint64_t size : {kSize - 1, kSize + 1}) {
    test::make_model(false, size, 'o');
    EXPECT_EQ(run(settings()), kNoAudio);
    EXPECT_EQ(test::model_bytes(false), model_body()) << size;
    EXPECT_FALSE(fs::exists(part_file()));
  }
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(server_.requests()[0].target, kModelPath);
  EXPECT_EQ(server_.requests()[0].method, "GET");

  // A complete answer of the wrong size leaves the old file as it was.
  test::make_model(false, kSize - 1, 'o');
  serve(HttpReply::text(200, model_body().substr(0, 1000)));
  EXPECT_EQ(run(settings()), kIncomplete);
  EXPECT_EQ(test::model_bytes(false), std::string(kSize - 1, 'o'));
  EXPECT_FALSE(fs::exists(part_file()));
}

TEST_F(ModelDownloadTest, FailuresOfTheServer) {
  HttpReply short_body = HttpReply::text(200, model_body().substr(0, 1000));
  short_body.declared_length = kSize;  // the connection closes before the announced length
  HttpReply oversized = HttpReply::text(200, model_body() + model_body());
  HttpReply oversized_unannounced = oversized;
  oversized_unannounced.send_length = false;
  struct Case {
    const char* name;
    HttpReply response;
    const char* message;
  };
  const Case cases[] = {
      {"not found", HttpReply::text(404, "no"), kFailed},
      {"forbidden", HttpReply::text(403, "no"), kFailed},
      {"short body", short_body, kFailed},
      {"oversized body", oversized, kIncomplete},
      {"oversized body without a length", oversized_unannounced, kIncomplete},
  };
  for (const Case& c : cases) {
    test::make_model(false, kSize + 1, 'o');
    serve(c.response);
    EXPECT_EQ(run(settings()), c.message) << c.name;
    EXPECT_FALSE(fs::exists(part_file())) << c.name;
    EXPECT_EQ(test::model_bytes(false), std::string(kSize + 1, 'o')) << c.name;
  }
}

TEST_F(ModelDownloadTest, RedirectIsFollowed) {
  server_.set_handler([this](const HttpRequest& r) {
    if (r.target == kModelPath) return HttpReply::redirect(server_.url("/cdn/model.bin"));
    return HttpReply::text(200, model_body());
  });
  EXPECT_EQ(run(settings()), kNoAudio);
  EXPECT_EQ(test::model_bytes(false), model_body());
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_EQ(server_.requests()[1].target, "/cdn/model.bin");
}

TEST_F(ModelDownloadTest, StallEndsAsAFailedDownload) {
  HttpReply stalled = HttpReply::text(200, model_body());
  stalled.stall_after = 1000;
  serve(stalled);
  EXPECT_EQ(run(settings()), kFailed);
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_FALSE(fs::exists(whisper_model_path(false)));
}

TEST_F(ModelDownloadTest, CancelMidTransferLeavesNoPartFile) {
  test::make_model(false, kSize + 1, 'o');
  // curl writes its output in blocks, so the part file grows only once a block is full: a larger model here.
  constexpr std::uint64_t kLarge = 1 << 16;
  HttpReply stalled = HttpReply::text(200, std::string(kLarge, 'x'));
  stalled.stall_after = 40000;
  serve(stalled);
  CaptionsSettings s = settings(kLarge);
  s.stall_window = std::chrono::seconds(60);
  const CaptionsJob job = start(s);
  // The download is the first half of the progress: part file size / complete size x 500.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (job.progress->load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_GT(job.progress->load(), 0u);
  EXPECT_LE(job.progress->load(), 40000u * 500 / kLarge);
  EXPECT_EQ(job.status_text(), "Downloading the model (190 MB, one time only)");
  EXPECT_TRUE(fs::exists(part_file()));
  job.request_cancel();
  EXPECT_EQ(test::wait_outcome(job, 5s).error(), "Generation canceled.");
  EXPECT_FALSE(fs::exists(part_file()));
  EXPECT_EQ(test::model_bytes(false), std::string(kSize + 1, 'o'));
}

TEST_F(ModelDownloadTest, OneDownloadAtATimePerModelFolder) {
  serve(HttpReply::text(200, model_body()));
  fs::create_directories(whisper_model_path(false).parent_path());
  auto held = try_lock_file(whisper_model_path(false).parent_path() / "download.lock");
  ASSERT_TRUE(held && *held);
  const CaptionsJob job = start(settings());
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(job.finished());
  held->reset();
  EXPECT_EQ(test::wait_outcome(job).error(), kNoAudio);
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(ModelDownloadTest, MissingCurlAndUnusableModelsFolder) {
  CaptionsSettings s = settings();
  s.curl = "/nonexistent/curl";
  EXPECT_EQ(run(s), "Download failed: curl wasn't found.");

  // A file where the models folder should be.
  const fs::path models = whisper_model_path(false).parent_path();
  fs::remove_all(models);
  test::write_text(models, "not a folder");
  const std::string message = run(settings());
  EXPECT_NE(message, kNoAudio);
  EXPECT_NE(message, kFailed);
  EXPECT_FALSE(message.empty());
  fs::remove(models);
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace vorlami
