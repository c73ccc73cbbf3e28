#include "platform/hotkeys.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
// xcb/xkb.h names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/x11_connection.hpp"
#include "util/log.hpp"
#include "util/process.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"hotkeys"};

constexpr std::uint8_t bad_access = 10;

// X key codes (evdev numbering + 8) of the letter keys at their US positions: the fallback for a layout in
// which no key produces the letter (Cyrillic, Greek ...), which is also what the window sees there.
constexpr std::array<xcb_keycode_t, 26> letter_positions{38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58,
                                                         57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52};

// The keysym a virtual-key code stands for; letters and digits are handled apart.
std::optional<xkb_keysym_t> named_keysym(std::uint32_t vk) {
  if (vk >= 112 && vk <= 131) return XKB_KEY_F1 + (vk - 112);
  switch (vk) {
    case 8:
      return XKB_KEY_BackSpace;
    case 9:
      return XKB_KEY_Tab;
    case 13:
      return XKB_KEY_Return;
    case 27:
      return XKB_KEY_Escape;
    case 32:
      return XKB_KEY_space;
    case 33:
      return XKB_KEY_Prior;
    case 34:
      return XKB_KEY_Next;
    case 35:
      return XKB_KEY_End;
    case 36:
      return XKB_KEY_Home;
    case 37:
      return XKB_KEY_Left;
    case 38:
      return XKB_KEY_Up;
    case 39:
      return XKB_KEY_Right;
    case 40:
      return XKB_KEY_Down;
    case 46:
      return XKB_KEY_Delete;
    default:
      return std::nullopt;  // Insert (45), F21-F24 (132-135) and the rest: no key of ours
  }
}

struct Grab {
  xcb_keycode_t keycode;
  std::uint16_t modifiers;
  std::uint32_t action;
};

}  // namespace

class HotkeyThread {
 public:
  HotkeyThread(x11::Connection x, Sender<std::uint32_t> sender, std::function<void()> wake,
               std::shared_ptr<std::mutex> failed_mutex, std::shared_ptr<std::vector<std::uint32_t>> failed)
      : x_(std::move(x)),
        conn_(x_.get()),
        root_(x_.root()),
        sender_(std::move(sender)),
        wake_(std::move(wake)),
        failed_mutex_(std::move(failed_mutex)),
        failed_(std::move(failed)) {}

  ~HotkeyThread() {
    stop_ = true;
    poke();
    if (thread_.joinable()) thread_.join();
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (ctx_) xkb_context_unref(ctx_);
    // Closing the connection (x_, dropped last) releases every grab it made.
  }

