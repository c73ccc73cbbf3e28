#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "captions/captions_fixtures.hpp"
#include "captions/captions_job.hpp"
#include "i18n/language.hpp"
#include "util/file_lock.hpp"
#include "util/gui_wake.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ProjectFolder;
using test::StandInOptions;
using test::StandInTranscriber;

constexpr std::uint64_t kSmallModel = 190085487;

std::string progress_line(const std::string& percent) {
  return "whisper_print_progress_callback: progress = " + percent;
}

// Every test starts with the standard model on disk, at its exact size (sparse), and English texts.
class CaptionsJobTest : public ::testing::Test {
 protected:
  void SetUp() override { test::make_model(false, kSmallModel); }
  void TearDown() override { test::remove_models(); }

  CaptionsSettings settings_for(const StandInTranscriber& t) {
    CaptionsSettings s;
    s.transcriber = t.program();
    s.model_base_url = "http://127.0.0.1:1/";  // any download attempt fails at once
    return s;
  }

  CaptionsJob start(const LoadedProject& project, const StandInTranscriber& t, std::string language = "fr",
                    std::string vocabulary = "") {
    return start_captions_job(workers_, project, std::move(language), false, std::move(vocabulary),
                              settings_for(t));
  }

  test::UiLanguage english_{true};
  WorkerSet workers_{"test"};
};

TEST(CaptionsPrompt, Languages) {
  test::UiLanguage english(true);
  EXPECT_EQ(build_prompt("en", ""),
            "Transcription of an English screen recording video, with proper punctuation.");
  EXPECT_EQ(
      build_prompt("en", "Vorlami; my app"),
      "Transcription of an English screen recording video, with proper punctuation. Vocabulary: Vorlami, "
      "my app.");
  EXPECT_EQ(build_prompt("auto", ""), build_prompt("en", ""));
  EXPECT_EQ(build_prompt("de", "a, b"), "Noms et termes : a, b.");
  EXPECT_EQ(build_prompt("de", ""), "");
  EXPECT_EQ(build_prompt("de", " ,; \n"), "");
  const std::string fr = build_prompt("fr", "Kubernetes");
  EXPECT_TRUE(
      fr.starts_with("Transcription d'une vidéo en français. Les mots anglais sont écrits en anglais, "
                     "par exemple : build, commit, push,"));
  EXPECT_TRUE(fr.ends_with("SaaS, e-mail. Noms et termes : Kubernetes."));
  test::UiLanguage french(false);
  EXPECT_EQ(build_prompt("auto", "x"), build_prompt("fr", "x"));
}

TEST(CaptionsPrompt, CutAtEightHundredCharactersNeverInsideOne) {
  // "de" starts with "Noms et termes : " (17 characters); é takes two bytes.
  const std::string long_word(900, 'a');
  const std::string cut = build_prompt("de", long_word);
  EXPECT_EQ(cut.size(), 799u);  // 800 characters from the lead-in's space, then trimmed at the front
  std::string accents;
  for (int i = 0; i < 900; ++i) accents += "é";
  const std::string accented = build_prompt("de", accents);
  EXPECT_EQ(accented, "Noms et termes : " + accents.substr(0, 2 * (800 - 18)));
  // Trailing white space left by the cut is trimmed too.
  const std::string spaced = build_prompt("de", std::string(781, 'b') + " " + "c");
  EXPECT_EQ(spaced, "Noms et termes : " + std::string(781, 'b'));
}

TEST(CaptionsProgress, Lines) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> percent;
  };
  const Case cases[] = {
      {"whisper_print_progress_callback: progress =  45%", 45},
      {"progress = 150%", 150},
      {"progress = +7 %%", 7},
      {"x progress = 10% progress = 20%", 10},
      {"progress = -5%", std::nullopt},
      {"progress = beaucoup", std::nullopt},
      {"progress = 4 5%", std::nullopt},
      {"progress = ", std::nullopt},
      {"progress = 99999999999%", std::nullopt},
      {"no mark here 45%", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_percent(c.line), c.percent) << c.line;
}

