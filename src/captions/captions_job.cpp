#include "captions/captions_job.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "audio/audio.hpp"
#include "captions/transcript.hpp"
#include "captions/vocabulary.hpp"
#include "i18n/language.hpp"
#include "project/folders.hpp"
#include "util/file_lock.hpp"
#include "util/gui_wake.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

#ifndef VORLAMI_WHISPER_FALLBACK_DIR
#define VORLAMI_WHISPER_FALLBACK_DIR ""
#endif

namespace vorlami {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr Logger kLog{"captions"};

constexpr SpeechModel kStandardModel{"ggml-small-q5_1.bin", "ggml-small-q5_1.part", 190085487, 190, "small"};
constexpr SpeechModel kPreciseModel{"ggml-large-v3-turbo-q5_0.bin", "ggml-large-v3-turbo-q5_0.part",
                                    574041195, 574, "large.v3.turbo"};

constexpr std::string_view kFrenchWords =
    "build, commit, push, pull request, merge, deploy, release, feature, bug, fix, debug, frontend, backend, "
    "API, dashboard, workflow, framework, template, design, layout, responsive, startup, meeting, call, "
    "feedback, deadline, rush, brief, process, update, upgrade, setup, cloud, serveur, database, query, "
    "token, "
    "prompt, plugin, script, repo, GitHub, Next.js, React, Node.js, live, stream, story, post, like, "
    "follower, "
    "newsletter, landing page, SEO, B2B, SaaS, e-mail";

// The file names the job writes in the project folder.
constexpr const char* kInputWav = "captions_in.wav";
constexpr const char* kOutputBase = "captions_out";
constexpr const char* kOutputJson = "captions_out.json";
constexpr const char* kOutputSrt = "captions_out.srt";

// curl's exit code when the body is larger than --max-filesize allows.
constexpr int kCurlFileTooLarge = 63;

Error system_error(const std::error_code& ec) {
  return Error(ec.message());
}

std::string cancelled_message() {
  return tr("Génération annulée.", "Generation canceled.");
}

std::string incomplete_message() {
  return tr("Le modèle téléchargé est incomplet. Réessaie.",
            "The downloaded model is incomplete. Try again.");
}

// What the transcriber prints when the model file does not load: a wrong header ("invalid model data (bad
// magic)") or any other damage it finds while reading the model.
bool reports_unloadable_model(std::string_view error_output) {
  return error_output.find("failed to load model") != std::string_view::npos ||
         error_output.find("invalid model data") != std::string_view::npos;
}

// A control character, or the mark that stands for bytes that were no text.
bool unprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD;
}

