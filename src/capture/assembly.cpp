#include "capture/assembly.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "capture/journal.hpp"
#include "i18n/language.hpp"
#include "media/ffmpeg.hpp"
#include "motion/auto_zoom.hpp"
#include "project/json.hpp"
#include "project/look.hpp"
#include "project/project_folder.hpp"
#include "project/settings.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

namespace fs = std::filesystem;

constexpr Logger kLog{"assembly"};
constexpr std::uint32_t kRate = 48000;

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

double seconds_since(std::int64_t t0, std::int64_t v) {
  return static_cast<double>(v - t0) / 1e7;
}

// Frames per channel of a WAV, none when it cannot be opened.
std::optional<std::int64_t> wav_frames(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return std::nullopt;
  sf_close(f);
  return static_cast<std::int64_t>(info.frames);
}

std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

void put_le32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xffu);
}

// The recorder brings its WAV header up to date about once a second; a take that was killed keeps up to a
// second of sound past the length its header gives, which every reader would ignore. The header is made to
// cover every whole frame in the file (never less than it said). Files that are not such a WAV stay as they
// are.
void complete_wav_header(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return;
  const std::uintmax_t file_size = fs::file_size(path, ec);
  if (ec) return;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return;
  char head[512] = {};
  f.read(head, sizeof head);
  const auto got = static_cast<std::size_t>(f.gcount());
  f.clear();
  if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return;
  std::uint32_t block_align = 0;
  std::optional<std::size_t> fact_at;
  for (std::size_t at = 12; at + 8 <= got;) {
    const std::uint32_t size = le32(head + at + 4);
    if (std::memcmp(head + at, "fmt ", 4) == 0 && at + 8 + 14 <= got) {
      block_align = static_cast<std::uint32_t>(static_cast<unsigned char>(head[at + 8 + 12])) |
                    static_cast<std::uint32_t>(static_cast<unsigned char>(head[at + 8 + 13])) << 8;
    } else if (std::memcmp(head + at, "fact", 4) == 0 && at + 12 <= got) {
      fact_at = at + 8;
    } else if (std::memcmp(head + at, "data", 4) == 0) {
      const std::uintmax_t data_at = at + 8;
      if (block_align == 0 || file_size <= data_at) return;
      std::uintmax_t bytes = file_size - data_at;
      bytes = std::min<std::uintmax_t>(bytes - bytes % block_align, 0xffff'0000u - data_at);
      if (bytes <= size) return;
      char field[4];
      put_le32(field, static_cast<std::uint32_t>(bytes));
      f.seekp(static_cast<std::streamoff>(at + 4));
      f.write(field, 4);
      put_le32(field, static_cast<std::uint32_t>(data_at + bytes - 8));
      f.seekp(4);
      f.write(field, 4);
      if (fact_at) {
        put_le32(field, static_cast<std::uint32_t>(bytes / block_align));
        f.seekp(static_cast<std::streamoff>(*fact_at));
        f.write(field, 4);
      }
      if (f)
        kLog.info("{}: the header now covers {} bytes of sound instead of {}", path.string(), bytes, size);
      return;
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
}

std::optional<TrackStart> read_track_start(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto track = track_start_from_json(*text);
  if (!track) return std::nullopt;
  return *track;
}

// The segment list of "segments.json", keeping only the encoder's own file names; anything unreadable is an
// empty list.
std::vector<SegmentInfo> read_segments(const fs::path& folder) {
  auto text = read_file(folder / segments_file);
  if (!text) return {};
  auto segments = segments_from_json(*text);
  if (!segments) {
    kLog.warn("{}: unreadable segment list: {}", folder.string(), segments.error().full());
    return {};
  }
  std::vector<SegmentInfo> kept;
  for (auto& s : *segments) {
    if (is_segment_file_name(s.file))
      kept.push_back(std::move(s));
    else
      kLog.warn("{}: ignoring a segment that is not a screen segment: {}", folder.string(),
                utf8_lossy(s.file));
  }
  return kept;
}

// Every "screen_*.mp4" entry of the folder.
std::vector<std::string> screen_piece_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("screen_") && name.ends_with(".mp4")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a sound take of the session holds at least the 12000 frames that make a track: such a folder is
// never deleted for want of screen video.
bool holds_sound(const fs::path& folder) {
  for (const char* wav : {"mic.wav", "system.wav"}) {
    if (wav_frames(folder / wav).value_or(0) >= 12000) return true;
  }
  return false;
}

std::string no_frames_text() {
  return tr("Aucune image n'a été capturée. Vérifie que la fenêtre n'est pas réduite.",
            "No frames were captured. Make sure the window isn't minimized.");
}

std::string join_failed_text() {
  return tr("Assemblage de la vidéo impossible.", "Couldn't assemble the video.");
}

Command ffmpeg_copy_command() {
  Command c(ffmpeg_path());
  c.add({"-hide_banner", "-loglevel", "error", "-y"});
  return c;
}

// Joins the segments into "screen.mp4"; their names have been checked, so none can break out of its quotes.
// Without known starts, the pieces simply follow each other.
Result<void> join_segments(const fs::path& folder, const std::vector<SegmentInfo>& segments, bool timed) {
  const fs::path list = folder / "segments.ffconcat";
  const fs::path joined = folder / "screen.assemble.mp4";
  std::string text;
  if (timed) {
    text = concat_list_text(segments);
  } else {
    text = "ffconcat version 1.0\n";
    for (const auto& s : segments) text += fmt::format("file '{}'\n", s.file);
  }
  if (auto ok = write_file_atomic(list, text); !ok) return std::unexpected(ok.error());
  Command c = ffmpeg_copy_command();
  c.add({"-f", "concat", "-safe", "0", "-i"});
  c.arg(ffmpeg_file_arg(list));
  c.add({"-c", "copy", "-movflags", "+faststart"});
  c.arg(ffmpeg_file_arg(joined));
  auto run = run_capture(std::move(c));
  if (!run) return std::unexpected(run.error());
  if (run->status.success() && entry_exists(joined)) {
    std::error_code ec;
    fs::rename(joined, folder / "screen.mp4", ec);
    if (ec) return make_error(ec.message());
    remove_quietly(list);
    return {};
  }
  kLog.warn("{}: joining the screen video failed: {}", folder.string(), utf8_lossy(run->err));
  remove_quietly(joined);
  return make_error(join_failed_text());
}

// A black "screen.mp4" as long as the recorded sound, for a session killed before the encoder wrote anything:
// the project then opens, plays and exports its sound like any other.
Result<void> write_black_screen(const fs::path& folder, double seconds, std::array<std::uint32_t, 2> size) {
  const fs::path made = folder / "screen.assemble.mp4";
  // The size the list announced, else the default capture size; even sides for 4:2:0.
  const std::uint32_t w = size[0] >= 2 ? size[0] & ~1u : 1920, h = size[1] >= 2 ? size[1] & ~1u : 1080;
  Command c = ffmpeg_copy_command();
  c.add({"-f", "lavfi", "-i",
         fmt::format("color=c=black:s={}x{}:r=30:d={:.3f}", w, h, std::max(seconds, 0.1)), "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
  c.arg(ffmpeg_file_arg(made));
  auto run = run_capture(std::move(c));
  if (!run) return std::unexpected(run.error());
  if (run->status.success() && entry_exists(made)) {
    std::error_code ec;
    fs::rename(made, folder / "screen.mp4", ec);
    if (!ec) return {};
  }
  kLog.warn("{}: making a black screen video failed: {}", folder.string(), utf8_lossy(run->err));
  remove_quietly(made);
  return make_error(join_failed_text());
}

// Rewrites "camera.mp4" with its index at the front; keeps the recorded file when that fails.
void remux_camera(const fs::path& folder) {
  const fs::path camera = folder / "camera.mp4";
  const fs::path remux = folder / "camera_remux.mp4";
  Command c = ffmpeg_copy_command();
  c.arg("-i");
  c.arg(ffmpeg_file_arg(camera));
  c.add({"-c", "copy", "-movflags", "+faststart"});
  c.arg(ffmpeg_file_arg(remux));
  auto run = run_capture(std::move(c));
  std::error_code ec;
  const bool ok =
      run && run->status.success() && fs::is_regular_file(remux, ec) && fs::file_size(remux, ec) > 1000;
  if (ok) {
    fs::rename(remux, camera, ec);
    if (!ec) return;
  }
  remove_quietly(remux);
}

std::optional<CameraTrack> camera_track(const fs::path& folder, const SessionMeta& meta) {
  const fs::path camera = folder / "camera.mp4";
  if (!entry_exists(camera)) return std::nullopt;
  remux_camera(folder);
  const auto start = read_track_start(folder / camera_track_file);
  if (!start) return std::nullopt;
  const auto offset = camera_offset(*start, meta);
  if (!offset) return std::nullopt;
  const auto size = probe_video_size(camera);
  if (!size) return std::nullopt;
  return CameraTrack{"camera.mp4", *offset, size->width, size->height, probe_duration(camera).value_or(0.0)};
}

// Truncated toward zero, 0 for a negative or undefined value, and at most `limit`: a damaged area's huge
// extent times the scale would not fit the integer.
std::uint32_t to_unsigned(float v, std::uint32_t limit) {
  if (!(v > 0.0f)) return 0u;
  return v >= static_cast<float>(limit) ? limit : static_cast<std::uint32_t>(v);
}

}  // namespace

bool is_segment_file_name(std::string_view name) {
  if (name.size() != 15 || !name.starts_with("screen_") || !name.ends_with(".mp4")) return false;
  return std::all_of(name.begin() + 7, name.begin() + 11, [](char c) { return c >= '0' && c <= '9'; });
}

void prune_missing_segments(std::vector<SegmentInfo>& segments, const fs::path& folder) {
  std::erase_if(segments, [&](const SegmentInfo& s) { return !entry_exists(folder / s.file); });
}

bool shows_outside_pauses(double start, double end, const std::vector<Pause>& pauses) {
  constexpr double kSliver = 1e-3;
  std::vector<Pause> sorted = pauses;
  std::sort(sorted.begin(), sorted.end(), [](const Pause& a, const Pause& b) { return a[0] < b[0]; });
  double covered = start;  // [start, covered) lies inside the pauses
  for (const Pause& p : sorted) {
    if (!(covered < end - kSliver)) return false;
    if (p[0] > covered + kSliver) return true;  // a moment between two pauses
    covered = std::max(covered, p[1]);
  }
  return covered < end - kSliver;
}

std::string concat_list_text(const std::vector<SegmentInfo>& segments) {
  std::string text = "ffconcat version 1.0\n";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    text += fmt::format("file '{}'\n", segments[i].file);
    if (i + 1 < segments.size())
      text += fmt::format("duration {:.6f}\n",
                          static_cast<double>(segments[i + 1].start_100ns - segments[i].start_100ns) / 1e7);
  }
  return text;
}

CropRect crop_from_area(const std::array<std::int32_t, 6>& area, std::uint32_t capture_w,
                        std::uint32_t capture_h) {
  auto axis = [](std::uint32_t size, std::int32_t display, std::int32_t pos, std::int32_t extent) {
    const float scale = static_cast<float>(size) / static_cast<float>(std::max(display, 1));
    const std::uint32_t limit = size >= 16 ? size - 16 : 0;
    const std::uint32_t start =
        std::min(limit, to_unsigned(std::floor(scale * static_cast<float>(pos)), size));
    std::uint32_t length =
        std::min(size - start, to_unsigned(std::floor(scale * static_cast<float>(extent)), size));
    length &= ~std::uint32_t{1};
    return std::pair{start, std::max(length, std::uint32_t{16})};
  };
  const auto [x, w] = axis(capture_w, area[0], area[2], area[4]);
  const auto [y, h] = axis(capture_h, area[1], area[3], area[5]);
  return {x, y, w, h};
}

Events events_from_journal(std::string_view text) {
  Events events;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A crash can tear the last line inside a character: that line alone is dropped.
    if (line.empty() || !utf8_valid(line)) continue;
    auto parsed = deserialize_journal_line(line);
    if (!parsed) continue;
    std::visit(
        [&](auto& l) {
          using T = std::decay_t<decltype(l)>;
          if constexpr (std::is_same_v<T, journal_line::Cursor>)
            events.cursor.push_back({l.t, l.x, l.y, l.k, l.v});
          else if constexpr (std::is_same_v<T, journal_line::Click>)
            events.clicks.push_back({l.t, l.x, l.y, l.r});
          else if constexpr (std::is_same_v<T, journal_line::Typing>)
            events.typing.push_back(l.t);
          else
            events.keys.push_back({l.t, std::move(l.l)});
        },
        *parsed);
  }
  return events;
}

double track_end_seconds(const fs::path& folder, std::int64_t t0_100ns, std::string_view wav,
                         std::string_view track_start) {
  const auto frames = wav_frames(folder / wav);
  const double length = static_cast<double>(frames.value_or(0)) / kRate;
  if (const auto start = read_track_start(folder / track_start); start && start->first_100ns)
    return length + seconds_since(t0_100ns, *start->first_100ns);
  // A take without its start sits at the session's start (see audio_track_from_session).
  return length;
}

std::optional<AudioTrack> audio_track_from_session(const fs::path& folder, std::int64_t t0_100ns,
                                                   std::string_view wav, std::string_view track_start) {
  const auto frames = wav_frames(folder / wav);
  if (!frames || *frames < 12000) return std::nullopt;
  const auto start = read_track_start(folder / track_start);
  if (start && start->first_100ns)
    return AudioTrack{std::string(wav), seconds_since(t0_100ns, *start->first_100ns), 2, kRate};
  // Its start record is missing or damaged (the recorder was killed before writing it, or the disk lost it),
  // yet the take holds recorded sound: it is placed at the session's start, where its recorder began, rather
  // than dropped.
  kLog.warn("{}: {} has no readable start; placing it at the session's start", folder.string(),
            utf8_lossy(track_start));
  return AudioTrack{std::string(wav), 0.0, 2, kRate};
}

std::optional<double> camera_offset(const TrackStart& camera, const SessionMeta& meta) {
  if (camera.start_unix && meta.t0_unix > 0.0) return *camera.start_unix - meta.t0_unix;
  if (camera.first_100ns) return seconds_since(meta.t0_100ns, *camera.first_100ns);
  return std::nullopt;
}

Result<std::string> project_to_json_pretty(const Project& project) {
  std::string out;
  out.reserve(128);
  serialize_project_pretty(out, project);
  return out;
}

Result<fs::path> assemble_session(const fs::path& folder) {
  auto meta_text = read_file(folder / session_meta_file);
  if (!meta_text) return std::unexpected(meta_text.error());
  auto meta_read = session_meta_from_json(*meta_text);
  if (!meta_read) return std::unexpected(meta_read.error());
  const SessionMeta meta = std::move(*meta_read);
  const std::int64_t t0 = meta.t0_100ns;
  for (const char* wav : {"mic.wav", "system.wav"}) complete_wav_header(folder / wav);

  // The listed segments sorted by start, and those of them whose files exist.
  std::vector<SegmentInfo> listed = read_segments(folder);
  std::stable_sort(listed.begin(), listed.end(),
                   [](const SegmentInfo& a, const SegmentInfo& b) { return a.start_100ns < b.start_100ns; });
  std::vector<SegmentInfo> segments = listed;
  prune_missing_segments(segments, folder);

  const fs::path screen = folder / "screen.mp4";
  if (!entry_exists(screen)) {
    if (segments.empty()) {
      const auto pieces = screen_piece_names(folder);
      if (pieces.empty() && !holds_sound(folder)) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        return make_error(no_frames_text());
      }
      // Screen video without a usable list (a lost or damaged "segments.json"): the encoder's own files are
      // joined in name order from the session start; a folder holding screen video is never deleted.
      for (const auto& name : pieces)
        if (is_segment_file_name(name)) segments.push_back({name, t0, {0, 0}});
      if (!pieces.empty()) {
        if (segments.empty()) return make_error(join_failed_text());
        if (auto ok = join_segments(folder, segments, false); !ok) return std::unexpected(ok.error());
      } else {
        // Killed before the encoder wrote its first file, with sound already recorded: the sound is kept as
        // a project over a black picture.
        kLog.warn("{}: no screen video; keeping the recorded sound", folder.string());
        const double sound_end = std::max(track_end_seconds(folder, t0, "mic.wav", mic_track_file),
                                          track_end_seconds(folder, t0, "system.wav", system_track_file));
        const auto size = listed.empty() ? std::array<std::uint32_t, 2>{0, 0} : listed.front().size;
        if (auto ok = write_black_screen(folder, sound_end, size); !ok) return std::unexpected(ok.error());
        listed.clear();  // the picture starts with the session, not where a file that never came was due
      }
    } else if (auto ok = join_segments(folder, segments, true); !ok) {
      return std::unexpected(ok.error());
    }
  }

  for (const auto& s : segments) remove_quietly(folder / s.file);
  {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if ((name.starts_with("screen_") && name.ends_with(".mp4")) || name == "camera_remux.mp4" ||
          name == "screen.assemble.mp4")
        remove_quietly(it->path());
    }
  }

  // Size and offset come from the segments that were joined; once an earlier run has joined and removed
  // them, from the list as written, so that a second run keeps the screen's place on the time line.
  const std::vector<SegmentInfo>& placed = segments.empty() ? listed : segments;
  Recording rec;
  rec.source_kind = meta.source_kind;
  rec.source_name = meta.source_name;
  if (!placed.empty() && placed.front().size[0] != 0) {
    rec.capture_w = placed.front().size[0];
    rec.capture_h = placed.front().size[1];
  } else if (auto size = probe_video_size(screen)) {
    rec.capture_w = size->width;
    rec.capture_h = size->height;
  } else {
    rec.capture_w = 1920;
    rec.capture_h = 1080;
  }
  rec.screen_offset = placed.empty() ? 0.0 : std::max(seconds_since(t0, placed.front().start_100ns), 0.0);

  Events events;
  if (auto text = read_file(folder / journal_file)) events = events_from_journal(*text);

  const std::optional<double> screen_length = probe_duration(screen);
  if (meta.ended_100ns) {
    rec.duration = seconds_since(t0, *meta.ended_100ns);
  } else {
    const double last_start =
        placed.empty() ? rec.screen_offset : seconds_since(t0, placed.back().start_100ns);
    const double screen_end = rec.screen_offset + screen_length.value_or(0.0);
    const double last_cursor = events.cursor.empty() ? 0.0 : events.cursor.back().t;
    rec.duration = std::max({last_start, screen_end, track_end_seconds(folder, t0, "mic.wav", mic_track_file),
                             track_end_seconds(folder, t0, "system.wav", system_track_file), last_cursor});
  }

  rec.mic = audio_track_from_session(folder, t0, "mic.wav", mic_track_file);
  rec.system = audio_track_from_session(folder, t0, "system.wav", system_track_file);
  rec.camera = camera_track(folder, meta);
  if (meta.area) rec.crop = crop_from_area(*meta.area, rec.capture_w, rec.capture_h);
  rec.pauses = meta.pauses;
  if (meta.paused_since) rec.pauses.push_back({*meta.paused_since, rec.duration});
  // Every picture inside the pauses, and neither sound nor camera to keep: the project would be a black
  // video. A video that cannot be measured is kept.
  if (screen_length &&
      !shows_outside_pauses(rec.screen_offset, rec.screen_offset + *screen_length, rec.pauses) &&
      !holds_sound(folder) && !rec.camera) {
    kLog.warn("{}: every picture lies inside the pauses, with neither sound nor camera; removed",
              folder.string());
    std::error_code ec;
    fs::remove_all(folder, ec);
    return make_error(no_frames_text());
  }
  rec.created = meta.created;
  rec.title_bar = meta.title_bar;
  std::stable_sort(events.cursor.begin(), events.cursor.end(),
                   [](const CursorSample& a, const CursorSample& b) { return a.t < b.t; });

  // Each document is replaced in one rename: a crash while writing "recording.json" must not leave a torn
  // file, which would hide the folder from recovery and keep it from opening.
  std::string recording_text;
  serialize_recording_pretty(recording_text, rec);
  if (auto ok = write_file_atomic(folder / "recording.json", recording_text); !ok)
    return std::unexpected(ok.error());
  std::string events_text;
  serialize_events_compact(events_text, events);
  if (auto ok = write_file_atomic(folder / "events.json", events_text); !ok)
    return std::unexpected(ok.error());

  const Config config = load_config();
  Project project = project_from_recording(recording_title(rec), rec);
  project.zoom.auto_ = config.auto_zoom;
  project.zoom.default_level = config.zoom_level;
  project.audio.denoise = config.denoise;
  project.audio.normalize = config.normalize;
  project.export_ = config.default_export;
  if (config.auto_zoom) project.zooms = cluster_clicks(rec, events, project);
  project.typing.auto_ = config.auto_speedup;
  project.effects.show_keys = config.show_keys && !events.keys.empty();
  if (config.auto_speedup) project.speedups = detect_typing_bursts(rec, events, project);
  if (config.last_preset) apply_preset(project, *config.last_preset);
  auto project_text = project_to_json_pretty(project);
  if (!project_text) return std::unexpected(project_text.error());
  if (auto ok = write_file_atomic(folder / "project.json", *project_text); !ok)
    return std::unexpected(ok.error());

  for (auto name : {session_meta_file, segments_file, mic_track_file, system_track_file, camera_track_file,
                    journal_file, session_lock_file})
    remove_quietly(folder / name);
  return folder;
}

}  // namespace vorlami
