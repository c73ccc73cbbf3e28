#include "util/worker_set.hpp"

#include <atomic>
#include <exception>
#include <system_error>

#include "util/log.hpp"

namespace vorlami {

Result<void> WorkerSet::start(std::string label, std::function<void(std::stop_token)> body) {
  reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread;
  try {
    thread = std::jthread([done, body = std::move(body), label, set = name_](std::stop_token stop) {
      try {
        body(stop);
      } catch (const std::exception& e) {
        Logger(set).error("worker '{}' ended by an exception: {}", label, e.what());
      } catch (...) {
        Logger(set).error("worker '{}' ended by an unknown exception", label);
      }
      done->store(true);
    });
  } catch (const std::system_error& e) {
    Logger(name_).error("worker '{}' could not start: {}", label, e.what());
    return make_error(e.what());
  }
  std::lock_guard lock(mutex_);
  workers_.push_back(Worker{std::move(thread), std::move(done)});
  return {};
}

void WorkerSet::request_stop() {
  std::lock_guard lock(mutex_);
  for (auto& w : workers_) w.thread.request_stop();
}

void WorkerSet::stop_and_join() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (auto& w : all) w.thread.request_stop();
  for (auto& w : all) {
    if (w.thread.joinable()) w.thread.join();
  }
}

void WorkerSet::reap() {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (auto& w : finished) {
    if (w.thread.joinable()) w.thread.join();
  }
}

std::size_t WorkerSet::running() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& w : workers_) n += w.done->load() ? 0 : 1;
  return n;
}

}  // namespace vorlami
