#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <string>

#include "capture/assembly.hpp"
#include "capture/journal.hpp"
#include "support/test_support.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

TEST(JournalLines, TextsAreByteExact) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    JournalLine line;
    const char* want;
  };
  const Case cases[] = {
      {journal_line::Cursor{1.234, 0.5f, 0.25f, CursorKind::Arrow, true},
       R"({"e":"c","t":1.234,"x":0.5,"y":0.25,"k":"Arrow","v":true})"},
      {journal_line::Cursor{0.0, 0.1f, -1.5f, CursorKind::IBeam, false},
       R"({"e":"c","t":0.0,"x":0.1,"y":-1.5,"k":"IBeam","v":false})"},
      {journal_line::Click{2.0, nan, 1.0f / 3.0f, true},
       R"({"e":"k","t":2.0,"x":null,"y":0.33333334,"r":true})"},
      {journal_line::Typing{3.5}, R"({"e":"w","t":3.5})"},
      {journal_line::Shortcut{3.5, "Ctrl \"S\""}, R"({"e":"s","t":3.5,"l":"Ctrl \"S\""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_journal_line(c.line), c.want);
}

TEST(JournalLines, Reader) {
  EXPECT_EQ(deserialize_journal_line(R"({"t":1,"v":false,"k":"Hand","y":2,"x":1,"e":"c"})").value(),
            JournalLine(journal_line::Cursor{1.0, 1.0f, 2.0f, CursorKind::Hand, false}));
  EXPECT_EQ(deserialize_journal_line(R"({"e":"w","t":1,"extra":[1]})").value(),
            JournalLine(journal_line::Typing{1.0}));
  EXPECT_EQ(deserialize_journal_line(R"({"e":"s","t":0.5,"l":"Esc"})").value(),
            JournalLine(journal_line::Shortcut{0.5, "Esc"}));
  for (const char* bad :
       {R"({"e":"x","t":1})", R"({"e":"w"})", R"({"e":"c","t":1,"x":0,"y":0,"k":"Pointer","v":true})",
        R"({"e":"k","t":1,"x":0,"y":0})", R"({"e":"w","e":"s","t":1})", R"({"t":1})", "[1]",
        R"({"e":"w","t":null})", "{\"e\":\"w\",\"t\":1"})
    EXPECT_FALSE(deserialize_journal_line(bad)) << bad;
}

InputSnapshot keys(std::initializer_list<std::uint16_t> codes, std::uint32_t flags = 0) {
  InputSnapshot s;
  for (auto c : codes) s.keys[c] = true;
  s.flags = flags;
  return s;
}

TEST(JournalKeys, LabelsAndTyping) {
  test::UiLanguage lang(true);
  const auto us = collect_key_labels(0, 128);
  auto french = us;
  french[12] = "A";  // an AZERTY layout's key left of Z
  const KeystrokeEvent typing{std::nullopt};
  struct Case {
    const char* name;
    InputSnapshot input;
    const std::vector<KeyLabel>* labels;
    std::vector<KeystrokeEvent> want;
  };
  const Case cases[] = {
      {"Ctrl+C", keys({59, 8}, key_flag_command), &us, {{"Ctrl C"}}},
      {"Super+Shift+Ctrl+K",
       keys({40}, key_flag_control | key_flag_shift | key_flag_command),
       &us,
       {{"Super ⇧ Ctrl K"}}},
      {"Alt+Ctrl+Left", keys({123}, key_flag_option | key_flag_command), &us, {{"Alt Ctrl ←"}}},
      {"Escape alone", keys({53}), &us, {{"Esc"}}},
      {"F5 alone", keys({96}), &us, {{"F5"}}},
      {"Tab alone", keys({48}), &us, {}},
      {"abc", keys({0, 11, 8}), &us, {typing, typing, typing}},
      {"Shift+A is typing", keys({56, 0}, key_flag_shift), &us, {typing}},
      {"Alt+A is typing", keys({58, 0}, key_flag_option), &us, {typing}},
      {"modifiers alone", keys({54, 55, 56, 57, 58, 59, 60, 61, 62, 63}, key_flag_command), &us, {}},
      {"keypad and backspace", keys({51, 82, 92}), &us, {typing, typing, typing}},
      {"the layout's text", keys({12}, key_flag_command), &french, {{"Ctrl A"}}},
      {"ISO key without text", keys({10}, key_flag_command), &us, {}},
  };
  for (const auto& c : cases) {
    std::array<bool, 128> down{};
    EXPECT_EQ(format_keystroke_label(down, *c.labels, c.input), c.want) << c.name;
  }
}