TEST(CaptionsProgress, ReaderMovesProgressAndKeepsLines) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  auto progress = std::make_shared<std::atomic<std::uint32_t>>(500);
  auto text = std::make_shared<Guarded<std::string>>();
  std::jthread reader([&, fd = std::move(read_end)](std::stop_token stop) mutable {
    whisper_progress_reader(std::move(fd), progress, text, 500, 500, stop);
  });
  // A line split across writes, a progress line, 150 % capped at 100, a broken UTF-8 byte, and a last line
  // without its line feed.
  const std::string data = "start\r\nwhisper: progress =  4";
  const std::string more = "5%\nbad \xff byte\nprogress = 150%\nno end";
  ASSERT_EQ(::write(write_end.get(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(::write(write_end.get(), more.data(), more.size()), static_cast<ssize_t>(more.size()));
  write_end.reset();
  reader.join();
  EXPECT_EQ(progress->load(), 1000u);
  // The last line, without its line feed, is kept too: it is often the reason the transcriber stopped.
  EXPECT_EQ(text->value, "start\r\nwhisper: progress =  45%\nbad \xef\xbf\xbd byte\nprogress = 150%\nno end");
}

TEST(CaptionsProgress, ErrorOutputIsCappedNearTwentyThousandBytes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd write_end(fds[1]);
  auto progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto text = std::make_shared<Guarded<std::string>>();
  std::jthread reader([&, fd = UniqueFd(fds[0])](std::stop_token stop) mutable {
    whisper_progress_reader(std::move(fd), progress, text, 0, 1000, stop);
  });
  const std::string line = std::string(999, 'x') + "\n";
  for (int i = 0; i < 30; ++i) ASSERT_EQ(::write(write_end.get(), line.data(), line.size()), 1000);
  write_end.reset();
  reader.join();
  EXPECT_EQ(text->value.size(), 20000u);  // 20 lines make 20000 bytes; the next ones are left out
}

// A line far longer than any message is read up to its end without being kept whole: the text holds its
// end, and the lines after it are read as ever.
TEST(CaptionsProgress, ALongLineIsKeptByItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd write_end(fds[1]);
  auto progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto text = std::make_shared<Guarded<std::string>>();
  std::jthread reader([&, fd = UniqueFd(fds[0])](std::stop_token stop) mutable {
    whisper_progress_reader(std::move(fd), progress, text, 0, 1000, stop);
  });
  // Accented letters, so that the kept end starts on a character.
  std::string long_line;
  for (int i = 0; i < 50'000; ++i) long_line += "é";
  long_line += "end\nprogress = 30%\n";
  std::thread writer([&] {
    std::string_view left = long_line;
    while (!left.empty()) {
      const ssize_t n = ::write(write_end.get(), left.data(), left.size());
      ASSERT_GT(n, 0);
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    write_end.reset();
  });
  writer.join();
  reader.join();
  EXPECT_EQ(progress->load(), 300u);
  std::string want = "…";
  for (int i = 0; i < 197; ++i) want += "é";
  want += "end\nprogress = 30%\n";
  EXPECT_EQ(text->value, want);
}

TEST(CaptionsProgress, FailureDetailIsTheLastThreeLinesLastFirst) {
  EXPECT_EQ(last_lines_detail("a\nb\nc\nd\n"), "d · c · b");
  EXPECT_EQ(last_lines_detail("a\r\nb\r\n"), "b · a");
  EXPECT_EQ(last_lines_detail(""), "");
  EXPECT_EQ(last_lines_detail("only"), "only");
}

TEST(CaptionsProgress, FailureDetailIsPrintableAndShort) {
  struct Case {
    const char* what;
    std::string text;
    std::string detail;
  };
  const std::string long_line(1000, 'e');
  const std::string accented = std::string(299, 'a') + "é";
  const Case cases[] = {
      {"controls and undecodable bytes left out", "a\x01\x1b[31mb\x7f\xc2\x85\xff\xfe\n", "a[31mb"},
      {"text of other scripts kept", "モデル: échec\n", "モデル: échec"},
      {"a long line cut", long_line + "\n", std::string(300, 'e') + "…"},
      {"never inside a character", accented + "z\n", accented + "…"},
      {"only binary", "\x01\x02\xff\n", ""},
  };
  for (const auto& c : cases) {
    // The reader decodes the output before it is kept, as here.
    const std::string detail = last_lines_detail(utf8_lossy(c.text));
    EXPECT_EQ(detail, c.detail) << c.what;
    EXPECT_TRUE(utf8_valid(detail)) << c.what;
  }
}

TEST(CaptionsWav, GroupsOfThreeTruncatedTowardZero) {
  const std::vector<float> mono = {0.3f, 0.3f, 0.3f, -0.5f};
  EXPECT_EQ(to_16khz_samples(mono), (std::vector<std::int16_t>{9830, -16383}));
  EXPECT_EQ(to_16khz_samples(std::vector<float>{2.0f, 2.0f, 2.0f, -7.0f, NAN}),
            (std::vector<std::int16_t>{32767, 0}));  // clamped; the NaN group mean is silence
  EXPECT_TRUE(to_16khz_samples({}).empty());

  test::TempDir dir;
  ASSERT_TRUE(write_captions_wav(dir / "in.wav", mono).has_value());
  SF_INFO info{};
  SNDFILE* f = sf_open((dir / "in.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.samplerate, 16000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  short back[4] = {};
  EXPECT_EQ(sf_read_short(f, back, 4), 2);
  sf_close(f);
  EXPECT_EQ(back[0], 9830);
  EXPECT_EQ(back[1], -16383);

  // The writer's own error text when the file cannot be made.
  fs::create_directories(dir / "taken.wav" / "inside");
  auto failed = write_captions_wav(dir / "taken.wav", mono);
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().message().empty());
}

TEST(CaptionsModel, PathsAndExactSizes) {
  EXPECT_EQ(whisper_model_path(false).filename(), "ggml-small-q5_1.bin");
  EXPECT_EQ(whisper_model_path(true).filename(), "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_EQ(whisper_model_path(true).parent_path().filename(), "models");
  for (const std::uint64_t size : {kSmallModel - 1, kSmallModel + 1, std::uint64_t{0}}) {
    test::make_model(false, size);
    EXPECT_FALSE(whisper_model_is_complete(false)) << size;
  }
  test::make_model(false, kSmallModel);
  EXPECT_TRUE(whisper_model_is_complete(false));
  EXPECT_FALSE(whisper_model_is_complete(true));
  test::remove_models();
  EXPECT_FALSE(whisper_model_is_complete(false));
}

TEST_F(CaptionsJobTest, ArgumentsAreExactWithAndWithoutPrompt) {
  ProjectFolder project(test::speech_like(2.0, {{0.5, 1.5}}));
  StandInTranscriber t(test::StandInOptions().writes_json(test::whisper_json({{500, 1500, "Bonjour"}})));
  // A relative project folder: the transcriber runs elsewhere, so it must get absolute paths.
  LoadedProject relative = project.loaded;
  relative.folder = fs::relative(project.dir.path(), fs::current_path());
  ASSERT_TRUE(relative.folder.is_relative());

  const unsigned hc = std::thread::hardware_concurrency();
  const std::string threads = std::to_string(hc == 0 ? 4 : std::clamp(hc, 2u, 8u));
  const std::string folder = fs::weakly_canonical(project.dir.path()).string();
  const std::string model = whisper_model_path(false).string();
  const std::vector<std::string> head = {"-m",   model,   "-f",    folder + "/captions_in.wav",
                                         "-l",   "de",    "-osrt", "-ojf",
                                         "-dtw", "small", "-ml",   "46",
                                         "-sow", "-pp",   "-sns",  "-t",
                                         threads};

  ASSERT_TRUE(test::wait_outcome(start(relative, t, "de", "")).has_value());
  std::vector<std::string> expected = head;
  expected.insert(expected.end(), {"-of", folder + "/captions_out"});
  EXPECT_EQ(t.argv(), expected);
  EXPECT_EQ(t.cwd(), t.program().parent_path());

  ASSERT_TRUE(test::wait_outcome(start(relative, t, "de", "Vorlami, my app")).has_value());
  expected = head;
  expected.insert(expected.end(), {"--prompt", "Noms et termes : Vorlami, my app.", "--carry-initial-prompt",
                                   "-of", folder + "/captions_out"});
  EXPECT_EQ(t.argv(), expected);
}

TEST_F(CaptionsJobTest, FinishedListIsNumberedCorrectedAndCleanedUp) {
  ProjectFolder project(test::speech_like(4.0, {{1.0, 2.0}, {2.5, 3.5}}));
  const std::string json =
      R"({"transcription":[)"
      R"({"offsets":{"from":500,"to":2000},"text":" Voici kubernetis.","tokens":[)"
      R"({"text":" Voici","t_dtw":60},{"text":" kubernetis","t_dtw":150},{"text":".","t_dtw":190}]},)"
      R"({"offsets":{"from":2500,"to":3500},"text":" Fin","tokens":[]}]})";
  StandInTranscriber t(
      test::StandInOptions().lines({progress_line("50%")}).writes_json(json).writes_srt("ignored"));
  const std::vector<std::string> before = project.entries();
  const CaptionsJob job = start(project.loaded, t, "fr", "Kubernetes");
  const auto outcome = test::wait_outcome(job);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_EQ(outcome->size(), 2u);
  const Caption& first = (*outcome)[0];
  EXPECT_EQ(first.id, 1000008u);  // next_id 7
  EXPECT_EQ((*outcome)[1].id, 1000009u);
  EXPECT_EQ(first.text, "Voici Kubernetes.");
  // The start moves onto the speech at 1.0 (0.08 s before the step that found it); word times below it rise.
  EXPECT_NEAR(first.start, 0.92, 0.021);
  ASSERT_EQ(first.words.size(), 2u);
  EXPECT_DOUBLE_EQ(first.words[0], first.start);
  EXPECT_DOUBLE_EQ(first.words[1], 1.5);
  EXPECT_EQ(job.progress->load(), 1000u);
  EXPECT_EQ(job.status_text(), "Transcribing");
  // Only the job's lock file is added; the input and both outputs are gone.
  std::vector<std::string> after = before;
  after.push_back("captions.lock");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(project.entries(), after);
  EXPECT_EQ(project.loaded.project.next_id, 7u);
}

// The GUI sleeps until something wakes it: the job wakes it once its outcome is there to be shown.
std::atomic<const CaptionsJob*> woken_job{nullptr};
std::atomic<int> wakes_with_outcome{0};
void count_wake() {
  const CaptionsJob* job = woken_job.load();
  if (job && job->finished()) ++wakes_with_outcome;
}

TEST_F(CaptionsJobTest, TheOutcomeWakesTheGui) {
  ProjectFolder project(test::speech_like(2.0, {{0.5, 1.5}}));
  StandInTranscriber t(test::StandInOptions().writes_json(test::whisper_json({{500, 1500, "Bonjour"}})));
  const CaptionsJob job = start(project.loaded, t);
  woken_job = &job;
  set_gui_wake(&count_wake);
  for (int i = 0; i < 3000 && !job.finished(); ++i) std::this_thread::sleep_for(10ms);
  workers_.stop_and_join();  // the job has also made its last call
  set_gui_wake(nullptr);
  woken_job = nullptr;
  const auto outcome = job.take_result();
  ASSERT_TRUE(outcome && outcome->has_value());
  EXPECT_GE(wakes_with_outcome.load(), 1);
}

TEST_F(CaptionsJobTest, SrtIsTheFallbackWhenTheJsonGivesNothing) {
  ProjectFolder project(test::speech_like(3.0, {{0.0, 3.0}}));
  const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nDepuis le SRT\r\n\r\n";
  for (const std::string json : {R"({"transcription":[]})", R"({"transcription":[{"offsets":{"from":0,)"}) {
    StandInTranscriber t(test::StandInOptions().writes_json(json).writes_srt(srt));
    const auto outcome = test::wait_outcome(start(project.loaded, t));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_EQ(outcome->size(), 1u);
    EXPECT_EQ((*outcome)[0].text, "Depuis le SRT");
    EXPECT_TRUE((*outcome)[0].words.empty());
  }
}

TEST_F(CaptionsJobTest, StaleOutputsAreNeverReadAsFresh) {
  ProjectFolder project(test::speech_like(3.0, {{0.0, 3.0}}));
  test::write_text(project.dir / "captions_out.json", test::whisper_json({{0, 1000, "old run"}}));
  test::write_text(project.dir / "captions_out.srt", "1\n00:00:00,000 --> 00:00:01,000\nold run\n\n");
  StandInTranscriber t((test::StandInOptions()));  // exits 0 without writing anything
  const CaptionsJob job = start(project.loaded, t);
  const auto outcome = test::wait_outcome(job);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "Couldn't read the transcriber's output.");
  EXPECT_FALSE(fs::exists(project.dir / "captions_out.json"));
  EXPECT_FALSE(fs::exists(project.dir / "captions_out.srt"));
}

TEST_F(CaptionsJobTest, FailedTranscriptionNamesItsLastLines) {
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  StandInTranscriber t(test::StandInOptions().lines({"a", "b", "c", "d"}).exits(1));
  {
    test::UiLanguage french(false);
    const auto outcome = test::wait_outcome(start(project.loaded, t));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "La transcription a échoué (d · c · b).");
  }
  StandInTranscriber silent(test::StandInOptions().exits(2));
  const auto outcome = test::wait_outcome(start(project.loaded, silent));
  EXPECT_EQ(outcome.error(), "Transcription failed ().");
  EXPECT_FALSE(fs::exists(project.dir / "captions_in.wav"));
}

// Silence is only a readable output without words; a missing or damaged output, or a transcriber that did not
// end by itself, says what happened.
TEST_F(CaptionsJobTest, OutcomesSayWhatHappened) {
  const std::string unreadable = "Couldn't read the transcriber's output.";
  const std::string silence = "No speech detected in the recording.";
  const std::string deep =
      R"({"transcription":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  struct Case {
    const char* name;
    StandInOptions options;
    std::string expected;  // the error, or the one caption's text
    bool fails = true;
  };
  const Case cases[] = {
      {"no output at all", StandInOptions(), unreadable},
      {"truncated JSON", StandInOptions().writes_json(R"({"transcription":[{"offsets":{"from":0,"to)"),
       unreadable},
      {"not JSON",
       StandInOptions().writes_json("\x7f"
                                    "ELF garbage"),
       unreadable},
      {"non-finite numbers",
       StandInOptions().writes_json(
           R"({"transcription":[{"offsets":{"from":1e999,"to":2e999},"text":"x"}]})"),
       unreadable},
      {"a million-deep document", StandInOptions().writes_json(deep), unreadable},
      {"an SRT without a readable time", StandInOptions().writes_srt("1\nsoon --> later\nhello\n"),
       unreadable},
      {"a valid output without words",
       StandInOptions().writes_json(test::whisper_json({{0, 1000, " [BLANK_AUDIO]"}})).writes_srt(""),
       silence},
      {"an empty transcription and an empty SRT",
       StandInOptions().writes_json(R"({"transcription":[]})").writes_srt("\n"), silence},
      {"killed by a signal after a progress line",
       StandInOptions().lines({progress_line("50%")}).dies_by("KILL"),
       "Transcription failed: the transcriber was stopped by the signal SIGKILL."},
      {"crashed", StandInOptions().dies_by("SEGV"),
       "Transcription failed: the transcriber was stopped by the signal SIGSEGV."},
      {"broken UTF-8 keeps the rest of its text",
       StandInOptions().writes_json("{\"transcription\":[{\"offsets\":{\"from\":0,\"to\":1000},"
                                    "\"text\":\" caf\xc3 cr\xe8me\x01\"}]}"),
       "caf\uFFFD cr\uFFFDme", false},
  };
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  for (const Case& c : cases) {
    StandInTranscriber t(c.options);
    const auto outcome = test::wait_outcome(start(project.loaded, t));
    if (c.fails) {
      ASSERT_FALSE(outcome.has_value()) << c.name;
      EXPECT_EQ(outcome.error(), c.expected) << c.name;
    } else {
      ASSERT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error();
      ASSERT_EQ(outcome->size(), 1u) << c.name;
      EXPECT_EQ((*outcome)[0].text, c.expected) << c.name;
    }
  }
  // Both languages.
  test::UiLanguage french(false);
  StandInTranscriber none((StandInOptions()));
  EXPECT_EQ(test::wait_outcome(start(project.loaded, none)).error(),
            "Impossible de lire le résultat de la transcription.");
  StandInTranscriber killed(StandInOptions().dies_by("KILL"));
  EXPECT_EQ(test::wait_outcome(start(project.loaded, killed)).error(),
            "La transcription a échoué : le programme de transcription a été arrêté par le signal SIGKILL.");
}

// A line of megabytes without a line feed was read into a buffer rescanned from its start at every read (32
// MB took 70 s), and the reason shown was the progress line before it. The line is read up to its end; its
// end is the reason, and the transcriber's input is gone.
TEST_F(CaptionsJobTest, AnEndlessLastLineIsTheReasonByItsEnd) {
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  StandInTranscriber t(StandInOptions()
                           .lines({progress_line("50%")})
                           .unended_line(std::size_t{8} << 20, "ggml: out of memory")
                           .exits(1));
  const auto outcome = test::wait_outcome(start(project.loaded, t), 300s);
  ASSERT_FALSE(outcome.has_value());
  const std::string& message = outcome.error();
  EXPECT_TRUE(message.starts_with("Transcription failed (…xxx")) << message;
  EXPECT_NE(message.find("xxx"
                         "ggml: out of memory · " +
                         progress_line("50%") + ")."),
            std::string::npos)
      << message;
  EXPECT_LE(utf8_scalar_count(message), kFailureDetailMax + 30);
  EXPECT_FALSE(fs::exists(project.dir / "captions_in.wav"));
}

TEST_F(CaptionsJobTest, BinaryErrorOutputReachesTheMessageAsShortText) {
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  std::string binary;
  for (int i = 0; i < 4000; ++i) binary += static_cast<char>(i % 256 == '\n' ? 0 : i % 256);
  StandInTranscriber t(test::StandInOptions().lines({binary, "ggml: abort"}).exits(134));
  const auto outcome = test::wait_outcome(start(project.loaded, t));
  ASSERT_FALSE(outcome.has_value());
  const std::string& message = outcome.error();
  EXPECT_TRUE(message.starts_with("Transcription failed (ggml: abort · ")) << message;
  EXPECT_TRUE(message.ends_with("…).")) << message;
  EXPECT_TRUE(utf8_valid(message));
  EXPECT_LE(utf8_scalar_count(message), kFailureDetailMax + 30);
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto byte = static_cast<unsigned char>(message[i]);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "control byte at " << i;
  }
}

TEST_F(CaptionsJobTest, AModelTheTranscriberCannotLoadIsRemovedForTheNextDownload) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool damaged;
  };
  const Case cases[] = {
      {"bad magic",
       {"whisper_model_load: loading model", "whisper_model_load: invalid model data (bad magic)",
        "whisper_init_with_params_no_state: failed to load model",
        "error: failed to initialize whisper context"},
       true},
      {"other damage",
       {"whisper_model_load: unknown tensor '' in model file",
        "whisper_init_with_params_no_state: failed to load model",
        "error: failed to initialize whisper context"},
       true},
      {"a failure of something else", {"error: failed to read audio file"}, false},
  };
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  for (bool english : {true, false}) {
    test::UiLanguage lang(english);
    for (const auto& c : cases) {
      test::make_model(false, kSmallModel);
      StandInTranscriber t(test::StandInOptions().lines(c.lines).exits(3));
      const auto outcome = test::wait_outcome(start(project.loaded, t));
      ASSERT_FALSE(outcome.has_value()) << c.what;
      if (c.damaged) {
        EXPECT_EQ(outcome.error(), english ? "The speech model was damaged; it will be downloaded again."
                                           : "Le modèle de reconnaissance était endommagé ; il sera "
                                             "téléchargé à nouveau.")
            << c.what;
      } else {
        EXPECT_TRUE(outcome.error().starts_with(english ? "Transcription failed (" : "La transcription a"))
            << c.what;
      }
      EXPECT_EQ(whisper_model_is_complete(false), !c.damaged) << c.what;
      EXPECT_EQ(fs::exists(whisper_model_path(false)), !c.damaged) << c.what;
    }
  }
}

