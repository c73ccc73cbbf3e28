#include "capture/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "capture/session_folder.hpp"
#include "capture/session_json.hpp"
#include "project/json_model.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami::json {

template <>
struct JsonRecord<journal_line::Cursor> {
  static constexpr std::string_view expected = "struct Cursor";
  static constexpr auto fields =
      std::make_tuple(field("t", &journal_line::Cursor::t), field("x", &journal_line::Cursor::x),
                      field("y", &journal_line::Cursor::y), field("k", &journal_line::Cursor::k),
                      field("v", &journal_line::Cursor::v));
};
template <>
struct JsonRecord<journal_line::Click> {
  static constexpr std::string_view expected = "struct Click";
  static constexpr auto fields =
      std::make_tuple(field("t", &journal_line::Click::t), field("x", &journal_line::Click::x),
                      field("y", &journal_line::Click::y), field("r", &journal_line::Click::r));
};
template <>
struct JsonRecord<journal_line::Typing> {
  static constexpr std::string_view expected = "struct Typing";
  static constexpr auto fields = std::make_tuple(field("t", &journal_line::Typing::t));
};
template <>
struct JsonRecord<journal_line::Shortcut> {
  static constexpr std::string_view expected = "struct Shortcut";
  static constexpr auto fields =
      std::make_tuple(field("t", &journal_line::Shortcut::t), field("l", &journal_line::Shortcut::l));
};

}  // namespace vorlami::json

namespace vorlami {
namespace {

constexpr Logger kLog{"journal"};

namespace fs = std::filesystem;
using session_json::ObjectWriter;

constexpr std::size_t kBufferSize = 8192;

template <class T>
Result<JournalLine> read_kind(const nlohmann::json& doc, json::Reader& r) {
  T value{};
  if (!json::read_value(doc, value, r)) return std::unexpected(std::move(*r.error));
  return JournalLine(std::move(value));
}

bool is_modifier_key(std::size_t code) {
  return code >= 54 && code <= 63;
}

bool is_typing_key(std::size_t code) {
  return (code <= 50 && code != 48) || code == 51 || (code >= 65 && code <= 92);
}

WindowRect reference_rect(const CaptureTarget& target, InputPoller* poller, const WindowRect& last,
                          bool at_start) {
  if (auto* d = std::get_if<capture_target::Display>(&target))
    return {d->display.x, d->display.y, d->display.width, d->display.height};
  if (auto* a = std::get_if<capture_target::Area>(&target))
    return {a->display.x, a->display.y, a->display.width, a->display.height};
  const auto& w = std::get<capture_target::Window>(target);
  std::optional<WindowRect> found = poller ? poller->window_bounds(w.window.window_id) : std::nullopt;
  if (found) return *found;
  return at_start ? WindowRect{} : last;
}

}  // namespace

std::string serialize_journal_line(const JournalLine& line) {
  std::string out;
  ObjectWriter o(out, false);
  std::visit(
      [&](const auto& l) {
        using T = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<T, journal_line::Cursor>) {
          o.key("e").string("c");
          o.key("t").f64(l.t);
          o.key("x").f32(l.x);
          o.key("y").f32(l.y);
          o.key("k").name(json::JsonEnum<CursorKind>::variants[static_cast<std::size_t>(l.k)]);
          o.key("v").boolean(l.v);
        } else if constexpr (std::is_same_v<T, journal_line::Click>) {
          o.key("e").string("k");
          o.key("t").f64(l.t);
          o.key("x").f32(l.x);
          o.key("y").f32(l.y);
          o.key("r").boolean(l.r);
        } else if constexpr (std::is_same_v<T, journal_line::Typing>) {
          o.key("e").string("w");
          o.key("t").f64(l.t);
        } else {
          o.key("e").string("s");
          o.key("t").f64(l.t);
          o.key("l").string(l.l);
        }
      },
      line);
  o.end();
  return out;
}