TEST(JournalKeys, AHeldKeyCountsOnce) {
  const auto us = collect_key_labels(0, 128);
  std::array<bool, 128> down{};
  down[0] = true;  // held when the recording started
  EXPECT_TRUE(format_keystroke_label(down, us, keys({0})).empty());
  EXPECT_TRUE(format_keystroke_label(down, us, keys({})).empty());
  EXPECT_EQ(format_keystroke_label(down, us, keys({0})).size(), 1u);
  EXPECT_TRUE(format_keystroke_label(down, us, keys({0})).empty());
}

// Scripted input: one snapshot per poll (the last one repeats), window bounds by a list of answers.
class ScriptedPoller : public InputPoller {
 public:
  std::deque<InputSnapshot> script;
  std::deque<std::optional<WindowRect>> windows;
  int window_lookups = 0;
  bool latching = false;
  bool latches() const override { return latching; }
  InputSnapshot poll() override {
    InputSnapshot s = script.front();
    if (script.size() > 1) script.pop_front();
    return s;
  }
  std::optional<WindowRect> window_bounds(std::uint32_t) override {
    ++window_lookups;
    auto w = windows.front();
    if (windows.size() > 1) windows.pop_front();
    return w;
  }
};

InputSnapshot at(std::int32_t x, std::int32_t y, bool left = false, bool right = false) {
  InputSnapshot s;
  s.x = x;
  s.y = y;
  s.left = left;
  s.right = right;
  return s;
}

// Runs the loop for `passes` passes of 0.1 s each.
struct JournalRun {
  Events events;
  std::string file;
};
JournalRun run_journal(ScriptedPoller& poller, const CaptureTarget& target, int passes,
                       std::vector<KeyBinding> hotkeys = {}) {
  test::TempDir dir;
  JournalRun run;
  std::atomic<bool> stop{false};
  std::int64_t now = 1000;
  int pass = 0;
  JournalEnvironment env;
  env.poller = &poller;
  env.now_100ns = [&] { return now; };
  env.sleep = [&] {
    now += 1'000'000;
    if (++pass == passes) stop = true;
  };
  env.labels = collect_key_labels(0, 128);
  env.own_hotkeys = std::move(hotkeys);
  run.events = run_input_journal(env, target, dir.path(), stop, 1000);
  run.file = test::read_text(dir / "events.jsonl");
  return run;
}

const CaptureTarget kDisplay = capture_target::Display{{"screen", 1, 100, 0, 200, 100, true}};

TEST(JournalLoop, StillCursorButtonsAndFile) {
  ScriptedPoller p;
  p.script = {at(0, 0, true, false),  // initial state: left held
              at(150, 50, true, false), at(150, 50, false, false), at(150, 50, true, true),
              at(150, 50, true, true)};
  JournalRun run = run_journal(p, kDisplay, 8);
  // A cursor line at the start, then every time more than 0.25 s passed (passes at 0.0 ... 0.7 s).
  ASSERT_EQ(run.events.cursor.size(), 3u);
  EXPECT_EQ(run.events.cursor[0], (CursorSample{0.0, 0.25f, 0.5f, CursorKind::Arrow, true}));
  EXPECT_DOUBLE_EQ(run.events.cursor[1].t, 0.3);
  EXPECT_DOUBLE_EQ(run.events.cursor[2].t, 0.6);
  // The held button gives nothing until pressed again; left before right in one pass.
  EXPECT_EQ(run.events.clicks, (std::vector<Click>{{0.2, 0.25f, 0.5f, false}, {0.2, 0.25f, 0.5f, true}}));
  // The file holds the same events, and the assembler reads them back.
  EXPECT_EQ(events_from_journal(run.file), run.events);
  EXPECT_TRUE(run.file.ends_with("\n"));
}

TEST(JournalLoop, MovementAndOtherDisplays) {
  ScriptedPoller p;
  p.script = {at(0, 0), at(100, 0), at(100, 0), at(0, 200)};
  JournalRun run = run_journal(p, kDisplay, 3);
  ASSERT_EQ(run.events.cursor.size(), 2u);
  EXPECT_EQ(run.events.cursor[1].x, -0.5f);
  EXPECT_EQ(run.events.cursor[1].y, 2.0f);
}

