#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "captions/transcript.hpp"

namespace vorlami {
namespace {

// One JSON segment of the transcriber's full output.
std::string segment(const std::string& from, const std::string& to, const std::string& text,
                    const std::string& tokens = "[]") {
  return R"({"offsets":{"from":)" + from + R"(,"to":)" + to + R"(},"text":)" + text + R"(,"tokens":)" +
         tokens + "}";
}

std::string transcription(const std::vector<std::string>& segments) {
  std::string out = R"({"systeminfo":"x","transcription":[)";
  for (std::size_t i = 0; i < segments.size(); ++i) out += (i ? "," : "") + segments[i];
  return out + "]}";
}

TEST(WhisperJson, SegmentTimesTextAndSkips) {
  struct Case {
    const char* name;
    std::string seg;
    bool kept;
    double start, end;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"short segment lasts 0.2 s", segment("1000", "1100", R"("  Bonjour ")"), true, 1.0, 1.2, "Bonjour"},
      {"float offsets", segment("1500.5", "4000", R"("a b")"), true, 1.5005, 4.0, "a b"},
      {"bracketed tag alone", segment("0", "1000", R"("  [Musique]  ")"), false, 0, 0, ""},
      {"tag then words", segment("0", "1000", R"("[rires] et puis")"), true, 0.0, 1.0, "[rires] et puis"},
      {"empty text", segment("0", "1000", R"("   ")"), false, 0, 0, ""},
      {"text not a string", segment("0", "1000", "12"), false, 0, 0, ""},
      {"missing to", R"({"offsets":{"from":0},"text":"x"})", false, 0, 0, ""},
      {"offset as text", segment(R"("0")", "1000", R"("x")"), false, 0, 0, ""},
      {"offset too large for a double", segment("1e999", "2e999", R"("x")"), false, 0, 0, ""},
      {"to before from", segment("3000", "1000", R"("x")"), true, 3.0, 3.2, "x"},
      {"segment not an object", "[1,2]", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const auto captions = parse_whisper_json(transcription({c.seg}));
    ASSERT_EQ(captions.size(), c.kept ? 1u : 0u) << c.name;
    if (!c.kept) continue;
    EXPECT_DOUBLE_EQ(captions[0].start, c.start) << c.name;
    EXPECT_DOUBLE_EQ(captions[0].end, c.end) << c.name;
    EXPECT_EQ(captions[0].text, c.text) << c.name;
    EXPECT_EQ(captions[0].id, 0u) << c.name;
  }
}

TEST(WhisperJson, WordTimesFromTokens) {
  struct Case {
    const char* name;
    std::string seg;
    std::vector<double> words;
  };
  const std::vector<Case> cases = {
      {"special token skipped, first token counts, comma joins, spaced token starts a word",
       segment("1000", "3000", R"("Hello, world")",
               R"([{"text":"[_BEG_]","t_dtw":5},{"text":"Hello","t_dtw":120},{"text":",","t_dtw":150},)"
               R"({"text":" world","t_dtw":200}])"),
       {1.2, 2.0}},
      {"t_dtw -1 falls back on the token's from; 152 gives 1.52",
       segment("1000", "3000", R"("a b")",
               R"([{"text":" a","t_dtw":-1,"offsets":{"from":1500}},{"text":" b","t_dtw":152}])"),
       {1.5, 1.52}},
      {"no time at all gives the segment's from",
       segment("1000", "3000", R"("a b")", R"([{"text":" a"},{"text":" b","t_dtw":"x"}])"),
       {1.0, 1.0}},
      {"three word starts for two words keep nothing",
       segment("0", "3000", R"("a b")", R"([{"text":" a"},{"text":" b"},{"text":" c"}])"),
       {}},
      {"blank token skipped",
       segment("0", "3000", R"("a")", R"([{"text":"  "},{"text":"a","t_dtw":10}])"),
       {0.1}},
      {"times limited to the segment",
       segment("1000", "2000", R"("a b")", R"([{"text":" a","t_dtw":50},{"text":" b","t_dtw":900}])"),
       {1.0, 2.0}},
      {"to before from: every time is from",
       segment("3000", "1000", R"("a b")", R"([{"text":" a","t_dtw":100},{"text":" b","t_dtw":900}])"),
       {3.0, 3.0}},
      {"tokens not an array", segment("0", "1000", R"("a")", R"({"text":"a"})"), {}},
      {"token not an object counts as empty", segment("0", "1000", R"("a")", R"([7,{"text":"a"}])"), {0.0}},
  };
  for (const Case& c : cases) {
    const auto captions = parse_whisper_json(transcription({c.seg}));
    ASSERT_EQ(captions.size(), 1u) << c.name;
    ASSERT_EQ(captions[0].words.size(), c.words.size()) << c.name;
    for (std::size_t i = 0; i < c.words.size(); ++i)
      EXPECT_DOUBLE_EQ(captions[0].words[i], c.words[i]) << c.name;
  }
}

TEST(WhisperJson, AnythingElseGivesNothingWithoutThrowing) {
  const std::vector<std::string> texts = {
      "", "not json", R"({"transcription":{}})", R"({"other":[]})", R"([1,2])", R"({"transcription":[)",
  };
  for (const auto& text : texts) {
    const auto reading = read_whisper_json(text);
    EXPECT_TRUE(reading.captions.empty()) << text.substr(0, 40);
    EXPECT_FALSE(reading.readable) << text.substr(0, 40);
  }
}

TEST(WhisperJson, ReadableMeansEverySegmentHasItsTimes) {
  struct Case {
    std::string text;
    bool readable;
    std::size_t captions;
  };
  const Case cases[] = {
      {R"({"transcription":[]})", true, 0},
      {transcription({segment("0", "1000", R"("[BLANK_AUDIO]")")}), true, 0},
      {transcription({segment("0", "1000", R"("   ")")}), true, 0},
      {transcription({segment("1e999", "2e999", R"("x")")}), false, 0},
      {transcription({segment("0", "1000", R"("a")"), R"({"offsets":{"from":0},"text":"x"})"}), false, 1},
      {transcription({"[1,2]"}), false, 0},
  };
  for (const Case& c : cases) {
    const auto reading = read_whisper_json(c.text);
    EXPECT_EQ(reading.readable, c.readable) << c.text;
    EXPECT_EQ(reading.captions.size(), c.captions) << c.text;
  }
}

// The transcriber escapes only quotes and backslashes: raw control bytes and broken UTF-8 reach us, and cost
// only the bytes they are.
TEST(WhisperJson, DamagedTextKeepsItsReadableParts) {
  struct Case {
    std::string raw;
    std::string text;
  };
  const Case cases[] = {
      {"\"a\x01"
       "b\"",
       "ab"},
      {"\"caf\xc3\"", "caf\uFFFD"},
      {"\"caf\xc3 cr\xe8me br\xfbl\xe9"
       "e\"",
       "caf\uFFFD cr\uFFFDme br\uFFFDl\uFFFDe"},
      {"\"a\nb\tc\"", "a b c"},
      {"\"\\\"quoted\\\" \\\\ \x02\"", "\"quoted\" \\"},
  };
  for (const Case& c : cases) {
    const auto reading = read_whisper_json(transcription({segment("0", "1000", c.raw)}));
    EXPECT_TRUE(reading.readable) << c.raw;
    ASSERT_EQ(reading.captions.size(), 1u) << c.raw;
    EXPECT_EQ(reading.captions[0].text, c.text) << c.raw;
  }
}

TEST(WhisperJson, SeveralSegmentsInOrderAndUnknownMembersIgnored) {
  const std::string text =
      R"({"result":{"language":"fr"},"transcription":[)"
      R"({"timestamps":{"from":"00:00:00,000"},"offsets":{"from":0,"to":1000},"text":" Un","tokens":[]},)"
      R"({"offsets":{"from":1000,"to":2500},"text":" Deux","extra":[1]}]})";
  const auto captions = parse_whisper_json(text);
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0].text, "Un");
  EXPECT_EQ(captions[1].text, "Deux");
  EXPECT_DOUBLE_EQ(captions[1].end, 2.5);
  EXPECT_TRUE(captions[1].words.empty());
}

