#include "media/ffmpeg.hpp"
#include "media/mp4_header.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.hpp"
#include "media_fixtures.hpp"
#include "support/test_support.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {
using test::TempDir;

TEST(Ffmpeg, FoundOnThePathWhenNoneIsBesideTheProgram) {
  EXPECT_EQ(ffmpeg_path(), "ffmpeg");
  EXPECT_TRUE(ffmpeg_available());
  Command c = ffmpeg_base_command();
  EXPECT_EQ(c.program, "ffmpeg");
  EXPECT_EQ(c.args, (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error"}));
}

TEST(Ffmpeg, FileArgumentsAreAbsolute) {
  const auto cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ffmpeg_file_arg("/a/b.mp4"), "/a/b.mp4");
  // Names that ffmpeg would otherwise read as a protocol or as a standard stream.
  for (const char* name : {"concat:a.mp4|b.mp4", "http:x", "-", "pipe:0"}) {
    EXPECT_EQ(ffmpeg_file_arg(name), cwd + "/" + name) << name;
  }
}

TEST(Ffmpeg, StderrTextKeepsTheNewestPartOnACharacterBoundary) {
  std::string text;
  std::string all;
  std::size_t longest_after_cut = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string chunk(2000, static_cast<char>('a' + i));
    const std::size_t before = text.size() + chunk.size();
    append_stderr_text(text, chunk);
    all += chunk;
    if (text.size() < before) longest_after_cut = std::max(longest_after_cut, text.size());
    EXPECT_LE(text.size(), stderr_text_limit);
  }
  EXPECT_GT(longest_after_cut, 0u);
  EXPECT_LE(longest_after_cut, stderr_text_keep);
  EXPECT_TRUE(all.ends_with(text));

  // Two-byte characters: the cut lands on the next character boundary.
  std::string accents;
  for (int i = 0; i < 4500; ++i) accents += "é";
  accents += "x";  // 9001 bytes: the first kept byte would be the middle of a character
  std::string kept;
  append_stderr_text(kept, accents);
  EXPECT_EQ(kept.size(), 3999u);
  EXPECT_TRUE(utf8_valid(kept));
  EXPECT_TRUE(accents.ends_with(kept));

  // Each chunk is converted alone: a character split across two reads becomes two replacement characters.
  std::string split;
  append_stderr_text(split, "\xC3");
  append_stderr_text(split, "\xA9");
  EXPECT_EQ(split, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Ffmpeg, CollectorReadsARealPipeToItsEnd) {
  Command c("sh");
  c.add(
      {"-c",
       "i=0; while [ $i -lt 400 ]; do printf '%049d\\n' $i >&2; i=$((i+1)); done; printf 'last words' >&2"});
  c.stderr_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child);
  auto text = std::make_shared<StderrText>();
  ffmpeg_pipe_reader(std::move(child->stderr_pipe), text);  // 20 000 bytes and then some
  EXPECT_TRUE(child->wait());
  EXPECT_LE(text->text.size(), stderr_text_limit);
  EXPECT_TRUE(text->text.ends_with("0399\nlast words"));
  EXPECT_TRUE(text->finished);

  // With a report, whole lines (also one written in two pieces, and a last one without its end) go to it
  // first; the lines it leaves are collected.
  Command reports("sh");
  reports.add({"-c",
               "printf 'R 1\\nkept\\nR ' >&2; sleep 0.05; printf '2\\nalso ' >&2; sleep 0.05; "
               "printf 'kept\\nR 3' >&2"});
  reports.stderr_mode = Stdio::Pipe;
  auto child3 = spawn(reports);
  ASSERT_TRUE(child3);
  auto collected = std::make_shared<StderrText>();
  std::vector<std::string> taken;
  ffmpeg_pipe_reader(std::move(child3->stderr_pipe), collected, [&taken](std::string_view line) {
    if (!line.starts_with("R ")) return false;
    taken.emplace_back(line);
    return true;
  });
  EXPECT_TRUE(child3->wait());
  EXPECT_EQ(taken, (std::vector<std::string>{"R 1", "R 2", "R 3"}));
  EXPECT_EQ(collected->text, "kept\nalso kept\n");
  EXPECT_TRUE(collected->finished);

  Command whole("sh");
  whole.add({"-c", "printf 'a\\377b' >&2"});
  whole.stderr_mode = Stdio::Pipe;
  auto child2 = spawn(whole);
  ASSERT_TRUE(child2);
  auto bytes = std::make_shared<StderrBytes>();
  whole_pipe_reader(std::move(child2->stderr_pipe), bytes);
  EXPECT_EQ(bytes->bytes, "a\377b");  // bytes kept as they are
  EXPECT_TRUE(child2->wait());
}

TEST(Ffmpeg, DurationParsing) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"Input #0\n  Duration: 01:02:03.50, start: 0.000000, bitrate: 1 kb/s\n", 3723.5},
      {"  Duration: 00:00:02.00, start: 0.0\n  Duration: 00:00:09.00, start: 0.0", 2.0},
      {"  Duration: N/A, start: 1797402655.666667, bitrate: N/A", std::nullopt},
      {"  Duration: 00:02, start: 0", std::nullopt},
      {"no such line", std::nullopt},
      {"Duration: 00:00:07.25", 7.25},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_probe_duration(c.text), c.want) << c.text;
}

