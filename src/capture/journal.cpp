#include "capture/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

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

std::vector<KeystrokeEvent> format_keystroke_label(std::array<bool, 128>& down,
                                                   const std::vector<KeyLabel>& labels,
                                                   const InputSnapshot& input) {
  std::vector<KeystrokeEvent> events;
  const std::uint32_t flags = input.flags;
  for (std::size_t i = 0; i < 128; ++i) {
    if (!input.keys[i]) {
      down[i] = false;
      continue;
    }
    if (down[i]) continue;
    down[i] = true;
    if (is_modifier_key(i)) continue;
    const auto code = static_cast<std::uint16_t>(i);
    const bool shortcut = (flags & (key_flag_command | key_flag_control)) != 0 ||
                          function_key_number(code).has_value() || i == 53;
    if (shortcut) {
      KeyLabel text = i < labels.size() && labels[i] ? labels[i] : key_label(code);
      if (!text) continue;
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
      events.push_back({std::move(label)});
    } else if (is_typing_key(i)) {
      events.push_back({std::nullopt});
    }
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
    log_warn("journal", "cannot create the journal: {}", w.error().full());
  JournalWriter* out = writer ? &*writer : nullptr;

  if (!env.poller) {
    // No X server to ask: nothing can be sampled, the journal stays empty until the recording stops.
    while (!stop.load(std::memory_order_relaxed)) env.sleep();
    return events;
  }

  const bool window_target = std::holds_alternative<capture_target::Window>(target);
  WindowRect rect = reference_rect(target, env.poller, {}, true);
  const InputSnapshot initial = env.poller->poll();
  bool left_before = initial.left;
  bool right_before = initial.right;
  std::array<bool, 128> down = initial.keys;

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

    if (input.left && !left_before) {
      events.clicks.push_back({t, fx, fy, false});
      write_event_line(journal_line::Click{t, fx, fy, false}, out);
    }
    if (input.right && !right_before) {
      events.clicks.push_back({t, fx, fy, true});
      write_event_line(journal_line::Click{t, fx, fy, true}, out);
    }
    left_before = input.left;
    right_before = input.right;

    for (auto& key : format_keystroke_label(down, env.labels, input)) {
      if (key.label) {
        events.keys.push_back({t, *key.label});
        write_event_line(journal_line::Shortcut{t, std::move(*key.label)}, out);
      } else {
        events.typing.push_back(t);
        write_event_line(journal_line::Typing{t}, out);
      }
    }

    ++n;
    if (n % 60 == 0 && out) out->flush();
    env.sleep();
  }
  if (out) out->flush();
  return events;
}

Events input_event_recorder(const CaptureTarget& target, const fs::path& folder,
                            const std::atomic<bool>& stop, std::int64_t t0_100ns) {
  JournalEnvironment env;
  auto poller = open_x11_input_poller();
  if (poller)
    env.poller = poller->get();
  else
    log_warn("journal", "no input events: {}", poller.error().full());
  env.now_100ns = [] { return process_clock_100ns(); };
  env.sleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(7)); };
  const auto* table = keyboard_layout_table_if_built();
  env.labels = table ? *table : collect_key_labels(0, 128);
  return run_input_journal(env, target, folder, stop, t0_100ns);
}

}  // namespace vorlami