bool file_has_size(const fs::path& path, std::uint64_t size) {
  std::error_code ec;
  const auto actual = fs::file_size(path, ec);
  return !ec && actual == size;
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto actual = fs::file_size(path, ec);
  return ec ? 0 : actual;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The whole file, or the errno of the failure.
std::expected<std::string, int> read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  std::string text;
  char buf[65536];
  for (;;) {
    const long n = read_some(fd.get(), buf);
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

void store_outcome(const CaptionsJob& cells, CaptionsOutcome outcome) {
  {
    std::lock_guard lock(cells.result->mutex);
    cells.result->value = std::move(outcome);
  }
  wake_gui();
}

// One run of the job. Steps return false when they stopped because of a cancel.
class JobRun {
 public:
  explicit JobRun(CaptionsRequest& request) : req_(request), cells_(request.cells) {}

  void run() {
    Result<bool> done = [&]() -> Result<bool> {
      try {
        return body();
      } catch (const std::exception& e) {
        kLog.error("the job ended by an exception: {}", e.what());
        return make_error(e.what());
      }
    }();
    if (folder_lock_) {
      // Also the transcriber's outputs: one left behind would read as the next run's when a transcriber
      // exits 0 without writing anything.
      for (const char* name : {kInputWav, kOutputSrt, kOutputJson}) remove_quietly(folder_ / name);
    }
    if (!done) {
      store_outcome(cells_, std::unexpected(done.error().message()));
    } else if (cells_.cancel->load() || !*done) {
      store_outcome(cells_, std::unexpected(cancelled_message()));
    } else {
      store_outcome(cells_, std::move(captions_));
    }
  }

 private:
  bool cancelled() const { return cells_.cancel->load(); }

  void set_status(std::string text) {
    {
      std::lock_guard lock(cells_.status->mutex);
      cells_.status->value = std::move(text);
    }
    wake_gui();
  }

  Result<bool> body() {
    // The transcriber runs in its own folder, so every path it gets must stand on its own.
    std::error_code ec;
    folder_ = fs::weakly_canonical(req_.project.folder, ec);
    if (ec) return std::unexpected(system_error(ec));
    req_.project.folder = folder_;

    const auto transcriber = find_transcriber(req_.settings);
    if (!transcriber) {
      return make_error(tr("Le module de sous-titres est introuvable. Réinstalle Vorlami.",
                           "The subtitles module is missing. Reinstall Vorlami."));
    }
    transcriber_ = fs::absolute(*transcriber, ec);
    if (ec) return std::unexpected(system_error(ec));

    auto lock = wait_lock_file(folder_ / "captions.lock", [&] { return cancelled(); });
    if (!lock) return std::unexpected(lock.error());
    if (!*lock) return false;
    folder_lock_ = std::move(*lock);

    std::uint32_t base = 0;
    if (auto ready = ensure_model(base); !ready || !*ready) return ready;

    cells_.progress->store(base);
    set_status(tr("Préparation de l'audio", "Preparing audio"));
    auto mono = recorded_mono();
    if (!mono) return std::unexpected(mono.error());
    if (auto written = write_captions_wav(folder_ / kInputWav, *mono); !written) {
      return std::unexpected(written.error());
    }
    if (cancelled()) return false;

    if (auto ran = transcribe(base); !ran || !*ran) return ran;

    auto captions = read_output(*mono);
    if (!captions) return std::unexpected(captions.error());
    captions_ = std::move(*captions);
    const auto terms = vocabulary_terms(req_.vocabulary);
    if (!terms.empty()) {
      for (Caption& caption : captions_) caption.text = correct_caption_text(caption.text, terms);
    }
    return true;
  }

  // Makes sure the model is on disk; `base` becomes where the transcription's progress starts.
  Result<bool> ensure_model(std::uint32_t& base) {
    const SpeechModel& model = speech_model(req_.precise);
    const std::uint64_t size = req_.settings.model_size.value_or(model.size);
    std::error_code ec;
    model_ = fs::absolute(whisper_model_path(req_.precise), ec);
    if (ec) return std::unexpected(system_error(ec));
    base = 0;
    if (file_has_size(model_, size)) return true;

    const fs::path folder = model_.parent_path();
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(system_error(ec));
    // One download per model folder at a time: two would share the part file.
    auto lock = wait_lock_file(folder / "download.lock", [&] { return cancelled(); });
    if (!lock) return std::unexpected(lock.error());
    if (!*lock) return false;
    if (file_has_size(model_, size)) return true;  // fetched by another job while we waited

    const fs::path part = folder / model.part_name;
    remove_quietly(part);
    set_status(trf("Téléchargement du modèle ({} Mo, une seule fois)",
                   "Downloading the model ({} MB, one time only)", model.size_mb));
    if (::access(req_.settings.curl.c_str(), X_OK) != 0) return std::unexpected(curl_missing_error());
    Command curl(req_.settings.curl);
    curl.add({"-L", "--fail", "--silent", "--retry", "3"})
        .add({"--max-filesize", std::to_string(size)})
        .add({"--speed-limit", "1000", "--speed-time", std::to_string(req_.settings.stall_window.count())})
        .add({"-o", part.string()})
        .arg(req_.settings.model_base_url + "resolve/main/" + std::string(model.file_name));
    auto child = spawn(std::move(curl));
    if (!child) return std::unexpected(curl_missing_error());

    std::optional<ExitStatus> status;
    while (true) {
      if (cancelled()) {
        // A cancelled download is thrown away, however curl ended.
        (void)child->kill();
        (void)child->wait();
        remove_quietly(part);
        return false;
      }
      auto exited = child->try_wait();
      if (!exited) return std::unexpected(exited.error());
      if (*exited) {
        status = *exited;
        break;
      }
      const std::uint64_t got = size_or_zero(part);
      if (got > size) {
        // A body without a length header grows past the limit unseen by curl's own check. The error below
        // says what went wrong; how curl then ended adds nothing.
        (void)child->kill();
        (void)child->wait();
        remove_quietly(part);
        return make_error(incomplete_message());
      }
      cells_.progress->store(static_cast<std::uint32_t>(
          std::min(static_cast<double>(got) / static_cast<double>(size), 1.0) * 500.0));
      std::this_thread::sleep_for(200ms);
    }

    if (!status->success()) {
      kLog.warn("model download ended with curl exit {} (signal {})", status->code, status->signal);
      remove_quietly(part);
      if (status->signal == 0 && status->code == kCurlFileTooLarge) return make_error(incomplete_message());
      return make_error(tr("Le téléchargement du modèle a échoué. Vérifie ta connexion et réessaie.",
                           "The model download failed. Check your connection and try again."));
    }
    if (!file_has_size(part, size)) {
      remove_quietly(part);
      return make_error(incomplete_message());
    }
    fs::rename(part, model_, ec);
    if (ec) return std::unexpected(system_error(ec));
    if (cancelled()) return false;
    base = 500;
    return true;
  }

  Result<std::vector<float>> recorded_mono() {
    RecordedTakes takes = load_recorded_audio(req_.project);
    if (takes.mic) return std::move(*takes.mic);
    if (takes.system) return stereo_to_mono(*takes.system);
    return make_error(
        tr("Aucun son enregistré : il faut le micro ou le son de l'ordinateur pour créer des "
           "sous-titres.",
           "No audio recorded. Subtitles need the mic or system audio."));
  }

  Result<bool> transcribe(std::uint32_t base) {
    set_status(tr("Transcription", "Transcribing"));
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned threads = hardware == 0 ? 4 : std::clamp(hardware, 2u, 8u);
    const SpeechModel& model = speech_model(req_.precise);

    Command whisper(transcriber_.string());
    whisper.args = transcriber_arguments(model_, folder_ / kInputWav, req_.language, model.dtw_preset,
                                         threads, req_.prompt, folder_ / kOutputBase);
    whisper.stderr_mode = Stdio::Pipe;
    whisper.cwd = transcriber_.has_parent_path() ? transcriber_.parent_path() : fs::path(".");

    // Outputs of an earlier run must not pass for this run's.
    remove_quietly(folder_ / kOutputJson);
    remove_quietly(folder_ / kOutputSrt);

    auto child = spawn(std::move(whisper));
    if (!child) return std::unexpected(child.error());
    if (!child->stderr_pipe) {
      return make_error(tr("La transcription n'a pas pu démarrer.", "Transcription couldn't start."));
    }

    auto text = std::make_shared<Guarded<std::string>>();
    auto reader_done = std::make_shared<std::atomic<bool>>(false);
    std::jthread reader;
    try {
      reader = std::jthread([pipe = std::move(child->stderr_pipe), progress = cells_.progress, text, base,
                             reader_done](std::stop_token stop) mutable {
        whisper_progress_reader(std::move(pipe), progress, text, base, 1000 - base, stop);
        reader_done->store(true);
      });
    } catch (const std::system_error& e) {
      return make_error(e.what());  // the Child kills and reaps the transcriber
    }

    ExitStatus status;
    while (true) {
      if (cancelled()) {
        // A cancelled transcription is thrown away, however the transcriber ended.
        (void)child->kill();
        (void)child->wait();
        return false;  // the reader is stopped and joined with its jthread
      }
      auto exited = child->try_wait();
      if (!exited) return std::unexpected(exited.error());
      if (*exited) {
        status = **exited;
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    // The reader ends with the pipe; something of the transcriber's still holding the pipe cannot stall a
    // cancel.
    while (!reader_done->load()) {
      if (cancelled()) return false;
      std::this_thread::sleep_for(10ms);
    }
    reader.join();

    if (!status.success()) {
      std::string detail;
      bool model_damaged = false;
      {
        std::lock_guard lock(text->mutex);
        detail = last_lines_detail(text->value);
        model_damaged = reports_unloadable_model(text->value);
      }
      kLog.warn("transcriber exit {} (signal {}): {}", status.code, status.signal, detail);
      if (model_damaged) {
        // The file has the model's size but not its content (a damaged disk, a wrong file put in its place):
        // without it, the next run downloads the model again instead of failing the same way for ever.
        std::error_code ec;
        fs::remove(model_, ec);
        if (ec) kLog.warn("could not remove the damaged model: {}", ec.message());
        return make_error(tr("Le modèle de reconnaissance était endommagé ; il sera téléchargé à nouveau.",
                             "The speech model was damaged; it will be downloaded again."));
      }
      if (status.signal != 0) {
        // Killed from outside or crashed: its last lines (often a progress line) would pass for a reason.
        const std::string name = signal_name(status.signal);
        return make_error(
            trf("La transcription a échoué : le programme de transcription a été arrêté par le "
                "signal {}.",
                "Transcription failed: the transcriber was stopped by the signal {}.", name));
      }
      return make_error(trf("La transcription a échoué ({}).", "Transcription failed ({}).", detail));
    }
    return true;
  }

  Result<std::vector<Caption>> read_output(std::span<const float> mono) {
    std::vector<Caption> captions;
    // Only an output that reads and holds no words means silence; a missing or damaged one is the
    // transcriber's fault and says so.
    bool readable = false;
    if (auto json = read_file(folder_ / kOutputJson)) {
      auto reading = read_whisper_json(*json);
      captions = std::move(reading.captions);
      readable = reading.readable;
      if (!reading.readable) kLog.warn("the transcriber's JSON output is damaged");
    }
    if (captions.empty()) {
      auto srt = read_file(folder_ / kOutputSrt);
      if (srt) {
        auto reading = read_srt(*srt);
        captions = std::move(reading.captions);
        readable = readable || reading.readable;
        if (!reading.readable) kLog.warn("the transcriber's SRT output is damaged");
      } else if (srt.error() != ENOENT) {
        return make_error(errno_text(srt.error()));
      }
    }
    remove_quietly(folder_ / kOutputJson);
    if (captions.empty() && !readable) {
      // Nothing written, or nothing that reads (a torn file, garbage, absurd numbers).
      return make_error(tr("Impossible de lire le résultat de la transcription.",
                           "Couldn't read the transcriber's output."));
    }
    keep_captions_within(captions, req_.project.recording.duration);
    snap_caption_starts(captions, mono);
    if (captions.empty()) {
      cells_.progress->store(1000);
      return make_error(
          tr("Aucune parole détectée dans l'enregistrement.", "No speech detected in the recording."));
    }
    const std::uint64_t first_id = req_.project.project.next_id + 1000001;
    for (std::size_t i = 0; i < captions.size(); ++i) captions[i].id = first_id + i;
    cells_.progress->store(1000);
    return captions;
  }

  CaptionsRequest& req_;
  const CaptionsJob& cells_;
  fs::path folder_;
  fs::path transcriber_;
  fs::path model_;
  std::optional<FileLock> folder_lock_;
  std::vector<Caption> captions_;
};

}  // namespace

const SpeechModel& speech_model(bool precise) {
  return precise ? kPreciseModel : kStandardModel;
}

CaptionsJob CaptionsJob::make() {
  CaptionsJob job;
  job.progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  job.status = std::make_shared<Guarded<std::string>>();
  job.status->value = tr("Préparation", "Preparing");
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.result = std::make_shared<Guarded<std::optional<CaptionsOutcome>>>();
  return job;
}

std::string CaptionsJob::status_text() const {
  std::lock_guard lock(status->mutex);
  return status->value;
}

bool CaptionsJob::finished() const {
  std::lock_guard lock(result->mutex);
  return result->value.has_value();
}

std::optional<CaptionsOutcome> CaptionsJob::take_result() const {
  std::lock_guard lock(result->mutex);
  return std::exchange(result->value, std::nullopt);
}

std::string build_prompt(std::string_view language, std::string_view vocabulary) {
  const bool english = language == "en" || (language == "auto" && ui_english.load());
  std::string prompt;
  if (english) {
    prompt = "Transcription of an English screen recording video, with proper punctuation.";
  } else if (language == "fr" || language == "auto") {
    prompt = "Transcription d'une vidéo en français. Les mots anglais sont écrits en anglais, par exemple : ";
    prompt += kFrenchWords;
    prompt += ".";
  }
  const auto items = prompt_terms(vocabulary);
  if (!items.empty()) {
    prompt += english ? " Vocabulary: " : " Noms et termes : ";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) prompt += ", ";
      prompt += items[i];
    }
    prompt += ".";
  }
  // At most 800 characters, never cut inside one.
  std::size_t at = 0;
  for (std::size_t count = 0; count < 800 && at < prompt.size(); ++count) utf8_next(prompt, at);
  return std::string(trim_white_space(std::string_view(prompt).substr(0, at)));
}

CaptionsJob start_captions_job(WorkerSet& owner, LoadedProject project, std::string language, bool precise,
                               std::string vocabulary, CaptionsSettings settings) {
  CaptionsJob cells = CaptionsJob::make();
  auto request = std::make_shared<CaptionsRequest>();
  request->prompt = build_prompt(language, vocabulary);
  request->project = std::move(project);
  request->language = std::move(language);
  request->vocabulary = std::move(vocabulary);
  request->cells = cells;
  request->precise = precise;
  request->settings = std::move(settings);
  auto started = owner.start("captions", [request](std::stop_token stop) {
    // The owner going away stops the job like a cancel.
    const auto cancel = request->cells.cancel;
    std::stop_callback on_stop(stop, [cancel] { cancel->store(true); });
    captions_job(std::move(*request));
  });
  if (!started) store_outcome(cells, std::unexpected(started.error().message()));
  return cells;
}

void captions_job(CaptionsRequest request) {
  try {
    JobRun(request).run();
  } catch (const std::exception& e) {
    kLog.error("the job ended by an exception: {}", e.what());
    store_outcome(request.cells, std::unexpected(std::string(e.what())));
  } catch (...) {
    store_outcome(request.cells, std::unexpected(std::string("?")));
  }
}

fs::path whisper_model_path(bool precise) {
  return app_config_dir() / "models" / speech_model(precise).file_name;
}

bool whisper_model_is_complete(bool precise) {
  return file_has_size(whisper_model_path(precise), speech_model(precise).size);
}

Error curl_missing_error() {
  return Error(
      tr("Téléchargement impossible : curl est introuvable.", "Download failed: curl wasn't found."));
}

std::optional<fs::path> find_transcriber(const CaptionsSettings& settings) {
  std::error_code ec;
  if (settings.transcriber) {
    if (fs::exists(*settings.transcriber, ec)) return settings.transcriber;
    return std::nullopt;
  }
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = exe.parent_path() / "whisper" / "whisper-cli";
    if (fs::exists(beside, ec)) return beside;
  }
  const std::string_view fallback = VORLAMI_WHISPER_FALLBACK_DIR;
  if (!fallback.empty()) {
    const fs::path vendored = fs::path(fallback) / "whisper-cli";
    if (fs::exists(vendored, ec)) return vendored;
  }
  return std::nullopt;
}