TEST(SrtTimestamp, Readings) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const std::vector<Case> cases = {
      {"00:00:01,500", 1.5},       {"00:00:03,000", 3.0},       {" 00:01:02,500 ", 62.5},
      {"00:01:02.500", 62.5},      {"01:00:00,000:99", 3600.0},  // pieces after the third are ignored
      {"00:01.5", std::nullopt},                                 // two pieces
      {"00:00:", std::nullopt},    {"00: 00:01", std::nullopt},  // a space inside a piece
      {"aa:00:01", std::nullopt},  {"00:00:inf", std::nullopt},  // must be a finite time
      {"00:00:nan", std::nullopt}, {"1e308:0:0", std::nullopt},  // overflows to infinity
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_srt_timestamp(c.text);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
    }
  }
}

TEST(Srt, BlocksLinesAndFallbacks) {
  const std::string unix_text =
      "1\n00:00:01,500 --> 00:00:03,000\nBonjour\ntout le monde\n\n"
      "2\npas de ligne de temps\n\n"
      "3\n00:00:04,000 --> 00:00:04,100\n[Musique]\n\n"
      "4\n00:00:05,000 --> 00:00:05,100 --> 00:00:09,000\n  court  \n\n"
      "5\n00:00:06,000 --> 00:00:inf\nillisible\n\n"
      "00:00:07,000 --> 00:00:08,000\nsans compteur\n00:00:09,000 --> 00:00:10,000\nsuite\n";
  std::string windows_text;
  for (char c : unix_text) {
    if (c == '\n') windows_text += '\r';
    windows_text += c;
  }
  for (const std::string& text : {unix_text, windows_text}) {
    const auto captions = parse_srt(text);
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_DOUBLE_EQ(captions[0].start, 1.5);
    EXPECT_DOUBLE_EQ(captions[0].end, 3.0);
    EXPECT_EQ(captions[0].text, "Bonjour tout le monde");
    EXPECT_DOUBLE_EQ(captions[1].start, 5.0);
    EXPECT_DOUBLE_EQ(captions[1].end, 5.2);  // at least 0.2 s, and the third stamp is not read
    EXPECT_EQ(captions[1].text, "court");
    // Only the first time line of a block is used; the later one becomes text.
    EXPECT_EQ(captions[2].text, "sans compteur 00:00:09,000 --> 00:00:10,000 suite");
    EXPECT_TRUE(captions[2].words.empty());
  }
  EXPECT_TRUE(parse_srt("").empty());
  EXPECT_EQ(srt_block_lines(" a \r\n\n\t\nb\r"), (std::vector<std::string>{"a", "b"}));
}