TEST(JournalLoop, WindowBoundsAreLookedUpAgain) {
  ScriptedPoller p;
  p.script = {at(0, 0), at(50, 40)};
  // Not found at the start: positions in points; found at the 12th pass; lost again: last rectangle kept.
  p.windows = {std::nullopt, std::nullopt, WindowRect{10, 20, 80, 40}, std::nullopt};
  const CaptureTarget window = capture_target::Window{{"Editor", "editor", 77, 0}};
  JournalRun run = run_journal(p, window, 30);
  ASSERT_GE(run.events.cursor.size(), 2u);
  EXPECT_EQ(run.events.cursor[0].x, 50.0f);
  EXPECT_EQ(run.events.cursor[0].y, 40.0f);
  const auto& later = run.events.cursor.back();
  EXPECT_EQ(later.x, 0.5f);
  EXPECT_EQ(later.y, 0.5f);
  EXPECT_EQ(p.window_lookups, 4);  // at the start, then passes 0, 12 and 24
}

TEST(JournalLoop, AnAreaIsMeasuredOnItsWholeDisplay) {
  ScriptedPoller p;
  p.script = {at(0, 0), at(200, 50)};
  const CaptureTarget area = capture_target::Area{{"screen", 1, 100, 0, 200, 100, true}, 10, 10, 50, 50};
  JournalRun run = run_journal(p, area, 1);
  ASSERT_EQ(run.events.cursor.size(), 1u);
  EXPECT_EQ(run.events.cursor[0].x, 0.5f);
  EXPECT_EQ(run.events.cursor[0].y, 0.5f);
}

TEST(JournalLoop, WithoutAnXServerTheJournalIsEmpty) {
  test::TempDir dir;
  std::atomic<bool> stop{false};
  JournalEnvironment env;
  env.now_100ns = [] { return 0; };
  int n = 0;
  env.sleep = [&] { stop = ++n == 3; };
  EXPECT_EQ(run_input_journal(env, kDisplay, dir.path(), stop, 0), Events{});
  EXPECT_EQ(test::read_text(dir / "events.jsonl"), "");
}

// Ctrl+Shift+R records, Ctrl+Shift+P pauses (modifier bits: 2 Ctrl, 4 Shift).
const std::vector<KeyBinding> kOwnHotkeys{{1, 6, 'R'}, {2, 6, 'P'}};

InputChange ev(InputChange::Kind kind, std::uint16_t code, double seconds) {
  return {kind, code, 1000 + static_cast<std::int64_t>(seconds * 1e7)};
}

TEST(JournalLoop, LatchedPressesCountAtTheirOwnTimeInTheirOrder) {
  using K = InputChange::Kind;
  ScriptedPoller p;
  p.latching = true;
  InputSnapshot busy = at(150, 50);
  busy.events = {
      ev(K::ButtonPress, 1, 0.05), ev(K::ButtonRelease, 1, 0.06),  // a click shorter than a pass
      ev(K::KeyPress, 59, 0.07),   ev(K::KeyPress, 8, 0.08),       // Ctrl+C, all within the pass
      ev(K::KeyRelease, 8, 0.085), ev(K::KeyRelease, 59, 0.09),
      ev(K::KeyPress, 0, 0.5),      // stamped after the pass that reads it: the pass's time
      ev(K::ButtonPress, 3, 0.02),  // stamped before the line written before it: that line's time
      ev(K::ButtonPress, 2, 0.1),   // the middle button makes no click
  };
  InputSnapshot more = at(150, 50);
  more.events = {
      ev(K::KeyPress, 0, 0.15),  // A still held
      ev(K::KeyPress, 59, 0.16),     ev(K::KeyPress, 56, 0.16),
      ev(K::KeyPress, 35, 0.17),                                    // our pause key
      ev(K::KeyRelease, 35, 0.17),   ev(K::KeyPress, 40, 0.18),     // Ctrl+Shift+K
      ev(K::ButtonRelease, 3, 0.19), ev(K::ButtonPress, 3, 0.195),  // right again
  };
  p.script = {at(0, 0), at(150, 50), busy, more, at(150, 50)};
  JournalRun run = run_journal(p, kDisplay, 4, kOwnHotkeys);

  EXPECT_EQ(
      run.events.clicks,
      (std::vector<Click>{{0.05, 0.25f, 0.5f, false}, {0.1, 0.25f, 0.5f, true}, {0.195, 0.25f, 0.5f, true}}));
  EXPECT_EQ(run.events.keys, (std::vector<KeyPress>{{0.08, "Ctrl C"}, {0.18, "⇧ Ctrl K"}}));
  EXPECT_EQ(run.events.typing, (std::vector<double>{0.1}));
  // The lines follow the events' order, and the assembler reads back what was collected.
  const auto click = run.file.find(R"({"e":"k","t":0.05,)");
  const auto copy = run.file.find(R"({"e":"s","t":0.08,"l":"Ctrl C"})");
  const auto typing = run.file.find(R"({"e":"w","t":0.1})");
  ASSERT_NE(click, std::string::npos) << run.file;
  EXPECT_LT(click, copy);
  EXPECT_LT(copy, typing);
  EXPECT_EQ(run.file.find("Ctrl P"), std::string::npos);
  EXPECT_EQ(events_from_journal(run.file), run.events);
}

