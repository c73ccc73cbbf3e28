#pragma once
// Child processes, started from an argument vector and never through a shell, so that no file name or device
// name can ever be read as shell syntax.
//
// Hygiene that every caller relies on:
// - every pipe is close-on-exec, so a child never inherits the pipe ends of a sibling (an encoder whose
//   standard input leaked into another child would never see the end of its input);
// - SIGPIPE is ignored process-wide from the first start on, so writing to a child that died fails with
//   EPIPE instead of ending the program; children get the default disposition back;
// - standard input is the null device unless the caller writes to the child;
// - a `Child` owns its process: dropping a handle whose child was never waited for kills and reaps it;
// - a child leads a process group of its own, and a kill ends the whole group, so a program that started
//   helpers of its own (a shell script's pipeline) leaves none of them behind;
// - a child dies with this program, also when it is killed outright (SIGKILL): the kernel sends it SIGKILL
//   when we go. The kernel ties that signal to the thread that started the child, so every child is started
//   from one thread that lives as long as the program.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace vorlami {

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Where one standard stream of a child goes.
enum class Stdio : std::uint8_t { Null, Pipe };

// How a child shares the processors. Background work that nobody waits for frame by frame (a preview proxy,
// pictures made ahead of need) is a Batch child: a batch job at the lowest priority (19 steps below ours when
// we run above the normal one), which takes what the window and the children it waits for leave over and
// whose waking never preempts them. The threads and programs the child starts keep that priority. A system
// that refuses it leaves the child at ours.
enum class ChildPriority : std::uint8_t { Normal, Batch };

struct Command {
  std::string program;  // a path, or a bare name looked up on PATH when the child starts
  std::vector<std::string> args;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Null;
  Stdio stderr_mode = Stdio::Null;
  // The child's working folder; empty keeps ours.
  std::filesystem::path cwd;
  // Descriptors of ours that the child keeps under the same number (they stay close-on-exec for every other
  // child): the screen encoder keeps its session's folder lock this way.
  std::vector<int> inherit_fds;
  // The child leads its own process group and is killed when this program ends. Only the start of a program
  // that must outlive us (spawn_detached) turns this off.
  bool dies_with_us = true;
  ChildPriority priority = ChildPriority::Normal;

  Command() = default;
  explicit Command(std::string program_) : program(std::move(program_)) {}
  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  // Built in place: moving a temporary string made from a long literal into the vector trips a false
  // -Warray-bounds in GCC 12 at -O2 and above.
  Command& arg(const char* a) {
    args.emplace_back(a);
    return *this;
  }
  Command& add(std::initializer_list<std::string_view> list) {
    for (auto a : list) args.emplace_back(a);
    return *this;
  }
  Command& add(std::span<const std::string> list) {
    args.insert(args.end(), list.begin(), list.end());
    return *this;
  }
};

struct ExitStatus {
  int code = 0;              // exit code of a normal exit (128 + the signal for a signal)
  int signal = 0;            // the signal that ended the child, 0 for a normal exit
  bool core_dumped = false;  // the signal left a core dump
  bool success() const { return signal == 0 && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A signal's name as people know it ("SIGKILL"), or its number when it has none.
std::string signal_name(int signal);

// The exit status of a raw wait status (as waitpid gives it).
ExitStatus decode_status(int raw);

class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps a child that was not waited for.
  ~Child();

  // The pipes asked for by the command; empty otherwise. Take them out to hand them to other owners.
  UniqueFd stdin_pipe;   // write end
  UniqueFd stdout_pipe;  // read end
  UniqueFd stderr_pipe;  // read end

  pid_t pid() const { return pid_; }
  explicit operator bool() const { return pid_ > 0; }

  // The exit status once the child has ended, none while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  Result<ExitStatus> wait();
  // SIGKILL to the child's process group (to the child alone when it has none of its own). Does nothing once
  // the child has been reaped, so a recycled process id is never hit.
  Result<void> kill();

  // Waits until the child ends, `deadline` passes or a stop is requested through `stop`; in the two last
  // cases the child's group is killed and reaped. A stop requested before the call kills at once.
  struct BoundedEnd {
    ExitStatus status;
    bool timed_out = false;  // the deadline passed first
    bool stopped = false;    // a stop was requested first
  };
  Result<BoundedEnd> wait_bounded(std::chrono::steady_clock::time_point deadline, std::stop_token stop = {});

  // Whether the child leads a process group of its own.
  bool own_group() const { return group_; }

 private:
  friend Result<Child> spawn(const Command& command);
  pid_t pid_ = -1;
  bool group_ = false;
  std::optional<ExitStatus> status_;
};

// Starts the program; the error is the operating system's (e.g. the program was not found).
Result<Child> spawn(const Command& command);

// Starts a program that must outlive us and that nobody waits for (the update installer, a file manager
// opened by xdg-open): it runs in its own session, is not our child (util-linux's `setsid --fork` forks it
// away, so nothing is left unreaped) and has the null device on all three standard streams. Returns once it
// has been handed over; the error says when even that failed.
Result<void> spawn_detached(const Command& command);

struct CapturedOutput {
  ExitStatus status;
  bool timed_out = false;  // the time limit passed and the child was killed
  std::string out;
  std::string err;
};

// Runs the command to its end with standard output and error captured whole (the command's own stdout and
// stderr modes are overridden). With a time limit, a child still running when it passes is killed; what it
// printed until then is kept.
Result<CapturedOutput> run_capture(Command command,
                                   std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// Runs the command to its end with all three standard streams on the null device; returns its exit status.
// With a time limit, a child still running when it passes is killed and the result is an error.
Result<ExitStatus> run_and_wait(Command command,
                                std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// Ignores SIGPIPE for the whole process (idempotent; spawn calls it).
void ignore_sigpipe();

// Reads until the buffer is full. False when the pipe ends or fails first.
bool read_exact(int fd, std::span<std::uint8_t> buffer);

// Reads to the end of the stream; a read error ends the reading with what was read.
std::string read_to_end(int fd);

// One read of at most buffer.size() bytes, repeated on EINTR. 0 at the end of the stream, -1 on error.
long read_some(int fd, std::span<char> buffer);

// The operating system's text for an errno value.
std::string errno_text(int err);

}  // namespace vorlami
