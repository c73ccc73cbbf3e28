#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "captions/captest.hpp"
#include "captions/captions_fixtures.hpp"
#include "support/http_server.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Captures what run_captest writes.
struct Output {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&data, &size);
  ~Output() {
    if (file) std::fclose(file);
    std::free(data);
  }
  std::vector<std::string> lines() {
    std::fflush(file);
    std::vector<std::string> out;
    std::string_view text(data, size);
    while (!text.empty()) {
      const auto lf = text.find('\n');
      out.emplace_back(text.substr(0, lf));
      if (lf == std::string_view::npos) break;
      text.remove_prefix(lf + 1);
    }
    return out;
  }
};

// Sets an environment variable for one scope (children started meanwhile inherit it).
struct ScopedVariable {
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

TEST(Captest, CaptionLines) {
  EXPECT_EQ(captest_line({1, 1.0, 2.5, "Bonjour à tous", {1.0, 1.524, 2.005}}),
            "1.00-2.50 Bonjour à tous [1.0, 1.52, 2.01]");
  EXPECT_EQ(captest_line({1, 0.004, 12.0, "x", {}}), "0.00-12.00 x []");
  EXPECT_EQ(captest_line({1, 61.0, 62.0, "y", {61.0, 61.1}}), "61.00-62.00 y [61.0, 61.1]");
}

TEST(Captest, PrintsProgressThenCorrectedCaptions) {
  test::UiLanguage french(false);
  test::remove_models();
  const std::string model(4096, 'm');
  test::LoopbackHttpServer server(
      [&](const test::HttpRequest&) { return test::HttpReply::text(200, model); });
  test::ProjectFolder project(test::speech_like(3.0, {{1.0, 2.5}}));
  const std::string json =
      R"({"transcription":[{"offsets":{"from":1000,"to":2500},"text":" Voici kubernetis,","tokens":[)"
      R"({"text":" Voici","t_dtw":100},{"text":" kubernetis","t_dtw":152},{"text":",","t_dtw":190}]}]})";
  test::StandInTranscriber t(
      test::StandInOptions().lines({"whisper_print_progress_callback: progress =  50%"}).writes_json(json));
  CaptionsSettings settings;
  settings.transcriber = t.program();
  settings.model_base_url = server.url("/");
  settings.model_size = model.size();
  ScopedVariable vocabulary("VORLAMI_VOCAB", "Kubernetes; my app");

  Output out;
  const std::vector<std::string> args = {"vorlami", "--captest", project.dir.path().string()};
  EXPECT_EQ(run_captest(args, out.file, settings, 50ms), 0);
  const auto lines = out.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "Préparation 0%");
  const std::regex progress(
      R"((Préparation|Téléchargement du modèle \(574 Mo, une seule fois\)|Préparation de )"
      R"(l'audio|Transcription) \d{1,3}%)");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], progress)) << lines[i];
  EXPECT_EQ(lines.back(), "1.00-2.50 Voici Kubernetes, [1.0, 1.52]");
  // Without "--rapide" the precise model is fetched and timed with its own preset.
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/resolve/main/ggml-large-v3-turbo-q5_0.bin");
  const auto argv = t.argv();
  EXPECT_NE(std::find(argv.begin(), argv.end(), "large.v3.turbo"), argv.end());
  EXPECT_NE(std::find(argv.begin(), argv.end(),
                      "Transcription d'une vidéo en français. Les mots anglais sont écrits "
                      "en anglais, par exemple : build, commit, push, pull request, merge, "
                      "deploy, release, feature, bug, fix, debug, frontend, backend, API, "
                      "dashboard, workflow, framework, template, design, layout, "
                      "responsive, startup, meeting, call, feedback, deadline, rush, "
                      "brief, process, update, upgrade, setup, cloud, serveur, database, "
                      "query, token, prompt, plugin, script, repo, GitHub, Next.js, React, "
                      "Node.js, live, stream, story, post, like, follower, newsletter, "
                      "landing page, SEO, B2B, SaaS, e-mail. Noms et termes : Kubernetes, "
                      "my app."),
            argv.end());

  // "--rapide", anywhere, takes the standard model.
  Output fast;
  const std::vector<std::string> rapide = {"vorlami", "--rapide", "--captest", project.dir.path().string()};
  EXPECT_EQ(run_captest(rapide, fast.file, settings, 50ms), 0);
  EXPECT_EQ(fast.lines().back(), "1.00-2.50 Voici Kubernetes, [1.0, 1.52]");
  EXPECT_EQ(server.requests().back().target, "/resolve/main/ggml-small-q5_1.bin");
  test::remove_models();
}

TEST(Captest, FolderMissingOrUnreadable) {
  test::UiLanguage french(false);
  Output none;
  EXPECT_EQ(run_captest(std::vector<std::string>{"vorlami", "--captest"}, none.file), 0);
  EXPECT_TRUE(none.lines().empty());

  // The prefix speaks the interface language, like the message after it.
  test::TempDir empty;
  for (const auto& [english, prefix] : {std::pair{false, "projet : "}, std::pair{true, "project: "}}) {
    test::UiLanguage language(english);
    Output unreadable;
    EXPECT_EQ(
        run_captest(std::vector<std::string>{"vorlami", "--captest", empty.path().string()}, unreadable.file),
        0);
    const auto lines = unreadable.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    EXPECT_GT(lines[0].size(), std::string(prefix).size());
  }
  test::make_model(true, 574041195);  // sparse: present without costing disk space
  test::ProjectFolder silent(std::nullopt);
  test::StandInTranscriber t((test::StandInOptions()));
  CaptionsSettings settings;
  settings.transcriber = t.program();
  for (const auto& [english, line] :
       {std::pair{false,
                  "erreur : Aucun son enregistré : il faut le micro ou le son de l'ordinateur pour créer "
                  "des sous-titres."},
        std::pair{true, "error: No audio recorded. Subtitles need the mic or system audio."}}) {
    test::UiLanguage language(english);
    Output failed;
    EXPECT_EQ(run_captest(std::vector<std::string>{"vorlami", "--captest", silent.dir.path().string()},
                          failed.file, settings, 50ms),
              0);
    EXPECT_EQ(failed.lines().back(), line);
  }
  test::remove_models();
}