std::vector<std::int16_t> to_16khz_samples(std::span<const float> mono) {
  std::vector<std::int16_t> out;
  out.reserve((mono.size() + 2) / 3);
  for (std::size_t at = 0; at < mono.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, mono.size() - at);
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += mono[at + i];
    float mean = sum / static_cast<float>(n);
    mean = std::isnan(mean) ? 0.0f : std::clamp(mean, -1.0f, 1.0f);
    out.push_back(static_cast<std::int16_t>(std::trunc(mean * 32767.0f)));
  }
  return out;
}

Result<void> write_captions_wav(const fs::path& path, std::span<const float> mono) {
  const std::vector<std::int16_t> samples = to_16khz_samples(mono);
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return make_error(sf_strerror(nullptr));
  // The samples are already integers: libsndfile's float conversion would round instead of truncating.
  const auto count = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(file, samples.data(), count) != count) {
    std::string message = sf_strerror(file);
    sf_close(file);
    return make_error(std::move(message));
  }
  if (const int code = sf_close(file); code != 0) return make_error(sf_error_number(code));
  return {};
}

std::vector<std::string> transcriber_arguments(const fs::path& model, const fs::path& wav,
                                               std::string_view language, std::string_view dtw_preset,
                                               unsigned threads, std::string_view prompt,
                                               const fs::path& output_base) {
  Command c;
  c.add({"-m", model.string(), "-f", wav.string(), "-l", language})
      .add({"-osrt", "-ojf", "-dtw", dtw_preset, "-ml", "46", "-sow", "-pp", "-sns"})
      .add({"-t", std::to_string(threads)});
  if (!prompt.empty()) c.add({"--prompt", prompt, "--carry-initial-prompt"});
  c.add({"-of", output_base.string()});
  return std::move(c.args);
}