TEST(Srt, ReadableMeansBlankOrOneReadableTime) {
  struct Case {
    std::string text;
    bool readable;
    std::vector<std::string> captions;
  };
  const Case cases[] = {
      {"", true, {}},
      {"\r\n\n", true, {}},
      {"1\n00:00:01,000 --> 00:00:02,000\n[BLANK_AUDIO]\n", true, {}},
      {"1\nsoon --> later\nx\n", false, {}},
      {"garbage", false, {}},
      {"1\n00:00:01,000 --> 00:00:02,000\ncaf\xc3 cr\xe8me\n", true, {"caf\uFFFD cr\uFFFDme"}},
  };
  for (const Case& c : cases) {
    const auto reading = read_srt(c.text);
    EXPECT_EQ(reading.readable, c.readable) << c.text;
    std::vector<std::string> texts;
    for (const auto& caption : reading.captions) texts.push_back(caption.text);
    EXPECT_EQ(texts, c.captions) << c.text;
  }
}

// 48 kHz mono: silence with bursts of a 440 Hz tone at the given (start, end) seconds.
std::vector<float> bursts(double seconds, const std::vector<std::pair<double, double>>& loud) {
  std::vector<float> mono(static_cast<std::size_t>(seconds * 48000), 0.0f);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    // A faint floor so that silent frames count as non-silent levels too.
    mono[i] = 0.0005f * static_cast<float>(std::sin(t * 2 * M_PI * 50));
    for (const auto& [a, b] : loud) {
      if (t >= a && t < b) mono[i] = 0.5f * static_cast<float>(std::sin(t * 2 * M_PI * 440));
    }
  }
  return mono;
}