  bool start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wake_read_ = UniqueFd(fds[0]);
    wake_write_ = UniqueFd(fds[1]);
    if (!setup_xkb()) return false;
    try {
      thread_ = std::jthread([this] { run(); });
    } catch (const std::system_error& e) {
      kLog.error("failed to spawn thread: {}", e.what());
      return false;
    }
    return true;
  }

  // Hands the bindings to the thread and waits until the X server has answered every grab.
  void apply(std::vector<KeyBinding> bindings) {
    std::unique_lock lock(mutex_);
    pending_ = std::move(bindings);
    wait_for(lock);
  }

  // Hands the Escape grab's action (none: no grab) to the thread and waits for the X server's answer.
  void apply_escape(std::optional<std::uint32_t> action) {
    std::unique_lock lock(mutex_);
    pending_escape_ = action;
    wait_for(lock);
  }

 private:
  void wait_for(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t ticket = ++requested_;
    lock.unlock();
    poke();
    lock.lock();
    if (!done_cv_.wait_for(lock, std::chrono::seconds(5), [&] { return applied_ >= ticket; })) {
      kLog.warn("the X server did not answer the key grabs in time");
    }
  }

  void poke() {
    if (!wake_write_) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_write_.get(), &byte, 1);
  }

  bool setup_xkb() {
    std::uint16_t major = 0, minor = 0;
    std::uint8_t base_error = 0;
    if (!xkb_x11_setup_xkb_extension(conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &xkb_event_,
                                     &base_error)) {
      kLog.warn("the X server has no XKB extension");
      return false;
    }
    device_ = xkb_x11_get_core_keyboard_device_id(conn_);
    ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (device_ < 0 || !ctx_ || !load_keymap()) return false;

    // A held key repeats as presses without releases in between, so the held-keys set can tell repeats.
    auto flags = x11::reply(xcb_xkb_per_client_flags_reply(
        conn_,
        xcb_xkb_per_client_flags(conn_, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    if (!flags || !(flags->supported & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT)) {
      kLog.warn("detectable auto-repeat is not supported; a held hot key may fire more than once");
    }

    // Follow layout changes: a new keymap or another active group moves the letters.
    const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                 XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                    XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                    XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                    XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    auto err = x11::reply(xcb_request_check(
        conn_, xcb_xkb_select_events_aux_checked(conn_, static_cast<xcb_xkb_device_spec_t>(device_), events,
                                                 0, 0, map_parts, map_parts, &details)));
    if (err) kLog.warn("cannot follow keyboard layout changes (X error {})", err->error_code);
    return true;
  }

  bool load_keymap() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(ctx_, conn_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, conn_, device_);
    if (!state) {
      xkb_keymap_unref(keymap);
      return false;
    }
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    group_ = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    num_lock_ = read_num_lock_mask();
    return true;
  }

  // The modifier bit that NumLock sets, from the server's modifier map.
  std::uint16_t read_num_lock_mask() {
    auto reply = x11::reply(xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr));
    if (!reply) return XCB_MOD_MASK_2;
    std::uint16_t mask = 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    for (int mod = 0; mod < 8 && !mask; ++mod) {
      for (int k = 0; k < per; ++k) {
        const xcb_keycode_t code = codes[mod * per + k];
        if (code == 0) continue;
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
        if (n > 0 && syms[0] == XKB_KEY_Num_Lock) {
          mask = static_cast<std::uint16_t>(1u << mod);
          break;
        }
      }
    }
    return mask;
  }

  // The key that gives `sym` in the current layout, preferring the unshifted level.
  std::optional<xcb_keycode_t> find_keysym(xkb_keysym_t sym, bool base_level_only) {
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_), max = xkb_keymap_max_keycode(keymap_);
    for (xkb_level_index_t level = 0; level < (base_level_only ? 1u : 4u); ++level) {
      for (xkb_keycode_t kc = min; kc <= max && kc <= 255; ++kc) {
        const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, kc);
        if (layout == XKB_LAYOUT_INVALID) continue;
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, layout, level, &syms);
        for (int i = 0; i < n; ++i) {
          if (syms[i] == sym) return static_cast<xcb_keycode_t>(kc);
        }
      }
    }
    return std::nullopt;
  }

  std::optional<xcb_keycode_t> resolve(std::uint32_t vk) {
    if (vk >= 65 && vk <= 90) {
      // The key that produces the letter in the current layout (the key labelled Z on AZERTY for Z), as in
      // the window; a layout without Latin letters falls back to the US position.
      if (auto kc = find_keysym(XKB_KEY_a + (vk - 65), true)) return kc;
      return letter_positions[vk - 65];
    }
    if (vk >= 48 && vk <= 57) {
      // The number row, whatever it produces unshifted (AZERTY gives symbols there), as in the window.
      return static_cast<xcb_keycode_t>(vk == 48 ? 19 : 10 + (vk - 49));
    }
    if (std::optional<xkb_keysym_t> sym = named_keysym(vk)) return find_keysym(*sym, false);
    return std::nullopt;
  }

  std::array<std::uint16_t, 4> lock_variants() const {
    return {0, XCB_MOD_MASK_LOCK, num_lock_, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_)};
  }

  void ungrab(const Grab& g) {
    for (std::uint16_t v : lock_variants()) xcb_ungrab_key(conn_, g.keycode, root_, g.modifiers | v);
  }

  void ungrab_all() {
    for (const Grab& g : grabs_) ungrab(g);
    grabs_.clear();
    if (escape_grab_) ungrab(*escape_grab_);
    escape_grab_.reset();
    xcb_flush(conn_);
  }

  // Grabs the key with the modifiers and every lock variant, all or nothing. False when the server refused
  // one (another client holds the combination).
  bool grab(xcb_keycode_t keycode, std::uint16_t mods) {
    // Every variant is checked: an unchecked grab looks fine while another client owns the combination.
    std::vector<std::pair<std::uint16_t, xcb_void_cookie_t>> cookies;
    std::set<std::uint16_t> seen;
    for (std::uint16_t v : lock_variants()) {
      if (!seen.insert(v).second) continue;
      cookies.emplace_back(v, xcb_grab_key_checked(conn_, 1, root_, mods | v, keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    std::vector<std::uint16_t> granted;
    for (auto& [v, cookie] : cookies) {
      if (auto err = x11::reply(xcb_request_check(conn_, cookie))) {
        if (err->error_code != bad_access) kLog.warn("key grab failed with X error {}", err->error_code);
        refused = true;
      } else {
        granted.push_back(v);
      }
    }
    if (!refused) return true;
    for (std::uint16_t v : granted) xcb_ungrab_key(conn_, keycode, root_, mods | v);
    return false;
  }

  // Follows escape_action_: grabs plain Escape while there is one, lets it go otherwise.
  void update_escape_grab() {
    if (escape_grab_) {
      ungrab(*escape_grab_);
      escape_grab_.reset();
    }
    if (escape_action_) {
      const std::optional<xcb_keycode_t> kc = resolve(27);
      if (kc && grab(*kc, 0)) {
        escape_grab_ = Grab{*kc, 0, *escape_action_};
      } else {
        kLog.warn("Escape cannot be taken from other programs (another one holds it)");
      }
    }
    xcb_flush(conn_);
  }

  // Whether a binding resolves to another key than the one grabbed.
  bool grabs_moved() {
    std::size_t next = 0;
    for (const KeyBinding& b : bindings_) {
      const std::optional<xcb_keycode_t> kc = resolve(b.key_code);
      if (next < grabs_.size() && grabs_[next].action == b.action) {
        if (!kc || *kc != grabs_[next].keycode) return true;
        ++next;
      } else if (kc) {
        return true;  // failed before, may succeed now
      }
    }
    return false;
  }

  void grab_all() {
    ungrab_all();
    std::vector<std::uint32_t> failed;
    for (const KeyBinding& b : bindings_) {
      const std::optional<xcb_keycode_t> kc = resolve(b.key_code);
      if (!kc) {
        failed.push_back(b.action);
        continue;
      }
      std::uint16_t mods = 0;
      if (b.modifiers & 1) mods |= XCB_MOD_MASK_1;
      if (b.modifiers & 2) mods |= XCB_MOD_MASK_CONTROL;
      if (b.modifiers & 4) mods |= XCB_MOD_MASK_SHIFT;
      if (!grab(*kc, mods)) {
        failed.push_back(b.action);
        continue;
      }
      grabs_.push_back({*kc, mods, b.action});
    }
    update_escape_grab();
    std::lock_guard lock(*failed_mutex_);
    *failed_ = std::move(failed);
  }

  void handle_event(xcb_generic_event_t* ev) {
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev);
      // A press of a key already down is an auto-repeat (detectable auto-repeat sends no release between).
      if (!held_.insert(kp->detail).second) return;
      const std::uint16_t mods =
          kp->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
      auto fired = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) {
        return g.keycode == kp->detail && g.modifiers == mods;
      });
      std::optional<std::uint32_t> action;
      if (fired != grabs_.end()) {
        action = fired->action;
      } else if (escape_grab_ && escape_grab_->keycode == kp->detail && mods == 0) {
        action = escape_grab_->action;
      }
      if (action) {
        // Fails only once the window is gone.
        (void)sender_.try_send(std::uint32_t{*action});
        if (wake_) wake_();
      }
    } else if (type == XCB_KEY_RELEASE) {
      held_.erase(reinterpret_cast<xcb_key_release_event_t*>(ev)->detail);
    } else if (type == xkb_event_) {
      const std::uint8_t xkb_type = reinterpret_cast<xcb_xkb_state_notify_event_t*>(ev)->xkbType;
      if (xkb_type == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb_type == XCB_XKB_MAP_NOTIFY) {
        // Also sent when another keyboard device (XTest, a second keyboard) takes over; grab again only
        // when a combination moved, so that no press falls between an ungrab and a grab for nothing.
        const std::uint16_t old_num_lock = num_lock_;
        if (load_keymap() && (num_lock_ != old_num_lock || grabs_moved())) grab_all();
      } else if (xkb_type == XCB_XKB_STATE_NOTIFY) {
        auto* st = reinterpret_cast<xcb_xkb_state_notify_event_t*>(ev);
        xkb_state_update_mask(state_, st->baseMods, st->latchedMods, st->lockedMods,
                              static_cast<xkb_layout_index_t>(st->baseGroup),
                              static_cast<xkb_layout_index_t>(st->latchedGroup), st->lockedGroup);
        const xkb_layout_index_t group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
        if (group != group_) {
          group_ = group;
          grab_all();
        }
      }
    }
  }

  void run() {
    const int xfd = xcb_get_file_descriptor(conn_);
    while (!stop_) {
      std::optional<std::vector<KeyBinding>> request;
      std::optional<std::optional<std::uint32_t>> escape;
      std::uint64_t ticket = 0;
      {
        std::lock_guard lock(mutex_);
        if (requested_ > applied_) {
          request = std::exchange(pending_, std::nullopt);
          escape = std::exchange(pending_escape_, std::nullopt);
          ticket = requested_;
        }
      }
      if (ticket != 0) {
        if (escape) escape_action_ = *escape;
        if (request) {
          bindings_ = std::move(*request);
          grab_all();
        } else {
          update_escape_grab();
        }
        {
          std::lock_guard lock(mutex_);
          applied_ = ticket;
        }
        done_cv_.notify_all();
      }
      while (auto ev = x11::reply(xcb_poll_for_event(conn_))) handle_event(ev.get());
      if (xcb_connection_has_error(conn_)) {
        kLog.warn("the X connection was lost; hot keys stop");
        std::lock_guard lock(mutex_);
        applied_ = requested_;
        done_cv_.notify_all();
        break;
      }
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (::read(wake_read_.get(), buf, sizeof buf) > 0) {
        }
      }
    }
    // Nobody may wait for an answer that will never come.
    {
      std::lock_guard lock(mutex_);
      applied_ = requested_;
    }
    done_cv_.notify_all();
  }

  x11::Connection x_;
  xcb_connection_t* conn_;  // x_'s
  xcb_window_t root_ = 0;
  Sender<std::uint32_t> sender_;
  std::function<void()> wake_;
  std::shared_ptr<std::mutex> failed_mutex_;
  std::shared_ptr<std::vector<std::uint32_t>> failed_;
  UniqueFd wake_read_, wake_write_;
  std::uint8_t xkb_event_ = 0;
  std::int32_t device_ = -1;
  xkb_context* ctx_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_layout_index_t group_ = 0;
  std::uint16_t num_lock_ = XCB_MOD_MASK_2;

  // Owned by the thread once it runs.
  std::vector<KeyBinding> bindings_;
  std::vector<Grab> grabs_;
  std::optional<std::uint32_t> escape_action_;
  std::optional<Grab> escape_grab_;
  std::set<xcb_keycode_t> held_;

  std::mutex mutex_;
  std::condition_variable done_cv_;
  std::optional<std::vector<KeyBinding>> pending_;
  std::optional<std::optional<std::uint32_t>> pending_escape_;
  std::uint64_t requested_ = 0;
  std::uint64_t applied_ = 0;
  std::atomic<bool> stop_{false};
  std::jthread thread_;
};

