#pragma once
// The captions job: word-timed subtitles of one project, made entirely on this computer. On a worker thread
// it finds the transcriber whisper-cli, downloads the speech model on first use with curl, writes the
// recorded speech as "captions_in.wav" (16 kHz mono 16-bit) in the project folder, runs the transcriber over
// it, reads its output (transcript.hpp), places each caption's start on the first moment of speech, numbers
// the captions, corrects them with the user's vocabulary (vocabulary.hpp), removes its temporary files and
// leaves the list, or an error message, in the result cell.
//
// The owner (the editor, or the "--captest" mode) reads the progress and status cells whenever it likes, sets
// the cancel cell to stop the job and polls the result cell; it never waits for the job. The thread itself
// belongs to a WorkerSet of the owner's, which cancels and joins it when the owner goes away.
//
// Two jobs never work in one folder at once: a job holds "captions.lock" in the project folder for its whole
// run, and "download.lock" beside the models while it downloads one. Both files stay on disk. The children
// (curl, whisper-cli) are started so that the kernel kills them when the job's thread ends, which it only
// does early when the whole program is killed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.hpp"
#include "project/project_folder.hpp"
#include "util/error.hpp"
#include "util/process.hpp"
#include "util/worker_set.hpp"

namespace vorlami {

// The two speech models. A model file counts as present only with exactly its size.
struct SpeechModel {
  std::string_view file_name;   // in the "models" folder of app_config_dir
  std::string_view part_name;   // the file being downloaded, renamed to file_name once complete
  std::uint64_t size;           // bytes
  unsigned size_mb;             // the size the user is told
  std::string_view dtw_preset;  // the transcriber's word-timing preset for this model
};
const SpeechModel& speech_model(bool precise);

// Where the models are fetched from: this address, then "resolve/main/" and the file name.
inline constexpr std::string_view kModelBaseUrl = "https://huggingface.co/ggerganov/whisper.cpp/";

// What the job takes from outside the project; the defaults are the program's, tests change them.
struct CaptionsSettings {
  // The transcriber; none looks in "whisper" beside the executable, then in the build's vendor folder.
  std::optional<std::filesystem::path> transcriber;
  std::string curl = "/usr/bin/curl";
  std::string model_base_url = std::string(kModelBaseUrl);
  // The model's complete size; none takes speech_model's.
  std::optional<std::uint64_t> model_size;
  // A download slower than 1000 bytes per second for this long fails.
  std::chrono::seconds stall_window{60};
};

// A value and the mutex that guards it; each is held only for one read or one replacement.
template <typename T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};
};

// The list, or the error message to show.
using CaptionsOutcome = std::expected<std::vector<Caption>, std::string>;

// The owner's handle: four cells shared with the job thread. Copies share the cells.
struct CaptionsJob {
  std::shared_ptr<std::atomic<std::uint32_t>> progress;             // thousandths, 0..1000
  std::shared_ptr<Guarded<std::string>> status;                     // short text in the interface language
  std::shared_ptr<std::atomic<bool>> cancel;                        // set by the owner to stop the job
  std::shared_ptr<Guarded<std::optional<CaptionsOutcome>>> result;  // filled once, at the end

  // Fresh cells: progress 0, status "Préparation" / "Preparing", not cancelled, no result.
  static CaptionsJob make();

  std::string status_text() const;
  bool finished() const;
  // The outcome, moved out of its cell; none while the job runs.
  std::optional<CaptionsOutcome> take_result() const;
  void request_cancel() const { cancel->store(true); }
};

// Everything the job thread owns.
struct CaptionsRequest {
  LoadedProject project;  // a copy: later edits never reach the job
  std::string language;   // handed to the transcriber ("fr", "en", "auto" or any other code)
  std::string prompt;     // possibly empty
  std::string vocabulary;
  CaptionsJob cells;
  bool precise = false;
  CaptionsSettings settings;
};

// Starts the job on a thread of `owner` and returns at once. When no thread can be started the result cell
// holds the error.
CaptionsJob start_captions_job(WorkerSet& owner, LoadedProject project, std::string language, bool precise,
                               std::string vocabulary, CaptionsSettings settings = {});

// The job thread's body: runs the job, then fills the result cell (an error wins over cancellation, which
// wins over a finished list). Never throws.
void captions_job(CaptionsRequest request);

// The transcriber prompt for a language code and the user's vocabulary: a base text for "en", "fr" and "auto"
// (which follows the interface language), the vocabulary items after a lead-in, cut to 800 characters and
// trimmed. May be empty.
std::string build_prompt(std::string_view language, std::string_view vocabulary);

// app_config_dir/"models"/the model's file name.
std::filesystem::path whisper_model_path(bool precise);

// True when the model file exists with exactly its size.
bool whisper_model_is_complete(bool precise);

// "Téléchargement impossible : curl est introuvable." / "Download failed: curl wasn't found."
Error curl_missing_error();

// The transcriber: the settings' one, else "whisper/whisper-cli" beside the running executable, else the
// build's vendor folder; none when the file is missing.
std::optional<std::filesystem::path> find_transcriber(const CaptionsSettings& settings);

// The transcriber's arguments, in order: model, input WAV, language, both outputs with word timing by the
// model's preset, segments of at most 46 characters split on words, progress lines, no non-speech tokens,
// the thread count, the prompt only when there is one, and the output base name (".json" and ".srt" are
// added by the transcriber).
std::vector<std::string> transcriber_arguments(const std::filesystem::path& model,
                                               const std::filesystem::path& wav, std::string_view language,
                                               std::string_view dtw_preset, unsigned threads,
                                               std::string_view prompt,
                                               const std::filesystem::path& output_base);

// The transcriber's input from the 48 kHz mono recording: each group of three samples (the last may hold
// fewer) becomes its mean, clamped to -1..1, times 32767, truncated toward zero.
std::vector<std::int16_t> to_16khz_samples(std::span<const float> mono_48k);

// Writes those samples as a 16000 Hz mono 16-bit WAV file; the error is the WAV writer's text.
Result<void> write_captions_wav(const std::filesystem::path& path, std::span<const float> mono_48k);

// The percentage of one error-output line holding "progress =", or none.
std::optional<std::uint32_t> progress_percent(std::string_view line);

// The most characters of the transcriber's error output that a failure message shows.
inline constexpr std::size_t kFailureDetailMax = 300;

// The error output's last three lines, last first, joined by " · ", with control characters and undecodable
// bytes left out and cut after kFailureDetailMax characters (with "…").
std::string last_lines_detail(std::string_view text);

// Body of the thread that reads the transcriber's error output until it ends (or `stop` is requested):
// progress lines move `progress` from base to base + span, and every line is kept in `text` up to about
// 20000 bytes. A line is read up to its last 8 KiB at most: of a longer one, `text` keeps "…" and its last
// 200 characters. A last line without a line feed is kept without one, also beyond the 20000 bytes, so that
// what the transcriber printed last is the failure's reason.
void whisper_progress_reader(UniqueFd pipe, std::shared_ptr<std::atomic<std::uint32_t>> progress,
                             std::shared_ptr<Guarded<std::string>> text, std::uint32_t base,
                             std::uint32_t span, std::stop_token stop = {});

}  // namespace vorlami
