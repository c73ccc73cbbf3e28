#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "capture/audio_recorder.hpp"
#include "capture/capture_services.hpp"
#include "capture/session_wav.hpp"
#include "platform/pulse_audio.hpp"
#include "platform/pulse_follow.hpp"
#include "support/test_support.hpp"
#include "util/clock.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

TEST(StreamPlacement, TheServersAccountPlacesSamplesAndOnlyABreakStartsAgain) {
  // At 5 s the server had written 0.2 s into the stream, and its monitor's sink still holds 10 ms.
  const pulse::ServerTiming start{50'000'000, 9'600, -100'000};
  EXPECT_EQ(pulse::captured_at(start, 0), 48'100'000);
  pulse::StreamTiming t;
  EXPECT_EQ(pulse::place_chunk(t, start, 0), 0u);
  EXPECT_EQ(t.anchor_100ns, 48'100'000);
  struct Case {
    const char* what;
    pulse::ServerTiming server;  // the account that places the chunk at frame 48 000 (1 s of sound)
    std::int64_t anchor;         // expected
    std::uint64_t anchor_frame;
    std::uint64_t offset;
  };
  const Case cases[] = {
      // Asked for long after (the whole process stood still) with a second more written: the count holds.
      {"stall", {68'000'000, 96'000, -100'000}, 48'100'000, 0, 48'000},
      // Tens of milliseconds of disagreement are the server's own unsteadiness under load.
      {"jitter", {68'400'000, 96'000, -100'000}, 48'100'000, 0, 48'000},
      // 300 ms later than the count: the stream delivered nothing meanwhile (a paused application, samples
      // the
      // server dropped), a new stretch where the server says.
      {"pause", {71'000'000, 96'000, -100'000}, 61'100'000, 48'000, 0},
      // Far earlier than the count: the count had run ahead, the server is believed.
      {"ahead", {66'000'000, 96'000, -100'000}, 56'100'000, 48'000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pulse::StreamTiming s = t;
    EXPECT_EQ(pulse::place_chunk(s, c.server, 48'000), c.offset);
    EXPECT_EQ(s.anchor_100ns, c.anchor);
    EXPECT_EQ(s.anchor_frame, c.anchor_frame);
  }
}

TEST(StreamChoice, AWindowsFamilyOrEverythingButOurOwn) {
  // 10 starts 11, which starts 12; 20 is unrelated; 5 is this program.
  auto parent_of = [](std::int32_t pid) -> std::optional<std::int32_t> {
    switch (pid) {
      case 12:
        return 11;
      case 11:
        return 10;
      case 10:
      case 20:
      case 5:
        return 1;
      default:
        return std::nullopt;
    }
  };
  struct Case {
    const char* what;
    std::optional<std::int32_t> pid;
    bool running;
    std::int32_t stream;
    bool heard;
  };
  const Case cases[] = {
      {"the window's process", 10, true, 10, true},
      {"its helper's helper", 10, true, 12, true},
      {"an unrelated program", 10, true, 20, false},
      {"a stream nobody owns", 10, true, 0, false},
      {"the window's process ended: an unrelated program", 10, false, 20, true},
      {"the window's process ended: our own", 10, false, 5, false},
      {"a display: any program", std::nullopt, false, 20, true},
      {"a display: a stream nobody owns", std::nullopt, false, 0, true},
      {"a display: our own", std::nullopt, false, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pulse::wanted_stream(c.stream, c.pid, c.running, 5, parent_of), c.heard);
  }
}

struct Shared {
  std::atomic<float> level{0.0f};
  std::atomic<std::int64_t> first{no_first_sample};
};

TEST(TrackMixing, StreamsAddUpAndTheTrackKeepsItsLength) {
  auto w = open_wav_writer(std::nullopt, false);
  ASSERT_TRUE(w);
  w->first = 0;
  TrackMix mix;
  Shared s;
  const std::vector<float> a(2 * 100, 0.25f);
  mix_wav_samples(*w, mix, 50, a);
  mix_wav_samples(*w, mix, 100, a);  // overlaps the last 50 frames of the first
  ASSERT_EQ(mix.frames.size(), 2u * 200);
  EXPECT_EQ(mix.frames[2 * 49], 0.0f);
  EXPECT_EQ(mix.frames[2 * 50], 0.25f);
  EXPECT_EQ(mix.frames[2 * 120 + 1], 0.5f);
  EXPECT_EQ(mix.frames[2 * 199], 0.25f);
  flush_wav_mix(*w, mix, 120, s.level, s.first);
  EXPECT_EQ(w->written, 120u);
  EXPECT_FLOAT_EQ(s.level.load(), 0.5f);
  ASSERT_EQ(mix.frames.size(), 2u * 80);
  EXPECT_EQ(mix.frames[0], 0.5f);  // frame 120 is next
  // Sound for frames already written is cut to what is still to come; far-off placements are refused.
  mix_wav_samples(*w, mix, 20, a);
  EXPECT_EQ(mix.frames[0], 0.5f);
  mix_wav_samples(*w, mix, 110, a);
  EXPECT_EQ(mix.frames[2 * 89], 0.25f);
  EXPECT_EQ(mix.frames[0], 0.75f);
  mix_wav_samples(*w, mix, 48'000LL * 3600, a);
  EXPECT_EQ(mix.frames.size(), 2u * 90);
  // With nothing more, the track goes on in silence.
  flush_wav_mix(*w, mix, 48'000, s.level, s.first);
  EXPECT_EQ(w->written, 48'000u);
  EXPECT_TRUE(mix.frames.empty());
  // A flush that is not due writes nothing and leaves the level alone: the sound may still be on its way.
  const float level = s.level.load();
  flush_wav_mix(*w, mix, 100, s.level, s.first);
  EXPECT_EQ(w->written, 48'000u);
  EXPECT_EQ(s.level.load(), level);
}

TEST(TrackMixing, ClockTimesBecomeFramesRoundingDown) {
  EXPECT_EQ(track_frame_at(1'000, 1'000), 0);
  EXPECT_EQ(track_frame_at(0, 10'000'000), 48'000);
  EXPECT_EQ(track_frame_at(0, 2'083), 9);  // 9.998 frames
  EXPECT_EQ(track_frame_at(0, -1), -1);
  EXPECT_EQ(track_frame_at(0, -2'084), -11);
}

// Mono float samples for paplay: `hz` bursts of `burst` seconds at each of `starts`, silence elsewhere.
std::filesystem::path write_bursts(const std::filesystem::path& path, double seconds, double hz, double burst,
                                   const std::vector<double>& starts) {
  std::vector<float> s(static_cast<std::size_t>(seconds * 48000.0), 0.0f);
  for (double at : starts) {
    const auto from = static_cast<std::size_t>(at * 48000.0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(burst * 48000.0) && from + i < s.size(); ++i) {
      s[from + i] =
          static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * sizeof(float)));
  return path;
}

// A player with a buffer that a loaded machine does not run dry: a player's own gap would split its sound.
std::string paplay_line(const std::filesystem::path& raw) {
  return "paplay --raw --format=float32le --rate=48000 --channels=1 --latency-msec=250 '" + raw.string() +
         "'";
}

// Waits until the recorder has started following (its track's start is set), or its thread has ended.
bool wait_until_following(const std::atomic<std::int64_t>& first) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (first.load() == no_first_sample) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The amplitude of `hz` in each 10 ms window of the left channel, windows 5 ms apart.
std::vector<double> tone_envelope(const std::vector<float>& stereo, double hz) {
  constexpr std::size_t window = 480, hop = 240;
  const std::size_t n = stereo.size() / 2;
  std::vector<double> out;
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 48000.0);
  for (std::size_t start = 0; start + window <= n; start += hop) {
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
      const double s0 = stereo[2 * (start + i)] + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    out.push_back(2.0 * std::sqrt(std::max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) / window);
  }
  return out;
}

// Where the tone is heard: [start, end) in seconds from the track's first frame, one pair per stretch.
std::vector<std::pair<double, double>> heard(const std::vector<double>& envelope, double threshold) {
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    const bool on = envelope[i] > threshold;
    const double t = static_cast<double>(i) * 0.005;
    if (on && (out.empty() || out.back().second >= 0.0)) out.emplace_back(t, -1.0);
    if (!on && !out.empty() && out.back().second < 0.0) out.back().second = t;
  }
  if (!out.empty() && out.back().second < 0.0)
    out.back().second = static_cast<double>(envelope.size()) * 0.005;
  return out;
}

class SystemSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pulse_.ok()) GTEST_SKIP() << "PulseAudio could not be started";
  }
  test::PrivatePulse pulse_;
  test::TempDir dir_;
};

TEST_F(SystemSoundTest, EveryStreamOfTheApplicationIsHeardAtItsTimeAndNothingElse) {
  const auto tone = write_bursts(dir_ / "tone.raw", 0.5, 1000.0, 0.5, {0.0});
  // Another program plays all along, from before the recording.
  test::TonePlayer other(3000.0, 4.5, 0.5);
  std::this_thread::sleep_for(300ms);
  // The application: silent at first, then a stream, a pause without any stream, then a new stream. Its
  // streams carry the shell's own process id, as a program's streams all do. It begins once both
  // recorders follow.
  Command cmd("sh");
  const std::string play = "PULSE_PROP=\"application.process.id=$$\" " + paplay_line(tone);
  cmd.add({"-c", "read go; sleep 0.3; " + play + "; sleep 0.7; " + play});
  cmd.stdin_mode = Stdio::Pipe;
  auto app = spawn(cmd);
  ASSERT_TRUE(app);
  auto only_app = start_audio_recorder(audio_source::SystemAudio{app->pid()}, dir_ / "system.wav");
  auto everything = start_audio_recorder(audio_source::SystemAudio{std::nullopt}, dir_ / "all.wav");
  ASSERT_TRUE(wait_until_following(*only_app.first_100ns) && wait_until_following(*everything.first_100ns));
  ASSERT_EQ(::write(app->stdin_pipe.get(), "go\n", 3), 3);
  ASSERT_TRUE(app->wait());
  std::this_thread::sleep_for(400ms);
  // Both stop at once, so that both tracks end together.
  const auto stop_at = process_clock_100ns();
  only_app.stop->store(true);
  everything.stop->store(true);
  only_app.drop_audio_recorder();
  everything.drop_audio_recorder();
  const auto stopped_at = process_clock_100ns();
  EXPECT_FALSE(only_app.error());
  EXPECT_FALSE(everything.error());

  auto app_wav = test::read_wav(dir_ / "system.wav");
  auto all_wav = test::read_wav(dir_ / "all.wav");
  ASSERT_TRUE(app_wav && all_wav);
  // Where each tone is in the reference, on the session clock.
  const double app_first = static_cast<double>(*only_app.first_sample_100ns()) / 1e7;
  const double all_first = static_cast<double>(*everything.first_sample_100ns()) / 1e7;
  const auto in_app = heard(tone_envelope(app_wav->samples, 1000.0), 0.15);
  const auto in_all = heard(tone_envelope(all_wav->samples, 1000.0), 0.15);
  // Two tones of 0.5 s; a player that a loaded machine starves plays one in pieces, the same in both tracks.
  double total = 0.0;
  for (const auto& [from, to] : in_all) total += to - from;
  EXPECT_NEAR(total, 1.0, 0.1);
  ASSERT_GE(in_all.size(), 2u);
  ASSERT_EQ(in_app.size(), in_all.size()) << "every stream of the application is in its track";
  for (std::size_t i = 0; i < in_all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(app_first + in_app[i].first, all_first + in_all[i].first, 0.05);
    EXPECT_NEAR(app_first + in_app[i].second, all_first + in_all[i].second, 0.05);
  }
  // The other program is in the reference and nowhere in the application's track, not even before the
  // application's first stream.
  const auto other_all = tone_envelope(all_wav->samples, 3000.0);
  const auto other_app = tone_envelope(app_wav->samples, 3000.0);
  EXPECT_GT(*std::max_element(other_all.begin(), other_all.end()), 0.3);
  EXPECT_LT(*std::max_element(other_app.begin(), other_app.end()), 0.05);  // the tone is 0.5
  // Each track runs from its recorder's start to the stop, silence included.
  for (const auto& [first, frames] : {std::pair{app_first, app_wav->frames}, {all_first, all_wav->frames}}) {
    const double end = first + static_cast<double>(frames) / 48000.0;
    EXPECT_GT(end, static_cast<double>(stop_at) / 1e7 - 0.1);
    EXPECT_LT(end, static_cast<double>(stopped_at) / 1e7 + 0.1);
  }
}

// Seconds in which `hz` is heard at full strength (a tone of 0.5) in a track.
double seconds_heard(const test::WavData& wav, double hz) {
  double total = 0.0;
  for (const auto& [from, to] : heard(tone_envelope(wav.samples, hz), 0.3)) total += to - from;
  return total;
}

// Waits until each file holds at least half a second of each of its tones (a track's header is brought up to
// date as it is written, so a file can be read while its take runs); false after a generous deadline.
bool wait_until_heard(const std::vector<std::pair<std::filesystem::path, std::vector<double>>>& files) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const bool all = std::all_of(files.begin(), files.end(), [](const auto& file) {
      auto wav = test::read_wav(file.first);
      return wav && std::all_of(file.second.begin(), file.second.end(),
                                [&](double hz) { return seconds_heard(*wav, hz) >= 0.5; });
    });
    if (all) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// paplay of `raw` through `sh -c`, with `prefix` before it and `suffix` after it.
Result<Child> spawn_player(const std::filesystem::path& raw, const std::string& prefix = "",
                           const std::string& suffix = "") {
  Command cmd("sh");
  cmd.add({"-c", prefix + paplay_line(raw) + suffix});
  return spawn(cmd);
}

// Three programs play at once: the application from a helper's helper (1000 Hz), an unrelated program
// (3000 Hz) and one whose stream says it is this program (2000 Hz). Which of them each take hears.
TEST_F(SystemSoundTest, AWindowTakeHearsItsApplicationsFamilyAndOtherTakesAllButOurOwn) {
  // The tones outlast any take: a sound server may render a stream that has just started only a second or two
  // later (an output that has just woken up), and each take lasts until its tones are in.
  const auto raw = [&](const char* name, double hz) {
    return write_bursts(dir_ / name, 30.0, hz, 30.0, {0.0});
  };
  // The window's process: its player is a grandchild.
  auto app = spawn_player(raw("app.raw", 1000.0), "sh -c \"", "; true\"; true");
  auto other = spawn_player(raw("other.raw", 3000.0));
  auto ours = spawn_player(raw("ours.raw", 2000.0),
                           "PULSE_PROP=\"application.process.id=" + std::to_string(::getpid()) + "\" ");
  ASSERT_TRUE(app && other && ours);
  auto ended = spawn(Command("true"));
  ASSERT_TRUE(ended && ended->wait());
  // All three streams play before any take starts.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    auto server = pulse::query_server();
    if (server && server->sink_inputs.size() >= 3) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the players did not start";
    std::this_thread::sleep_for(20ms);
  }
  struct Case {
    const char* what;
    std::optional<std::int32_t> pid;
    bool app, other;  // heard; our own never is
  };
  const Case cases[] = {
      {"window", app->pid(), true, false},
      {"window whose process ended", ended->pid(), true, true},
      {"display", std::nullopt, true, true},
  };
  std::vector<AudioRecorder> takes;
  std::vector<std::pair<std::filesystem::path, std::vector<double>>> expected;
  for (const auto& c : cases) {
    const auto file = dir_ / (std::string(c.what) + ".wav");
    takes.push_back(start_audio_recorder(audio_source::SystemAudio{c.pid}, file));
    expected.emplace_back(file, std::vector<double>{});
    if (c.app) expected.back().second.push_back(1000.0);
    if (c.other) expected.back().second.push_back(3000.0);
  }
  for (auto& t : takes) ASSERT_TRUE(wait_until_following(*t.first_100ns));
  // Every take runs until what it must hear has been in it for a while, so that what it must not hear, which
  // played all along, had its chance too.
  EXPECT_TRUE(wait_until_heard(expected)) << "the takes did not hear their tones";
  for (auto& t : takes) t.drop_audio_recorder();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].what);
    EXPECT_FALSE(takes[k].error());
    auto wav = test::read_wav(expected[k].first);
    ASSERT_TRUE(wav);
    auto loudest = [&](double hz) {
      const auto e = tone_envelope(wav->samples, hz);
      return e.empty() ? 0.0 : *std::max_element(e.begin(), e.end());
    };
    // A tone is heard at its full 0.5, or not at all (what is left is the other tones' edges).
    auto heard_tone = [&](double hz) {
      const double a = loudest(hz);
      EXPECT_TRUE(a > 0.3 || a < 0.1) << hz << " Hz at " << a;
      return a > 0.3;
    };
    EXPECT_EQ(heard_tone(1000.0), cases[k].app);
    EXPECT_EQ(heard_tone(3000.0), cases[k].other);
    EXPECT_FALSE(heard_tone(2000.0));
  }
}

// A player that leaves its buffer to the sound server, as most players do: the output then runs at its
// default latency (seconds) and renders that far ahead.
Result<Child> spawn_default_player(const std::filesystem::path& raw) {
  Command cmd("paplay");
  cmd.add({"--raw", "--format=float32le", "--rate=48000", "--channels=1", raw.string()});
  return spawn(cmd);
}

// Waits until the sound server lists a stream of `pid` (a look at the server, no stream of its own).
bool wait_until_playing(std::int32_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto server = pulse::query_server()) {
      for (const auto& s : server->sink_inputs) {
        if (s.pid == pid) return true;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Sound that was already playing when a take starts is in the take from its first moments, for a display
// take and for a window take alike. Nothing but the program touches the sound server before the take: a
// default player started two seconds before, and the output hold that the home screen keeps while it shows
// computer sound on (from before the player, or from after it), handed to the take as the home screen does.
// Prints where the sound first appears in each track.
TEST_F(SystemSoundTest, SoundAlreadyPlayingIsInATakeFromItsStart) {
  struct Case {
    const char* what;
    bool window;
    // The player started before the home screen showed computer sound on (it had played for two seconds
    // then), not after.
    bool player_first;
  };
  const Case cases[] = {
      {"display", false, false},
      {"window, home screen shown first", true, false},
      {"window, player started first", true, true},
  };
  const auto tone = write_bursts(dir_ / "tone.raw", 30.0, 1000.0, 30.0, {0.0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<OutputHold> hold;
    if (!c.player_first) hold = OutputHold::start();
    auto player = spawn_default_player(tone);
    ASSERT_TRUE(player);
    ASSERT_TRUE(wait_until_playing(player->pid())) << "the player did not start";
    std::this_thread::sleep_for(2s);
    if (c.player_first) {
      hold = OutputHold::start();
      std::this_thread::sleep_for(2s);
    }
    ASSERT_TRUE(hold && hold->holding());
    const auto file = dir_ / (std::string(c.what) + ".wav");
    AudioRecorder take = start_audio_recorder(
        audio_source::SystemAudio{c.window ? std::optional<std::int32_t>(player->pid()) : std::nullopt},
        file);
    ASSERT_TRUE(wait_until_following(*take.first_100ns));
    EXPECT_TRUE(wait_until_heard({{file, {1000.0}}}));
    take.drop_audio_recorder();
    hold.reset();
    (void)player->kill();
    (void)player->wait();
    EXPECT_FALSE(take.error());
    auto wav = test::read_wav(file);
    ASSERT_TRUE(wav);
    const auto stretches = heard(tone_envelope(wav->samples, 1000.0), 0.3);
    ASSERT_FALSE(stretches.empty());
    std::printf("%s take: sound already playing first heard %.3f s into the track\n", c.what,
                stretches.front().first);
    // Only the moment it takes to attach is missing, never the second or more that the output had rendered
    // ahead of what a monitor of one stream hears.
    EXPECT_LT(stretches.front().first, 0.5);
  }
}

TEST_F(SystemSoundTest, AStreamMovedToAnotherOutputIsStillHeard) {
  ASSERT_EQ(pulse_.pactl("load-module module-null-sink sink_name=vsink2 rate=48000"), 0);
  test::TonePlayer app(1000.0, 8.0, 0.5);
  // A new null output sleeps for its first two seconds or so, whatever is played to it.
  std::this_thread::sleep_for(2000ms);
  auto rec = start_audio_recorder(audio_source::SystemAudio{app.pid()}, dir_ / "system.wav");
  ASSERT_TRUE(wait_until_following(*rec.first_100ns));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::optional<std::uint32_t> input;
  while (!input && std::chrono::steady_clock::now() < deadline) {
    if (auto server = pulse::query_server()) {
      for (const auto& s : server->sink_inputs) {
        if (s.pid == app.pid()) input = s.index;
      }
    }
    if (!input) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(input) << "the player did not start";
  std::this_thread::sleep_for(1000ms);
  ASSERT_EQ(pulse_.pactl("move-sink-input " + std::to_string(*input) + " vsink2"), 0);
  // The tone comes back once the new output plays it.
  std::this_thread::sleep_for(1000ms);
  while (rec.level->load() < 0.3f && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  const float level_after_move = rec.level->load();
  rec.drop_audio_recorder();
  EXPECT_FALSE(rec.error());
  EXPECT_GT(level_after_move, 0.3f);
  auto wav = test::read_wav(dir_ / "system.wav");
  ASSERT_TRUE(wav);
  double total = 0.0;
  for (const auto& [from, to] : heard(tone_envelope(wav->samples, 1000.0), 0.15)) total += to - from;
  EXPECT_GT(total, 1.6);  // before and after the move, apart from the moment of it
}

TEST_F(SystemSoundTest, AStalledRecorderMovesNoSound) {
  // Clicks 300 ms apart in one stream, so their spacing in the track is known.
  std::vector<double> starts;
  for (int k = 0; k < 8; ++k) starts.push_back(0.2 + 0.3 * k);
  const auto clicks = write_bursts(dir_ / "clicks.raw", 2.8, 2000.0, 0.02, starts);
  const auto path = dir_ / "system.wav";
  std::atomic<bool> stop{false};
  std::atomic<float> level{0.0f};
  std::atomic<std::int64_t> first{no_first_sample};
  SystemSoundHooks hooks;
  bool stalled = false;
  // Once the first click has been written, the reader stops for half a second while sound goes on.
  hooks.before_read = [&] {
    if (!stalled && level.load() > 0.1f) {
      stalled = true;
      std::this_thread::sleep_for(500ms);
    }
  };
  Result<void> result;
  std::jthread recorder(
      [&] { result = system_audio_capture_loop(std::nullopt, path, stop, level, first, hooks); });
  EXPECT_TRUE(wait_until_following(first));
  Command cmd("sh");
  cmd.add({"-c", paplay_line(clicks)});
  auto player = spawn(cmd);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->wait());
  std::this_thread::sleep_for(400ms);
  stop = true;
  recorder.join();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(stalled);

  auto wav = test::read_wav(path);
  ASSERT_TRUE(wav);
  std::vector<double> onsets;
  for (std::size_t i = 0; i < wav->samples.size() / 2; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    if (std::fabs(wav->samples[2 * i]) > 0.2f && (onsets.empty() || t - onsets.back() > 0.1))
      onsets.push_back(t);
  }
  ASSERT_EQ(onsets.size(), starts.size());
  for (std::size_t k = 1; k < onsets.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(onsets[k] - onsets[0], starts[k] - starts[0], 0.03);
  }
}

// Tones played, each with when it was played (it lies between the start of its player and its end).
struct Tones {
  std::vector<std::pair<std::int64_t, std::int64_t>> played;
  void play() {
    const std::int64_t from = process_clock_100ns();
    test::play_tone(1000.0, 0.3);
    played.emplace_back(from, process_clock_100ns());
  }
  // Tones, one after another, until every recorder's meter has shown one (watched while each plays and for a
  // while after, as the writer holds sound back); false after a generous deadline.
  bool play_until_heard(const std::vector<const AudioRecorder*>& recorders) {
    std::vector<bool> heard_by(recorders.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::atomic<bool> done{false};
      std::jthread player([&] {
        play();
        done = true;
      });
      const auto until = std::chrono::steady_clock::now() + 20s;
      std::optional<std::chrono::steady_clock::time_point> quiet_from;
      while (std::chrono::steady_clock::now() < until) {
        for (std::size_t i = 0; i < recorders.size(); ++i) {
          if (recorders[i]->level->load() > 0.2f) heard_by[i] = true;
        }
        if (done && !quiet_from) quiet_from = std::chrono::steady_clock::now();
        if (quiet_from && std::chrono::steady_clock::now() - *quiet_from > 1500ms) break;
        std::this_thread::sleep_for(5ms);
      }
      player.join();
      if (std::all_of(heard_by.begin(), heard_by.end(), [](bool b) { return b; })) return true;
    }
    return false;
  }
};

// A track recorded through an interruption that began at `interrupted_at`: it keeps pace with the clock to
// its stop, its first tone comes before the interruption and its last after it, and every tone heard lies
// where one was played.
void expect_tones_in_place(const std::filesystem::path& file, std::int64_t first_sample_100ns,
                           const Tones& tones, std::int64_t interrupted_at, std::int64_t stopped_at,
                           std::int64_t dropped_at) {
  auto wav = test::read_wav(file);
  ASSERT_TRUE(wav);
  const auto seconds = [&](std::int64_t t) { return static_cast<double>(t - first_sample_100ns) / 1e7; };
  const double length = static_cast<double>(wav->frames) / 48000.0;
  EXPECT_GT(length, seconds(stopped_at) - 0.15);
  EXPECT_LT(length, seconds(dropped_at) + 0.15);
  const auto stretches = heard(tone_envelope(wav->samples, 1000.0), 0.1);
  ASSERT_GE(stretches.size(), 2u);
  EXPECT_LT(stretches.front().first, seconds(tones.played.front().second));
  EXPECT_GT(stretches.back().first, seconds(interrupted_at));
  for (const auto& [at, end] : stretches) {
    const bool placed = std::any_of(tones.played.begin(), tones.played.end(), [&](const auto& tone) {
      return at > seconds(tone.first) - 0.05 && at < seconds(tone.second);
    });
    EXPECT_TRUE(placed) << "a tone heard at " << at << " s";
  }
}

// The sound server killed mid-take and started again on the same socket: both recorders come back to it, and
// each tone sits in both tracks where it was played, the stretch without a server silent in its place.
TEST_F(SystemSoundTest, ARestartedServerIsRecordedAgainWithBothTracksInPlace) {
  auto mic = start_audio_recorder(audio_source::Microphone{std::nullopt}, dir_ / "mic.wav");
  auto sys = start_audio_recorder(audio_source::SystemAudio{std::nullopt}, dir_ / "system.wav");
  ASSERT_TRUE(wait_until_following(*mic.first_100ns));
  ASSERT_TRUE(wait_until_following(*sys.first_100ns));
  std::this_thread::sleep_for(300ms);
  Tones tones;
  tones.play();
  std::this_thread::sleep_for(300ms);
  const auto restarted_at = process_clock_100ns();
  ASSERT_TRUE(pulse_.restart());
  // The meters fall back to quiet meanwhile; then both recorders hear the new server once they are back.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(tones.play_until_heard({&mic, &sys})) << "the recorders did not come back";
  const auto stopped_at = process_clock_100ns();
  mic.drop_audio_recorder();
  sys.drop_audio_recorder();
  const auto dropped_at = process_clock_100ns();
  EXPECT_FALSE(mic.error());
  EXPECT_FALSE(sys.error());
  for (const auto& [name, rec] : {std::pair{"mic.wav", &mic}, std::pair{"system.wav", &sys}}) {
    SCOPED_TRACE(name);
    expect_tones_in_place(dir_ / name, *rec->first_sample_100ns(), tones, restarted_at, stopped_at,
                          dropped_at);
  }
}

// The microphone goes away mid-take (unplugged) and comes back under the same name: it is recorded again, the
// stretch without it silent in place.
TEST_F(SystemSoundTest, AMicrophoneThatComesBackIsRecordedAgainInPlace) {
  auto mic = start_audio_recorder(audio_source::Microphone{std::nullopt}, dir_ / "mic.wav");
  ASSERT_TRUE(wait_until_following(*mic.first_100ns));
  std::this_thread::sleep_for(300ms);
  Tones tones;
  tones.play();
  std::this_thread::sleep_for(300ms);
  const auto gone_at = process_clock_100ns();
  ASSERT_EQ(pulse_.pactl("unload-module module-remap-source"), 0);
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(pulse_.pactl("load-module module-remap-source master=vsink.monitor source_name=vmic"), 0);
  ASSERT_TRUE(tones.play_until_heard({&mic})) << "the microphone was not recorded again";
  const auto stopped_at = process_clock_100ns();
  mic.drop_audio_recorder();
  const auto dropped_at = process_clock_100ns();
  EXPECT_FALSE(mic.error());
  expect_tones_in_place(dir_ / "mic.wav", *mic.first_sample_100ns(), tones, gone_at, stopped_at, dropped_at);
}

}  // namespace
}  // namespace vorlami
