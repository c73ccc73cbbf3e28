#include "capture/session_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "capture/session_json.hpp"
#include "project/folders.hpp"
#include "project/json_model.hpp"
#include "util/atomic_file.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace vorlami::json {

template <>
struct JsonRecord<SessionMeta> {
  static constexpr std::string_view expected = "struct SessionMeta";
  static constexpr auto fields = std::make_tuple(
      field("source_kind", &SessionMeta::source_kind), field("source_name", &SessionMeta::source_name),
      field("title_bar", &SessionMeta::title_bar), field("t0_100ns", &SessionMeta::t0_100ns),
      field("t0_unix", &SessionMeta::t0_unix), field("area", &SessionMeta::area, kOptional),
      field("pauses", &SessionMeta::pauses), field("paused_since", &SessionMeta::paused_since, kOptional),
      field("ended_100ns", &SessionMeta::ended_100ns, kOptional), field("created", &SessionMeta::created));
};

template <>
struct JsonRecord<TrackStart> {
  static constexpr std::string_view expected = "struct TrackStart";
  static constexpr auto fields = std::make_tuple(field("first_100ns", &TrackStart::first_100ns, kOptional),
                                                 field("start_unix", &TrackStart::start_unix, kOptional));
};

template <>
struct JsonRecord<SegmentInfo> {
  static constexpr std::string_view expected = "struct SegmentInfo";
  static constexpr auto fields =
      std::make_tuple(field("file", &SegmentInfo::file), field("start_100ns", &SegmentInfo::start_100ns),
                      field("size", &SegmentInfo::size));
};

}  // namespace vorlami::json

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using session_json::ObjectWriter;

constexpr Logger kLog{"session"};

template <class T, class F>
void optional_value(ObjectWriter& o, const std::optional<T>& v, F&& write) {
  if (v)
    write(*v);
  else
    o.null();
}

// A pretty array of numbers on one level below the member's object.
template <class T, class F>
void number_array(ObjectWriter& o, const T& items, F&& write_item) {
  std::string& out = o.writer().out;
  if (std::empty(items)) {
    out += "[]";
    return;
  }
  const unsigned depth = o.depth() + 1;
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    json::write_newline_indent(o.writer(), depth + 1);
    write_item(item, depth + 1);
  }
  json::write_newline_indent(o.writer(), depth);
  out += ']';
}

void append_f64(std::string& out, double v) {
  std::string tmp;
  ObjectWriter scratch(tmp, false);
  scratch.f64(v);
  out.append(tmp, 1, std::string::npos);  // without the scratch object's "{"
}

void write_record(const fs::path& path, const std::string& text) {
  if (auto ok = write_file_atomic(path, text); !ok)
    kLog.warn("cannot replace {}: {}", path.string(), ok.error().full());
}

}  // namespace

std::string session_meta_to_json(const SessionMeta& m) {
  std::string out;
  ObjectWriter o(out, true);
  o.key("source_kind").name(json::JsonEnum<SourceKind>::variants[static_cast<std::size_t>(m.source_kind)]);
  o.key("source_name").string(m.source_name);
  o.key("title_bar").u64(m.title_bar);
  o.key("t0_100ns").i64(m.t0_100ns);
  o.key("t0_unix").f64(m.t0_unix);
  o.key("area");
  optional_value(o, m.area, [&](const std::array<std::int32_t, 6>& a) {
    number_array(o, a, [&](std::int32_t v, unsigned) { out += std::to_string(v); });
  });
  o.key("pauses");
  number_array(o, m.pauses, [&](const Pause& p, unsigned depth) {
    out += '[';
    for (std::size_t i = 0; i < 2; ++i) {
      if (i) out += ',';
      json::write_newline_indent(o.writer(), depth + 1);
      append_f64(out, p[i]);
    }
    json::write_newline_indent(o.writer(), depth);
    out += ']';
  });
  o.key("paused_since");
  optional_value(o, m.paused_since, [&](double v) { o.f64(v); });
  o.key("ended_100ns");
  optional_value(o, m.ended_100ns, [&](std::int64_t v) { o.i64(v); });
  o.key("created").u64(m.created);
  o.end();
  return out;
}