Result<JournalLine> deserialize_journal_line(std::string_view text) {
  json::Reader r;
  auto doc = json::parse_document(text, r);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (!doc->is_object()) return make_error("expected a journal line object");
  if (auto root = r.duplicates.find(r.path_key()); root != r.duplicates.end()) {
    if (std::find(root->second.begin(), root->second.end(), "e") != root->second.end()) {
      return make_error("duplicate field `e`");
    }
  }
  auto e = doc->find("e");
  if (e == doc->end() || !e->is_string()) return make_error("missing field `e`");
  const auto& kind = e->get_ref<const std::string&>();
  if (kind == "c") return read_kind<journal_line::Cursor>(*doc, r);
  if (kind == "k") return read_kind<journal_line::Click>(*doc, r);
  if (kind == "w") return read_kind<journal_line::Typing>(*doc, r);
  if (kind == "s") return read_kind<journal_line::Shortcut>(*doc, r);
  return make_error("unknown journal line kind `" + kind + "`");
}

Result<JournalWriter> JournalWriter::create(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return make_error(errno_text(errno));
  return JournalWriter(std::move(fd));
}

void JournalWriter::write_line(std::string_view text) {
  if (buffer_.size() + text.size() + 1 > kBufferSize) flush();
  buffer_.append(text);
  buffer_ += '\n';
  if (buffer_.size() >= kBufferSize) flush();
}

