#pragma once
// The input-event journal "events.jsonl": while a recording runs, one thread samples the pointer, its buttons
// and the keys every 7 ms and appends one compact JSON object a line: cursor positions (fractions of the
// recorded display or window), clicks, typing and shortcut labels. The assembler turns the file into the
// project's Events; a crash keeps every line written so far.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/capture_types.hpp"
#include "platform/hotkeys.hpp"
#include "platform/input_poll.hpp"
#include "platform/keyboard.hpp"
#include "project/model.hpp"
#include "util/error.hpp"
#include "util/process.hpp"

namespace vorlami {

namespace journal_line {
struct Cursor {  // "c"
  double t = 0.0;
  float x = 0.0f;
  float y = 0.0f;
  CursorKind k = CursorKind::Arrow;
  bool v = true;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};
struct Click {  // "k"
  double t = 0.0;
  float x = 0.0f;
  float y = 0.0f;
  bool r = false;  // right button
  friend bool operator==(const Click&, const Click&) = default;
};
struct Typing {  // "w"
  double t = 0.0;
  friend bool operator==(const Typing&, const Typing&) = default;
};
struct Shortcut {  // "s"
  double t = 0.0;
  std::string l;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
}  // namespace journal_line

using JournalLine =
    std::variant<journal_line::Cursor, journal_line::Click, journal_line::Typing, journal_line::Shortcut>;

// The compact text of a line, without its "\n": "e" first, then the kind's members; floats shortest at
// their own width, non-finite ones null.
std::string serialize_journal_line(const JournalLine& line);
// One line: "e" one of "c", "k", "s", "w" and every member of that kind, in any order; unknown members
// ignored; whole numbers accepted for floats.
Result<JournalLine> deserialize_journal_line(std::string_view text);

// The journal file, written in whole lines through an 8192-byte buffer: a buffer never ends inside a line,
// so a crash tears at most the line being written by the system.
class JournalWriter {
 public:
  // Creates or truncates the file (permission bits 0666 before the process mask).
  static Result<JournalWriter> create(const std::filesystem::path& path);
  JournalWriter(JournalWriter&&) = default;
  JournalWriter& operator=(JournalWriter&&) = default;
  ~JournalWriter() { flush(); }

  void write_line(std::string_view text);  // appends text and "\n"
  void flush();                            // errors dropped

 private:
  explicit JournalWriter(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
  std::string buffer_;
};

// Appends the line; does nothing without a writer; write errors are dropped.
void write_event_line(const JournalLine& line, JournalWriter* writer);

// A key event of one pass: a shortcut label, or none for anonymous typing.
struct KeystrokeEvent {
  std::optional<std::string> label;
  friend bool operator==(const KeystrokeEvent&, const KeystrokeEvent&) = default;
};

// What one new press of key `code` gives with the modifiers `flags`: Ctrl, Super, an F key or Escape make a
// shortcut labelled with the held modifiers in the order "Super", "Alt", "⇧", "Ctrl", then the key's text
// (the table's, else key_label); other character and keypad keys are typing; modifier keys and the rest
// give nothing.
std::optional<KeystrokeEvent> keystroke_of(std::uint16_t code, std::uint32_t flags,
                                           const std::vector<KeyLabel>& labels);

// The key code that a hot key's virtual-key code stands for, found as the hot keys find it: a letter on the
// key that shows it in the layout's table (its US position when none does), a digit on the number row, the
// named and F keys on their own keys; none for the others.
std::optional<std::uint16_t> hotkey_key_code(std::uint32_t virtual_key, const std::vector<KeyLabel>& labels);

// Whether a press of `code` with exactly these modifiers fires one of our own system-wide hot keys. Such a
// press is the user driving the recorder, not part of what is recorded: it gives no journal line.
bool is_own_hotkey(std::uint16_t code, std::uint32_t flags, const std::vector<KeyLabel>& labels,
                   const std::vector<KeyBinding>& hotkeys);

// The new key presses of a pass, in key-code order (keystroke_of each); updates `down` so that a held key
// counts once. Presses of `hotkeys`, and every press while keys go to our own window, give nothing.
std::vector<KeystrokeEvent> format_keystroke_label(std::array<bool, 128>& down,
                                                   const std::vector<KeyLabel>& labels,
                                                   const InputSnapshot& input,
                                                   const std::vector<KeyBinding>& hotkeys = {});

// The modifiers held by a key-down table (the modifier keys' codes), as key_flag_* bits.
std::uint32_t flags_of_keys(const std::array<bool, 128>& down);

// What the journal loop needs from outside, so that tests can drive it with scripted input and time.
struct JournalEnvironment {
  InputPoller* poller = nullptr;            // none: the journal only waits for the stop
  std::function<std::int64_t()> now_100ns;  // the process clock
  std::function<void()> sleep;              // one pause between passes (7 ms)
  std::vector<KeyLabel> labels;             // 128 key labels
  std::vector<KeyBinding> own_hotkeys;      // our record and pause hot keys, left out of the journal
};

// The journal loop; returns the events it wrote. With a latching poller every press between two passes
// counts, at its own time (never later than the pass that reads it, never before the event written before
// it), with the modifiers held at that moment; the pass's cursor position is the press's position. A press
// on one of our own windows, or a key that goes to one (the poll says so), is the user driving the recorder
// and gives no click or key.
Events run_input_journal(JournalEnvironment& env, const CaptureTarget& target,
                         const std::filesystem::path& folder, const std::atomic<bool>& stop,
                         std::int64_t t0_100ns);

// The body of the journal thread: reads the X server on a connection of its own, labels keys with the
// process-wide layout table when the shell has built it (else the layout-free labels), leaves the presses
// of `own_hotkeys`, the clicks on this process's windows and the keys that go to them out, and stops within
// one pass once `stop` is set.
Events input_event_recorder(const CaptureTarget& target, const std::filesystem::path& folder,
                            const std::atomic<bool>& stop, std::int64_t t0_100ns,
                            const std::vector<KeyBinding>& own_hotkeys = {});

}  // namespace vorlami
