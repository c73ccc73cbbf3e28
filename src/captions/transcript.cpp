#include "captions/transcript.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "audio/dsp.hpp"
#include "util/utf8.hpp"

namespace vorlami {
namespace {

using nlohmann::json;

bool is_bracketed(std::string_view text) {
  return !text.empty() && text.front() == '[' && text.back() == ']';
}

// A member that is a number (integer or float), or nothing.
std::optional<double> number_at(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<double> offset_at(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find("offsets");
  if (it == object.end()) return std::nullopt;
  return number_at(*it, key);
}

std::string_view string_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// Word start times of one segment from its tokens, limited to from..max(from, to).
std::vector<double> word_times(const json& segment, double from, double to) {
  std::vector<double> words;
  const auto tokens = segment.find("tokens");
  if (tokens == segment.end() || !tokens->is_array()) return words;
  const double hi = std::max(from, to);
  bool first = true;
  for (const json& token : *tokens) {
    const std::string_view raw = string_at(token, "text");
    if (raw.starts_with("[_")) continue;
    if (trim_white_space(raw).empty()) continue;
    double time = from;
    if (const auto dtw = number_at(token, "t_dtw"); dtw && *dtw >= 0.0) {
      time = *dtw / 100.0;
    } else if (const auto start = offset_at(token, "from")) {
      time = *start / 1000.0;
    }
    // Only a token that begins a word gives a time; the rest of a word (its punctuation, its later pieces)
    // is ignored.
    if (!first && !raw.starts_with(' ')) continue;
    words.push_back(std::max(from, std::min(time, hi)));
    first = false;
  }
  return words;
}

// Index of a level for a scan position, or none outside the levels.
std::optional<std::size_t> level_index(double t, std::size_t count) {
  const double k = std::trunc(t * 50.0);
  if (!(k >= 0.0) || k >= static_cast<double>(count)) return std::nullopt;
  return static_cast<std::size_t>(k);
}

// The scan steps by 0.02 s as a running sum. Outside the recording's levels nothing is loud, so a long
// stretch there is crossed in one jump instead of step by step (a caption stamped at 1e9 s would otherwise
// take billions of steps); short stretches keep the exact running sum.
double step_through_quiet(double t, double limit) {
  constexpr double kStep = 0.02;
  constexpr double kExactSteps = 100000.0;
  const double steps = std::ceil((limit - t) / kStep);
  if (steps > kExactSteps) {
    t += (steps - 1.0) * kStep;
    while (t < limit) t += kStep;
    return t;
  }
  return t + kStep;
}

// The transcriber's JSON text made parseable: undecodable bytes become U+FFFD, and raw control bytes inside
// strings, which it does not escape, become a space for a line break or tab and are left out otherwise.
std::string repaired_json(std::string_view text) {
  const std::string lossy = utf8_lossy(text);
  std::string out;
  out.reserve(lossy.size());
  bool in_string = false;
  bool escaped = false;
  for (const char ch : lossy) {
    if (!in_string) {
      in_string = ch == '"';
    } else if (escaped) {
      escaped = false;
    } else if (ch == '\\') {
      escaped = true;
    } else if (ch == '"') {
      in_string = false;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      if (ch == '\n' || ch == '\r' || ch == '\t') out += ' ';
      continue;
    }
    out += ch;
  }
  return out;
}

}  // namespace

TranscriptReading read_whisper_json(std::string_view text) {
  TranscriptReading reading;
  std::vector<Caption>& out = reading.captions;
  const std::string repaired = repaired_json(text);
  const json doc = json::parse(repaired.begin(), repaired.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return reading;
  const auto segments = doc.find("transcription");
  if (segments == doc.end() || !segments->is_array()) return reading;
  reading.readable = true;
  for (const json& segment : *segments) {
    const auto from_ms = offset_at(segment, "from");
    const auto to_ms = offset_at(segment, "to");
    // A number too large for a double reads as infinity; such a segment has no time either. Segments
    // without times are damage, not silence.
    if (!from_ms || !to_ms || !std::isfinite(*from_ms) || !std::isfinite(*to_ms)) {
      reading.readable = false;
      continue;
    }
    const double from = *from_ms / 1000.0;
    const double to = *to_ms / 1000.0;
    const std::string_view trimmed = trim_white_space(string_at(segment, "text"));
    if (trimmed.empty() || is_bracketed(trimmed)) continue;
    Caption caption;
    caption.start = from;
    caption.end = std::max(to, from + 0.2);
    caption.text = std::string(trimmed);
    caption.words = word_times(segment, from, to);
    if (caption.words.size() != split_words(trimmed).size()) caption.words.clear();
    out.push_back(std::move(caption));
  }
  return reading;
}

std::vector<Caption> parse_whisper_json(std::string_view text) {
  return read_whisper_json(text).captions;
}

std::optional<double> parse_srt_timestamp(std::string_view text) {
  std::string s(trim_white_space(text));
  std::replace(s.begin(), s.end(), ',', '.');
  double parts[3];
  std::string_view rest = s;
  for (double& part : parts) {
    if (rest.data() == nullptr) return std::nullopt;  // fewer than three pieces
    const auto colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    const char* end = piece.data() + piece.size();
    const auto [ptr, ec] = std::from_chars(piece.data(), end, part);
    if (piece.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  }
  const double seconds = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
  // from_chars reads "inf" and "nan"; such a stamp is no time.
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::vector<std::string> srt_block_lines(std::string_view block) {
  std::vector<std::string> lines;
  while (true) {
    const auto lf = block.find('\n');
    std::string_view line = block.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    block.remove_prefix(lf + 1);
  }
  return lines;
}

TranscriptReading read_srt(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string normalized;
  normalized.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalized.push_back(text[i]);
  }
  TranscriptReading reading;
  reading.readable = trim_white_space(normalized).empty();
  std::vector<Caption>& out = reading.captions;
  std::string_view rest = normalized;
  while (true) {
    const auto gap = rest.find("\n\n");
    const std::string_view block = rest.substr(0, gap);
    const auto lines = srt_block_lines(block);
    const auto time_line = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.find("-->") != std::string::npos; });
    if (time_line != lines.end()) {
      const std::string_view tl = *time_line;
      const auto arrow = tl.find("-->");
      const std::string_view after = tl.substr(arrow + 3);
      const auto start = parse_srt_timestamp(tl.substr(0, arrow));
      const auto end = parse_srt_timestamp(after.substr(0, after.find("-->")));
      std::string joined;
      for (auto it = time_line + 1; it != lines.end(); ++it) {
        if (it != time_line + 1) joined += ' ';
        joined += *it;
      }
      const std::string_view caption_text = trim_white_space(joined);
      if (start && end) reading.readable = true;
      if (start && end && !caption_text.empty() && !is_bracketed(caption_text)) {
        out.push_back(Caption{0, *start, std::max(*end, *start + 0.2), std::string(caption_text), {}});
      }
    }
    if (gap == std::string_view::npos) break;
    rest.remove_prefix(gap + 2);
  }
  return reading;
}

std::vector<Caption> parse_srt(std::string_view text) {
  return read_srt(text).captions;
}

void keep_captions_within(std::vector<Caption>& captions, double duration) {
  // The recording's duration is a document's number too.
  duration = std::min(duration, kMaxSourceSeconds);
  std::erase_if(captions, [duration](const Caption& c) {
    return !(c.start >= 0.0 && c.start < duration && c.end >= c.start);
  });
  for (Caption& c : captions) {
    c.end = std::min(c.end, duration);
    for (double& word : c.words) word = std::clamp(word, c.start, c.end);
  }
}

void snap_caption_starts(std::vector<Caption>& captions, std::span<const float> mono) {
  const double duration = static_cast<double>(mono.size()) / kSampleRate;
  const std::vector<float> levels = rms_envelope(mono, 0.0, duration);
  if (levels.empty()) return;
  std::vector<float> loud;
  for (float level : levels) {
    if (level > 0.00001f) loud.push_back(level);
  }
  if (loud.size() < 10) return;
  std::sort(loud.begin(), loud.end());
  const float n = static_cast<float>(loud.size());
  const float p90 = loud[static_cast<std::size_t>(std::trunc(n * 0.9f))];
  const float p20 = loud[static_cast<std::size_t>(std::trunc(n * 0.2f))];
  const float threshold = std::max(p20 + (p90 - p20) * 0.15f, 0.003f);

  for (Caption& caption : captions) {
    double t = caption.start;
    const double limit = caption.end - 0.3;
    while (t < limit) {
      const auto k = level_index(t, levels.size());
      if (!k) {
        // Before 0 the scan walks into the levels; after the last one it walks to the limit.
        t = step_through_quiet(t, t < 0.0 ? std::min(0.0, limit) : limit);
        continue;
      }
      if (levels[*k] > threshold) break;
      t += 0.02;
    }
    const double start = std::max(t - 0.08, caption.start);
    caption.start = start;
    for (double& word : caption.words) word = std::max(word, start);
  }
}

}  // namespace vorlami