TEST_F(CaptionsJobTest, CaptionsOutsideTheRecordingAreDropped) {
  // The recording lasts 2 s.
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  const std::string json = R"({"transcription":[)"
                           R"({"offsets":{"from":-1e300,"to":500},"text":"before"},)"
                           R"({"offsets":{"from":1.7e308,"to":1.7e308},"text":"after"},)"
                           R"({"offsets":{"from":200,"to":1500},"text":"inside"}]})";
  StandInTranscriber t(test::StandInOptions().writes_json(json));
  const auto outcome = test::wait_outcome(start(project.loaded, t));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_EQ(outcome->size(), 1u);
  EXPECT_EQ((*outcome)[0].text, "inside");

  // Only hostile times in the SRT fallback: nothing is left, which the user hears as no speech.
  StandInTranscriber far(
      test::StandInOptions().writes_srt("1\n99999999:00:00,000 --> 99999999:00:01,000\nfar\n"));
  const auto none = test::wait_outcome(start(project.loaded, far));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "No speech detected in the recording.");
}

TEST_F(CaptionsJobTest, TranscriptionInputComesFromMicElseSystemSound) {
  // With a microphone take the input is the microphone, whatever the computer's sound.
  const std::vector<float> mic = {0.3f, 0.3f, 0.3f, -0.5f};
  std::vector<float> system;
  for (int i = 0; i < 6; ++i) system.insert(system.end(), {0.2f, 0.4f});
  struct Case {
    std::optional<std::vector<float>> mic, system;
    std::vector<short> expected;
  };
  const Case cases[] = {{mic, system, {9830, -16383}}, {std::nullopt, system, {9830, 9830}}};
  for (const Case& c : cases) {
    ProjectFolder project(c.mic, c.system);
    StandInTranscriber t((test::StandInOptions()));
    (void)test::wait_outcome(start(project.loaded, t));
    ASSERT_TRUE(t.ran());
    SF_INFO info{};
    SNDFILE* f = sf_open(t.input_copy().c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    std::vector<short> back(16);
    back.resize(static_cast<std::size_t>(sf_read_short(f, back.data(), 16)));
    sf_close(f);
    EXPECT_EQ(back, c.expected);
  }
}

TEST_F(CaptionsJobTest, NoSoundNoTranscriberAndErrorsWinOverCancel) {
  ProjectFolder silent(std::nullopt);
  StandInTranscriber t((test::StandInOptions()));
  const CaptionsJob job = CaptionsJob::make();
  EXPECT_EQ(job.status_text(), "Preparing");

  // An error found after the cancel was set is still the outcome.
  const CaptionsJob cancelled = start(silent.loaded, t);
  cancelled.request_cancel();
  auto outcome = test::wait_outcome(cancelled);
  EXPECT_EQ(outcome.error(), "No audio recorded. Subtitles need the mic or system audio.");
  outcome = test::wait_outcome(start(silent.loaded, t));
  EXPECT_EQ(outcome.error(), "No audio recorded. Subtitles need the mic or system audio.");
  EXPECT_FALSE(t.ran());

  CaptionsSettings missing;
  missing.transcriber = "/nonexistent/whisper/whisper-cli";
  outcome = test::wait_outcome(start_captions_job(workers_, silent.loaded, "fr", false, "", missing));
  EXPECT_EQ(outcome.error(), "The subtitles module is missing. Reinstall Vorlami.");
}

TEST_F(CaptionsJobTest, CancelKillsAndReapsTheTranscriber) {
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  StandInTranscriber t(test::StandInOptions().lines({progress_line(" 45%")}).sleeps());
  const CaptionsJob job = start(project.loaded, t);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (job.progress->load() != 450 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(job.progress->load(), 450u);
  ASSERT_TRUE(t.ran());
  const pid_t pid = t.pid();
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));
  job.request_cancel();
  const auto outcome = test::wait_outcome(job, 5s);
  EXPECT_EQ(outcome.error(), "Generation canceled.");
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));  // killed and reaped, not left a zombie
  for (const char* name : {"captions_in.wav", "captions_out.json", "captions_out.srt"}) {
    EXPECT_FALSE(fs::exists(project.dir / name)) << name;
  }
}

