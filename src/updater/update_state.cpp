#include "updater/update_state.hpp"

#include <mutex>
#include <utility>

#include "util/gui_wake.hpp"

namespace vorlami {
namespace {

struct UpdaterShared {
  std::mutex mutex;
  UpdateState state = UpdateUnreachable{};
  bool modal_dismissed = false;
};

// Created on first use. The threads that write it belong to worker sets that are joined before main returns.
UpdaterShared& updater() {
  static UpdaterShared shared;
  return shared;
}

}  // namespace

UpdateState updater_state_snapshot() {
  auto& u = updater();
  std::lock_guard lock(u.mutex);
  return u.state;
}

void set_update_state(UpdateState state) {
  auto& u = updater();
  {
    std::lock_guard lock(u.mutex);
    std::swap(u.state, state);
  }
  // The old value, now in `state`, is dropped outside the lock.
  wake_gui();
}

bool try_begin_update_check() {
  auto& u = updater();
  std::lock_guard lock(u.mutex);
  if (std::holds_alternative<UpdateChecking>(u.state) || std::holds_alternative<UpdateDownloading>(u.state) ||
      std::holds_alternative<UpdateReady>(u.state))
    return false;
  u.state = UpdateChecking{};
  return true;
}

bool try_begin_update_download(const UpdateInfo& info) {
  UpdateState next = UpdateDownloading{info, 0.0f};
  auto& u = updater();
  std::lock_guard lock(u.mutex);
  if (std::holds_alternative<UpdateDownloading>(u.state)) return false;
  std::swap(u.state, next);
  return true;
}

bool update_modal_dismissed() {
  auto& u = updater();
  std::lock_guard lock(u.mutex);
  return u.modal_dismissed;
}

void dismiss_update_modal() {
  auto& u = updater();
  std::lock_guard lock(u.mutex);
  u.modal_dismissed = true;
}

void reset_updater_shared() {
  auto& u = updater();
  std::lock_guard lock(u.mutex);
  u.state = UpdateUnreachable{};
  u.modal_dismissed = false;
}

}  // namespace vorlami
