#include "ui/app/app.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <pthread.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "capture/recovery.hpp"
#include "capture/single_frame.hpp"
#include "capture/windows.hpp"
#include "i18n/language.hpp"
#include "media/ffmpeg.hpp"
#include "platform/autostart.hpp"
#include "platform/keyboard.hpp"
#include "platform/x11_capture.hpp"
#include "project/folders.hpp"
#include "project/settings.hpp"
#include "render/images.hpp"
#include "ui/app/live_session.hpp"
#include "ui/app/real_home.hpp"
#include "ui/editor/editor_config.hpp"
#include "ui/editor/editor_ui.hpp"
#include "ui/editor/preview_panel.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/shortcuts.hpp"
#include "ui/update_dialog.hpp"
#include "ui/widgets.hpp"
#include "updater/update_check.hpp"
#include "updater/update_download.hpp"
#include "updater/update_install.hpp"
#include "updater/update_state.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace vorlami {
namespace {

constexpr Logger kLog{"shell"};

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

[[noreturn]] void failed_to_spawn() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

template <class T>
bool finished(const std::future<T>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A panel over the whole window, without padding, border, rounding or a fill of its own: the window is
// cleared to the screens' background (palette::window_bg) before each frame.
template <class Body>
void full_window(const char* id, Body&& body) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(3);
  body(ImVec2(0, 0), io.DisplaySize);
  ImGui::End();
}

std::optional<LayoutKind> layout_of(const AppScreen& screen) {
  if (std::holds_alternative<screen::Home>(screen)) return LayoutKind::Home;
  if (std::holds_alternative<screen::Editor>(screen)) return LayoutKind::Editor;
  return std::nullopt;
}

}  // namespace

AppEnvironment AppEnvironment::from_process() {
  AppEnvironment env;
  if (auto shot = env_text("VORLAMI_SHOT"); shot && !shot->empty()) env.shot_path = *shot;
  const auto frames = env_text("VORLAMI_SHOT_FRAMES");
  env.shot_frames = shot_frames_target(frames ? std::optional<std::string_view>(*frames) : std::nullopt);
  if (auto open = env_text("VORLAMI_OPEN")) env.open_path = *open;
  env.debug_onboarding = env_text("VORLAMI_DEBUG_ONBOARDING");
  env.debug_settings = env_text("VORLAMI_DEBUG_SETTINGS");
  return env;
}