TEST(JournalLoop, PolledPressesOfOurHotkeysLeaveNoLine) {
  ScriptedPoller p;
  InputSnapshot pause = at(150, 50);
  pause.keys[35] = pause.keys[56] = pause.keys[59] = true;
  pause.flags = key_flag_command | key_flag_shift;
  InputSnapshot record = pause;
  record.keys[35] = false;
  record.keys[15] = true;
  InputSnapshot other = record;
  other.keys[15] = false;
  other.keys[40] = true;
  p.script = {at(0, 0), pause, record, other};
  JournalRun run = run_journal(p, kDisplay, 3, kOwnHotkeys);
  EXPECT_EQ(run.events.keys, (std::vector<KeyPress>{{0.2, "⇧ Ctrl K"}}));
}

// A press on one of our own windows (the poll says the pointer is over it) is the user driving the
// recorder: no click, and a press elsewhere afterwards still is one, read as events or as button states.
TEST(JournalLoop, PressesOnOurOwnWindowsGiveNoClick) {
  using K = InputChange::Kind;
  for (const bool latching : {true, false}) {
    SCOPED_TRACE(latching ? "latched" : "polled");
    ScriptedPoller p;
    p.latching = latching;
    InputSnapshot on_ours = at(150, 50, !latching);
    on_ours.on_own_window = true;
    InputSnapshot released = at(150, 50);
    InputSnapshot elsewhere = at(120, 25, !latching);
    if (latching) {
      on_ours.events = {ev(K::ButtonPress, 1, 0.05), ev(K::ButtonRelease, 1, 0.06),
                        ev(K::ButtonPress, 3, 0.07)};
      released.events = {ev(K::ButtonRelease, 3, 0.15)};
      elsewhere.events = {ev(K::ButtonPress, 1, 0.25)};
    }
    p.script = {at(0, 0), at(150, 50), on_ours, released, elsewhere, at(120, 25)};
    JournalRun run = run_journal(p, kDisplay, 5);
    EXPECT_EQ(run.events.clicks, (std::vector<Click>{{latching ? 0.25 : 0.3, 0.1f, 0.25f, false}}));
    EXPECT_EQ(events_from_journal(run.file), run.events);
  }
}