void JournalWriter::flush() {
  if (!fd_ || buffer_.empty()) return;
  const char* p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the lines that did not reach the file are lost
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void write_event_line(const JournalLine& line, JournalWriter* writer) {
  if (writer) writer->write_line(serialize_journal_line(line));
}

std::optional<KeystrokeEvent> keystroke_of(std::uint16_t code, std::uint32_t flags,
                                           const std::vector<KeyLabel>& labels) {
  if (code >= 128 || is_modifier_key(code)) return std::nullopt;
  const bool shortcut = (flags & (key_flag_command | key_flag_control)) != 0 ||
                        function_key_number(code).has_value() || code == 53;
  if (!shortcut) {
    if (is_typing_key(code)) return KeystrokeEvent{std::nullopt};
    return std::nullopt;
  }
  KeyLabel text = code < labels.size() && labels[code] ? labels[code] : key_label(code);
  if (!text) return std::nullopt;
  std::string label;
  auto symbol = [&](std::uint32_t flag, std::string_view name) {
    if (!(flags & flag)) return;
    if (!label.empty()) label += ' ';
    label += name;
  };
  symbol(key_flag_control, "Super");
  symbol(key_flag_option, "Alt");
  symbol(key_flag_shift, "⇧");
  symbol(key_flag_command, "Ctrl");
  if (!label.empty()) label += ' ';
  label += *text;
  return KeystrokeEvent{std::move(label)};
}

std::optional<std::uint16_t> hotkey_key_code(std::uint32_t virtual_key, const std::vector<KeyLabel>& labels) {
  // Letters and digits live on the main block (codes below 51); the keypad repeats some of their texts.
  auto main_block_key = [](auto&& shows) -> std::optional<std::uint16_t> {
    for (std::uint16_t code = 0; code <= 50; ++code)
      if (shows(code)) return code;
    return std::nullopt;
  };
  if (virtual_key >= 65 && virtual_key <= 90) {
    const std::string letter(1, static_cast<char>(virtual_key));
    if (auto code = main_block_key([&](std::uint16_t c) { return c < labels.size() && labels[c] == letter; }))
      return code;
    return main_block_key([&](std::uint16_t c) { return key_label(c) == letter; });
  }
  if (virtual_key >= 48 && virtual_key <= 57) {
    const std::string digit(1, static_cast<char>(virtual_key));
    return main_block_key([&](std::uint16_t c) { return key_label(c) == digit; });
  }
  if (virtual_key >= 112 && virtual_key <= 131) {
    for (std::uint16_t code = 0; code < 128; ++code)
      if (function_key_number(code) == virtual_key - 111) return code;
    return std::nullopt;
  }
  switch (virtual_key) {
    case 8:
      return 51;  // Backspace
    case 9:
      return 48;  // Tab
    case 13:
      return 36;  // Enter
    case 27:
      return 53;  // Escape
    case 32:
      return 49;  // Space
    case 33:
      return 116;  // Page Up
    case 34:
      return 121;  // Page Down
    case 35:
      return 119;  // End
    case 36:
      return 115;  // Home
    case 37:
      return 123;  // Left
    case 38:
      return 126;  // Up
    case 39:
      return 124;  // Right
    case 40:
      return 125;  // Down
    case 46:
      return 117;  // Delete
    default:
      return std::nullopt;
  }
}

bool is_own_hotkey(std::uint16_t code, std::uint32_t flags, const std::vector<KeyLabel>& labels,
                   const std::vector<KeyBinding>& hotkeys) {
  // A grab fires on its exact modifiers (lock keys aside): Super held, or a missing Shift, is another
  // combination that reaches the focused program and belongs in the journal.
  const std::uint32_t held = flags & (key_flag_command | key_flag_option | key_flag_shift | key_flag_control);
  for (const KeyBinding& b : hotkeys) {
    const std::uint32_t wanted = ((b.modifiers & 1) ? key_flag_option : 0) |
                                 ((b.modifiers & 2) ? key_flag_command : 0) |
                                 ((b.modifiers & 4) ? key_flag_shift : 0);
    if (held == wanted && hotkey_key_code(b.key_code, labels) == code) return true;
  }
  return false;
}

std::uint32_t flags_of_keys(const std::array<bool, 128>& down) {
  std::uint32_t flags = 0;
  if (down[56] || down[60]) flags |= key_flag_shift;
  if (down[59] || down[62]) flags |= key_flag_command;  // the Ctrl keys
  if (down[58] || down[61]) flags |= key_flag_option;   // the Alt keys
  if (down[55] || down[54]) flags |= key_flag_control;  // the Super keys
  return flags;
}

std::vector<KeystrokeEvent> format_keystroke_label(std::array<bool, 128>& down,
                                                   const std::vector<KeyLabel>& labels,
                                                   const InputSnapshot& input,
                                                   const std::vector<KeyBinding>& hotkeys) {
  std::vector<KeystrokeEvent> events;
  for (std::size_t i = 0; i < 128; ++i) {
    if (!input.keys[i]) {
      down[i] = false;
      continue;
    }
    if (down[i]) continue;
    down[i] = true;
    const auto code = static_cast<std::uint16_t>(i);
    if (input.keys_to_own_window || is_own_hotkey(code, input.flags, labels, hotkeys)) continue;
    if (auto key = keystroke_of(code, input.flags, labels)) events.push_back(std::move(*key));
  }
  return events;
}

Events run_input_journal(JournalEnvironment& env, const CaptureTarget& target, const fs::path& folder,
                         const std::atomic<bool>& stop, std::int64_t t0_100ns) {
  Events events;
  std::optional<JournalWriter> writer;
  if (auto w = JournalWriter::create(folder / journal_file))
    writer = std::move(*w);
  else
    kLog.warn("cannot create the journal: {}", w.error().full());
  JournalWriter* out = writer ? &*writer : nullptr;

  if (!env.poller) {
    // No X server to ask: nothing can be sampled, the journal stays empty until the recording stops.
    while (!stop.load(std::memory_order_relaxed)) env.sleep();
    return events;
  }

  const bool window_target = std::holds_alternative<capture_target::Window>(target);
  WindowRect rect = reference_rect(target, env.poller, {}, true);
  // What is held at the start counts only once released and pressed again; changes that this first poll
  // reports are already part of the state it gives.
  const InputSnapshot initial = env.poller->poll();
  bool left_before = initial.left;
  bool right_before = initial.right;
  std::array<bool, 128> down = initial.keys;
  const bool latched = env.poller->latches();
  double last_event_t = 0.0;

  std::optional<journal_line::Cursor> last;
  for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed);) {
    const double t = seconds_between_100ns(t0_100ns, env.now_100ns());
    if (window_target && n % 12 == 0) rect = reference_rect(target, env.poller, rect, false);
    const InputSnapshot input = env.poller->poll();
    const float fx = (static_cast<float>(input.x) - static_cast<float>(rect.x)) /
                     std::max(static_cast<float>(rect.width), 1.0f);
    const float fy = (static_cast<float>(input.y) - static_cast<float>(rect.y)) /
                     std::max(static_cast<float>(rect.height), 1.0f);

    if (!last || std::fabs(fx - last->x) > 1e-5f || std::fabs(fy - last->y) > 1e-5f || t - last->t > 0.25) {
      journal_line::Cursor c{t, fx, fy, CursorKind::Arrow, true};
      events.cursor.push_back({t, fx, fy, CursorKind::Arrow, true});
      write_event_line(c, out);
      last = c;
    }

    auto click = [&](double at, bool right) {
      events.clicks.push_back({at, fx, fy, right});
      write_event_line(journal_line::Click{at, fx, fy, right}, out);
    };
    auto key = [&](double at, KeystrokeEvent&& k) {
      if (k.label) {
        events.keys.push_back({at, *k.label});
        write_event_line(journal_line::Shortcut{at, std::move(*k.label)}, out);
      } else {
        events.typing.push_back(at);
        write_event_line(journal_line::Typing{at}, out);
      }
    };

    if (input.on_own_window) kLog.debug("a press on our own window is left out");
    if (input.keys_to_own_window) kLog.debug("keys to our own window are left out");
    if (latched) {
      // Every change since the previous pass, in order: a press released before this pass still counts.
      for (const InputChange& e : input.events) {
        const double at = std::min(std::max(seconds_between_100ns(t0_100ns, e.time_100ns), last_event_t), t);
        const bool press = e.kind == InputChange::Kind::ButtonPress || e.kind == InputChange::Kind::KeyPress;
        if (e.kind == InputChange::Kind::ButtonPress || e.kind == InputChange::Kind::ButtonRelease) {
          bool* held = e.code == 1 ? &left_before : e.code == 3 ? &right_before : nullptr;
          if (!held) continue;
          const bool was = std::exchange(*held, press);
          if (press && !was && !input.on_own_window) {
            click(at, e.code == 3);
            last_event_t = at;
          }
          continue;
        }
        if (e.code >= 128) continue;
        const bool was = std::exchange(down[e.code], press);
        if (!press || was) continue;  // a held key counts once
        const std::uint32_t flags = flags_of_keys(down);
        if (input.keys_to_own_window || is_own_hotkey(e.code, flags, env.labels, env.own_hotkeys)) continue;
        if (auto k = keystroke_of(e.code, flags, env.labels)) {
          key(at, std::move(*k));
          last_event_t = at;
        }
      }
    } else {
      if (input.left && !left_before && !input.on_own_window) click(t, false);
      if (input.right && !right_before && !input.on_own_window) click(t, true);
      left_before = input.left;
      right_before = input.right;
      for (auto& k : format_keystroke_label(down, env.labels, input, env.own_hotkeys)) key(t, std::move(k));
    }

    ++n;
    if (n % 60 == 0 && out) out->flush();
    env.sleep();
  }
  if (out) out->flush();
  return events;
}

Events input_event_recorder(const CaptureTarget& target, const fs::path& folder,
                            const std::atomic<bool>& stop, std::int64_t t0_100ns,
                            const std::vector<KeyBinding>& own_hotkeys) {
  JournalEnvironment env;
  auto poller = open_x11_input_poller();
  if (poller)
    env.poller = poller->get();
  else
    kLog.warn("no input events: {}", poller.error().full());
  env.now_100ns = [] { return process_clock_100ns(); };
  env.sleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(7)); };
  const auto* table = keyboard_layout_table_if_built();
  env.labels = table ? *table : collect_key_labels(0, 128);
  env.own_hotkeys = own_hotkeys;
  return run_input_journal(env, target, folder, stop, t0_100ns);
}

}  // namespace vorlami