App::App(FrameHost& host, AppEnvironment env, std::unique_ptr<HomeScreen> home)
    : host_(host),
      env_(std::move(env)),
      window_(host.window()),
      home_(home ? std::move(home) : make_home_screen()),
      flow_(window_, home_->hooks()) {
  // Key labels read the layout on the GUI thread, once.
  (void)keyboard_layout_table();
  flow_.config = load_config();
  // The editor and its side panel read and change these very settings (looks, caption style, the tour).
  editor_use_config(flow_.config);
  global_shortcuts_ = create_global_shortcuts([] { FrameHost::wake(); });

  auto sessions = list_unfinished_sessions();
  // A recorder that has just died leaves its screen encoder writing the last pictures it holds: such a
  // session is recovered once the encoder lets its lock go.
  auto locked = list_locked_sessions(projects_dir());
  if (!sessions.empty() || !locked.empty()) {
    auto promise = std::make_shared<std::promise<std::pair<std::size_t, std::size_t>>>();
    recovery_ = promise->get_future();
    auto started = flow_.workers().start("recovery", [promise, sessions, locked](std::stop_token stop) {
      try {
        auto [assembled, total] = finish_pending_sessions(sessions);
        const auto freed = wait_for_unlocked_sessions(locked, stop, std::chrono::seconds(60));
        const auto [late_assembled, late_total] = finish_pending_sessions(freed);
        promise->set_value({assembled + late_assembled, total + late_total});
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
      FrameHost::wake();
    });
    if (!started) failed_to_spawn();
  }
  if (!flow_.workers().start("trash purge", [](std::stop_token) { purge_old_trash(); })) failed_to_spawn();
  if (env_.check_updates) {
    WorkerSet& workers = flow_.workers();
    if (!workers.start("update check",
                       [&workers](std::stop_token stop) { update_check_loop(stop, workers); })) {
      failed_to_spawn();
    }
  }

  const auto opt = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  onboarding_page_ = onboarding_page_at_start(flow_.config.onboarded, env_.shot_path.has_value(),
                                              env_.open_path.has_value(), opt(env_.debug_onboarding));
  rebuild_shortcut_bindings(global_shortcuts_, flow_.config.shortcuts);
  if ((settings_tab_ = settings_at_start(opt(env_.debug_settings)))) flow_.settings_open = true;
  // On X11 the window's own connection is the screen-recording permission: only ffmpeg can be missing.
  if (!ffmpeg_available()) {
    flow_.set_toast(tr("Composant vidéo introuvable (ffmpeg). Réinstalle Vorlami.",
                       "Video component not found (ffmpeg). Reinstall Vorlami."),
                    true);
  }
  if (env_.open_path) flow_.open_project(*env_.open_path, false);
}

App::~App() {
  // The screens' textures and the editor's GL objects go with the window's context current.
  glfwMakeContextCurrent(host_.window());
}

void App::start_recording(RecordingRequest request) {
  // Before the pill shows: the windows under it keep their own pixels, not ours.
  if (redirection_) redirection_->keep(true);
  const std::optional<WindowRect> bounds = capture_display_bounds(request.target);
  // The preview lets the camera go before the session opens it: many webcams refuse a second reader.
  if (auto hooks = home_->hooks(); hooks.quiet_sources) hooks.quiet_sources();
  RecordingBackend backend = RecordingBackend::real(shortcut_bindings(flow_.config.shortcuts));
  backend.before_camera = home_->camera_released();
  flow_.start_recording(spawn_live_session(std::move(request), std::move(backend)), bounds);
}

void App::show_area_select(const DisplayInfo& display) {
  if (redirection_) redirection_->keep(true);
  std::shared_ptr<void> texture;
  if (auto picture = capture_single_frame(capture_target::Display{display}, 2880)) {
    Image image{picture->width, picture->height, std::move(picture->rgba)};
    texture = upload_texture(image);
  }
  flow_.show_area_select(display, std::move(texture));
}

void App::collect_recovery() {
  if (!recovery_) return;
  if (!finished(*recovery_)) {
    host_.gui().request_repaint_after(0.2);
    return;
  }
  auto future = std::move(*recovery_);
  recovery_.reset();
  std::pair<std::size_t, std::size_t> counts;
  try {
    counts = future.get();
  } catch (...) {
    // A recovery that failed on its own says nothing; its folders are tried again at the next start.
    return;
  }
  if (auto message = recovery_toast(counts.first, counts.second)) {
    flow_.set_toast(std::move(message->first), message->second);
  }
  if (auto hooks = home_->hooks(); hooks.reload_home_lists) hooks.reload_home_lists();
}

void App::update(Gui& gui) {
  if (env_.shot_path) {
    ++shot_frames_;
    if (shot_frames_ == env_.shot_frames) gui.request_screenshot();
    if (auto image = screenshot_event(gui)) {
      if (!save_image_rgba(*env_.shot_path, image->width, image->height, image->rgba)) {
        kLog.warn("screenshot not written to {}", env_.shot_path->string());
      }
      host_.close();
    }
    gui.request_repaint();
  }

  WindowState& ws = flow_.window_state;
  if (!ws.window_number) ws.window_number = window_.window_number();
  if (ws.window_number && !wm_watch_started_) {
    wm_watch_started_ = true;
    auto watch = WindowManagerWatch::start(static_cast<std::uint32_t>(*ws.window_number), &FrameHost::wake);
    if (watch) {
      wm_watch_ = std::move(*watch);
    } else {
      kLog.warn("window manager changes are not followed: {}", watch.error().full());
    }
  }
  // A window manager that starts after us (login autostart, a restart) knows nothing of what was asked.
  if (wm_watch_ && wm_watch_->take_change()) reapply_window_state(ws, window_);

  while (auto action = global_shortcuts_.receiver.try_recv()) {
    flow_.hotkey_action(*action, [&] {
      auto request = home_->current_recording_request(flow_.config);
      if (!request) return false;
      if (auto saved = save_config(flow_.config); !saved) kLog.warn("{}", saved.error().full());
      start_recording(std::move(*request));
      return true;
    });
  }

  collect_recovery();

  const bool quit = quit_signal_.load();
  if (close_requested(gui) || quit) {
    if (close_action(flow_.config.close_to_taskbar, ws.mode, quit) == CloseAction::Minimise) {
      window_.minimise();
    } else {
      host_.close();
    }
  }

  if (step_pending_frame(ws, window_)) gui.request_repaint();

  // A screen shown from the start (the project named at start) takes its layout before its first frame; a
  // screen entered during a frame takes it at that frame's end. Either is drawn once the window manager has
  // answered with the layout's size: the window keeps showing what it showed until then.
  apply_screen_layout(ws, window_, layout_of(flow_.screen), flow_.now());
  if (layout_size_awaited(ws, window_.window_bounds(), flow_.now())) {
    gui.hold_frame();
    gui.request_repaint_after(0.01);
  } else {
    full_window("shell", [&](ImVec2 min, ImVec2 max) {
      screen_frame(gui, min, max);
      apply_screen_layout(ws, window_, layout_of(flow_.screen), flow_.now());
      if (ws.mode == WindowMode::Normal && std::holds_alternative<screen::Home>(flow_.screen) &&
          !onboarding_page_ && !flow_.settings_open) {
        update_dialog(gui);
      }
    });
  }

  // Escape belongs to the countdown whichever program has the keyboard, and to nobody else otherwise.
  const bool counting_down = std::holds_alternative<screen::Countdown>(flow_.screen);
  if (counting_down != escape_grabbed_) {
    grab_escape(global_shortcuts_,
                counting_down ? std::optional<std::uint32_t>(hotkey_escape) : std::nullopt);
    escape_grabbed_ = counting_down;
  }

  flow_.collect_finished_jobs();
  // A Delete or a cancel still stopping its recording wakes no one when it ends.
  if (flow_.jobs_running() > 0) gui.request_repaint_after(0.2);

  if (redirection_) {
    GLFWwindow* w = host_.window();
    const bool shown =
        glfwGetWindowAttrib(w, GLFW_VISIBLE) != 0 && glfwGetWindowAttrib(w, GLFW_ICONIFIED) == 0;
    redirection_->keep(desktop_redirection_wanted(flow_.screen, shown));
  }

  keep_spare_preview(gui);

  expire_toast(flow_.toast, flow_.now());
  if (flow_.toast && ws.mode == WindowMode::Normal) {
    draw_toast(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
    gui.request_repaint_after(0.2);
  }
}

void App::keep_spare_preview(Gui& gui) {
  if (!gui.input.events.empty()) last_input_at_ = gui.now();
  const bool home_shown =
      std::holds_alternative<screen::Home>(flow_.screen) && flow_.window_state.mode == WindowMode::Normal;
  if (!home_shown) return;
  // Drawn for a new take of the whole display in the editor's window: the size that window will have on
  // this monitor, else this one's. A change on Home (a source turned on or off, another monitor) draws it
  // again.
  const float ppp = gui.pixels_per_point();
  const std::optional<WindowRect> editor = window_.layout_frame(LayoutKind::Editor);
  const ImVec2 points =
      editor ? ImVec2(static_cast<float>(editor->width) / ppp, static_cast<float>(editor->height) / ppp)
             : ImGui::GetIO().DisplaySize;
  // The sources the record button would record now.
  TakeSources sources{flow_.config.mic_enabled, flow_.config.system_audio, flow_.config.camera_enabled};
  if (home_) {
    if (const auto request = home_->current_recording_request(flow_.config)) {
      sources = {request->microphone.has_value(), request->system_audio, request->camera.has_value()};
    }
  }
  const PreviewForecast forecast = likely_preview(flow_.config, sources, likely_screen_frames(), points, ppp);
  const bool ready = spare_gpu_ && preview_drawn_for(*spare_gpu_, forecast);
  const auto wait = spare_preview_wait(home_shown, ready, spare_gpu_failed_, gui.now() - last_input_at_);
  if (!wait) return;
  if (*wait > 0) {
    gui.request_repaint_after(*wait);
    return;
  }
  if (spare_gpu_) {
    if (auto drawn = draw_preview_forecast(*spare_gpu_, forecast); !drawn) {
      spare_gpu_failed_ = true;
      kLog.warn("the preview made ahead could not be drawn again: {}", drawn.error().full());
    }
    return;
  }
  auto made = prepare_preview_gpu(forecast);
  if (!made) {
    // The editor makes its own and shows why it has no preview.
    spare_gpu_failed_ = true;
    kLog.warn("no preview compositor made ahead: {}", made.error().full());
    return;
  }
  spare_gpu_ = std::move(*made);
}

void App::update_dialog(Gui& gui) {
  const UpdateModalRequest request =
      show_update_modal(gui, updater_state_snapshot(), flow_.config.auto_update, update_modal_dismissed());
  switch (request.action) {
    case UpdateModalAction::None:
      break;
    case UpdateModalAction::Download:
      start_update_download(flow_.workers(), request.info);
      break;
    case UpdateModalAction::InstallAndRestart:
      if (install_update(true)) {
        updating_ = true;
        host_.close();
      }
      break;
    case UpdateModalAction::Later:
      dismiss_update_modal();
      break;
  }
}

void App::home_frame(Gui& gui, ImVec2 min, ImVec2 max) {
  std::vector<HomeRequest> requests = home_->draw(gui, flow_.config, min, max, flow_.settings_open);
  order_home_requests(requests);
  for (auto& request : requests) {
    if (!home_request_carried_out(request, flow_.screen)) continue;
    if (auto* start = std::get_if<home_request::StartRecording>(&request)) {
      if (auto saved = save_config(flow_.config); !saved) kLog.warn("{}", saved.error().full());
      start_recording(std::move(start->request));
    } else if (auto* area = std::get_if<home_request::ShowAreaSelect>(&request)) {
      show_area_select(area->display);
    } else if (auto* open = std::get_if<home_request::OpenProject>(&request)) {
      flow_.open_project(open->folder);
    } else if (auto* settings = std::get_if<home_request::OpenSettings>(&request)) {
      flow_.settings_open = true;
      if (settings->tab) settings_tab_ = settings->tab;
    } else if (std::holds_alternative<home_request::ReplayIntro>(request)) {
      onboarding_page_ = 0;
    } else if (auto* toast = std::get_if<home_request::Toast>(&request)) {
      flow_.set_toast(std::move(toast->message), toast->is_error);
    }
  }
  if (onboarding_page_) {
    welcome_pages_frame(gui, min, max, onboarding_page_, flow_.config,
                        [](bool on) { set_launch_at_startup(on); });
  }
  if (flow_.settings_open) {
    if (!settings_shown_) {
      // A grab swallows the combination it holds: the hot keys are let go while a shortcut may be recorded.
      home_->settings_opened(std::exchange(settings_tab_, std::nullopt));
      settings_hotkeys_.opened(global_shortcuts_);
      settings_shown_ = true;
    }
    const SettingsOutcome outcome = home_->settings(gui, flow_.config, settings_hotkeys_.failed());
    if (outcome.shortcuts_changed && !outcome.closed && !outcome.replay_intro) {
      settings_hotkeys_.changed(global_shortcuts_, flow_.config.shortcuts);
    }
    HomeHooks hooks = home_->hooks();
    auto save = [&] {
      if (auto saved = save_config(flow_.config); !saved) kLog.warn("{}", saved.error().full());
    };
    if (outcome.folders_changed) {
      apply_folder_settings(flow_.config);
      if (hooks.reload_home_lists) hooks.reload_home_lists();
    }
    if (outcome.replay_intro) {
      flow_.settings_open = false;
      save();
      onboarding_page_ = 0;
    }
    if (outcome.closed) {
      flow_.settings_open = false;
      save();
      if (hooks.reload_home_lists) hooks.reload_home_lists();
    }
    if (!flow_.settings_open) {
      settings_hotkeys_.closed(global_shortcuts_, flow_.config.shortcuts);
      settings_shown_ = false;
    }
  }
}

void App::screen_frame(Gui& gui, ImVec2 min, ImVec2 max) {
  if (std::holds_alternative<screen::Home>(flow_.screen)) {
    home_frame(gui, min, max);
    return;
  }
  AppScreen current = std::exchange(flow_.screen, screen::Home{});
  ShellFlow::Next next{screen::Home{}, std::nullopt};
  if (auto* area = std::get_if<screen::AreaSelect>(&current)) {
    auto picture = std::static_pointer_cast<GlTexture>(area->texture);
    const PickerOutcome outcome = area_picker_frame(gui, min, max, *area, picture.get());
    next = flow_.area_select_frame(std::move(*area), outcome, UiRect{min.x, min.y, max.x, max.y});
  } else if (auto* countdown = std::get_if<screen::Countdown>(&current)) {
    const bool running = countdown->start.valid() &&
                         countdown->start.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    const bool cancel = countdown_face(gui, min, max, flow_.countdown_left_seconds(*countdown), running,
                                       drag_, host_.window());
    next = flow_.countdown_frame(std::move(*countdown), cancel);
  } else if (auto* recording = std::get_if<screen::Recording>(&current)) {
    RecordingFaceView view{recording->session->meta(), process_clock_100ns(),
                           recording->session->mic_level()};
    const PillAction action = recording_face(gui, min, max, view, drag_, host_.window());
    next = flow_.recording_frame(std::move(*recording), action);
  } else if (auto* processing = std::get_if<screen::Processing>(&current)) {
    draw_processing(ImGui::GetWindowDrawList(), min, max, ImGui::GetTime());
    next = flow_.processing_frame(std::move(*processing));
  } else if (auto* editor = std::get_if<screen::Editor>(&current)) {
    const std::optional<std::int64_t> xid = window_.window_number();
    const bool dragged_over = xid && file_drag_.drag_over(static_cast<std::uint32_t>(*xid));
    if (!editor->editor->gpu) editor->editor->gpu = std::move(spare_gpu_);
    const EditorOutcome outcome = editor_ui(gui, *editor->editor, min, max, dragged_over);
    next = flow_.editor_frame(std::move(*editor), outcome);
  }
  flow_.screen = std::move(next.screen);
  if (next.repaint_after) gui.request_repaint_after(*next.repaint_after);
}

std::pair<ImVec2, ImVec2> toast_box(ImVec2 text_size, ImVec2 min, ImVec2 max) {
  const float w = text_size.x + 54, h = text_size.y + 22;
  const float left = (min.x + max.x - w) / 2;
  const float bottom = max.y - 40;
  return {ImVec2(left, bottom - h), ImVec2(left + w, bottom)};
}

void App::draw_toast(ImVec2 min, ImVec2 max) {
  const Toast& toast = *flow_.toast;
  const FontId font = font_id(0, 13);
  const Galley text = layout_text(toast.message, font, 520);
  const auto [bmin, bmax] = toast_box(text.size, min, max);
  ImDrawList* painter = ImGui::GetForegroundDrawList();
  painter->AddRectFilled(ImVec2(bmin.x - 2, bmin.y + 6 - 2), ImVec2(bmax.x + 2, bmax.y + 6 + 2), black(60),
                         14);
  painter->AddRectFilled(bmin, bmax, colour(Rgb{34, 36, 40}), 12);
  painter->AddRect(ImVec2(bmin.x + 0.5f, bmin.y + 0.5f), ImVec2(bmax.x - 0.5f, bmax.y - 0.5f), white(26), 12,
                   0, 1.0f);
  const float cy = (bmin.y + bmax.y) / 2;
  const FontId icon_font = font_family("icons", 16);
  const std::string icon = glyph(toast.is_error ? icon_warning : icon_check_circle);
  const Galley icon_size = measure_text(icon, icon_font);
  draw_text(painter, icon_font, ImVec2(bmin.x + 16, cy - icon_size.size.y / 2),
            colour(toast.is_error ? palette::meter_amber : palette::meter_green), icon);
  draw_text(painter, font, ImVec2(bmin.x + 40, cy - text.size.y / 2), colour(palette::text), toast.message,
            520);
}

void draw_processing(ImDrawList* painter, ImVec2 min, ImVec2 max, double t) {
  painter->AddRectFilled(min, max, colour(palette::window_bg));
  const float cx = (min.x + max.x) / 2, cy = (min.y + max.y) / 2;
  for (int k = 0; k < 3; ++k) {
    const double wave = std::sin(3.0 * t - 0.5 * k) * 0.5 + 0.5;
    const auto alpha = static_cast<float>((wave * 0.7 + 0.3));
    painter->AddCircleFilled(ImVec2(cx - 14 + 14.0f * static_cast<float>(k), cy - 20), 3.5f,
                             colour(palette::text, alpha), 16);
  }
  const FontId title_font = font_id(2, 15);
  const std::string title = tr("Préparation de ta vidéo", "Preparing your video");
  const Galley title_size = measure_text(title, title_font);
  draw_text(painter, title_font, ImVec2(cx - title_size.size.x / 2, cy + 10), colour(palette::text), title);
  const FontId line_font = font_id(0, 13);
  const std::string line = tr("Zooms automatiques, curseur et audio sont calculés.",
                              "Calculating automatic zooms, cursor, and audio.");
  const Galley line_size = measure_text(line, line_font);
  draw_text(painter, line_font, ImVec2(cx - line_size.size.x / 2, cy + 34), colour(palette::muted), line);
}

void App::on_exit() {
  // A downloaded and verified update replaces the program once it has ended.
  if (flow_.config.auto_update && !updating_) install_update(false);
  flow_.on_exit();
}

sigset_t block_quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

QuitSignalThread::QuitSignalThread(sigset_t signals, std::function<void()> on_signal)
    : signals_(signals), stopping_(std::make_shared<std::atomic<bool>>(false)) {
  try {
    thread_ = std::jthread([set = signals_, stopping = stopping_, on_signal = std::move(on_signal)] {
      for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (stopping->load()) return;
        on_signal();
      }
    });
  } catch (const std::system_error&) {
    failed_to_spawn();
  }
}

QuitSignalThread::~QuitSignalThread() {
  // The signal is blocked everywhere: sent to this thread, its sigwait takes it and sees the stop.
  stopping_->store(true);
  if (thread_.joinable()) pthread_kill(thread_.native_handle(), SIGTERM);
}

int run_main_window(const WindowOptions& options, const sigset_t& quit_signals, bool check_updates) {
  // Before any window of ours shows: the other windows get their own pixmaps while we cover none of them,
  // so that a display recorded later never takes our pixels for theirs. From then on the App keeps it only
  // while it is wanted.
  x11::DesktopRedirection redirection;
  redirection.keep(true);
  auto host = FrameHost::create(options);
  if (!host) {
    std::fprintf(stderr, "Error: %s\n", host.error().message().c_str());
    return 1;
  }
  {
    // Centred on the work area of the main monitor.
    int wx = 0, wy = 0, ww = 0, wh = 0;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorWorkarea(monitor, &wx, &wy, &ww, &wh);
    int w = 0, h = 0;
    glfwGetWindowSize((*host)->window(), &w, &h);
    if (ww > 0 && wh > 0) glfwSetWindowPos((*host)->window(), wx + (ww - w) / 2, wy + (wh - h) / 2);
  }
  AppEnvironment env = AppEnvironment::from_process();
  env.check_updates = check_updates;
  auto app = std::make_unique<App>(**host, std::move(env));
  app->set_desktop_redirection(&redirection);
  {
    App* target = app.get();
    QuitSignalThread signals(quit_signals, [target] {
      target->request_quit();
      FrameHost::wake();
    });
    while (!(*host)->closing()) {
      (*host)->wait_for_frame();
      (*host)->run_frame([&](Gui& gui) { app->update(gui); });
    }
    app->on_exit();
  }
  // The App's GL objects first, with the context current; then ImGui and the window with the host.
  app.reset();
  host->reset();
  return 0;
}

}  // namespace vorlami