TEST_F(CaptionsJobTest, DroppingTheOwnerCancelsTheJob) {
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  StandInTranscriber t(test::StandInOptions().sleeps());
  CaptionsJob job;
  {
    WorkerSet owner("editor");
    job = start_captions_job(owner, project.loaded, "fr", false, "", settings_for(t));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!t.ran() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(t.ran());
  }
  auto outcome = job.take_result();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error(), "Generation canceled.");
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(t.pid())));
}

TEST_F(CaptionsJobTest, WaitsForAnotherJobOfTheSameProject) {
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  StandInTranscriber t(test::StandInOptions().writes_json(test::whisper_json({{0, 1000, "Bonjour"}})));
  // The other job's input stays untouched while it holds the folder.
  test::write_text(project.dir / "captions_in.wav", "the other job's");
  auto held = try_lock_file(project.dir / "captions.lock");
  ASSERT_TRUE(held && *held);

  const CaptionsJob waiting = start(project.loaded, t);
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(t.ran());
  EXPECT_FALSE(waiting.finished());
  waiting.request_cancel();
  EXPECT_EQ(test::wait_outcome(waiting, 5s).error(), "Generation canceled.");
  EXPECT_EQ(test::read_text(project.dir / "captions_in.wav"), "the other job's");

  const CaptionsJob next = start(project.loaded, t);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(t.ran());
  held->reset();
  const auto outcome = test::wait_outcome(next);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(fs::exists(project.dir / "captions.lock"));  // the lock file stays for whoever waits on it
}

