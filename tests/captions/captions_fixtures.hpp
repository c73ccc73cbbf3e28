#pragma once
// Fixtures of the captions tests: a stand-in transcriber, project folders with or without sound, model files,
// and a wait for a job's outcome.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "captions/captions_job.hpp"
#include "project/project_folder.hpp"
#include "support/test_support.hpp"

namespace vorlami::test {

// A shell script standing in for whisper-cli, in a folder "whisper" of its own. It records its arguments,
// working folder and process id, copies its input WAV aside, prints the chosen lines on standard error,
// writes the canned outputs under the "-of" base, and then exits with the chosen code, kills itself with the
// chosen signal, or turns into a long sleep (through exec, so that killing it leaves nothing holding the
// error pipe).
struct StandInOptions {
  std::vector<std::string> stderr_lines;
  std::optional<std::string> json;  // written as <base>.json
  std::optional<std::string> srt;   // written as <base>.srt
  int exit_code = 0;
  std::optional<std::string> signal;  // a name that kill(1) knows, such as "KILL"
  bool sleep = false;
  // After the lines: this many bytes of 'x' and then `unended_tail`, with no line feed at all.
  std::size_t unended_bytes = 0;
  std::string unended_tail;

  StandInOptions& lines(std::vector<std::string> l) {
    stderr_lines = std::move(l);
    return *this;
  }
  StandInOptions& writes_json(std::string text) {
    json = std::move(text);
    return *this;
  }
  StandInOptions& writes_srt(std::string text) {
    srt = std::move(text);
    return *this;
  }
  StandInOptions& exits(int code) {
    exit_code = code;
    return *this;
  }
  StandInOptions& dies_by(std::string name) {
    signal = std::move(name);
    return *this;
  }
  StandInOptions& unended_line(std::size_t bytes, std::string tail) {
    unended_bytes = bytes;
    unended_tail = std::move(tail);
    return *this;
  }
  StandInOptions& sleeps() {
    sleep = true;
    return *this;
  }
};

class StandInTranscriber {
 public:
  explicit StandInTranscriber(const StandInOptions& options);
  const std::filesystem::path& program() const { return program_; }
  bool ran() const;
  std::vector<std::string> argv() const;
  std::filesystem::path cwd() const;
  pid_t pid() const;
  std::filesystem::path input_copy() const { return dir_ / "log" / "input.wav"; }

 private:
  TempDir dir_;
  std::filesystem::path program_;
};

// A project folder with "recording.json" and, when given, a microphone take (mono, 48 kHz, float) and a
// system-sound take (stereo).
struct ProjectFolder {
  TempDir dir;
  LoadedProject loaded;
  ProjectFolder(std::optional<std::vector<float>> mic,
                std::optional<std::vector<float>> system = std::nullopt);
  // The folder's entries, by name, sorted.
  std::vector<std::string> entries() const;
};

// Loud 440 Hz bursts over a faint floor, 48 kHz mono.
std::vector<float> speech_like(double seconds, const std::vector<std::pair<double, double>>& loud);

// A model file of exactly `size` bytes at whisper_model_path (sparse: costs no disk space).
void make_model(bool precise, std::uint64_t size, char fill = '\0');
// The model file's bytes ("" when missing).
std::string model_bytes(bool precise);
void remove_models();

// Waits for the job's outcome (fails the test after the limit).
CaptionsOutcome wait_outcome(const CaptionsJob& job, std::chrono::seconds limit = std::chrono::seconds(30));

// The transcriber's full JSON output with one segment per (from ms, to ms, text).
std::string whisper_json(const std::vector<std::tuple<int, int, std::string>>& segments);

bool process_alive(pid_t pid);

}  // namespace vorlami::test
