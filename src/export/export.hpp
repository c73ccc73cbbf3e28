#pragma once
// Exporting a project to a finished MP4 or GIF: where the file goes, how long it has left, and the job
// itself.
//
// The export dialog picks a free path with export_output_path, starts the job with start_export and then only
// reads the returned ExportProgress every frame (progress, stage, result, remaining time) and requests its
// cancel to stop. The job runs on a thread of its own with its own headless OpenGL context, so it never
// touches the GUI's GPU state. The handle owns that thread: dropping it cancels the export and waits for it
// to clean up (no output file, no child process left).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "project/model.hpp"
#include "project/project_folder.hpp"
#include "util/error.hpp"

namespace vorlami {

// ---------------------------------------------------------------------------------------------------------
// Naming

// The longest cleaned title kept in a file name, in bytes: leaves room for " 12345.mp4" under the 255-byte
// limit of common file systems, so a very long project title cannot make the encoder fail to create its file.
inline constexpr std::size_t export_title_max_bytes = 200;

// The project title as it appears in an export's file name: letters and digits of any script, spaces, "-" and
// "_" are kept, anything else becomes a space; runs of spaces collapse and the ends are trimmed; the result
// is cut to export_title_max_bytes at a character boundary; "Vorlami" when nothing is left.
std::string clean_export_title(std::string_view title);

// A path in `folder` at which nothing exists yet: "{title}.{ext}", else "{title} 2.{ext}",
// "{title} 3.{ext}"... with the cleaned title and "gif" or "mp4". Creates nothing.
std::filesystem::path export_output_path_in(const std::filesystem::path& folder, std::string_view title,
                                            bool gif);

// The same in the exports folder (created when missing).
std::filesystem::path export_output_path(std::string_view title, bool gif);

// ---------------------------------------------------------------------------------------------------------
// Remaining time

using SteadyInstant = std::chrono::steady_clock::time_point;

// The remaining-time state of one export. The first estimate appears once 2 % is done and 1.5 s have passed;
// after that the shown value counts down one second per second and jumps only when a fresh estimate differs
// clearly from it, so the dialog shows a calm number.
struct ExportEta {
  std::optional<SteadyInstant> shown_at;  // absent until the first estimate
  double shown_secs = 0.0;                // whole seconds currently shown
  double rate = 0.0;                      // smoothed speed, fractions of the whole per second
  float last_progress = 0.0f;             // fraction done at the last speed sample
  SteadyInstant last_sample_at{};         // when that sample was taken
};

// ExportEta behind a mutex of its own (only the dialog uses it; the lock guards against a second caller).
struct LockedExportEta {
  std::mutex mutex;
  ExportEta value;
};

// One update at `now` with the fraction done p (0..1); returns the seconds to show, or none while nothing is
// shown. The clock is a parameter so that the rules can be checked without waiting.
std::optional<std::chrono::seconds> update_export_eta_at(float p, SteadyInstant started, ExportEta& eta,
                                                         SteadyInstant now);

// One update from a running export's progress counter (thousandths, read without a lock) at the current
// instant.
std::optional<std::chrono::seconds> update_export_eta(const std::atomic<std::uint32_t>& progress,
                                                      SteadyInstant started, LockedExportEta& eta);

// ---------------------------------------------------------------------------------------------------------
// The job

// What an export ends with: the path of the written file, or the message to show (already in the interface
// language: the failure's own message, or "Export annulé." / "Export canceled."), and the notices: what the
// export left out and why (a take, a track, the background, the logo or the camera it could not read), one
// text each in the interface language.
struct ExportResult {
  std::expected<std::filesystem::path, std::string> file;
  std::vector<std::string> notices;
};

// A text shared between the export thread (writes) and the dialog (copies).
struct ExportStage {
  std::mutex mutex;
  std::string text;
};

// The result slot: empty while the export runs, then filled once, as the export thread's last act.
struct ExportResultSlot {
  std::mutex mutex;
  std::optional<ExportResult> value;
};

// The owner of an export thread: dropping it (or assigning over it) requests the cancel and joins.
class ExportThread {
 public:
  ExportThread() = default;
  ExportThread(std::stop_source cancel, std::jthread thread)
      : cancel_(std::move(cancel)), thread_(std::move(thread)) {}
  ExportThread(ExportThread&&) noexcept = default;
  ExportThread& operator=(ExportThread&& other) noexcept {
    if (this != &other) {
      stop_and_join();
      cancel_ = std::move(other.cancel_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~ExportThread() { stop_and_join(); }

 private:
  void stop_and_join() {
    cancel_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  std::stop_source cancel_;
  std::jthread thread_;
};

// The handle of one running export. The shared members are held by the export thread as well, so the dialog
// can keep reading them after the thread has ended. Dropping the handle cancels the export and waits for its
// clean-up.
struct ExportProgress {
  std::unique_ptr<LockedExportEta> eta = std::make_unique<LockedExportEta>();  // the dialog's own
  std::shared_ptr<std::atomic<std::uint32_t>> progress;  // thousandths of the frames handed to the encoder
  std::shared_ptr<ExportStage> stage;                    // "Préparation" / "Preparing" at first
  std::stop_source cancel;                               // requested by the dialog to stop the export
  std::shared_ptr<ExportResultSlot> result;
  SteadyInstant started;
  ExportThread thread;  // last: dropped first, while everything the thread shares is still here
};

// Starts the export of `project` (the job takes over this copy) into `output` on a thread of the returned
// handle and returns at once. `encoder` is the settings' choice of video encoder. The thread makes its own
// headless OpenGL context and compositor.
ExportProgress start_export(LoadedProject project, std::filesystem::path output, Encoder encoder);

// The current stage text.
std::string export_stage(const ExportProgress& export_progress);

// The result once the export has ended (taken: a second call gives nothing), nothing while it runs.
std::optional<ExportResult> take_export_result(ExportProgress& export_progress);

// The remaining time to show for this export (update_export_eta with its counter, start and state).
std::optional<std::chrono::seconds> update_export_eta(ExportProgress& export_progress);

// Output width and height for the export settings and aspect: the shorter side is the resolution (a GIF at
// most 720), the other follows the aspect; both even and at least 2.
std::pair<std::uint32_t, std::uint32_t> export_output_size(const ExportSettings& settings, Aspect aspect);

// Frames per second of the output: an MP4's fps held within 24..60, 15 for a GIF.
std::uint32_t export_frame_rate(const ExportSettings& settings);

// Output frames of a piece of `length` source seconds played at `rate` (source seconds per output second).
std::uint64_t export_piece_frames(double length, double rate, std::uint32_t frame_rate);

// What the job shares with the dialog, as the export thread sees it.
struct ExportShared {
  std::shared_ptr<std::atomic<std::uint32_t>> progress;
  std::shared_ptr<ExportStage> stage;
  std::stop_source cancel;
};

// Observers for tests and diagnostics; each may be empty. They run on the export thread.
struct ExportHooks {
  std::function<void(const std::string& stage)> on_stage;  // after every stage change
  // After the read-back of each output frame: its index, its recording time and its RGBA rows.
  std::function<void(std::uint64_t index, double time, std::span<const std::uint8_t> rgba)> on_frame;
  // Draw every frame with the compositor's one-pass reference program instead of the fast path, so that a
  // benchmark can weigh the two through the whole export.
  bool one_pass = false;
};

// What an export left out and why, in the interface language.
using ExportNotices = std::vector<std::string>;

// The export itself, on the calling thread: nothing when the file was written or the export was cancelled
// (the encoder is then killed and waited for), else the error, whose outermost message is for the user.
// What it leaves out is added to `notices`. It never deletes the output or the sound file;
// export_job_thread does.
Result<void> run_export(const LoadedProject& project, const std::filesystem::path& output, Encoder encoder,
                        const ExportShared& shared, ExportNotices& notices, const ExportHooks& hooks = {});

// The longest failure text the job reports, in bytes; the dialog shows it whole, beside its buttons.
inline constexpr std::size_t export_failure_max_bytes = 240;

// The one line that tells the user what stopped an export, from the error's outermost message (which may
// end in many lines of the encoder's own output): a full disk or a read-only folder in plain words, in the
// interface language; otherwise the message's first line, cut to export_failure_max_bytes with "…".
std::string export_failure_text(std::string_view message);

// The body of the export thread: run_export (an exception escaping it becomes the export's error), then
// clean-up (the output after a failure or cancel, always "export_audio.wav"), then the result. A cancel
// outweighs an error: the error may only be the cancel's doing (a killed encoder).
void export_job_thread(LoadedProject project, std::filesystem::path output, Encoder encoder,
                       ExportShared shared, std::shared_ptr<ExportResultSlot> result, ExportHooks hooks = {});

}  // namespace vorlami