// The whisper-cli that the program runs: beside the program, else the one setup built.
std::optional<fs::path> built_transcriber() {
  for (const fs::path& p :
       {fs::path(VORLAMI_EXE).parent_path() / "whisper" / "whisper-cli", fs::path(VORLAMI_VENDOR_WHISPER)}) {
    if (fs::exists(p)) return p;
  }
  return std::nullopt;
}

TEST(CaptestProgram, ProjectWithoutSoundReportsIt) {
  if (!built_transcriber()) GTEST_SKIP() << "whisper-cli is not built: run scripts/setup.sh";
  test::make_model(true, 574041195);  // sparse: present without costing disk space
  test::ProjectFolder silent(std::nullopt);
  ScopedVariable french("VORLAMI_LANG", "fr");
  auto run = run_capture(Command(VORLAMI_EXE).add({"--captest", silent.dir.path().string()}), 60s);
  test::remove_models();
  ASSERT_TRUE(run.has_value()) << run.error().message();
  EXPECT_EQ(run->status.code, 0);
  EXPECT_NE(
      run->err.find("erreur : Aucun son enregistré : il faut le micro ou le son de l'ordinateur pour créer "
                    "des sous-titres.\n"),
      std::string::npos)
      << run->err;
}

TEST(BuiltTranscriber, AcceptsEveryArgument) {
  const auto whisper = built_transcriber();
  if (!whisper) GTEST_SKIP() << "whisper-cli is not built: run scripts/setup.sh";
  test::TempDir dir;
  ASSERT_TRUE(write_captions_wav(dir / "captions_in.wav", test::speech_like(1.0, {{0.2, 0.8}})).has_value());
  // A build that does not know an argument says so and exits 0; with every argument known it goes on to load
  // the model, which is missing here.
  Command c(whisper->string());
  c.args = transcriber_arguments(dir / "missing-model.bin", dir / "captions_in.wav", "fr", "large.v3.turbo",
                                 2, build_prompt("fr", "Vorlami"), dir / "captions_out");
  c.cwd = whisper->parent_path();
  auto run = run_capture(c, 60s);
  ASSERT_TRUE(run.has_value()) << run.error().message();
  EXPECT_EQ(run->status.code, 3) << run->err;
  EXPECT_NE(run->err.find("failed to initialize whisper context"), std::string::npos) << run->err;
  EXPECT_EQ(run->err.find("unknown argument"), std::string::npos) << run->err;
}

// Real transcription needs a speech model, which no package here ships: it runs only when
// VORLAMI_TEST_WHISPER_MODEL names a model file (the standard model, ggml-small-q5_1.bin, or any other), with
// the speech of VORLAMI_TEST_WHISPER_AUDIO (any file ffmpeg reads) when given.
TEST(RealTranscription, OptIn) {
  const char* model = std::getenv("VORLAMI_TEST_WHISPER_MODEL");
  if (model == nullptr || !fs::exists(model))
    GTEST_SKIP() << "set VORLAMI_TEST_WHISPER_MODEL to a model file";
  if (!built_transcriber()) GTEST_SKIP() << "whisper-cli is not built: run scripts/setup.sh";
  test::remove_models();
  fs::create_directories(whisper_model_path(false).parent_path());
  fs::create_symlink(fs::absolute(model), whisper_model_path(false));
  test::ProjectFolder project(test::speech_like(3.0, {{0.5, 2.5}}));
  const char* audio = std::getenv("VORLAMI_TEST_WHISPER_AUDIO");
  if (audio != nullptr) {
    ASSERT_EQ(
        test::run_shell("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + std::string(audio) +
                        "' -ac 1 -ar 48000 -c:a pcm_f32le '" + (project.dir / "mic.wav").string() + "'"),
        0);
  }
  CaptionsSettings settings;
  settings.transcriber = built_transcriber();
  settings.model_size = fs::file_size(model);
  WorkerSet workers;
  const CaptionsJob job = start_captions_job(workers, project.loaded, "auto", false, "", settings);
  const auto outcome = test::wait_outcome(job, std::chrono::seconds(600));
  test::remove_models();
  if (audio != nullptr) {
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_FALSE(outcome->empty());
    for (const Caption& c : *outcome) std::printf("%s\n", captest_line(c).c_str());
  } else {
    // A tone holds no speech: the transcriber still has to run to its end.
    EXPECT_TRUE(outcome.has_value() || outcome.error().starts_with("Aucune parole") ||
                outcome.error().starts_with("No speech"))
        << outcome.error();
  }
  EXPECT_EQ(job.progress->load(), 1000u);
}

}  // namespace
}  // namespace vorlami