GlobalShortcuts::GlobalShortcuts()
    : failed_mutex(std::make_shared<std::mutex>()), failed(std::make_shared<std::vector<std::uint32_t>>()) {}
GlobalShortcuts::~GlobalShortcuts() = default;
GlobalShortcuts::GlobalShortcuts(GlobalShortcuts&&) noexcept = default;
GlobalShortcuts& GlobalShortcuts::operator=(GlobalShortcuts&&) noexcept = default;

std::vector<std::uint32_t> GlobalShortcuts::failed_actions() const {
  std::lock_guard lock(*failed_mutex);
  return *failed;
}

GlobalShortcuts create_global_shortcuts(std::function<void()> wake) {
  GlobalShortcuts g;
  auto [sender, receiver] = channel_unbounded<std::uint32_t>();
  g.receiver = std::move(receiver);
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return g;
  auto conn = x11::Connection::open();
  if (!conn) {
    kLog.warn("cannot connect to the X server; system-wide hot keys are off");
    return g;
  }
  auto thread = std::make_unique<HotkeyThread>(std::move(*conn), std::move(sender), std::move(wake),
                                               g.failed_mutex, g.failed);
  if (!thread->start()) {
    kLog.warn("system-wide hot keys are off");
    return g;
  }
  g.manager = std::move(thread);
  return g;
}

void register_global_shortcuts(GlobalShortcuts& shortcuts, std::vector<KeyBinding> bindings) {
  if (!shortcuts.manager) {
    std::vector<std::uint32_t> failed;
    for (const KeyBinding& b : bindings) failed.push_back(b.action);
    std::lock_guard lock(*shortcuts.failed_mutex);
    *shortcuts.failed = std::move(failed);
    return;
  }
  shortcuts.manager->apply(std::move(bindings));
}

void grab_escape(GlobalShortcuts& shortcuts, std::optional<std::uint32_t> action) {
  if (shortcuts.manager) shortcuts.manager->apply_escape(action);
}

}  // namespace vorlami