// Keys that go to one of our own windows (the poll says so) are the user driving the recorder: no typing,
// no shortcut, and keys to another window afterwards are the recording's again, read as events or as key
// states. What they hold down still counts: the Ctrl held on our window makes the later C a shortcut.
TEST(JournalLoop, KeysToOurOwnWindowsGiveNoLine) {
  using K = InputChange::Kind;
  for (const bool latching : {true, false}) {
    SCOPED_TRACE(latching ? "latched" : "polled");
    ScriptedPoller p;
    p.latching = latching;
    InputSnapshot to_ours = at(150, 50);  // Tab, Space, then Ctrl+A, and Ctrl held
    to_ours.keys_to_own_window = true;
    InputSnapshot copy = at(150, 50);   // C with the Ctrl held before
    InputSnapshot space = at(150, 50);  // Space alone
    if (latching) {
      to_ours.events = {ev(K::KeyPress, 48, 0.05),   ev(K::KeyRelease, 48, 0.05), ev(K::KeyPress, 49, 0.06),
                        ev(K::KeyRelease, 49, 0.06), ev(K::KeyPress, 59, 0.07),   ev(K::KeyPress, 0, 0.08)};
      copy.events = {ev(K::KeyRelease, 0, 0.15), ev(K::KeyPress, 8, 0.16), ev(K::KeyRelease, 8, 0.17),
                     ev(K::KeyRelease, 59, 0.18)};
      space.events = {ev(K::KeyPress, 49, 0.25), ev(K::KeyRelease, 49, 0.26)};
    } else {
      to_ours.keys[49] = to_ours.keys[59] = to_ours.keys[0] = true;
      to_ours.flags = key_flag_command;
      copy.keys[59] = copy.keys[8] = true;
      copy.flags = key_flag_command;
      space.keys[49] = true;
    }
    p.script = {at(0, 0), at(150, 50), to_ours, copy, space, at(150, 50)};
    JournalRun run = run_journal(p, kDisplay, 5);
    EXPECT_EQ(run.events.keys, (std::vector<KeyPress>{{latching ? 0.16 : 0.2, "Ctrl C"}}));
    EXPECT_EQ(run.events.typing, (std::vector<double>{latching ? 0.25 : 0.3}));
    EXPECT_EQ(events_from_journal(run.file), run.events);
  }
}

// The server numbers the events it sends by the last of our requests it had read: an event numbered below a
// request came before the server handled that request, across the wrap of the numbers too.
TEST(ServerSequence, EventsBeforeOurRequest) {
  struct Case {
    std::uint32_t event;
    std::uint32_t request;
    bool before;
  };
  const Case cases[] = {
      {41, 42, true},          {42, 42, false},         {43, 42, false},        {0xffffffffu, 0, true},
      {0, 0xffffffffu, false}, {5, 0xfffffff0u, false}, {0xfffffff0u, 5, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sent_before_request(c.event, c.request), c.before) << c.event << " " << c.request;
}

TEST(JournalKeys, OurHotkeysAreFoundAsTheHotKeysFindThem) {
  const auto us = collect_key_labels(0, 128);
  auto french = us;  // AZERTY: the key at the US position of Q shows A, and the other way round
  french[0] = "Q";
  french[12] = "A";
  const std::uint32_t ctrl_shift = key_flag_command | key_flag_shift;
  struct Case {
    const char* name;
    KeyBinding binding;
    const std::vector<KeyLabel>* labels;
    std::uint16_t code;
    std::uint32_t flags;
    bool own;
  };
  const Case cases[] = {
      {"the letter's key", {1, 6, 'R'}, &us, 15, ctrl_shift, true},
      {"a missing Shift is another combination", {1, 6, 'R'}, &us, 15, key_flag_command, false},
      {"an extra Super is another combination", {1, 6, 'R'}, &us, 15, ctrl_shift | key_flag_control, false},
      {"another key", {1, 6, 'R'}, &us, 17, ctrl_shift, false},
      {"the layout's A", {1, 2, 'A'}, &french, 12, key_flag_command, true},
      {"not the US A on AZERTY", {1, 2, 'A'}, &french, 0, key_flag_command, false},
      {"a digit on the number row", {1, 1, '5'}, &us, 23, key_flag_option, true},
      {"an F key alone", {2, 0, 113}, &us, 120, 0, true},  // F2
      {"Space with Alt", {2, 1, 32}, &us, 49, key_flag_option, true},
      {"Insert has no key", {2, 0, 45}, &us, 114, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_own_hotkey(c.code, c.flags, *c.labels, {c.binding}), c.own);
  }
  EXPECT_FALSE(is_own_hotkey(15, ctrl_shift, us, {}));
}

TEST(JournalWriterTest, KeepsWholeLines) {
  test::TempDir dir;
  auto w = JournalWriter::create(dir / "events.jsonl");
  ASSERT_TRUE(w.has_value());
  const std::string line(1000, 'x');
  for (int i = 0; i < 9; ++i) w->write_line(line);
  // Whatever reached the file so far ends at a line boundary.
  const std::string partial = test::read_text(dir / "events.jsonl");
  EXPECT_EQ(partial.size() % 1001, 0u);
  EXPECT_GT(partial.size(), 0u);
  w->flush();
  EXPECT_EQ(test::read_text(dir / "events.jsonl").size(), 9u * 1001);
  EXPECT_FALSE(JournalWriter::create(dir / "missing" / "events.jsonl"));
}

}  // namespace
}  // namespace vorlami