std::optional<std::uint32_t> progress_percent(std::string_view line) {
  constexpr std::string_view kMark = "progress =";
  const auto at = line.find(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(at + kMark.size());
  value = value.substr(0, value.find(kMark));
  value = trim_white_space(value);
  while (value.ends_with('%')) value.remove_suffix(1);
  value = trim_white_space(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  std::uint32_t p = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, p);
  if (value.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return p;
}

std::string last_lines_detail(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  std::string joined;
  for (std::size_t k = 0; k < 3 && k < lines.size(); ++k) {
    if (k > 0) joined += " · ";
    joined += lines[lines.size() - 1 - k];
  }
  // The transcriber may print anything, binary included: only printable characters reach the message, and
  // no more of them than a message can show.
  std::string detail;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < joined.size();) {
    const std::size_t from = i;
    const char32_t c = utf8_next(joined, i);
    if (unprintable(c)) continue;
    if (kept == kFailureDetailMax) {
      detail += "…";
      break;
    }
    detail.append(joined, from, i - from);
    ++kept;
  }
  return detail;
}

namespace {

// The pending line is held to its last kPendingLineKept bytes (trimmed once it has twice that, so that a
// line without end costs a pass over each chunk, not over all it has read); a progress line or an error
// message fits many times. Of a line that was cut, the text keeps only its end, which is what it came to.
constexpr std::size_t kPendingLineKept = 8192;
constexpr std::size_t kCutLineChars = 200;

// The line as the error text keeps it: a cut one as "…" and its last kCutLineChars characters.
std::string kept_line(std::string_view line, bool cut) {
  if (!cut) return std::string(line);
  std::size_t from = line.size();
  for (std::size_t chars = 0; from > 0 && chars < kCutLineChars; ++chars) {
    --from;
    while (from > 0 && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) --from;
  }
  return "…" + std::string(line.substr(from));
}

}  // namespace

void whisper_progress_reader(UniqueFd pipe, std::shared_ptr<std::atomic<std::uint32_t>> progress,
                             std::shared_ptr<Guarded<std::string>> text, std::uint32_t base,
                             std::uint32_t span, std::stop_token stop) {
  constexpr std::size_t kTextCap = 20000;
  std::string pending;
  bool cut = false;  // the pending line lost its beginning
  char chunk[512];
  while (!stop.stop_requested()) {
    pollfd pfd{pipe.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const long got = read_some(pipe.get(), chunk);
    if (got <= 0) {
      // The last line without a line feed is often the very reason the transcriber stopped.
      if (!pending.empty()) {
        std::lock_guard lock(text->mutex);
        text->value += kept_line(pending, cut);
      }
      break;
    }
    std::size_t searched = pending.size();  // the lines before hold no line feed
    pending += utf8_lossy(std::string_view(chunk, static_cast<std::size_t>(got)));
    std::size_t lf;
    std::size_t line_start = 0;
    while ((lf = pending.find('\n', searched)) != std::string::npos) {
      const std::string_view line(pending.data() + line_start, lf - line_start);
      if (const auto p = progress_percent(line)) progress->store(base + span * std::min(*p, 100u) / 100);
      {
        std::lock_guard lock(text->mutex);
        if (text->value.size() < kTextCap) {
          text->value += kept_line(line, cut);
          text->value += '\n';
        }
      }
      cut = false;
      line_start = lf + 1;
      searched = line_start;
    }
    pending.erase(0, line_start);
    if (pending.size() > 2 * kPendingLineKept) {
      pending = std::string(utf8_cut_front(pending, kPendingLineKept));
      cut = true;
    }
  }
}

}  // namespace vorlami