TEST(SnapStarts, MovesOntoSpeechAndNeverEarlier) {
  const auto mono = bursts(10.0, {{2.0, 3.0}, {5.0, 6.0}});
  std::vector<Caption> captions = {
      {0, 1.0, 3.0, "later speech", {1.0, 2.5}},  // first loud frame at 2.0
      {0, 5.4, 6.5, "already loud", {5.4}},       // loud in its first frame: unchanged
      {0, 7.0, 7.25, "short", {7.0}},             // shorter than 0.3 s: unchanged
      {0, 7.5, 8.5, "silent", {7.6, 8.4}},        // no loud frame: moves to the end less 0.38
  };
  snap_caption_starts(captions, mono);
  // The scan steps 0.02 s at a time as a running sum from 1.0 until its frame is the first loud one (frame
  // 100, from 2.0 s); the start lands 0.08 s before that step.
  double found = 1.0;
  while (std::trunc(found * 50) < 100) found += 0.02;
  EXPECT_DOUBLE_EQ(captions[0].start, found - 0.08);
  EXPECT_NEAR(captions[0].start, 1.92, 0.021);
  EXPECT_DOUBLE_EQ(captions[0].words[0], found - 0.08);
  EXPECT_DOUBLE_EQ(captions[0].words[1], 2.5);
  EXPECT_DOUBLE_EQ(captions[0].end, 3.0);
  EXPECT_DOUBLE_EQ(captions[1].start, 5.4);
  EXPECT_DOUBLE_EQ(captions[2].start, 7.0);
  // t stops at the first step at or after 8.2, the start goes 0.08 before it.
  double t = 7.5;
  while (t < 8.5 - 0.3) t += 0.02;
  EXPECT_DOUBLE_EQ(captions[3].start, t - 0.08);
  EXPECT_DOUBLE_EQ(captions[3].words[0], t - 0.08);
  EXPECT_DOUBLE_EQ(captions[3].words[1], 8.4);
}

TEST(SnapStarts, TooFewNonSilentLevelsChangeNothing) {
  std::vector<float> mono(48000 * 2, 0.0f);
  for (std::size_t i = 0; i < 960 * 9; ++i) mono[i] = 0.5f;  // nine loud frames, the rest silent
  std::vector<Caption> captions = {{0, 0.5, 1.9, "x", {0.5}}};
  const auto before = captions;
  snap_caption_starts(captions, mono);
  EXPECT_EQ(captions, before);
  snap_caption_starts(captions, {});
  EXPECT_EQ(captions, before);
}

TEST(SnapStarts, CaptionsFarOutsideTheRecordingEndQuickly) {
  const auto mono = bursts(3.0, {{1.0, 2.0}});
  std::vector<Caption> captions = {{0, 2.5, 1e9, "far end", {}}, {0, -1e9, 1.5, "far start", {}}};
  const auto begin = std::chrono::steady_clock::now();
  snap_caption_starts(captions, mono);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  // Nothing after the recording is loud: the start goes to the end less 0.38 s (within one step).
  EXPECT_NEAR(captions[0].start, 1e9 - 0.38, 0.03);
  // From far before the recording the scan still finds the speech at 1.0.
  EXPECT_NEAR(captions[1].start, 0.92, 0.03);
}

TEST(CaptionsWithin, TimesOutsideTheRecordingAreDropped) {
  // A 10 s recording read through both readers, hostile times beside ordinary ones.
  const std::string json = transcription({
      segment("-1e300", "1000", R"("before the start")"),
      segment("1.7e308", "1.7e308", R"("far after the end")"),
      segment("1000", "2000", R"("inside")"),
      segment("9000", "30000", R"("runs past the end")"),
      segment("10000", "11000", R"("at the end")"),
  });
  const std::string srt =
      "1\n99999999:00:00,000 --> 99999999:00:01,000\nhours away\n\n"
      "2\n-01:00:00,000 --> 00:00:01,000\nbefore\n\n"
      "3\n00:00:02,000 --> 00:00:03,000\nkept\n";
  struct Case {
    const char* what;
    std::vector<Caption> read;
    std::vector<std::pair<double, double>> kept;  // start, end
  };
  const Case cases[] = {
      {"json", parse_whisper_json(json), {{1.0, 2.0}, {9.0, 10.0}}},
      {"srt", parse_srt(srt), {{2.0, 3.0}}},
      {"not finite", {{0, NAN, 1.0, "nan", {}}, {0, 1.0, NAN, "nan end", {}}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Caption> captions = c.read;
    keep_captions_within(captions, 10.0);
    std::vector<std::pair<double, double>> kept;
    for (const Caption& caption : captions) kept.emplace_back(caption.start, caption.end);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST(CaptionsWithin, WordTimesStayInsideTheHeldCaption) {
  std::vector<Caption> captions = {{0, 8.0, 14.0, "one two three", {8.0, 9.5, 12.0}}};
  keep_captions_within(captions, 10.0);
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0].end, 10.0);
  EXPECT_EQ(captions[0].words, (std::vector<double>{8.0, 9.5, 10.0}));
  // A document's duration of 1e300 s bounds nothing past the longest recording there can be.
  std::vector<Caption> far = {{0, 1e12, 1e12 + 1, "far", {}}};
  keep_captions_within(far, 1e300);
  EXPECT_TRUE(far.empty());
}

}  // namespace
}  // namespace vorlami
