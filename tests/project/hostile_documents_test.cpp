// Documents shaped like those that fuzzing found: numbers that would ask for terabytes or convert to no
// integer, repeated keys, numbers beyond a double. Each folder must load (or fail with a message), and every
// size the engine derives from it afterwards must stay proportional to the media actually in the folder.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.hpp"
#include "audio/audio_job.hpp"
#include "motion/motion_plan.hpp"
#include "project/json.hpp"
#include "project/project_folder.hpp"
#include "project/time_model.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

// Every folder holds a 2 s screen video and 2 s takes; with the takes placed at most 2 s late and 1 s of
// slack, no bounded time lies beyond 5 s.
constexpr double kMediaSeconds = 2.0;
constexpr double kLimit = 2 * kMediaSeconds + kMediaEndSlack;

const char* const kRecording = R"({
  "source_kind": "Display", "source_name": "Écran", "capture_w": 64, "capture_h": 64, "crop": null,
  "duration": DURATION, "screen_offset": SCREEN_OFFSET,
  "mic": {"file": "mic.wav", "offset": MIC_OFFSET, "channels": 1, "rate": 48000},
  "system": {"file": "system.wav", "offset": 0.0, "channels": 2, "rate": 48000},
  "camera": null, "pauses": PAUSES, "created": 1, "title_bar": 0
})";

struct Hostile {
  const char* name;
  std::string duration = "2.0";
  std::string screen_offset = "0.0";
  std::string mic_offset = "0.0";
  std::string pauses = "[]";
  std::string clips = "[{\"start\": 0.0, \"end\": 2.0, \"speed\": 1.0}]";
  std::string speedups = "[]";
  std::string events = R"({"cursor":[],"clicks":[]})";
  bool opens = true;
};

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string many_clips_with_repeated_keys(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += R"({"start":0.0,"end":1e7,"speed":1.0,"why":1,"why":2})";
  }
  return out + "]";
}

std::vector<Hostile> hostile_documents() {
  std::vector<Hostile> list;
  list.push_back({.name = "duration_1e12", .duration = "1e12"});
  list.push_back({.name = "duration_5e301", .duration = "5e301"});
  list.push_back({.name = "motion_duration_1e8", .duration = "1e8"});
  list.push_back({.name = "duration_minus_1e12", .duration = "-1e12"});
  list.push_back({.name = "mic_offset_1e7", .mic_offset = "1e7"});
  list.push_back({.name = "mic_offset_minus_1e7", .mic_offset = "-1e7"});
  list.push_back({.name = "screen_offset_1e300", .screen_offset = "1e300"});
  list.push_back({.name = "clip_end_1e7", .clips = R"([{"start": 0.0, "end": 1e7, "speed": 1.0}])"});
  list.push_back({.name = "clip_slowed_to_nothing",
                  .clips = R"([{"start": -1e300, "end": 1e300, "speed": 1e-30}])",
                  .speedups = R"([{"id":1,"start":-1e308,"end":1e308,"speed":1e-38,"auto":false}])"});
  list.push_back({.name = "pause_over_everything", .duration = "1e12", .pauses = "[[-1e300, 1e300]]"});
  list.push_back({.name = "repeated_keys_everywhere",
                  .duration = "1e12",
                  .clips = many_clips_with_repeated_keys(300),
                  .events = R"({"cursor":[{"t":1e12,"x":5e30,"y":-5e30,"k":"Arrow","v":true,"q":1,"q":1}],)"
                            R"("clicks":[{"t":-1e300,"x":0,"y":0,"right":false}],"typing":[1e300]})"});
  list.push_back({.name = "repeated_known_key", .duration = "1.0, \"duration\": 1e12", .opens = false});
  list.push_back({.name = "number_beyond_a_double", .duration = "1e400", .opens = false});
  return list;
}

class HostileDocuments : public testing::TestWithParam<Hostile> {
 protected:
  static void SetUpTestSuite() {
    media_ = new test::TempDir;
    ASSERT_EQ(test::run_shell("ffmpeg -v error -f lavfi -i color=c=gray:s=64x64:r=10:d=2 -pix_fmt yuv420p '" +
                              (*media_ / "screen.mp4").string() + "'"),
              0);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }

  fs::path make_folder(const Hostile& doc) {
    const fs::path dir = tmp_ / "project";
    fs::create_directories(dir);
    fs::copy_file(*media_ / "screen.mp4", dir / "screen.mp4");
    write_wav(dir / "mic.wav", std::vector<float>(static_cast<std::size_t>(kMediaSeconds * 48000), 0.3f), 1);
    write_wav(dir / "system.wav", std::vector<float>(static_cast<std::size_t>(kMediaSeconds * 96000), 0.1f),
              2);
    std::string rec = replace_all(kRecording, "DURATION", doc.duration);
    rec = replace_all(rec, "SCREEN_OFFSET", doc.screen_offset);
    rec = replace_all(rec, "MIC_OFFSET", doc.mic_offset);
    rec = replace_all(rec, "PAUSES", doc.pauses);
    test::write_text(dir / "recording.json", rec);
    test::write_text(dir / "events.json", doc.events);

    // A project of the folder's own, then the document's clips and speed-ups in its text.
    Project p;
    p.clips = {{0.0, 1.0, 1.0f}};
    p.camera.hide_silence = true;
    std::string text;
    serialize_project_pretty(text, p);
    const auto swap = [&](const std::string& key, const std::string& value) {
      const std::size_t at = text.find("\"" + key + "\": [");
      std::size_t depth = 0, end = text.find('[', at);
      for (; end < text.size(); ++end) {
        depth += text[end] == '[';
        depth -= text[end] == ']';
        if (depth == 0) break;
      }
      const std::size_t from = text.find('[', at);
      text.replace(from, end + 1 - from, value);
    };
    swap("clips", doc.clips);
    swap("speedups", doc.speedups);
    test::write_text(dir / "project.json", text);
    return dir;
  }

  static void write_wav(const fs::path& path, const std::vector<float>& samples, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
  }

  test::TempDir tmp_;
  static test::TempDir* media_;
};

test::TempDir* HostileDocuments::media_ = nullptr;

TEST_P(HostileDocuments, LoadAndStayWithinTheMedia) {
  const Hostile& doc = GetParam();
  const fs::path dir = make_folder(doc);
  auto loaded = load_project_dir(dir);
  if (!doc.opens) {
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(loaded.error().message().empty());
    return;
  }
  ASSERT_TRUE(loaded) << loaded.error().message();

  // The editor's own views of the unbounded document stay defined.
  const EditTimeline timeline = edit_timeline(loaded->project);
  (void)output_to_source(timeline, edited_duration(timeline) / 2);
  (void)map_source_range(timeline, -1e300, 1e300);

  // What the export does first: bound its copy by the media, then derive sizes.
  LoadedProject bounded = *loaded;
  bound_loaded_project(bounded);
  EXPECT_LE(bounded.recording.duration, kLimit);
  EXPECT_LE(bounded.recording.mic->offset, kLimit);
  for (const Clip& c : bounded.project.clips) {
    EXPECT_LE(std::fabs(c.start), kLimit);
    EXPECT_LE(std::fabs(c.end), kLimit);
  }
  const RecordedTakes takes = load_recorded_audio(bounded);
  ASSERT_TRUE(takes.mic);
  EXPECT_LE(takes.mic->size(), static_cast<std::size_t>(kLimit * 48000) + 48000 * 2);
  const auto levels = rms_envelope(*takes.mic, 0.0, bounded.recording.duration);
  EXPECT_LE(levels.size(), static_cast<std::size_t>(kLimit * 50) + 1);
  const MotionPlan plan = build_motion_plan(bounded.recording, bounded.events, bounded.project, levels);
  EXPECT_LE(plan.view.size(), static_cast<std::size_t>(kLimit * 120) + 2);
  EXPECT_LE(edited_duration(bounded.project), 300 * 20 * 2 * kLimit);

  // The takes read straight from the unbounded document are bounded too.
  const RecordedTakes raw = load_recorded_audio(*loaded);
  ASSERT_TRUE(raw.mic);
  EXPECT_LE(raw.mic->size(), static_cast<std::size_t>(kLimit * 48000) + 48000 * 2);

  // The editor's audio job takes the unbounded documents and bounds them itself.
  AudioMixer mixer(dir, loaded->recording);
  EXPECT_LE(mixer.overview().peaks.size(), static_cast<std::size_t>(kLimit * 50) + 1);
  Project one_clip = loaded->project;
  one_clip.clips.resize(std::min<std::size_t>(one_clip.clips.size(), 1));
  EXPECT_LE(mixer.mix(one_clip)->size(), 2 * static_cast<std::size_t>(2 * kLimit / 0.05 * 48000 + 1));
}

INSTANTIATE_TEST_SUITE_P(Fuzzed, HostileDocuments, testing::ValuesIn(hostile_documents()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vorlami
