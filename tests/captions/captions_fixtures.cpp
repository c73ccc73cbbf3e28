#include "captions/captions_fixtures.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "project/json.hpp"

namespace vorlami::test {
namespace fs = std::filesystem;

namespace {

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void write_float_wav(const fs::path& path, const std::vector<float>& samples, int channels) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

}  // namespace

StandInTranscriber::StandInTranscriber(const StandInOptions& o) {
  const fs::path log = dir_ / "log";
  fs::create_directories(log);
  fs::create_directories(dir_ / "whisper");
  program_ = dir_ / "whisper" / "whisper-cli";
  std::string stderr_text;
  for (const auto& line : o.stderr_lines) stderr_text += line + "\n";
  write_text(log / "stderr.txt", stderr_text);
  if (o.json) write_text(log / "out.json", *o.json);
  if (o.srt) write_text(log / "out.srt", *o.srt);
  const std::string l = shell_quoted(log.string());
  std::string script = "#!/bin/sh\n";
  script += "echo $$ > " + l + "/pid.tmp && mv " + l + "/pid.tmp " + l + "/pid\n";
  script += "pwd > " + l + "/cwd\n";
  script += ": > " + l + "/argv\n";
  script += "for a in \"$@\"; do printf '%s\\n' \"$a\" >> " + l + "/argv; done\n";
  script += "of=; in=; prev=\n";
  script += "for a in \"$@\"; do\n";
  script += "  [ \"$prev\" = -of ] && of=\"$a\"\n";
  script += "  [ \"$prev\" = -f ] && in=\"$a\"\n";
  script += "  prev=\"$a\"\n";
  script += "done\n";
  script += "[ -n \"$in\" ] && cp \"$in\" " + l + "/input.wav\n";
  script += "cat " + l + "/stderr.txt >&2\n";
  if (o.unended_bytes > 0) {
    script += "head -c " + std::to_string(o.unended_bytes) + " /dev/zero | tr '\\0' x >&2\n";
    script += "printf '%s' " + shell_quoted(o.unended_tail) + " >&2\n";
  }
  script += "[ -f " + l + "/out.json ] && cp " + l + "/out.json \"$of.json\"\n";
  script += "[ -f " + l + "/out.srt ] && cp " + l + "/out.srt \"$of.srt\"\n";
  if (o.signal) script += "kill -s " + *o.signal + " $$\n";
  script += o.sleep ? "exec sleep 60\n" : "exit " + std::to_string(o.exit_code) + "\n";
  write_text(program_, script);
  fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

bool StandInTranscriber::ran() const {
  return fs::exists(dir_ / "log" / "pid");
}

std::vector<std::string> StandInTranscriber::argv() const {
  std::vector<std::string> out;
  std::istringstream in(read_text(dir_ / "log" / "argv"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

fs::path StandInTranscriber::cwd() const {
  std::string text = read_text(dir_ / "log" / "cwd");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

pid_t StandInTranscriber::pid() const {
  return static_cast<pid_t>(std::stol(read_text(dir_ / "log" / "pid")));
}

ProjectFolder::ProjectFolder(std::optional<std::vector<float>> mic,
                             std::optional<std::vector<float>> system) {
  Recording& r = loaded.recording;
  r.capture_w = 320;
  r.capture_h = 180;
  r.duration = 5.0;
  r.created = 1'700'000'000;
  if (mic) {
    write_float_wav(dir / "mic.wav", *mic, 1);
    r.mic = AudioTrack{"mic.wav", 0.0, 1, 48000};
    r.duration = static_cast<double>(mic->size()) / 48000.0;
  }
  if (system) {
    write_float_wav(dir / "system.wav", *system, 2);
    r.system = AudioTrack{"system.wav", 0.0, 2, 48000};
  }
  std::string json;
  serialize_recording_pretty(json, r);
  write_text(dir / "recording.json", json);
  auto read = load_project_dir(dir.path());
  EXPECT_TRUE(read.has_value());
  if (read) loaded = std::move(*read);
  loaded.project.next_id = 7;
}

std::vector<std::string> ProjectFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<float> speech_like(double seconds, const std::vector<std::pair<double, double>>& loud) {
  std::vector<float> mono(static_cast<std::size_t>(seconds * 48000), 0.0f);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    mono[i] = 0.0005f * static_cast<float>(std::sin(t * 2 * M_PI * 50));
    for (const auto& [a, b] : loud) {
      if (t >= a && t < b) mono[i] = 0.5f * static_cast<float>(std::sin(t * 2 * M_PI * 440));
    }
  }
  return mono;
}

void make_model(bool precise, std::uint64_t size, char fill) {
  const fs::path path = whisper_model_path(precise);
  fs::create_directories(path.parent_path());
  if (fill == '\0') {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    fs::resize_file(path, size);
  } else {
    write_text(path, std::string(size, fill));
  }
}

std::string model_bytes(bool precise) {
  const fs::path path = whisper_model_path(precise);
  return fs::exists(path) ? read_text(path) : std::string();
}

void remove_models() {
  fs::remove_all(whisper_model_path(false).parent_path());
}

CaptionsOutcome wait_outcome(const CaptionsJob& job, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (auto outcome = job.take_result()) return std::move(*outcome);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the captions job did not end in time";
  job.request_cancel();
  return std::unexpected(std::string("timed out"));
}

std::string whisper_json(const std::vector<std::tuple<int, int, std::string>>& segments) {
  std::string out = R"({"transcription":[)";
  bool first = true;
  for (const auto& [from, to, text] : segments) {
    if (!first) out += ",";
    first = false;
    out += R"({"offsets":{"from":)" + std::to_string(from) + R"(,"to":)" + std::to_string(to) +
           R"(},"text":")" + text + R"("})";
  }
  return out + "]}";
}

bool process_alive(pid_t pid) {
  // A zombie that nobody reaped has no life left in it either.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  const auto paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

}  // namespace vorlami::test
