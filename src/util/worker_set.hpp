#pragma once
// The owner of background workers whose end nobody waits for on the GUI thread (a purge, a thumbnail, a job
// that was replaced): each runs on a std::jthread held here. Dropping the set, or calling stop_and_join, asks
// every worker to stop through its stop token and joins them all, so no thread outlives its owner. An
// exception escaping a worker is logged instead of ending the program.

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "util/error.hpp"

namespace vorlami {

class WorkerSet {
 public:
  explicit WorkerSet(std::string name = "workers") : name_(std::move(name)) {}
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;
  ~WorkerSet() { stop_and_join(); }

  // Starts a worker. Fails with the system's text when no thread can be started (nothing runs then).
  Result<void> start(std::string label, std::function<void(std::stop_token)> body);

  // Asks every running worker to stop, without waiting.
  void request_stop();
  // Asks every worker to stop and waits for all of them.
  void stop_and_join();
  // Joins the workers that have already finished; never blocks on a running one.
  void reap();
  // Workers started and not yet finished.
  std::size_t running() const;

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::string name_;
  mutable std::mutex mutex_;
  std::list<Worker> workers_;
};

}  // namespace vorlami
