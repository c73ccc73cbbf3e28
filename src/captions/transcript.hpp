#pragma once
// Reading the transcriber's output into captions, and placing each caption's start on the first moment of
// audible speech. The transcriber writes a full JSON file (segments with their tokens and word-level times)
// and an SRT file; the JSON gives word times, the SRT is the fallback when the JSON gives nothing. Both
// readers take any text: whatever they cannot read drops only the segment or block it belongs to.
// All times are source seconds (the recording's clock).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.hpp"

namespace vorlami {

// What one of the transcriber's outputs gave: its captions, and whether it could be read at all. A readable
// output without a caption is a recording without speech; an unreadable one is a damaged output.
struct TranscriptReading {
  std::vector<Caption> captions;
  bool readable = false;
};

// Captions of the transcriber's full JSON output, in order, with ids 0. A caption keeps word times only when
// the tokens give exactly one start per word of its text. The transcriber escapes only quotes and
// backslashes, so its text may hold broken UTF-8 (each undecodable byte read as U+FFFD) and raw control bytes
// (a line break or tab read as a space, any other left out). Readable when the text is a JSON object with a
// "transcription" array whose every segment has finite times; a segment without them is dropped.
TranscriptReading read_whisper_json(std::string_view text);
// The captions of read_whisper_json.
std::vector<Caption> parse_whisper_json(std::string_view text);

// Captions of an SRT text, without word times, ids 0. Windows line endings read like line feeds; broken UTF-8
// reads as U+FFFD. Readable when the text is blank (the transcriber heard nothing) or one block has a time
// line whose two stamps read.
TranscriptReading read_srt(std::string_view text);
// The captions of read_srt.
std::vector<Caption> parse_srt(std::string_view text);

// Seconds of an SRT stamp such as "00:01:02,500" (a decimal point reads like the comma); nothing when the
// text is not three ':'-separated numbers or the time is not finite.
std::optional<double> parse_srt_timestamp(std::string_view text);

// The lines of one SRT block: split at line feeds, a trailing carriage return removed, trimmed, empty lines
// left out.
std::vector<std::string> srt_block_lines(std::string_view block);

// Keeps only the captions that start inside the recording, [0, duration): a transcriber's time far outside
// it (-1e297 s, "99999999:00:00") is no speech of this recording. An end past the recording is held at its
// end, and word times within the caption.
void keep_captions_within(std::vector<Caption>& captions, double duration);

// Moves each caption's start later, onto 0.08 s before its first 20 ms frame that is louder than a threshold
// taken from the recording's own levels; a start never moves earlier, and word times below the new start are
// raised to it. `mono` is the recording's sound at 48 kHz from recording time 0. A recording with fewer than
// 10 non-silent frames changes nothing.
void snap_caption_starts(std::vector<Caption>& captions, std::span<const float> mono);

}  // namespace vorlami