TEST_F(CaptionsJobTest, FilesWhereFoldersShouldBeGiveTheSystemsText) {
  ProjectFolder project(test::speech_like(2.0, {{0.0, 2.0}}));
  StandInTranscriber t((test::StandInOptions()));
  struct Case {
    const char* name;
    std::function<void()> inject;
    std::function<void()> undo;
    bool transcriber_runs;
  };
  const fs::path dir = project.dir.path();
  const Case cases[] = {
      {"lock file is a folder", [&] { fs::create_directories(dir / "captions.lock" / "x"); },
       [&] { fs::remove_all(dir / "captions.lock"); }, false},
      {"input file is a folder", [&] { fs::create_directories(dir / "captions_in.wav" / "x"); },
       [&] { fs::remove_all(dir / "captions_in.wav"); }, false},
      {"output file is a folder", [&] { fs::create_directories(dir / "captions_out.srt" / "x"); },
       [&] { fs::remove_all(dir / "captions_out.srt"); }, true},
  };
  for (const Case& c : cases) {
    c.inject();
    const auto outcome = test::wait_outcome(start(project.loaded, t));
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_FALSE(outcome.error().empty()) << c.name;
    EXPECT_EQ(outcome.error().find("Transcription failed"), std::string::npos) << c.name;
    EXPECT_NE(outcome.error(), "No speech detected in the recording.") << c.name;
    EXPECT_EQ(t.ran(), c.transcriber_runs) << c.name;
    c.undo();
  }
}

}  // namespace
}  // namespace vorlami