TEST(Ffmpeg, VideoSizeParsing) {
  struct Case {
    const char* text;
    std::optional<VideoSize> want;
  } cases[] = {
      {"  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 1920x1080 "
       "[SAR 1:1 "
       "DAR 16:9], 20 kb/s",
       VideoSize{1920, 1080}},
      {"Stream #0:0: Video: rawvideo (RGBA / 0x41424752), rgba, 16x16, 25 tbr", std::nullopt},
      {"Stream #0:0: Video: rawvideo, rgba, 17x17, 25 tbr", VideoSize{17, 17}},
      {"Stream #0:1: Audio: aac, 1920x1080", std::nullopt},
      {"Stream #0:0: Video: png, rgb24, +320x+240", VideoSize{320, 240}},
      {"Stream #0:0: Video: h264\nStream #0:1: Video: mjpeg, 640x480", VideoSize{640, 480}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_probe_video_size(c.text), c.want) << c.text;
}

TEST(Ffmpeg, ProbesARealFile) {
  TempDir dir;
  auto video = test::test_video_with_tone(dir.path(), 2.0);
  auto duration = probe_duration(video);
  ASSERT_TRUE(duration);
  EXPECT_NEAR(*duration, 2.0, 0.1);
  EXPECT_EQ(probe_video_size(video), (VideoSize{160, 90}));

  EXPECT_FALSE(probe_duration(dir / "missing.mp4"));
  EXPECT_FALSE(probe_video_size(dir / "missing.mp4"));
  test::write_text(dir / "garbage.mp4", "not a video");
  EXPECT_FALSE(probe_duration(dir / "garbage.mp4"));
  EXPECT_FALSE(probe_video_size(dir / "garbage.mp4"));
}

// Our own reading of an MP4's length must give what ffmpeg prints for it, and nothing where the header alone
// cannot tell (ffmpeg is then asked).
TEST(Ffmpeg, Mp4HeaderLengthIsFfmpegsOrNone) {
  TempDir dir;
  const std::vector<std::string> video = {"-f",   "lavfi",   "-i",      "testsrc=s=64x48:r=30:d=2.37",
                                          "-c:v", "libx264", "-preset", "ultrafast"};
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=d=3.213"};
  auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool from_header;
  };
  const std::vector<Case> cases = {
      {"fast.mp4", with(video, {"-movflags", "+faststart"}), true},
      {"moov_last.mp4",
       {"-f", "lavfi", "-i", "testsrc=s=64x48:r=30:d=2.37", "-f", "lavfi", "-i", "sine=d=3.213", "-c:v",
        "libx264", "-preset", "ultrafast", "-c:a", "aac"},
       true},
      {"movie.mov", video, true},
      {"fragmented.mp4", with(video, {"-movflags", "+frag_keyframe+empty_moov+default_base_moof"}), false},
      {"video.mkv", video, false},
      {"tone.wav", tone, false},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.push_back((dir / c.name).string());
    test::run_ffmpeg(args);
    const auto ours = mp4_header_duration(dir / c.name);
    if (!c.from_header) {
      EXPECT_FALSE(ours) << c.name;
      continue;
    }
    ASSERT_TRUE(ours) << c.name;
    EXPECT_EQ(ours, parse_probe_duration(ffmpeg_describe(dir / c.name))) << c.name;
    EXPECT_EQ(probe_duration(dir / c.name), ours) << c.name;
  }

  // Damaged headers: a box running past the end of the file, a movie box without its header.
  auto bytes = [](std::initializer_list<unsigned> v) {
    std::string s;
    for (unsigned b : v) s.push_back(static_cast<char>(b));
    return s;
  };
  const std::string ftyp = bytes({0, 0, 0, 16}) + "ftypisom" + bytes({0, 0, 2, 0});
  test::write_text(dir / "overrun.mp4", ftyp + bytes({0, 0, 1, 0}) + "moov");
  test::write_text(dir / "no_mvhd.mp4", ftyp + bytes({0, 0, 0, 16}) + "moov" + bytes({0, 0, 0, 8}) + "trak");
  for (const char* name : {"overrun.mp4", "no_mvhd.mp4"})
    EXPECT_FALSE(mp4_header_duration(dir / name)) << name;
}

TEST(Ffmpeg, StartFailureIsReportedInTheInterfaceLanguage) {
  TempDir dir;
  test::NoPrograms none(dir / "empty");
  EXPECT_FALSE(probe_duration(dir / "x.mp4"));
  for (auto [lang, want] : {std::pair{2, "Couldn't start the video module (ffmpeg)."},
                            std::pair{1, "Impossible de lancer le module vidéo (ffmpeg)."}}) {
    set_ui_language(static_cast<std::uint8_t>(lang));
    auto r = spawn_ffmpeg(ffmpeg_base_command());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), want);
    ASSERT_EQ(r.error().messages.size(), 2u);
    EXPECT_EQ(r.error().messages[1], errno_text(ENOENT));
  }
}

TEST(Ffmpeg, KillChildAndWaitLeavesNoProcess) {
  Command c = ffmpeg_base_command();
  c.add({"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "32x32", "-i", "pipe:0", "-f", "null", "-"});
  auto enc = spawn_ffmpeg(std::move(c));
  ASSERT_TRUE(enc) << enc.error().full();
  const pid_t pid = enc->child.pid();
  EXPECT_TRUE(test::in_process_table(pid));
  kill_child_and_wait(std::move(*enc));
  EXPECT_FALSE(test::in_process_table(pid));
}

}  // namespace
}  // namespace vorlami