std::string track_start_to_json(const TrackStart& t) {
  std::string out;
  ObjectWriter o(out, true);
  o.key("first_100ns");
  optional_value(o, t.first_100ns, [&](std::int64_t v) { o.i64(v); });
  o.key("start_unix");
  optional_value(o, t.start_unix, [&](double v) { o.f64(v); });
  o.end();
  return out;
}

std::string segments_to_json(const std::vector<SegmentInfo>& segments) {
  std::string out;
  if (segments.empty()) return "[]";
  out += '[';
  bool first = true;
  for (const auto& s : segments) {
    if (!first) out += ',';
    first = false;
    out += "\n  ";
    ObjectWriter o(out, true, 1);
    o.key("file").string(s.file);
    o.key("start_100ns").i64(s.start_100ns);
    o.key("size");
    number_array(o, s.size, [&](std::uint32_t v, unsigned) { out += std::to_string(v); });
    o.end();
  }
  out += "\n]";
  return out;
}

Result<SessionMeta> session_meta_from_json(std::string_view text) {
  return json::from_text<SessionMeta>(text);
}

Result<TrackStart> track_start_from_json(std::string_view text) {
  return json::from_text<TrackStart>(text);
}

Result<std::vector<SegmentInfo>> segments_from_json(std::string_view text) {
  return json::from_text<std::vector<SegmentInfo>>(text);
}

void write_session_meta_json(const fs::path& path, const SessionMeta& meta) {
  write_record(path, session_meta_to_json(meta));
}

void write_track_start_json(const fs::path& path, const TrackStart& track) {
  write_record(path, track_start_to_json(track));
}

void write_segments_json(const fs::path& folder, const std::vector<SegmentInfo>& segments) {
  write_record(folder / segments_file, segments_to_json(segments));
}

std::string session_folder_name(std::uint64_t unix_secs, std::int64_t pid) {
  // The remainder of a negative id would be negative; process ids never are, but keep the name well formed.
  const std::int64_t suffix = ((pid % 10000) + 10000) % 10000;
  return fmt::format("{}-{:04}", unix_secs, suffix);
}

Result<SessionFolder> create_session_folder(const fs::path& projects, std::uint64_t unix_secs,
                                            std::int64_t pid) {
  std::error_code ec;
  fs::create_directories(projects, ec);
  if (ec) return make_error(ec.message());
  const std::string base = session_folder_name(unix_secs, pid);
  for (unsigned n = 1; n < 10000; ++n) {
    const fs::path path = projects / (n == 1 ? base : fmt::format("{}-{}", base, n));
    if (::mkdir(path.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return make_error(errno_text(errno));
    }
    auto lock = try_lock_session_folder(path);
    if (!lock || !*lock) {
      // Nobody else can know a folder that was made a moment ago; a lock that cannot be taken here is a
      // system failure, and the empty folder is not left behind.
      fs::remove_all(path, ec);
      if (!lock) return std::unexpected(std::move(lock.error()));
      return make_error(errno_text(EWOULDBLOCK));
    }
    return SessionFolder{path, std::move(**lock)};
  }
  return make_error(errno_text(EEXIST));
}

Result<SessionFolder> create_session_folder() {
  return create_session_folder(projects_dir(), unix_seconds(), static_cast<std::int64_t>(::getpid()));
}

Result<std::optional<FileLock>> try_lock_session_folder(const fs::path& folder) {
  return try_lock_file(folder / session_lock_file);
}

bool session_folder_locked(const fs::path& folder) {
  return lock_file_is_held(folder / session_lock_file);
}

}  // namespace vorlami
