#include "ui/file_dialog_job.hpp"

#include <mutex>
#include <system_error>

#include "util/log.hpp"

namespace vorlami {

constexpr Logger kLog{"dialog"};

struct FileDialogJob::Shared {
  std::mutex mutex;
  bool running = false;
  std::optional<FileDialogAnswer> answer;
};

FileDialogJob::FileDialogJob(Runner runner, std::function<void()> wake)
    : runner_(std::move(runner)), wake_(std::move(wake)), shared_(std::make_shared<Shared>()) {
  if (!runner_) {
    runner_ = [](const FileDialogRequest& r, std::stop_token stop) {
      return run_file_dialog(r, std::move(stop));
    };
  }
}

FileDialogJob::~FileDialogJob() {
  // The jthread asks the runner to stop (the dialog closes) and joins it; the answer is dropped with us.
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

bool FileDialogJob::start(FileDialogRequest request, std::uint32_t purpose) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->running || shared_->answer) return false;
    shared_->running = true;
  }
  if (worker_.joinable()) worker_.join();  // the previous dialog's thread has already finished
  try {
    worker_ = std::jthread([runner = runner_, wake = wake_, shared = shared_, request = std::move(request),
                            purpose](std::stop_token stop) {
      auto result = runner(request, stop);
      {
        std::lock_guard lock(shared->mutex);
        shared->running = false;
        if (!stop.stop_requested()) shared->answer = FileDialogAnswer{purpose, std::move(result)};
      }
      if (wake) wake();
    });
  } catch (const std::system_error& e) {
    kLog.warn("no thread for the file dialog: {}", e.what());
    std::lock_guard lock(shared_->mutex);
    shared_->running = false;
    return false;
  }
  return true;
}

bool FileDialogJob::busy() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running || shared_->answer.has_value();
}

std::optional<FileDialogAnswer> FileDialogJob::take() {
  std::lock_guard lock(shared_->mutex);
  std::optional<FileDialogAnswer> out = std::move(shared_->answer);
  shared_->answer.reset();
  return out;
}

}  // namespace vorlami
